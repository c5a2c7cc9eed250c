/*
 * Maps between pixels and complex values for a view given by a centre and a width in complex
 * units, and moves that centre. Centre and start value are handled as text and computed with big
 * floats whose digits grow as the view narrows, so deep views keep neighbouring pixels apart. One
 * pixel measures the view width over the pixel width in both directions, with the imaginary axis
 * pointing up while pixel rows count down. The ruler settings come from the same centre and width.
 */
#include "engine/ExploreView.h"

#include <algorithm>
#include <cmath>

#include "engine/FracMapping.h"
#include "foundation/bigfloat/HugeMath.h"

namespace zv {

namespace {

using THuge = THugeFloatMath;

// 10^k at the given digits.
void SetPowerOfTen(THugeFloatBase& value, int32_t k) { value.Parse("1e" + std::to_string(k)); }

// The digits of a whole number as text, without sign.
std::string IntegerDigits(const THugeFloatBase& whole) {
  std::string text = whole.ToString();
  if (!text.empty() && text[0] == '-') text.erase(0, 1);
  // Text in exponent form is expanded: "1.25e4" gives the digits 125 and exponent 4, which needs
  // five digits, so two zeros are added for 12500.
  const size_t e = text.find_first_of("eE");
  if (e == std::string::npos) return text;
  const int32_t exponent = std::stoi(text.substr(e + 1));
  std::string digits = text.substr(0, e);
  digits.erase(std::remove(digits.begin(), digits.end(), '.'), digits.end());
  if (static_cast<int32_t>(digits.size()) < exponent + 1) digits.append(exponent + 1 - digits.size(), '0');
  return digits;
}

long double ToExtended(const THugeFloatBase& value) { return value.GetExtended(); }

}  // namespace

// Rounds to the nearest multiple of 10^k and writes it without an exponent. For -0.0374 and k = -2
// the quotient's size 3.74 becomes 4 and the text "-0.04"; 1234 with k = 2 gives "1200".
std::string RoundedDecimalText(const THugeFloatBase& value, int32_t k) {
  if (value.IsNaN() || value.IsInfinite()) return "0";
  // Enough digits for the whole quotient, whatever its size.
  const int32_t digits = std::max(value.Digits(), 10) + std::abs(k) + 40;
  THuge quotient(digits);
  quotient.Assign(value);
  THuge step(digits);
  SetPowerOfTen(step, k);
  quotient.Divide(step);
  // The sign is set aside so that adding a half and cutting the fraction rounds ties away from
  // zero on both sides.
  const bool negative = quotient.IsNegative();
  quotient.Abs();
  THuge half(digits, 1);
  half.Halve();
  quotient.Add(half);
  quotient.Int();
  std::string body = IntegerDigits(quotient);
  // Leaving before the sign is put back avoids "-0" for small negative values.
  if (body == "0" || body.empty()) return "0";
  if (k >= 0) {
    body.append(k, '0');
  } else {
    const size_t places = static_cast<size_t>(-k);
    // Pads until one digit stands before the point: "4" with two places becomes "004", then
    // "0.04".
    if (body.size() <= places) body.insert(0, places - body.size() + 1, '0');
    body.insert(body.size() - places, ".");
    while (body.back() == '0') body.pop_back();
    // The point stops the removal of zeros, so "10.00" shrinks to "10" and not to "1".
    if (body.back() == '.') body.pop_back();
  }
  return negative ? "-" + body : body;
}

void TExploreView::SetStartValue(const std::string& realText, const std::string& imagText) {
  FStart.SetTexts(realText, imagText);
  FCenter.SetTexts(realText, imagText);
}

int32_t TExploreView::GetPrecision() const {
  return HugePrecisionForMagnification(Width > 0 ? 1 / Width : 0);
}

TExplorePoint TExploreView::ValueToPoint(int32_t width, int32_t height) const {
  if (width <= 0) return {};
  const int32_t digits = GetPrecision();
  TComplexValue& start = const_cast<TComplexValue&>(FStart);
  TComplexValue& center = const_cast<TComplexValue&>(FCenter);
  THuge scale(digits);  // pixels per unit
  scale.SetInteger(width);
  THuge span(digits);
  span.SetExtended(Width);
  scale.Divide(span);
  THuge x(digits), y(digits), other(digits);
  x.Parse(start.GetRealText());
  other.Parse(center.GetRealText());
  // The difference is taken in big floats before anything becomes a long double; in a deep view
  // the two values may differ only in digits a long double cannot hold.
  x.Subtract(other);
  x.Multiply(scale);
  // Centre minus start, the reverse of the real part, because rows count downwards.
  y.Parse(center.GetImagText());
  other.Parse(start.GetImagText());
  y.Subtract(other);
  y.Multiply(scale);
  const long double px = ToExtended(x) + width / 2;
  const long double py = ToExtended(y) + height / 2;
  auto round = [](long double v) {
    // A start value far outside the view is pinned to the integer limits, since converting a
    // larger number would be undefined.
    const long double r = std::nearbyint(std::clamp<long double>(v, INT32_MIN, INT32_MAX));
    return static_cast<int32_t>(r);
  };
  return {round(px), round(py)};
}

void TExploreView::PointToValue(int32_t width, int32_t height, int32_t x, int32_t y, IComplexValue& destination,
                                bool coarse) const {
  if (width <= 0) return;
  const int32_t digits = GetPrecision();
  TComplexValue& center = const_cast<TComplexValue&>(FCenter);
  THuge pixel(digits);
  pixel.SetExtended(Width);
  pixel.DivInteger(width);
  const long double p = Width / width;
  // Picks the smallest power of ten not below 2.5 pixels, or a ten-thousandth of a pixel when
  // fine. A width of 4 over 800 pixels makes a pixel 0.005, so coarse values round to 0.1 and fine
  // ones to 0.000001.
  const int32_t k = static_cast<int32_t>(std::ceil(std::log10(p * (coarse ? 2.5L : 1e-4L))));
  THuge re(digits), im(digits), offset(digits);
  re.Parse(center.GetRealText());
  offset.SetInteger(x - width / 2);
  offset.Multiply(pixel);
  re.Add(offset);
  im.Parse(center.GetImagText());
  offset.SetInteger(height / 2 - y);
  offset.Multiply(pixel);
  im.Add(offset);
  destination.SetTexts(RoundedDecimalText(re, k), RoundedDecimalText(im, k));
}

// The picture follows the movement, so the centre goes the other way: with width 4 over 800
// pixels, dx = 100 lowers its real part by 0.5. The start value stays put.
void TExploreView::Pan(int32_t width, int32_t, int32_t dx, int32_t dy) {
  if (width <= 0) return;
  const int32_t digits = GetPrecision();
  THuge pixel(digits);
  pixel.SetExtended(Width);
  pixel.DivInteger(width);
  THuge re(digits), im(digits), offset(digits);
  re.Parse(FCenter.GetRealText());
  offset.SetInteger(dx);
  offset.Multiply(pixel);
  re.Subtract(offset);
  im.Parse(FCenter.GetImagText());
  offset.SetInteger(dy);
  offset.Multiply(pixel);
  im.Add(offset);
  // Stored without rounding to a pixel step, so repeated pans do not drift.
  FCenter.SetTexts(re.ToString(), im.ToString());
}

TRulerSettings TExploreView::GetRulerSettings() const {
  if (!(Width > 0)) return {};
  const long double a = std::log10(Width);
  const long double b = std::floor(a);
  const long double c = std::pow(10.0L, -b);
  // The width scaled by c lies from 1 up to 10; e is 0.5 up to 2, 1 up to 5 and 2 beyond.
  const long double e = a - b > std::log10(5.0L) ? 2 : a - b > std::log10(2.0L) ? 1 : 0.5L;
  TRulerSettings result;
  result.UnitCount = static_cast<int32_t>(std::nearbyint(c * 1000 * Width));
  const int32_t digits = GetPrecision();
  // frac(part x c / e), its sign kept, from the centre at full precision.
  auto fraction = [&](const std::string& text) {
    THuge v(digits + 4), factor(digits + 4);
    v.Parse(text);
    factor.SetExtended(c / e);
    v.Multiply(factor);
    // Dropping the whole part first leaves the long double's digits for the fraction, however
    // large the product was.
    v.Frac();
    return ToExtended(v);
  };
  TComplexValue& center = const_cast<TComplexValue&>(FCenter);
  // For width 4 and real centre 1.3, UnitCount is 4000 and the fraction 0.3, so the offset is 2000
  // - 300 = 1700, where the value is exactly 1.
  result.HorizontalOffset =
      result.UnitCount / 2 - static_cast<int32_t>(std::nearbyint(fraction(center.GetRealText()) * e * 1000));
  result.VerticalOffset =
      static_cast<int32_t>(std::nearbyint(fraction(center.GetImagText()) * e * 1000)) + result.UnitCount / 2;
  return result;
}

TComplexExploreView::TComplexExploreView(IComplexValue* value) {
  if (value) SetStartValue(value->GetRealText(), value->GetImagText());
}

// A real number is placed on the real axis; a null pointer leaves the view's defaults.
TFloatExploreView::TFloatExploreView(IFloatValue* value) {
  if (value) SetStartValue(value->GetText(), "0");
}

TIntegerExploreView::TIntegerExploreView(IOrdinalValue* value) {
  if (value) SetStartValue(std::to_string(value->GetValue()), "0");
}

}  // namespace zv
