#include "compiler/CompHugeRoutines.h"

#include <array>
#include <cassert>
#include <initializer_list>
#include <string>

#include "compiler/CompExecutable.h"
#include "compiler/CompRoutineShims.h"
#include "compiler/CompRunTimeContext.h"
#include "compiler/CompX86Classes.h"
#include "compiler/CompX86Routines.h"
#include "foundation/bigfloat/HugeFPU.h"

namespace zv {

static_assert(rtComplexAdd == 25 && rtComplexCompare == 72 && rtFloatAdd == 74 && rtFloatIsNaN == 117 &&
              rtComplexTimesFloat == 132 && rtComplexDivFloatSwapped == 141 && rtColorTimesFloat == 145 &&
              rtColorCompose == 161 && rtFloatToComplex == 181 && rtBoolToFloat == 185);

namespace {

using P = THugeProcessor;

// ---- steps that the processor has no single operation for

// ST(i) := ST(i) / ST(0)
void DivideToRegister(P& p, int32_t i) {
  p.Exchange(i);
  p.DivideRegister(i);
  p.Exchange(i);
}

// ST(0) := ST(0) - ST(i)
void SubtractRegister(P& p, int32_t i) {
  p.ReverseSubtractRegister(i);
  p.NegateTop();
}

// [x, y] -> [x, y, x, y]
void CopyPair(P& p) {
  p.PushRegister(1);
  p.PushRegister(1);
}

// [x, y, u, v] -> [u, v, x, y]
void SwapPairs(P& p) {
  p.Exchange(2);
  p.Exchange(1);
  p.Exchange(3);
  p.Exchange(1);
}

// [x, y] -> [x, -y]
void NegateSecond(P& p) {
  p.Exchange(1);
  p.NegateTop();
  p.Exchange(1);
}

// [v] -> [cos v, sin v]; one register.
void SinCos(P& p) {
  p.PushRegister(0);
  p.SinTop();
  p.Exchange(1);
  p.CosTop();
}

// [v] -> [cosh v, sinh v]; two registers.
void CoshSinh(P& p) {
  p.ExpTop();
  p.PushRegister(0);
  p.HalveTop();        // [e/2, e]
  p.Exchange(1);
  p.ReciprocalTop();
  p.HalveTop();        // [0.5/e, e/2]
  p.PushRegister(0);
  p.AddRegister(2);    // [cosh, 0.5/e, e/2]
  p.Exchange(2);       // [e/2, 0.5/e, cosh]
  p.ReverseSubtractToRegisterPop(1);  // [sinh, cosh]
  p.Exchange(1);
}

// [x, y, u, v] -> X * Y; two registers.
void MultiplyPairs(P& p) {
  p.PushRegister(0);
  p.MultiplyRegister(3);  // [xu, x, y, u, v]
  p.PushRegister(2);
  p.MultiplyRegister(5);  // [yv, xu, x, y, u, v]
  p.SubtractToRegisterPop(1);  // [re, x, y, u, v]
  p.Exchange(1);
  p.MultiplyToRegisterPop(4);  // [re, y, u, xv]
  p.Exchange(1);
  p.MultiplyToRegisterPop(2);  // [re, yu, xv]
  p.Exchange(1);
  p.AddToRegisterPop(2);       // [re, im]
}

// [x, y, u, v] -> X / Y = X * conj(Y) / |Y|²; two registers.
void DividePairs(P& p) {
  p.PushRegister(2);
  p.SquareTop();
  p.PushRegister(4);
  p.SquareTop();
  p.AddToRegisterPop(1);  // [d, x, y, u, v]
  DivideToRegister(p, 3);
  p.DivideToRegisterPop(4);  // [x, y, u/d, v/d]
  p.Exchange(3);
  p.NegateTop();
  p.Exchange(3);
  MultiplyPairs(p);
}

// [x, y] -> X²; one register.
void SqrPair(P& p) {
  p.PushRegister(0);
  p.MultiplyRegister(2);
  p.DoubleTop();   // [2xy, x, y]
  p.Exchange(2);
  p.SquareTop();   // [y², x, 2xy]
  p.Exchange(1);
  p.SquareTop();
  p.ReverseSubtractToRegisterPop(1);  // [x² - y², 2xy]
}

// [x, y] -> [x² + y²]
void Norm(P& p) {
  p.SquareTop();
  p.Exchange(1);
  p.SquareTop();
  p.AddToRegisterPop(1);
}

// [x, y] -> [x, y, atan2(y, x)] without the copies: [a, x, y]; two registers.
void PushAngle(P& p) {
  p.PushRegister(0);
  p.PushRegister(2);  // [y, x, x, y]
  p.ArcTan2Pop();     // [a, x, y]
}

// The square root: the fourth root of x² + y² times cos and sin of half the angle; two registers.
void SqrtPair(P& p) {
  PushAngle(p);
  p.HalveTop();
  p.Exchange(2);  // [y, x, a/2]
  Norm(p);        // [x² + y², a/2]
  p.SqrtTop();
  p.SqrtTop();    // [r, a/2]
  p.Exchange(1);
  SinCos(p);      // [cos, sin, r]
  p.MultiplyRegister(2);
  p.Exchange(2);  // [r, sin, r cos]
  p.MultiplyToRegisterPop(1);
  p.Exchange(1);  // [r cos, r sin]
}

// ln of x² + y² halved, and the angle; two registers.
void LogPair(P& p) {
  PushAngle(p);
  p.Exchange(2);  // [y, x, a]
  Norm(p);
  p.LnTop();
  p.HalveTop();   // [ln|X|, a]
}

// e^x times cos y and sin y; one register.
void ExpPair(P& p) {
  p.ExpTop();
  p.Exchange(1);  // [y, e]
  SinCos(p);      // [cos y, sin y, e]
  p.MultiplyRegister(2);
  p.Exchange(2);  // [e, sin y, e cos y]
  p.MultiplyToRegisterPop(1);
  p.Exchange(1);
}

void HalvePair(P& p) {
  p.HalveTop();
  p.Exchange(1);
  p.HalveTop();
  p.Exchange(1);
}

// -1, 0 or 1 as X compares with ST(i).
int32_t CompareSign(P& p, int32_t i) {
  const int32_t order = p.CompareRegister(i);
  return (order > 0) - (order < 0);
}

int32_t Low(uint64_t packed) { return static_cast<int32_t>(static_cast<uint32_t>(packed)); }

// The rounding of a twin; each pops what it rounds.
enum TRounding { rdFloor, rdCeil, rdTrunc, rdRound };
int32_t RoundTop(P& p, TRounding rounding) {
  int32_t result = 0;
  switch (rounding) {
    case rdFloor: result = p.FloorTopToInt(); break;
    case rdCeil: result = p.CeilTopToInt(); break;
    case rdTrunc: result = Low(p.TruncTopToInt()); break;
    case rdRound: result = Low(p.RoundTopToInt()); break;
  }
  p.Pop();
  return result;
}

void RoundComplex(P& p, TRounding rounding) {
  const int32_t re = RoundTop(p, rounding);
  const int32_t im = RoundTop(p, rounding);
  p.PushInteger(im);
  p.PushInteger(re);
}

// ---- the twins of the stack and integer kinds: each returns what goes to EAX (0 when nothing does)

#define ZV_TWIN(name) int32_t name([[maybe_unused]] P& p, [[maybe_unused]] int32_t a)

namespace twin {

ZV_TWIN(ResetFPU) {
  p.ClearStack();
  return 0;
}

// -- complex arithmetic: X = [x, y] on top of Y = [u, v]
ZV_TWIN(ComplexAdd) {
  p.AddToRegisterPop(2);
  p.AddToRegisterPop(2);
  return 0;
}
ZV_TWIN(ComplexSubtract) {
  p.ReverseSubtractToRegisterPop(2);
  p.ReverseSubtractToRegisterPop(2);
  return 0;
}
ZV_TWIN(ComplexSubtractSwapped) {
  p.SubtractToRegisterPop(2);
  p.SubtractToRegisterPop(2);
  return 0;
}
ZV_TWIN(ComplexMultiply) {
  MultiplyPairs(p);
  return 0;
}
ZV_TWIN(ComplexDivide) {
  DividePairs(p);
  return 0;
}
ZV_TWIN(ComplexDivideSwapped) {
  SwapPairs(p);
  DividePairs(p);
  return 0;
}
// X ^ Y = exp(Y log X); a base of modulus 0 is the result.
int32_t Power(P& p) {
  p.PushRegister(0);
  p.SquareTop();
  p.PushRegister(2);
  p.SquareTop();
  p.AddToRegisterPop(1);  // [x² + y², x, y, u, v]
  if (p.TestTop() == 0) {
    p.Pop();
    p.PopToRegister(2);
    p.PopToRegister(2);
    return 0;
  }
  p.LnTop();
  p.HalveTop();   // [ln|X|, x, y, u, v]
  p.Exchange(2);  // [y, x, ln|X|, u, v]
  p.ArcTan2Pop(); // [arg X, ln|X|, u, v]
  p.Exchange(1);
  MultiplyPairs(p);
  ExpPair(p);
  return 0;
}
ZV_TWIN(ComplexPower) { return Power(p); }
ZV_TWIN(ComplexPowerSwapped) {
  SwapPairs(p);
  return Power(p);
}
ZV_TWIN(ComplexNegate) {
  p.NegateTop();
  NegateSecond(p);
  return 0;
}

// -- complex functions, by the formulas of the x87 templates
// sin and cos: [x, y] -> [cosh y, sinh y, x] -> [cos x, sin x, sinh y, cosh y]
int32_t SinOrCos(P& p, bool sine) {
  p.Exchange(1);
  CoshSinh(p);
  p.Exchange(2);
  SinCos(p);
  if (sine) {
    p.MultiplyToRegisterPop(2);
    p.MultiplyToRegisterPop(2);  // [cos x sinh y, sin x cosh y]
  } else {
    p.MultiplyToRegisterPop(3);
    p.MultiplyToRegisterPop(1);
    p.NegateTop();  // [-sin x sinh y, cos x cosh y]
  }
  p.Exchange(1);
  return 0;
}
ZV_TWIN(ComplexSin) { return SinOrCos(p, true); }
ZV_TWIN(ComplexCos) { return SinOrCos(p, false); }
// sinh and cosh: [x, y] -> [cos y, sin y, sinh x, cosh x]
int32_t SinhOrCosh(P& p, bool sine) {
  CoshSinh(p);
  p.Exchange(2);
  SinCos(p);
  if (sine) {
    p.MultiplyToRegisterPop(2);
    p.MultiplyToRegisterPop(2);  // [sinh x cos y, cosh x sin y]
  } else {
    p.MultiplyToRegisterPop(3);
    p.MultiplyToRegisterPop(1);
    p.Exchange(1);  // [cosh x cos y, sinh x sin y]
  }
  return 0;
}
ZV_TWIN(ComplexSinh) { return SinhOrCosh(p, true); }
ZV_TWIN(ComplexCosh) { return SinhOrCosh(p, false); }
void DoublePair(P& p) {
  p.DoubleTop();
  p.Exchange(1);
  p.DoubleTop();
  p.Exchange(1);
}
// tan and cotan: (sin 2x ± i sinh 2y) / (cosh 2y ± cos 2x)
int32_t TanOrCotan(P& p, bool tangent) {
  DoublePair(p);
  p.Exchange(1);
  CoshSinh(p);  // [cosh 2y, sinh 2y, 2x]
  p.Exchange(2);
  SinCos(p);    // [cos 2x, sin 2x, sinh 2y, cosh 2y]
  if (tangent) p.AddToRegisterPop(3);
  else p.SubtractToRegisterPop(3);
  p.DivideRegister(2);  // [sin 2x / d, sinh 2y, d]
  p.Exchange(2);
  p.DivideToRegisterPop(1);  // [sinh 2y / d, sin 2x / d]
  if (tangent) {
    p.Exchange(1);
  } else {
    p.NegateTop();
    p.Exchange(1);
  }
  return 0;
}
ZV_TWIN(ComplexTan) { return TanOrCotan(p, true); }
ZV_TWIN(ComplexCotan) { return TanOrCotan(p, false); }
// tanh and cotanh: (sinh 2x ± i sin 2y) / (cosh 2x ± cos 2y)
int32_t TanhOrCotanh(P& p, bool tangent) {
  DoublePair(p);
  CoshSinh(p);  // [cosh 2x, sinh 2x, 2y]
  p.Exchange(2);
  SinCos(p);    // [cos 2y, sin 2y, sinh 2x, cosh 2x]
  if (tangent) p.AddToRegisterPop(3);
  else p.SubtractToRegisterPop(3);
  p.DivideRegister(2);  // [sin 2y / d, sinh 2x, d]
  p.Exchange(2);
  p.DivideToRegisterPop(1);  // [sinh 2x / d, sin 2y / d]
  if (!tangent) {
    p.Exchange(1);
    p.NegateTop();
    p.Exchange(1);
  }
  return 0;
}
ZV_TWIN(ComplexTanh) { return TanhOrCotanh(p, true); }
ZV_TWIN(ComplexCotanh) { return TanhOrCotanh(p, false); }
// asin X = -i log(iX + sqrt(1 - X²))
ZV_TWIN(ComplexArcSin) {
  CopyPair(p);
  SqrPair(p);  // [p, q, x, y]
  p.PushOne();
  p.ReverseSubtractToRegisterPop(1);
  NegateSecond(p);  // [1 - p, -q, x, y]
  SqrtPair(p);      // [sr, si, x, y]
  p.Exchange(1);
  p.AddToRegisterPop(2);  // [sr, si + x, y]
  p.ReverseSubtractToRegisterPop(2);  // [si + x, sr - y]
  p.Exchange(1);
  LogPair(p);
  p.NegateTop();
  p.Exchange(1);
  return 0;
}
// asinh X = log(X + sqrt(X² + 1)), acosh X = log(X + sqrt(X² - 1)), acos X = -i acosh X.
int32_t InverseByLog(P& p, int32_t id) {
  CopyPair(p);
  SqrPair(p);
  p.PushOne();
  if (id == rtComplexArcSinh) p.AddToRegisterPop(1);
  else p.SubtractToRegisterPop(1);
  SqrtPair(p);  // [sr, si, x, y]
  p.AddToRegisterPop(2);
  p.AddToRegisterPop(2);  // [x + sr, y + si]
  LogPair(p);
  if (id == rtComplexArcCos) {
    p.NegateTop();
    p.Exchange(1);
  }
  return 0;
}
ZV_TWIN(ComplexArcSinh) { return InverseByLog(p, rtComplexArcSinh); }
ZV_TWIN(ComplexArcCosh) { return InverseByLog(p, rtComplexArcCosh); }
ZV_TWIN(ComplexArcCos) { return InverseByLog(p, rtComplexArcCos); }
// atan X = (i/2) log((1 - iX) / (1 + iX)) with 1 - iX = (1 + y, -x) and 1 + iX = (1 - y, x).
ZV_TWIN(ComplexArcTan) {
  p.PushRegister(1);
  p.PushOne();
  p.AddToRegister(1);  // [1, 1 + y, x, y]
  p.ReverseSubtractToRegisterPop(3);  // [1 + y, x, 1 - y]
  p.Exchange(1);
  p.Exchange(2);
  p.Exchange(1);  // [1 + y, 1 - y, x]
  p.PushRegister(2);
  p.NegateTop();
  p.Exchange(1);  // [1 + y, -x, 1 - y, x]
  DividePairs(p);
  LogPair(p);  // [a, b]
  HalvePair(p);
  p.Exchange(1);
  p.NegateTop();  // [-b/2, a/2]
  return 0;
}
// atanh X = (1/2) log((1 + X) / (1 - X))
ZV_TWIN(ComplexArcTanh) {
  p.PushRegister(1);
  p.NegateTop();
  p.PushOne();
  SubtractRegister(p, 2);  // [1 - x, -y, x, y]
  p.PushOne();
  p.AddToRegisterPop(3);   // [1 - x, -y, 1 + x, y]
  SwapPairs(p);
  DividePairs(p);
  LogPair(p);
  HalvePair(p);
  return 0;
}
ZV_TWIN(ComplexSqr) {
  SqrPair(p);
  return 0;
}
ZV_TWIN(ComplexTimesTwo) {
  DoublePair(p);
  return 0;
}
ZV_TWIN(ComplexTimesI) {  // -y + ix
  p.Exchange(1);
  p.NegateTop();
  return 0;
}
ZV_TWIN(ComplexTimesMinusI) {  // y - ix
  p.NegateTop();
  p.Exchange(1);
  return 0;
}
ZV_TWIN(ComplexCube) {
  CopyPair(p);
  SqrPair(p);
  MultiplyPairs(p);
  return 0;
}
ZV_TWIN(ComplexFourth) {
  SqrPair(p);
  SqrPair(p);
  return 0;
}
ZV_TWIN(ComplexSqrt) {
  SqrtPair(p);
  return 0;
}
ZV_TWIN(ComplexLog) {
  LogPair(p);
  return 0;
}
ZV_TWIN(ComplexExp) {
  ExpPair(p);
  return 0;
}

// -- complex parts
ZV_TWIN(ComplexAbs) {
  p.AbsTop();
  p.Exchange(1);
  p.AbsTop();
  p.Exchange(1);
  return 0;
}
ZV_TWIN(ComplexModulus) {
  Norm(p);
  p.SqrtTop();
  return 0;
}
ZV_TWIN(ComplexModulusComplex) {
  Norm(p);
  p.SqrtTop();
  p.PushZero();
  p.Exchange(1);
  return 0;
}
ZV_TWIN(ComplexNorm) {
  Norm(p);
  return 0;
}
ZV_TWIN(ComplexReciprocal) {  // (x - iy) / (x² + y²)
  p.PushRegister(0);
  p.SquareTop();
  p.PushRegister(2);
  p.SquareTop();
  p.AddToRegisterPop(1);  // [d, x, y]
  DivideToRegister(p, 1);
  p.DivideToRegisterPop(2);  // [x/d, y/d]
  NegateSecond(p);
  return 0;
}
ZV_TWIN(ComplexConjugate) {
  NegateSecond(p);
  return 0;
}
ZV_TWIN(ComplexReal) {
  p.PopToRegister(1);
  return 0;
}
ZV_TWIN(ComplexImag) {
  p.Pop();
  return 0;
}
ZV_TWIN(ComplexFlip) {
  p.Exchange(1);
  return 0;
}
ZV_TWIN(ComplexZero) {
  p.Pop();
  p.Pop();
  p.PushZero();
  p.PushZero();
  return 0;
}
ZV_TWIN(ComplexFloor) {
  RoundComplex(p, rdFloor);
  return 0;
}
ZV_TWIN(ComplexCeil) {
  RoundComplex(p, rdCeil);
  return 0;
}
ZV_TWIN(ComplexTrunc) {
  RoundComplex(p, rdTrunc);
  return 0;
}
ZV_TWIN(ComplexRound) {
  RoundComplex(p, rdRound);
  return 0;
}
ZV_TWIN(ComplexArg) {
  p.Exchange(1);
  p.ArcTan2Pop();
  return 0;
}
// 0 when both parts are equal; the generator tests EAX for 0.
ZV_TWIN(ComplexCompare) {
  const int32_t re = CompareSign(p, 2);
  p.Pop();
  const int32_t im = CompareSign(p, 2);
  p.Pop();
  p.Pop();
  p.Pop();
  return re | im;
}

// -- float arithmetic: X on top of Y
ZV_TWIN(FloatAdd) {
  p.AddToRegisterPop(1);
  return 0;
}
ZV_TWIN(FloatSubtract) {
  p.ReverseSubtractToRegisterPop(1);
  return 0;
}
ZV_TWIN(FloatSubtractSwapped) {
  p.SubtractToRegisterPop(1);
  return 0;
}
ZV_TWIN(FloatMultiply) {
  p.MultiplyToRegisterPop(1);
  return 0;
}
ZV_TWIN(FloatDivide) {
  p.ReverseDivideToRegisterPop(1);
  return 0;
}
ZV_TWIN(FloatDivideSwapped) {
  p.DivideToRegisterPop(1);
  return 0;
}
// X - Y trunc(X / Y), exactly.
ZV_TWIN(FloatModulo) {
  p.PushRegister(0);
  p.DivideRegister(2);
  p.TruncateTop();  // [t, x, y]
  p.MultiplyToRegisterPop(2);  // [x, t y]
  p.ReverseSubtractToRegisterPop(1);
  return 0;
}
ZV_TWIN(FloatModuloSwapped) {
  p.Exchange(1);
  return FloatModulo(p, a);
}
// |X| ^ Y = exp(Y ln|X|); 0 for a base of 0.
ZV_TWIN(FloatPower) {
  p.AbsTop();
  if (p.TestTop() == 0) {
    p.Pop();
    p.Pop();
    p.PushZero();
    return 0;
  }
  p.LnTop();
  p.MultiplyToRegisterPop(1);
  p.ExpTop();
  return 0;
}
ZV_TWIN(FloatPowerSwapped) {
  p.Exchange(1);
  return FloatPower(p, a);
}
ZV_TWIN(FloatNegate) {
  p.NegateTop();
  return 0;
}

// -- float functions
ZV_TWIN(FloatSin) {
  p.SinTop();
  return 0;
}
ZV_TWIN(FloatCos) {
  p.CosTop();
  return 0;
}
ZV_TWIN(FloatArcSin) {
  p.ArcSinTop();
  return 0;
}
ZV_TWIN(FloatArcCos) {
  p.ArcCosTop();
  return 0;
}
// sinh X = e^X / 2 - 0.5 / e^X, cosh X = e^X / 2 + 0.5 / e^X
int32_t SinhOrCoshOfFloat(P& p, bool sine) {
  p.ExpTop();
  p.PushRegister(0);
  p.HalveTop();
  p.Exchange(1);
  p.ReciprocalTop();
  p.HalveTop();  // [0.5/e, e/2]
  if (sine) p.SubtractToRegisterPop(1);
  else p.AddToRegisterPop(1);
  return 0;
}
ZV_TWIN(FloatSinh) { return SinhOrCoshOfFloat(p, true); }
ZV_TWIN(FloatCosh) { return SinhOrCoshOfFloat(p, false); }
// asinh X = ln|X + sqrt(X² + 1)|, acosh X = ln|X + sqrt(X² - 1)|
int32_t InverseHyperbolicOfFloat(P& p, bool sine) {
  p.PushRegister(0);
  p.SquareTop();
  p.PushOne();
  if (sine) p.AddToRegisterPop(1);
  else p.SubtractToRegisterPop(1);
  p.SqrtTop();
  p.AddToRegisterPop(1);
  p.AbsTop();
  p.LnTop();
  return 0;
}
ZV_TWIN(FloatArcSinh) { return InverseHyperbolicOfFloat(p, true); }
ZV_TWIN(FloatArcCosh) { return InverseHyperbolicOfFloat(p, false); }
// tan = sin / cos, cotan = cos / sin
int32_t TanOrCotanOfFloat(P& p, bool tangent) {
  p.PushRegister(0);
  if (tangent) {
    p.CosTop();
    p.Exchange(1);
    p.SinTop();
  } else {
    p.SinTop();
    p.Exchange(1);
    p.CosTop();
  }
  p.DivideRegister(1);
  p.PopToRegister(1);
  return 0;
}
ZV_TWIN(FloatTan) { return TanOrCotanOfFloat(p, true); }
ZV_TWIN(FloatCotan) { return TanOrCotanOfFloat(p, false); }
ZV_TWIN(FloatArcTan) {
  p.ArcTanTop();
  return 0;
}
// tanh X = (e - 1/e) / (e + 1/e), cotanh X = (e + 1/e) / (e - 1/e)
int32_t TanhOrCotanhOfFloat(P& p, bool tangent) {
  p.ExpTop();
  p.PushRegister(0);
  p.ReciprocalTop();       // [1/e, e]
  p.PushRegister(1);
  SubtractRegister(p, 1);  // [e - 1/e, 1/e, e]
  p.Exchange(2);
  p.AddToRegisterPop(1);   // [e + 1/e, e - 1/e]
  if (tangent) p.DivideToRegisterPop(1);
  else p.ReverseDivideToRegisterPop(1);
  return 0;
}
ZV_TWIN(FloatTanh) { return TanhOrCotanhOfFloat(p, true); }
ZV_TWIN(FloatCotanh) { return TanhOrCotanhOfFloat(p, false); }
// atanh X = 0.5 ln|(1 + X) / (1 - X)|
ZV_TWIN(FloatArcTanh) {
  p.PushOne();
  p.AddRegister(1);  // [1 + x, x]
  p.Exchange(1);
  p.PushOne();
  p.ReverseSubtractToRegisterPop(1);  // [1 - x, 1 + x]
  p.DivideToRegisterPop(1);
  p.AbsTop();
  p.LnTop();
  p.HalveTop();
  return 0;
}
ZV_TWIN(FloatSqr) {
  p.SquareTop();
  return 0;
}
ZV_TWIN(FloatTimesTwo) {
  p.DoubleTop();
  return 0;
}
ZV_TWIN(FloatTimesI) {
  p.PushZero();
  return 0;
}
ZV_TWIN(FloatTimesMinusI) {
  p.NegateTop();
  p.PushZero();
  return 0;
}
ZV_TWIN(FloatCube) {
  p.PushRegister(0);
  p.SquareTop();
  p.MultiplyToRegisterPop(1);
  return 0;
}
ZV_TWIN(FloatFourth) {
  p.SquareTop();
  p.SquareTop();
  return 0;
}
ZV_TWIN(FloatSqrt) {
  p.SqrtTop();
  return 0;
}
// ln|X|, and 0 for 0.
ZV_TWIN(FloatLog) {
  p.AbsTop();
  if (p.TestTop() != 0) p.LnTop();
  return 0;
}
ZV_TWIN(FloatExp) {
  p.ExpTop();
  return 0;
}
ZV_TWIN(FloatAbs) {
  p.AbsTop();
  return 0;
}
ZV_TWIN(FloatReciprocal) {
  p.ReciprocalTop();
  return 0;
}
// Saturated at the limits of int32; rounding takes halves away from zero.
ZV_TWIN(FloatFloor) { return RoundTop(p, rdFloor); }
ZV_TWIN(FloatCeil) { return RoundTop(p, rdCeil); }
ZV_TWIN(FloatRound) { return RoundTop(p, rdRound); }
ZV_TWIN(FloatTrunc) { return RoundTop(p, rdTrunc); }
// The sign of X - Y (or Y - X), 0 when equal.
ZV_TWIN(FloatCompare) {
  const int32_t sign = CompareSign(p, 1);
  p.Pop();
  p.Pop();
  return sign;
}
ZV_TWIN(FloatCompareSwapped) {
  p.Exchange(1);
  return FloatCompare(p, a);
}
ZV_TWIN(FloatIsInf) {
  const int32_t result = p.TopIsInfinite() ? 1 : 0;
  p.Pop();
  return result;
}
ZV_TWIN(FloatIsNaN) {
  const int32_t result = p.TopIsNaN() ? 1 : 0;
  p.Pop();
  return result;
}

// -- a complex X and a float F, or a float F and a complex Y
ZV_TWIN(ComplexTimesFloat) {  // [x, y, f]
  p.MultiplyRegister(2);
  p.Exchange(1);
  p.MultiplyToRegisterPop(2);
  return 0;
}
ZV_TWIN(FloatTimesComplex) {  // [f, u, v]
  p.MultiplyToRegister(1);
  p.MultiplyToRegisterPop(2);
  return 0;
}
ZV_TWIN(ComplexPlusFloat) {
  p.AddToRegisterPop(2);
  p.Exchange(1);
  return 0;
}
ZV_TWIN(FloatPlusComplex) {
  p.AddToRegisterPop(1);
  return 0;
}
ZV_TWIN(ComplexMinusFloat) {  // (x - f, y)
  p.ReverseSubtractToRegisterPop(2);
  p.Exchange(1);
  return 0;
}
ZV_TWIN(FloatMinusComplex) {  // (f - u, -v)
  p.ReverseSubtractToRegisterPop(1);
  NegateSecond(p);
  return 0;
}
ZV_TWIN(FloatMinusComplexSwapped) {  // [x, y, f] -> (f - x, -y)
  p.SubtractToRegisterPop(2);
  p.NegateTop();
  p.Exchange(1);
  return 0;
}
ZV_TWIN(ComplexMinusFloatSwapped) {  // [f, u, v] -> (u - f, v)
  p.SubtractToRegisterPop(1);
  return 0;
}
ZV_TWIN(ComplexDivFloat) {  // [x, y, f]
  p.DivideRegister(2);
  p.Exchange(1);
  p.ReverseDivideToRegisterPop(2);
  return 0;
}
ZV_TWIN(ComplexDivFloatSwapped) {  // [f, u, v]
  DivideToRegister(p, 1);
  p.DivideToRegisterPop(2);
  return 0;
}

// -- conversions; the integer or boolean arrives as the argument
ZV_TWIN(FloatToComplex) {
  p.PushZero();
  p.Exchange(1);
  return 0;
}
ZV_TWIN(IntToComplex) {
  p.PushZero();
  p.PushInteger(a);
  return 0;
}
ZV_TWIN(IntToFloat) {
  p.PushInteger(a);
  return 0;
}
ZV_TWIN(BoolToComplex) {
  p.PushZero();
  p.PushInteger(a & 1);
  return 0;
}
ZV_TWIN(BoolToFloat) {
  p.PushInteger(a & 1);
  return 0;
}

}  // namespace twin

#undef ZV_TWIN

// ---- colours: channels are singles; processor values pass through extended

long double PopExtended(P& p) {
  const long double value = p.TopToExtended();
  p.Pop();
  return value;
}

void PushSingle(P& p, float value) { p.PushExtended(value); }

// Pops red (or hue), green, blue and, when given, alpha.
void PopChannels(P& p, float* channels, bool withAlpha) {
  for (int32_t c = 0; c < 3; ++c) channels[c] = static_cast<float>(PopExtended(p));
  channels[3] = withAlpha ? static_cast<float>(PopExtended(p)) : 1.0f;
}

// C2 := C1 (1 - t) + C2 t per channel.
void BlendInto(const TFloatColor& c1, TFloatColor& c2, long double t, int32_t channels) {
  const float* from = &c1.Red;
  float* to = &c2.Red;
  for (int32_t c = 0; c < channels; ++c) to[c] = static_cast<float>(from[c] * (1.0L - t) + to[c] * t);
}

}  // namespace

// ---- the shims

namespace {

void CheckBounds([[maybe_unused]] const THugeProcessor* processor) {
  assert(processor->Top() >= 0 && processor->Top() <= THugeProcessor::kRegisterCount &&
         "register stack: top out of range");
  assert(processor->TemporariesInUse() >= 0 &&
         processor->TemporariesInUse() <= THugeProcessor::kTemporaryCount &&
         "register stack: temporaries out of range");
}

template <class F>
int32_t Guarded(THugeProcessor* processor, F action) noexcept {
  int32_t result = 0;
  CheckBounds(processor);
  RunGuarded([&] { result = action(*processor); });
  CheckBounds(processor);
  return result;
}

}  // namespace

extern "C" {

#define ZV_TWIN_LIST(X)                                                                                       \
  X(ResetFPU) X(ComplexAdd) X(ComplexSubtract) X(ComplexSubtractSwapped) X(ComplexMultiply) X(ComplexDivide)  \
  X(ComplexDivideSwapped) X(ComplexPower) X(ComplexPowerSwapped) X(ComplexNegate) X(ComplexSin)               \
  X(ComplexArcSin) X(ComplexSinh) X(ComplexArcSinh) X(ComplexCos) X(ComplexArcCos) X(ComplexCosh)             \
  X(ComplexArcCosh) X(ComplexTan) X(ComplexArcTan) X(ComplexTanh) X(ComplexArcTanh) X(ComplexCotan)           \
  X(ComplexCotanh) X(ComplexSqr) X(ComplexTimesTwo) X(ComplexTimesI) X(ComplexTimesMinusI) X(ComplexCube)     \
  X(ComplexFourth) X(ComplexSqrt) X(ComplexLog) X(ComplexExp) X(ComplexAbs) X(ComplexModulus)                 \
  X(ComplexModulusComplex) X(ComplexNorm) X(ComplexReciprocal) X(ComplexConjugate) X(ComplexReal)             \
  X(ComplexImag) X(ComplexFlip) X(ComplexZero) X(ComplexFloor) X(ComplexCeil) X(ComplexTrunc)                 \
  X(ComplexRound) X(ComplexArg) X(ComplexCompare) X(FloatAdd) X(FloatSubtract) X(FloatSubtractSwapped)        \
  X(FloatMultiply) X(FloatDivide) X(FloatDivideSwapped) X(FloatModulo) X(FloatModuloSwapped) X(FloatPower)    \
  X(FloatPowerSwapped) X(FloatNegate) X(FloatSin) X(FloatArcSin) X(FloatSinh) X(FloatArcSinh) X(FloatCos)     \
  X(FloatArcCos) X(FloatCosh) X(FloatArcCosh) X(FloatTan) X(FloatArcTan) X(FloatTanh) X(FloatArcTanh)         \
  X(FloatCotan) X(FloatCotanh) X(FloatSqr) X(FloatTimesTwo) X(FloatTimesI) X(FloatTimesMinusI) X(FloatCube)   \
  X(FloatFourth) X(FloatSqrt) X(FloatLog) X(FloatExp) X(FloatAbs) X(FloatReciprocal) X(FloatFloor)            \
  X(FloatCeil) X(FloatRound) X(FloatTrunc) X(FloatCompare) X(FloatCompareSwapped) X(FloatIsInf) X(FloatIsNaN) \
  X(ComplexTimesFloat) X(FloatTimesComplex) X(ComplexPlusFloat) X(FloatPlusComplex) X(ComplexMinusFloat)      \
  X(FloatMinusComplex) X(FloatMinusComplexSwapped) X(ComplexMinusFloatSwapped) X(ComplexDivFloat)             \
  X(ComplexDivFloatSwapped) X(FloatToComplex) X(IntToComplex) X(IntToFloat) X(BoolToComplex) X(BoolToFloat)

#define ZV_TWIN_SHIM(name)                                                         \
  int32_t zv_hp_rt##name(THugeProcessor* processor, int32_t argument) noexcept {   \
    return Guarded(processor, [&](P& p) { return twin::name(p, argument); });     \
  }
ZV_TWIN_LIST(ZV_TWIN_SHIM)
#undef ZV_TWIN_SHIM

void zv_hp_rtPrintComplex(THugeProcessor* processor, TRunTimeContext* context) noexcept {
  Guarded(processor, [&](P& p) {
    std::string text = "(";
    text += p.TopToText();
    p.Pop();
    text += ", ";
    text += p.TopToText();
    p.Pop();
    text += ")";
    AppendToPrintBuffer(context, text);
    return 0;
  });
}

void zv_hp_rtPrintFloat(THugeProcessor* processor, TRunTimeContext* context) noexcept {
  Guarded(processor, [&](P& p) {
    AppendToPrintBuffer(context, p.TopToText());
    p.Pop();
    return 0;
  });
}

// Colours produced into the 16 bytes that the caller reserved.
void zv_hp_rtRgb(THugeProcessor* processor, TFloatColor* color) noexcept {
  Guarded(processor, [&](P& p) {
    PopChannels(p, &color->Red, false);
    return 0;
  });
}

void zv_hp_rtRgba(THugeProcessor* processor, TFloatColor* color) noexcept {
  Guarded(processor, [&](P& p) {
    PopChannels(p, &color->Red, true);
    return 0;
  });
}

void zv_hp_rtHsl(THugeProcessor* processor, TFloatColor* color) noexcept {
  Guarded(processor, [&](P& p) {
    float channels[4];
    PopChannels(p, channels, false);
    const TFloatHsl hsl{channels[0], channels[1], channels[2]};
    color->Alpha = channels[3];
    zv_rtHslToRgb(&hsl, color);
    return 0;
  });
}

void zv_hp_rtHsla(THugeProcessor* processor, TFloatColor* color) noexcept {
  Guarded(processor, [&](P& p) {
    float channels[4];
    PopChannels(p, channels, true);
    const TFloatHsl hsl{channels[0], channels[1], channels[2]};
    color->Alpha = channels[3];
    zv_rtHslToRgb(&hsl, color);
    return 0;
  });
}

// The colour stays where it is; the caller removes it after the call.
#define ZV_CHANNEL_QUERY(name, expression)                                        \
  void zv_hp_rt##name(THugeProcessor* processor, TFloatColor* color) noexcept {  \
    Guarded(processor, [&](P& p) {                                               \
      PushSingle(p, expression);                                                 \
      return 0;                                                                  \
    });                                                                          \
  }
ZV_CHANNEL_QUERY(ColorRed, color->Red)
ZV_CHANNEL_QUERY(ColorGreen, color->Green)
ZV_CHANNEL_QUERY(ColorBlue, color->Blue)
ZV_CHANNEL_QUERY(ColorAlpha, color->Alpha)
#undef ZV_CHANNEL_QUERY

void zv_hp_rtColorHue(THugeProcessor* processor, TFloatColor* color) noexcept {
  Guarded(processor, [&](P& p) {
    float hue = 0;
    zv_rtRgbToHue(color, &hue);
    PushSingle(p, hue);
    return 0;
  });
}

void zv_hp_rtColorSat(THugeProcessor* processor, TFloatColor* color) noexcept {
  Guarded(processor, [&](P& p) {
    float saturation = 0, lightness = 0;
    zv_rtRgbToSatLight(color, &saturation, &lightness);
    PushSingle(p, saturation);
    return 0;
  });
}

void zv_hp_rtColorLum(THugeProcessor* processor, TFloatColor* color) noexcept {
  Guarded(processor, [&](P& p) {
    float saturation = 0, lightness = 0;
    zv_rtRgbToSatLight(color, &saturation, &lightness);
    PushSingle(p, lightness);
    return 0;
  });
}

// The colour at [RSP] is scaled in place; it stays on the machine stack.
void zv_hp_rtColorTimesFloat(THugeProcessor* processor, TFloatColor* color) noexcept {
  Guarded(processor, [&](P& p) {
    const long double factor = PopExtended(p);
    for (float* channel : {&color->Red, &color->Green, &color->Blue, &color->Alpha})
      *channel = static_cast<float>(*channel * factor);
    return 0;
  });
}

void zv_hp_rtColorDivFloat(THugeProcessor* processor, TFloatColor* color) noexcept {
  Guarded(processor, [&](P& p) {
    const long double factor = 1.0L / PopExtended(p);
    for (float* channel : {&color->Red, &color->Green, &color->Blue, &color->Alpha})
      *channel = static_cast<float>(*channel * factor);
    return 0;
  });
}

void zv_hp_rtGradientColor(THugeProcessor* processor, const TColoringMapper* mapper, TFloatColor* color) noexcept {
  Guarded(processor, [&](P& p) {
    const float index = static_cast<float>(PopExtended(p));
    zv_rtGradientColor(mapper, color, index);
    return 0;
  });
}

void zv_hp_rtColorBlend(THugeProcessor* processor, const TFloatColor* c1, TFloatColor* c2) noexcept {
  Guarded(processor, [&](P& p) {
    BlendInto(*c1, *c2, PopExtended(p), 4);
    return 0;
  });
}

// C2 over C1 with opacity X: a = X alpha2, alpha = alpha1 + a - alpha1 a (stored as a single), and
// red, green and blue blend with a / alpha, 0 where the stored alpha is not above 0.
void zv_hp_rtColorCompose(THugeProcessor* processor, const TFloatColor* c1, TFloatColor* c2) noexcept {
  Guarded(processor, [&](P& p) {
    const long double a = PopExtended(p) * c2->Alpha;
    const long double alpha1 = c1->Alpha;
    c2->Alpha = static_cast<float>(alpha1 + a - alpha1 * a);
    const long double e = c2->Alpha > 0 ? a / c2->Alpha : 0.0L;
    BlendInto(*c1, *c2, e, 3);
    return 0;
  });
}

int32_t zv_hp_PeriodicityTest(TRunTimeContext* context, int32_t remaining) noexcept {
  TCommonFractalVars& common = context->Common;
  const auto count = static_cast<uint32_t>(remaining);
  if (count >= common.PeriodicityStart) return 0;
  THugeFractalVars& vars = context->Vars.Huge;
  if ((count & common.PeriodicityMask) == 0) {
    RunGuarded([&] {
      vars.SavedPoint[0]->Assign(*vars.Z[0]);
      vars.SavedPoint[1]->Assign(*vars.Z[1]);
    });
    if (--common.PeriodicitySavesLeft == 0) {
      common.PeriodicitySavesLeft = common.PeriodicityReload;
      common.PeriodicityMask = 2 * common.PeriodicityMask + 1;
    }
    return 0;
  }
  THugeProcessor* processor = common.HugeProcessor;
  // The generator leaves the stack empty between statements; a stack that is not cannot hold the two
  // values, and the test is skipped rather than overwrite what it holds.
  assert(processor->Top() >= 2 && "register stack: no room for the periodicity test");
  if (processor->Top() < 2) return 0;
  const long double tolerance = common.PeriodicityToleranceHuge;
  return Guarded(processor, [&](P& p) {
    const auto within = [&](int32_t part) {
      p.PushValue(vars.Z[part]);
      p.PushValue(vars.SavedPoint[part]);
      p.SubtractToRegisterPop(1);
      p.AbsTop();
      p.PushExtended(tolerance);
      const bool result = p.CompareRegister(1) >= 0;  // tolerance - |difference|
      p.Pop();
      p.Pop();
      return result;
    };
    return within(0) && within(1) ? 1 : 0;
  });
}

}  // extern "C"

namespace {

std::array<THugeRoutine, RoutineCount> MakeTable() {
  std::array<THugeRoutine, RoutineCount> table{};
  const auto set = [&](int32_t id, const void* address, THugeCallKind kind) {
    table[id].Address = address;
    table[id].Kind = kind;
  };
#define ZV_TWIN_ENTRY(name) set(rt##name, reinterpret_cast<const void*>(&zv_hp_rt##name), hkStack);
  ZV_TWIN_LIST(ZV_TWIN_ENTRY)
#undef ZV_TWIN_ENTRY
  for (const int32_t id : {rtIntToComplex, rtIntToFloat, rtBoolToComplex, rtBoolToFloat}) table[id].Kind = hkInteger;
  set(rtPrintComplex, reinterpret_cast<const void*>(&zv_hp_rtPrintComplex), hkPrint);
  set(rtPrintFloat, reinterpret_cast<const void*>(&zv_hp_rtPrintFloat), hkPrint);
  const struct {
    int32_t Id;
    void (*Shim)(THugeProcessor*, TFloatColor*) noexcept;
    THugeCallKind Kind;
  } colors[] = {{rtColorTimesFloat, &zv_hp_rtColorTimesFloat, hkColorScale},
                {rtColorDivFloat, &zv_hp_rtColorDivFloat, hkColorScale},
                {rtRgb, &zv_hp_rtRgb, hkColorProduce},
                {rtRgba, &zv_hp_rtRgba, hkColorProduce},
                {rtHsl, &zv_hp_rtHsl, hkColorProduce},
                {rtHsla, &zv_hp_rtHsla, hkColorProduce},
                {rtColorRed, &zv_hp_rtColorRed, hkColorConsume},
                {rtColorGreen, &zv_hp_rtColorGreen, hkColorConsume},
                {rtColorBlue, &zv_hp_rtColorBlue, hkColorConsume},
                {rtColorHue, &zv_hp_rtColorHue, hkColorConsume},
                {rtColorSat, &zv_hp_rtColorSat, hkColorConsume},
                {rtColorLum, &zv_hp_rtColorLum, hkColorConsume},
                {rtColorAlpha, &zv_hp_rtColorAlpha, hkColorConsume}};
  for (const auto& color : colors) set(color.Id, reinterpret_cast<const void*>(color.Shim), color.Kind);
  set(rtGradientInside, reinterpret_cast<const void*>(&zv_hp_rtGradientColor), hkGradient);
  set(rtGradientOutside, reinterpret_cast<const void*>(&zv_hp_rtGradientColor), hkGradient);
  set(rtColorBlend, reinterpret_cast<const void*>(&zv_hp_rtColorBlend), hkColorPair);
  set(rtColorCompose, reinterpret_cast<const void*>(&zv_hp_rtColorCompose), hkColorPair);

  const struct {
    int32_t Need;
    std::initializer_list<int32_t> Ids;
  } needs[] = {
      {4, {rtComplexArcSin, rtComplexArcSinh, rtComplexArcCos, rtComplexArcCosh, rtComplexArcTan, rtComplexArcTanh,
           rtComplexCube}},
      {2, {rtComplexMultiply, rtComplexDivide, rtComplexDivideSwapped, rtComplexPower, rtComplexPowerSwapped,
           rtComplexSin, rtComplexSinh, rtComplexCos, rtComplexCosh, rtComplexTan, rtComplexTanh, rtComplexCotan,
           rtComplexCotanh, rtComplexFourth, rtComplexSqrt, rtComplexLog, rtComplexReciprocal, rtFloatArcSinh,
           rtFloatArcCosh, rtFloatTanh, rtFloatArcTanh, rtFloatCotanh}},
      {1, {rtComplexSqr, rtComplexExp, rtFloatModulo, rtFloatModuloSwapped, rtFloatSinh, rtFloatCosh, rtFloatTan,
           rtFloatCotan, rtFloatCube}}};
  for (const auto& need : needs)
    for (const int32_t id : need.Ids) table[id].Need = need.Need;
  return table;
}

const std::array<THugeRoutine, RoutineCount>& Table() {
  static const std::array<THugeRoutine, RoutineCount> table = MakeTable();
  return table;
}

}  // namespace

const THugeRoutine& HugeRoutine(int32_t id) {
  static const THugeRoutine none;
  return id >= 0 && id < RoutineCount ? Table()[id] : none;
}

bool HasHugeTwin(int32_t id) { return HugeRoutine(id).Address != nullptr; }

void EmitHugeRoutineCall(TX86Assembler& assembler, int32_t id) {
  const THugeRoutine& routine = HugeRoutine(id);
  assert(routine.Address != nullptr && "no arbitrary-precision twin");
  TX86Assembler& a = assembler;
  if (routine.Kind == hkColorProduce || routine.Kind == hkGradient) a.SubRegImm(w64, rSP, 16);
  a.MovRegMem(w64, rDI, MakeBaseOperand(RegContext, ctx::HugeProcessor));
  switch (routine.Kind) {
    case hkInteger: a.MovRegReg(w32, rSI, rAX); break;
    case hkPrint: a.MovRegReg(w64, rSI, RegContext); break;
    case hkColorProduce:
    case hkColorConsume:
    case hkColorScale: a.MovRegReg(w64, rSI, rSP); break;
    case hkColorPair:
      a.MovRegReg(w64, rSI, rSP);
      a.LeaRegMem(w64, rDX, MakeBaseOperand(rSP, 16));
      break;
    case hkGradient:
      a.MovRegMem(w64, rSI,
                  MakeBaseOperand(RegContext, id == rtGradientInside ? ctx::InsideMapper : ctx::OutsideMapper));
      a.MovRegReg(w64, rDX, rSP);
      break;
    case hkNone:
    case hkStack: break;
  }
  EmitHugeOutCall(a, routine.Address);
  if (routine.Kind == hkColorConsume || routine.Kind == hkColorPair) a.AddRegImm(w64, rSP, 16);
}

void EmitHugePeriodicityTest(TX86Assembler& assembler) {
  TX86Assembler& a = assembler;
  const TX86Label done = a.NewLabel();
  // Above the start nothing happens; most iterations leave here without a call.
  a.CmpRegMem(w32, rBX, MakeBaseOperand(RegContext, ctx::PeriodicityStart));
  a.Jcc(ccAboveEqual, done, bhTaken);
  a.MovRegReg(w64, rDI, RegContext);
  a.MovRegReg(w32, rSI, rBX);
  EmitHugeOutCall(a, reinterpret_cast<const void*>(&zv_hp_PeriodicityTest));
  a.TestRegReg(w32, rAX, rAX);
  a.Jcc(ccEqual, done, bhTaken);
  a.MovRegImm(w32, rBX, 1);
  a.Bind(done);
}

}  // namespace zv
