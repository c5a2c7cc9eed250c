/*
 * Checks the layer image in its index, packed colour and float formats: how codes, positions and
 * colours are stored and read back, and how pixels are filled, cropped, resampled and streamed.
 * The fixture attaches a colour table with a distinct colour for each code and a simple evaluator,
 * so an expected pixel follows from its code or position. Changing the size or format replaces the
 * pixels, so tests set both before they draw. Anti-aliasing results live in a separate buffer, one
 * smaller than the image in each direction, until they are committed or streamed.
 */
#include "engine/FracImage.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <limits>
#include <ostream>
#include <thread>
#include <vector>

#include "engine/FracProgress.h"
#include "platform/Stream.h"

namespace zv {
namespace {

constexpr float NaN = std::numeric_limits<float>::quiet_NaN();
constexpr float Inf = std::numeric_limits<float>::infinity();

// A table with a colour of its own for every code: code c has red c & 0xFF, green c >> 8,
// alpha 255; shorter than the 16-bit range, so that some codes lie beyond it.
struct TTestTable {
  // Must reach past the special codes, since the tests index it with ciUncomputed and compare the
  // result.
  std::vector<TPackedColor> Entries;
  TColorTable Table;
  explicit TTestTable(int count = 52231) : Entries(count) {
    // The low and high byte of a code go to different channels, so no two codes share a colour.
    // Code 25600 is 0x6400 and gives 0xFF006400.
    for (int c = 0; c < count; ++c) Entries[c] = 0xFF000000u | (c & 0xFF) << 16 | (c >> 8 & 0xFF) << 8;
    // Table points into Entries, so a copy of this struct would still point to the original's
    // vector.
    Table = {Entries.data(), count};
  }
};

// Position p gives the colour (p, 1 - p, 0.25, 0.5).
class TLinearEvaluator : public TGradientEvaluator {
public:
  // Red and green both depend on the position, without clamping, so a wrong position shows in two
  // channels.
  TFloatColor Evaluate(float position) const override { return {position, 1 - position, 0.25f, 0.5f}; }
};

uint16_t CodeAt(const TLayerImage& image, int x, int y) {
  uint16_t code;
  // Copied bytewise because PixelAddress gives a byte pointer. Meaningful only in index format,
  // where a pixel is 2 bytes.
  std::memcpy(&code, image.PixelAddress(x, y), 2);
  return code;
}

void ExpectSameColor(const TFloatColor& expected, const TFloatColor& actual) {
  // FLOAT_EQ allows a few units in the last place and fails for NaN, so NaN colours cannot be
  // compared with this helper.
  EXPECT_FLOAT_EQ(expected.Red, actual.Red);
  EXPECT_FLOAT_EQ(expected.Green, actual.Green);
  EXPECT_FLOAT_EQ(expected.Blue, actual.Blue);
  EXPECT_FLOAT_EQ(expected.Alpha, actual.Alpha);
}

// A float image of that size with its anti-aliasing buffer.
void MakeAAImage(TLayerImage& image, int32_t width, int32_t height) {
  // The format comes first because only a float image is given the buffer.
  image.SetFormat(ifFloat);
  image.SetSize(width, height);
  image.EnsureAABuffer();
}

class LayerImage : public ::testing::Test {
protected:
  LayerImage() {
    Image.SetColorTable(&Colors.Table);
    Image.SetInterpolator(std::make_unique<TLinearEvaluator>());
  }
  // Image keeps a pointer to this table, so Colors is declared first and destroyed last.
  TTestTable Colors;
  TLayerImage Image;
};

TEST_F(LayerImage, StartsEmptyInIndexFormat) {
  TLayerImage image;
  EXPECT_EQ(ifIndex, image.GetFormat());
  EXPECT_FALSE(image.HasPixels());
  EXPECT_EQ(0, image.GetWidth());
  EXPECT_EQ(0, image.GetHeight());
  EXPECT_EQ(2, image.GetBytesPerPixel());
}

TEST_F(LayerImage, NewSizeIsFilledWithTheNotCalculatedValueOfEachFormat) {
  Image.SetSize(5, 3);
  EXPECT_EQ(2, Image.GetCentreColumn());
  EXPECT_EQ(1, Image.GetCentreRow());
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 5; ++x) EXPECT_EQ(ciUncomputed, CodeAt(Image, x, y));
  // Changing the format of a sized image refills it, here with the table's colour for the not
  // calculated code.
  Image.SetFormat(ifColor);
  EXPECT_EQ(4, Image.GetBytesPerPixel());
  EXPECT_EQ(Colors.Entries[ciUncomputed], Image.GetPackedPixel(4, 2));
  Image.SetFormat(ifFloat);
  EXPECT_EQ(16, Image.GetBytesPerPixel());
  ExpectSameColor(PackedToFloatColor(Colors.Entries[ciUncomputed]), Image.GetFloatPixel(4, 2));
}

// An image sized for a stream that fills it: no fill of its own, and never its raw memory on show.
TEST_F(LayerImage, UnfilledImageReadWholeHoldsTheStream) {
  TMemoryStream source;
  for (uint16_t code = 0; code < 12; ++code) source.WriteBuffer(&code, 2);
  {
    // The scope matters only while the size is set: the fill stays pending after the scope ends,
    // until a read or FinishPendingFill settles it.
    TUnfilledImageScope unfilled;
    Image.SetSize(4, 3);
  }
  EXPECT_TRUE(Image.IsFillPending());
  source.SetPosition(0);
  Image.ReadFromStream(source);
  EXPECT_FALSE(Image.IsFillPending());
  EXPECT_EQ(11, CodeAt(Image, 3, 2));
  Image.FinishPendingFill();  // nothing left to fill
  EXPECT_EQ(11, CodeAt(Image, 3, 2));
}

TEST_F(LayerImage, UnfilledImageCutShortShowsTheNotCalculatedValueBeyondTheRowsRead) {
  // Rows 0 and 1 whole, half of row 2.
  TMemoryStream source;
  // Ten codes are 20 bytes and a row takes 8, so the data ends in the middle of row 2.
  for (uint16_t code = 0; code < 10; ++code) source.WriteBuffer(&code, 2);
  for (bool rowByRow : {true, false}) {
    SCOPED_TRACE(rowByRow ? "with progress, row by row" : "in one read");
    {
      TUnfilledImageScope unfilled;
      // Setting an unchanged size does nothing, so without this step the second pass would keep
      // the first pass's pixels and have no pending fill.
      Image.SetSize(0, 0);
      Image.SetSize(4, 3);
    }
    source.SetPosition(0);
    // A range from 0 to 100 makes the read go row by row; equal bounds make it a single read.
    EXPECT_THROW(Image.ReadFromStream(source, 0, rowByRow ? 100 : 0), EReadError);
    EXPECT_FALSE(Image.IsFillPending());
    for (int y = 0; y < 3; ++y)
      for (int x = 0; x < 4; ++x) {
        // Row by row, rows 0 and 1 are known to be whole and stay, while the half-read row 2 is
        // cleared. A single read that fails has no such knowledge, so the whole image is cleared.
        const bool kept = rowByRow && y < 2;
        EXPECT_EQ(kept ? y * 4 + x : ciUncomputed, CodeAt(Image, x, y)) << x << "," << y;
      }
  }
}

TEST_F(LayerImage, UnfilledImageNeverReadIsFilledWhenFinished) {
  {
    TUnfilledImageScope unfilled;
    Image.SetSize(5, 2);
    // The format changes while the fill is pending, so the later fill must use the value of the
    // new format.
    Image.SetFormat(ifColor);
  }
  Image.FinishPendingFill();
  EXPECT_FALSE(Image.IsFillPending());
  for (int x = 0; x < 5; ++x) EXPECT_EQ(Colors.Entries[ciUncomputed], Image.GetPackedPixel(x, 1));
  // Outside a scope every new size fills at once.
  Image.SetSize(6, 2);
  EXPECT_FALSE(Image.IsFillPending());
  EXPECT_EQ(Colors.Entries[ciUncomputed], Image.GetPackedPixel(5, 1));
}

TEST_F(LayerImage, AnUnchangedSizeKeepsThePixels) {
  Image.SetSize(4, 4);
  Image.SetIndex(1, 1, 7);
  // Both calls repeat what is already set and must not refill; the pixel shows that. Changing only
  // the width afterwards does refill.
  Image.SetSize(4, 4);
  Image.SetFormat(ifIndex);
  EXPECT_EQ(7, CodeAt(Image, 1, 1));
  Image.SetWidth(5);
  EXPECT_EQ(ciUncomputed, CodeAt(Image, 1, 1));
}

TEST_F(LayerImage, SizeBeyondTheAddressSpaceLeavesTheImageWhole) {
  Image.SetSize(3, 2);
  Image.SetIndex(2, 1, 9);
  Image.SetFormat(ifFloat);
  // Set a second time because the change to float has just replaced the pixels.
  Image.SetIndex(2, 1, 9);
  // About 2^62 pixels of 16 bytes exceed 64 bits, so an unchecked product would wrap to a wrong
  // size. The error must come before the old pixels or dimensions are touched.
  EXPECT_THROW(Image.SetSize(std::numeric_limits<int32_t>::max(), std::numeric_limits<int32_t>::max()), EOutOfMemory);
  EXPECT_EQ(3, Image.GetWidth());
  EXPECT_EQ(2, Image.GetHeight());
  EXPECT_EQ(Colors.Entries[9], Image.GetPackedPixel(2, 1));
}

TEST_F(LayerImage, UnknownFormatIsRefused) {
  EXPECT_THROW(Image.SetFormat(3), ELayerImageError);
  EXPECT_EQ(ifIndex, Image.GetFormat());
}

struct MappedCase {
  const char* Name;
  float Position;
  // Position 1 corresponds to 51200 codes, so mapped codes run from 0 to 51199.
  uint16_t Code;
};

// Named in the test's title, so that parameters print by their names.
void PrintTo(const MappedCase& c, std::ostream* out) { *out << c.Name; }

class MappedCode : public ::testing::TestWithParam<MappedCase> {};

// The position times 51200 is rounded and wrapped. 0.999995 gives 51199.74, rounds to 51200 and
// wraps to 0; 1.25 keeps its fraction and gives 12800; -1/4096 gives -12.5, which lands on 51188.
// Floats as large as 3e38 have no fraction left, so they give 0, as do NaN and the infinities.
TEST_P(MappedCode, RoundsHalvesToEvenAndWraps) {
  EXPECT_EQ(GetParam().Code, TLayerImage::MappedCode(GetParam().Position)) << GetParam().Position;
}

// 1/4096 x 51200 = 12.5 exactly; 3/4096 gives 37.5.
INSTANTIATE_TEST_SUITE_P(
    Positions, MappedCode,
    ::testing::Values(MappedCase{"Zero", 0.0f, 0}, MappedCase{"NegativeZero", -0.0f, 0},
                      MappedCase{"HalfDown", 1.0f / 4096, 12}, MappedCase{"HalfUp", 3.0f / 4096, 38},
                      MappedCase{"Middle", 0.5f, 25600}, MappedCase{"LastStep", 51199.0f / 51200, 51199},
                      MappedCase{"RoundsToOneAndWraps", 0.999995f, 0}, MappedCase{"One", 1.0f, 0},
                      MappedCase{"AboveOne", 1.25f, 12800}, MappedCase{"NegativeHalf", -1.0f / 4096, 51188},
                      MappedCase{"Negative", -0.25f, 38400}, MappedCase{"Huge", 3e38f, 0},
                      MappedCase{"NaN", NaN, 0}, MappedCase{"Infinity", Inf, 0},
                      MappedCase{"MinusInfinity", -Inf, 0}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST_F(LayerImage, MappedPositionsTakeTheFormOfEachFormat) {
  Image.SetSize(2, 1);
  Image.SetMapped(0, 0, 0.5f);
  EXPECT_EQ(25600, CodeAt(Image, 0, 0));
  EXPECT_EQ(Colors.Entries[25600], Image.GetPackedPixel(0, 0));
  Image.SetFormat(ifColor);
  Image.SetMapped(0, 0, 0.999995f);
  EXPECT_EQ(Colors.Entries[0], Image.GetPackedPixel(0, 0));
  Image.SetFormat(ifFloat);
  Image.SetMapped(1, 0, 0.75f);
  // The float format stores the evaluator's colour for the exact position, without the detour
  // through a rounded table code.
  ExpectSameColor({0.75f, 0.25f, 0.25f, 0.5f}, Image.GetFloatPixel(1, 0));
  ExpectSameColor({0.75f, 0.25f, 0.25f, 0.5f}, Image.MappedToFloat(0.75f));
}

TEST_F(LayerImage, SpecialCodesTakeTheirTableEntries) {
  Image.SetSize(4, 1);
  Image.SetFormat(ifColor);
  Image.SetIndex(0, 0, ciInsideSolid);
  Image.SetIndex(1, 0, ciOutsideSolid);
  Image.SetIndex(2, 0, ciTransformSolid + 3);
  // The table ends at code 52230, so this code has no entry and its colour is transparent black.
  Image.SetIndex(3, 0, 60000);  // beyond the table
  EXPECT_EQ(Colors.Entries[51200], Image.GetPackedPixel(0, 0));
  EXPECT_EQ(Colors.Entries[51201], Image.GetPackedPixel(1, 0));
  EXPECT_EQ(Colors.Entries[51206], Image.GetPackedPixel(2, 0));
  EXPECT_EQ(0u, Image.GetPackedPixel(3, 0));
  Image.SetFormat(ifIndex);
  Image.SetIndex(3, 0, 60000);
  // An index image stores the code unchanged even where the table has no entry; only looking up
  // its colour gives 0.
  EXPECT_EQ(60000, CodeAt(Image, 3, 0));
  EXPECT_EQ(0u, Image.GetPackedPixel(3, 0));
}

TEST_F(LayerImage, WithoutTableOrInterpolatorColoursAreTransparentBlack) {
  // A fresh image instead of the fixture's, because that one already has a table and an evaluator.
  TLayerImage image;
  image.SetFormat(ifColor);
  image.SetSize(1, 1);
  EXPECT_EQ(0u, image.GetPackedPixel(0, 0));
  ExpectSameColor({}, image.MappedToFloat(0.5f));
}

struct ColorCase {
  const char* Name;
  float Channel;
  uint8_t Byte;
};

void PrintTo(const ColorCase& c, std::ostream* out) { *out << c.Name; }

class PackedChannel : public ::testing::TestWithParam<ColorCase> {};

TEST_P(PackedChannel, IsClampedAndRoundedHalvesToEven) {
  TLayerImage image;
  image.SetFormat(ifColor);
  image.SetSize(1, 1);
  const float c = GetParam().Channel;
  image.SetColor(0, 0, {c, c, c, c});
  const uint8_t b = GetParam().Byte;
  // Multiplying by 0x01010101 repeats the byte in all four channels. A channel of 0.5 gives 127.5,
  // which rounds to the even 128 and so to 0x80808080.
  EXPECT_EQ(static_cast<TPackedColor>(b) * 0x01010101u, image.GetPackedPixel(0, 0));
}

INSTANTIATE_TEST_SUITE_P(Channels, PackedChannel,
                         ::testing::Values(ColorCase{"Zero", 0, 0}, ColorCase{"One", 1, 255},
                                           ColorCase{"Half", 0.5f, 128}, ColorCase{"Low", 1.0f / 255, 1},
                                           ColorCase{"AboveOne", 2, 255}, ColorCase{"Negative", -1, 0},
                                           ColorCase{"NaN", NaN, 0}, ColorCase{"Infinity", Inf, 0},
                                           ColorCase{"MinusInfinity", -Inf, 0}),
                         [](const auto& info) { return std::string(info.param.Name); });

TEST_F(LayerImage, ColourPixelsAreBlueGreenRedAlphaInMemory) {
  Image.SetFormat(ifColor);
  Image.SetSize(1, 1);
  Image.SetColor(0, 0, {1, 0.5f, 0, 1});
  // The packed value is 0xFFFF8000, with alpha in the top byte. Stored lowest byte first, it reads
  // as blue, green, red, alpha.
  const uint8_t* bytes = Image.PixelAddress(0, 0);
  EXPECT_EQ(0, bytes[0]);
  EXPECT_EQ(128, bytes[1]);
  EXPECT_EQ(255, bytes[2]);
  EXPECT_EQ(255, bytes[3]);
}

TEST_F(LayerImage, FloatPixelsKeepTheColourAsGivenAndIndexImagesTakeNoColour) {
  Image.SetFormat(ifFloat);
  Image.SetSize(1, 1);
  Image.SetColor(0, 0, {1.5f, -0.25f, 0.125f, 1});
  ExpectSameColor({1.5f, -0.25f, 0.125f, 1}, Image.GetFloatPixel(0, 0));
  // Going back to index format refills the image, so the not calculated code seen below shows that
  // SetColor left the pixel alone.
  Image.SetFormat(ifIndex);
  Image.SetColor(0, 0, {1, 1, 1, 1});
  EXPECT_EQ(ciUncomputed, CodeAt(Image, 0, 0));
}

TEST_F(LayerImage, SamePixelComparesStoredValuesAndTakesOutsideAsEqual) {
  Image.SetSize(3, 1);
  Image.SetIndex(0, 0, 5);
  Image.SetIndex(1, 0, 5);
  Image.SetIndex(2, 0, 6);
  EXPECT_TRUE(Image.SamePixel(0, 0, 1, 0));
  EXPECT_FALSE(Image.SamePixel(0, 0, 2, 0));
  EXPECT_TRUE(Image.SamePixel(2, 0, 3, 0));
  EXPECT_TRUE(Image.SamePixel(2, 0, -1, 0));
  EXPECT_TRUE(Image.SamePixel(2, 0, 0, 1));
  // Float pixels compare channel by channel as floats; any one channel that differs makes them differ.
  Image.SetFormat(ifFloat);
  Image.SetSize(5, 1);
  Image.SetColor(0, 0, {0.0f, 1, 1, 1});
  Image.SetColor(1, 0, {-0.0f, 1, 1, 1});
  Image.SetColor(2, 0, {NaN, 1, 1, 1});
  Image.SetColor(3, 0, {0.0f, 1, 1, 0.5f});
  Image.SetColor(4, 0, {0.0f, 1, 1, NaN});
  // Zero and minus zero are equal as floats although their bits differ, and a NaN differs even
  // from itself. Comparing raw memory would get both cases wrong.
  EXPECT_TRUE(Image.SamePixel(0, 0, 1, 0));
  EXPECT_FALSE(Image.SamePixel(2, 0, 2, 0));
  EXPECT_FALSE(Image.SamePixel(0, 0, 3, 0)) << "alpha differs";
  EXPECT_FALSE(Image.SamePixel(4, 0, 4, 0)) << "NaN alpha";
}

TEST_F(LayerImage, FillFromPixelCopiesOneValueOverABlockClippedToTheImage) {
  Image.SetSize(4, 4);
  Image.SetIndex(1, 1, 42);
  // The arguments are left, top, bottom and right, with bottom before right and both exclusive.
  // Bottom 10 is cut to the height of 4, so columns 1 and 2 of rows 1 to 3 are filled.
  Image.FillFromPixel(1, 1, 10, 3);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x)
      EXPECT_EQ(x >= 1 && x < 3 && y >= 1 ? 42 : ciUncomputed, CodeAt(Image, x, y)) << x << "," << y;
}

// Runs of every length from every position: a row of 13 pixels puts them at every alignment, in the
// 2-byte index, the 4-byte colour and the 16-byte float format; nothing beyond the run changes.
TEST_F(LayerImage, FillFromPixelCoversEveryRunExactlyAtEveryAlignment) {
  for (const uint8_t format : {ifIndex, ifColor, ifFloat}) {
    Image.SetFormat(format);
    Image.SetSize(13, 3);
    for (int left = 0; left < 13; ++left)
      for (int right = left + 1; right <= 13; ++right) {
        // Reset before each run, so that stray writes of an earlier run cannot hide in the current
        // one. The codes run from 100 to 138 and are distinct.
        for (int y = 0; y < 3; ++y)
          for (int x = 0; x < 13; ++x) Image.SetIndex(x, y, static_cast<uint16_t>(100 + y * 13 + x));
        Image.FillFromPixel(left, 1, 2, right);
        for (int y = 0; y < 3; ++y)
          for (int x = 0; x < 13; ++x) {
            const bool inRun = y == 1 && x >= left && x < right;
            // Inside the run each pixel takes the code of its leftmost one, 100 + 13 + left;
            // outside it keeps its own.
            const int code = inRun ? 100 + 13 + left : 100 + y * 13 + x;
            ASSERT_EQ(Colors.Entries[code], Image.GetPackedPixel(x, y))
                << int(format) << ": run " << left << ".." << right << " at " << x << "," << y;
          }
      }
  }
}

TEST_F(LayerImage, RowBufferMovesRunsReversed) {
  Image.SetFormat(ifFloat);
  Image.SetSize(5, 2);
  for (int x = 0; x < 5; ++x) Image.SetColor(x, 0, {x * 0.1f, 0, 0, 1});
  // Takes the reds 0.1, 0.2, 0.3 from columns 1 to 3. Reversed and written from column 2 of row 1,
  // they end as 0.3, 0.2, 0.1.
  Image.CopyToRowBuffer(1, 0, 3);
  Image.ReverseRowBuffer();
  Image.CopyFromRowBuffer(2, 1);
  EXPECT_FLOAT_EQ(0.3f, Image.GetFloatPixel(2, 1).Red);
  EXPECT_FLOAT_EQ(0.2f, Image.GetFloatPixel(3, 1).Red);
  EXPECT_FLOAT_EQ(0.1f, Image.GetFloatPixel(4, 1).Red);
  // Runs are clipped to the row: no write past the image.
  Image.CopyToRowBuffer(3, 0, 100);
  Image.CopyFromRowBuffer(4, 1);
  EXPECT_FLOAT_EQ(0.3f, Image.GetFloatPixel(4, 1).Red);
  // A run of no pixels leaves the buffer empty, and copying it back must not write older buffer
  // content.
  Image.CopyToRowBuffer(0, 0, 0);
  Image.CopyFromRowBuffer(0, 1);
  ExpectSameColor(Image.ColorOfIndex(ciUncomputed), Image.GetFloatPixel(0, 1));
}

TEST_F(LayerImage, CropInsideKeepsPixelsAndCentresOnTheNewSize) {
  Image.SetSize(6, 4);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 6; ++x) Image.SetIndex(x, y, static_cast<uint16_t>(10 * y + x));
  // The rectangle is left, top, right, bottom with exclusive ends, giving 3 by 3. New pixel (0, 0)
  // is old pixel (2, 1), code 12.
  Image.CropTo({2, 1, 5, 4});
  ASSERT_EQ(3, Image.GetWidth());
  ASSERT_EQ(3, Image.GetHeight());
  EXPECT_EQ(1, Image.GetCentreColumn());
  EXPECT_EQ(1, Image.GetCentreRow());
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 3; ++x) EXPECT_EQ(10 * (y + 1) + x + 2, CodeAt(Image, x, y));
}

TEST_F(LayerImage, CropOutsideClearsToTheRectanglesSize) {
  Image.SetSize(6, 4);
  Image.SetIndex(0, 0, 1);
  // The left edge at -1 lies outside the image, so this cannot keep the pixels as an inner crop
  // does. The size still follows the rectangle: 4 - (-1) = 5 by 2.
  Image.CropTo({-1, 0, 4, 2});
  EXPECT_EQ(5, Image.GetWidth());
  EXPECT_EQ(2, Image.GetHeight());
  EXPECT_EQ(ciUncomputed, CodeAt(Image, 0, 0));
  // Right is less than left, so the width is not positive and the image becomes empty instead of
  // raising an error.
  Image.CropTo({3, 0, 1, 2});
  EXPECT_EQ(0, Image.GetWidth());
  EXPECT_FALSE(Image.HasPixels());
}

TEST_F(LayerImage, AntiAliasingResultsAreCommittedIntoTheImage) {
  Image.SetSize(3, 3);
  Image.EnsureAABuffer();
  EXPECT_FALSE(Image.HasAABuffer()) << "only float images take results";
  Image.SetFormat(ifFloat);
  Image.EnsureAABuffer();
  ASSERT_TRUE(Image.HasAABuffer());
  ExpectSameColor({}, Image.GetAAPixel(1, 1));
  Image.SetAAPixel(1, 1, {0.5f, 0.25f, 0.125f, 1});
  Image.CommitAABuffer();
  EXPECT_FALSE(Image.HasAABuffer());
  ExpectSameColor({0.5f, 0.25f, 0.125f, 1}, Image.GetFloatPixel(1, 1));
  // Committing copies each cell, including cells that got no result: those were zero in the buffer
  // and replace the sample.
  ExpectSameColor({}, Image.GetFloatPixel(0, 0));
  // The last column and row keep their samples.
  ExpectSameColor(Image.ColorOfIndex(ciUncomputed), Image.GetFloatPixel(2, 2));
}

// The strips of a pass start together, each on its own thread, and each asks for the buffer: all
// of them must write into one buffer, so that no strip's results are lost with a second one.
TEST_F(LayerImage, StripsStartingTogetherShareOneAntiAliasingBuffer) {
  constexpr int32_t Strips = 8;
  Image.SetFormat(ifFloat);
  Image.SetSize(1025, 769);
  // Repeated because a race between threads need not show in a single round.
  for (int round = 0; round < 20; ++round) {
    std::atomic<int32_t> waiting{Strips};
    std::vector<std::thread> strips;
    for (int32_t s = 0; s < Strips; ++s)
      strips.emplace_back([&, s] {
        // Each thread counts itself in and then spins until the last has arrived, so the calls to
        // EnsureAABuffer come as close together as possible.
        waiting.fetch_sub(1);
        while (waiting.load() > 0) std::this_thread::yield();
        Image.EnsureAABuffer();
        // Each strip writes a pixel of its own, so the threads share the buffer without touching
        // the same memory.
        Image.SetAAPixel(s, 0, {static_cast<float>(s + 1), 0, 0, 1});
      });
    for (std::thread& strip : strips) strip.join();
    for (int32_t s = 0; s < Strips; ++s)
      EXPECT_EQ(static_cast<float>(s + 1), Image.GetAAPixel(s, 0).Red) << "round " << round << ", strip " << s;
    // Releases the buffer, so the next round again starts without one and the threads compete to
    // create it.
    Image.CommitAABuffer();
  }
}

TEST_F(LayerImage, OnePixelImageHasAnEmptyAntiAliasingBuffer) {
  MakeAAImage(Image, 1, 1);
  // The buffer counts as present although it has 0 by 0 cells; presence must not be judged by its
  // size.
  EXPECT_TRUE(Image.HasAABuffer());
  TMemoryStream stream;
  Image.WriteToStream(stream);
  EXPECT_EQ(16, stream.GetSize());
  Image.CommitAABuffer();
  EXPECT_FALSE(Image.HasAABuffer());
}

TEST_F(LayerImage, ResizeKeepsAnAntiAliasingBufferOfTheNewSize) {
  MakeAAImage(Image, 2, 2);
  Image.SetSize(4, 3);
  ASSERT_TRUE(Image.HasAABuffer());
  TMemoryStream stream;
  Image.WriteToStream(stream);
  // 12 pixels and 3 * 2 = 6 cells of 16 bytes make 288. A buffer left at the old size would give a
  // different total.
  EXPECT_EQ((4 * 3 + 3 * 2) * 16, stream.GetSize());
}

struct FormatCase {
  const char* Name;
  uint8_t Format;
};

void PrintTo(const FormatCase& c, std::ostream* out) { *out << c.Name; }

class ImageStream : public LayerImage, public ::testing::WithParamInterface<FormatCase> {};

TEST_P(ImageStream, RawFormRoundTripsEveryFormatWithItsResults) {
  const uint8_t format = GetParam().Format;
  Image.SetFormat(format);
  Image.SetSize(5, 4);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 5; ++x) Image.SetMapped(x, y, static_cast<float>(x + 5 * y) / 20);
  Image.EnsureAABuffer();
  if (Image.HasAABuffer()) Image.SetAAPixel(3, 2, {0.1f, 0.2f, 0.3f, 0.4f});
  TMemoryStream stream;
  Image.WriteToStream(stream);
  // Only the float image has results: 4 by 3 cells, 192 bytes, written after the pixels. The
  // totals are 40 bytes for index, 80 for colour and 512 for float.
  const int64_t results = Image.HasAABuffer() ? 4 * 3 * 16 : 0;
  EXPECT_EQ(5 * 4 * Image.GetBytesPerPixel() + results, stream.GetSize());

  TLayerImage copy;
  // The raw form carries neither format nor size nor a sign that results follow. The receiving
  // image must have all of this set up before the read, or it would take the wrong number of
  // bytes.
  copy.SetFormat(format);
  copy.SetSize(5, 4);
  copy.EnsureAABuffer();
  stream.SetPosition(0);
  copy.ReadFromStream(stream);
  EXPECT_EQ(stream.GetSize(), stream.GetPosition());
  for (int y = 0; y < 4; ++y)
    EXPECT_EQ(0, std::memcmp(Image.PixelAddress(0, y), copy.PixelAddress(0, y), 5 * Image.GetBytesPerPixel()));
  if (copy.HasAABuffer()) ExpectSameColor({0.1f, 0.2f, 0.3f, 0.4f}, copy.GetAAPixel(3, 2));
}

INSTANTIATE_TEST_SUITE_P(Formats, ImageStream,
                         ::testing::Values(FormatCase{"Index", ifIndex}, FormatCase{"Color", ifColor},
                                           FormatCase{"Float", ifFloat}),
                         [](const auto& info) { return std::string(info.param.Name); });

TEST_F(LayerImage, ShortStreamRaisesAReadError) {
  Image.SetSize(4, 4);
  TMemoryStream stream;
  // Four bytes are far short of the 32 that 16 index pixels need.
  stream.WriteInt32(0);
  stream.SetPosition(0);
  EXPECT_THROW(Image.ReadFromStream(stream), EReadError);
}

TEST_F(LayerImage, EmptyImageMovesNothing) {
  TMemoryStream stream;
  // Progress bounds are given although there are no rows, so the share per row must not be worked
  // out by dividing by zero.
  Image.WriteToStream(stream, 0, 100);
  Image.ReadFromStream(stream, 0, 100);
  EXPECT_EQ(0, stream.GetSize());
}

struct TProgressRecorder {
  std::vector<std::pair<int32_t, int32_t>> Reports;  // kind, percent
  void Report(TObject*, int32_t kind, const std::string&, int32_t percent) { Reports.emplace_back(kind, percent); }
};

TEST_F(LayerImage, RowByRowStreamsReportProgressBetweenTheirBounds) {
  Image.SetSize(2, 4);
  TProgressRecorder recorder;
  TProgressManager& manager = ProgressManager();
  manager.OnProgress = [&recorder](TObject* sender, int32_t kind, const std::string& text, int32_t percent) {
    recorder.Report(sender, kind, text, percent);
  };
  manager.BeginTask("Saving");
  TMemoryStream stream;
  // Four rows share the range from 20 to 60, which adds 10 after each row: 30, 40, 50, 60. The
  // begin and end reports come from the task calls around it.
  Image.WriteToStream(stream, 20, 60);
  manager.EndTask();
  // The manager is shared and the handler refers to a local recorder, so it has to be removed
  // before this test returns.
  manager.OnProgress = {};
  const std::vector<std::pair<int32_t, int32_t>> expected = {{pkBegin, 0},     {pkProgress, 30}, {pkProgress, 40},
                                                             {pkProgress, 50}, {pkProgress, 60}, {pkEnd, 100}};
  EXPECT_EQ(expected, recorder.Reports);
  EXPECT_EQ(2 * 4 * 2, stream.GetSize());
}

TEST_F(LayerImage, RectanglesMoveOnlyTheirRows) {
  Image.SetFormat(ifColor);
  Image.SetSize(4, 3);
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 4; ++x) Image.SetIndex(x, y, static_cast<uint16_t>(x + 4 * y));
  TMemoryStream stream;
  Image.WriteRect(stream, {1, 1, 3, 3});
  EXPECT_EQ(2 * 2 * 4, stream.GetSize());

  // This image has no colour table, so its not calculated colour is 0; pixels outside the
  // rectangle can be recognised by that.
  TLayerImage copy;
  copy.SetFormat(ifColor);
  copy.SetSize(4, 3);
  stream.SetPosition(0);
  copy.ReadRect(stream, {1, 1, 3, 3});
  // Code 5 is x 1, y 1 and code 10 is x 2, y 2, the two opposite corners of the rectangle.
  EXPECT_EQ(Colors.Entries[5], copy.GetPackedPixel(1, 1));
  EXPECT_EQ(Colors.Entries[10], copy.GetPackedPixel(2, 2));
  EXPECT_EQ(0u, copy.GetPackedPixel(0, 1)) << "outside the rectangle nothing changes";
}

TEST_F(LayerImage, RectanglesOutsideTheImageAreRefused) {
  Image.SetSize(4, 3);
  TMemoryStream stream;
  // In turn: left below 0, right beyond the width, bottom beyond the height, and right less than
  // left.
  for (const TRect& rect : {TRect{-1, 0, 2, 2}, TRect{0, 0, 5, 1}, TRect{0, 2, 1, 4}, TRect{2, 0, 1, 1}}) {
    EXPECT_THROW(Image.WriteRect(stream, rect), ELayerImageError);
    EXPECT_THROW(Image.ReadRect(stream, rect), ELayerImageError);
  }
  EXPECT_THROW(Image.WriteAARect(stream, {0, 0, 1, 1}), ELayerImageError) << "no results to write";
}

TEST_F(LayerImage, AntiAliasingRectanglesMoveResults) {
  MakeAAImage(Image, 4, 4);
  Image.SetAAPixel(2, 1, {0.5f, 0.5f, 0.5f, 1});
  TMemoryStream stream;
  // One column wide and three rows high. A 4 by 4 image has 3 by 3 cells, so this rectangle
  // reaches their last column and row.
  Image.WriteAARect(stream, {2, 0, 3, 3});
  EXPECT_EQ(3 * 16, stream.GetSize());
  EXPECT_THROW(Image.WriteAARect(stream, {0, 0, 5, 1}), ELayerImageError) << "outside the image";

  TLayerImage copy;
  MakeAAImage(copy, 4, 4);
  stream.SetPosition(0);
  copy.ReadAARect(stream, {2, 0, 3, 3});
  ExpectSameColor({0.5f, 0.5f, 0.5f, 1}, copy.GetAAPixel(2, 1));
}

// A strip of a pass over the whole image (a render job's band, a strip split from one) reaches the
// last column and row, whose samples are only corners: it moves the results of its cells, as a render
// server sends them back for it.
TEST_F(LayerImage, AnAntiAliasingStripAtTheImagesEdgeMovesItsCells) {
  MakeAAImage(Image, 4, 3);
  Image.SetAAPixel(2, 1, {0.5f, 0.25f, 0.5f, 1});
  TLayerImage copy;
  MakeAAImage(copy, 4, 3);
  // (strip, cells moved)
  const std::pair<TRect, int64_t> cases[] = {{{2, 0, 4, 3}, 1 * 2}, {{0, 1, 4, 3}, 3 * 1}, {{3, 0, 4, 3}, 0}};
  // The image has 3 by 2 cells. The first strip covers column 2 in both rows, the second covers
  // row 1 in three columns, and the third lies wholly on the last samples and moves nothing,
  // without an error.
  for (const auto& [strip, cells] : cases) {
    TMemoryStream stream;
    Image.WriteAARect(stream, strip);
    EXPECT_EQ(cells * 16, stream.GetSize()) << strip.Left << "," << strip.Top;
    stream.SetPosition(0);
    copy.ReadAARect(stream, strip);
  }
  ExpectSameColor({0.5f, 0.25f, 0.5f, 1}, copy.GetAAPixel(2, 1));
}

// ---- rows for the display and resampling

TEST_F(LayerImage, RowsReadAsColoursInEveryFormatWithTheUncomputedColourBeyond) {
  Image.SetSize(3, 2);
  Image.SetIndex(0, 1, 5);
  Image.SetIndex(2, 1, ciInsideSolid);
  for (uint8_t format : {ifIndex, ifColor, ifFloat}) {
    TLayerImage& image = Image;
    if (format != ifIndex) {
      // Changing the format refills the image, so the two pixels set before the loop have to be
      // set again.
      image.SetFormat(format);
      image.SetIndex(0, 1, 5);
      image.SetIndex(2, 1, ciInsideSolid);
    }
    // Filled with 1, a value none of the expected colours has, so an entry the read skips is
    // noticed.
    std::vector<TPackedColor> row(6, 1);
    // Reads x from -1 to 4 in an image 3 wide: one pixel beyond the left edge, the three real
    // ones, and two beyond the right.
    image.ReadPackedRow(-1, 1, row.data(), 6);
    const TPackedColor beyond = Colors.Entries[ciUncomputed];
    EXPECT_EQ((std::vector<TPackedColor>{beyond, Colors.Entries[5], beyond, Colors.Entries[ciInsideSolid], beyond, beyond}),
              row)
        << "format " << int(format);
    std::vector<TFloatColor> floats(6);
    image.ReadFloatRow(-1, 1, floats.data(), 6);
    for (size_t i = 0; i < floats.size(); ++i) ExpectSameColor(PackedToFloatColor(row[i]), floats[i]);
    image.ReadFloatRow(2, 1, floats.data(), 2);
    ExpectSameColor(PackedToFloatColor(Colors.Entries[ciInsideSolid]), floats[0]);
    ExpectSameColor(PackedToFloatColor(beyond), floats[1]);
    image.ReadPackedRow(0, 2, row.data(), 2);
    EXPECT_EQ(beyond, row[0]) << "a row below the image";
    image.ReadFloatRow(0, 2, floats.data(), 1);
    ExpectSameColor(PackedToFloatColor(beyond), floats[0]);
  }
}

TEST_F(LayerImage, ResampleTakesEachPixelFromItsSourceOrClearsIt) {
  for (uint8_t format : {ifIndex, ifColor, ifFloat}) {
    TLayerImage image;
    image.SetColorTable(&Colors.Table);
    image.SetFormat(format);
    image.SetSize(3, 2);
    for (int y = 0; y < 2; ++y)
      for (int x = 0; x < 3; ++x) image.SetIndex(x, y, static_cast<uint16_t>(10 * y + x));
    // Rows swap and run backwards; the last column of each becomes not calculated.
    image.Resample([](int32_t y, int64_t* sources) {
      // A source is row times width plus column. For y 0 the first is 3 + 2 = 5, pixel (2, 1) with
      // code 12. The third entry is left as it was handed over, which means no source, so that
      // pixel becomes not calculated.
      for (int x = 0; x < 2; ++x) sources[x] = (1 - y) * 3 + (2 - x);
    });
    EXPECT_EQ(Colors.Entries[12], image.GetPackedPixel(0, 0)) << "format " << int(format);
    EXPECT_EQ(Colors.Entries[11], image.GetPackedPixel(1, 0));
    EXPECT_EQ(Colors.Entries[ciUncomputed], image.GetPackedPixel(2, 0));
    EXPECT_EQ(Colors.Entries[1], image.GetPackedPixel(1, 1));
  }
}

TEST(LayerPreview, SizeKeepsTheAspectWithin27And36) {
  // The longer side may reach 36 and the shorter 27, whichever binds first. 400 x 360 is held by
  // its height: 27 * 400 / 360 = 30. Fractions are cut off: 1000 x 100 gives 3.6, so 3. Without a
  // width both results are 0.
  const struct {
    int32_t W, H, PW, PH;
  } cases[] = {{0, 10, 0, 0}, {640, 480, 36, 27}, {480, 640, 27, 36}, {100, 100, 27, 27},
               {1000, 100, 36, 3}, {100, 1000, 3, 36}, {400, 360, 30, 27}, {360, 400, 27, 30}};
  for (const auto& c : cases) {
    // Starts from -1 so that the call must set both values, even for the empty image.
    int32_t w = -1, h = -1;
    LayerPreviewSize(c.W, c.H, w, h);
    EXPECT_EQ(c.PW, w) << c.W << " x " << c.H;
    EXPECT_EQ(c.PH, h) << c.W << " x " << c.H;
  }
}

}  // namespace
}  // namespace zv
