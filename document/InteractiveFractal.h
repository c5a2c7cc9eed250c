#pragma once
// The document of a fractal window: zoomed, panned, rotated, stretched and skewed by mouse drags with
// a live preview (the display shows the old picture through a corner set), zoomed at a point, panned
// by the keyboard, zoomed to a corner set and cropped. On completion the inverse of the corner set
// gives every editable layer its new location, and the calculation starts over the moved old picture.
#include <cstdint>
#include <string>

#include "document/FracPersistent.h"
#include "document/FractalGeometry.h"

namespace zv {

class TInteractiveFractal : public TPersistentFractal {
public:
  TInteractiveFractal();
  // Stops the layers while this class's overrides are still whole: calculation threads call them.
  ~TInteractiveFractal() override { Shutdown(); }

  bool IsHighPriority() override { return FActiveView; }
  bool IsInteractive() override { return true; }

  bool GetActiveView() const { return FActiveView; }
  void SetActiveView(bool active);

  uint8_t GetDragKind() const { return FDrag.Kind; }
  const TViewDragState& GetDragState() const { return FDrag; }
  void BeginDrag(uint8_t kind, int32_t x, int32_t y);
  void DragTo(int32_t x, int32_t y, uint8_t modifiers);
  void EndDrag(int32_t x, int32_t y, uint8_t modifiers);
  void CancelDrag();

  // Zoom by (setting + 2) at the point: keepPoint leaves it in place, else it becomes the centre.
  void ZoomInAt(int32_t x, int32_t y, double factor, bool keepPoint);
  void ZoomOutAt(int32_t x, int32_t y, double factor, bool keepPoint);
  // A keyboard pan: successive pans merge into one undo step.
  void Pan(int32_t dx, int32_t dy);

  void ZoomInToCorners(const TAnimatedCorners& corners, bool sameSize, bool crop);
  void ZoomOutToCorners(const TAnimatedCorners& corners, bool sameSize);
  // Crops to the pixel rectangle; a complete image inside its bounds keeps its calculated pixels.
  void CropToRect(const TRect& rect);

  // Applies a corner set as a preview, or finally with an undo caption.
  void ApplyCorners(const TAnimatedCorners& corners, const std::string& caption, bool final, bool animate);

private:
  // Gives every layer the location the (inverted) corner set shows; mode 1 skips locked layers.
  void ApplyToLayers(const TAnimatedCorners& corners, uint8_t mode);
  void SetPreviewCorners(const TAnimatedCorners& corners);

  bool FActiveView = false;
  TViewDragState FDrag;
};

}  // namespace zv
