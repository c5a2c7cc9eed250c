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
#include "foundation/entries/CompPersistent.h"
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

// Two gradients live across inputs, each inside an open update: a finished update fills the table
// anew, which costs far more than reading the text, so only every 32nd input finishes it.
TGradient& Gradient(int which) {
  static TGradient* gradients[2] = {};
  if (!gradients[which]) {
    gradients[which] = new TGradient();
    gradients[which]->BeginUpdate();
  }
  return *gradients[which];
}

void ReadGradient(const std::string& text, bool applyChanges) {
  TGradient& gradient = Gradient(0);
  TGradient& copy = Gradient(1);
  if (applyChanges) {
    for (TGradient* each : {&gradient, &copy}) {
      each->EndUpdate();
      each->BeginUpdate();
    }
  }
  const std::string before = TextOf(gradient);
  try {
    auto reader = TParReader::CreateFromText(text);
    gradient.ReadFromPar(*reader, grEntryComments | grResetOpacity | grClearHistory);
  } catch (const Exception&) {
    // The reader's error leaves the gradient as it was.
    if (TextOf(gradient) != before) std::abort();
    return;
  }
  const std::string written = TextOf(gradient);
  auto reader = TParReader::CreateFromText(written);
  copy.ReadFromPar(*reader, grClearHistory);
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
  ReadGradient(text, size % 32 == 0);
  ReadPalette(data, size);
  return 0;
}
