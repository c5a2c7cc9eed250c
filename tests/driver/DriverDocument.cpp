#include "tests/driver/DriverDocument.h"

#include <chrono>

#include "foundation/GenClasses.h"

namespace zv::driver {

void LoadEntry(TCustomFractal& fractal, const std::string& fileName, const std::string& entryName, uint8_t flags) {
  TParReader reader;
  reader.LoadFileEntry(fileName, entryName);
  fractal.LoadFromParReader(reader, flags);
}

void TWaitingFractal::CalculationFinished(TLayerEngine* layer) {
  TFractal::CalculationFinished(layer);
  std::lock_guard lock(FLock);
  FEnded.notify_all();
}

void TWaitingFractal::WaitForEnd() {
  const auto done = [&] {
    if (IsCalculating()) return false;
    const TLayerRefList& flat = GetFlatList();
    for (int i = -1; flat.NextLayer(i);)
      if (flat.Layers(i)->GetCalculationState() == lsCalculating) return false;
    return true;
  };
  std::unique_lock lock(FLock);
  // The finish of the last strip notifies; the time-out only covers a finish that came before the wait.
  while (!done()) FEnded.wait_for(lock, std::chrono::milliseconds(20));
  lock.unlock();
  StopLayers();
}

void TWaitingFractal::LoadCalculated(const std::string& fileName, const std::string& entryName, int32_t width,
                                     int32_t height) {
  SetImageSize(width, height);
  LoadEntry(*this, fileName, entryName, lfResolution | lfGamma);
  WaitForEnd();
}

}  // namespace zv::driver
