#include "compiler/CompX86Lowering.h"

#include <iterator>

#include "compiler/CompParser.h"

namespace zv {

namespace {

TRoutineChoice Choice(int32_t id, int32_t operands, TVariableType result) {
  if (id == rtNone) return {};
  return {id, operands, result};
}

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

// Built-in codes 0 to 28 on complex and float operands, in code order.
constexpr int32_t ComplexFunctions[] = {
    rtComplexSin,  rtComplexSinh,    rtComplexArcSin,   rtComplexArcSinh, rtComplexCos,
    rtComplexCosh, rtComplexArcCos,  rtComplexArcCosh,  rtComplexTan,     rtComplexTanh,
    rtComplexArcTan, rtComplexArcTanh, rtComplexCotan,  rtComplexCotanh,  rtComplexSqr,
    rtComplexSqrt, rtComplexLog,     rtComplexExp,      rtComplexAbs,     rtComplexModulusComplex,
    rtComplexConjugate, rtComplexFlip, rtNone,          rtComplexZero,    rtComplexReciprocal,
    rtComplexCeil, rtComplexFloor,   rtComplexTrunc,    rtComplexRound};
constexpr int32_t FloatFunctions[] = {
    rtFloatSin,  rtFloatSinh,    rtFloatArcSin,  rtFloatArcSinh, rtFloatCos,   rtFloatCosh,
    rtFloatArcCos, rtFloatArcCosh, rtFloatTan,   rtFloatTanh,    rtFloatArcTan, rtFloatArcTanh,
    rtFloatCotan, rtFloatCotanh, rtFloatSqr,     rtFloatSqrt,    rtFloatLog,   rtFloatExp,
    rtFloatAbs,  rtNone,         rtNone,         rtNone,         rtNone,       rtNone,
    rtFloatReciprocal, rtFloatCeil, rtFloatFloor, rtFloatTrunc,  rtFloatRound};
static_assert(sizeof(ComplexFunctions) == sizeof(FloatFunctions));

TRoutineChoice ComplexBuiltIn(uint8_t f) {
  if (f < std::size(ComplexFunctions)) return Choice(ComplexFunctions[f], 1, tyComplex);
  switch (f) {
    case 48: return Choice(rtComplexModulus, 1, tyFloat);
    case 49: return Choice(rtComplexReal, 1, tyFloat);
    case 50: return Choice(rtComplexImag, 1, tyFloat);
    case 51: return Choice(rtComplexArg, 1, tyFloat);
    case 53: return Choice(rtPrintComplex, 1, NoResult);
    case fcTimes2: return Choice(rtComplexTimesTwo, 1, tyComplex);
    case fcTimesI: return Choice(rtComplexTimesI, 1, tyComplex);
    case fcTimesMinusI: return Choice(rtComplexTimesMinusI, 1, tyComplex);
    case fcCube: return Choice(rtComplexCube, 1, tyComplex);
    case fcFourthPower: return Choice(rtComplexFourth, 1, tyComplex);
    default: return {};
  }
}

TRoutineChoice FloatBuiltIn(uint8_t f, bool inside) {
  if (f >= 25 && f <= 28) return Choice(FloatFunctions[f], 1, tyInt);
  if (f < std::size(FloatFunctions)) return Choice(FloatFunctions[f], 1, tyFloat);
  switch (f) {
    case 53: return Choice(rtPrintFloat, 1, NoResult);
    case 56: return Choice(rtFloatIsInf, 1, tyBool);
    case 57: return Choice(rtFloatIsNaN, 1, tyBool);
    case 58: return Choice(rtRgb, 3, tyColor);
    case 59: return Choice(rtRgba, 4, tyColor);
    case 60: return Choice(rtHsl, 3, tyColor);
    case 61: return Choice(rtHsla, 4, tyColor);
    case 71: return Choice(inside ? rtGradientInside : rtGradientOutside, 1, tyColor);
    case fcFloatToComplex: return Choice(rtFloatToComplex, 1, tyComplex);
    case fcTimes2: return Choice(rtFloatTimesTwo, 1, tyFloat);
    case fcTimesI: return Choice(rtFloatTimesI, 1, tyComplex);
    case fcTimesMinusI: return Choice(rtFloatTimesMinusI, 1, tyComplex);
    case fcCube: return Choice(rtFloatCube, 1, tyFloat);
    case fcFourthPower: return Choice(rtFloatFourth, 1, tyFloat);
    default: return {};
  }
}

TRoutineChoice IntBuiltIn(uint8_t f) {
  switch (f) {
    case fcSqr: return Choice(rtIntSqr, 1, tyInt);
    case 18: return Choice(rtIntAbs, 1, tyInt);
    case 52: return Choice(rtIntRandom, 1, tyInt);
    case 53: return Choice(rtPrintInt, 1, NoResult);
    case 73: return Choice(rtIntToFloat, 1, tyFloat);
    case fcFloatToComplex: return Choice(rtIntToComplex, 1, tyComplex);
    case fcTimes2: return Choice(rtIntTimesTwo, 1, tyInt);
    default: return {};
  }
}

TRoutineChoice BoolBuiltIn(uint8_t f) {
  switch (f) {
    case 53: return Choice(rtPrintBool, 1, NoResult);
    case 72: return Choice(rtBoolToInt, 1, tyInt);
    case 73: return Choice(rtBoolToFloat, 1, tyFloat);
    case fcFloatToComplex: return Choice(rtBoolToComplex, 1, tyComplex);
    default: return {};
  }
}

TRoutineChoice ColorBuiltIn(uint8_t f) {
  if (f >= 29 && f <= 47) return Choice(rtMergeNormal + (f - 29), 2, tyColor);
  switch (f) {
    case 53: return Choice(rtPrintColor, 1, NoResult);
    case 62: return Choice(rtColorRed, 1, tyFloat);
    case 63: return Choice(rtColorGreen, 1, tyFloat);
    case 64: return Choice(rtColorBlue, 1, tyFloat);
    case 65: return Choice(rtColorAlpha, 1, tyFloat);
    case 66: return Choice(rtColorHue, 1, tyFloat);
    case 67: return Choice(rtColorSat, 1, tyFloat);
    case 68: return Choice(rtColorLum, 1, tyFloat);
    case 69: return Choice(rtColorBlend, 3, tyColor);
    case 70: return Choice(rtColorCompose, 3, tyColor);
    default: return {};
  }
}

}  // namespace

TRoutineChoice BinaryOperatorRoutine(uint8_t op, TVariableType x, TVariableType y) {
  switch (x) {
    case tyComplex: return Choice(ComplexBinary(op, y), 2, tyComplex);
    case tyFloat: return Choice(FloatBinary(op, y), 2, y);
    case tyColor:
      // A colour times or divided by a float: the float is the right operand.
      return Choice(OtherBinary(op, x), 2, tyColor);
    default: return Choice(OtherBinary(op, x), 2, x);
  }
}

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
  if (x == tyComplex && op == uoModulus) return Choice(rtComplexNorm, 1, tyFloat);
  if (op != uoNegate && op != uoNot) return {};
  switch (x) {
    case tyComplex: return op == uoNegate ? Choice(rtComplexNegate, 1, x) : TRoutineChoice{};
    case tyFloat: return op == uoNegate ? Choice(rtFloatNegate, 1, x) : TRoutineChoice{};
    case tyInt: return op == uoNegate ? Choice(rtIntNegate, 1, x) : TRoutineChoice{};
    case tyBool: return op == uoNot ? Choice(rtBoolNot, 1, x) : TRoutineChoice{};
    default: return {};
  }
}

TRoutineChoice BuiltInRoutine(uint8_t function, TVariableType x, bool inside) {
  if (function == fcIdentity) return {};
  switch (x) {
    case tyComplex: return ComplexBuiltIn(function);
    case tyFloat: return FloatBuiltIn(function, inside);
    case tyInt: return IntBuiltIn(function);
    case tyBool: return BoolBuiltIn(function);
    case tyColor: return ColorBuiltIn(function);
    case tyString: return Choice(rtPrintString, 1, NoResult);
    case tyObject:
      if (function == 53) return Choice(rtPrintObject, 1, NoResult);
      if (function == fcCheckedCast) return Choice(rtCastObject, 2, tyObject);
      return {};
    case tyPointer: return Choice(rtSetArrayLength, 3, NoResult);
    default: return {};
  }
}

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
    case rtComplexTimesFloat: return rtFloatTimesComplex;
    case rtFloatTimesComplex: return rtComplexTimesFloat;
    case rtComplexPlusFloat: return rtFloatPlusComplex;
    case rtFloatPlusComplex: return rtComplexPlusFloat;
    case rtComplexMinusFloat: return rtComplexMinusFloatSwapped;
    case rtFloatMinusComplex: return rtFloatMinusComplexSwapped;
    case rtComplexDivFloat: return rtComplexDivFloatSwapped;
    default: return id;
  }
}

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
