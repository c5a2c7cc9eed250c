/*
 * Checks a bitmap that takes rows of 32-bit colours and stores them as palette indices, 15-bit
 * colours or unchanged pixels, depending on its depth. Each test sets a size first, since a new
 * size clears the pixels, then writes rows with SetLine or SetLineDoubled. Results are read in two
 * ways: the raw bytes of a scan line show what was stored, and GetPixel shows the colour it stands
 * for, made opaque. The dither tests work out each expected level from the threshold table.
 */
#include "engine/GenBitmap.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "tests/engine/MergeTestSupport.h"

namespace zv {
namespace {

using test::Argb;

// Holds each value from 0 to 15 once and is indexed by column first, then row. The order matters:
// [0][1] is 8 but [1][0] is 12.
constexpr uint8_t Thresholds[4][4] = {{0, 8, 2, 10}, {12, 4, 14, 6}, {3, 11, 1, 9}, {15, 7, 13, 5}};

// Copies the two bytes out, so the byte row need not be read through a pointer of another type.
// The caller keeps x and y inside the bitmap.
uint16_t HighColorAt(const TDirectBitmap& bitmap, int x, int y) {
  uint16_t value;
  std::memcpy(&value, bitmap.GetScanLine(y) + 2 * x, 2);
  return value;
}

TEST(DirectBitmap, TheModeFollowsTheScreenDepth) {
  EXPECT_EQ(bmPalette, TDirectBitmap::ModeForDepth(8));
  EXPECT_EQ(bmHighColor, TDirectBitmap::ModeForDepth(15));
  EXPECT_EQ(bmHighColor, TDirectBitmap::ModeForDepth(16));
  EXPECT_EQ(bmTrueColor, TDirectBitmap::ModeForDepth(24));
  EXPECT_EQ(bmTrueColor, TDirectBitmap::ModeForDepth(32));
}

TEST(DirectBitmap, RowsArePaddedToFourBytes) {
  // Five pixels take 5, 10 and 20 bytes, which round up to 8, 12 and 20.
  const struct {
    int Depth, Stride;
  } cases[] = {{8, 8}, {16, 12}, {32, 20}};
  for (const auto& c : cases) {
    TDirectBitmap bitmap(c.Depth);
    bitmap.SetSize(5, 3);
    EXPECT_EQ(c.Stride, bitmap.GetStride()) << c.Depth << " bits";
    ASSERT_NE(nullptr, bitmap.GetScanLine(2));
    // Rows lie one after another from the top down, a stride apart.
    EXPECT_EQ(bitmap.GetScanLine(0) + 2 * c.Stride, bitmap.GetScanLine(2));
  }
}

TEST(DirectBitmap, ABitmapOfSizeZeroHoldsNoPixels) {
  for (int depth : {8, 16, 32}) {
    TDirectBitmap bitmap(depth);
    // A width without a height still means no pixels: writing does nothing, and GetPixel gives 0
    // instead of the opaque black of a cleared pixel.
    bitmap.SetSize(7, 0);
    const TPackedColor row[3] = {1, 2, 3};
    bitmap.SetLine(0, 0, row, 3);
    bitmap.SetLineDoubled(0, 0, row, 3);
    EXPECT_EQ(nullptr, bitmap.GetScanLine(0));
    EXPECT_EQ(0u, bitmap.GetPixel(0, 0));
  }
}

TEST(DirectBitmap, TrueColourCopiesAndClips) {
  TDirectBitmap bitmap(32);
  bitmap.SetSize(4, 2);
  const TPackedColor row[6] = {Argb(0, 1, 2, 3), Argb(9, 4, 5, 6), Argb(255, 7, 8, 9), Argb(1, 10, 11, 12),
                               Argb(2, 13, 14, 15), Argb(3, 16, 17, 18)};
  // Starting at -1, entries 1 to 4 land on columns 0 to 3; entry 0 falls off the left side and
  // entry 5 off the right.
  bitmap.SetLine(-1, 1, row, 6);
  EXPECT_EQ(Argb(255, 4, 5, 6), bitmap.GetPixel(0, 1)) << "the pixel left of the bitmap is dropped";
  EXPECT_EQ(Argb(255, 13, 14, 15), bitmap.GetPixel(3, 1));
  EXPECT_EQ(0xFF000000u, bitmap.GetPixel(0, 0));
  uint32_t stored;
  std::memcpy(&stored, bitmap.GetScanLine(1), 4);
  EXPECT_EQ(Argb(9, 4, 5, 6), stored) << "mode 2 stores the pixel as it comes";
  // The bitmap has rows 0 and 1 only. Were these two calls moved to the nearest row instead of
  // dropped, entry 0 would replace the pixel checked next.
  bitmap.SetLine(0, 2, row, 6);
  bitmap.SetLine(0, -1, row, 6);
  EXPECT_EQ(Argb(255, 4, 5, 6), bitmap.GetPixel(0, 1));
}

TEST(DirectBitmap, HighColourTurns255IntoLevel31AtEveryThreshold) {
  TDirectBitmap bitmap(16);
  bitmap.SetSize(4, 4);
  const std::vector<TPackedColor> white(4, Argb(255, 255, 255, 255));
  for (int y = 0; y < 4; ++y) bitmap.SetLine(0, y, white.data(), 4);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x) {
      // 255 x 496 div 255 is 496, which is level 31 with remainder 0. No threshold is below 0, so
      // the level never steps up to 32, which would not fit in five bits.
      EXPECT_EQ(0x7FFF, HighColorAt(bitmap, x, y)) << x << "," << y;
      EXPECT_EQ(Argb(255, 255, 255, 255), bitmap.GetPixel(x, y));
    }
}

TEST(DirectBitmap, HighColourDithersWithTheMatrix) {
  TDirectBitmap bitmap(15);
  bitmap.SetSize(4, 4);
  // Red 128: level 15, one more where (128 x 496 div 255) and 15 = 8 exceeds the threshold.
  // Green 8: level 0 (8 x 31 div 255), one more where 15 exceeds it. Blue 0 stays 0.
  const std::vector<TPackedColor> row(4, Argb(255, 128, 8, 0));
  for (int y = 0; y < 4; ++y) bitmap.SetLine(0, y, row.data(), 4);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x) {
      const int threshold = Thresholds[x][y];
      // The comparison is strict: a threshold of 8 adds nothing to red and one of 15 nothing to
      // green. Red is raised at 8 of the 16 places, green at 15.
      const int red = 15 + (8 > threshold ? 1 : 0), green = 15 > threshold ? 1 : 0;
      EXPECT_EQ(red << 10 | green << 5, HighColorAt(bitmap, x, y)) << x << "," << y;
    }
}

TEST(DirectBitmap, PaletteModeUsesTheColourCube) {
  TDirectBitmap bitmap(8);
  bitmap.SetSize(4, 4);
  const TPackedColor row[4] = {Argb(255, 255, 255, 255), Argb(255, 0, 0, 0), Argb(255, 102, 51, 204),
                               Argb(255, 255, 0, 0)};
  for (int y = 0; y < 4; ++y) bitmap.SetLine(0, y, row, 4);
  for (int y = 0; y < 4; ++y) {
    // Cube steps of 51 are exact: no dither.
    EXPECT_EQ(10 + 215, bitmap.GetScanLine(y)[0]);
    // Black is the first entry of the cube; the ten before it are reserved.
    EXPECT_EQ(10, bitmap.GetScanLine(y)[1]);
    // The index is 10 + 36 x red + 6 x green + blue, in steps of 51: 102, 51 and 204 are steps 2,
    // 1 and 4, so entry 92.
    EXPECT_EQ(10 + 36 * 2 + 6 * 1 + 4, bitmap.GetScanLine(y)[2]);
    EXPECT_EQ(Argb(255, 102, 51, 204), bitmap.GetPixel(2, y));
    EXPECT_EQ(Argb(255, 255, 0, 0), bitmap.GetPixel(3, y));
  }
  EXPECT_EQ(Argb(255, 102, 51, 204), bitmap.GetColorTable()[10 + 36 * 2 + 6 * 1 + 4]);
  EXPECT_EQ(0xFF000000u, bitmap.GetColorTable()[0]) << "reserved entries";
}

TEST(DirectBitmap, PaletteModeDithersBetweenCubeSteps) {
  TDirectBitmap bitmap(8);
  bitmap.SetSize(4, 4);
  // Blue 25: level 0, one more where (25 x 16 div 51) and 15 = 7 exceeds the threshold.
  const std::vector<TPackedColor> row(4, Argb(255, 0, 0, 25));
  for (int y = 0; y < 4; ++y) bitmap.SetLine(0, y, row.data(), 4);
  // Thresholds 0 to 6 lie below 7, so seven of the sixteen pixels take the next blue step.
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x) EXPECT_EQ(10 + (7 > Thresholds[x][y] ? 1 : 0), bitmap.GetScanLine(y)[x]);
}

TEST(DirectBitmap, DoubledLinesWriteTwoByTwoBlocks) {
  TDirectBitmap bitmap(32);
  bitmap.SetSize(5, 3);
  const TPackedColor row[3] = {Argb(255, 1, 1, 1), Argb(255, 2, 2, 2), Argb(255, 3, 3, 3)};
  bitmap.SetLineDoubled(0, 0, row, 3);
  // Both sides are odd, so the last blocks are cut: the third pixel keeps one column of its two,
  // and this line one row.
  bitmap.SetLineDoubled(0, 2, row, 3);
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 5; ++x) EXPECT_EQ(Argb(255, x / 2 + 1, x / 2 + 1, x / 2 + 1), bitmap.GetPixel(x, y)) << x << "," << y;
}

TEST(DirectBitmap, ANewSizeClearsAndTheSameSizeKeeps) {
  TDirectBitmap bitmap(32);
  bitmap.SetSize(2, 2);
  const TPackedColor row[2] = {Argb(255, 9, 9, 9), Argb(255, 9, 9, 9)};
  bitmap.SetLine(0, 0, row, 2);
  // The height is already 2, so the pixels must survive.
  bitmap.SetHeight(2);
  EXPECT_EQ(Argb(255, 9, 9, 9), bitmap.GetPixel(1, 0));
  // A real change of width clears the old pixels too, not just the added column.
  bitmap.SetWidth(3);
  EXPECT_EQ(0xFF000000u, bitmap.GetPixel(1, 0));
  EXPECT_EQ(3, bitmap.GetWidth());
}

}  // namespace
}  // namespace zv
