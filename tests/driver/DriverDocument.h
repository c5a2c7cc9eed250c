#pragma once
// A document loaded from an entry of a parameter file, as doc-render and export use it.
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>

#include "document/FracMain.h"

namespace zv::driver {

void LoadEntry(TCustomFractal& fractal, const std::string& fileName, const std::string& entryName, uint8_t flags);

// A displayed document that tells when its calculations end.
class TWaitingFractal final : public TFractal {
public:
  void CalculationFinished(TLayerEngine* layer) override;
  // Returns once no layer calculates, and stops the layers.
  void WaitForEnd();
  // A displayed document of width x height with the entry loaded and calculated.
  void LoadCalculated(const std::string& fileName, const std::string& entryName, int32_t width, int32_t height);

private:
  std::mutex FLock;
  std::condition_variable FEnded;
};

}  // namespace zv::driver
