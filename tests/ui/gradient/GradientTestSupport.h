#pragma once
// A gradient of two colour points, red at 100 and blue at 300, and one opaque opacity point.
#include "document/FracParReaders.h"
#include "engine/FracGradient.h"

namespace zv::test {

inline void ReadTwoNodes(TGradient& gradient) {
  auto reader = TCollectionParReader::CreateFromText(
      "Test {\r\ngradient:\r\n  title=\"Two\" smooth=no index=100 color=4294901760 index=300 color=4278190335\r\n"
      "opacity:\r\n  smooth=no index=0 opacity=255\r\n}\r\n");
  gradient.ReadFromPar(*reader, grEntryComments | grClearHistory | grMarkUnmodified);
}

}  // namespace zv::test
