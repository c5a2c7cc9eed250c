// The display thread among the threads it meets: calculation threads writing layer images and
// reporting rows, a window copying the bitmap under its lock, an export merging rows of its own,
// and the main thread pausing and invalidating. Built also under ThreadSanitizer on request (ZV_ENGINE_TSAN).
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

#include "engine/FracUpdate.h"
#include "tests/engine/DisplayTestSupport.h"

namespace zv {
namespace {

using test::AddLayer;
using test::Argb;
using test::DisplayTest;
using test::TLayerOptions;
using test::TTestLayer;

// Code c of the table: red c, green 255 - c, blue 128, opaque; codes above 255 wrap.
struct TTestColorTable {
  std::vector<TPackedColor> Entries;
  TColorTable Table;
  TTestColorTable() : Entries(52231) {
    for (size_t c = 0; c < Entries.size(); ++c) Entries[c] = Argb(255, c & 0xFF, 255 - (c & 0xFF), 128);
    Table = {Entries.data(), static_cast<int32_t>(Entries.size())};
  }
};

// The value pass `pass` writes at (x, y); the last pass writes the final image.
uint16_t CodeAt(int32_t x, int32_t y, int pass) { return static_cast<uint16_t>((x * 3 + y * 7 + pass * 11) & 0xFF); }
TFloatColor ColourAt(int32_t x, int32_t y, int pass) {
  return PackedToFloatColor(Argb(255, (x + pass * 20) & 0xFF, (y * 5) & 0xFF, (x ^ y) & 0xFF));
}

// A calculation of one layer in strips of rows, reporting each row before it writes it.
void Calculate(TUpdateManager& manager, TUpdateRectList& rects, TLayerImage& image, bool index, int passes) {
  TUpdateRect strip(rects);
  manager.CalculationStarted();
  for (int pass = 0; pass < passes; ++pass)
    for (int32_t y = 0; y < image.GetHeight(); ++y) {
      strip.SetCurrent({0, y, image.GetWidth(), y + 1});
      for (int32_t x = 0; x < image.GetWidth(); ++x) {
        if (index)
          image.SetIndex(x, y, CodeAt(x, y, pass));
        else
          image.SetColor(x, y, ColourAt(x, y, pass));
      }
      std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
  strip.SetCurrent({});
  manager.CalculationFinished();
}

class DisplayThreads : public DisplayTest {};

TEST_F(DisplayThreads, CalculatingLayersAReaderAndAnExportMeetTheDisplayWithoutARace) {
  TTestColorTable colors;
  TTestLayer& top = AddLayer(Document, Document.Layers, {0}, {.Opacity = 60, .Mode = 2});
  TTestLayer& bottom = AddLayer(Document, Document.Layers, {0});
  top.GetImage().SetFormat(ifIndex);
  top.GetImage().SetColorTable(&colors.Table);
  top.GetImage().SetSize(Width, Height);
  bottom.GetImage().SetSize(Width, Height);
  TUpdateRectList rects;
  Start(&rects);

  constexpr int Passes = 4;
  std::atomic<bool> calculating{true};
  std::thread first([&] { Calculate(*Manager, rects, top.GetImage(), true, Passes); });
  std::thread second([&] { Calculate(*Manager, rects, bottom.GetImage(), false, Passes); });
  // The window copies the bitmap under its lock.
  std::thread window([&] {
    std::vector<uint8_t> copy;
    while (calculating) {
      TLocker<TDirectBitmap> lock(Bitmap);
      copy.resize(static_cast<size_t>(Bitmap.GetStride()) * Bitmap.GetHeight());
      for (int32_t y = 0; y < Bitmap.GetHeight(); ++y)
        std::memcpy(copy.data() + static_cast<size_t>(y) * Bitmap.GetStride(), Bitmap.GetScanLine(y), Bitmap.GetStride());
    }
  });
  // An export merges rows with an engine of its own.
  std::thread exporter([&] {
    std::vector<uint8_t> row(Width * 3);
    for (int32_t y = 0; calculating; y = (y + 1) % Height) Manager->MergeLine(y, row.data(), true);
  });
  for (int i = 0; i < 5; ++i) {
    Manager->BeginPause();
    Manager->EndPause();
    Manager->InvalidateAll();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  first.join();
  second.join();
  ASSERT_TRUE(WaitIdle());
  calculating = false;
  window.join();
  exporter.join();

  // The bitmap shows the finished images, as a fresh merge of them gives.
  std::vector<uint8_t> merged(Width * 4);
  for (int32_t y = 0; y < Height; ++y) {
    Manager->MergeLine(y, merged.data(), false);
    for (int32_t x = 0; x < Width; ++x) {
      TPackedColor expected;
      std::memcpy(&expected, merged.data() + 4 * x, 4);
      ASSERT_EQ(expected | 0xFF000000u, Bitmap.GetPixel(x, y)) << x << "," << y;
    }
  }
  const TPackedColor below = FloatColorToPacked(ColourAt(5, 7, Passes - 1));
  EXPECT_NE(below | 0xFF000000u, Bitmap.GetPixel(5, 7)) << "the multiplying layer shows";
}

TEST_F(DisplayThreads, PausesFromAnotherThreadMeetInvalidations) {
  TTestLayer& layer = AddLayer(Document, Document.Layers, std::vector<TPackedColor>(Width, Argb(255, 1, 2, 3)), {}, Height);
  (void)layer;
  Start();
  std::atomic<bool> running{true};
  std::thread pauser([&] {
    while (running) {
      Manager->BeginPause();
      Manager->EndPause();
    }
  });
  for (int i = 0; i < 200; ++i) Manager->Invalidate({0, i % Height, Width, i % Height + 1});
  running = false;
  pauser.join();
  Manager->InvalidateAll();
  ASSERT_TRUE(test::WaitUntil([&] { return Bitmap.GetPixel(Width - 1, Height - 1) == Argb(255, 1, 2, 3); }));
  EXPECT_TRUE(WaitIdle());
}

}  // namespace
}  // namespace zv
