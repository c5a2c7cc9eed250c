#pragma once
// Which run-time routine carries out each byte-code operator and built-in function for the types of its
// operands, with the number of operands, the type of the result, and the twin of a routine that takes its
// two operands in the other order. The code generator first tries its inline forms for the routine id.
#include <cstdint>

#include "compiler/CompGeneral.h"
#include "compiler/CompX86Routines.h"

namespace zv {

// A routine together with its operands and its result; tyHeading stands for "no result".
struct TRoutineChoice {
  int32_t Id = rtNone;
  int32_t Operands = 0;
  TVariableType Result = tyHeading;
};

constexpr TVariableType NoResult = tyHeading;

// A binary operator: X is the left operand (on top), Y the right one.
TRoutineChoice BinaryOperatorRoutine(uint8_t op, TVariableType x, TVariableType y);
// The comparison routine of operators == to >= (no result: the condition is in the flags).
int32_t ComparisonRoutine(TVariableType x);
TRoutineChoice UnaryOperatorRoutine(uint8_t op, TVariableType x);
// A built-in function by its code; inside selects the inside colouring's gradient.
TRoutineChoice BuiltInRoutine(TBuiltInCode function, TVariableType x, bool inside);
// The routine that takes the two operands swapped; the id itself when it has no twin (see HasSwappedTwin).
int32_t SwappedTwin(int32_t id);
bool HasSwappedTwin(int32_t id);

}  // namespace zv
