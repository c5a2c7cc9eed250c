#pragma once
// Every operator and built-in function that the code generator lowers for int, bool, float, complex and
// colour operands, taken from the lowering tables, with a small byte-code program for each: the operands
// loaded from variables (some of them first computed into registers), the operation, and the result stored.
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "compiler/CompCodeClasses.h"
#include "compiler/CompParser.h"
#include "compiler/CompX86Generator.h"
#include "compiler/CompX86Lowering.h"
#include "foundation/GenColor.h"

namespace zv::harness {

enum TLoweringKind : uint8_t { lkBinary, lkComparison, lkUnary, lkBuiltIn };

struct TLoweringCase {
  std::string Name;
  TLoweringKind Kind = lkBinary;
  uint8_t Code = 0;                      // operator or function code
  std::vector<TVariableType> Operands;   // X first
  TRoutineChoice Choice;                 // the routine of the lowering table
};

// Test names and messages show the case by its name.
inline void PrintTo(const TLoweringCase& c, std::ostream* os) { *os << c.Name; }

// Representative operands of the cases, three of each type; a test chooses the float and complex values
// that suit its comparison, the integers and colours are the same for all.
struct TOperandValue {
  long double Re = 0;
  long double Im = 0;
  int32_t Int = 0;
  TFloatColor Color;
};

struct TOperandFloats {
  long double Floats[3];
  long double Reals[3];
  long double Imaginaries[3];
};

inline TOperandValue OperandValue(const TOperandFloats& table, TVariableType type, int32_t index) {
  static const int32_t ints[] = {7, -3, 12};
  static const TFloatColor colors[] = {
      {0.2f, 0.4f, 0.6f, 1.0f}, {0.9f, 0.1f, 0.5f, 0.5f}, {0.5f, 0.5f, 0.25f, 0.75f}};
  const int32_t i = index % 3;
  TOperandValue v;
  switch (type) {
    case tyFloat: v.Re = table.Floats[i]; break;
    case tyComplex:
      v.Re = table.Reals[i];
      v.Im = table.Imaginaries[i];
      break;
    case tyInt: v.Int = ints[i]; break;
    case tyBool: v.Int = i == 1 ? 0 : 1; break;
    default: v.Color = colors[i]; break;
  }
  return v;
}

inline bool IsFloatLikeType(TVariableType type) { return type == tyFloat || type == tyComplex; }

inline const char* TypeName(TVariableType type) {
  switch (type) {
    case tyInt: return "Int";
    case tyBool: return "Bool";
    case tyFloat: return "Float";
    case tyComplex: return "Complex";
    default: return "Color";
  }
}

inline const char* ComparisonName(uint8_t op) {
  switch (op) {
    case boEqual: return "Equal";
    case boNotEqual: return "NotEqual";
    case boLess: return "Less";
    case boLessEqual: return "LessEqual";
    case boGreater: return "Greater";
    default: return "GreaterEqual";
  }
}

inline bool IntegerComparison(uint8_t op, int32_t a, int32_t b) {
  switch (op) {
    case boEqual: return a == b;
    case boNotEqual: return a != b;
    case boLess: return a < b;
    case boLessEqual: return a <= b;
    case boGreater: return a > b;
    default: return a >= b;
  }
}

// The operand types of a routine with X of type x and the right operand (for operators) of type y.
inline std::vector<TVariableType> OperandTypes(const TRoutineChoice& choice, TVariableType x, TVariableType y) {
  const int32_t id = choice.Id;
  if (choice.Operands == 1) return {x};
  if (id == rtColorBlend || id == rtColorCompose) return {tyColor, tyColor, tyFloat};
  if (id >= rtRgb && id <= rtHsla) return std::vector<TVariableType>(static_cast<size_t>(choice.Operands), tyFloat);
  return {x, y};
}

// && and || are branches in the byte code and never reach the generator.
inline bool LeftOut(int32_t id) { return id == rtBoolAnd || id == rtBoolOr; }

inline std::vector<TLoweringCase> LoweringCases() {
  const TVariableType types[] = {tyComplex, tyFloat, tyInt, tyBool, tyColor};
  std::vector<TLoweringCase> cases;
  const auto add = [&](TLoweringKind kind, uint8_t code, const TRoutineChoice& choice, std::vector<TVariableType> ops,
                       std::string name) {
    if (choice.Id == rtNone || LeftOut(choice.Id)) return;
    for (const TLoweringCase& c : cases)
      if (c.Name == name) return;
    cases.push_back({std::move(name), kind, code, std::move(ops), choice});
  };
  const auto routineName = [](int32_t id) { return std::string(RoutineName(id)).substr(2); };
  for (uint8_t op : {boAdd, boSubtract, boMultiply, boDivide, boPower, boModulo}) {
    for (TVariableType x : types) {
      for (TVariableType y : types) {
        const TRoutineChoice choice = BinaryOperatorRoutine(op, x, y);
        // The type checker lets through only these pairs of other types.
        const bool colourByFloat = choice.Id == rtColorTimesFloat || choice.Id == rtColorDivFloat;
        if (!IsFloatLikeType(x) && y != (colourByFloat ? tyFloat : x)) continue;
        if (IsFloatLikeType(x) && !IsFloatLikeType(y)) continue;
        add(lkBinary, op, choice, {x, y}, routineName(choice.Id) + "_" + TypeName(x) + TypeName(y));
      }
    }
  }
  for (uint8_t op = boEqual; op <= boGreaterEqual; ++op) {
    for (TVariableType x : {tyComplex, tyFloat, tyInt, tyBool}) {
      if ((x == tyComplex || x == tyBool) && op != boEqual && op != boNotEqual) continue;
      add(lkComparison, op, {ComparisonRoutine(x), 2, NoResult}, {x, x}, std::string(ComparisonName(op)) + "_" + TypeName(x));
    }
  }
  for (uint8_t op : {uoNegate, uoModulus, uoNot}) {
    for (TVariableType x : types) {
      const TRoutineChoice choice = UnaryOperatorRoutine(op, x);
      add(lkUnary, op, choice, {x}, routineName(choice.Id) + (op == uoModulus ? "Operator" : ""));
    }
  }
  for (int32_t f = 0; f <= CodeOf(TBuiltInCode::CheckedCast); ++f) {
    for (TVariableType x : types) {
      const TRoutineChoice choice = BuiltInRoutine(static_cast<TBuiltInCode>(f), x, false);
      if (choice.Id == rtNone) continue;
      std::vector<TVariableType> ops = OperandTypes(choice, x, x);
      std::string name = routineName(choice.Id);
      if (ops.size() > 1)
        for (TVariableType t : ops) name += TypeName(t);
      add(lkBuiltIn, static_cast<uint8_t>(f), choice, std::move(ops), name);
    }
  }
  return cases;
}

// The type stored after the operation: its result, a boolean for a comparison, NoResult for "PRINT".
inline TVariableType StoredType(const TLoweringCase& c) { return c.Kind == lkComparison ? tyBool : c.Choice.Result; }

// Loads operand k from the variable at offset base + k * stride (the last operand first, so that X ends on
// top); an operand whose bit is set in registers is first computed into a register by an operation that
// gives its value back (two negations, or two nots); then the operation, and the result is stored at result.
inline void EmitLoweringCase(TByteCodeList& code, const TLoweringCase& c, uint32_t registers, int32_t base,
                             int32_t stride, int32_t result) {
  for (int32_t k = static_cast<int32_t>(c.Operands.size()) - 1; k >= 0; --k) {
    const TVariableType type = c.Operands[static_cast<size_t>(k)];
    code.EmitLoad(type, {base + k * stride, opGlobal, 0});
    if ((registers >> k & 1) != 0 && type != tyColor) {
      const uint8_t op = type == tyBool ? uoNot : uoNegate;
      code.EmitUnaryOp(op);
      code.EmitUnaryOp(op);
    }
  }
  switch (c.Kind) {
    case lkBinary:
    case lkComparison: code.EmitBinaryOp(c.Code); break;
    case lkUnary: code.EmitUnaryOp(c.Code); break;
    case lkBuiltIn: code.EmitCallBuiltIn(static_cast<TBuiltInCode>(c.Code)); break;
  }
  if (StoredType(c) != NoResult) code.EmitStore(StoredType(c), {result, opGlobal, 0});
}

// The operand forms of a case: all in memory, all in registers, X alone in a register, all but X.
inline std::vector<uint32_t> RegisterForms(const TLoweringCase& c) {
  const auto all = static_cast<uint32_t>((1u << c.Operands.size()) - 1);
  std::vector<uint32_t> forms = {0, all};
  if (c.Operands.size() > 1) {
    forms.push_back(1);
    forms.push_back(all & ~1u);
  }
  return forms;
}

}  // namespace zv::harness
