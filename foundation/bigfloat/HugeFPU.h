#pragma once
// The emulated register stack that arbitrary-precision formula code drives in place of the x87
// stack: eight registers addressed from a stack top, twelve preallocated temporaries and the
// constants 1, 2 and 3, so that the arithmetic and the functions run without allocating. One
// processor belongs to one calculation thread; nothing is locked.
//
// Stack bounds are the code generator's contract (at most eight values, never a pop of an empty
// stack); debug builds assert them.
#include <array>
#include <cassert>
#include <cstdint>
#include <memory>
#include <string>

#include "foundation/bigfloat/HugeMath.h"

namespace zv {

class THugeProcessor;

// A number of a processor: it takes its constants, temporaries and product buffer from the
// processor instead of allocating them.
class TProcessorFloat : public THugeFloatMath {
public:
  TProcessorFloat(THugeProcessor& processor, int32_t digits);
  TProcessorFloat(const TProcessorFloat&) = delete;
  TProcessorFloat& operator=(const TProcessorFloat&) = delete;

  THugeFloatBase* NewOne() override;
  THugeFloatBase* NewTwo() override;
  THugeFloatBase* NewThree() override;
  THugeFloatOper* NewTemp() override;
  THugeFloatMath* NewMathTemp() override;
  void ReleaseConstant(THugeFloatBase* value) override;
  void ReleaseTemp(THugeFloatOper* value) override;
  void ReleaseMathTemp(THugeFloatMath* value) override;

private:
  friend class THugeProcessor;
  THugeFloatBase* ProcessorConstant(THugeFloatBase& constant, int32_t value);

  THugeProcessor& FProcessor;
};

class THugeProcessor {
public:
  static constexpr int32_t kRegisterCount = 8;
  static constexpr int32_t kTemporaryCount = 12;

  explicit THugeProcessor(int32_t digits);
  ~THugeProcessor();
  THugeProcessor(const THugeProcessor&) = delete;
  THugeProcessor& operator=(const THugeProcessor&) = delete;

  int32_t Digits() const { return FDigits; }
  int32_t Top() const { return FTop; }
  int32_t TemporariesInUse() const { return FTemporariesInUse; }
  // ST(i), for callers that read a register directly.
  TProcessorFloat& Register(int32_t i) { return *FRegisters[Index(i)]; }

  void ClearStack() { FTop = kRegisterCount; }
  // The depth of the stack and of the temporaries, taken when a run of generated code starts: a run
  // that aborts leaves values behind (the abort exit empties only the real x87 stack), and returning
  // to the depth the run found keeps the next run within the eight registers.
  struct TDepth {
    int32_t Top;
    int32_t TemporariesInUse;
  };
  TDepth Depth() const { return {FTop, FTemporariesInUse}; }
  void RestoreDepth(TDepth depth) {
    FTop = depth.Top;
    FTemporariesInUse = depth.TemporariesInUse;
  }
  void PushRegister(int32_t i);
  void PushValue(const THugeFloatBase* value);
  void PushInteger(int32_t value);
  void PushExtended(long double value);
  void PushZero();
  void PushOne();
  void PopToRegister(int32_t i);
  void StoreTop(THugeFloatBase* value);
  void PopToValue(THugeFloatBase* value);
  void Pop();
  void Exchange(int32_t i);
  void RotateRegisters(int32_t n);

  long double TopToExtended();
  std::string TopToText();
  bool TopIsInfinite();
  bool TopIsNaN();

  void AddRegister(int32_t i);
  void ReverseSubtractRegister(int32_t i);
  void MultiplyRegister(int32_t i);
  void DivideRegister(int32_t i);
  void AddToRegister(int32_t i);
  void ReverseSubtractToRegister(int32_t i);
  void MultiplyToRegister(int32_t i);
  void AddToRegisterPop(int32_t i);
  void SubtractToRegisterPop(int32_t i);
  void ReverseSubtractToRegisterPop(int32_t i);
  void MultiplyToRegisterPop(int32_t i);
  void DivideToRegisterPop(int32_t i);
  void ReverseDivideToRegisterPop(int32_t i);
  int32_t CompareRegister(int32_t i);
  int32_t TestTop();

  void AbsTop();
  void NegateTop();
  void DoubleTop();
  void HalveTop();
  void SquareTop();
  void ReciprocalTop();
  // The integer in the low half, the overflow flag (0 or 1) in the high half.
  uint64_t TruncTopToInt();
  uint64_t RoundTopToInt();
  int32_t CeilTopToInt();
  int32_t FloorTopToInt();
  void TruncateTop();

  void SqrtTop();
  void SinTop();
  void CosTop();
  void ArcTanTop();
  void ArcSinTop();
  void ArcCosTop();
  void LnTop();
  void ExpTop();
  void ArcTan2Pop();

private:
  friend class TProcessorFloat;

  int32_t Index(int32_t i) const {
    assert(i >= 0 && FTop + i < kRegisterCount && "register stack: register beyond the stack");
    return FTop + i;
  }
  TProcessorFloat& St(int32_t i) { return *FRegisters[Index(i)]; }
  TProcessorFloat& PushSlot() {
    assert(FTop > 0 && "register stack: push onto a full stack");
    return *FRegisters[FTop - 1];
  }
  void Popped() {
    assert(FTop < kRegisterCount && "register stack: pop of an empty stack");
    ++FTop;
  }
  TProcessorFloat* TakeTemporary(int32_t wordCount);
  void ReleaseTemporary(THugeFloatBase* value);

  std::unique_ptr<uint64_t[]> FScratch;
  std::array<std::unique_ptr<TProcessorFloat>, kTemporaryCount> FTemporaries;
  int32_t FTemporariesInUse = 0;
  std::unique_ptr<THugeFloatBase> FOne, FTwo, FThree;
  std::array<std::unique_ptr<TProcessorFloat>, kRegisterCount> FRegisters;
  int32_t FTop = kRegisterCount;
  int32_t FDigits;
};

}  // namespace zv
