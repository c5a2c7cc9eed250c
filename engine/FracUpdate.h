#pragma once
// The display thread of one displayed document. It waits for dirty rectangles from the calculation
// (the document's TUpdateRectList) and from the document (Invalidate), merges the layers of each
// into the display bitmap and reports the rectangle to the window, which copies the bitmap under
// its lock. While the view is zoomed or moved it draws the transition through the corners, at half
// resolution when a full frame would be slow, and afterwards resamples the layer images into the
// new view. It also keeps a small preview of the bitmap, and merges single rows for export.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "engine/FracCorners.h"
#include "engine/FracLayerItems.h"
#include "engine/FracMergeEngine.h"
#include "engine/FracUpdateRects.h"
#include "engine/GenBitmap.h"
#include "foundation/CommonClasses.h"
#include "foundation/CommonEvents.h"
#include "foundation/CommonThreads.h"
#include "foundation/GenClasses.h"

namespace zv {

// The preview of a display bitmap.
class TFractalPreviewBitmap : public TPreviewBitmap {
public:
  explicit TFractalPreviewBitmap(TDirectBitmap& bitmap) : FBitmap(bitmap) {}

protected:
  TPackedColor GetPixel(int x, int y) override { return FBitmap.GetPixel(x, y); }
  void GetSourceSize(int& width, int& height) override;

private:
  TDirectBitmap& FBitmap;
};

// The Fractal settings that decide whether a change of view is animated.
struct TTransitionSettings {
  int32_t Animation = 1;  // 0 never, 1 with one top-level item, 2 always
  int32_t Duration = 1000;  // milliseconds
  bool LimitSize = true;
  int32_t MaxWidth = 1024;
  int32_t MaxHeight = 768;
  // The user's settings.
  static TTransitionSettings FromConfiguration();
};

// Preview states.
constexpr uint8_t psStale = 0;
constexpr uint8_t psFrozen = 1;
constexpr uint8_t psFresh = 2;

// Kinds of a transformed redraw: half resolution, full, full and given up when invalidated, and
// the resampling of the layer images.
constexpr uint8_t dkHalf = 0;
constexpr uint8_t dkFull = 1;
constexpr uint8_t dkFullAbortable = 2;
constexpr uint8_t dkResample = 3;

class TUpdateManager : public TCommonThread {
public:
  // The list of the calculation's dirty rectangles may be missing (then it counts as empty); the
  // bitmap and the layers belong to the document. Assign the events before the thread starts
  // (create it suspended, assign, Resume); the display thread calls them.
  TUpdateManager(TUpdateRectList* dirtyRects, TDirectBitmap& bitmap, TLayerList& layers, bool createSuspended = false);
  ~TUpdateManager() override;

  std::function<void(TUpdateManager* sender, const TRect& rect)> OnRectUpdated;
  // Percent of the rectangle merged so far; -1 when a percentage makes no sense.
  std::function<void(TUpdateManager* sender, int32_t percent)> OnProgress;
  std::function<void(TUpdateManager* sender)> OnBeforeIndexUpdate;
  // A pass ended and left the manager idle: nothing running, pending or dirty.
  std::function<void(TUpdateManager* sender)> OnIdle;

  // Ignored while paused; callers invalidate after EndPause.
  void Invalidate(const TRect& rect);
  void InvalidateAll();
  void CalculationStarted();
  void CalculationFinished();
  // The first level stops the merge in hand and returns once the display thread is idle; inner
  // levels return at once. Never call from the display thread's events.
  void BeginPause();
  void EndPause();
  // No calculation running, no final update pending, nothing dirty and nothing being merged.
  bool IsIdle();
  void SetSize(int32_t width, int32_t height);
  int32_t GetWidth() const { return FWidth; }
  int32_t GetHeight() const { return FHeight; }

  // One row of the document, merged by an engine of its own (export, copying the image): over white
  // as 3-byte blue, green, red pixels, or plain as 4-byte TPackedColor pixels.
  void MergeLine(int32_t row, uint8_t* output, bool as24Bit);

  // The preview, refreshed first when it is stale.
  void CopyPreviewTo(std::vector<TPackedColor>& pixels, int32_t& width, int32_t& height);
  int32_t PreviewWidth();
  int32_t PreviewHeight();
  uint8_t GetPreviewState();

  // Moves the view to the target corners, animated when allowed and the settings let it, then
  // resamples the layer images into the new view and merges the whole bitmap again.
  void AnimateTransition(const TAnimatedCorners& target, bool allowed);
  void AnimateTransition(const TAnimatedCorners& target, bool allowed, const TTransitionSettings& settings);

  // Every layer follows a change of view, not only the editable ones.
  void SetTransformAllLayers(bool value) { FTransformAllLayers = value; }
  bool GetTransformAllLayers() const { return FTransformAllLayers; }
  // Change only within a pause.
  TAnimatedCorners& GetCorners() { return FCorners; }
  // The view of a drag in progress: the next pass draws through these corners. The frame in hand
  // finishes first, so moves that come faster than frames still show frames, each with the newest
  // corners. Returns at once; ignored while paused, and a pause drops one not yet taken.
  void SetPreviewCorners(const TAnimatedCorners& corners);

  void Terminate() override;

protected:
  void Execute() override;

private:
  friend class TUpdateIndexAction;

  // Layers are read through the corners while it lives.
  class TTransformedScope {
  public:
    TTransformedScope(TUpdateManager& manager, uint8_t kind);
    ~TTransformedScope();
    TTransformedScope(const TTransformedScope&) = delete;
    TTransformedScope& operator=(const TTransformedScope&) = delete;

  private:
    TUpdateManager& FManager;
  };

  // One wait and what it brings.
  void RunPass();
  void SetBusy(bool busy);
  void MergeRect(const TRect& rect);
  // False when the redraw was given up.
  bool TransformedRedraw(uint8_t kind);
  void MergeTransformedRow(int32_t row, uint8_t kind);
  void GetLayerLine(TFractalMergeEngine* engine, TLayerEngine& layer, uint32_t flags, TPackedColor* buffer,
                    int32_t count, int32_t row, int32_t x);
  void GetPlainLayerLine(TFractalMergeEngine* engine, TLayerEngine& layer, uint32_t flags, TPackedColor* buffer,
                         int32_t count, int32_t row, int32_t x);
  void SetPreviewState(uint8_t state);
  bool AnyLayerPreviews();
  // The first calculated layer of the tree, or nullptr.
  TLayerEngine* FirstLayer();
  bool Stopping() const { return IsTerminated() || FMergeAbort; }

  std::atomic<bool> FTransformAllLayers{false};
  TDirectBitmap& FBitmap;
  TAnimatedCorners FCorners;
  TLayerList& FLayers;
  TFractalMergeEngine FMergeEngine;  // the display thread's, or the pausing thread's in a transition
  TFractalMergeEngine FLineEngine;   // MergeLine's
  std::mutex FLineLock;

  std::mutex FCalculationLock;
  int32_t FRunning = 0;          // guarded by FCalculationLock
  bool FFinalPending = false;    // guarded by FCalculationLock

  std::mutex FRectLock;
  TRect FDirtyRect;              // guarded by FRectLock
  TAnimatedCorners FPendingCorners;  // guarded by FRectLock
  bool FCornersPending = false;  // guarded by FRectLock

  std::mutex FStateLock;
  std::condition_variable FIdleChanged;
  int32_t FPauseCount = 0;       // guarded by FStateLock
  bool FBusy = false;            // guarded by FStateLock: a pass is under way

  std::mutex FPreviewLock;
  TFractalPreviewBitmap FPreview;  // guarded by FPreviewLock
  uint8_t FPreviewState = psStale;  // guarded by FPreviewLock

  TUpdateRectList* FDirtyRects;
  TCommonEvent FWake{true};
  std::atomic<bool> FMergeAbort{false};
  std::atomic<bool> FInvalidated{false};
  // Written only within a pause; MergeLine may read them on another thread.
  std::atomic<int32_t> FWidth{0};
  std::atomic<int32_t> FHeight{0};
  // The transformed drawing in hand, on the thread that draws.
  bool FTransformedDrawing = false;
  TViewMapping FDrawMapping;
  TViewMapping FPlainMapping;
  int32_t FDrawStep = 1;
};

// Resamples the layer images into the view of the manager's corners: every layer when all layers
// follow the view, else the editable ones.
class TUpdateIndexAction : public TLayerEnumerator {
public:
  explicit TUpdateIndexAction(TUpdateManager& manager);
  void VisitLayer(TLayerEngine& layer) override;

private:
  TUpdateManager& FManager;
};

}  // namespace zv
