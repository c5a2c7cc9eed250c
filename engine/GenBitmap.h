#pragma once
// The display bitmap of a document: the merged image in the screen's colour depth, written row by
// row by the display thread and copied to the screen by the window. It is a plain buffer (rows top
// down) behind the bitmap's lock: writers and the window's copy hold the lock, so a copy never sees
// a row half written nor a buffer being resized.
#include <array>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

#include "foundation/CommonClasses.h"
#include "foundation/GenColor.h"

namespace zv {

// Modes: a palette of 256 entries for 8-bit screens, 5 bits per channel for 15- and 16-bit
// screens, TPackedColor otherwise.
constexpr uint8_t bmPalette = 0;
constexpr uint8_t bmHighColor = 1;
constexpr uint8_t bmTrueColor = 2;

// Palette entries kept for the system's own colours, half at each end; the 6 x 6 x 6 colour cube
// starts after the first half.
constexpr int32_t ReservedPaletteEntries = 20;

class TDirectBitmap : public TLockedObject {
public:
  // The mode follows the screen's bits per pixel.
  explicit TDirectBitmap(int32_t screenBitsPerPixel = 32);
  static uint8_t ModeForDepth(int32_t bitsPerPixel);

  // Nothing when unchanged; else the pixels are made again, cleared to 0, when both sides are
  // above 0 (a bitmap of size 0 holds no pixels).
  void SetSize(int32_t width, int32_t height);
  void SetWidth(int32_t width) { SetSize(width, FHeight); }
  void SetHeight(int32_t height) { SetSize(FWidth, height); }

  // Count pixels at (x, y), converted for the mode (modes 0 and 1 dither); clipped to the bitmap.
  void SetLine(int32_t x, int32_t y, const TPackedColor* pixels, int32_t count);
  // Every pixel as a 2 x 2 block from (x, y); the second row only when y is not the last.
  void SetLineDoubled(int32_t x, int32_t y, const TPackedColor* pixels, int32_t count);
  // The colour at (x, y) with alpha 255; 0 outside the bitmap.
  TPackedColor GetPixel(int32_t x, int32_t y);

  uint8_t GetMode() const { return FMode; }
  bool UsesPalette() const { return FMode == bmPalette; }
  int32_t GetWidth() const { return FWidth; }
  int32_t GetHeight() const { return FHeight; }
  // Bytes from one row to the next.
  int32_t GetStride() const { return FStride; }
  // The first byte of a row (nullptr without pixels). Read only while holding the lock.
  const uint8_t* GetScanLine(int32_t row) const;
  // Mode 0: the colours of the 256 palette indexes (the cube, the reserved entries black).
  const std::array<TPackedColor, 256>& GetColorTable() const { return FColorTable; }

private:
  void BuildDitherTables();
  // Converts count pixels into the row at (x, y); the caller has clipped them.
  void WriteRun(int32_t x, int32_t y, const TPackedColor* pixels, int32_t count);

  struct TFreePixels {
    void operator()(uint8_t* p) const { std::free(p); }
  };
  int32_t FStride = 0;
  // From calloc: a large bitmap comes as fresh zero pages from the system, so no pass over the
  // pixels precedes the merge that writes them all.
  std::unique_ptr<uint8_t[], TFreePixels> FPixels;
  int32_t FHeight = 0;
  // [channel blue, green, red][x mod 4][y mod 4][value]: the channel's share of a 15-bit pixel.
  std::vector<uint16_t> FHighColorDither;
  uint8_t FMode;
  // The same for palette indexes, the cube's offset in the blue share.
  std::vector<uint8_t> FPaletteDither;
  std::array<TPackedColor, 256> FColorTable{};
  int32_t FWidth = 0;
};

}  // namespace zv
