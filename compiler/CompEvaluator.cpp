/*
 * Folds an operation on constants by running generated code on them. The three fold methods all go
 * through Evaluate, which describes the operation as a shape, gets the routine for that shape from
 * RoutineOf, copies the inputs into a memory block, runs the code and reads the result back as a
 * new constant. A null result means the operation was not folded. The block, the storage allocator
 * and the run-time context are shared by all folds of an evaluator, so one fold has to finish
 * before the next begins.
 */
#include "compiler/CompEvaluator.h"

#include <cstring>

#include "compiler/CompRunTimeContext.h"
#include "compiler/CompX86Generator.h"

namespace zv {

namespace {
// Every value the evaluator handles fits this block: a few inputs and one result.
constexpr size_t BlockSize = 1024;
}  // namespace

// FConfiguration is declared before FStorage, so it is already constructed when its address is
// passed on; its settings arrive with Assign in the body.
TConstantEvaluator::TConstantEvaluator(const TFloatConfiguration& configuration) : FStorage(&FConfiguration) {
  FConfiguration.Assign(configuration);
  FContext = CreateRunTimeContext(FConfiguration);
  // The 16 spare bytes leave room for Evaluate to round the start up to a multiple of 16, which
  // skips at most 15 bytes, and still have BlockSize bytes behind it.
  FBlockMemory.assign(BlockSize + 16, 0);
}

TConstantEvaluator::~TConstantEvaluator() { FreeRunTimeContext(FContext); }

// Stores the constant in the layout generated code reads. False means the constant has no such
// layout at the configured precision; Evaluate then gives up before running anything.
bool TConstantEvaluator::WriteConstant(uint8_t* at, const TConstant& constant) const {
  const uint8_t kind = FConfiguration.FloatType();
  switch (constant.Type()) {
    case tyInt: {
      const int32_t value = static_cast<const TIntConstant&>(constant).Value();
      std::memcpy(at, &value, sizeof value);
      return true;
    }
    case tyBool: *at = static_cast<const TBoolConstant&>(constant).Value(); return true;
    case tyColor: std::memcpy(at, &static_cast<const TColorConstant&>(constant).Value(), 16); return true;
    case tyFloat:
      if (kind == ftDouble) {
        // The type tag says only "float", not the precision, so the cast checks that the
        // constant's class matches the configuration.
        const auto* c = dynamic_cast<const TDoubleFloatConstant*>(&constant);
        if (c == nullptr) return false;
        const double value = c->Value();
        std::memcpy(at, &value, sizeof value);
        return true;
      }
      if (kind == ftExtended) {
        const auto* c = dynamic_cast<const TExtendedFloatConstant*>(&constant);
        if (c == nullptr) return false;
        const long double value = c->Value();
        std::memcpy(at, &value, sizeof value);
        return true;
      }
      return false;
    case tyComplex:
      if (kind == ftDouble) {
        const auto* c = dynamic_cast<const TDoubleComplexConstant*>(&constant);
        if (c == nullptr) return false;
        const double parts[2] = {c->Real(), c->Imag()};
        std::memcpy(at, parts, sizeof parts);
        return true;
      }
      if (kind == ftExtended) {
        const auto* c = dynamic_cast<const TExtendedComplexConstant*>(&constant);
        if (c == nullptr) return false;
        const long double parts[2] = {c->Real(), c->Imag()};
        std::memcpy(at, parts, sizeof parts);
        return true;
      }
      return false;
    default: return false;
  }
}

// The counterpart of WriteConstant. The else branches take any float type but double as extended;
// this holds because Evaluate turns away float and complex results under ftArbitrary.
std::unique_ptr<TConstant> TConstantEvaluator::ReadConstant(const uint8_t* at, TVariableType type) const {
  const uint8_t kind = FConfiguration.FloatType();
  switch (type) {
    case tyInt: {
      int32_t value;
      std::memcpy(&value, at, sizeof value);
      return std::make_unique<TIntConstant>(value);
    }
    case tyBool: return std::make_unique<TBoolConstant>(*at != 0);
    case tyColor: {
      TFloatColor value;
      std::memcpy(&value, at, 16);
      return std::make_unique<TColorConstant>(value);
    }
    case tyFloat:
      if (kind == ftDouble) {
        double value;
        std::memcpy(&value, at, sizeof value);
        return std::make_unique<TDoubleFloatConstant>(value);
      } else {
        long double value;
        std::memcpy(&value, at, sizeof value);
        return std::make_unique<TExtendedFloatConstant>(value);
      }
    case tyComplex:
      if (kind == ftDouble) {
        double parts[2];
        std::memcpy(parts, at, sizeof parts);
        return std::make_unique<TDoubleComplexConstant>(parts[0], parts[1]);
      } else {
        long double parts[2];
        std::memcpy(parts, at, sizeof parts);
        return std::make_unique<TExtendedComplexConstant>(parts[0], parts[1]);
      }
    default: return nullptr;
  }
}

const TConstantEvaluator::TFoldRoutine& TConstantEvaluator::RoutineOf(const TFoldShape& shape) {
  if (const auto found = FRoutines.find(shape); found != FRoutines.end()) return found->second;
  // The entry is made before the code. A shape that fails on the way keeps an entry without code,
  // so later folds of it return at once instead of trying again.
  TFoldRoutine& routine = FRoutines[shape];
  // The layout starts anew for each shape; the offsets a run needs are kept in the routine.
  FStorage.Reset(nullptr, -1);
  TByteCodeList list;
  for (const TVariableType type : shape.Inputs) {
    const int32_t item = FStorage.Add(type, 0, BlockSize, TStorageAllocator::ikPlain, {});
    if (item < 0) return routine;
    routine.InputOffsets.push_back(FStorage.Offset(item));
  }
  const int32_t result = FStorage.Add(shape.Result, 0, BlockSize, TStorageAllocator::ikPlain, {});
  if (result < 0) return routine;
  routine.ResultOffset = FStorage.Offset(result);
  // Loads run from the last input to the first, so the first ends on top: with two inputs, i is 1
  // and then 0. Without inputs the loop does nothing.
  for (size_t i = shape.Inputs.size(); i-- > 0;) {
    TByteCodeOperand operand;
    operand.Offset = routine.InputOffsets[i];
    operand.Kind = opGlobal;
    list.EmitLoad(shape.Inputs[i], operand);
  }
  switch (shape.Kind) {
    case fkBinary: list.EmitBinaryOp(shape.Operation); break;
    case fkUnary: list.EmitUnaryOp(shape.Operation); break;
    case fkCall: list.EmitCallBuiltIn(static_cast<TBuiltInCode>(shape.Operation)); break;
  }
  TByteCodeOperand target;
  target.Offset = routine.ResultOffset;
  target.Kind = opGlobal;
  list.EmitStore(shape.Result, target);
  try {
    TX86CodeGenerator generator(FConfiguration, 0, &FStorage);
    const TRoutineAssembler& body = generator.Generate(list);
    // Temporaries of the generated code lie after the values, within the block.
    if (FStorage.StorageSize() > static_cast<int32_t>(BlockSize)) return routine;
    auto code = std::make_unique<TExecutableCodeAssembler>(FConfiguration);
    // The entry comes first because it sets the context register through which the frame enter
    // reads FormulaData; leave and exit undo the two in reverse order.
    code->EmitEntry();
    code->EmitFrameEnter(ctx::FormulaData);
    code->AppendRoutine(body);
    code->EmitFrameLeave();
    code->EmitExit();
    // Resolves the references and makes the code executable, after which further writes throw. The
    // routine takes the code only after this succeeds.
    code->GetCode();
    routine.Code = std::move(code);
  } catch (const EInternalCompilerError&) {
    // A form the code generator does not lower: such expressions stay code.
  }
  return routine;
}

std::unique_ptr<TConstant> TConstantEvaluator::Evaluate(TFoldKind kind, uint8_t operation,
                                                        const std::vector<const TConstant*>& inputs,
                                                        TVariableType resultType) {
  // Arbitrary-precision numbers fold with their own run-time routines, which this evaluator does not
  // run; ints and booleans have the same code at every precision and fold here (a setting such as
  // "precision = -5" must fold whatever the precision).
  const auto plain = [](TVariableType type) { return type == tyInt || type == tyBool; };
  const bool huge = FConfiguration.FloatType() == ftArbitrary;
  if (huge && !plain(resultType)) return nullptr;
  // The SSE2 switch is part of the key, so changing it selects or creates another routine rather
  // than reusing code made under the old setting.
  TFoldShape shape{kind, operation, resultType, {}, SSE2CodeGenerationEnabled()};
  for (const TConstant* input : inputs) {
    // The inputs need their own precision check: comparing two arbitrary-precision floats gives a
    // boolean, which passes the result check above.
    if (input == nullptr || input->Type() == tyObject || (huge && !plain(input->Type()))) return nullptr;
    shape.Inputs.push_back(input->Type());
  }
  const TFoldRoutine& routine = RoutineOf(shape);
  if (routine.Code == nullptr) return nullptr;
  // Rounds up to a multiple of 16: an address ending in 0x08 becomes one ending in 0x10, and an
  // aligned one stays.
  auto* block = reinterpret_cast<uint8_t*>((reinterpret_cast<uintptr_t>(FBlockMemory.data()) + 15) & ~uintptr_t{15});
  // Clears what the previous fold left, so the outcome cannot depend on it.
  std::memset(block, 0, BlockSize);
  for (size_t i = 0; i < inputs.size(); ++i)
    if (!WriteConstant(block + routine.InputOffsets[i], *inputs[i])) return nullptr;
  FContext->Common.FormulaData = block;
  ++FRunCount;
  // Only internal compiler errors become "not folded"; an EStackOverflow from the run passes on to
  // the caller.
  try {
    RunCompiledCode(routine.Code->CodeAddress(), FContext);
  } catch (const EInternalCompilerError&) {
    return nullptr;
  }
  return ReadConstant(block + routine.ResultOffset, resultType);
}

std::unique_ptr<TConstant> TConstantEvaluator::FoldBinary(uint8_t op, const TConstant& left, TVariableType resultType,
                                                          const TConstant& right) {
  // The right operand is pushed first, so the left one ends on top.
  return Evaluate(fkBinary, op, {&left, &right}, resultType);
}

std::unique_ptr<TConstant> TConstantEvaluator::FoldUnary(uint8_t op, const TConstant& operand, TVariableType type) {
  return Evaluate(fkUnary, op, {&operand}, type);
}

std::unique_ptr<TConstant> TConstantEvaluator::FoldCall(TBuiltInCode function, const std::vector<const TConstant*>& arguments,
                                                        TVariableType resultType) {
  // The code travels as a byte, and RoutineOf casts it back. An operator with the same number
  // cannot be confused with it, since the kind is part of the shape.
  return Evaluate(fkCall, static_cast<uint8_t>(function), arguments, resultType);
}

}  // namespace zv
