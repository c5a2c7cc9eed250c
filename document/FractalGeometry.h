#pragma once
// The geometry of the fractal window, free of Qt so that the driver reaches it: the corner sets that
// mouse drags, zooms at a point and keyboard pans give, the selection box's shape, its hit test and
// keyboard steps, and the sizes and corner sets of zooming into, out of and cropping to a selection.
//
// A corner set holds the three corners top left, top right and bottom right of the old picture in the
// new view, in units of the image height with the origin at the image centre.
#include <cstdint>
#include <optional>
#include <string>

#include "engine/FracCorners.h"

namespace zv {

// Drag kinds.
constexpr uint8_t dkNoDrag = 0;
constexpr uint8_t dkZoomDrag = 1;
constexpr uint8_t dkPanDrag = 2;
constexpr uint8_t dkRotateDrag = 3;
constexpr uint8_t dkStretchDrag = 4;
constexpr uint8_t dkSkewDrag = 5;

// Modifier bits of a drag or a key.
constexpr uint8_t kmShift = 1;
constexpr uint8_t kmAlt = 2;
constexpr uint8_t kmCtrl = 4;

// Skews and selection skews stop at 81 degrees.
constexpr double MaxSkewAngle = 81.0 * 3.14159265358979323846 / 180.0;

// What a drag has reached, for the status bar and for the corner set.
struct TViewDragState {
  uint8_t Kind = dkNoDrag;
  int32_t DownX = 0;
  int32_t DownY = 0;
  int32_t LastX = 0;
  int32_t LastY = 0;
  uint8_t LastModifiers = 0;
  double StartAngle = 0;
  double ZoomFactor = 1;
  int32_t PanX = 0;
  int32_t PanY = 0;
  double Rotation = 0;
  double SkewAngle = 0;
  double StretchAngle = 0;
  double StretchFactor = 1;
};

// Starts a drag of the kind at the down point on a W x H image.
void BeginDragState(TViewDragState& state, uint8_t kind, int32_t width, int32_t height, int32_t x, int32_t y);
// The corner set of the drag at the point with the modifiers; returns the undo caption of the step.
std::string DragCorners(TViewDragState& state, int32_t width, int32_t height, int32_t x, int32_t y, uint8_t modifiers,
                        TAnimatedCorners& corners);

// Zoom at a pixel with factor f: the point stays in place, or becomes the new centre. Returns the
// caption, "Zoom In" for f >= 1, else "Zoom Out".
std::string ZoomCornersAt(TAnimatedCorners& corners, int32_t width, int32_t height, int32_t x, int32_t y, double factor,
                          bool keepPoint);
// A keyboard pan by whole pixels.
void PanCorners(TAnimatedCorners& corners, int32_t width, int32_t height, int32_t dx, int32_t dy);

// A size the document may take: both sides 1 .. MaxDocumentSide and at most MaxDocumentPixels; the
// refusal names the size.
std::optional<std::string> CheckNewImageSize(int64_t width, int64_t height);

// ---- the selection box

// Selection states.
constexpr uint8_t ssInactive = 0;
constexpr uint8_t ssIdle = 1;
constexpr uint8_t ssMoving = 2;
constexpr uint8_t ssResizing = 3;
constexpr uint8_t ssRotating = 4;
constexpr uint8_t ssStretching = 5;
constexpr uint8_t ssHeight = 6;
constexpr uint8_t ssFreeResizing = 7;
constexpr uint8_t ssSkewing = 8;

// Hit test results.
constexpr int htOutside = -1;  // not a hit, outside the box
constexpr int htNone = 0;      // not a hit, inside the box
constexpr int htTopBottom = 1;
constexpr int htSide = 2;
constexpr int htCornerMain = 3;   // top left or bottom right
constexpr int htCornerCross = 4;  // bottom left or top right
constexpr int htHandle = 5;

struct TIntPoint {
  int32_t X = 0;
  int32_t Y = 0;
  bool operator==(const TIntPoint&) const = default;
};

// Keys the selection box takes from the keyboard.
enum class TSelectKey { PageUp, PageDown, End, Home, Left, Right, Up, Down, Insert, Delete, Plus, Minus };

struct TSelectionGeometry {
  int32_t ImageWidth = 0;
  int32_t ImageHeight = 0;
  int32_t CentreX = 0;
  int32_t CentreY = 0;
  int32_t Half = 4;  // half height in pixels
  double Rotation = 0;
  double Stretch = 1;  // 1 is the image's own aspect
  double Skew = 0;

  // The local rectangle: top -Half, bottom Half, right round(Half s W / H), left -right.
  int32_t LocalRight() const;
  TIntPoint Handle() const;
  TIntPoint ToScreen(TIntPoint local) const;
  TIntPoint ToLocal(TIntPoint screen) const;
  // Top left, top right, bottom right, bottom left, the handle, the middle of the top edge.
  void ScreenPoints(TIntPoint (&points)[6]) const;
  // One of the ht values for a local point; htOutside or htNone when nothing is hit.
  int HitTest(TIntPoint local) const;
  bool Contains(TIntPoint local) const;
  double Magnification() const;

  // Opened at the centre with the half height, no rotation, stretch or skew.
  void Open(int32_t cx, int32_t cy, int32_t half);
  // At the image centre with half height H / 6: a box opened by the mode.
  void OpenDefault();
  // Half height W / 6 (the width), at the image centre.
  void Reset();
  // A drag of a state to a screen point; grab is the moving offset, grabAngle the rotating one.
  // Returns whether a value changed.
  bool DragTo(uint8_t state, TIntPoint point, TIntPoint grab, double grabAngle);
  // A key of the table: steps of 5 pixels, 5 degrees and factor 1.1, with Ctrl 1, 1 and 1.02; then
  // the limits. Shift turns Up and Down into stretch steps.
  void KeyStep(TSelectKey key, uint8_t modifiers);
  // The corner set of the selection for a corner set of aspect W / H.
  void GetCorners(TAnimatedCorners& corners, bool stretched) const;
};

// The state a mouse press on an idle box starts (by the hit test and Ctrl), or ssInactive for a press
// outside, which closes the box.
uint8_t SelectPressState(int hit, bool ctrl);
// The grab angle of a press: the angle of the point about the centre, less the rotation.
double SelectGrabAngle(const TSelectionGeometry& box, TIntPoint point);

// Zoom into, out of or crop to a selection.
enum class TSelectZoom { In, Out, Crop };

struct TSelectZoomResult {
  int32_t NewWidth = 0;
  int32_t NewHeight = 0;
  bool SameSize = false;
  // A crop of a box neither rotated nor skewed keeps the pixels: the rectangle to crop to.
  bool IsRect = false;
  int32_t Left = 0, Top = 0, Right = 0, Bottom = 0;
  TAnimatedCorners Corners;
  // Set when the zoom is refused; nothing else is then meaningful.
  std::string Refusal;
};

// stretchFlag: the zoom stretches the fractal to the box (Stretch Fractal) instead of resizing it.
TSelectZoomResult SelectionZoom(const TSelectionGeometry& box, TSelectZoom kind, bool stretchFlag);

}  // namespace zv
