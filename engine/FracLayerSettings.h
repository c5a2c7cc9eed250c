#pragma once
// The Fractal settings that layers calculate with, read from the configuration at each use. Kept
// apart, since the configuration's file-type names and the formula slots' share their spelling.
#include <cstdint>

#include "foundation/GenColor.h"

namespace zv {

// ArbitraryPrecision: apNever, apWhenNecessary or apAlways.
int32_t LayerArbitraryPrecision();
void SetLayerArbitraryPrecision(int32_t setting);
// BackgroundColor: the colour of pixels not calculated yet, alpha 0.
TPackedColor LayerBackgroundColor();
// The threads one calculating layer uses: MinThreads, at most MaxThreads (the maximum wins when
// they cross).
int32_t LayerThreadCount();
// Sets MinThreads and MaxThreads to the count.
void SetLayerThreadCount(int32_t count);

}  // namespace zv
