#include "compiler/CompX86FloatTemplates.h"

#include "compiler/CompRunTimeContext.h"

namespace zv {

namespace {

using B = TTemplateBuilder;

void BuildComplexArithmetic(B& b) {
  TX86Assembler& a = b.A;
  b.Begin(rtPushComplexZero, 0);
  a.Fldz();
  a.Fldz();
  b.End();

  b.Begin(rtComplexAdd, 0);
  a.FaddpReg(2);
  a.FaddpReg(2);
  b.End();

  b.Begin(rtComplexSubtract, 0);
  a.FsubrpReg(2);
  a.FsubrpReg(2);
  b.End();

  b.Begin(rtComplexSubtractSwapped, 0);
  a.FsubpReg(2);
  a.FsubpReg(2);
  b.End();

  b.Begin(rtComplexMultiply, 2);
  b.ComplexMultiply();
  b.End();

  b.Begin(rtComplexDivide, 2);
  b.ComplexDivide();
  b.End();

  b.Begin(rtComplexDivideSwapped, 2);
  b.SwapPairs();
  b.ComplexDivide();
  b.End();

  // X ^ Y = exp(Y log X); a base whose squared modulus is 0 as a single is the result.
  for (const int32_t id : {rtComplexPower, rtComplexPowerSwapped}) {
    b.Begin(id, 2);
    const TX86Label zero = a.NewLabel(), done = a.NewLabel();
    if (id == rtComplexPowerSwapped) b.SwapPairs();
    b.PartSquares();
    a.FaddpReg(1);  // [t, x, y, u, v]
    a.FstMem32(B::RedZone(0));
    a.MovRegMem(w32, r8, B::RedZone(0));
    a.AddRegReg(w32, r8, r8);
    a.Jcc(ccEqual, zero);
    a.FldMem80(B::Context(ctx::HalfLn2));
    a.FxchReg(1);
    a.Fyl2x();     // [ln|X|, x, y, u, v]
    a.FxchReg(2);
    a.FxchReg(1);  // [x, y, ln|X|, u, v]
    a.Fpatan();    // [arg X, ln|X|, u, v]
    a.FxchReg(1);
    b.ComplexMultiply();
    b.ComplexExp();
    a.Jmp(done);
    a.Bind(zero);
    a.FstpReg(0);
    a.FstpReg(2);
    a.FstpReg(2);
    a.Bind(done);
    b.End();
  }

  b.Begin(rtComplexNegate, 0);
  a.Fchs();
  a.FxchReg(1);
  a.Fchs();
  a.FxchReg(1);
  b.End();
}

// Pushes a copy of X: [x, y] -> [x, y, x, y].
void CopyPair(TX86Assembler& a) {
  a.FldReg(1);
  a.FldReg(1);
}

// [x, y] -> [2x, 2y]
void DoublePair(TX86Assembler& a) {
  a.FaddReg(0);
  a.FxchReg(1);
  a.FaddReg(0);
  a.FxchReg(1);
}

// [im, re] -> [re, -im] for the results of the cotangents.
void ConjugateSwapped(TX86Assembler& a) {
  a.Fchs();
  a.FxchReg(1);
}

void BuildComplexFunctions(B& b) {
  TX86Assembler& a = b.A;
  // sin and cos: [x, y] -> [cosh y, sinh y, x] -> [cos x, sin x, sinh y, cosh y]
  for (const int32_t id : {rtComplexSin, rtComplexCos}) {
    b.Begin(id, 2);
    a.FxchReg(1);
    b.CoshSinh();
    a.FxchReg(2);
    b.SinCos();
    if (id == rtComplexSin) {
      a.FmulpReg(2);  // [sin x, cos x sinh y, cosh y]
      a.FmulpReg(2);  // [cos x sinh y, sin x cosh y]
    } else {
      a.FmulpReg(3);  // [sin x, sinh y, cos x cosh y]
      a.FmulpReg(1);
      a.Fchs();       // [-sin x sinh y, cos x cosh y]
    }
    a.FxchReg(1);
    b.End();
  }
  // sinh and cosh: [x, y] -> [cosh x, sinh x, y] -> [cos y, sin y, sinh x, cosh x]
  for (const int32_t id : {rtComplexSinh, rtComplexCosh}) {
    b.Begin(id, 2);
    b.CoshSinh();
    a.FxchReg(2);
    b.SinCos();
    if (id == rtComplexSinh) {
      a.FmulpReg(2);  // [sin y, sinh x cos y, cosh x]
      a.FmulpReg(2);  // [sinh x cos y, cosh x sin y]
    } else {
      a.FmulpReg(3);  // [sin y, sinh x, cosh x cos y]
      a.FmulpReg(1);
      a.FxchReg(1);
    }
    b.End();
  }
  // tan and cotan: (sin 2x ± i sinh 2y) / (cosh 2y ± cos 2x)
  for (const int32_t id : {rtComplexTan, rtComplexCotan}) {
    b.Begin(id, 2);
    DoublePair(a);
    a.FxchReg(1);
    b.CoshSinh();   // [cosh 2y, sinh 2y, 2x]
    a.FxchReg(2);
    b.SinCos();     // [cos 2x, sin 2x, sinh 2y, cosh 2y]
    if (id == rtComplexTan) a.FaddpReg(3);
    else a.FsubpReg(3);
    a.FdivReg(2);   // [sin 2x / d, sinh 2y, d]
    a.FxchReg(2);
    a.FdivpReg(1);  // [sinh 2y / d, sin 2x / d]
    if (id == rtComplexCotan) ConjugateSwapped(a);
    else a.FxchReg(1);
    b.End();
  }
  // tanh and cotanh: (sinh 2x ± i sin 2y) / (cosh 2x ± cos 2y)
  for (const int32_t id : {rtComplexTanh, rtComplexCotanh}) {
    b.Begin(id, 2);
    DoublePair(a);
    b.CoshSinh();   // [cosh 2x, sinh 2x, 2y]
    a.FxchReg(2);
    b.SinCos();     // [cos 2y, sin 2y, sinh 2x, cosh 2x]
    if (id == rtComplexTanh) a.FaddpReg(3);
    else a.FsubpReg(3);
    a.FdivReg(2);   // [sin 2y / d, sinh 2x, d]
    a.FxchReg(2);
    a.FdivpReg(1);  // [sinh 2x / d, sin 2y / d]
    if (id == rtComplexCotanh) {
      a.FxchReg(1);
      ConjugateSwapped(a);
    }
    b.End();
  }

  // asin X = -i log(iX + sqrt(1 - X²))
  b.Begin(rtComplexArcSin, 4);
  CopyPair(a);
  b.ComplexSqr();    // [p, q, x, y]
  a.Fld1();
  a.FsubrpReg(1);
  a.FxchReg(1);
  a.Fchs();
  a.FxchReg(1);      // [1 - p, -q, x, y]
  b.ComplexSqrt();   // [sr, si, x, y]
  a.FxchReg(1);
  a.FaddpReg(2);     // [sr, si + x, y]
  a.FsubrpReg(2);    // [si + x, sr - y]
  a.FxchReg(1);
  b.ComplexLog();
  a.Fchs();
  a.FxchReg(1);
  b.End();

  // asinh X = log(X + sqrt(X² + 1)), acosh X = log(X + sqrt(X² - 1)), acos X = -i acosh-like log.
  for (const int32_t id : {rtComplexArcSinh, rtComplexArcCosh, rtComplexArcCos}) {
    b.Begin(id, 4);
    CopyPair(a);
    b.ComplexSqr();
    if (id == rtComplexArcSinh) a.FaddMem32(B::Context(ctx::SingleOne));
    else a.FsubMem32(B::Context(ctx::SingleOne));
    b.ComplexSqrt();  // [sr, si, x, y]
    a.FaddpReg(2);
    a.FaddpReg(2);    // [x + sr, y + si]
    b.ComplexLog();
    if (id == rtComplexArcCos) {
      a.Fchs();
      a.FxchReg(1);
    }
    b.End();
  }

  // atan X = (i/2) log((1 - iX) / (1 + iX)) with 1 - iX = (1 + y, -x) and 1 + iX = (1 - y, x).
  b.Begin(rtComplexArcTan, 4);
  a.FldReg(1);
  a.Fld1();
  a.FaddToReg(1);  // [1, 1 + y, x, y]
  a.FsubrpReg(3);  // [1 + y, x, 1 - y]
  a.FxchReg(1);
  a.FxchReg(2);
  a.FxchReg(1);    // [1 + y, 1 - y, x]
  a.FldReg(2);
  a.Fchs();
  a.FxchReg(1);    // [1 + y, -x, 1 - y, x]
  b.ComplexDivide();
  b.ComplexLog();  // [a, b]
  a.FmulMem32(B::Context(ctx::SingleHalf));
  a.FxchReg(1);
  a.FmulMem32(B::Context(ctx::SingleHalf));
  a.Fchs();        // [-b/2, a/2]
  b.End();

  // atanh X = (1/2) log((1 + X) / (1 - X))
  b.Begin(rtComplexArcTanh, 4);
  a.FldReg(1);
  a.Fchs();
  a.Fld1();
  a.FsubReg(2);    // [1 - x, -y, x, y]
  a.Fld1();
  a.FaddpReg(3);   // [1 - x, -y, 1 + x, y]
  b.SwapPairs();
  b.ComplexDivide();
  b.ComplexLog();
  a.FmulMem32(B::Context(ctx::SingleHalf));
  a.FxchReg(1);
  a.FmulMem32(B::Context(ctx::SingleHalf));
  a.FxchReg(1);
  b.End();

  b.Begin(rtComplexSqr, 2);
  b.ComplexSqr();
  b.End();

  b.Begin(rtComplexTimesTwo, 0);
  DoublePair(a);
  b.End();

  b.Begin(rtComplexTimesI, 0);  // -y + ix
  a.FxchReg(1);
  a.Fchs();
  b.End();

  b.Begin(rtComplexTimesMinusI, 0);  // y - ix
  a.Fchs();
  a.FxchReg(1);
  b.End();

  b.Begin(rtComplexCube, 4);
  CopyPair(a);
  b.ComplexSqr();
  b.ComplexMultiply();
  b.End();

  b.Begin(rtComplexFourth, 2);
  b.ComplexSqr();
  b.ComplexSqr();
  b.End();

  b.Begin(rtComplexSqrt, 2);
  b.ComplexSqrt();
  b.End();

  b.Begin(rtComplexLog, 2);
  b.ComplexLog();
  b.End();

  b.Begin(rtComplexExp, 1);
  b.ComplexExp();
  b.End();
}

void BuildComplexParts(B& b) {
  TX86Assembler& a = b.A;
  b.Begin(rtComplexAbs, 0);
  a.Fabs();
  a.FxchReg(1);
  a.Fabs();
  a.FxchReg(1);
  b.End();

  b.Begin(rtComplexModulus, 0);
  b.Norm();
  a.Fsqrt();
  b.End();

  b.Begin(rtComplexModulusComplex, 0);
  b.Norm();
  a.Fsqrt();
  a.Fldz();
  a.FxchReg(1);
  b.End();

  b.Begin(rtComplexNorm, 0);
  b.Norm();
  b.End();

  b.Begin(rtComplexReciprocal, 2);  // (x - iy) / (x² + y²)
  b.PartSquares();
  a.FaddpReg(1);   // [d, x, y]
  a.FdivToReg(1);
  a.FdivpReg(2);   // [x/d, y/d]
  a.FxchReg(1);
  a.Fchs();
  a.FxchReg(1);
  b.End();

  b.Begin(rtComplexConjugate, 0);
  a.FxchReg(1);
  a.Fchs();
  a.FxchReg(1);
  b.End();

  b.Begin(rtComplexReal, 0);
  a.FstpReg(1);
  b.End();

  b.Begin(rtComplexImag, 0);
  a.FstpReg(0);
  b.End();

  b.Begin(rtComplexFlip, 0);
  a.FxchReg(1);
  b.End();

  b.Begin(rtComplexZero, 0);
  a.FstpReg(0);
  a.FstpReg(0);
  a.Fldz();
  a.Fldz();
  b.End();

  const struct {
    int32_t Id;
    int32_t ControlWord;
  } roundings[] = {{rtComplexFloor, ctx::ControlWordDown},
                   {rtComplexCeil, ctx::ControlWordUp},
                   {rtComplexTrunc, ctx::ControlWordTruncate}};
  for (const auto& rounding : roundings) {
    b.Begin(rounding.Id, 0);
    b.RoundComplexParts(rounding.ControlWord);
    b.End();
  }
  b.Begin(rtComplexRound, 0);
  a.FaddMem32(B::Context(ctx::SingleHalf));
  a.FxchReg(1);
  a.FaddMem32(B::Context(ctx::SingleHalf));
  a.FxchReg(1);
  b.RoundComplexParts(ctx::ControlWordDown);
  b.End();

  // The angle by the sign of the real part, tested with FTST; a real part that is no number goes the
  // way of a positive one and gives no number.
  b.Begin(rtComplexArg, 0);
  {
    const TX86Label positive = a.NewLabel(), zero = a.NewLabel(), plus = a.NewLabel(), minus = a.NewLabel(),
                    done = a.NewLabel();
    a.Ftst();
    a.FnstswAx();
    a.TestRegImm(w32, rAX, swCompare);
    a.Jcc(ccEqual, positive);
    a.TestRegImm(w32, rAX, swC2);
    a.Jcc(ccNotEqual, positive);
    a.TestRegImm(w32, rAX, swC0);
    a.Jcc(ccEqual, zero);
    // Negative: atan(y / x) + pi when y > 0, else - pi.
    a.FxchReg(1);
    a.Ftst();
    a.FnstswAx();
    a.FxchReg(1);
    a.FdivpReg(1);
    a.Fld1();
    a.Fpatan();
    a.FldMem80(B::Context(ctx::Pi));
    a.TestRegImm(w32, rAX, swCompare);
    a.Jcc(ccEqual, plus);
    a.FsubpReg(1);
    a.Jmp(done);
    a.Bind(plus);
    a.FaddpReg(1);
    a.Jmp(done);
    a.Bind(positive);
    a.FdivpReg(1);
    a.Fld1();
    a.Fpatan();
    a.Jmp(done);
    // Zero: pi/2 when y > 0, else -pi/2.
    a.Bind(zero);
    a.FstpReg(0);
    a.Ftst();
    a.FnstswAx();
    a.FstpReg(0);
    a.TestRegImm(w32, rAX, swCompare);
    a.Jcc(ccNotEqual, minus);
    a.FldMem80(B::Context(ctx::HalfPi));
    a.Jmp(done);
    a.Bind(minus);
    a.FldMem80(B::Context(ctx::MinusHalfPi));
    a.Bind(done);
  }
  b.End();

  // AL = 1 when the imaginary or the real parts differ; unordered parts count as equal.
  b.Begin(rtComplexCompare, 0, rfComparisonFcomi);
  a.FxchReg(3);
  a.FcomipReg(1);
  a.SetccReg8(rCX, ccNotEqual);
  a.FstpReg(0);
  a.FcomipReg(1);
  a.SetccReg8(rAX, ccNotEqual);
  a.FstpReg(0);
  a.OrRegReg(w8, rAX, rCX);
  b.End();

  b.Begin(rtComplexCompare, 0, rfComparisonStatusWord);
  a.FxchReg(3);
  a.FcompReg(1);
  a.FnstswAx();
  a.Sahf();
  a.SetccReg8(rCX, ccNotEqual);
  a.FstpReg(0);
  a.Fcompp();
  a.FnstswAx();
  a.Sahf();
  a.SetccReg8(rAX, ccNotEqual);
  a.OrRegReg(w8, rAX, rCX);
  b.End();
}

void BuildFloatArithmetic(B& b) {
  TX86Assembler& a = b.A;
  b.Begin(rtPushZero, 0);
  a.Fldz();
  b.End();

  const struct {
    int32_t Id;
    void (TX86Assembler::*Operation)(int32_t);
  } binaries[] = {{rtFloatAdd, &TX86Assembler::FaddpReg},         {rtFloatSubtract, &TX86Assembler::FsubrpReg},
                  {rtFloatSubtractSwapped, &TX86Assembler::FsubpReg}, {rtFloatMultiply, &TX86Assembler::FmulpReg},
                  {rtFloatDivide, &TX86Assembler::FdivrpReg},     {rtFloatDivideSwapped, &TX86Assembler::FdivpReg}};
  for (const auto& binary : binaries) {
    b.Begin(binary.Id, 0);
    (a.*binary.Operation)(1);
    b.End();
  }

  for (const int32_t id : {rtFloatModulo, rtFloatModuloSwapped}) {
    b.Begin(id, 0);
    if (id == rtFloatModuloSwapped) a.FxchReg(1);
    a.Fprem();
    a.FstpReg(1);
    b.End();
  }

  // |X| ^ Y = 2^(Y log2 |X|); 0 for a base that is 0 as a single.
  for (const int32_t id : {rtFloatPower, rtFloatPowerSwapped}) {
    b.Begin(id, 0);
    const TX86Label zero = a.NewLabel(), done = a.NewLabel();
    if (id == rtFloatPowerSwapped) a.FxchReg(1);
    a.Fabs();
    a.FstMem32(B::RedZone(0));
    a.MovRegMem(w32, r8, B::RedZone(0));
    a.AddRegReg(w32, r8, r8);
    a.Jcc(ccEqual, zero);
    a.Fyl2x();
    b.Exp2();
    a.Jmp(done);
    a.Bind(zero);
    a.FstpReg(0);
    a.FstpReg(0);
    a.Fldz();
    a.Bind(done);
    b.End();
  }

  b.Begin(rtFloatNegate, 0);
  a.Fchs();
  b.End();
}

void BuildFloatFunctions(B& b) {
  TX86Assembler& a = b.A;
  // Arguments beyond the unit's range come back unchanged.
  b.Begin(rtFloatSin, 0);
  a.Fsin();
  b.End();

  b.Begin(rtFloatCos, 0);
  a.Fcos();
  b.End();

  // asin X = atan2(X, sqrt(1 - X²)), acos X = atan2(sqrt(1 - X²), X)
  for (const int32_t id : {rtFloatArcSin, rtFloatArcCos}) {
    b.Begin(id, 1);
    a.FldReg(0);
    a.FmulReg(0);
    a.FsubrMem32(B::Context(ctx::SingleOne));
    a.Fsqrt();
    if (id == rtFloatArcCos) a.FxchReg(1);
    a.Fpatan();
    b.End();
  }

  // sinh X = e^X / 2 - 0.5 / e^X, cosh X = e^X / 2 + 0.5 / e^X
  for (const int32_t id : {rtFloatSinh, rtFloatCosh}) {
    b.Begin(id, 1);
    b.Exp();
    a.FldReg(0);
    a.FmulMem32(B::Context(ctx::SingleHalf));
    a.FxchReg(1);
    a.FdivrMem32(B::Context(ctx::SingleHalf));  // [0.5/e, e/2]
    if (id == rtFloatSinh) a.FsubpReg(1);
    else a.FaddpReg(1);
    b.End();
  }

  // asinh X = ln|X + sqrt(X² + 1)|, acosh X = ln|X + sqrt(X² - 1)|
  for (const int32_t id : {rtFloatArcSinh, rtFloatArcCosh}) {
    b.Begin(id, 1);
    a.FldReg(0);
    a.FmulReg(0);
    if (id == rtFloatArcSinh) a.FaddMem32(B::Context(ctx::SingleOne));
    else a.FsubMem32(B::Context(ctx::SingleOne));
    a.Fsqrt();
    a.FaddpReg(1);
    a.Fabs();
    a.Fldln2();
    a.FxchReg(1);
    a.Fyl2x();
    b.End();
  }

  b.Begin(rtFloatTan, 1);
  {
    const TX86Label done = a.NewLabel();
    a.Fptan();
    // Beyond the unit's range FPTAN pushes nothing and leaves X.
    a.FnstswAx();
    a.TestRegImm(w32, rAX, swC2);
    a.Jcc(ccNotEqual, done);
    a.FstpReg(0);
    a.Bind(done);
  }
  b.End();

  b.Begin(rtFloatArcTan, 1);
  a.Fld1();
  a.Fpatan();
  b.End();

  // tanh X = (e - 1/e) / (e + 1/e), cotanh X = (e + 1/e) / (e - 1/e)
  for (const int32_t id : {rtFloatTanh, rtFloatCotanh}) {
    b.Begin(id, 2);
    b.Exp();
    a.Fld1();
    a.FdivReg(1);   // [1/e, e]
    a.FldReg(1);
    a.FsubReg(1);   // [e - 1/e, 1/e, e]
    a.FxchReg(2);
    a.FaddpReg(1);  // [e + 1/e, e - 1/e]
    if (id == rtFloatTanh) a.FdivpReg(1);
    else a.FdivrpReg(1);
    b.End();
  }

  // atanh X = 0.5 ln|(1 + X) / (1 - X)|
  b.Begin(rtFloatArcTanh, 1);
  a.Fld1();
  a.FaddReg(1);
  a.FxchReg(1);
  a.FsubrMem32(B::Context(ctx::SingleOne));
  a.FdivpReg(1);
  a.Fabs();
  a.FldMem80(B::Context(ctx::HalfLn2));
  a.FxchReg(1);
  a.Fyl2x();
  b.End();

  b.Begin(rtFloatCotan, 1);
  b.SinCos();
  a.FdivrpReg(1);
  b.End();

  b.Begin(rtFloatSqr, 0);
  a.FmulReg(0);
  b.End();

  b.Begin(rtFloatTimesTwo, 0);
  a.FaddReg(0);
  b.End();

  b.Begin(rtFloatTimesI, 0);
  a.Fldz();
  b.End();

  b.Begin(rtFloatTimesMinusI, 0);
  a.Fchs();
  a.Fldz();
  b.End();

  b.Begin(rtFloatCube, 1);
  a.FldReg(0);
  a.FmulReg(0);
  a.FmulpReg(1);
  b.End();

  b.Begin(rtFloatFourth, 0);
  a.FmulReg(0);
  a.FmulReg(0);
  b.End();

  b.Begin(rtFloatSqrt, 0);
  a.Fsqrt();
  b.End();

  // ln|X|, and 0 for 0 and for values that are no number.
  b.Begin(rtFloatLog, 1);
  {
    const TX86Label zero = a.NewLabel(), done = a.NewLabel();
    a.Fabs();
    a.Ftst();
    a.FnstswAx();
    a.TestRegImm(w32, rAX, swC3);
    a.Jcc(ccNotEqual, zero);
    a.Fldln2();
    a.FxchReg(1);
    a.Fyl2x();
    a.Jmp(done);
    a.Bind(zero);
    a.FstpReg(0);
    a.Fldz();
    a.Bind(done);
  }
  b.End();

  b.Begin(rtFloatExp, 1);
  b.Exp();
  b.End();

  b.Begin(rtFloatAbs, 0);
  a.Fabs();
  b.End();

  b.Begin(rtFloatReciprocal, 0);
  a.FdivrMem32(B::Context(ctx::SingleOne));
  b.End();

  // Out of range, FISTP stores the integer indefinite, -2147483648.
  const struct {
    int32_t Id;
    int32_t ControlWord;
  } roundings[] = {{rtFloatFloor, ctx::ControlWordDown},
                   {rtFloatCeil, ctx::ControlWordUp},
                   {rtFloatTrunc, ctx::ControlWordTruncate}};
  for (const auto& rounding : roundings) {
    b.Begin(rounding.Id, 0);
    b.RoundToEax(rounding.ControlWord);
    b.End();
  }
  b.Begin(rtFloatRound, 0);
  a.FaddMem32(B::Context(ctx::SingleHalf));
  b.RoundToEax(ctx::ControlWordDown);
  b.End();

  // Flags as for X - Y (or Y - X): CF below, ZF equal; unordered sets both.
  for (const int32_t id : {rtFloatCompare, rtFloatCompareSwapped}) {
    b.Begin(id, 0, rfComparisonFcomi);
    if (id == rtFloatCompareSwapped) a.FxchReg(1);
    a.FcomipReg(1);
    a.FstpReg(0);
    b.End();
    b.Begin(id, 0, rfComparisonStatusWord);
    if (id == rtFloatCompareSwapped) a.FxchReg(1);
    a.Fcompp();
    a.FnstswAx();
    a.Sahf();
    b.End();
  }

  // FXAM classes: infinity C3 C2 C0 = 0 1 1, not a number 0 0 1.
  const struct {
    int32_t Id;
    int32_t Class;
  } classes[] = {{rtFloatIsInf, swC2 | swC0}, {rtFloatIsNaN, swC0}};
  for (const auto& test : classes) {
    b.Begin(test.Id, 0);
    a.Fxam();
    a.FnstswAx();
    a.FstpReg(0);
    a.AndRegImm(w32, rAX, swCompare);
    a.CmpRegImm(w32, rAX, test.Class);
    a.SetccReg8(rAX, ccEqual);
    b.End();
  }
}

void BuildMixedOperands(B& b) {
  TX86Assembler& a = b.A;
  // Complex X and float F, or float F and complex Y, on the x87 stack.
  b.Begin(rtComplexTimesFloat, 0);  // [x, y, f]
  a.FmulReg(2);
  a.FxchReg(1);
  a.FmulpReg(2);
  b.End();

  b.Begin(rtFloatTimesComplex, 0);  // [f, u, v]
  a.FmulToReg(1);
  a.FmulpReg(2);
  b.End();

  b.Begin(rtComplexPlusFloat, 0);
  a.FaddpReg(2);
  a.FxchReg(1);
  b.End();

  b.Begin(rtFloatPlusComplex, 0);
  a.FaddpReg(1);
  b.End();

  b.Begin(rtComplexMinusFloat, 0);  // (x - f, y)
  a.FsubrpReg(2);
  a.FxchReg(1);
  b.End();

  b.Begin(rtFloatMinusComplex, 0);  // (f - u, -v)
  a.FsubrpReg(1);
  a.FxchReg(1);
  a.Fchs();
  a.FxchReg(1);
  b.End();

  b.Begin(rtFloatMinusComplexSwapped, 0);  // [x, y, f] -> (f - x, -y)
  a.FsubpReg(2);
  a.Fchs();
  a.FxchReg(1);
  b.End();

  b.Begin(rtComplexMinusFloatSwapped, 0);  // [f, u, v] -> (u - f, v)
  a.FsubpReg(1);
  b.End();

  b.Begin(rtComplexDivFloat, 0);  // [x, y, f]
  a.FdivReg(2);
  a.FxchReg(1);
  a.FdivrpReg(2);
  b.End();

  b.Begin(rtComplexDivFloatSwapped, 0);  // [f, u, v]
  a.FdivToReg(1);
  a.FdivpReg(2);
  b.End();

  // Conversions
  b.Begin(rtFloatToComplex, 0);
  a.Fldz();
  a.FxchReg(1);
  b.End();
}

}  // namespace

void BuildFloatTemplates(TTemplateBuilder& b) {
  BuildComplexArithmetic(b);
  BuildComplexFunctions(b);
  BuildComplexParts(b);
  BuildFloatArithmetic(b);
  BuildFloatFunctions(b);
  BuildMixedOperands(b);
}

}  // namespace zv
