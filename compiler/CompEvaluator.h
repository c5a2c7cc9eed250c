#pragma once
// Folds constant expressions by compiling and running them with the code generator that compiles the
// formula, under the control words of compiled code, so that a folded constant equals the value the
// same expression computes at run time, bit for bit (1/0, 0/0, overflow and integer modulo included).
#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "compiler/CompCodeClasses.h"
#include "compiler/CompConstants.h"
#include "compiler/CompExecutable.h"
#include "compiler/CompStorage.h"

namespace zv {

class TConstantEvaluator {
public:
  explicit TConstantEvaluator(const TFloatConfiguration& configuration);
  ~TConstantEvaluator();
  TConstantEvaluator(const TConstantEvaluator&) = delete;
  TConstantEvaluator& operator=(const TConstantEvaluator&) = delete;

  // Null when the operation cannot be folded here (no code generator handles it): the caller emits code.
  std::unique_ptr<TConstant> FoldBinary(uint8_t op, const TConstant& left, TVariableType resultType,
                                        const TConstant& right);
  std::unique_ptr<TConstant> FoldUnary(uint8_t op, const TConstant& operand, TVariableType type);
  // arguments in source order.
  std::unique_ptr<TConstant> FoldCall(TBuiltInCode function, const std::vector<const TConstant*>& arguments,
                                      TVariableType resultType);

  // How many folds ran code; for tests of the cost.
  int32_t RunCount() const { return FRunCount; }

private:
  enum TFoldKind : uint8_t { fkBinary, fkUnary, fkCall };
  // What the code of a fold depends on: the values lie in the block, so every fold of one shape runs the
  // same code.
  struct TFoldShape {
    TFoldKind Kind;
    uint8_t Operation;  // the operator, or the built-in function's code
    TVariableType Result;
    std::vector<TVariableType> Inputs;
    bool SSE2;  // the generator's switch when the code was made
    auto operator<=>(const TFoldShape&) const = default;
  };
  // The code of one shape, made at its first fold and run by every later one: placing code costs two
  // protection switches of the code arena, which a formula of many folds would otherwise pay per fold.
  struct TFoldRoutine {
    std::unique_ptr<TExecutableCodeAssembler> Code;  // none: the code generator does not fold this shape
    std::vector<int32_t> InputOffsets;
    int32_t ResultOffset = 0;
  };

  // Places the inputs in the evaluator's block and runs the shape's code.
  std::unique_ptr<TConstant> Evaluate(TFoldKind kind, uint8_t operation, const std::vector<const TConstant*>& inputs,
                                      TVariableType resultType);
  const TFoldRoutine& RoutineOf(const TFoldShape& shape);
  bool WriteConstant(uint8_t* at, const TConstant& constant) const;
  std::unique_ptr<TConstant> ReadConstant(const uint8_t* at, TVariableType type) const;

  TFloatConfiguration FConfiguration;
  TStorageAllocator FStorage;
  std::map<TFoldShape, TFoldRoutine> FRoutines;
  TRunTimeContext* FContext = nullptr;
  std::vector<uint8_t> FBlockMemory;
  int32_t FRunCount = 0;
};

}  // namespace zv
