#pragma once
// The per-pixel operations of the 8-bit merge on runs of TPackedColor pixels (blue, green, red,
// alpha bytes). Products of two channel values come from a 256 x 256 table, the weight of the top
// pixel in a union of two alphas from another, so no operation divides. "below" holds the pixels
// under the current item, "top" the item's own, which receive the result; alpha is kept unless
// the operation is about alpha.
#include <cstdint>

#include "foundation/GenColor.h"

namespace zv {

constexpr int32_t MergeModeCount = 20;

struct TMergeTables {
  uint8_t Product[256][256];  // a x b / 255, rounded
  uint8_t Union[256][256];    // [n][c]: the share of c in the union of alphas n and c, x 255
  uint8_t Mod60[512];
  uint16_t Div60[16384];
};
// Built on first use; never changes afterwards.
const TMergeTables& MergeTables();

// Hue in whole degrees 0..359, saturation and lightness 0..255.
struct THsl8 {
  int32_t Hue = 0;
  int32_t Saturation = 0;
  int32_t Lightness = 0;
};
// Greys (white among them) have hue and saturation 0.
THsl8 RgbToHsl8(int32_t red, int32_t green, int32_t blue);
// The colour with the given alpha.
TPackedColor Hsl8ToRgb(const THsl8& hsl, uint8_t alpha);

void MultiplyAlpha(TPackedColor* top, const TPackedColor* mask, int32_t count);
void BlendOver(const TPackedColor* below, TPackedColor* top, int32_t count);
// The weight's alpha chooses between top and the original.
void BlendOverBy(const TPackedColor* original, TPackedColor* top, const TPackedColor* weight, int32_t count);
// Top over below as two layers with alpha; top takes the union's alpha.
void Composite(const TPackedColor* below, TPackedColor* top, int32_t count);
void ScaleAlpha(TPackedColor* top, uint8_t value, int32_t count);
void Mix(const TPackedColor* below, TPackedColor* top, uint8_t value, int32_t count);
// The alpha as an opaque grey.
void MaskToGrey(TPackedColor* top, int32_t count);
// The checkerboard behind transparent pixels, column x onwards of a row; alpha 0.
void FillBackground(TPackedColor* top, int32_t x, bool small, int32_t count, int32_t row);
// The checkerboard's grey squares (the others are white): squares of 4 pixels when small, else 8.
inline bool IsCheckerGrey(int32_t column, bool small, int32_t row) {
  return small ? ((((row / 2) & 4) + column) & 4) != 0 : (((row & 8) + column) & 8) != 0;
}
// Modes 0 (pass-through) and 1 (normal), and modes out of range, leave top as it is.
void ApplyMode(const TPackedColor* below, TPackedColor* top, int32_t mode, int32_t count);
void FillAlpha(TPackedColor* top, uint8_t value, int32_t count);
void Fill(TPackedColor* top, TPackedColor color, int32_t count);

}  // namespace zv
