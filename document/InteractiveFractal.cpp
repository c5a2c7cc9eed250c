#include "document/InteractiveFractal.h"

#include <algorithm>
#include <cmath>

#include "engine/FracEngine.h"
#include "engine/FracMapping.h"
#include "engine/FracResume.h"
#include "platform/Stream.h"

namespace zv {

namespace {

// Successive keyboard pans carry this tag, so they extend one undo step.
const char KeyboardPanTag = 0;

// Turns the view corners into the pixel points of each layer and gives its mapping those locations.
class TZoomOutAction : public TLayerEnumerator {
public:
  TZoomOutAction(const TAnimatedCorners& corners, int32_t width, int32_t height, uint8_t mode) : TLayerEnumerator(mode) {
    for (int i = 0; i < 3; ++i) {
      const TViewPoint c = corners.GetCorner(i);
      FPoints[i] = {c.X * height + width / 2.0, c.Y * height + height / 2.0};
    }
  }

  void VisitLayer(TLayerEngine& layer) override {
    layer.SetClearOnStart(false);
    TMapping& mapping = layer.GetMapping();
    // All three from the old location before any corner changes it.
    TComplexValue locations[3];
    for (int i = 0; i < 3; ++i) mapping.PixelToLocation(locations[i], FPoints[i].X, FPoints[i].Y);
    TUpdateBatch update(mapping);
    for (int i = 0; i < 3; ++i) mapping.Corner(i).Assign(locations[i]);
    update.Commit();
  }

private:
  TViewPoint FPoints[3];
};

// Stops the layers for the scope and resumes them at its end.
class TStoppedLayers {
public:
  explicit TStoppedLayers(TCustomFractal& fractal) : FFractal(fractal) { FFractal.StopLayers(); }
  ~TStoppedLayers() { FFractal.ResumeLayers(); }
  TStoppedLayers(const TStoppedLayers&) = delete;
  TStoppedLayers& operator=(const TStoppedLayers&) = delete;

private:
  TCustomFractal& FFractal;
};

}  // namespace

TInteractiveFractal::TInteractiveFractal() = default;

void TInteractiveFractal::SetActiveView(bool active) {
  if (active == FActiveView) return;
  FActiveView = active;
  NotifyPolicyManager();
}

void TInteractiveFractal::SetPreviewCorners(const TAnimatedCorners& corners) {
  TUpdateManager* manager = GetUpdateManager();
  if (manager) manager->SetPreviewCorners(corners);
}

void TInteractiveFractal::ApplyToLayers(const TAnimatedCorners& corners, uint8_t mode) {
  TZoomOutAction action(corners, GetWidth(), GetHeight(), mode);
  GetLayers().Enumerate(action);
}

void TInteractiveFractal::ApplyCorners(const TAnimatedCorners& corners, const std::string& caption, bool final,
                                       bool animate) {
  if (!IsEditable()) return;
  if (!final) {
    SetPreviewCorners(corners);
    return;
  }
  InsideFractalUpdate(*this, caption, [&] {
    TStoppedLayers stopped(*this);
    // The images as they were, before the transition moves them, belong to the state being left; a
    // change that extends the current step (keyboard pans) keeps the images its step began with.
    if (!IsMergingChange()) StoreLayerImages();
    if (TUpdateManager* manager = GetUpdateManager()) manager->AnimateTransition(corners, animate);
    TAnimatedCorners inverse(corners.GetAspect());
    inverse.Assign(corners);
    inverse.Invert();
    ApplyToLayers(inverse, emSkipLocked);
  });
}

void TInteractiveFractal::BeginDrag(uint8_t kind, int32_t x, int32_t y) {
  BeginDragState(FDrag, kind, GetWidth(), GetHeight(), x, y);
  StopLayers();
}

void TInteractiveFractal::DragTo(int32_t x, int32_t y, uint8_t modifiers) {
  // A modifier pressed or released over the same point changes the step too (Shift snaps, Alt squeezes).
  if (FDrag.Kind == dkNoDrag || (x == FDrag.LastX && y == FDrag.LastY && modifiers == FDrag.LastModifiers)) return;
  TAnimatedCorners corners;
  const std::string caption = DragCorners(FDrag, GetWidth(), GetHeight(), x, y, modifiers, corners);
  ApplyCorners(corners, caption, false, false);
}

void TInteractiveFractal::EndDrag(int32_t x, int32_t y, uint8_t modifiers) {
  if (FDrag.Kind == dkNoDrag) return;
  TAnimatedCorners corners;
  const std::string caption = DragCorners(FDrag, GetWidth(), GetHeight(), x, y, modifiers, corners);
  FDrag.Kind = dkNoDrag;
  if (corners.IsIdentity()) {
    // Nothing moved: the old picture stays and its calculation goes on.
    SetPreviewCorners(TAnimatedCorners(corners.GetAspect()));
    ResumeLayers();
    return;
  }
  ApplyCorners(corners, caption, true, false);
}

void TInteractiveFractal::CancelDrag() {
  if (FDrag.Kind == dkNoDrag) return;
  FDrag.Kind = dkNoDrag;
  SetPreviewCorners(TAnimatedCorners(ViewAspect(GetWidth(), GetHeight())));
  ResumeLayers();
}

void TInteractiveFractal::ZoomInAt(int32_t x, int32_t y, double factor, bool keepPoint) {
  TAnimatedCorners corners(ViewAspect(GetWidth(), GetHeight()));
  const std::string caption = ZoomCornersAt(corners, GetWidth(), GetHeight(), x, y, factor, keepPoint);
  ApplyCorners(corners, caption, true, true);
}

void TInteractiveFractal::ZoomOutAt(int32_t x, int32_t y, double factor, bool keepPoint) {
  ZoomInAt(x, y, 1 / factor, keepPoint);
}

void TInteractiveFractal::Pan(int32_t dx, int32_t dy) {
  TAnimatedCorners corners(ViewAspect(GetWidth(), GetHeight()));
  PanCorners(corners, GetWidth(), GetHeight(), dx, dy);
  SetChangeTag(&KeyboardPanTag);
  ApplyCorners(corners, "Pan", true, false);
}

void TInteractiveFractal::ZoomInToCorners(const TAnimatedCorners& corners, bool sameSize, bool crop) {
  InsideFractalUpdate(*this, "Zoom In", [&] {
    TStoppedLayers stopped(*this);
    StoreLayerImages();
    if (TUpdateManager* manager = GetUpdateManager()) manager->AnimateTransition(corners, sameSize);
    TAnimatedCorners inverse(corners.GetAspect());
    inverse.Assign(corners);
    inverse.Invert();
    ApplyToLayers(inverse, crop ? 0 : emSkipLocked);
  });
}

void TInteractiveFractal::ZoomOutToCorners(const TAnimatedCorners& corners, bool sameSize) {
  InsideFractalUpdate(*this, "Zoom Out", [&] {
    TStoppedLayers stopped(*this);
    StoreLayerImages();
    TAnimatedCorners inverse(corners.GetAspect());
    inverse.Assign(corners);
    inverse.Invert();
    if (TUpdateManager* manager = GetUpdateManager()) manager->AnimateTransition(inverse, sameSize);
    ApplyToLayers(corners, emSkipLocked);
  });
}

namespace {

// The resume state of a layer cropped to the rectangle: its strips move with the image and are cut
// to it, so the state fits the new size; a strip that had not finished starts again, since its resume
// point may lie outside.
void CropResumeState(TMemoryStream& state, const TRect& bounds, const TRect& rect) {
  state.SetPosition(0);
  TLayerResumeRecord record = ReadLayerResumeRecord(state, bounds);
  std::vector<TStripRecord> strips;
  for (TStripRecord strip : record.Engine.Strips) {
    const TRect cut{std::max(strip.Rect.Left, rect.Left) - rect.Left, std::max(strip.Rect.Top, rect.Top) - rect.Top,
                    std::min(strip.Rect.Right, rect.Right) - rect.Left, std::min(strip.Rect.Bottom, rect.Bottom) - rect.Top};
    if (cut.Width() <= 0 || cut.Height() <= 0) continue;
    strip.Rect = cut;
    if (strip.State != ssDone) strip = TStripRecord{cut};
    strips.push_back(strip);
  }
  record.Engine.Strips = std::move(strips);
  TMemoryStream cropped;
  WriteLayerResumeRecord(cropped, record);
  state.SetSize(0);
  state.SetPosition(0);
  cropped.SetPosition(0);
  state.CopyFrom(cropped, cropped.GetSize());
  state.SetPosition(0);
}

}  // namespace

void TInteractiveFractal::CropToRect(const TRect& rect) {
  const int32_t width = GetWidth(), height = GetHeight();
  const int32_t newWidth = rect.Right - rect.Left, newHeight = rect.Bottom - rect.Top;
  if (auto refusal = CheckNewImageSize(newWidth, newHeight)) throw Exception(*refusal);
  const bool wasCalculating = IsCalculating();
  StopLayers();
  const bool retain =
      rect.Left >= 0 && rect.Top >= 0 && rect.Right <= width && rect.Bottom <= height && !wasCalculating;
  InsideFractalUpdate(*this, "Crop", [&] {
    if (TUpdateManager* manager = GetUpdateManager()) {
      manager->BeginPause();
      StoreLayerImages();
      manager->EndPause();
    }
    const TLayerRefList& flat = GetFlatList();
    for (int i = -1; flat.NextLayer(i);) {
      TLayerEngine& layer = *flat.Layers(i);
      TMemoryStream state;
      const TRect bounds = layer.GetCalculationRect();
      if (retain) layer.WriteResumeState(state);
      TMapping& mapping = layer.GetMapping();
      // The old pixel scale gives the magnification that keeps the kept pixels where they were,
      // whatever the new aspect.
      const long double scale = mapping.Scale();
      TComplexValue centre;
      mapping.PixelToLocation(centre, (rect.Left + rect.Right) / 2, (rect.Top + rect.Bottom) / 2);
      TUpdateBatch update(mapping);
      mapping.Center().SetTexts(centre.GetRealText(), centre.GetImagText());
      if (scale > 0)
        mapping.Magnification().SetValue(int64_t{newHeight} * 4 < int64_t{newWidth} * 3 ? 3 / (scale * newHeight)
                                                                                         : 4 / (scale * newWidth));
      update.Commit();
      if (retain) {
        layer.CropToRect(rect);
        CropResumeState(state, bounds, rect);
        layer.ReadResumeState(state);
      } else {
        layer.SetClearOnStart(true);
      }
    }
    SetImageSize(newWidth, newHeight);
  });
  ResumeLayers();
}

}  // namespace zv
