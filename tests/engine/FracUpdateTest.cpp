/*
 * Drives the display manager, which merges a document's layers into a bitmap on a thread of its
 * own, and checks what it draws and reports. Tests add layers and call Start, then invalidate,
 * pause, calculate or change the view, and wait for a reported rectangle or for idleness before
 * they read the bitmap. Where the order of threads matters, a layer with a gate holds the display
 * thread inside a merge until the test lets it go. Expected pixels come from pattern rows or a
 * separate merge engine. The later tests move the view corners, either by jump, by animation or as
 * a preview.
 */
#include "engine/FracUpdate.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

#include "tests/engine/DisplayTestSupport.h"

namespace zv {
namespace {

using test::AddLayer;
using test::Argb;
using test::DisplayTest;
using test::FillPattern;
using test::PatternRow;
using test::TLayerOptions;
using test::TRowMergeEngine;
using test::TTestLayer;

// Opaque black is what GetPixel gives for a bitmap pixel nothing was merged into, so tests use it
// to prove that an area was left alone.
constexpr TPackedColor Black = 0xFF000000u;

// A layer whose preview query (the first thing a merge asks) takes its time, or waits at a gate.
class TSlowLayer : public TTestLayer {
public:
  using TTestLayer::TTestLayer;
  // Runs on the display thread. The sleep comes before the lock, so a delayed layer does not keep
  // the test thread out of the gate functions.
  bool IsPreviewing() const override {
    if (Delay.count() > 0) std::this_thread::sleep_for(Delay);
    std::unique_lock lock(FGateLock);
    if (FGateClosed) {
      // Recorded only when the gate is closed; a merge that finds it open passes without a trace.
      FEntered = true;
      FGateChanged.notify_all();
      // Waiting releases FGateLock, which lets WaitEntered and OpenGate take it while the merge is
      // held here.
      FGateChanged.wait(lock, [&] { return !FGateClosed; });
    }
    return false;
  }
  void CloseGate() {
    std::lock_guard lock(FGateLock);
    FGateClosed = true;
  }
  // A merge held at the gate stays there until this is called, and so does a BeginPause that waits
  // for that merge.
  void OpenGate() {
    std::lock_guard lock(FGateLock);
    FGateClosed = false;
    FGateChanged.notify_all();
  }
  // Gives false when no merge reaches the gate within the limit, so a test fails instead of
  // hanging.
  bool WaitEntered() {
    std::unique_lock lock(FGateLock);
    return FGateChanged.wait_for(lock, test::WaitLimit, [&] { return FEntered; });
  }

  // Not guarded by the lock: set it before Start, while no display thread reads it.
  std::chrono::milliseconds Delay{0};

private:
  mutable std::mutex FGateLock;
  mutable std::condition_variable FGateChanged;
  bool FGateClosed = false;
  // Stays true once set, so WaitEntered tells of the first arrival at a closed gate, not of later
  // ones.
  mutable bool FEntered = false;
};

class Display : public DisplayTest {
protected:
  // Different seeds give layers different patterns, so a test with two layers can tell whose
  // pixels it sees.
  TTestLayer& AddPatternLayer(int32_t width = Width, int32_t height = Height, uint32_t seed = 0) {
    TTestLayer& layer = AddLayer(Document, Document.Layers, {Black});
    FillPattern(layer, width, height, seed);
    return layer;
  }
  TSlowLayer& AddSlowLayer() {
    auto layer = std::make_unique<TSlowLayer>(&Document.Container);
    FillPattern(*layer, Width, Height);
    // The reference is taken before the move. Ownership passes to the list, but the layer itself
    // stays where it is on the heap.
    TSlowLayer& added = *layer;
    Document.Layers.Add(std::move(layer));
    return added;
  }
};

TEST_F(Display, AnInvalidatedRectangleIsMergedIntoTheBitmap) {
  AddPatternLayer();
  Start();
  const TRect rect{10, 5, 30, 20};
  Manager->Invalidate(rect);
  ASSERT_TRUE(Events.WaitForRect(rect));
  // Rows and columns on both sides of each edge: 5 and 19 are inside, 4 and 20 outside, because
  // Right and Bottom are exclusive.
  for (int32_t y : {4, 5, 19, 20}) {
    const std::vector<TPackedColor> row = BitmapRow(y), pattern = PatternRow(Width, y);
    for (int32_t x : {9, 10, 29, 30}) {
      const bool inside = x >= rect.Left && x < rect.Right && y >= rect.Top && y < rect.Bottom;
      EXPECT_EQ(inside ? pattern[x] : Black, row[x]) << x << "," << y;
    }
  }
}

TEST_F(Display, InvalidateAllMergesTheWholeBitmap) {
  AddPatternLayer();
  Start();
  Manager->InvalidateAll();
  ASSERT_TRUE(Events.WaitForRect({0, 0, Width, Height}));
  for (int32_t y = 0; y < Height; ++y) ASSERT_EQ(PatternRow(Width, y), BitmapRow(y)) << "row " << y;
}

TEST_F(Display, APauseDropsInvalidationsAndNests) {
  AddPatternLayer();
  Start();
  Manager->BeginPause();
  Manager->BeginPause();  // returns at once
  Manager->InvalidateAll();
  EXPECT_TRUE(Manager->IsIdle()) << "nothing was kept for later";
  Manager->EndPause();
  // One of the two pauses is still open, so this invalidation is dropped as well.
  Manager->InvalidateAll();
  Manager->EndPause();
  Manager->EndPause();  // not below zero
  EXPECT_TRUE(Manager->IsIdle());
  EXPECT_TRUE(Events.Rects().empty());
  EXPECT_EQ(Black, Bitmap.GetPixel(5, 5));
  Manager->InvalidateAll();
  EXPECT_TRUE(Events.WaitForRect({0, 0, Width, Height})) << "after the last EndPause invalidations count again";
}

TEST_F(Display, BeginPauseReturnsOnlyOnceTheMergeInHandHasStopped) {
  TSlowLayer& layer = AddSlowLayer();
  layer.CloseGate();
  Start();
  Manager->InvalidateAll();
  ASSERT_TRUE(layer.WaitEntered());
  std::atomic<bool> paused{false};
  std::thread pauser([&] {
    Manager->BeginPause();
    // Set only after BeginPause has returned, so the flag shows whether the pause is still
    // waiting.
    paused = true;
  });
  // Gives the other thread time to get into BeginPause while the merge is still held at the gate.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_FALSE(paused) << "the display thread is still merging";
  EXPECT_FALSE(Manager->IsIdle());
  layer.OpenGate();
  pauser.join();
  EXPECT_TRUE(paused);
  EXPECT_TRUE(Events.Rects().empty()) << "the merge was broken off, not finished";
  Manager->EndPause();
}

TEST_F(Display, AManagerWithoutADirtyListFinishesACalculation) {
  AddPatternLayer();
  Start(nullptr);
  // A running calculation alone makes the manager busy; with no rectangle list there is nothing to
  // merge at its end, yet it must become idle again.
  Manager->CalculationStarted();
  EXPECT_FALSE(Manager->IsIdle());
  Manager->CalculationFinished();
  EXPECT_TRUE(WaitIdle());
}

TEST_F(Display, TheCalculationsRectanglesAreMerged) {
  AddPatternLayer();
  TUpdateRectList rects;
  Start(&rects);
  Manager->CalculationStarted();
  rects.Add({0, 0, Width, 3});
  rects.Add({0, 40, 8, 48});
  Manager->CalculationFinished();
  ASSERT_TRUE(WaitIdle());
  EXPECT_TRUE(Events.WaitForRect({0, 0, Width, 3}));
  EXPECT_TRUE(Events.WaitForRect({0, 40, 8, 48}));
  EXPECT_EQ(PatternRow(Width, 2), BitmapRow(2));
  // This pixel lies below the first rectangle and right of the second. It would be drawn if the
  // two were joined into their bounding box.
  EXPECT_EQ(Black, Bitmap.GetPixel(10, 45));
}

TEST_F(Display, AOneRowRectangleReportsNoPercentage) {
  TSlowLayer& layer = AddSlowLayer();
  // The merge takes at least 300 ms, and even so the single progress report is -1 instead of a
  // percentage.
  layer.Delay = std::chrono::milliseconds(300);
  Start();
  Manager->Invalidate({0, 7, Width, 8});
  ASSERT_TRUE(Events.WaitForRect({0, 7, Width, 8}));
  EXPECT_EQ(std::vector<int32_t>{-1}, Events.Progress());
}

TEST_F(Display, AFirstLayerOfAnotherSizeIsScaledToTheBitmap) {
  AddPatternLayer(Width / 2, Height / 2);
  Start();
  // One pixel is invalidated, but the scaled image is redrawn as a whole, so the wait is for the
  // full bitmap.
  Manager->Invalidate({0, 0, 1, 1});
  ASSERT_TRUE(Events.WaitForRect({0, 0, Width, Height})) << "the whole bitmap is drawn";
  for (int32_t y = 0; y < Height; ++y) {
    const std::vector<TPackedColor> source = PatternRow(Width / 2, y / 2);
    const std::vector<TPackedColor> row = BitmapRow(y);
    // Each source pixel fills a block of two by two: bitmap pixel (5, 3) shows source pixel (2,
    // 1).
    for (int32_t x = 0; x < Width; ++x) ASSERT_EQ(source[x / 2], row[x]) << x << "," << y;
  }
}

TEST_F(Display, ALowerLayerSmallerThanTheBitmapEndsInItsUncomputedColour) {
  // A clear layer of full size goes in first, on top. The small layer below is then drawn one to
  // one instead of being scaled up to the bitmap.
  AddLayer(Document, Document.Layers, std::vector<TPackedColor>(Width, 0), {.Transparent = true}, Height);
  AddPatternLayer(10, 10);
  Start();
  Manager->InvalidateAll();
  ASSERT_TRUE(Events.WaitForRect({0, 0, Width, Height}));
  EXPECT_EQ(PatternRow(10, 9)[9], Bitmap.GetPixel(9, 9));
  EXPECT_EQ(Black, Bitmap.GetPixel(10, 9));
  EXPECT_EQ(Black, Bitmap.GetPixel(9, 10));
}

TEST_F(Display, MergeLineGivesRowsOverWhiteOrPlain) {
  // Clear, half transparent and opaque pixels take turns along the row, so blending is checked at
  // both ends of alpha and between them.
  const std::vector<TPackedColor> clear = {Argb(0, 9, 9, 9), Argb(128, 200, 100, 0), Argb(255, 1, 2, 3)};
  std::vector<TPackedColor> row;
  for (int32_t x = 0; x < Width; ++x) row.push_back(clear[x % 3]);
  AddLayer(Document, Document.Layers, row, {.Transparent = true}, Height);
  Start();
  TRowMergeEngine reference;
  // Large enough for both forms: a plain row takes four bytes per pixel, a row over white three.
  std::vector<uint8_t> bytes(Width * 4);
  Manager->MergeLine(3, bytes.data(), false);
  const std::vector<TPackedColor> plain = reference.Row(Document.Layers, Width, mtPlain, 0, 3);
  EXPECT_EQ(0, std::memcmp(plain.data(), bytes.data(), bytes.size()));
  Manager->MergeLine(3, bytes.data(), true);
  const std::vector<TPackedColor> white = reference.Row(Document.Layers, Width, mtOverWhite, 0, 3);
  for (int32_t x = 0; x < Width; ++x) {
    // The three bytes run from the low byte of the packed colour up: bits 0 to 7 first, bits 16 to
    // 23 last.
    EXPECT_EQ(white[x] & 0xFF, bytes[3 * x]);
    EXPECT_EQ(white[x] >> 16 & 0xFF, bytes[3 * x + 2]);
  }
  EXPECT_EQ(255, bytes[0]) << "a clear pixel is white";
}

TEST_F(Display, ThePreviewIsRefreshedWhenStaleAndFrozenWhileALayerPreviews) {
  TTestLayer& layer = AddLayer(Document, Document.Layers, std::vector<TPackedColor>(Width, Argb(255, 10, 20, 30)), {}, Height);
  Start();
  EXPECT_EQ(36, Manager->PreviewWidth());
  EXPECT_EQ(27, Manager->PreviewHeight());
  Manager->InvalidateAll();
  ASSERT_TRUE(Events.WaitForRect({0, 0, Width, Height}));
  ASSERT_TRUE(WaitIdle());
  EXPECT_EQ(psStale, Manager->GetPreviewState());
  std::vector<TPackedColor> pixels;
  int32_t width = 0, height = 0;
  // Copying brings a stale preview up to date first, which is why the state is fresh afterwards.
  Manager->CopyPreviewTo(pixels, width, height);
  EXPECT_EQ(36, width);
  EXPECT_EQ(27, height);
  EXPECT_EQ(std::vector<TPackedColor>(36 * 27, Argb(255, 10, 20, 30)), pixels);
  EXPECT_EQ(psFresh, Manager->GetPreviewState());

  // Changed only after WaitIdle, when the display thread is not asking the layer.
  layer.Previewing = true;
  // Without this the next wait would be met at once by the rectangle of the first merge.
  Events.Clear();
  Manager->InvalidateAll();
  ASSERT_TRUE(Events.WaitForRect({0, 0, Width, Height}));
  ASSERT_TRUE(WaitIdle());
  EXPECT_EQ(psFrozen, Manager->GetPreviewState());
}

TEST_F(Display, ANewSizeResizesTheBitmapAndResetsTheView) {
  AddPatternLayer();
  Start();
  Manager->BeginPause();
  // Moves the view away from identity, so that the check after SetSize proves a reset. The corners
  // are touched only during a pause, when the display thread does not use them.
  Manager->GetCorners().Scale(2);
  Manager->EndPause();
  Manager->SetSize(32, 16);
  EXPECT_EQ(32, Bitmap.GetWidth());
  EXPECT_EQ(16, Bitmap.GetHeight());
  EXPECT_DOUBLE_EQ(2.0, Manager->GetCorners().GetAspect());
  EXPECT_TRUE(Manager->GetCorners().IsIdentity());
  EXPECT_EQ(36, Manager->PreviewWidth());
  // The preview keeps the shape of the bitmap: 36 wide at 32 by 16 gives a height of 18.
  EXPECT_EQ(18, Manager->PreviewHeight());
}

// ---- transitions

class Transition : public Display {
protected:
  // The pattern seen through the view zoomed by 2 around its centre.
  std::vector<TPackedColor> ZoomedRow(int32_t y, uint32_t seed = 0) {
    std::vector<TPackedColor> out;
    // Maps the centre of the row back through the zoom: with a height of 48, row 47 gives (47.5 -
    // 24) / 2 + 24 = 35.75, so source row 35; row 0 gives 12.25, so row 12. Columns below work the
    // same way.
    const int32_t sy = static_cast<int32_t>(std::floor((y + 0.5 - Height / 2.0) / 2 + Height / 2.0));
    const std::vector<TPackedColor> row = PatternRow(Width, sy, seed);
    for (int32_t x = 0; x < Width; ++x)
      out.push_back(row[static_cast<size_t>(std::floor((x + 0.5 - Width / 2.0) / 2 + Width / 2.0))]);
    return out;
  }
  std::vector<TPackedColor> ImageRow(TLayerEngine& layer, int32_t y) {
    std::vector<TPackedColor> out(Width);
    // Reads the layer's stored image and not the bitmap, which tells a resampled image from one
    // that is merely drawn through a moved view.
    layer.GetImage().ReadPackedRow(0, y, out.data(), Width);
    return out;
  }
  TAnimatedCorners ZoomTarget() {
    TAnimatedCorners target(ViewAspect(Width, Height));
    // The factor must agree with the 2 that ZoomedRow divides by.
    target.Scale(2);
    return target;
  }
  TTransitionSettings Settings(int32_t animation, int32_t duration = 60) {
    TTransitionSettings settings;
    // 0 means no animation; the tests pass 2 where frames may be drawn.
    settings.Animation = animation;
    settings.Duration = duration;
    return settings;
  }
};

TEST_F(Transition, WithoutAnimationTheViewJumpsAndTheImagesAreResampled) {
  TTestLayer& layer = AddPatternLayer();
  Start();
  // The false argument overrules the settings, which do ask for an animation.
  Manager->AnimateTransition(ZoomTarget(), false, Settings(2));
  EXPECT_EQ(1, Events.IndexUpdates());
  // The zoom now lives in the resampled images. Corners left at the target would apply it a second
  // time.
  EXPECT_TRUE(Manager->GetCorners().IsIdentity());
  for (int32_t y : {0, 17, 47}) EXPECT_EQ(ZoomedRow(y), ImageRow(layer, y)) << "row " << y;
  ASSERT_TRUE(Events.WaitForRect({0, 0, Width, Height}));
  ASSERT_TRUE(WaitIdle());
  for (int32_t y : {0, 30}) EXPECT_EQ(ZoomedRow(y), BitmapRow(y));
}

TEST_F(Transition, AnAnimatedTransitionDrawsFramesAndEndsAsTheJumpDoes) {
  TTestLayer& layer = AddPatternLayer();
  Start();
  Manager->AnimateTransition(ZoomTarget(), true, Settings(2));
  // Read without waiting: at least one frame has been reported by the time AnimateTransition
  // returns.
  EXPECT_GE(Events.Rects().size(), 1u) << "frames were drawn";
  for (int32_t y : {0, 17, 47}) EXPECT_EQ(ZoomedRow(y), ImageRow(layer, y));
}

TEST_F(Transition, ASettingOfNoAnimationJumps) {
  AddPatternLayer();
  Start();
  Manager->AnimateTransition(ZoomTarget(), true, Settings(0));
  EXPECT_EQ(1, Events.IndexUpdates());
  EXPECT_EQ(0u, Events.RectsBeforeIndexUpdate()) << "no frame before the index update";
}

TEST_F(Transition, AFlatTargetJumpsAndLeavesNothingOfTheOldImage) {
  TTestLayer& layer = AddPatternLayer();
  Start();
  TAnimatedCorners flat(ViewAspect(Width, Height));
  // A scale of 0 shrinks the view to a point, so no pixel of the new view has a place in the old
  // image to be taken from.
  flat.Scale(0);
  Manager->AnimateTransition(flat, true, Settings(2));
  EXPECT_EQ(1, Events.IndexUpdates());
  EXPECT_EQ(0u, Events.RectsBeforeIndexUpdate()) << "no frame before the jump";
  EXPECT_EQ(std::vector<TPackedColor>(Width, 0), ImageRow(layer, 10)) << "every pixel is not calculated";
}

TEST_F(Transition, LockedLayersStayWhereTheyAreUnlessAllLayersFollow) {
  TTestLayer& locked = AddPatternLayer(Width, Height, 1);
  // A layer that is not editable counts as locked.
  locked.SetEditable(false);
  TTestLayer& free = AddPatternLayer(Width, Height, 2);
  Start();
  Manager->AnimateTransition(ZoomTarget(), false, Settings(0));
  EXPECT_EQ(PatternRow(Width, 5, 1), ImageRow(locked, 5));
  EXPECT_EQ(ZoomedRow(5, 2), ImageRow(free, 5));
  // From here on the lock no longer keeps a layer out of the transition, so the same zoom must now
  // change the locked image too.
  Manager->SetTransformAllLayers(true);
  Manager->AnimateTransition(ZoomTarget(), false, Settings(0));
  EXPECT_NE(PatternRow(Width, 5, 1), ImageRow(locked, 5));
}

TEST_F(Transition, AMovedViewIsDrawnThroughTheCorners) {
  AddPatternLayer();
  Start();
  Manager->BeginPause();
  Manager->GetCorners().Translate(0.25, 0);  // a quarter of the height: 12 pixels to the right
  Manager->EndPause();
  Manager->Invalidate({0, 0, 1, 1});
  ASSERT_TRUE(Events.WaitForRect({0, 0, Width, Height}));
  // On a slow machine a half-resolution frame comes first; the full one ends the pass.
  ASSERT_TRUE(WaitIdle());
  const std::vector<TPackedColor> pattern = PatternRow(Width, 20), row = BitmapRow(20);
  // Bitmap column x shows image column x - 12, so 12 shows column 0, 52 shows 40, and 11 falls
  // just outside.
  EXPECT_EQ(pattern[0], row[12]);
  EXPECT_EQ(pattern[40], row[52]);
  EXPECT_EQ(Black, row[11]) << "left of the image the view is not calculated";
}

TEST_F(Transition, APreviewLetsTheFrameInHandFinishAndThenDrawsTheNewestCorners) {
  // Mouse moves come faster than frames: each must return at once, and frames must still finish.
  TSlowLayer& layer = AddSlowLayer();
  Start();
  layer.CloseGate();
  TAnimatedCorners moved(ViewAspect(Width, Height));
  moved.Translate(0.25, 0);
  Manager->SetPreviewCorners(moved);
  ASSERT_TRUE(layer.WaitEntered());
  auto moves = std::async(std::launch::async, [&] {
    for (int i = 1; i <= 20; ++i) {
      TAnimatedCorners step(ViewAspect(Width, Height));
      step.Translate(0.01 * i, 0);
      // The display thread is held at the gate, so each new position has to replace the one still
      // waiting instead of queueing behind it.
      Manager->SetPreviewCorners(step);
    }
    Manager->SetPreviewCorners(ZoomTarget());
  });
  const bool returned = moves.wait_for(std::chrono::seconds(5)) == std::future_status::ready;
  // Opened before the result is asserted. A failed assertion leaves the test, and the future's
  // destructor waits for its thread, which might itself be stuck behind the closed gate.
  layer.OpenGate();
  ASSERT_TRUE(returned) << "a preview waited for the frame in hand";
  ASSERT_TRUE(test::WaitUntil([&] {
    const std::vector<TRect> rects = Events.Rects();
    return std::count(rects.begin(), rects.end(), TRect{0, 0, Width, Height}) >= 2;
  })) << "the frame in hand and the newest one are both drawn";
  ASSERT_TRUE(WaitIdle());
  const std::vector<TRect> rects = Events.Rects();
  // A full frame for every position would make 22: the one in hand, twenty steps and the zoom.
  EXPECT_LE(std::count(rects.begin(), rects.end(), TRect{0, 0, Width, Height}), 3) << "the moves between were skipped";
  for (int32_t y : {0, 17, 47}) EXPECT_EQ(ZoomedRow(y), BitmapRow(y)) << "row " << y;
}

TEST_F(Transition, APauseDropsAPreviewNotYetDrawn) {
  TSlowLayer& layer = AddSlowLayer();
  Start();
  layer.CloseGate();
  Manager->InvalidateAll();
  ASSERT_TRUE(layer.WaitEntered());
  // Comes while a merge is held at the gate, so it can only wait for the next pass.
  Manager->SetPreviewCorners(ZoomTarget());
  std::thread opener([&] {
    // BeginPause below blocks until the held merge stops, so another thread has to open the gate.
    // The delay lets the pause begin first, while the preview is still waiting.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    layer.OpenGate();
  });
  // The pausing thread owns the corners: the preview waiting for the next pass is gone.
  Manager->BeginPause();
  EXPECT_TRUE(Manager->GetCorners().IsIdentity());
  Manager->EndPause();
  opener.join();
  Manager->InvalidateAll();
  ASSERT_TRUE(WaitIdle());
  EXPECT_TRUE(Manager->GetCorners().IsIdentity());
  // Unzoomed rows prove that the dropped preview does not come back with a later merge.
  for (int32_t y : {0, 17, 47}) EXPECT_EQ(PatternRow(Width, y), BitmapRow(y)) << "row " << y;
}

TEST_F(Transition, AVeryWideLayerIsRedrawnDuringAZoom) {
  // Positions past 65535 pixels need more than 16 bits before the point.
  constexpr int32_t wide = 70000;
  // Two rows are enough for a test of wide columns and keep the merge small.
  Bitmap.SetSize(wide, 2);
  TTestLayer& layer = AddLayer(Document, Document.Layers, {Black});
  FillPattern(layer, wide, 2);
  Start();
  Manager->BeginPause();
  Manager->GetCorners().Scale(1.6);
  Manager->EndPause();
  Manager->Invalidate({0, 0, 1, 1});
  ASSERT_TRUE(Events.WaitForRect({0, 0, wide, 2}));
  ASSERT_TRUE(WaitIdle());
  // Bitmap row 1 shows pattern row 1: (1.5 - 1) / 1.6 + 1 = 1.3125. In the same way column 69999
  // shows column 56874, and column 0 shows 13125.
  const std::vector<TPackedColor> pattern = PatternRow(wide, 1);
  for (int32_t x : {0, 35000, 69999})
    EXPECT_EQ(pattern[static_cast<size_t>(std::floor((x + 0.5 - wide / 2.0) / 1.6 + wide / 2.0))], Bitmap.GetPixel(x, 1))
        << x;
}

}  // namespace
}  // namespace zv
