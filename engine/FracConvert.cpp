/*
 * Converts rows of pixels between colour codes, packed 32-bit colours and three-byte pixels,
 * keeping no state between calls; the caller owns both buffers, and each must hold count pixels.
 */
#include "engine/FracConvert.h"

#include <algorithm>
#include <atomic>

namespace zv {

void ConvertIndexPixels(const uint16_t* codes, TPackedColor* output, int64_t count, const TColorTable* table) {
  if (!table) {
    std::fill_n(output, std::max<int64_t>(count, 0), TPackedColor{0});
    return;
  }
  const TColorTable lookup = *table;  // one table for the whole row
  // Calculation threads may be writing the codes: each is read as one relaxed atomic word.
  for (int64_t i = 0; i < count; ++i)
    output[i] = lookup.Lookup(std::atomic_ref<uint16_t>(const_cast<uint16_t&>(codes[i])).load(std::memory_order_relaxed));
}

void FillUncomputed(TPackedColor* output, int64_t count, const TColorTable* table) {
  std::fill_n(output, std::max<int64_t>(count, 0), table ? table->Lookup(ciUncomputed) : TPackedColor{0});
}

// The top byte, alpha, is dropped: 0xFF102030 becomes the bytes 0x30, 0x20, 0x10, and
// ConvertPixelsTo32Bit turns these back into the same value.
void ConvertPixelsTo24Bit(const TPackedColor* pixels, uint8_t* output, int64_t count) {
  for (int64_t i = 0; i < count; ++i) {
    output[3 * i] = static_cast<uint8_t>(pixels[i]);
    output[3 * i + 1] = static_cast<uint8_t>(pixels[i] >> 8);
    output[3 * i + 2] = static_cast<uint8_t>(pixels[i] >> 16);
  }
}

void ConvertPixelsTo32Bit(const uint8_t* pixels, TPackedColor* output, int64_t count) {
  // A count of zero or less leaves the output untouched.
  for (int64_t i = 0; i < count; ++i)
    output[i] = 0xFF000000u | static_cast<uint32_t>(pixels[3 * i + 2]) << 16 |
                static_cast<uint32_t>(pixels[3 * i + 1]) << 8 | pixels[3 * i];
}

}  // namespace zv
