/*
 * Stores an image in the pixel format that suits the screen depth: 32-bit colour, 5 bits per
 * channel, or indices into a 6 x 6 x 6 colour cube. The two smaller formats are dithered through
 * tables built once in the constructor, so writing a pixel costs three lookups and two additions.
 * SetLine clips and WriteRun converts; GetPixel turns a stored pixel back into an opaque colour,
 * which after dithering may differ from the one written.
 */
#include "engine/GenBitmap.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace zv {

namespace {

// The 4 x 4 ordered-dither matrix; pixel (x, y) uses the threshold at row x mod 4, column y mod 4.
constexpr uint8_t DitherMatrix[4][4] = {{0, 8, 2, 10}, {12, 4, 14, 6}, {3, 11, 1, 9}, {15, 7, 13, 5}};

constexpr int32_t CubeStart = ReservedPaletteEntries / 2;

// Laid out as channel, x mod 4, y mod 4, value: channel 1 at (5, 2) with value 10 gives ((1 * 4 +
// 1) * 4 + 2) * 256 + 10 = 5642.
inline size_t DitherIndex(int channel, int32_t x, int32_t y, uint32_t value) {
  return ((static_cast<size_t>(channel) * 4 + (x & 3)) * 4 + (y & 3)) * 256 + value;
}

}  // namespace

uint8_t TDirectBitmap::ModeForDepth(int32_t bitsPerPixel) {
  if (bitsPerPixel == 8) return bmPalette;
  if (bitsPerPixel == 15 || bitsPerPixel == 16) return bmHighColor;
  return bmTrueColor;
}

TDirectBitmap::TDirectBitmap(int32_t screenBitsPerPixel) : FMode(ModeForDepth(screenBitsPerPixel)) {
  BuildDitherTables();
  // Entries outside the cube stay opaque black.
  FColorTable.fill(0xFF000000u);
  for (int32_t r = 0; r < 6; ++r)
    for (int32_t g = 0; g < 6; ++g)
      for (int32_t b = 0; b < 6; ++b)
        FColorTable[static_cast<size_t>(CubeStart + 36 * r + 6 * g + b)] =
            0xFF000000u | static_cast<uint32_t>(r * 51) << 16 | static_cast<uint32_t>(g * 51) << 8 |
            static_cast<uint32_t>(b * 51);
}

void TDirectBitmap::BuildDitherTables() {
  if (FMode == bmTrueColor) return;
  if (FMode == bmHighColor)
    FHighColorDither.resize(3 * 4 * 4 * 256);
  else
    FPaletteDither.resize(3 * 4 * 4 * 256);
  // Channel 0 is blue, so the weights match the 36 * r + 6 * g + b order of FColorTable.
  static constexpr int32_t cubeWeights[3] = {1, 6, 36};
  for (int channel = 0; channel < 3; ++channel)
    for (int32_t x = 0; x < 4; ++x)
      for (int32_t y = 0; y < 4; ++y) {
        const int32_t threshold = DitherMatrix[x][y];
        for (int32_t k = 0; k < 256; ++k) {
          const size_t index = DitherIndex(channel, x, y, static_cast<uint32_t>(k));
          if (FMode == bmHighColor) {
            // The second term takes the fraction lost by the division, in sixteenths, and rounds
            // up where it exceeds the threshold. For k = 100 the level is 12 and the fraction 2,
            // so only thresholds 0 and 1 give 13. For k = 255 the fraction is 0, so the level
            // never passes 31 and the channels can be added without a carry.
            const int32_t level = k * 31 / 255 + (((k * 496 / 255) & 15) > threshold ? 1 : 0);
            FHighColorDither[index] = static_cast<uint16_t>(level << (5 * channel));
          } else {
            const int32_t level = k / 51 + (((k * 16 / 51) & 15) > threshold ? 1 : 0);
            // CubeStart goes into channel 0 alone, because WriteRun adds the three entries and the
            // offset must count once.
            FPaletteDither[index] = static_cast<uint8_t>(level * cubeWeights[channel] + (channel == 0 ? CubeStart : 0));
          }
        }
      }
}

void TDirectBitmap::SetSize(int32_t width, int32_t height) {
  width = std::max(width, 0);
  height = std::max(height, 0);
  TLocker<TDirectBitmap> lock(*this);
  // An unchanged size keeps the pixels; any other size drops them and starts from zeroed memory.
  if (width == FWidth && height == FHeight) return;
  FPixels.reset();
  FWidth = width;
  FHeight = height;
  switch (FMode) {
    // Rows are padded to a multiple of 4 bytes: 5 pixels take 8 bytes here and 12 in high colour.
    case bmPalette: FStride = (width + 3) & ~3; break;
    case bmHighColor: FStride = (2 * width + 3) & ~3; break;
    default: FStride = 4 * width; break;
  }
  if (width > 0 && height > 0) {
    FPixels.reset(static_cast<uint8_t*>(std::calloc(static_cast<size_t>(FStride), static_cast<size_t>(height))));
    if (!FPixels) throw std::bad_alloc();
  }
}

// Takes no lock, and the pointer is valid only until SetSize changes the size.
const uint8_t* TDirectBitmap::GetScanLine(int32_t row) const {
  if (!FPixels || row < 0 || row >= FHeight) return nullptr;
  return FPixels.get() + static_cast<size_t>(row) * FStride;
}

// Expects a locked bitmap and a run already clipped to it. The dither follows the bitmap column,
// not the position in the run, so neighbouring runs meet without a seam.
void TDirectBitmap::WriteRun(int32_t x, int32_t y, const TPackedColor* pixels, int32_t count) {
  uint8_t* line = FPixels.get() + static_cast<size_t>(y) * FStride;
  switch (FMode) {
    case bmTrueColor: std::memcpy(line + 4 * static_cast<size_t>(x), pixels, 4 * static_cast<size_t>(count)); break;
    case bmHighColor: {
      uint8_t* out = line + 2 * static_cast<size_t>(x);
      for (int32_t i = 0; i < count; ++i) {
        const TPackedColor c = pixels[i];
        const int32_t column = x + i;
        const auto value = static_cast<uint16_t>(FHighColorDither[DitherIndex(0, column, y, c & 0xFF)] +
                                                 FHighColorDither[DitherIndex(1, column, y, c >> 8 & 0xFF)] +
                                                 FHighColorDither[DitherIndex(2, column, y, c >> 16 & 0xFF)]);
        std::memcpy(out + 2 * static_cast<size_t>(i), &value, 2);
      }
      break;
    }
    default: {
      uint8_t* out = line + x;
      for (int32_t i = 0; i < count; ++i) {
        const TPackedColor c = pixels[i];
        const int32_t column = x + i;
        out[i] = static_cast<uint8_t>(FPaletteDither[DitherIndex(0, column, y, c & 0xFF)] +
                                      FPaletteDither[DitherIndex(1, column, y, c >> 8 & 0xFF)] +
                                      FPaletteDither[DitherIndex(2, column, y, c >> 16 & 0xFF)]);
      }
      break;
    }
  }
}

void TDirectBitmap::SetLine(int32_t x, int32_t y, const TPackedColor* pixels, int32_t count) {
  TLocker<TDirectBitmap> lock(*this);
  if (!FPixels || y < 0 || y >= FHeight || count <= 0) return;
  // 64 bits keep x + count from overflowing. With x = -3, count = 10 and width 5, columns 0 to 4
  // are written from pixels[3] onwards.
  int64_t first = x, last = static_cast<int64_t>(x) + count;
  first = std::max<int64_t>(first, 0);
  last = std::min<int64_t>(last, FWidth);
  if (first >= last) return;
  WriteRun(static_cast<int32_t>(first), y, pixels + (first - x), static_cast<int32_t>(last - first));
}

void TDirectBitmap::SetLineDoubled(int32_t x, int32_t y, const TPackedColor* pixels, int32_t count) {
  if (count <= 0) return;
  std::vector<TPackedColor> doubled(static_cast<size_t>(count) * 2);
  for (int32_t i = 0; i < count; ++i) doubled[2 * static_cast<size_t>(i)] = doubled[2 * static_cast<size_t>(i) + 1] = pixels[i];
  // Held over both rows so no other holder of the lock sees just one of them; SetLine locks again
  // inside it.
  TLocker<TDirectBitmap> lock(*this);
  SetLine(x, y, doubled.data(), 2 * count);
  if (y + 1 < FHeight) SetLine(x, y + 1, doubled.data(), 2 * count);
}

TPackedColor TDirectBitmap::GetPixel(int32_t x, int32_t y) {
  TLocker<TDirectBitmap> lock(*this);
  // Outside the bitmap the result is 0, which differs from opaque black.
  if (!FPixels || x < 0 || y < 0 || x >= FWidth || y >= FHeight) return 0;
  const uint8_t* line = FPixels.get() + static_cast<size_t>(y) * FStride;
  switch (FMode) {
    case bmTrueColor: {
      TPackedColor pixel;
      std::memcpy(&pixel, line + 4 * static_cast<size_t>(x), 4);
      return pixel | 0xFF000000u;
    }
    case bmHighColor: {
      uint16_t p;
      std::memcpy(&p, line + 2 * static_cast<size_t>(x), 2);
      return 0xFF000000u | ((p >> 10 & 31) * 255 / 31) << 16 | ((p >> 5 & 31) * 255 / 31) << 8 | (p & 31) * 255 / 31;
    }
    default: {
      // Undoes the cube index: v = 47 gives red 1, green 1 and blue 5, that is 51, 51 and 255.
      const int32_t v = line[x] - CubeStart;
      if (v < 0 || v >= 216) return 0xFF000000u;
      return 0xFF000000u | static_cast<uint32_t>(v / 36 * 51) << 16 | static_cast<uint32_t>(v / 6 % 6 * 51) << 8 |
             static_cast<uint32_t>(v % 6 * 51);
    }
  }
}

}  // namespace zv
