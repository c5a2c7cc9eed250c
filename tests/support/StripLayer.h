#pragma once
// A layer of the built-in Mandelbrot loop ("Builtin.zfm", entry "Mandelbrot", found through the
// formula hooks the caller installed) that calculates nothing itself: it is left inside an update, and
// the caller cuts strips from it and sends or fills them as a render client or server does.
#include <cstdint>
#include <string>

#include "engine/FracLayer.h"

namespace zv::test {

inline void LoadStripLayer(TLayer& layer, int32_t width, int32_t height, const std::string& mapping,
                           int32_t maxIterations, bool antiAliasing) {
  layer.BeginUpdate();
  TParReader reader;
  reader.LoadText("Strips {\nlayer:\n  method=multipass\nmapping:\n  " + mapping +
                  "\nformula:\n  filename=\"Builtin.zfm\" entry=\"Mandelbrot\" maxiter=" +
                  std::to_string(maxIterations) + " percheck=0\n}\n");
  layer.SetSize(width, height);
  layer.ReadItem(reader, nullptr);
  if (antiAliasing) {
    // Anti-aliasing results are kept in float colours.
    layer.GetImage().SetFormat(ifFloat);
    layer.GetImage().EnsureAABuffer();
  }
  layer.UpdateConstants();
  layer.PrepareColors();
}

}  // namespace zv::test
