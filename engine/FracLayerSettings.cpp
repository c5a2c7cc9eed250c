#include "engine/FracLayerSettings.h"

#include <algorithm>

#include "framework/GenSetup.h"

namespace zv {

int32_t LayerArbitraryPrecision() { return ConfigManager().Fractal->ArbitraryPrecision; }

void SetLayerArbitraryPrecision(int32_t setting) { ConfigManager().Fractal->ArbitraryPrecision = setting; }

TPackedColor LayerBackgroundColor() {
  // The setting is a Windows colour (red in the low byte); a packed colour holds red in byte 2.
  return SwapRedBlue(static_cast<uint32_t>(ConfigManager().Fractal->BackgroundColor) & 0xFFFFFFu);
}

int32_t LayerThreadCount() {
  const TFractalConfiguration& configuration = *ConfigManager().Fractal;
  return std::max(1, std::min(configuration.MinThreads, configuration.MaxThreads));
}

void SetLayerThreadCount(int32_t count) {
  ConfigManager().Fractal->MinThreads = count;
  ConfigManager().Fractal->MaxThreads = count;
}

}  // namespace zv
