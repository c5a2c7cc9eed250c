#pragma once
// The plane of values the explorer window shows around the value being edited: its centre, the value
// the pick started from and the span of the panel's width. It converts between pixels of a panel and
// values, pans, and gives the rulers their ticks. The arithmetic runs at the precision the span needs,
// so deep values keep their digits; values enter and leave as decimal texts.
#include <cstdint>
#include <string>

#include "foundation/anim/GenValues.h"

namespace zv {

struct TExplorePoint {
  int32_t X = 0, Y = 0;
  bool operator==(const TExplorePoint&) const = default;
};

struct TRulerSettings {
  int32_t UnitCount = 0;
  int32_t HorizontalOffset = 0;
  int32_t VerticalOffset = 0;
};

class TExploreView {
public:
  virtual ~TExploreView() = default;

  // The start value, copied to the centre.
  void SetStartValue(const std::string& realText, const std::string& imagText);
  // Decimal digits of the arithmetic: those a magnification of 1 / width needs.
  int32_t GetPrecision() const;

  // The pixel of the start value in a panel of width x height pixels.
  TExplorePoint ValueToPoint(int32_t width, int32_t height) const;
  // The value under pixel (x, y), each part rounded to a round step (coarse: about 2.5 pixels' worth).
  void PointToValue(int32_t width, int32_t height, int32_t x, int32_t y, IComplexValue& destination,
                    bool coarse) const;
  // Moves the centre so that the plane follows a mouse movement of (dx, dy) pixels.
  void Pan(int32_t width, int32_t height, int32_t dx, int32_t dy);
  // Ticks of the explorer's rulers on round values.
  TRulerSettings GetRulerSettings() const;

  TComplexValue& Center() { return FCenter; }
  TComplexValue& StartValue() { return FStart; }
  // The span of the panel's width in value units.
  long double Width = 4;

private:
  TComplexValue FCenter;
  TComplexValue FStart;
};

class TComplexExploreView : public TExploreView {
public:
  explicit TComplexExploreView(IComplexValue* value);
};

class TFloatExploreView : public TExploreView {
public:
  explicit TFloatExploreView(IFloatValue* value);
};

class TIntegerExploreView : public TExploreView {
public:
  explicit TIntegerExploreView(IOrdinalValue* value);
};

// The exact decimal text of an arbitrary-precision number rounded to the nearest multiple of 10^k
// (ties away from zero); for tests and the explore views.
class THugeFloatBase;
std::string RoundedDecimalText(const THugeFloatBase& value, int32_t k);

}  // namespace zv
