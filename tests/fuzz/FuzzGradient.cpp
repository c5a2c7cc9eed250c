// Gradient text and MAP palettes come from files anyone may hand over: any bytes give a gradient or
// the reader's error, never a crash, and a gradient that was read writes text that reads back to
// the same gradient.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "engine/FracGradient.h"
#include "engine/FracGradientText.h"
#include "foundation/CompPersistent.h"
#include "framework/GenSetup.h"

namespace {

using namespace zv;

constexpr uint32_t AllSections = gwColor | gwOpacity | gwActive | gwTitle | gwSelected;

std::string TextOf(TGradient& gradient) {
  TParWriter writer;
  gradient.WriteToPar(writer, AllSections);
  writer.Finish();
  return writer.GetEntryText("Fuzzed", false);
}

void ReadGradient(const std::string& text) {
  TGradient gradient;
  const std::string before = TextOf(gradient);
  try {
    auto reader = TParReader::CreateFromText(text);
    gradient.ReadFromPar(*reader, grEntryComments | grResetOpacity);
  } catch (const Exception&) {
    // The reader's error leaves the gradient as it was.
    if (TextOf(gradient) != before) std::abort();
    return;
  }
  const std::string written = TextOf(gradient);
  TGradient copy;
  auto reader = TParReader::CreateFromText(written);
  copy.ReadFromPar(*reader, 0);
  if (TextOf(copy) != written) std::abort();
}

void ReadPalette(const uint8_t* data, size_t size) {
  const int file = memfd_create("palette", 0);
  if (file < 0) return;
  if (write(file, data, size) == static_cast<ssize_t>(size)) {
    TPackedColor colors[256];
    try {
      ReadMapPalette("/proc/self/fd/" + std::to_string(file), colors);
    } catch (const EPaletteError&) {
    }
  }
  close(file);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ConfigManager().Gradient->DefaultFile.clear();
  const std::string text(reinterpret_cast<const char*>(data), size);
  ReadGradient(text);
  ReadPalette(data, size);
  return 0;
}
