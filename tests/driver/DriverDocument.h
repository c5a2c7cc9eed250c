#pragma once
// What the document subcommands share: a document loaded from an entry of a parameter file, which tells
// when its calculations end.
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

// A displayed document that tells when its calculations end.
class TWaitingFractal final : public TFractal {
public:
  void CalculationFinished(TLayerEngine* layer) override;
  // Until no layer calculates, or with untilComplete until none is left interrupted either (a resume
  // scheduled but not yet started); then stops the layers.
  void WaitForEnd(bool untilComplete = false);
  // Until every layer ended or the time is up, then stops the layers.
  void WaitForEndOrTime(int32_t milliseconds);
  // A displayed document of width x height with the entry loaded and calculated.
  void LoadCalculated(const std::string& fileName, const std::string& entryName, int32_t width, int32_t height);

private:
  std::mutex FLock;
  std::condition_variable FEnded;
};

}  // namespace zv::driver
