/*
 * Turns mouse drags, keys and the selection box into corner sets and new image sizes. A view drag
 * starts with BeginDragState, and each DragCorners call then rebuilds the corners from the press
 * point and records what was reached. For the box, a screen point goes through ToLocal and
 * HitTest, SelectPressState picks the drag state, and DragTo changes the shape. SelectionZoom
 * finally derives the size, checks it and takes the corners from GetCorners. Pixels become corner
 * units by dividing by the image height, so the image size must be set and not zero.
 */
#include "document/FractalGeometry.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "document/FracMain.h"
#include "foundation/GenUtils.h"

namespace zv {

namespace {

constexpr double Pi = std::numbers::pi;
constexpr int HitTolerance = 8;
constexpr int MinHalf = 4;

// Rounds to the nearest multiple of 45 degrees: 50 degrees gives 45, 70 gives 90.
double SnapToEighth(double angle) { return std::round(angle / (Pi / 4)) * (Pi / 4); }

// Halves round away from zero (2.5 to 3, -2.5 to -3), so mirrored coordinates stay mirrored.
int32_t RoundInt(double value) { return static_cast<int32_t>(std::lround(value)); }

// The box code takes the tangent of the skew, which grows without bound towards 90 degrees; the
// limit keeps it finite.
double LimitSkew(double angle) { return std::clamp(angle, -MaxSkewAngle, MaxSkewAngle); }

}  // namespace

// ---- drags

void BeginDragState(TViewDragState& state, uint8_t kind, int32_t width, int32_t height, int32_t x, int32_t y) {
  // Clears the results of an earlier drag, which would otherwise stay in the fields that the new
  // kind does not write.
  state = TViewDragState();
  state.Kind = kind;
  state.DownX = state.LastX = x;
  state.DownY = state.LastY = y;
  // Measured exactly as in the rotate drag, halved centre included, so that returning to the press
  // point gives a rotation of 0.
  state.StartAngle = VectorAngle(x - width / 2, y - height / 2);
}

// Scales each corner's distance from the point. On 800 x 600 the pixel (700, 300) is (0.5, 0);
// with factor 2 a corner at X -0.5 goes to -2, and adding the point back gives -1.5. Without that
// last step the point itself lands on 0, the centre. It works on the corners as they are, so a
// caller wanting a fresh zoom resets them first.
std::string ZoomCornersAt(TAnimatedCorners& corners, int32_t width, int32_t height, int32_t x, int32_t y, double factor,
                          bool keepPoint) {
  const double h = height;
  const double px = (x - width / 2.0) / h, py = (y - height / 2.0) / h;
  for (int i = 0; i < 3; ++i) {
    const TViewPoint c = corners.GetCorner(i);
    TViewPoint moved{(c.X - px) * factor, (c.Y - py) * factor};
    if (keepPoint) moved = {moved.X + px, moved.Y + py};
    corners.SetCorner(i, moved);
  }
  return factor >= 1 ? "Zoom In" : "Zoom Out";
}

// Both distances are divided by the height, the unit of the corners: 60 pixels on a 600 high image
// are 0.1, across as well as down.
void PanCorners(TAnimatedCorners& corners, int32_t /*width*/, int32_t height, int32_t dx, int32_t dy) {
  corners.Translate(static_cast<double>(dx) / height, static_cast<double>(dy) / height);
}

std::string DragCorners(TViewDragState& state, int32_t width, int32_t height, int32_t x, int32_t y, uint8_t modifiers,
                        TAnimatedCorners& corners) {
  // Starting from reset corners makes the result depend on the whole way from the press point, so
  // repeated mouse moves do not add up.
  corners.SetAspect(ViewAspect(width, height));
  corners.Reset();
  state.LastX = x;
  state.LastY = y;
  state.LastModifiers = modifiers;
  const bool shift = modifiers & kmShift, ctrl = modifiers & kmCtrl, alt = modifiers & kmAlt;
  const int32_t dx = x - state.DownX, dy = y - state.DownY;
  switch (state.Kind) {
    case dkZoomDrag:
      // Exponential, so the factor stays positive and equal ways up and down cancel: 100 pixels up
      // give about 2.72, 100 down about 0.37. Ctrl makes the same factor need 400 pixels.
      state.ZoomFactor = std::exp((state.DownY - y) / (ctrl ? 400.0 : 100.0));
      // Zooms about the press point, not the present one, so the fixed point does not wander
      // during the drag.
      return ZoomCornersAt(corners, width, height, state.DownX, state.DownY, state.ZoomFactor, true);
    case dkPanDrag:
      // Integer division keeps the pan in whole pixels and drops the rest towards zero: 7 gives 1,
      // -7 gives -1.
      state.PanX = ctrl ? dx / 4 : dx;
      state.PanY = ctrl ? dy / 4 : dy;
      PanCorners(corners, width, height, state.PanX, state.PanY);
      return "Pan";
    case dkRotateDrag: {
      double angle = state.StartAngle - VectorAngle(x - width / 2, y - height / 2);
      // Shift snaps the turn made since the press, not the direction of the pointer.
      if (shift) angle = SnapToEighth(angle);
      state.Rotation = angle;
      corners.Rotate(angle);
      return "Rotate";
    }
    case dkStretchDrag: {
      // The distance from the press point sets the strength and is never negative, so the factor
      // is at least 1; Alt takes the reciprocal to compress instead. The products are formed as
      // doubles, so they cannot overflow an int.
      double factor = std::exp(std::sqrt(double(dx) * dx + double(dy) * dy) / 400.0);
      if (alt) factor = 1 / factor;
      double angle = VectorAngle(dy, dx);
      if (shift) angle = SnapToEighth(angle);
      state.StretchFactor = factor;
      state.StretchAngle = angle;
      // Turning the chosen direction onto the stretch axis and back afterwards stretches along
      // that direction without leaving the picture rotated.
      corners.Rotate(-angle);
      corners.Stretch(factor);
      corners.Rotate(angle);
      return "Stretch";
    }
    case dkSkewDrag: {
      const int32_t c = height / 2;
      const bool right = x > state.DownX;
      double angle;
      // Both arguments are kept non-negative and the sign is set outside. It is opposite above and
      // below the centre row, because a skew moves the two halves in opposite directions.
      if (y > c)
        angle = right ? -VectorAngle(x - state.DownX, y - c) : VectorAngle(state.DownX - x, y - c);
      else
        angle = right ? VectorAngle(x - state.DownX, c - y) : -VectorAngle(state.DownX - x, c - y);
      angle = LimitSkew(angle);
      state.SkewAngle = angle;
      corners.Skew(-angle);
      return "Skew";
    }
    // Any other kind leaves the corners reset and returns an empty caption.
    default:
      return {};
  }
}

std::optional<std::string> CheckNewImageSize(int64_t width, int64_t height) {
  // The sides are tested before the product, so only sides within the limits are multiplied. The
  // 64-bit parameters let a computed size be refused before it is narrowed.
  if (width >= 1 && height >= 1 && width <= MaxDocumentSide && height <= MaxDocumentSide &&
      width * height <= MaxDocumentPixels)
    return std::nullopt;
  return "The image size " + std::to_string(width) + " x " + std::to_string(height) + " is out of range";
}

// ---- the selection box

int32_t TSelectionGeometry::LocalRight() const {
  // On 800 x 600 a Half of 100 with Stretch 1 gives 133, and with Stretch 1.5 gives 200.
  return RoundInt(Half * Stretch * ImageWidth / static_cast<double>(ImageHeight));
}

// The X offset cancels the extra skew of standing above the edge. With Half 50 and a skew tangent
// of 0.5 the handle is (10, -70); ToScreen shears it to -35 + 10 = -25, the same as the middle of
// the top edge.
TIntPoint TSelectionGeometry::Handle() const {
  const int32_t m = std::min(Half, 20);
  return {RoundInt(std::tan(Skew) * m), -Half - m};
}

// Skews first, then rotates, then moves to the centre; ToLocal undoes these in reverse and must
// change along with it.
TIntPoint TSelectionGeometry::ToScreen(TIntPoint local) const {
  const double a = std::tan(Skew) * local.Y + local.X;
  const double c = std::cos(Rotation), s = std::sin(Rotation);
  return {RoundInt(a * c - s * local.Y) + CentreX, RoundInt(c * local.Y + s * a) + CentreY};
}

TIntPoint TSelectionGeometry::ToLocal(TIntPoint screen) const {
  const double dx = screen.X - CentreX, dy = screen.Y - CentreY;
  const double c = std::cos(Rotation), s = std::sin(Rotation);
  // Y comes first because the skew to take off X depends on it. Both directions round, so a round
  // trip can be off by a pixel.
  const int32_t ly = RoundInt(c * dy - s * dx);
  return {RoundInt(dx * c + dy * s - std::tan(Skew) * ly), ly};
}

void TSelectionGeometry::ScreenPoints(TIntPoint (&points)[6]) const {
  const int32_t right = LocalRight();
  points[0] = ToScreen({-right, -Half});
  points[1] = ToScreen({right, -Half});
  points[2] = ToScreen({right, Half});
  points[3] = ToScreen({-right, Half});
  points[4] = ToScreen(Handle());
  points[5] = ToScreen({0, -Half});
}

bool TSelectionGeometry::Contains(TIntPoint local) const {
  const int32_t right = LocalRight();
  return local.X >= -right && local.X <= right && local.Y >= -Half && local.Y <= Half;
}

// The order of the tests decides overlaps: corners, sides, top and bottom, then the handle. Edges
// are hit from both sides, but a corner needs the point inside the box. With Half 100 and right
// 133, (130, -95) is a corner, while (130, -103) is only the top edge.
int TSelectionGeometry::HitTest(TIntPoint local) const {
  const int32_t right = LocalRight();
  const TIntPoint handle = Handle();
  const bool nearHandle =
      std::abs(local.X - handle.X) <= HitTolerance && std::abs(local.Y - handle.Y) <= HitTolerance;
  const bool between = local.X >= -right && local.X <= right;
  const bool within = local.Y >= -Half && local.Y <= Half;
  const bool nearTop = between && std::abs(local.Y + Half) <= HitTolerance;
  const bool nearBottom = between && std::abs(local.Y - Half) <= HitTolerance;
  const bool nearLeft = within && std::abs(local.X + right) <= HitTolerance;
  const bool nearRight = within && std::abs(local.X - right) <= HitTolerance;
  if ((nearBottom && nearLeft) || (nearTop && nearRight)) return htCornerCross;
  if ((nearTop && nearLeft) || (nearBottom && nearRight)) return htCornerMain;
  if (nearLeft || nearRight) return htSide;
  if (nearTop || nearBottom) return htTopBottom;
  if (nearHandle) return htHandle;
  return Contains(local) ? htNone : htOutside;
}

// Image height over box height: 600 with Half 100 gives 3.
double TSelectionGeometry::Magnification() const { return ImageHeight / (2.0 * Half); }

void TSelectionGeometry::Open(int32_t cx, int32_t cy, int32_t half) {
  CentreX = cx;
  CentreY = cy;
  Half = half;
  Rotation = 0;
  Stretch = 1;
  Skew = 0;
}

void TSelectionGeometry::OpenDefault() { Open(ImageWidth / 2, ImageHeight / 2, ImageHeight / 6); }

void TSelectionGeometry::Reset() { Open(ImageWidth / 2, ImageHeight / 2, ImageWidth / 6); }

// The local point is taken with the shape as it was before this step; the copy tells at the end
// whether anything changed.
bool TSelectionGeometry::DragTo(uint8_t state, TIntPoint point, TIntPoint grab, double grabAngle) {
  const TSelectionGeometry before = *this;
  const double w = ImageWidth, h = ImageHeight;
  const TIntPoint local = ToLocal(point);
  switch (state) {
    case ssMoving:
      // The inner maximum keeps the upper bound from falling below 0, as clamp needs ordered
      // bounds.
      CentreX = std::clamp(point.X - grab.X, 0, std::max(ImageWidth - 1, 0));
      CentreY = std::clamp(point.Y - grab.Y, 0, std::max(ImageHeight - 1, 0));
      break;
    case ssResizing: {
      // Inverts LocalRight to find the half height that would put the side under the pointer; the
      // larger demand wins. On 800 x 600 with Stretch 1, (200, 90) gives 150 against 90, so Half
      // becomes 150.
      const int32_t lx = RoundInt(h * local.X / (w * Stretch));
      Half = std::clamp(std::max(std::abs(lx), std::abs(local.Y)), MinHalf, std::max(ImageHeight, MinHalf));
      break;
    }
    case ssRotating:
      Rotation = VectorAngle(point.X - CentreX, CentreY - point.Y) - grabAngle;
      break;
    case ssStretching:
      // LocalRight solved for Stretch: on 800 x 600 with Half 100, a local X of 200 gives 1.5.
      Stretch = std::clamp(std::abs(local.X) * h / (w * Half), double(MinHalf) / Half, w / Half);
      break;
    case ssHeight: {
      const int32_t d = std::clamp(std::abs(local.Y), MinHalf, std::max(ImageHeight, MinHalf));
      // Keeps Half times Stretch, and so the width, unchanged: Half 100 with Stretch 1 becomes 50
      // with 2. It needs the old Half, so it comes before the assignment.
      Stretch = Half * Stretch / d;
      Half = d;
      break;
    }
    case ssFreeResizing: {
      const int32_t d = std::clamp(std::abs(local.Y), MinHalf, std::max(ImageHeight, MinHalf));
      // Width and height follow the pointer separately, so the stretch is worked out against the
      // new half height.
      Stretch = std::clamp(std::abs(local.X) * h / (d * w), double(MinHalf) / d, w / d);
      Half = d;
      break;
    }
    case ssSkewing:
      // Makes the middle of the top edge follow the pointer along the box's own horizontal. The
      // edge lies at -Half, hence the sign: 50 pixels to the right with Half 100 give a tangent of
      // -0.5.
      Skew = LimitSkew(
          std::atan((std::cos(Rotation) * (point.X - CentreX) + std::sin(Rotation) * (point.Y - CentreY)) / -double(Half)));
      break;
    default:
      return false;
  }
  return before.CentreX != CentreX || before.CentreY != CentreY || before.Half != Half ||
         before.Rotation != Rotation || before.Stretch != Stretch || before.Skew != Skew;
}

// The limits at the end apply after every key, not just to the value it changed. They differ from
// those of DragTo: on a 600 high image a box dragged to Half 500 drops to 300 at the next key.
void TSelectionGeometry::KeyStep(TSelectKey key, uint8_t modifiers) {
  const bool ctrl = modifiers & kmCtrl, shift = modifiers & kmShift;
  const int32_t step = ctrl ? 1 : 5;
  const double angle = (ctrl ? 1.0 : 5.0) * Pi / 180;
  const double factor = ctrl ? 1.02 : 1.1;
  switch (key) {
    case TSelectKey::PageUp: Half -= step; break;
    case TSelectKey::PageDown: Half += step; break;
    case TSelectKey::End: Skew -= angle; break;
    case TSelectKey::Home: Skew += angle; break;
    case TSelectKey::Left: CentreX -= step; break;
    case TSelectKey::Right: CentreX += step; break;
    case TSelectKey::Up:
      if (shift)
        Stretch /= factor;
      else
        CentreY -= step;
      break;
    case TSelectKey::Down:
      if (shift)
        Stretch *= factor;
      else
        CentreY += step;
      break;
    case TSelectKey::Insert: Stretch /= factor; break;
    case TSelectKey::Delete: Stretch *= factor; break;
    case TSelectKey::Plus: Rotation += angle; break;
    case TSelectKey::Minus: Rotation -= angle; break;
  }
  Rotation = WrapAngle(Rotation);
  Half = std::clamp(Half, MinHalf, std::max(ImageHeight / 2, MinHalf));
  CentreX = std::clamp(CentreX, 0, ImageWidth);
  CentreY = std::clamp(CentreY, 0, ImageHeight);
  Stretch = std::clamp(Stretch, 0.1, 10.0);
  Skew = LimitSkew(Skew);
}

// Places the full frame on the box in the order skew, rotate, move, as ToScreen does, and then
// inverts that placement. Half 100 on a 600 high image scales by 1/3 before the inversion. Without
// stretched the box's Stretch is ignored, and the caller has to allow for it.
void TSelectionGeometry::GetCorners(TAnimatedCorners& corners, bool stretched) const {
  const double w = ImageWidth, h = ImageHeight;
  corners.SetAspect(ViewAspect(ImageWidth, ImageHeight));
  corners.Reset();
  corners.Scale(2.0 * Half / h);
  if (stretched) corners.Stretch(Stretch);
  corners.Skew(Skew);
  corners.Rotate(Rotation);
  corners.Translate((CentreX - w / 2) / h, (CentreY - h / 2) / h);
  corners.Invert();
}

uint8_t SelectPressState(int hit, bool ctrl) {
  if (hit > 0 && ctrl) {
    // Indexed by the hit value, so it must keep the order of the ht constants; entry 0 is never
    // read.
    static constexpr uint8_t withCtrl[] = {0, ssHeight, ssStretching, ssFreeResizing, ssFreeResizing, ssSkewing};
    return withCtrl[hit];
  }
  if (hit >= htTopBottom && hit <= htCornerCross) return ssResizing;
  if (hit == htHandle) return ssRotating;
  // A press inside the box moves it with or without Ctrl, since htNone fails the first test.
  return hit == htNone ? ssMoving : ssInactive;
}

// DragTo subtracts this angle again, so the first move continues from the present rotation instead
// of jumping.
double SelectGrabAngle(const TSelectionGeometry& box, TIntPoint point) {
  return VectorAngle(point.X - box.CentreX, box.CentreY - point.Y) - box.Rotation;
}

TSelectZoomResult SelectionZoom(const TSelectionGeometry& box, TSelectZoom kind, bool stretchFlag) {
  TSelectZoomResult result;
  const double w = box.ImageWidth, h = box.ImageHeight, r = box.Stretch;
  int64_t newWidth = box.ImageWidth, newHeight = box.ImageHeight;
  // Returns true when the size is refused. It reads the sizes at the time of the call, so they
  // must be final by then, and narrows them only after the check.
  auto refuseUnless = [&]() {
    if (auto refusal = CheckNewImageSize(newWidth, newHeight)) {
      result.Refusal = *refusal;
      return true;
    }
    result.NewWidth = static_cast<int32_t>(newWidth);
    result.NewHeight = static_cast<int32_t>(newHeight);
    result.SameSize = newWidth == box.ImageWidth && newHeight == box.ImageHeight;
    return false;
  };
  switch (kind) {
    case TSelectZoom::In:
      if (!stretchFlag) {
        // The new image takes the box's proportions by shrinking one side: 800 x 600 becomes 800 x
        // 300 for Stretch 2 and 400 x 600 for 0.5.
        if (r > 1)
          newHeight = std::llround(h / r);
        else
          newWidth = std::llround(r * w);
      }
      if (refuseUnless()) return result;
      box.GetCorners(result.Corners, stretchFlag);
      if (!stretchFlag) {
        // The outer test looks at the old image's shape, the inner ones at the new shape. On 800 x
        // 600, Stretch 2 needs no scaling, while 0.5 scales by 600 / 300 = 2.
        if (h > 0.75 * w) {
          if (r > 1)
            result.Corners.Scale(h > r * 0.75 * w ? 1 / r : 0.75 * w / h);
          else
            result.Corners.Scale(1 / r);
        } else if (r < 1 && h > r * 0.75 * w) {
          result.Corners.Scale(h / (r * 0.75 * w));
        }
      }
      return result;
    case TSelectZoom::Out:
      if (!stretchFlag) {
        // The reciprocal proportions of zooming in: Stretch 2 turns 800 x 600 into 400 x 600.
        if (r > 1)
          newWidth = std::llround(w / r);
        else
          newHeight = std::llround(r * h);
      }
      if (refuseUnless()) return result;
      box.GetCorners(result.Corners, stretchFlag);
      if (!stretchFlag) {
        if (h > 0.75 * w) {
          if (r >= 1)
            result.Corners.Scale(1 / r);
          else
            result.Corners.Scale(0.75 * w >= r * h ? h / (0.75 * w) : 1 / r);
        } else if (r > 1 && 0.75 * w < r * h) {
          result.Corners.Scale(0.75 * w / (r * h));
        }
      }
      return result;
    case TSelectZoom::Crop: {
      const double magnification = box.Magnification();
      // Below 0.01 radians, about 0.6 degrees, the box counts as upright and a plain rectangle is
      // returned, without corners.
      if (std::fabs(box.Rotation) < 0.01 && std::fabs(box.Skew) < 0.01) {
        const double half = h / (2 * magnification);
        const int64_t halfWidth = std::llround(r * half * w / h), halfHeight = std::llround(half);
        result.IsRect = true;
        result.Left = static_cast<int32_t>(box.CentreX - halfWidth);
        result.Top = static_cast<int32_t>(box.CentreY - halfHeight);
        result.Right = static_cast<int32_t>(box.CentreX + halfWidth);
        result.Bottom = static_cast<int32_t>(box.CentreY + halfHeight);
        // Twice the rounded half, so that the size equals the rectangle's: 133 gives 266, not 267.
        newWidth = 2 * halfWidth;
        newHeight = 2 * halfHeight;
        // The result needs no test here, as both outcomes return; IsRect is already set, so a
        // caller looks at Refusal first.
        refuseUnless();
        return result;
      }
      // The size the box covers in the old picture: on 800 x 600 with magnification 3 and Stretch
      // 1.5 it is 400 x 200.
      newWidth = std::llround(r * w / magnification);
      newHeight = std::llround(h / magnification);
      if (refuseUnless()) return result;
      box.GetCorners(result.Corners, false);
      const double f = r > 1 ? std::min(1.0, h / (r * 0.75 * w)) : std::max(1.0, 0.75 * w / h);
      result.Corners.Scale(1 / (r * f));
      return result;
    }
  }
  return result;
}

}  // namespace zv
