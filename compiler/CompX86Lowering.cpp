/*
 * Maps an operator or built-in code and its operand types to a routine id, an operand count and a
 * result type, using switches and two tables and keeping no state. The public functions dispatch
 * on x to a helper for that type. Some helpers give a bare id, which the caller passes through
 * Choice; the others give a finished choice. A combination without a routine comes back as Id
 * rtNone rather than as an exception, so callers have to test the id. SwappedTwin works on an id
 * chosen earlier, and HasSwappedTwin says whether its answer may be used.
 */
#include "compiler/CompX86Lowering.h"

#include <iterator>

#include "compiler/CompParser.h"

namespace zv {

namespace {

// Drops the operand count and result type when there is no routine, so callers can pass a lookup
// result straight in and a failed lookup equals a default TRoutineChoice.
TRoutineChoice Choice(int32_t id, int32_t operands, TVariableType result) {
  if (id == rtNone) return {};
  return {id, operands, result};
}

// The left operand is complex. A float on the right has its own cheaper-to-feed ids, so it need
// not be widened first; any other right type gives rtNone.
int32_t ComplexBinary(uint8_t op, TVariableType y) {
  if (y == tyComplex) {
    switch (op) {
      case boAdd: return rtComplexAdd;
      case boSubtract: return rtComplexSubtract;
      case boMultiply: return rtComplexMultiply;
      case boDivide: return rtComplexDivide;
      case boPower: return rtComplexPower;
      default: return rtNone;
    }
  }
  if (y == tyFloat) {
    switch (op) {
      case boAdd: return rtComplexPlusFloat;
      case boSubtract: return rtComplexMinusFloat;
      case boMultiply: return rtComplexTimesFloat;
      case boDivide: return rtComplexDivFloat;
      case boPower: return rtComplexPower;
      default: return rtNone;
    }
  }
  return rtNone;
}

// The left operand is a float. With a complex right operand only add, subtract and multiply have a
// mixed routine; divide and power give rtNone.
int32_t FloatBinary(uint8_t op, TVariableType y) {
  if (y == tyComplex) {
    switch (op) {
      case boAdd: return rtFloatPlusComplex;
      case boSubtract: return rtFloatMinusComplex;
      case boMultiply: return rtFloatTimesComplex;
      default: return rtNone;
    }
  }
  if (y == tyFloat) {
    switch (op) {
      case boAdd: return rtFloatAdd;
      case boSubtract: return rtFloatSubtract;
      case boMultiply: return rtFloatMultiply;
      case boDivide: return rtFloatDivide;
      case boPower: return rtFloatPower;
      case boModulo: return rtFloatModulo;
      default: return rtNone;
    }
  }
  return rtNone;
}

// Looks at the left type only. The caller must already have matched the right operand: an int on
// the left with boAdd gives rtIntAdd whatever stands on the right.
int32_t OtherBinary(uint8_t op, TVariableType x) {
  switch (x) {
    case tyInt:
      switch (op) {
        case boAdd: return rtIntAdd;
        case boSubtract: return rtIntSubtract;
        case boMultiply: return rtIntMultiply;
        case boModulo: return rtIntModulo;
        default: return rtNone;
      }
    case tyBool: return op == boAnd ? rtBoolAnd : op == boOr ? rtBoolOr : rtNone;
    case tyColor:
      switch (op) {
        case boAdd: return rtColorAdd;
        case boSubtract: return rtColorSubtract;
        case boMultiply: return rtColorTimesFloat;
        case boDivide: return rtColorDivFloat;
        default: return rtNone;
      }
    default: return rtNone;
  }
}

// Built-in codes 0 to 28 (Sin to Round) on complex and float operands, in code order.
constexpr int32_t ComplexFunctions[] = {
    rtComplexSin,  rtComplexSinh,    rtComplexArcSin,   rtComplexArcSinh, rtComplexCos,
    rtComplexCosh, rtComplexArcCos,  rtComplexArcCosh,  rtComplexTan,     rtComplexTanh,
    rtComplexArcTan, rtComplexArcTanh, rtComplexCotan,  rtComplexCotanh,  rtComplexSqr,
    rtComplexSqrt, rtComplexLog,     rtComplexExp,      rtComplexAbs,     rtComplexModulusComplex,
    rtComplexConjugate, rtComplexFlip, rtNone,          rtComplexZero,    rtComplexReciprocal,
    rtComplexCeil, rtComplexFloor,   rtComplexTrunc,    rtComplexRound};
// Indexed by the same codes as the table above. Codes 19 to 23 have no float routine, and their
// rtNone entries keep the later ones in place, so that rtFloatReciprocal stays at index 24.
constexpr int32_t FloatFunctions[] = {
    rtFloatSin,  rtFloatSinh,    rtFloatArcSin,  rtFloatArcSinh, rtFloatCos,   rtFloatCosh,
    rtFloatArcCos, rtFloatArcCosh, rtFloatTan,   rtFloatTanh,    rtFloatArcTan, rtFloatArcTanh,
    rtFloatCotan, rtFloatCotanh, rtFloatSqr,     rtFloatSqrt,    rtFloatLog,   rtFloatExp,
    rtFloatAbs,  rtNone,         rtNone,         rtNone,         rtNone,       rtNone,
    rtFloatReciprocal, rtFloatCeil, rtFloatFloor, rtFloatTrunc,  rtFloatRound};
// Both tables are read up to LastComplexFunction, so a shorter float table would be read past its
// end.
static_assert(sizeof(ComplexFunctions) == sizeof(FloatFunctions));
// Checks the count, 29 entries for codes 0 to 28, but not the order: two exchanged entries still
// compile and select each other's routine.
static_assert(std::size(ComplexFunctions) == CodeOf(LastComplexFunction) + 1);

TRoutineChoice ComplexBuiltIn(TBuiltInCode f) {
  using enum TBuiltInCode;
  // Every routine from the table leaves a complex result, even Abs and Ceil. Code 22 holds rtNone
  // and so becomes the empty choice.
  if (f <= LastComplexFunction) return Choice(ComplexFunctions[CodeOf(f)], 1, tyComplex);
  switch (f) {
    case Cabs: return Choice(rtComplexModulus, 1, tyFloat);
    case Real: return Choice(rtComplexReal, 1, tyFloat);
    case Imag: return Choice(rtComplexImag, 1, tyFloat);
    case Atan2: return Choice(rtComplexArg, 1, tyFloat);
    case Print: return Choice(rtPrintComplex, 1, NoResult);
    case Times2: return Choice(rtComplexTimesTwo, 1, tyComplex);
    case TimesI: return Choice(rtComplexTimesI, 1, tyComplex);
    case TimesMinusI: return Choice(rtComplexTimesMinusI, 1, tyComplex);
    case Cube: return Choice(rtComplexCube, 1, tyComplex);
    case FourthPower: return Choice(rtComplexFourth, 1, tyComplex);
    default: return {};
  }
}

TRoutineChoice FloatBuiltIn(TBuiltInCode f, bool inside) {
  using enum TBuiltInCode;
  // Has to precede the next test, which these codes also pass: Round, code 28, would otherwise be
  // announced as a float although its routine yields an integer.
  if (f >= Ceil && f <= Round) return Choice(FloatFunctions[CodeOf(f)], 1, tyInt);
  if (f <= LastComplexFunction) return Choice(FloatFunctions[CodeOf(f)], 1, tyFloat);
  switch (f) {
    case Print: return Choice(rtPrintFloat, 1, NoResult);
    case IsInf: return Choice(rtFloatIsInf, 1, tyBool);
    case IsNaN: return Choice(rtFloatIsNaN, 1, tyBool);
    case Rgb: return Choice(rtRgb, 3, tyColor);
    case Rgba: return Choice(rtRgba, 4, tyColor);
    case Hsl: return Choice(rtHsl, 3, tyColor);
    case Hsla: return Choice(rtHsla, 4, tyColor);
    // The only use of inside; the other functions ignore it.
    case Gradient: return Choice(inside ? rtGradientInside : rtGradientOutside, 1, tyColor);
    case ToComplex: return Choice(rtFloatToComplex, 1, tyComplex);
    case Times2: return Choice(rtFloatTimesTwo, 1, tyFloat);
    // A float times i is no longer real, so the result type changes here, while Times2 and Cube
    // stay float.
    case TimesI: return Choice(rtFloatTimesI, 1, tyComplex);
    case TimesMinusI: return Choice(rtFloatTimesMinusI, 1, tyComplex);
    case Cube: return Choice(rtFloatCube, 1, tyFloat);
    case FourthPower: return Choice(rtFloatFourth, 1, tyFloat);
    default: return {};
  }
}

// Functions without an integer form, such as Sin, give the empty choice.
TRoutineChoice IntBuiltIn(TBuiltInCode f) {
  using enum TBuiltInCode;
  switch (f) {
    case Sqr: return Choice(rtIntSqr, 1, tyInt);
    case Abs: return Choice(rtIntAbs, 1, tyInt);
    case Random: return Choice(rtIntRandom, 1, tyInt);
    case Print: return Choice(rtPrintInt, 1, NoResult);
    case ToFloat: return Choice(rtIntToFloat, 1, tyFloat);
    case ToComplex: return Choice(rtIntToComplex, 1, tyComplex);
    case Times2: return Choice(rtIntTimesTwo, 1, tyInt);
    default: return {};
  }
}

TRoutineChoice BoolBuiltIn(TBuiltInCode f) {
  using enum TBuiltInCode;
  switch (f) {
    case Print: return Choice(rtPrintBool, 1, NoResult);
    case ToInt: return Choice(rtBoolToInt, 1, tyInt);
    case ToFloat: return Choice(rtBoolToFloat, 1, tyFloat);
    case ToComplex: return Choice(rtBoolToComplex, 1, tyComplex);
    default: return {};
  }
}

TRoutineChoice ColorBuiltIn(TBuiltInCode f) {
  using enum TBuiltInCode;
  // The id is computed, so the merge ids must stay consecutive and in the order of the function
  // codes. The third merge function has offset 2 and gets rtMergeNormal + 2, which is
  // rtMergeScreen.
  if (f >= FirstMergeFunction && f <= LastMergeFunction)
    return Choice(rtMergeNormal + (CodeOf(f) - CodeOf(FirstMergeFunction)), 2, tyColor);
  switch (f) {
    case Print: return Choice(rtPrintColor, 1, NoResult);
    case Red: return Choice(rtColorRed, 1, tyFloat);
    case Green: return Choice(rtColorGreen, 1, tyFloat);
    case Blue: return Choice(rtColorBlue, 1, tyFloat);
    case Alpha: return Choice(rtColorAlpha, 1, tyFloat);
    case Hue: return Choice(rtColorHue, 1, tyFloat);
    case Sat: return Choice(rtColorSat, 1, tyFloat);
    case Lum: return Choice(rtColorLum, 1, tyFloat);
    case Blend: return Choice(rtColorBlend, 3, tyColor);
    case Compose: return Choice(rtColorCompose, 3, tyColor);
    default: return {};
  }
}

}  // namespace

TRoutineChoice BinaryOperatorRoutine(uint8_t op, TVariableType x, TVariableType y) {
  switch (x) {
    case tyComplex: return Choice(ComplexBinary(op, y), 2, tyComplex);
    // The result takes the right operand's type: float with float stays float, float with complex
    // becomes complex.
    case tyFloat: return Choice(FloatBinary(op, y), 2, y);
    case tyColor:
      // A colour times or divided by a float: the float is the right operand.
      return Choice(OtherBinary(op, x), 2, tyColor);
    // Int and bool operators keep their operand type. Types without operators here, such as
    // strings, get rtNone and so the empty choice.
    default: return Choice(OtherBinary(op, x), 2, x);
  }
}

// Never reports a missing routine: a type not listed falls to rtOtherCompare, so whether two
// values may be compared must be settled before the call.
int32_t ComparisonRoutine(TVariableType x) {
  switch (x) {
    case tyComplex: return rtComplexCompare;
    case tyFloat: return rtFloatCompare;
    case tyInt:
    case tyObject: return rtIntCompare;
    default: return rtOtherCompare;
  }
}

TRoutineChoice UnaryOperatorRoutine(uint8_t op, TVariableType x) {
  // The modulus operator yields the norm x² + y², 25 for 3 + 4i, whereas the built-in Cabs selects
  // rtComplexModulus.
  if (x == tyComplex && op == uoModulus) return Choice(rtComplexNorm, 1, tyFloat);
  if (op != uoNegate && op != uoNot) return {};
  switch (x) {
    case tyComplex: return op == uoNegate ? Choice(rtComplexNegate, 1, x) : TRoutineChoice{};
    case tyFloat: return op == uoNegate ? Choice(rtFloatNegate, 1, x) : TRoutineChoice{};
    case tyInt: return op == uoNegate ? Choice(rtIntNegate, 1, x) : TRoutineChoice{};
    // Bool accepts only uoNot and the numeric types only uoNegate; a mismatch gives the empty
    // choice.
    case tyBool: return op == uoNot ? Choice(rtBoolNot, 1, x) : TRoutineChoice{};
    default: return {};
  }
}

TRoutineChoice BuiltInRoutine(TBuiltInCode function, TVariableType x, bool inside) {
  // Must come before the switch, because the string and pointer cases return a routine without
  // looking at the function code.
  if (function == TBuiltInCode::Ident) return {};
  switch (x) {
    case tyComplex: return ComplexBuiltIn(function);
    case tyFloat: return FloatBuiltIn(function, inside);
    case tyInt: return IntBuiltIn(function);
    case tyBool: return BoolBuiltIn(function);
    case tyColor: return ColorBuiltIn(function);
    case tyString: return Choice(rtPrintString, 1, NoResult);
    case tyObject:
      if (function == TBuiltInCode::Print) return Choice(rtPrintObject, 1, NoResult);
      // The operands are the object and the class id. The routine gives a zero reference when the
      // id is not found in the object's chain of classes.
      if (function == TBuiltInCode::CheckedCast) return Choice(rtCastObject, 2, tyObject);
      return {};
    // The three operands are the array variable, the element descriptor and the length.
    case tyPointer: return Choice(rtSetArrayLength, 3, NoResult);
    default: return {};
  }
}

// Not always reversible: rtFloatSubtract leads to rtFloatSubtractSwapped, but that id falls to the
// default and returns itself. Pass the plain id, not one that is already swapped.
int32_t SwappedTwin(int32_t id) {
  switch (id) {
    case rtComplexSubtract: return rtComplexSubtractSwapped;
    case rtComplexDivide: return rtComplexDivideSwapped;
    case rtComplexPower: return rtComplexPowerSwapped;
    case rtFloatSubtract: return rtFloatSubtractSwapped;
    case rtFloatDivide: return rtFloatDivideSwapped;
    case rtFloatModulo: return rtFloatModuloSwapped;
    case rtFloatPower: return rtFloatPowerSwapped;
    case rtFloatCompare: return rtFloatCompareSwapped;
    // A product or sum does not depend on the order, so the two mixed routines serve as each
    // other's twin.
    case rtComplexTimesFloat: return rtFloatTimesComplex;
    case rtFloatTimesComplex: return rtComplexTimesFloat;
    case rtComplexPlusFloat: return rtFloatPlusComplex;
    case rtFloatPlusComplex: return rtComplexPlusFloat;
    // rtFloatMinusComplex would not do here, as it computes a different value: for z = 3 and f =
    // 1, z - f is 2 but f - z is -2. The twin keeps the value and changes only where the operands
    // are expected.
    case rtComplexMinusFloat: return rtComplexMinusFloatSwapped;
    case rtFloatMinusComplex: return rtFloatMinusComplexSwapped;
    case rtComplexDivFloat: return rtComplexDivFloatSwapped;
    default: return id;
  }
}

// Separates the two reasons why SwappedTwin may return its argument. For rtFloatAdd the same
// routine serves both orders, and this gives true; for rtIntSubtract there is no swapped form, and
// this gives false.
bool HasSwappedTwin(int32_t id) {
  switch (id) {
    case rtComplexAdd:
    case rtComplexMultiply:
    case rtComplexCompare:
    case rtFloatAdd:
    case rtFloatMultiply: return true;
    default: return SwappedTwin(id) != id;
  }
}

}  // namespace zv
