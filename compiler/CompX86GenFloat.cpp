// The float side of the x86 code generator: doubles and complex doubles in XMM registers while SSE2 code
// applies, integers converted straight from memory, truncation by FISTTP, and colours on the machine stack.
// Everything else goes through the run-time routines on the x87 stack.
#include <algorithm>

#include "compiler/CompRunTimeContext.h"
#include "compiler/CompStorage.h"
#include "compiler/CompX86Generator.h"
#include "compiler/CompX86Routines.h"

namespace zv {

namespace {

// The iterate code keeps #z in XMM8 and XMM9, so a larger count would let PickXmm hand out those
// two registers and overwrite the copy.
constexpr uint8_t XmmRegisterCount = 8;

TXmmRegister X(uint8_t r) { return static_cast<TXmmRegister>(r); }


bool Contains(const std::vector<uint8_t>& registers, uint8_t r) {
  return std::find(registers.begin(), registers.end(), r) != registers.end();
}

// The list must agree with the cases of TryInlineComplexSSE2: an id accepted here without a case
// there has its operands loaded and then ends in an internal error.
bool IsComplexSSE2(int32_t id) {
  switch (id) {
    case rtComplexAdd:
    case rtComplexSubtract:
    case rtComplexMultiply:
    case rtComplexDivide:
    case rtFloatPlusComplex:
    case rtFloatMinusComplex:
    case rtFloatTimesComplex:
    case rtComplexPlusFloat:
    case rtComplexMinusFloat:
    case rtComplexTimesFloat:
    case rtComplexDivFloat:
    case rtComplexNegate:
    case rtComplexConjugate:
    case rtComplexTimesI:
    case rtComplexTimesMinusI:
    case rtComplexFlip:
    case rtComplexTimesTwo:
    case rtComplexSqr:
    case rtComplexFourth:
    case rtComplexCube:
    case rtComplexAbs:
    case rtComplexModulusComplex:
    case rtComplexReciprocal:
    case rtComplexZero:
    case rtComplexFloor:
    case rtComplexCeil:
    case rtComplexTrunc:
    case rtComplexRound:
    case rtComplexModulus:
    case rtComplexNorm:
    case rtComplexReal:
    case rtComplexImag: return true;
    default: return false;
  }
}

// (p, q) := (p u - q v, q u + p v); v is overwritten.
void MultiplyComplex(TX86Assembler& a, TXmmRegister p, TXmmRegister q, TXmmRegister u, TXmmRegister v,
                     TXmmRegister t) {
  // The order matters. t saves p v before p is overwritten, and v takes q v before q is. For (1 +
  // 2i)(3 + 4i): t = 4, p = 3, v = 8, p = -5, q = 6, q = 10, which is -5 + 10i.
  a.MovapdRegReg(t, p);
  a.MulsdRegReg(t, v);
  a.MulsdRegReg(p, u);
  a.MulsdRegReg(v, q);
  a.SubsdRegReg(p, v);
  a.MulsdRegReg(q, u);
  a.AddsdRegReg(q, t);
}

// (p, q) := (p² - q², 2 p q).
void SquareComplex(TX86Assembler& a, TXmmRegister p, TXmmRegister q, TXmmRegister t) {
  // The product q p is taken before p is squared. For 3 + 4i: t = 16, q = 12 and then 24, p = 9
  // and then -7.
  a.MovapdRegReg(t, q);
  a.MulsdRegReg(t, q);
  a.MulsdRegReg(q, p);
  a.AddsdRegReg(q, q);
  a.MulsdRegReg(p, p);
  a.SubsdRegReg(p, t);
}

// t := 1 / (p² + q²), with s as scratch.
void ReciprocalNorm(TX86Assembler& a, TXmmRegister p, TXmmRegister q, TXmmRegister t, TXmmRegister s) {
  // p and q keep their values, since the callers multiply by them afterwards. For 3 + 4i: s = 9 +
  // 16 = 25 and t = 0.04.
  a.MovapdRegReg(s, p);
  a.MulsdRegReg(s, p);
  a.MovapdRegReg(t, q);
  a.MulsdRegReg(t, q);
  a.AddsdRegReg(s, t);
  a.MovsdRegMem(t, ContextField(ctx::One));
  a.DivsdRegReg(t, s);
}

// p := p² + q².
void Norm(TX86Assembler& a, TXmmRegister p, TXmmRegister q) {
  // The sum replaces p, and q is left holding its own square, so a caller that still needs the
  // imaginary part must copy it first.
  a.MulsdRegReg(p, p);
  a.MulsdRegReg(q, q);
  a.AddsdRegReg(p, q);
}

// The MXCSR word of a rounding to an integer (negative: the run word, which rounds down) and whether 0.5 is
// added first (round is floor(x + 0.5)).
struct TSSE2Rounding {
  int32_t Mxcsr = -1;
  bool AddHalf = false;
};

TSSE2Rounding RoundingOf(int32_t id) {
  switch (id) {
    case rtFloatCeil:
    case rtComplexCeil: return {ctx::MxcsrRoundUp, false};
    case rtFloatTrunc:
    case rtComplexTrunc: return {ctx::MxcsrTruncate, false};
    case rtFloatRound:
    case rtComplexRound: return {-1, true};
    default: return {};
  }
}

}  // namespace

// ---- XMM registers of one operation

uint8_t TX86CodeGenerator::PickXmm(const std::vector<uint8_t>& busy) const {
  // This only chooses a register. The caller must acquire it before using it, as the second loop
  // may return one that still holds another value.
  for (uint8_t r = 0; r < XmmRegisterCount; ++r)
    if (FXmm->IsFree(r) && !Contains(busy, r)) return r;
  // Every register holds a value: one that is not an operand of this operation moves to memory.
  for (uint8_t r = 0; r < XmmRegisterCount; ++r)
    if (!Contains(busy, r)) return r;
  // Reached only when busy names all eight registers. The largest operation here, the complex
  // division, takes four operands and two scratch registers.
  throw EInternalCompilerError("An SSE2 operation needs more registers than exist");
}

// The register is acquired without a stack item and joins busy, so a later pick of the same
// operation avoids it and XmmResult releases it with the operands.
uint8_t TX86CodeGenerator::XmmScratch(std::vector<uint8_t>& busy) {
  const uint8_t r = PickXmm(busy);
  FXmm->Acquire(r, nullptr);
  busy.push_back(r);
  return r;
}

// registers[i] receives item i counted from the top of the stack. The left operand of a binary
// operation lies on top, and the real part of a complex value lies above its imaginary part.
void TX86CodeGenerator::LoadXmmOperands(int32_t items, uint8_t* registers, std::vector<uint8_t>& busy) {
  // Operands already in registers first, so that loading the others never displaces them.
  for (int32_t i = 0; i < items; ++i) {
    const TX86StackItem* item = FStack->Item(i);
    if (item->Location == locRegister) busy.push_back(registers[i] = item->Register);
  }
  for (int32_t i = 0; i < items; ++i) {
    TX86StackItem* item = FStack->Item(i);
    if (item->Location == locRegister) continue;
    if (item->Location != locMemory) throw EInternalCompilerError("A double that is not in memory");
    const TX86Operand memory = item->Memory;
    const int32_t slot = item->TemporarySlot;
    // The item gives up its slot here, but the slot is released only after the load is emitted.
    // Released earlier, it could be reused for a value that Acquire moves to memory, and be
    // overwritten before it is read.
    item->TemporarySlot = -1;
    const uint8_t r = PickXmm(busy);
    FXmm->Acquire(r, item);
    // A load of #z becomes a register copy here while the iterate registers are valid.
    LoadDoubleInto(r, memory);
    if (slot >= 0) FStorage->ReleaseTemporary(slot);
    busy.push_back(registers[i] = r);
  }
}

// re and im must be among the busy registers: they are released with the others and acquired again
// for the new items. The imaginary part is pushed first so that the real part ends on top; a
// negative im means a result of one part.
void TX86CodeGenerator::XmmResult(int32_t items, TVariableType type, uint8_t re, int32_t im,
                                  const std::vector<uint8_t>& busy) {
  for (uint8_t r : busy) FXmm->Release(r);
  for (int32_t i = 0; i < items; ++i) FStack->Pop();
  if (im >= 0) FXmm->Acquire(static_cast<uint8_t>(im), FStack->Push(type));
  FXmm->Acquire(re, FStack->Push(type));
}

void TX86CodeGenerator::XmmToInteger(int32_t mxcsr, bool addHalf) {
  std::vector<uint8_t> busy;
  uint8_t x = 0;
  LoadXmmOperands(1, &x, busy);
  // The half is added under the run word. Rounding the sum down keeps the largest double below 0.5
  // from reaching 1, so it still rounds to 0.
  if (addHalf) FAssembler->AddsdRegMem(X(x), ContextField(ctx::Half));
  const auto r = static_cast<TX86Register>(FGeneral->AcquireAny(nullptr));
  if (mxcsr >= 0) FAssembler->LdmxcsrMem(ContextField(mxcsr));
  FAssembler->Cvtsd2siRegReg(r, X(x));
  // Later code relies on the run word to floor, so it must be back before anything else is
  // converted. With the word for ceil, 2.3 becomes 3 where the run word gives 2.
  if (mxcsr >= 0) FAssembler->LdmxcsrMem(ContextField(ctx::MxcsrRun));
  for (uint8_t b : busy) FXmm->Release(b);
  ReplaceTop(1, tyInt, *FGeneral, r);
}

// ---- inline float code

bool TX86CodeGenerator::TryInlineFloat(int32_t id, int32_t operands) {
  // Both attempts test whether they apply before they touch the stack, so a false result leaves
  // the operands in place for the run-time routine.
  return TryInlineSSE2(id, operands) || TryInlineTruncation(id);
}

// Double operations in XMM registers. MXCSR rounds toward minus infinity while generated code runs, so
// CVTSD2SI floors, and the other roundings switch MXCSR around it.
bool TX86CodeGenerator::TryInlineSSE2(int32_t id, int32_t operands) {
  if (!FSSE2 || FConfiguration->FloatType() != ftDouble) return false;
  int32_t items = 0;
  // The running count is also the depth of the next operand. For a complex value above a float,
  // the first step adds 2, the second looks at depth 2 and adds 1, and the total is 3.
  for (int32_t k = 0; k < operands; ++k) items += ItemsOf(items);
  if (!SSE2Applies(items)) return false;
  if (IsComplexSSE2(id)) return TryInlineComplexSSE2(id, items);
  TX86Assembler& a = *FAssembler;
  std::vector<uint8_t> busy;
  uint8_t r[2] = {};
  const auto binary = [&](void (TX86Assembler::*operation)(TXmmRegister, TXmmRegister)) {
    LoadXmmOperands(2, r, busy);
    (a.*operation)(X(r[0]), X(r[1]));
    XmmResult(2, tyFloat, r[0], -1, busy);
  };
  switch (id) {
    case rtFloatAdd: binary(&TX86Assembler::AddsdRegReg); return true;
    case rtFloatSubtract: binary(&TX86Assembler::SubsdRegReg); return true;
    case rtFloatMultiply: binary(&TX86Assembler::MulsdRegReg); return true;
    case rtFloatDivide: binary(&TX86Assembler::DivsdRegReg); return true;
    // Nothing is pushed: the result exists only in the processor flags, which the consumer must
    // test before other code changes them. COMISD sets ZF, PF and CF like an unsigned comparison,
    // and sets all three when an operand is a NaN.
    case rtFloatCompare:
      LoadXmmOperands(2, r, busy);
      a.ComisdRegReg(X(r[0]), X(r[1]));
      for (uint8_t b : busy) FXmm->Release(b);
      FStack->Pop();
      FStack->Pop();
      return true;
    case rtFloatFloor:
    case rtFloatCeil:
    case rtFloatTrunc:
    case rtFloatRound: {
      const TSSE2Rounding rounding = RoundingOf(id);
      XmmToInteger(rounding.Mxcsr, rounding.AddHalf);
      return true;
    }
    // These ids share the one-operand load below. Any id not named in this switch returns false
    // before a register is taken.
    case rtFloatNegate:
    case rtFloatAbs:
    case rtFloatSqr:
    case rtFloatFourth:
    case rtFloatCube:
    case rtFloatTimesTwo:
    case rtFloatSqrt:
    case rtFloatReciprocal:
    case rtFloatTimesI:
    case rtFloatTimesMinusI:
    case rtFloatToComplex: break;
    default: return false;
  }
  LoadXmmOperands(1, r, busy);
  const TXmmRegister x = X(r[0]);
  switch (id) {
    case rtFloatNegate: a.XorpdRegMem(x, ContextField(ctx::SignMask)); break;
    case rtFloatAbs: a.AndpdRegMem(x, ContextField(ctx::AbsMask)); break;
    case rtFloatSqr: a.MulsdRegReg(x, x); break;
    case rtFloatFourth:
      a.MulsdRegReg(x, x);
      a.MulsdRegReg(x, x);
      break;
    case rtFloatTimesTwo: a.AddsdRegReg(x, x); break;
    case rtFloatSqrt: a.SqrtsdRegReg(x, x); break;
    case rtFloatCube: {
      const TXmmRegister t = X(XmmScratch(busy));
      a.MovapdRegReg(t, x);
      a.MulsdRegReg(x, x);
      a.MulsdRegReg(x, t);
      break;
    }
    // DIVSD overwrites its dividend, so the quotient forms in the scratch register that held 1,
    // and the operand's register is released with the rest.
    case rtFloatReciprocal: {
      const uint8_t t = XmmScratch(busy);
      a.MovsdRegMem(X(t), ContextField(ctx::One));
      a.DivsdRegReg(X(t), x);
      XmmResult(1, tyFloat, t, -1, busy);
      return true;
    }
    default: {
      // x i, -x i, and x as a complex value: the other part is a cleared register.
      if (id == rtFloatTimesMinusI) a.XorpdRegMem(x, ContextField(ctx::SignMask));
      const uint8_t z = XmmScratch(busy);
      a.XorpdRegReg(X(z), X(z));
      // For x = 3 the conversion gives (3, 0), the product with i gives (0, 3), and the product
      // with -i gives (0, -3), its sign having been flipped above.
      if (id == rtFloatToComplex) XmmResult(1, tyComplex, r[0], z, busy);
      else XmmResult(1, tyComplex, z, r[0], busy);
      return true;
    }
  }
  XmmResult(1, tyFloat, r[0], -1, busy);
  return true;
}

// Complex X is (p, q) with a complex Y (u, v) or a float Y u; a float X is p with a complex Y (q, u).
bool TX86CodeGenerator::TryInlineComplexSSE2(int32_t id, int32_t items) {
  TX86Assembler& a = *FAssembler;
  std::vector<uint8_t> busy;
  uint8_t r[4] = {};
  LoadXmmOperands(items, r, busy);
  // With fewer than four items the unused entries of r are 0, so u or v then names XMM0, which may
  // belong to another value. A case may use only the letters that its operands fill.
  const TXmmRegister p = X(r[0]), q = X(r[1]), u = X(r[2]), v = X(r[3]);
  const TX86Operand sign = ContextField(ctx::SignMask);
  const auto scratch = [&] { return X(XmmScratch(busy)); };
  // Unless a case says otherwise, the result is complex and lies in p and q. Cases that leave it
  // elsewhere redirect re and im instead of moving registers.
  uint8_t re = r[0];
  int32_t im = r[1];
  TVariableType type = tyComplex;
  switch (id) {
    case rtComplexAdd:
      a.AddsdRegReg(p, u);
      a.AddsdRegReg(q, v);
      break;
    case rtComplexSubtract:
      a.SubsdRegReg(p, u);
      a.SubsdRegReg(q, v);
      break;
    case rtComplexMultiply: MultiplyComplex(a, p, q, u, v, scratch()); break;
    case rtComplexDivide: {
      // X times the conjugate of Y, times 1 / |Y|².
      const TXmmRegister t = scratch(), s = scratch();
      // For (1 + 2i) / (3 + 4i): t = 0.04, v becomes -4, the product is 11 + 2i, and the scaling
      // gives 0.44 + 0.08i. s is free again after this call and serves the multiplication.
      ReciprocalNorm(a, u, v, t, s);
      a.XorpdRegMem(v, sign);
      MultiplyComplex(a, p, q, u, v, s);
      a.MulsdRegReg(p, t);
      a.MulsdRegReg(q, t);
      break;
    }
    case rtFloatPlusComplex:
      // The float is p and the complex value is (q, u). For 2 + (3 + 4i), q becomes 5 and u stays
      // 4, so the result is taken from r[1] and r[2].
      a.AddsdRegReg(q, p);
      re = r[1];
      im = r[2];
      break;
    case rtFloatMinusComplex:
      // For 2 - (3 + 4i), p becomes -1 and the sign flip makes u -4.
      a.SubsdRegReg(p, q);
      a.XorpdRegMem(u, sign);
      im = r[2];
      break;
    case rtFloatTimesComplex:
      a.MulsdRegReg(q, p);
      a.MulsdRegReg(u, p);
      re = r[1];
      im = r[2];
      break;
    case rtComplexPlusFloat: a.AddsdRegReg(p, u); break;
    case rtComplexMinusFloat: a.SubsdRegReg(p, u); break;
    case rtComplexTimesFloat:
      a.MulsdRegReg(p, u);
      a.MulsdRegReg(q, u);
      break;
    case rtComplexDivFloat: {
      // One division gives the reciprocal, which then scales both parts: (6 + 8i) / 2 uses t = 0.5
      // and gives 3 + 4i.
      const TXmmRegister t = scratch();
      a.MovsdRegMem(t, ContextField(ctx::One));
      a.DivsdRegReg(t, u);
      a.MulsdRegReg(p, t);
      a.MulsdRegReg(q, t);
      break;
    }
    case rtComplexNegate:
      a.XorpdRegMem(p, sign);
      a.XorpdRegMem(q, sign);
      break;
    case rtComplexConjugate: a.XorpdRegMem(q, sign); break;
    // The parts change roles without a move.
    case rtComplexTimesI:
    case rtComplexTimesMinusI:
    case rtComplexFlip:
      // The sign flips on the part that needs it before the swap. From 3 + 4i, the product with i
      // is -4 + 3i, the product with -i is 4 - 3i, and the flip is 4 + 3i.
      if (id == rtComplexTimesI) a.XorpdRegMem(q, sign);
      if (id == rtComplexTimesMinusI) a.XorpdRegMem(p, sign);
      re = r[1];
      im = r[0];
      break;
    case rtComplexTimesTwo:
      a.AddsdRegReg(p, p);
      a.AddsdRegReg(q, q);
      break;
    case rtComplexSqr: SquareComplex(a, p, q, scratch()); break;
    case rtComplexFourth: {
      const TXmmRegister t = scratch();
      SquareComplex(a, p, q, t);
      SquareComplex(a, p, q, t);
      break;
    }
    case rtComplexCube: {
      // The square overwrites p and q, so s and w keep the original value for the last product,
      // which may then destroy w. For 2 + i the square is 3 + 4i and the cube is 2 + 11i.
      const TXmmRegister s = scratch(), w = scratch(), t = scratch();
      a.MovapdRegReg(s, p);
      a.MovapdRegReg(w, q);
      SquareComplex(a, p, q, t);
      MultiplyComplex(a, p, q, s, w, t);
      break;
    }
    case rtComplexAbs:
      a.AndpdRegMem(p, ContextField(ctx::AbsMask));
      a.AndpdRegMem(q, ContextField(ctx::AbsMask));
      break;
    case rtComplexModulusComplex:
      // The modulus stays a complex value with imaginary part 0: 3 + 4i gives 25, then 5, and q is
      // cleared.
      Norm(a, p, q);
      a.SqrtsdRegReg(p, p);
      a.XorpdRegReg(q, q);
      break;
    case rtComplexReciprocal: {
      const TXmmRegister t = scratch(), s = scratch();
      // The conjugate times 1 / |X|²: for 3 + 4i, t = 0.04 and the result is 0.12 - 0.16i.
      ReciprocalNorm(a, p, q, t, s);
      a.MulsdRegReg(p, t);
      a.XorpdRegMem(q, sign);
      a.MulsdRegReg(q, t);
      break;
    }
    case rtComplexZero:
      a.XorpdRegReg(p, p);
      a.XorpdRegReg(q, q);
      break;
    case rtComplexFloor:
    case rtComplexCeil:
    case rtComplexTrunc:
    case rtComplexRound: {
      const TSSE2Rounding rounding = RoundingOf(id);
      if (rounding.AddHalf) {
        a.AddsdRegMem(p, ContextField(ctx::Half));
        a.AddsdRegMem(q, ContextField(ctx::Half));
      }
      const auto g = static_cast<TX86Register>(FGeneral->AcquireAny(nullptr));
      if (rounding.Mxcsr >= 0) a.LdmxcsrMem(ContextField(rounding.Mxcsr));
      // Each part goes through the integer register and back to a double, so one register serves
      // both. Ceil turns 1.2 - 0.5i into 2 + 0i; the trip through an integer drops the sign of a
      // zero.
      for (TXmmRegister part : {p, q}) {
        a.Cvtsd2siRegReg(g, part);
        a.Cvtsi2sdRegReg(part, g);
      }
      if (rounding.Mxcsr >= 0) a.LdmxcsrMem(ContextField(ctx::MxcsrRun));
      FGeneral->Release(g);
      break;
    }
    case rtComplexModulus:
    case rtComplexNorm:
      // The sum of squares is in p, so both cases go on to the result of the real part: p alone as
      // a float, with q released by XmmResult.
      Norm(a, p, q);
      if (id == rtComplexModulus) a.SqrtsdRegReg(p, p);
      [[fallthrough]];
    case rtComplexReal:
      type = tyFloat;
      im = -1;
      break;
    case rtComplexImag:
      type = tyFloat;
      re = r[1];
      im = -1;
      break;
    default: throw EInternalCompilerError("No SSE2 form for this routine");
  }
  XmmResult(items, type, re, im, busy);
  return true;
}

// Truncation to an integer by FISTTP (SSE3), without switching the x87 control word.
bool TX86CodeGenerator::TryInlineTruncation(int32_t id) {
  if (id != rtFloatTrunc || !FFisttp || FConfiguration->FloatType() == ftArbitrary) return false;
  BringToFpu(FStack->Top(), nullptr);
  const int32_t slot = FStorage->Temporary(tyInt);
  const TX86Operand memory = MakeBaseOperand(RegFrame, FStorage->Offset(slot));
  FAssembler->FisttpMem(memory);
  // FISTTP pops the x87 register itself, so the allocator's account must drop it too. The
  // instruction truncates whatever the rounding mode: -2.7 gives -2.
  FFpu->DropTop();
  FStack->Pop();
  // The new item takes over the temporary slot, and whoever consumes the item releases it.
  FStack->PushMemory(tyInt, memory)->TemporarySlot = slot;
  return true;
}

// A false result leaves the integer untouched for the routine. Otherwise its single stack item is
// replaced by one float item or by the two parts of a complex value.
bool TX86CodeGenerator::TryInlineIntToFloat(int32_t id) {
  TX86StackItem* x = FStack->Top();
  if (FConfiguration->FloatType() == ftArbitrary) return false;
  const bool sse2 = FSSE2 && FConfiguration->FloatType() == ftDouble;
  // An integer already in a register converts from there too in SSE2 code, where the routine would store
  // it first.
  if (x->Location != locMemory && !(sse2 && x->Location == locRegister)) return false;
  const bool complex = id == rtIntToComplex;
  const TVariableType type = complex ? tyComplex : tyFloat;
  const TX86Operand memory = x->Memory;
  if (sse2) {
    std::vector<uint8_t> busy;
    int32_t im = -1;
    if (complex) {
      im = XmmScratch(busy);
      FAssembler->XorpdRegReg(X(static_cast<uint8_t>(im)), X(static_cast<uint8_t>(im)));
    }
    const uint8_t re = XmmScratch(busy);
    if (x->Location == locRegister) {
      FAssembler->Cvtsi2sdRegReg(X(re), static_cast<TX86Register>(x->Register));
      // XmmResult releases only XMM registers, so the integer's general register must be given
      // back here.
      FGeneral->Release(x->Register);
    } else {
      FAssembler->Cvtsi2sdRegMem(X(re), memory);
      FreeSlot(x);
    }
    XmmResult(1, type, re, im, busy);
    return true;
  }
  const int32_t count = complex ? 2 : 1;
  FFpu->EnsureFree(count);
  // The zero is loaded first so that the real part ends in ST(0) above it: the integer 5 becomes
  // ST(0) = 5 and ST(1) = 0. The items below are registered in the same order, imaginary part
  // first.
  if (complex) FAssembler->FldMem64(ContextField(ctx::Zero64));
  FAssembler->FildMem(memory);
  FreeSlot(x);
  FStack->Pop();
  TX86StackItem* parts[2] = {};
  for (int32_t i = 0; i < count; ++i) parts[i] = FStack->Push(type);
  for (int32_t i = 0; i < count; ++i) FFpu->PushItem(parts[i]);
  return true;
}

// ---- colours

void TX86CodeGenerator::PushColorItem() {
  // The operand names RSP itself, so it finds the colour only while nothing lies below it on the
  // machine stack.
  TX86StackItem* item = FStack->Push(tyColor);
  item->Location = locMemory;
  item->Memory = MakeBaseOperand(rSP, 0);
  item->TemporarySlot = -1;
  item->Owned = false;
}

// A colour copied by two quadwords through R8, which holds no value between instructions.
void TX86CodeGenerator::CopyColor(const TX86Operand& to, const TX86Operand& from) {
  for (int32_t offset : {0, 8}) {
    TX86Operand source = from;
    TX86Operand destination = to;
    source.Displacement += offset;
    destination.Displacement += offset;
    FAssembler->MovRegMem(w64, r8, source);
    FAssembler->MovMemReg(w64, destination, r8);
  }
}

// RSP moves before the copy reads its source, so the operand must not be relative to RSP.
void TX86CodeGenerator::LoadColor(const TX86Operand& operand) {
  FAssembler->SubRegImm(w64, rSP, ColorSize);
  CopyColor(MakeBaseOperand(rSP, 0), operand);
  PushColorItem();
}

// With keep, the colour stays on the machine stack as the value of the expression; otherwise its
// bytes and its item go together.
void TX86CodeGenerator::StoreColor(const TX86Operand& operand, bool keep) {
  CopyColor(operand, MakeBaseOperand(rSP, 0));
  if (!keep) DropColor();
}

// Without a returned colour only the item is removed and RSP stays, so the colour's bytes remain
// on the machine stack.
void TX86CodeGenerator::CarryColor(bool returned) {
  if (!returned) {
    FStack->Pop();
    return;
  }
  // The colour result area lies 16 bytes above the place of item -1 of the frame.
  CopyColor(MakeBaseOperand(RegFrame, FStorage->Offset(-1) + ColorSize), MakeBaseOperand(rSP, 0));
  DropColor();
}

// The colour must be the top item and lie at RSP. Moving RSP and popping the item belong together,
// or later colour items would name the wrong place.
void TX86CodeGenerator::DropColor() {
  FAssembler->AddRegImm(w64, rSP, ColorSize);
  FStack->Pop();
}

}  // namespace zv
