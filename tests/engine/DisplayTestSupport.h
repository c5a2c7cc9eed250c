#pragma once
// A displayed document for the display-thread tests: a 32-bit bitmap, layers with images of the
// bitmap's size, an update manager whose events are recorded, and waits on what the thread does.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "engine/FracUpdate.h"
#include "foundation/CommonThreads.h"
#include "tests/engine/MergeTestSupport.h"

namespace zv::test {

// A bound on every wait, far beyond what the waited-for thing takes: a test that exceeds it failed.
constexpr auto WaitLimit = std::chrono::seconds(60);

// Waits until the condition holds; false when the limit passed first.
inline bool WaitUntil(const std::function<bool()>& condition) {
  const auto end = std::chrono::steady_clock::now() + WaitLimit;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

// What the display thread reports.
class TDisplayEvents {
public:
  void Attach(TUpdateManager& manager) {
    manager.OnRectUpdated = [this](TUpdateManager* sender, const TRect& rect) { RectUpdated(sender, rect); };
    manager.OnProgress = [this](TUpdateManager* sender, int32_t percent) { Progressed(sender, percent); };
    manager.OnBeforeIndexUpdate = [this](TUpdateManager* sender) { BeforeIndexUpdate(sender); };
  }
  // Waits until some report equals the rectangle.
  bool WaitForRect(const TRect& rect) {
    std::unique_lock lock(FLock);
    return FChanged.wait_for(lock, WaitLimit, [&] {
      for (const TRect& r : FRects)
        if (r == rect) return true;
      return false;
    });
  }
  std::vector<TRect> Rects() {
    std::lock_guard lock(FLock);
    return FRects;
  }
  std::vector<int32_t> Progress() {
    std::lock_guard lock(FLock);
    return FProgress;
  }
  int IndexUpdates() {
    std::lock_guard lock(FLock);
    return FIndexUpdates;
  }
  // Reports that came before the first index update; the display thread may draw at any time after it.
  size_t RectsBeforeIndexUpdate() {
    std::lock_guard lock(FLock);
    return FIndexUpdates == 0 ? FRects.size() : FRectsBeforeIndexUpdate;
  }
  void Clear() {
    std::lock_guard lock(FLock);
    FRects.clear();
    FProgress.clear();
  }

private:
  void RectUpdated(TUpdateManager*, const TRect& rect) {
    std::lock_guard lock(FLock);
    FRects.push_back(rect);
    FChanged.notify_all();
  }
  void Progressed(TUpdateManager*, int32_t percent) {
    std::lock_guard lock(FLock);
    FProgress.push_back(percent);
  }
  void BeforeIndexUpdate(TUpdateManager*) {
    std::lock_guard lock(FLock);
    if (FIndexUpdates++ == 0) FRectsBeforeIndexUpdate = FRects.size();
  }

  std::mutex FLock;
  std::condition_variable FChanged;
  std::vector<TRect> FRects;
  std::vector<int32_t> FProgress;
  int FIndexUpdates = 0;
  size_t FRectsBeforeIndexUpdate = 0;
};

// A row of a test pattern: a colour of its own for each pixel of a width x height image.
inline std::vector<TPackedColor> PatternRow(int32_t width, int32_t row, uint32_t seed = 0) {
  std::vector<TPackedColor> out;
  for (int32_t x = 0; x < width; ++x)
    out.push_back(Argb(255, (x * 4 + seed) & 0xFF, (row * 5 + seed * 3) & 0xFF, (x * row + seed * 7) & 0xFF));
  return out;
}

inline void FillPattern(TLayerEngine& layer, int32_t width, int32_t height, uint32_t seed = 0) {
  TLayerImage& image = layer.GetImage();
  image.SetFormat(ifColor);
  image.SetSize(width, height);
  for (int32_t y = 0; y < height; ++y) {
    const std::vector<TPackedColor> row = PatternRow(width, y, seed);
    for (int32_t x = 0; x < width; ++x) image.SetColor(x, y, PackedToFloatColor(row[static_cast<size_t>(x)]));
  }
}

class DisplayTest : public ::testing::Test {
protected:
  static constexpr int32_t Width = 64;
  static constexpr int32_t Height = 48;

  DisplayTest() { Bitmap.SetSize(Width, Height); }
  ~DisplayTest() override { Manager.reset(); }

  // Made suspended, so that the events are in place before the thread runs.
  void Start(TUpdateRectList* dirtyRects = nullptr) {
    Manager = MakeThread<TUpdateManager>(dirtyRects, Bitmap, Document.Layers, true);
    Events.Attach(*Manager);
    Manager->Resume();
  }
  bool WaitIdle() {
    return WaitUntil([&] { return Manager->IsIdle(); });
  }
  // The bitmap's colours, alpha 255.
  std::vector<TPackedColor> BitmapRow(int32_t row) {
    std::vector<TPackedColor> out;
    for (int32_t x = 0; x < Width; ++x) out.push_back(Bitmap.GetPixel(x, row));
    return out;
  }

  TTestDocument Document;
  TDirectBitmap Bitmap{32};
  TDisplayEvents Events;
  TThreadPtr<TUpdateManager> Manager;
};

}  // namespace zv::test
