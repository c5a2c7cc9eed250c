#pragma once
// What the document subcommands share: a displayed document that tells when its calculations end.
#include <chrono>
#include <condition_variable>
#include <mutex>

#include "document/FracMain.h"
#include "tests/driver/DriverImages.h"
#include "tests/driver/DriverLayer.h"

namespace zv::driver {

// Loads the entry of a parameter file into the document.
inline void LoadEntry(TCustomFractal& fractal, const std::string& fileName, const std::string& entryName,
                      uint8_t flags) {
  TParReader reader;
  reader.LoadFileEntry(fileName, entryName);
  fractal.LoadFromParReader(reader, flags);
}

// Sizes the document to W x H (arguments 2 and 3) and loads entry args[1] of file args[0].
inline void LoadSizedEntry(TCustomFractal& fractal, const Arguments& args) {
  fractal.SetImageSize(ParseLayerNumber(args[2], 1, 16384), ParseLayerNumber(args[3], 1, 16384));
  LoadEntry(fractal, args[0], args[1], lfResolution | lfGamma);
}

// The merged image as the display shows it, RGBA.
inline void WriteMergedPng(TFractal& fractal, const std::string& fileName) {
  WritePackedPng(fileName, fractal.GetWidth(), fractal.GetHeight(), [&](int32_t y, TPackedColor* pixels) {
    fractal.GetUpdateManager()->MergeLine(y, reinterpret_cast<uint8_t*>(pixels), false);
  });
}

class TWaitingFractal final : public TFractal {
public:
  void CalculationFinished(TLayerEngine* layer) override {
    TFractal::CalculationFinished(layer);
    std::lock_guard lock(FLock);
    FEnded.notify_all();
  }

  // Until no layer calculates, or with untilComplete until none is left interrupted either (a
  // resume scheduled but not yet started); then stops the layers.
  void WaitForEnd(bool untilComplete = false) {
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

  // Until every layer ended or the time is up, then stops the layers.
  void WaitForEndOrTime(int32_t milliseconds) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    std::unique_lock lock(FLock);
    while (IsCalculating() && std::chrono::steady_clock::now() < deadline)
      FEnded.wait_until(lock, std::min(deadline, std::chrono::steady_clock::now() + std::chrono::milliseconds(5)));
    lock.unlock();
    StopLayers();
  }

private:
  std::mutex FLock;
  std::condition_variable FEnded;
};

}  // namespace zv::driver
