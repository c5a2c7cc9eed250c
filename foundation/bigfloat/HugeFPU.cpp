/*
 * Runs formula arithmetic on an emulated stack of big numbers that grows downwards from the end of
 * a register array. An operation finds its operands by index from the stack top and calls the
 * number's own arithmetic; the popping forms then move the top past the consumed operand. The
 * numbers in turn ask the processor for constants and temporaries through their overrides, and it
 * lends them from fixed pools. Registers and temporaries share one product buffer and one pool
 * counter, so a processor serves one calculation at a time.
 */
#include "foundation/bigfloat/HugeFPU.h"

#include <cassert>
#include <utility>

namespace zv {

namespace {

// The cast to uint32_t keeps a negative value from spreading its sign into the flag half: -1 packs
// to 0x00000000FFFFFFFF without overflow and to 0x00000001FFFFFFFF with it.
uint64_t PackIntResult(THugeIntResult r) {
  return static_cast<uint32_t>(r.value) | (static_cast<uint64_t>(r.overflow ? 1 : 0) << 32);
}

}  // namespace

// ---- numbers of the processor -----------------------------------------------------------------

TProcessorFloat::TProcessorFloat(THugeProcessor& processor, int32_t digits)
    : THugeFloatMath(digits, processor.FScratch.get()), FProcessor(processor) {}

// Lends the processor's own constant only while its word count equals this number's; otherwise
// NewIntegerConstant supplies one. Callers must not change the value they get, since it may be the
// shared one.
THugeFloatBase* TProcessorFloat::ProcessorConstant(THugeFloatBase& constant, int32_t value) {
  if (constant.WordCount() == FWordCount) return &constant;
  return NewIntegerConstant(value);
}

THugeFloatBase* TProcessorFloat::NewOne() { return ProcessorConstant(*FProcessor.FOne, 1); }
THugeFloatBase* TProcessorFloat::NewTwo() { return ProcessorConstant(*FProcessor.FTwo, 2); }
THugeFloatBase* TProcessorFloat::NewThree() { return ProcessorConstant(*FProcessor.FThree, 3); }

// Lent constants are recognised by address and stay with the processor; anything else came from
// NewIntegerConstant and is released by the base class.
void TProcessorFloat::ReleaseConstant(THugeFloatBase* value) {
  if (value == FProcessor.FOne.get() || value == FProcessor.FTwo.get() || value == FProcessor.FThree.get()) return;
  THugeFloatOper::ReleaseConstant(value);
}

THugeFloatOper* TProcessorFloat::NewTemp() { return FProcessor.TakeTemporary(FWordCount); }
THugeFloatMath* TProcessorFloat::NewMathTemp() { return FProcessor.TakeTemporary(FWordCount); }
void TProcessorFloat::ReleaseTemp(THugeFloatOper* value) { FProcessor.ReleaseTemporary(value); }
void TProcessorFloat::ReleaseMathTemp(THugeFloatMath* value) { FProcessor.ReleaseTemporary(value); }

// ---- the processor ----------------------------------------------------------------------------

THugeProcessor::THugeProcessor(int32_t digits) : FDigits(ClampHugeDigits(digits)) {
  const int32_t n = DigitsToWordCount(FDigits);
  // The buffer has to exist before the numbers, because each TProcessorFloat takes its address in
  // the constructor.
  FScratch.reset(new uint64_t[HugeScratchLimbs(n)]());
  for (auto& temporary : FTemporaries) temporary = std::make_unique<TProcessorFloat>(*this, FDigits);
  FOne = std::make_unique<THugeFloatBase>(FDigits, 1);
  FTwo = std::make_unique<THugeFloatBase>(FDigits, 2);
  FThree = std::make_unique<THugeFloatBase>(FDigits, 3);
  for (auto& reg : FRegisters) reg = std::make_unique<TProcessorFloat>(*this, FDigits);
  ClearStack();
}

THugeProcessor::~THugeProcessor() {
  // The numbers go before the buffer they point to: FScratch is the first member declared, so it
  // is destroyed last.
  for (auto& reg : FRegisters) reg.reset();
  FOne.reset();
  FTwo.reset();
  FThree.reset();
  for (auto& temporary : FTemporaries) temporary.reset();
}

// The pool is itself a stack, with FTemporariesInUse as its top. ArcSin holds one temporary, the
// ArcTan under it five and the Sin or Cos inside that three, so nine of the twelve can be out
// before the basic arithmetic asks for its own.
TProcessorFloat* THugeProcessor::TakeTemporary(int32_t wordCount) {
  assert(FTemporariesInUse < kTemporaryCount && "register stack: out of temporaries");
  TProcessorFloat* value = FTemporaries[FTemporariesInUse++].get();
  value->ResetAsFresh(wordCount);
  return value;
}

void THugeProcessor::ReleaseTemporary([[maybe_unused]] THugeFloatBase* value) {
  assert(FTemporariesInUse > 0 && FTemporaries[FTemporariesInUse - 1].get() == value &&
         "register stack: temporaries released out of order");
  // Only the counter moves, so a release out of order would hand a number still in use to the next
  // taker.
  --FTemporariesInUse;
}

// The source is looked up before FTop moves, so i counts from the old top and PushRegister(0)
// duplicates it. On an empty stack FTop is 8; a push of a value then fills FRegisters[7] and
// leaves FTop at 7.
void THugeProcessor::PushRegister(int32_t i) {
  TProcessorFloat& source = St(i);
  PushSlot().Assign(source);
  --FTop;
}

// A null pointer pushes zero, so the stack grows by one either way.
void THugeProcessor::PushValue(const THugeFloatBase* value) {
  TProcessorFloat& slot = PushSlot();
  if (value) {
    slot.Assign(*value);
  } else {
    slot.SetZero();
  }
  --FTop;
}

void THugeProcessor::PushInteger(int32_t value) {
  PushSlot().SetInteger(value);
  --FTop;
}

void THugeProcessor::PushExtended(long double value) {
  PushSlot().SetExtended(value);
  --FTop;
}

void THugeProcessor::PushZero() {
  PushSlot().SetZero();
  --FTop;
}

void THugeProcessor::PushOne() {
  PushSlot().SetInteger(1);
  --FTop;
}

// The index counts from before the pop, so the stored value is ST(i - 1) afterwards. With i = 0
// the top is simply dropped.
void THugeProcessor::PopToRegister(int32_t i) {
  if (i != 0) St(i).Assign(St(0));
  Popped();
}

void THugeProcessor::StoreTop(THugeFloatBase* value) {
  if (value) value->Assign(St(0));
}

// Pops even when value is null and nothing is stored.
void THugeProcessor::PopToValue(THugeFloatBase* value) {
  StoreTop(value);
  Popped();
}

void THugeProcessor::Pop() { Popped(); }

// Swaps the owning pointers and copies no words, so a reference taken earlier from Register
// follows its number to the other slot.
void THugeProcessor::Exchange(int32_t i) { std::swap(FRegisters[Index(0)], FRegisters[Index(i)]); }

// Turns the whole array of eight while FTop stays put, so unoccupied slots rotate too. With FTop
// at 0 and n = 1, the old ST(1) becomes the top and the old top becomes ST(7); a multiple of eight
// changes nothing.
void THugeProcessor::RotateRegisters(int32_t n) {
  int32_t steps = (n < 0 ? -n : n) % kRegisterCount;
  for (int32_t s = 0; s < steps; ++s) {
    if (n > 0) {
      auto first = std::move(FRegisters[0]);
      for (int32_t k = 0; k + 1 < kRegisterCount; ++k) FRegisters[k] = std::move(FRegisters[k + 1]);
      FRegisters[kRegisterCount - 1] = std::move(first);
    } else {
      auto last = std::move(FRegisters[kRegisterCount - 1]);
      for (int32_t k = kRegisterCount - 1; k > 0; --k) FRegisters[k] = std::move(FRegisters[k - 1]);
      FRegisters[0] = std::move(last);
    }
  }
}

long double THugeProcessor::TopToExtended() { return St(0).GetExtended(); }
std::string THugeProcessor::TopToText() { return St(0).ToString(); }
bool THugeProcessor::TopIsInfinite() { return St(0).IsInfinite(); }
bool THugeProcessor::TopIsNaN() { return St(0).IsNaN(); }

void THugeProcessor::AddRegister(int32_t i) { St(0).Add(St(i)); }
// ST(0) becomes ST(i) - ST(0); the ToRegister form below stores ST(0) - ST(i) in ST(i).
void THugeProcessor::ReverseSubtractRegister(int32_t i) { St(0).ReverseSubtract(St(i)); }
void THugeProcessor::MultiplyRegister(int32_t i) { St(0).Multiply(St(i)); }
void THugeProcessor::DivideRegister(int32_t i) { St(0).Divide(St(i)); }
void THugeProcessor::AddToRegister(int32_t i) { St(i).Add(St(0)); }
void THugeProcessor::ReverseSubtractToRegister(int32_t i) { St(i).ReverseSubtract(St(0)); }
void THugeProcessor::MultiplyToRegister(int32_t i) { St(i).Multiply(St(0)); }

// In the popping forms ST(i) takes the result before the top moves, so it is found at ST(i - 1)
// afterwards; with i = 1 it is the new top.
void THugeProcessor::AddToRegisterPop(int32_t i) {
  St(i).Add(St(0));
  Popped();
}

void THugeProcessor::SubtractToRegisterPop(int32_t i) {
  St(i).Subtract(St(0));
  Popped();
}

void THugeProcessor::ReverseSubtractToRegisterPop(int32_t i) {
  St(i).ReverseSubtract(St(0));
  Popped();
}

void THugeProcessor::MultiplyToRegisterPop(int32_t i) {
  St(i).Multiply(St(0));
  Popped();
}

void THugeProcessor::DivideToRegisterPop(int32_t i) {
  St(i).Divide(St(0));
  Popped();
}

void THugeProcessor::ReverseDivideToRegisterPop(int32_t i) {
  St(i).ReverseDivide(St(0));
  Popped();
}

int32_t THugeProcessor::CompareRegister(int32_t i) { return St(0).Compare(St(i)); }
int32_t THugeProcessor::TestTop() { return St(0).Sign(); }

void THugeProcessor::AbsTop() { St(0).Abs(); }
void THugeProcessor::NegateTop() { St(0).Negate(); }
void THugeProcessor::DoubleTop() { St(0).Double(); }
void THugeProcessor::HalveTop() { St(0).Halve(); }
void THugeProcessor::SquareTop() { St(0).Square(); }
void THugeProcessor::ReciprocalTop() { St(0).Reciprocal(); }
uint64_t THugeProcessor::TruncTopToInt() { return PackIntResult(St(0).TruncToInteger()); }
uint64_t THugeProcessor::RoundTopToInt() { return PackIntResult(St(0).RoundToInteger()); }
// Unlike the two packed conversions above, ceiling and floor return the bare integer with no
// overflow flag.
int32_t THugeProcessor::CeilTopToInt() { return St(0).CeilToInteger(); }
int32_t THugeProcessor::FloorTopToInt() { return St(0).FloorToInteger(); }
void THugeProcessor::TruncateTop() { St(0).Int(); }

void THugeProcessor::SqrtTop() { St(0).Sqrt(); }
void THugeProcessor::SinTop() { St(0).Sin(); }
void THugeProcessor::CosTop() { St(0).Cos(); }
void THugeProcessor::ArcTanTop() { St(0).ArcTan(); }
void THugeProcessor::ArcSinTop() { St(0).ArcSin(); }
void THugeProcessor::ArcCosTop() { St(0).ArcCos(); }
void THugeProcessor::LnTop() { St(0).Ln(); }
void THugeProcessor::ExpTop() { St(0).Exp(); }

// The top is y and ST(1) is x. The result forms in the top register, so the exchange puts it
// beneath x and the pop then drops x.
void THugeProcessor::ArcTan2Pop() {
  St(0).ArcTan2(St(1));
  Exchange(1);
  Popped();
}

}  // namespace zv
