#pragma once
// Folds constant expressions by compiling and running them with the code generator that compiles the
// formula, under the control words of compiled code, so that a folded constant equals the value the
// same expression computes at run time, bit for bit (1/0, 0/0, overflow and integer modulo included).
#include <cstdint>
#include <functional>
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
  // Places the inputs in the evaluator's block, pushes them (the last first) and runs op.
  std::unique_ptr<TConstant> Evaluate(const std::vector<const TConstant*>& inputs, TVariableType resultType,
                                      const std::function<void(TByteCodeList&)>& operation);
  bool WriteConstant(uint8_t* at, const TConstant& constant) const;
  std::unique_ptr<TConstant> ReadConstant(const uint8_t* at, TVariableType type) const;

  TFloatConfiguration FConfiguration;
  TStorageAllocator FStorage;
  std::unique_ptr<TExecutableCodeAssembler> FCode;
  TByteCodeList FList;
  TRunTimeContext* FContext = nullptr;
  std::vector<uint8_t> FBlockMemory;
  int32_t FRunCount = 0;
};

}  // namespace zv
