#pragma once
// What the document subcommands share: a document loaded from an entry of a parameter file, which tells
// when its calculations end.
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>

#include "document/FracMain.h"
#include "tests/driver/Driver.h"

namespace zv::driver {

// Loads the entry of a parameter file into the document.
void LoadEntry(TCustomFractal& fractal, const std::string& fileName, const std::string& entryName, uint8_t flags);

// Sizes the document to W x H (arguments 2 and 3) and loads entry args[1] of file args[0].
void LoadSizedEntry(TCustomFractal& fractal, const Arguments& args);

// The merged image as the display shows it, RGBA.
void WriteMergedPng(TFractal& fractal, const std::string& fileName);

// Whether every layer ended (with untilComplete: none is left interrupted either).
bool LayersEnded(TCustomFractal& fractal, bool untilComplete);

// A displayed document that tells when its calculations end.
template <class Base>
class TWaitingDocument : public Base {
public:
  // The layers stop while the lock that their ends notify under still exists.
  ~TWaitingDocument() override { this->Shutdown(); }

  void CalculationFinished(TLayerEngine* layer) override {
    Base::CalculationFinished(layer);
    std::lock_guard lock(FLock);
    FEnded.notify_all();
  }
  // Until no layer calculates, or with untilComplete until none is left interrupted either (a resume
  // scheduled but not yet started); then stops the layers.
  void WaitForEnd(bool untilComplete = false) {
    std::unique_lock lock(FLock);
    // Every end of a layer's calculation notifies under the lock after the layer's state changed, so the
    // wait wakes at the finish itself, and a finish before the wait is seen by the first look.
    FEnded.wait(lock, [&] { return LayersEnded(*this, untilComplete); });
    lock.unlock();
    this->StopLayers();
  }
  // Until every layer ended or the time is up, then stops the layers.
  void WaitForEndOrTime(int32_t milliseconds) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    std::unique_lock lock(FLock);
    while (this->IsCalculating() && std::chrono::steady_clock::now() < deadline)
      FEnded.wait_until(lock, std::min(deadline, std::chrono::steady_clock::now() + std::chrono::milliseconds(5)));
    lock.unlock();
    this->StopLayers();
  }
  // A displayed document of width x height with the entry loaded and calculated.
  void LoadCalculated(const std::string& fileName, const std::string& entryName, int32_t width, int32_t height) {
    this->SetImageSize(width, height);
    LoadEntry(*this, fileName, entryName, lfResolution | lfGamma);
    WaitForEnd();
  }

private:
  std::mutex FLock;
  std::condition_variable FEnded;
};

using TWaitingFractal = TWaitingDocument<TFractal>;

}  // namespace zv::driver
