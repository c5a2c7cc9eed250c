#include "tests/driver/DriverDocument.h"

#include "foundation/GenClasses.h"
#include "tests/driver/DriverImages.h"
#include "tests/driver/DriverLayer.h"

namespace zv::driver {

void LoadEntry(TCustomFractal& fractal, const std::string& fileName, const std::string& entryName, uint8_t flags) {
  TParReader reader;
  reader.LoadFileEntry(fileName, entryName);
  fractal.LoadFromParReader(reader, flags);
}

void LoadSizedEntry(TCustomFractal& fractal, const Arguments& args) {
  const int32_t width = ParseLayerNumber(args[2], 1, 16384), height = ParseLayerNumber(args[3], 1, 16384);
  // One update: the loaded layers start calculating once, at their size, instead of the empty
  // document's layer starting at the new size only to be stopped by the load.
  InsideFractalUpdate(fractal, {}, [&] {
    fractal.SetImageSize(width, height);
    LoadEntry(fractal, args[0], args[1], lfResolution | lfGamma);
  });
}

void WriteMergedPng(TFractal& fractal, const std::string& fileName) {
  WritePackedPng(fileName, fractal.GetWidth(), fractal.GetHeight(), [&](int32_t y, TPackedColor* pixels) {
    fractal.GetUpdateManager()->MergeLine(y, reinterpret_cast<uint8_t*>(pixels), false);
  });
}

bool LayersEnded(TCustomFractal& fractal, bool untilComplete) {
  if (fractal.IsCalculating()) return false;
  const TLayerRefList& flat = fractal.GetFlatList();
  for (int i = -1; flat.NextLayer(i);) {
    const uint8_t state = flat.Layers(i)->GetCalculationState();
    if (state == lsCalculating || (untilComplete && state == lsInterrupted)) return false;
  }
  return true;
}

}  // namespace zv::driver
