#include "tests/driver/DriverDocument.h"

#include <algorithm>
#include <chrono>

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
  fractal.SetImageSize(ParseLayerNumber(args[2], 1, 16384), ParseLayerNumber(args[3], 1, 16384));
  LoadEntry(fractal, args[0], args[1], lfResolution | lfGamma);
}

void WriteMergedPng(TFractal& fractal, const std::string& fileName) {
  WritePackedPng(fileName, fractal.GetWidth(), fractal.GetHeight(), [&](int32_t y, TPackedColor* pixels) {
    fractal.GetUpdateManager()->MergeLine(y, reinterpret_cast<uint8_t*>(pixels), false);
  });
}

void TWaitingFractal::CalculationFinished(TLayerEngine* layer) {
  TFractal::CalculationFinished(layer);
  std::lock_guard lock(FLock);
  FEnded.notify_all();
}

void TWaitingFractal::WaitForEnd(bool untilComplete) {
  const auto done = [&] {
    if (IsCalculating()) return false;
    const TLayerRefList& flat = GetFlatList();
    for (int i = -1; flat.NextLayer(i);) {
      const uint8_t state = flat.Layers(i)->GetCalculationState();
      if (state == lsCalculating || (untilComplete && state == lsInterrupted)) return false;
    }
    return true;
  };
  std::unique_lock lock(FLock);
  // The finish of the last strip notifies; the time-out only covers a finish that came before the wait.
  while (!done()) FEnded.wait_for(lock, std::chrono::milliseconds(20));
  lock.unlock();
  StopLayers();
}

void TWaitingFractal::WaitForEndOrTime(int32_t milliseconds) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
  std::unique_lock lock(FLock);
  while (IsCalculating() && std::chrono::steady_clock::now() < deadline)
    FEnded.wait_until(lock, std::min(deadline, std::chrono::steady_clock::now() + std::chrono::milliseconds(5)));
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
