#pragma once
// The per-pixel operations of the float merge on runs of TFloatColor pixels (channels 0..1), for
// rendering to disk. They mirror the 8-bit operations of FracMerge with exact arithmetic; a byte
// value v stands for v / 255.
#include <cstdint>

#include "foundation/GenColor.h"

namespace zv {

void MultiplyAlpha(TFloatColor* top, const TFloatColor* mask, int32_t count);
void BlendOver(const TFloatColor* below, TFloatColor* top, int32_t count);
void BlendOverBy(const TFloatColor* original, TFloatColor* top, const TFloatColor* weight, int32_t count);
void Composite(const TFloatColor* below, TFloatColor* top, int32_t count);
void ScaleAlpha(TFloatColor* top, uint8_t value, int32_t count);
void Mix(const TFloatColor* below, TFloatColor* top, uint8_t value, int32_t count);
void MaskToGrey(TFloatColor* top, int32_t count);
void FillBackground(TFloatColor* top, int32_t x, bool small, int32_t count, int32_t row);
void ApplyMode(const TFloatColor* below, TFloatColor* top, int32_t mode, int32_t count);
void FillAlpha(TFloatColor* top, uint8_t value, int32_t count);
// The colour's channels / 255.
void Fill(TFloatColor* top, TPackedColor color, int32_t count);

}  // namespace zv
