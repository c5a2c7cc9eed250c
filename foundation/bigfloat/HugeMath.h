#pragma once
// Transcendental functions of arbitrary-precision numbers, each in place on the receiver: scaling by
// a power of two, square root, sine, cosine, arc tangent (one and two arguments), arc sine, arc
// cosine, natural logarithm and exponential. Special values follow IEEE.
#include <cstdint>

#include "foundation/bigfloat/HugeOper.h"

namespace zv {

class THugeFloatMath : public THugeFloatOper {
public:
  explicit THugeFloatMath(int32_t digits);
  THugeFloatMath(const THugeFloatBase& other);  // CreateCopy
  THugeFloatMath(const THugeFloatMath& other) : THugeFloatMath(static_cast<const THugeFloatBase&>(other)) {}
  THugeFloatMath& operator=(const THugeFloatMath&) = delete;
  THugeFloatMath(int32_t digits, int32_t value);  // CreateInteger

  void ScaleByPowerOf2(int32_t k);
  void Sqrt();
  void Sin();
  void Cos();
  void ArcTan();
  // Arc tangent of self / x by quadrant; the receiver is y.
  void ArcTan2(const THugeFloatBase& x);
  void ArcSin();
  void ArcCos();
  void Ln();
  void Exp();

  virtual THugeFloatBase* NewThree();
  virtual THugeFloatMath* NewMathTemp();
  virtual void ReleaseMathTemp(THugeFloatMath* value);

protected:
  THugeFloatMath(int32_t digits, uint64_t* sharedScratch);

private:
  // term := 1/k! for the series, from the thread's table at term's word count.
  static void FactorialReciprocal(THugeFloatMath& term, int32_t k);
  // Reduces |x| (the receiver) into [0, pi/2] by 2 pi, then pi (flipping `flag`), then pi/2
  // (x := pi - x, flipping `flag` when `flipAtHalf`).
  void ReduceAngle(bool& flag, bool flipAtHalf);
};

}  // namespace zv
