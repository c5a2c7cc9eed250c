#pragma once
// Pixel conversions of rows: colour codes to colours through the layer's table, and packed colours
// to and from three-byte blue, green, red pixels.
#include <cstdint>

#include "engine/FracImage.h"

namespace zv {

// Without a table every colour is transparent black.
void ConvertIndexPixels(const uint16_t* codes, TPackedColor* output, int64_t count, const TColorTable* table);
// Count copies of the not-calculated colour.
void FillUncomputed(TPackedColor* output, int64_t count, const TColorTable* table);
void ConvertPixelsTo24Bit(const TPackedColor* pixels, uint8_t* output, int64_t count);
// Adds alpha 255.
void ConvertPixelsTo32Bit(const uint8_t* pixels, TPackedColor* output, int64_t count);

}  // namespace zv
