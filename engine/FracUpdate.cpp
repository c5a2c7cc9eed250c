/*
 * Keeps the display bitmap in step with the layers by merging their rows into it on a background
 * thread. Other threads leave a dirty rectangle, pending corners or a finished calculation and set
 * FWake; Execute repeats RunPass, which takes these over under their locks and has MergeRect draw
 * them, straight from the images or sampled through the view corners. A pause keeps the thread out
 * while SetSize or AnimateTransition uses the corners, bitmap and merge engine on the calling
 * thread. Where both are held, FStateLock is taken before FRectLock.
 */
#include "engine/FracUpdate.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>

#include "engine/FracConvert.h"
#include "engine/FracImage.h"
#include "foundation/CommonUtils.h"
#include "foundation/GenUtils.h"
#include "framework/GenSetup.h"

namespace zv {

namespace {

using TClock = std::chrono::steady_clock;

double MillisecondsSince(TClock::time_point start) {
  return std::chrono::duration<double, std::milli>(TClock::now() - start).count();
}

// A pass that has run this long gives way to a new invalidation, and reports progress this often.
constexpr double PassSlice = 250;
// A transition whose full frame would take longer is drawn at half resolution first.
constexpr double SlowFrameSeconds = 0.2;
// While a calculation runs, the display takes the calculation's dirty rectangles this often.
constexpr uint32_t RefreshInterval = 300;

// Holds the pause for a scope.
class TPauseScope {
public:
  explicit TPauseScope(TUpdateManager& manager) : FManager(manager) { FManager.BeginPause(); }
  ~TPauseScope() { FManager.EndPause(); }
  TPauseScope(const TPauseScope&) = delete;
  TPauseScope& operator=(const TPauseScope&) = delete;

private:
  TUpdateManager& FManager;
};

}  // namespace

void TFractalPreviewBitmap::GetSourceSize(int& width, int& height) {
  width = FBitmap.GetWidth();
  height = FBitmap.GetHeight();
}

TTransitionSettings TTransitionSettings::FromConfiguration() {
  const TFractalConfiguration& fractal = *ConfigManager().Fractal;
  TTransitionSettings settings;
  settings.Animation = fractal.Animation;
  settings.Duration = fractal.AnimationDuration;
  settings.LimitSize = fractal.AnimationLimitSize;
  settings.MaxWidth = fractal.AnimationMaxWidth;
  settings.MaxHeight = fractal.AnimationMaxHeight;
  return settings;
}

// ---- TUpdateManager

TUpdateManager::TUpdateManager(TUpdateRectList* dirtyRects, TDirectBitmap& bitmap, TLayerList& layers,
                               bool createSuspended)
    : TCommonThread(createSuspended),
      FBitmap(bitmap),
      FCorners(ViewAspect(bitmap.GetWidth(), bitmap.GetHeight())),
      FLayers(layers),
      FPreview(bitmap),
      FDirtyRects(dirtyRects),
      FWidth(bitmap.GetWidth()),
      FHeight(bitmap.GetHeight()) {
  FMergeEngine.OnGetLine = [this](TFractalMergeEngine* engine, TLayerEngine& layer, uint32_t flags,
                                  TPackedColor* buffer, int32_t count, int32_t row, int32_t x) {
    GetLayerLine(engine, layer, flags, buffer, count, row, x);
  };
  FMergeEngine.SetLineWidth(FWidth);
  // MergeLine has an engine of its own, guarded by FLineLock, so its callers do not share
  // FMergeEngine with the display thread. It reads plain layer lines even while a transformed view
  // is being drawn.
  FLineEngine.OnGetLine = [this](TFractalMergeEngine* engine, TLayerEngine& layer, uint32_t flags,
                                 TPackedColor* buffer, int32_t count, int32_t row, int32_t x) {
    GetPlainLayerLine(engine, layer, flags, buffer, count, row, x);
  };
  int32_t previewWidth, previewHeight;
  LayerPreviewSize(FWidth, FHeight, previewWidth, previewHeight);
  FPreview.SetSize(previewWidth, previewHeight);
  SetInitialPriority(tpLower);
}

TUpdateManager::~TUpdateManager() {
  // The thread uses every field: it ends before any of them goes.
  if (IsStarted() && !IsFinished()) {
    Terminate();
    WaitFor();
  }
}

void TUpdateManager::Terminate() {
  TCommonThread::Terminate();
  // Wakes a thread that waits without a time limit, so that it sees the termination.
  FWake.SetEvent();
}

// ---- what other threads call

void TUpdateManager::Invalidate(const TRect& rect) {
  {
    std::lock_guard state(FStateLock);
    // Requests during a pause are dropped, not kept, so whoever pauses must ask for the redraw
    // after EndPause.
    if (FPauseCount > 0) return;
  }
  {
    std::lock_guard lock(FRectLock);
    FDirtyRect = UnionRect(FDirtyRect, rect);
  }
  // Set after the rectangle is stored, so a pass that gives way to this flag leaves the new area
  // to be found in FDirtyRect.
  FInvalidated = true;
  FWake.SetEvent();
}

void TUpdateManager::InvalidateAll() { Invalidate({0, 0, FWidth, FHeight}); }

void TUpdateManager::SetPreviewCorners(const TAnimatedCorners& corners) {
  {
    std::lock_guard state(FStateLock);
    if (FPauseCount > 0) return;
    // Taken inside the state lock: a pause cannot begin between the check and the store, so no
    // corners stay pending after BeginPause has cleared them.
    std::lock_guard lock(FRectLock);
    FPendingCorners.Assign(corners);
    FCornersPending = true;
  }
  InvalidateAll();
}

void TUpdateManager::CalculationStarted() {
  std::lock_guard lock(FCalculationLock);
  // The first calculation wakes the thread from its unlimited wait; its next pass then waits at
  // most RefreshInterval and starts to collect dirty rectangles.
  if (++FRunning == 1) FWake.SetEvent();
}

void TUpdateManager::CalculationFinished() {
  std::lock_guard lock(FCalculationLock);
  if (FRunning > 0) --FRunning;
  // Makes the next pass take the dirty rectangles although it was woken by a signal and not by the
  // timeout; otherwise the last strips could stay undrawn once no calculation runs.
  FFinalPending = true;
  FWake.SetEvent();
}

void TUpdateManager::BeginPause() {
  std::unique_lock state(FStateLock);
  if (FPauseCount++ > 0) return;
  {
    // The pausing thread takes over the corners.
    std::lock_guard lock(FRectLock);
    FCornersPending = false;
  }
  FMergeAbort = true;
  // The wait gives up FStateLock, which SetBusy needs to report the end of the pass. FMergeAbort
  // is raised before it so that a running pass can end early.
  FIdleChanged.wait(state, [this] { return !FBusy; });
}

void TUpdateManager::EndPause() {
  std::lock_guard state(FStateLock);
  if (FPauseCount > 0) --FPauseCount;
}

bool TUpdateManager::IsIdle() {
  // A pass marks itself busy before it takes the final flag, so a flag seen cleared here was taken by
  // a pass that the busy flag below still shows.
  {
    std::lock_guard lock(FCalculationLock);
    if (FRunning > 0 || FFinalPending) return false;
  }
  // The busy flag and the rectangle in one look: read one after the other, a pass could start and take
  // the rectangle between the two reads, and both would look idle.
  std::lock_guard state(FStateLock);
  std::lock_guard lock(FRectLock);
  return !FBusy && IsRectEmpty(FDirtyRect);
}

void TUpdateManager::SetSize(int32_t width, int32_t height) {
  width = std::max(width, 0);
  height = std::max(height, 0);
  if (width == FWidth && height == FHeight) return;
  TPauseScope pause(*this);
  FWidth = width;
  FHeight = height;
  FBitmap.SetSize(width, height);
  FMergeEngine.SetLineWidth(width);
  FCorners.SetAspect(ViewAspect(width, height));
  FCorners.Reset();
  {
    std::lock_guard lock(FRectLock);
    // What was waiting was measured in the old size.
    FDirtyRect = {};
  }
  int32_t previewWidth, previewHeight;
  LayerPreviewSize(width, height, previewWidth, previewHeight);
  std::lock_guard preview(FPreviewLock);
  FPreview.SetSize(previewWidth, previewHeight);
  FPreviewState = psStale;
}

void TUpdateManager::MergeLine(int32_t row, uint8_t* output, bool as24Bit) {
  std::lock_guard lock(FLineLock);
  const int32_t width = FWidth;
  // 24-bit output has no room for alpha, so the row is merged over white; otherwise the pixels are
  // copied as they are, and output must hold width x sizeof(TPackedColor) bytes.
  const TPackedColor* line = FLineEngine.MergeRow(FLayers, 0, 0, as24Bit ? mtOverWhite : mtPlain, width, row);
  if (as24Bit)
    ConvertPixelsTo24Bit(line, output, width);
  else
    std::memcpy(output, line, static_cast<size_t>(width) * sizeof(TPackedColor));
}

// ---- preview

void TUpdateManager::SetPreviewState(uint8_t state) {
  std::lock_guard preview(FPreviewLock);
  FPreviewState = state;
}

uint8_t TUpdateManager::GetPreviewState() {
  std::lock_guard preview(FPreviewLock);
  return FPreviewState;
}

void TUpdateManager::CopyPreviewTo(std::vector<TPackedColor>& pixels, int32_t& width, int32_t& height) {
  std::lock_guard preview(FPreviewLock);
  // The preview is rendered only when asked for and only when stale. A frozen one is handed out as
  // last rendered, so a transformed or previewing display does not show in it.
  if (FPreviewState == psStale) {
    // The bitmap stays still while the preview reads it.
    TLocker<TDirectBitmap> bitmap(FBitmap);
    FPreview.Render();
    FPreviewState = psFresh;
  }
  width = FPreview.GetWidth();
  height = FPreview.GetHeight();
  pixels.resize(static_cast<size_t>(width) * static_cast<size_t>(height));
  for (int32_t row = 0; row < height; ++row)
    std::copy_n(FPreview.GetScanLine(row), width, pixels.begin() + static_cast<ptrdiff_t>(row) * width);
}

int32_t TUpdateManager::PreviewWidth() {
  std::lock_guard preview(FPreviewLock);
  return FPreview.GetWidth();
}

int32_t TUpdateManager::PreviewHeight() {
  std::lock_guard preview(FPreviewLock);
  return FPreview.GetHeight();
}

// ---- the display thread

void TUpdateManager::SetBusy(bool busy) {
  std::lock_guard state(FStateLock);
  FBusy = busy;
  if (!busy) FIdleChanged.notify_all();
}

void TUpdateManager::Execute() {
  while (!IsTerminated()) {
    try {
      RunPass();
      // Must come before the IsIdle test, which is false while the busy flag is set.
      SetBusy(false);
      // Whoever waits for the finished picture learns it now, not at its next look.
      if (OnIdle && IsIdle()) OnIdle(this);
    } catch (...) {
      ShowExceptionReport();
    }
  }
  SetBusy(false);
}

void TUpdateManager::RunPass() {
  // A pass that ended by an exception left the flag set; without this, BeginPause would go on
  // waiting while the thread sleeps.
  SetBusy(false);
  bool calculating;
  {
    std::lock_guard lock(FCalculationLock);
    calculating = FRunning > 0;
  }
  const TWaitResult waited = calculating ? FWake.WaitFor(RefreshInterval) : FWake.WaitForever();
  if (IsTerminated()) return;
  // Both flags are lowered before the state lock is taken. A pause that came earlier is still seen
  // in FPauseCount, and one that comes later raises FMergeAbort again. An invalidation from here
  // on raises FInvalidated anew.
  FMergeAbort = false;
  FInvalidated = false;
  {
    // Paused: stay idle. Deciding under the lock that BeginPause takes means a pause never
    // returns while this pass is about to start.
    std::lock_guard state(FStateLock);
    if (FPauseCount > 0) return;
    FBusy = true;
    std::lock_guard lock(FRectLock);
    if (FCornersPending) {
      FCorners.Assign(FPendingCorners);
      FCornersPending = false;
    }
  }
  // The final flag is taken before the list, so a calculation that finishes during this pass
  // leaves its flag for the next one.
  bool final;
  {
    std::lock_guard lock(FCalculationLock);
    final = FFinalPending;
    FFinalPending = false;
  }
  // The calculation's rectangles are collected on a timeout or after a calculation finished; other
  // signals leave them to gather. A finish also sets FWake, so one pass may serve both this branch
  // and the next.
  if (waited == wrTimeout || final) {
    const std::vector<TRect> rects = FDirtyRects ? FDirtyRects->Take() : std::vector<TRect>();
    for (const TRect& rect : rects) {
      if (Stopping()) break;
      MergeRect(rect);
    }
  }
  if (waited == wrSignaled) {
    TRect rect;
    {
      std::lock_guard lock(FRectLock);
      // Taken and cleared under one lock, then drawn without it, so Invalidate never waits for the
      // drawing and adds to an empty rectangle meanwhile.
      rect = FDirtyRect;
      FDirtyRect = {};
    }
    if (!IsRectEmpty(rect)) MergeRect(rect);
  }
}

bool TUpdateManager::AnyLayerPreviews() {
  TLayerQueryPreviewMode query;
  FLayers.Enumerate(query);
  return query.GetResult();
}

TLayerEngine* TUpdateManager::FirstLayer() {
  const TLayerRefList& flat = FLayers.GetFlatList();
  int index = -1;
  return flat.NextLayer(index) ? flat.Layers(index) : nullptr;
}

void TUpdateManager::MergeRect(const TRect& rect) {
  const TClock::time_point start = TClock::now();
  const bool previewing = AnyLayerPreviews();
  if (previewing) SetPreviewState(psFrozen);
  if (TLayerEngine* first = FirstLayer();
      first && (first->GetImage().GetWidth() != FWidth || first->GetImage().GetHeight() != FHeight)) {
    // An image of another size than the display cannot be copied row for row, so the whole frame
    // is sampled through the mapping, whatever the rectangle. The first layer stands for all.
    TransformedRedraw(dkFull);
    return;
  }
  if (!FCorners.IsIdentity()) {
    // A test row tells how long a whole frame would take.
    double frameSeconds;
    {
      const TTransformedScope drawing(*this, dkFull);
      const TClock::time_point rowStart = TClock::now();
      FMergeEngine.MergeRow(FLayers, 0, mfShowMaskOnly | mfEditable, mtOverChecker, FWidth, FHeight / 2);
      // The middle row is timed: 0.5 ms over 1000 rows makes 0.5 s, above SlowFrameSeconds, so the
      // half-resolution frame comes first.
      frameSeconds = MillisecondsSince(rowStart) / 1000 * FHeight;
    }
    if (frameSeconds > SlowFrameSeconds) {
      // The full frame follows only if nothing newer has arrived. Its result needs no check,
      // because the invalidation that cuts it short has also asked for another pass.
      if (TransformedRedraw(dkHalf) && !FInvalidated) TransformedRedraw(dkFullAbortable);
    } else {
      TransformedRedraw(dkFull);
    }
    return;
  }

  const TRect area = IntersectRect(rect, {0, 0, FWidth, FHeight});
  if (IsRectEmpty(area)) return;
  TClock::time_point lastProgress = start;
  for (int32_t row = area.Top; row < area.Bottom; ++row) {
    const TPackedColor* line =
        FMergeEngine.MergeRow(FLayers, area.Left, mfShowMaskOnly, mtOverChecker, area.Width(), row);
    FBitmap.SetLine(area.Left, row, line, area.Width());
    if (Stopping()) return;
    if (FInvalidated && MillisecondsSince(start) > PassSlice) {
      // A newer invalidation wins; this rectangle waits for the next pass.
      std::lock_guard lock(FRectLock);
      // The whole area goes back, including rows already drawn; the invalidation that raised the
      // flag also sets FWake, so the next pass comes at once.
      FDirtyRect = UnionRect(FDirtyRect, area);
      return;
    }
    if (MillisecondsSince(lastProgress) >= PassSlice) {
      lastProgress = TClock::now();
      if (OnProgress) OnProgress(this, static_cast<int32_t>(MulDiv(100, row - area.Top, area.Bottom - area.Top - 1, -1)));
    }
  }
  if (OnRectUpdated) OnRectUpdated(this, area);
  if (!previewing) SetPreviewState(psStale);
}

// ---- transformed drawing

TUpdateManager::TTransformedScope::TTransformedScope(TUpdateManager& manager, uint8_t kind) : FManager(manager) {
  manager.FDrawMapping = TViewMapping(manager.FCorners, manager.FWidth, manager.FHeight);
  manager.FPlainMapping = TViewMapping::Untransformed(manager.FWidth, manager.FHeight);
  manager.FDrawStep = kind == dkHalf ? 2 : 1;
  // Switches GetLayerLine from plain rows to sampling through the two mappings, which must
  // therefore be set first. The destructor switches it back, also on an early return or an
  // exception.
  manager.FTransformedDrawing = true;
}

TUpdateManager::TTransformedScope::~TTransformedScope() { FManager.FTransformedDrawing = false; }

bool TUpdateManager::TransformedRedraw(uint8_t kind) {
  SetPreviewState(psFrozen);
  const TTransformedScope drawing(*this, kind);
  // Rounded up so that an odd last line is covered: height 7 at step 2 gives 4 rows.
  const int32_t rows = (FHeight + FDrawStep - 1) / FDrawStep;
  for (int32_t row = 0; row < rows; ++row) {
    MergeTransformedRow(row, kind);
    // Only dkFullAbortable yields to a new invalidation. The other kinds finish, so a steady flow
    // of changes still shows complete frames, and OnRectUpdated hears only of those.
    if (Stopping() || (kind == dkFullAbortable && FInvalidated)) return false;
  }
  if (OnRectUpdated) OnRectUpdated(this, TRect{0, 0, FWidth, FHeight});
  return true;
}

void TUpdateManager::MergeTransformedRow(int32_t row, uint8_t kind) {
  const int32_t columns = (FWidth + FDrawStep - 1) / FDrawStep;
  const uint32_t flags = mfShowMaskOnly | mfEditable | (kind == dkHalf ? mfSmallChecker : 0);
  const TPackedColor* line = FMergeEngine.MergeRow(FLayers, 0, flags, mtOverChecker, columns, row);
  if (kind == dkHalf)
    FBitmap.SetLineDoubled(0, 2 * row, line, columns);
  else
    FBitmap.SetLine(0, row, line, columns);
}

namespace {

// Count pixels of a grid row seen through the mapping; pixels beyond the image show the
// not-calculated colour.
void SampleRow(TLayerImage& image, const TViewMapping& mapping, int32_t x, int32_t row, int32_t count, int32_t step,
               TPackedColor* output) {
  TLocker<TLayerImage> lock(image);
  const TSampleRun run = mapping.MapRun(x, row, count, step, image.GetWidth(), image.GetHeight());
  const TColorTable* table = image.GetColorTable();
  // The run is half open: with count 100, First 10 and Last 90, the pixels 0 to 9 and 90 to 99 lie
  // beyond the image and are filled here.
  FillUncomputed(output, run.First, table);
  FillUncomputed(output + run.Last, count - run.Last, table);
  if (!image.HasPixels()) {
    FillUncomputed(output + run.First, run.Last - run.First, table);
    return;
  }
  for (int32_t k = run.First; k < run.Last; ++k) output[k] = image.GetPackedPixel(run.ColumnAt(k), run.RowAt(k));
}

}  // namespace

void TUpdateManager::GetLayerLine(TFractalMergeEngine* engine, TLayerEngine& layer, uint32_t flags,
                                  TPackedColor* buffer, int32_t count, int32_t row, int32_t x) {
  if (!FTransformedDrawing) {
    GetPlainLayerLine(engine, layer, flags, buffer, count, row, x);
    return;
  }
  // Layers that do not follow the view keep their place, scaled to the grid like the others.
  const bool follows = FTransformAllLayers || (layer.IsEditable() && (flags & mfEditable));
  SampleRow(layer.GetImage(), follows ? FDrawMapping : FPlainMapping, x, row, count, FDrawStep, buffer);
}

void TUpdateManager::GetPlainLayerLine(TFractalMergeEngine*, TLayerEngine& layer, uint32_t, TPackedColor* buffer,
                                       int32_t count, int32_t row, int32_t x) {
  layer.GetImage().ReadPackedRow(x, row, buffer, count);
}

// ---- transitions

void TUpdateManager::AnimateTransition(const TAnimatedCorners& target, bool allowed) {
  AnimateTransition(target, allowed, TTransitionSettings::FromConfiguration());
}

void TUpdateManager::AnimateTransition(const TAnimatedCorners& target, bool allowed,
                                       const TTransitionSettings& settings) {
  bool anyEditable = false;
  for (int i = 0; i < FLayers.Count(); ++i) anyEditable = anyEditable || FLayers.Items(i)->IsEditable();
  // Setting 2 animates any number of layers, 1 only a single layer. A display beyond either
  // maximum is not animated when LimitSize is on.
  const bool enabled = (settings.Animation == 2 || (settings.Animation == 1 && FLayers.Count() == 1)) &&
                       !(settings.LimitSize && (FWidth > settings.MaxWidth || FHeight > settings.MaxHeight)) &&
                       anyEditable;
  const TCornerParts parts = target.Decompose();
  // A target that is no proper view (flat, mirrored, not finite) is not animated.
  const bool proper = std::isfinite(parts.CentreX) && std::isfinite(parts.CentreY) && std::isfinite(parts.Skew) &&
                      std::isfinite(parts.Rotation) && std::isfinite(parts.Scale) && std::isfinite(parts.Stretch) &&
                      parts.Scale > 0 && parts.Stretch > 0;
  {
    TPauseScope pause(*this);
    // BeginPause raised the flag to end the thread's pass. That pass is over, and this thread now
    // draws with the same routines.
    FMergeAbort = false;
    if (allowed && enabled && proper && settings.Duration > 0) {
      // The centre in the frame before the rotation, which is applied last.
      const double cs = std::cos(-parts.Rotation), sn = std::sin(-parts.Rotation);
      // For a centre (1, 0) and a quarter turn this gives (0, -1), which the final rotation
      // carries back to (1, 0).
      const double centreX = parts.CentreX * cs - parts.CentreY * sn;
      const double centreY = parts.CentreX * sn + parts.CentreY * cs;
      const TClock::time_point start = TClock::now();
      for (;;) {
        // Progress follows the clock and not a frame count, so slow drawing gives fewer frames in
        // the same time. The clamp makes the last frame land exactly on 1.
        const double t = std::clamp(MillisecondsSince(start) / settings.Duration, 0.0, 1.0);
        const double s = 3 * t * t - 2 * t * t * t;
        // The zoom grows by equal factors: scale 4 at s = 0.5 gives 2. The centre has then moved
        // (2 - 1) / (4 - 1), a third of its way. Near scale 1 that quotient loses its meaning, so
        // s itself is used.
        const double zoom = std::pow(parts.Scale, s);
        // Away from a plain move the zoom keeps the target's centre still on the screen.
        const double share = std::fabs(parts.Scale - 1) <= 0.01 ? s : (zoom - 1) / (parts.Scale - 1);
        // Each frame is built from the identity, so rounding errors do not add up. Rotation must
        // stay last, as the centre was computed for that order.
        FCorners.Reset();
        FCorners.Scale(zoom);
        FCorners.Skew(parts.Skew * s);
        FCorners.Stretch(std::pow(parts.Stretch, s));
        FCorners.Translate(centreX * share, centreY * share);
        FCorners.Rotate(parts.Rotation * s);
        TransformedRedraw(dkHalf);
        if (t >= 1 || IsTerminated()) break;
      }
    }
    // The exact target replaces the last animated frame, and also serves when nothing was
    // animated. It must be in place before the enumeration, because TUpdateIndexAction builds its
    // mapping from FCorners.
    for (int i = 0; i < 3; ++i) FCorners.SetCorner(i, target.GetCorner(i));
    if (OnBeforeIndexUpdate) OnBeforeIndexUpdate(this);
    TUpdateIndexAction action(*this);
    FLayers.Enumerate(action);
    // The images now hold the new view themselves; corners left in place would apply it a second
    // time.
    FCorners.Reset();
  }
  // Outside the pause's scope, since Invalidate drops what it is given during a pause.
  InvalidateAll();
}

// ---- TUpdateIndexAction

TUpdateIndexAction::TUpdateIndexAction(TUpdateManager& manager)
    : TLayerEnumerator(manager.GetTransformAllLayers() ? 0 : emSkipLocked), FManager(manager) {}

void TUpdateIndexAction::VisitLayer(TLayerEngine& layer) {
  TLayerImage& image = layer.GetImage();
  TLocker<TLayerImage> lock(image);
  const int32_t width = image.GetWidth();
  // Built with the image's own size, which may differ from the display's, because the sources are
  // pixels of that same image.
  const TViewMapping mapping(FManager.FCorners, width, image.GetHeight());
  image.Resample([&](int32_t y, int64_t* sources) {
    const TSampleRun run = mapping.MapRun(0, y, width, 1, width, image.GetHeight());
    // A source is the pixel's index in row order: row 3, column 5 at width 100 is 305, computed in
    // 64 bits so that large images do not overflow. Entries outside the run are left as Resample
    // supplied them.
    for (int32_t k = run.First; k < run.Last; ++k)
      sources[k] = static_cast<int64_t>(run.RowAt(k)) * width + run.ColumnAt(k);
  });
}

}  // namespace zv
