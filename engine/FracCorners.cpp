/*
 * Keeps a transformed image as three corner points and works out which image pixels a row of view
 * pixels sees. The editing operations move the corners and fire OnChange; Decompose turns the
 * corners back into centre, rotation, scale, stretch and skew. TViewMapping builds a matrix from
 * those parts once and stores its inverse. MapRun then applies the inverse to the start of a run,
 * cuts the run to the part on the image with Narrow, and returns a fixed-point start and step.
 */
#include "engine/FracCorners.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace zv {

double ViewAspect(int32_t width, int32_t height) {
  return width > 0 && height > 0 ? static_cast<double>(width) / height : 1.0;
}

// ---- TAnimatedCorners

TAnimatedCorners::TAnimatedCorners(double aspect) : FAspect(aspect) {
  FCorners[0] = {-aspect / 2, -0.5};
  FCorners[1] = {aspect / 2, -0.5};
  FCorners[2] = {aspect / 2, 0.5};
}

void TAnimatedCorners::Changed() {
  if (OnChange) OnChange(this);
}

// OnChange fires once, after the three corners have moved, so a handler does not see a half-moved
// image.
template <class F>
void TAnimatedCorners::Transform(F f) {
  for (TViewPoint& corner : FCorners) corner = f(corner);
  Changed();
}

void TAnimatedCorners::Reset() {
  FCorners[0] = {-FAspect / 2, -0.5};
  FCorners[1] = {FAspect / 2, -0.5};
  FCorners[2] = {FAspect / 2, 0.5};
  Changed();
}

// The source's aspect is taken over too, but not its OnChange: this object's own handler is told.
void TAnimatedCorners::Assign(const TAnimatedCorners& source) {
  FAspect = source.FAspect;
  std::copy(std::begin(source.FCorners), std::end(source.FCorners), std::begin(FCorners));
  Changed();
}

void TAnimatedCorners::SetCorner(int index, const TViewPoint& point) {
  FCorners[index] = point;
  Changed();
}

void TAnimatedCorners::Scale(double factor) {
  Transform([=](TViewPoint p) { return TViewPoint{p.X * factor, p.Y * factor}; });
}

void TAnimatedCorners::Translate(double dx, double dy) {
  Transform([=](TViewPoint p) { return TViewPoint{p.X + dx, p.Y + dy}; });
}

// Y grows downwards in the view, so a positive angle turns the image clockwise: pi / 2 takes (1,
// 0) to (0, 1).
void TAnimatedCorners::Rotate(double radians) {
  const double c = std::cos(radians), s = std::sin(radians);
  Transform([=](TViewPoint p) { return TViewPoint{p.X * c - p.Y * s, p.X * s + p.Y * c}; });
}

void TAnimatedCorners::Skew(double radians) {
  const double t = std::tan(radians);
  Transform([=](TViewPoint p) { return TViewPoint{p.X + t * p.Y, p.Y}; });
}

void TAnimatedCorners::Stretch(double factor) {
  Transform([=](TViewPoint p) { return TViewPoint{p.X * factor, p.Y}; });
}

bool TAnimatedCorners::IsIdentity() const {
  const TAnimatedCorners plain(FAspect);
  // The test is written as a negated <= so that a NaN coordinate counts as a difference.
  for (int i = 0; i < 3; ++i)
    if (!(std::fabs(FCorners[i].X - plain.FCorners[i].X) <= 0.001 &&
          std::fabs(FCorners[i].Y - plain.FCorners[i].Y) <= 0.001))
      return false;
  return true;
}

// Takes the transformation apart from the outside in: move, rotation, stretch, skew. Each part is
// measured after the earlier ones are removed, so the order of the steps matters.
TCornerParts TAnimatedCorners::Decompose() const {
  TCornerParts parts;
  // Corners 0 and 2 are opposite, so their midpoint is the centre of the parallelogram.
  parts.CentreX = (FCorners[0].X + FCorners[2].X) / 2;
  parts.CentreY = (FCorners[0].Y + FCorners[2].Y) / 2;
  TViewPoint c[3];
  for (int i = 0; i < 3; ++i) c[i] = {FCorners[i].X - parts.CentreX, FCorners[i].Y - parts.CentreY};
  // The angle of the top edge; turning back by it makes that edge level, and the remaining height
  // is the scale.
  parts.Rotation = std::atan2(c[1].Y - c[0].Y, c[1].X - c[0].X);
  const double cs = std::cos(-parts.Rotation), sn = std::sin(-parts.Rotation);
  for (TViewPoint& p : c) p = {p.X * cs - p.Y * sn, p.X * sn + p.Y * cs};
  parts.Scale = c[2].Y - c[1].Y;
  // With aspect 2, an upright image 3 wide and 1 high has scale 1 and stretch 3 / (1 x 2) = 1.5. A
  // height of 0 gives an infinity or NaN here, which Build answers with an invalid mapping.
  parts.Stretch = (c[1].X - c[0].X) / (parts.Scale * FAspect);
  for (TViewPoint& p : c) p.X /= parts.Stretch;
  parts.Skew = std::numbers::pi / 2 - std::atan2(c[2].Y - c[1].Y, c[2].X - c[1].X);
  return parts;
}

// The parts are read before Reset overwrites the corners. They are then undone in the opposite
// order to the one that builds the shape (scale, skew, stretch, rotate, move).
void TAnimatedCorners::Invert() {
  const TCornerParts parts = Decompose();
  // Each step fires OnChange, as the operations do one by one.
  Reset();
  Translate(-parts.CentreX, -parts.CentreY);
  Rotate(-parts.Rotation);
  Stretch(1 / parts.Stretch);
  Skew(-parts.Skew);
  Scale(1 / parts.Scale);
}

// ---- TViewMapping

namespace {

// A skew near 90 degrees makes the image a line; the display holds it within 81 degrees.
constexpr double MaxSkew = 0.45 * std::numbers::pi;
// Slack in image pixels, so that rounding does not drop a pixel on the image's edge; the clamp in
// TSampleRun brings such a position back inside.
constexpr double Tolerance = 1e-9;
constexpr double FixedOne = 4294967296.0;  // 2^32

bool AllFinite(std::initializer_list<double> values) {
  return std::all_of(values.begin(), values.end(), [](double v) { return std::isfinite(v); });
}

// The run pixels k with -tolerance <= p0 + k dp < size + tolerance, as [first, last) within
// [first, last) given.
void Narrow(double p0, double dp, int32_t size, int64_t& first, int64_t& last) {
  const double low = -Tolerance, high = size + Tolerance;
  // A position that stands still, like the row in an unrotated view, keeps the whole run or
  // empties it.
  if (dp == 0) {
    if (!(p0 >= low && p0 < high)) last = first;
    return;
  }
  // Solves for the k at which the position crosses each edge: p0 = -1.75, dp = 0.5 and size 4 give
  // about 3.5 and 11.5, so the run is [4, 12).
  double kLow = (low - p0) / dp, kHigh = (high - p0) / dp;
  if (dp < 0) std::swap(kLow, kHigh);
  // Bounds beyond the run are clamped before they become integers.
  kLow = std::clamp(kLow, -1.0, static_cast<double>(last) + 1);
  kHigh = std::clamp(kHigh, -1.0, static_cast<double>(last) + 1);
  int64_t from = static_cast<int64_t>(std::ceil(kLow));
  int64_t to = static_cast<int64_t>(std::ceil(kHigh));  // exclusive
  // The division may land a hair off: the ends are checked against the position itself.
  const auto inside = [&](int64_t k) {
    const double p = p0 + static_cast<double>(k) * dp;
    return p >= low && p < high;
  };
  while (from < to && !inside(from)) ++from;
  while (to > from && !inside(to - 1)) --to;
  // The given range is cut and not widened, so narrowing by column and then by row leaves the
  // overlap.
  first = std::max(first, from);
  last = std::min(last, to);
  if (last < first) last = first;
}

}  // namespace

TViewMapping::TViewMapping(const TAnimatedCorners& corners, int32_t viewWidth, int32_t viewHeight) {
  Build(corners.Decompose(), corners.GetAspect(), viewWidth, viewHeight);
}

TViewMapping TViewMapping::Untransformed(int32_t viewWidth, int32_t viewHeight) {
  TViewMapping mapping;
  // Default parts with the view's own aspect make the image fill the view exactly.
  mapping.Build(TCornerParts{}, ViewAspect(viewWidth, viewHeight), viewWidth, viewHeight);
  return mapping;
}

void TViewMapping::Build(const TCornerParts& parts, double aspect, int32_t viewWidth, int32_t viewHeight) {
  FViewWidth = viewWidth;
  FViewHeight = viewHeight;
  FAspect = aspect;
  FCentreX = parts.CentreX;
  FCentreY = parts.CentreY;
  const double skew = std::clamp(parts.Skew, -MaxSkew, MaxSkew);
  // Image fractions (relative to the image's centre) to view offsets: rotation x shape.
  const double cs = std::cos(parts.Rotation), sn = std::sin(parts.Rotation);
  const double a = aspect * parts.Scale * parts.Stretch, b = std::tan(skew) * parts.Scale * parts.Stretch;
  const double d = parts.Scale;
  const double m00 = cs * a, m01 = cs * b - sn * d, m10 = sn * a, m11 = sn * b + cs * d;
  // Rotation does not change the determinant, which equals a x d; it is 0 when the image has no
  // width or no height.
  const double determinant = m00 * m11 - m01 * m10;
  FValid = viewWidth > 0 && viewHeight > 0 && determinant != 0 &&
           AllFinite({m00, m01, m10, m11, determinant, FCentreX, FCentreY, aspect});
  if (!FValid) return;
  FInverse[0][0] = m11 / determinant;
  FInverse[0][1] = -m01 / determinant;
  FInverse[1][0] = -m10 / determinant;
  FInverse[1][1] = m00 / determinant;
  // Dividing by a tiny determinant can overflow, so the inverse is tested as well.
  FValid = AllFinite({FInverse[0][0], FInverse[0][1], FInverse[1][0], FInverse[1][1]});
}

TSampleRun TViewMapping::MapRun(int32_t x, int32_t row, int32_t count, int32_t step, int32_t imageWidth,
                                int32_t imageHeight) const {
  TSampleRun run;
  run.Width = imageWidth;
  run.Height = imageHeight;
  if (!FValid || count <= 0 || imageWidth <= 0 || imageHeight <= 0 || imageWidth > MaxMappedSide ||
      imageHeight > MaxMappedSide)
    return run;
  // The view point of the centre of grid pixel (x, row), and the step to the next grid pixel.
  const double viewX = ((static_cast<double>(x) + 0.5) * step / FViewWidth - 0.5) * FAspect - FCentreX;
  const double viewY = (static_cast<double>(row) + 0.5) * step / FViewHeight - 0.5 - FCentreY;
  const double stepX = static_cast<double>(step) / FViewWidth * FAspect;
  const double u0 = (FInverse[0][0] * viewX + FInverse[0][1] * viewY + 0.5) * imageWidth;
  const double v0 = (FInverse[1][0] * viewX + FInverse[1][1] * viewY + 0.5) * imageHeight;
  const double du = FInverse[0][0] * stepX * imageWidth;
  const double dv = FInverse[1][0] * stepX * imageHeight;
  if (!AllFinite({u0, v0, du, dv})) return run;
  int64_t first = 0, last = count;
  Narrow(u0, du, imageWidth, first, last);
  Narrow(v0, dv, imageHeight, first, last);
  if (first >= last) return run;
  run.First = static_cast<int32_t>(first);
  run.Last = static_cast<int32_t>(last);
  // Positions inside the image, and steps no larger than a side, stay below 2^62 in 32.32 form.
  run.U = std::llround((u0 + static_cast<double>(first) * du) * FixedOne);
  run.V = std::llround((v0 + static_cast<double>(first) * dv) * FixedOne);
  // Two positions inside the image bound the step by the image's side. With a single pixel nothing
  // bounds it, so it stays 0 instead of risking a value too large for fixed point.
  if (last - first > 1) {
    run.DU = std::llround(du * FixedOne);
    run.DV = std::llround(dv * FixedOne);
  }
  return run;
}

}  // namespace zv
