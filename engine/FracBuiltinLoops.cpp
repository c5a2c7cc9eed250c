#include "engine/FracBuiltinLoops.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <new>

#include "compiler/CompExecutable.h"
#include "compiler/CompHugeRoutines.h"
#include "compiler/CompIterationCode.h"
#include "compiler/CompX86Classes.h"
#include "compiler/CompParameters.h"
#include "engine/FracColoring.h"
#include "foundation/GenDataAlloc.h"
#include "foundation/bigfloat/HugeFPU.h"
#include "foundation/bigfloat/HugeMath.h"

namespace zv {

namespace {

// Data block offsets. Double: start or seed at 0 and 8, start squared at 16 and 24. Extended: at 0 and 16,
// start squared at 32 and 48. Both: the bailout as a double at 64, its threshold (below) as a double at
// 80, and at 88 a byte that is 1 when start squared is +0, +0. Arbitrary precision: number pointers,
// start or seed at 0 and 8, the bailout at 64, the loop's three temporaries from 72 on.
constexpr int32_t dStart = 0;
constexpr int32_t dBailout = 64;
constexpr int32_t dTemporaries = 72;
constexpr int32_t dThreshold = 80;
constexpr int32_t dStartSquaredZero = 88;

TX86Operand Local(int32_t offset) { return MakeBaseOperand(rSP, offset); }

// The loop's frame below the entry frame: the squared magnitude of a step that reached the threshold (a
// double at 0) and a single of the periodicity test (at 8); z and c while parts run (80-bit each, 16
// apart, from 16).
constexpr int32_t FrameSize = 80;
constexpr int32_t fSquare = 0;
constexpr int32_t fSingle = 8;
constexpr int32_t fSpill = 16;
// x, y twice, cr, ci and the threshold.
constexpr int32_t LoopStackDepth = 6;

struct THugeData {
  THugeFloatMath* Value[2];
  uint8_t Unused[dBailout - 16];
  THugeFloatMath* Bailout;
  THugeFloatMath* Temporary[3];
};
static_assert(sizeof(THugeData) <= BuiltInDataSize && offsetof(THugeData, Bailout) == dBailout &&
              offsetof(THugeData, Temporary) == dTemporaries);

bool IsPositiveZero(long double value) { return value == 0 && !std::signbit(value); }

long double ParseValue(const std::string& text) { return text.empty() ? 0.0L : std::strtold(text.c_str(), nullptr); }

void*& DataPointer(TRunTimeContext& context) { return context.Common.FormulaData; }

// ---- arbitrary precision: the arithmetic of one step and the set-up, called from the arena loop.

THugeData& HugeData(TRunTimeContext* context) { return *static_cast<THugeData*>(context->Common.FormulaData); }

// Julia starts at the pixel; Mandelbrot at its start.
void HugeStart(TRunTimeContext* context, int32_t julia) noexcept {
  RunGuarded([&] {
    THugeFractalVars& vars = context->Vars.Huge;
    const THugeData& data = HugeData(context);
    for (int32_t i = 0; i < 2; ++i) vars.Z[i]->Assign(julia ? *vars.Pixel[i] : *data.Value[i]);
  });
}

// z := z^2 + c; 1 when |z|^2 > bailout before the step (compared exactly), else 0. The step is taken
// either way: z at an outside stop is the z after the last step, as the double and extended loops
// leave it, so that colourings of z paint alike when a zoom crosses into arbitrary precision.
int32_t HugeStep(TRunTimeContext* context, int32_t julia) noexcept {
  // A failure of the arithmetic stops the pixel as outside.
  int32_t outside = 1;
  RunGuarded([&] {
    THugeFractalVars& vars = context->Vars.Huge;
    THugeData& data = HugeData(context);
    THugeFloatMath& re = *vars.Z[0];
    THugeFloatMath& im = *vars.Z[1];
    THugeFloatMath& re2 = *data.Temporary[0];
    THugeFloatMath& im2 = *data.Temporary[1];
    THugeFloatMath& s = *data.Temporary[2];
    re2.Assign(re);
    re2.Square();
    im2.Assign(im);
    im2.Square();
    s.Assign(re2);
    s.Add(im2);
    const bool exceeded = s.Compare(*data.Bailout) > 0;
    THugeFloatMath* const* c = julia ? data.Value : vars.Pixel;
    im.Multiply(re);
    im.Double();
    im.Add(*c[1]);
    re.Assign(re2);
    re.Subtract(im2);
    re.Add(*c[0]);
    outside = exceeded ? 1 : 0;
  });
  return outside;
}

void HugeZero(TRunTimeContext* context, int32_t) noexcept {
  RunGuarded([&] {
    context->Vars.Huge.Z[0]->SetZero();
    context->Vars.Huge.Z[1]->SetZero();
  });
}

// The three routines of a double or extended loop. The full one has the entry of all generated code and
// calls every part. The plain one serves pixels whose INIT parts are none or empty, with no LOOP part, and
// FINAL parts of x87 code that calls nothing (TBuiltInFormula::Run chooses): it calls no INIT part and
// leaves MXCSR alone, since its own arithmetic is x87 only; nothing in it reaches the abort exit (a stop
// leaves through its own end), so its entry links no abort anchor and it needs no run frame. The x87-parts
// one calls every part as the full one does, with the plain one's entry: for parts that are all x87 code
// that calls nothing and cannot fault.
enum TLoopKind : uint8_t { lkPlain, lkX87Parts, lkFull };

using TShim = int32_t (*)(TRunTimeContext*, int32_t) noexcept;
using TVoidShim = void (*)(TRunTimeContext*, int32_t) noexcept;

class TLoopBuilder {
public:
  explicit TLoopBuilder(TExecutableCodeAssembler& code) : FCode(code), a(code.Assembler()) {}

  int32_t EmitEmpty(uint8_t floatType) {
    const int32_t start = a.Align(16);
    FCode.EmitEntry();
    EmitColoringCall(FCode, ctx::OutsideInit);
    if (floatType == ftArbitrary) {
      EmitShimCall(reinterpret_cast<const void*>(&HugeZero), 0);
    } else {
      Width(floatType);
      a.Fldz();
      a.Fldz();
      StorePop(ContextField(FZ));
      StorePop(ContextField(FZ + FPart));
    }
    EmitColoringCall(FCode, ctx::OutsideLoop);
    a.MovMemImm(w32, ContextField(ctx::NumIter), 1);
    EmitColoringCall(FCode, ctx::OutsideFinal);
    FCode.EmitExit();
    return start;
  }

  // The double and extended loops (TLoopKind).
  int32_t EmitQuadratic(uint8_t floatType, bool julia, TLoopKind kind) {
    Width(floatType);
    FKind = kind;
    const bool plain = kind == lkPlain;
    const int32_t start = a.Align(16);
    if (kind == lkFull) FCode.EmitEntry();
    else FCode.EmitX87Entry(!plain);
    a.SubRegImm(w64, rSP, FrameSize);
    // The plain entry keeps R14 as it is: that routine reads its data block (only while it sets up)
    // through a scratch register. Parts keep R14.
    FDataRegister = plain ? r9 : r14;
    a.MovRegMem(w64, FDataRegister, ContextField(ctx::FormulaData));
    if (!plain) EmitInitParts(julia);
    // The stack from here on: x, y, y, cr, ci, threshold. y is kept twice: x87 arithmetic overwrites an
    // operand, and a step's three products read x and y twice each; a copy made in the step would lie on
    // the chain of dependent operations that sets the loop's speed.
    a.FldMem64(Data(dThreshold));
    if (julia) {
      Load(Data(dStart + FDataPart));
      Load(Data(dStart));
      Load(ContextField(FPixel + FPart));
      a.FldReg(0);
      Load(ContextField(FPixel));
    } else {
      // z := start squared + c. A start squared of +0 (start 0) adds to c without changing it unless a
      // part of c is a zero (-0 becomes +0): then z is a copy of c, and the first step need not wait for
      // an addition.
      const TX86Label loaded = a.NewLabel();
      const TX86Label zero = a.NewLabel();
      const TX86Label add = a.NewLabel();
      Load(ContextField(FPixel + FPart));
      Load(ContextField(FPixel));
      a.CmpMemImm(w8, Data(dStartSquaredZero), 0);
      a.Jcc(ccNotEqual, zero);
      Load(Data(dStart + 3 * FDataPart));  // start squared, imaginary
      a.FaddReg(2);
      a.FldReg(0);
      Load(Data(dStart + 2 * FDataPart));
      a.FaddReg(3);
      a.Jmp(loaded);
      a.Bind(zero);
      for (int32_t i = 0; i < 2; ++i) JumpWhenZero(ContextField(FPixel + i * FPart), add);
      a.FldReg(1);
      a.FldReg(2);
      a.FldReg(2);
      a.Jmp(loaded);
      a.Bind(add);
      a.Fldz();
      a.FaddReg(2);
      a.FldReg(0);
      a.Fldz();
      a.FaddReg(3);
      a.Bind(loaded);
    }
    a.MovRegMem(w32, r8, Data(dBailout + 4));
    FInside = a.NewLabel();
    FOutside = a.NewLabel();
    FStubs.clear();
    if (plain) {
      EmitStepsWithoutParts();
    } else {
      const TX86Label parts = a.NewLabel();
      a.MovRegMem(w64, rAX, ContextField(ctx::InsideLoop));
      a.MovRegMem(w64, rDX, ContextField(ctx::OutsideLoop));
      a.OrRegReg(w64, rAX, rDX);
      a.Jcc(ccNotEqual, parts);
      EmitStepsWithoutParts();
      a.Bind(parts);
      EmitStepsWithParts();
    }
    EmitFinish();
    EmitStubs();
    return start;
  }

  int32_t EmitHuge(bool julia) {
    const int32_t start = a.Align(16);
    FCode.EmitEntry();
    EmitShimCall(reinterpret_cast<const void*>(&HugeStart), julia);
    EmitColoringCall(FCode, ctx::InsideInit);
    EmitColoringCall(FCode, ctx::OutsideInit);
    const TX86Label body = a.NewLabel();
    const TX86Label leave = a.NewLabel();
    const TX86Label noPeriodicity = a.NewLabel();
    LoadCount(false);
    a.Bind(body);
    EmitShimCall(reinterpret_cast<const void*>(&HugeStep), julia);
    a.TestRegReg(w32, rAX, rAX);
    a.Jcc(ccNotEqual, leave);
    EmitColoringCall(FCode, ctx::InsideLoop);
    EmitColoringCall(FCode, ctx::OutsideLoop);
    a.CmpMemImm(w8, ContextField(ctx::PeriodicityMode), 0);
    a.Jcc(ccEqual, noPeriodicity);
    EmitHugePeriodicityTest(a);
    a.Bind(noPeriodicity);
    a.CmpMemImm(w8, ContextField(ctx::Stop), 0);
    a.Jcc(ccNotEqual, leave);
    a.DecReg(w32, rBX);
    a.Jcc(ccNotEqual, body);
    a.Bind(leave);
    EmitColoringFinal(FCode);
    FCode.EmitExit();
    return start;
  }

private:
  void Width(uint8_t floatType) {
    FExtended = floatType == ftExtended;
    FPart = FExtended ? 16 : 8;
    FDataPart = FPart;
    FZ = FExtended ? ctx::ExtendedZ : ctx::DoubleZ;
    FSaved = FExtended ? ctx::ExtendedSavedPoint : ctx::DoubleSavedPoint;
    FPixel = FExtended ? ctx::ExtendedPixel : ctx::DoublePixel;
  }
  TX86Operand Data(int32_t offset) const { return MakeBaseOperand(FDataRegister, offset); }
  void Load(const TX86Operand& m) {
    if (FExtended) a.FldMem80(m);
    else a.FldMem64(m);
  }
  void StorePop(const TX86Operand& m) {
    if (FExtended) a.FstpMem80(m);
    else a.FstpMem64(m);
  }
  // Jumps when the value at m is +0 or -0; extended values whose mantissa is 0 jump too.
  void JumpWhenZero(const TX86Operand& m, TX86Label target) {
    a.MovRegMem(w64, rAX, m);
    if (!FExtended) a.AddRegReg(w64, rAX, rAX);  // the sign bit out
    else a.TestRegReg(w64, rAX, rAX);
    a.Jcc(ccEqual, target);
  }
  // Stores ST(i) at the float type's width, keeping the stack.
  void StoreCopy(int32_t i, const TX86Operand& m) {
    a.FldReg(i);
    StorePop(m);
  }

  // The INIT parts that are code of their own, after z := start (Mandelbrot) or the pixel (Julia), which
  // they see. None and the empty routine do nothing: without other INIT code neither the calls nor z's
  // stores are made (nothing reads z in the context before the loop stores it, for LOOP parts or at its
  // end).
  void EmitInitParts(bool julia) {
    const TX86Label init = a.NewLabel();
    const TX86Label done = a.NewLabel();
    for (const int32_t field : {ctx::InsideInit, ctx::OutsideInit}) {
      const TX86Label next = a.NewLabel();
      JumpWhenNoPart(field, next);
      a.Jmp(init);
      a.Bind(next);
    }
    a.Jmp(done);
    a.Bind(init);
    for (int32_t i = 0; i < 2; ++i) CopyToZ(julia ? ContextField(FPixel + i * FPart) : Data(dStart + i * FDataPart), i);
    for (const int32_t field : {ctx::InsideInit, ctx::OutsideInit}) {
      const TX86Label next = a.NewLabel();
      JumpWhenNoPart(field, next);
      a.SubRegImm(w64, rSP, 8);
      a.CallReg(rAX);
      a.AddRegImm(w64, rSP, 8);
      a.Bind(next);
    }
    a.Bind(done);
  }
  // Jumps when the part at the context's field is none or the empty routine; else the part is in RAX.
  // R11 is the caller's: parts called before may have changed it.
  void JumpWhenNoPart(int32_t field, TX86Label target) {
    a.MovRegMem(w64, rAX, ContextField(field));
    a.TestRegReg(w64, rAX, rAX);
    a.Jcc(ccEqual, target);
    a.MovRegImm64(r11, reinterpret_cast<int64_t>(EmptyRoutine()));
    a.CmpRegReg(w64, rAX, r11);
    a.Jcc(ccEqual, target);
  }
  // Part i of z := the value at m, as a load and a store would leave it. An extended value is copied as
  // its ten bytes (an 80-bit load and store keep every value C++ makes as it is, and cost far more); a
  // double goes through the x87 stack, which makes a signalling NaN quiet.
  void CopyToZ(const TX86Operand& m, int32_t i) {
    const TX86Operand z = ContextField(FZ + i * FPart);
    if (!FExtended) {
      Load(m);
      StorePop(z);
      return;
    }
    // Bytes 0 to 7, then 6 to 9: the slots' padding stays as it is.
    TX86Operand from = m, to = z;
    a.MovRegMem(w64, rAX, from);
    a.MovMemReg(w64, to, rAX);
    from.Displacement += 6;
    to.Displacement += 6;
    a.MovRegMem(w32, rAX, from);
    a.MovMemReg(w32, to, rAX);
  }

  // An out-call from the loop: RSP is 0 mod 16 here, C++ gets its own rounding, and a failure leaves
  // through the abort exit. The int32 result stays in EAX.
  void EmitShimCall(const void* shim, int32_t argument) {
    a.LdmxcsrMem(ContextField(ctx::MxcsrDefault));
    a.MovRegReg(w64, rDI, r15);
    a.MovRegImm(w32, rSI, argument);
    a.MovRegImm64(r11, reinterpret_cast<int64_t>(shim));
    a.CallReg(r11);
    a.LdmxcsrMem(ContextField(ctx::MxcsrRun));
    a.CmpMemImm(w32, ContextField(ctx::AbortCode), 0);
    const TX86Label done = a.NewLabel();
    a.Jcc(ccEqual, done);
    a.JmpMem(ContextField(ctx::AbortExit));
    a.Bind(done);
  }

  // EBX := maxiter, or the steps without parts: maxiter - 1, at least 1.
  void LoadCount(bool steps) {
    const TX86Label ok = a.NewLabel();
    a.MovRegMem(w32, rBX, ContextField(ctx::MaxIter));
    if (steps) a.SubRegImm(w32, rBX, 1);
    a.CmpRegImm(w32, rBX, 1);
    a.Jcc(ccGreaterEqual, ok);
    a.MovRegImm(w32, rBX, 1);
    a.Bind(ok);
  }

  // The bailout test is decided on s rounded to a double: its upper word above the bailout's, unsigned.
  // In registers the loop compares s with the threshold instead, below which no s exceeds; s not below
  // it, or unordered, goes to a stub that makes the exact test. So every step is tested as it is taken,
  // with the same outcome.
  struct TStub {
    TX86Label Entry, Resume;
    int32_t Taken;  // steps of the chunk before this one, taken off EBX when it leaves
  };

  // A step on x, y, y, cr, ci, t: x := (x2 - y2) + cr and y := 2xy + ci, twice (from the same sum, so
  // that neither copy waits for the other). x87 arithmetic is one pipe on some processors: the operations
  // on the chain come first, and a tested step then adds s = x2 + y2 and compares it with t, jumping to a
  // stub when t <= s or unordered, with s on the top and y, x, y below it.
  void EmitStep(bool tested, int32_t taken = 0) {
    a.FmulToReg(1);   // x xy y cr ci t
    a.FmulReg(0);     // x2 xy y cr ci t
    a.FxchReg(2);     // y xy x2 cr ci t
    a.FmulReg(0);     // y2 xy x2 cr ci t
    if (tested) {
      a.FldReg(2);      // x2 y2 xy x2 cr ci t
      a.FxchReg(1);     // y2 x2 xy x2 cr ci t
      a.FsubToReg(3);   // y2 x2 xy x2-y2 cr ci t
      a.FxchReg(3);     // x2-y2 x2 xy y2 cr ci t
      a.FaddReg(4);     // x x2 xy y2 cr ci t
      a.FxchReg(2);     // xy x2 x y2 cr ci t
      a.FaddReg(0);     // 2xy x2 x y2 cr ci t
      a.FldReg(5);      // ci 2xy x2 x y2 cr ci t
      a.FaddReg(1);     // y 2xy x2 x y2 cr ci t
      a.FxchReg(1);     // 2xy y x2 x y2 cr ci t
      a.FaddReg(6);     // y y x2 x y2 cr ci t
      a.FxchReg(4);     // y2 y x2 x y cr ci t
      a.FaddpReg(2);    // y s x y cr ci t
      a.FxchReg(1);     // s y x y cr ci t
      a.FldReg(6);      // t s y x y cr ci t
      a.FcomipReg(1);   // s y x y cr ci t: t <= s, or unordered
      TStub stub{a.NewLabel(), a.NewLabel(), taken};
      a.Jcc(ccBelowEqual, stub.Entry);
      a.FstpReg(0);     // y x y cr ci t
      a.Bind(stub.Resume);
      a.FxchReg(1);     // x y y cr ci t
      FStubs.push_back(stub);
    } else {
      a.FsubpReg(2);    // xy x2-y2 cr ci t
      a.FxchReg(1);     // x2-y2 xy cr ci t
      a.FaddReg(2);     // x xy cr ci t
      a.FxchReg(1);     // xy x cr ci t
      a.FaddReg(0);     // 2xy x cr ci t
      a.FldReg(3);      // ci 2xy x cr ci t
      a.FaddReg(1);     // y 2xy x cr ci t
      a.FxchReg(1);     // 2xy y x cr ci t
      a.FaddReg(4);     // y y x cr ci t
      a.FxchReg(2);     // x y y cr ci t
    }
  }

  // The exact test: s as a double, its upper word against the bailout's. Passed: back into the loop.
  // Exceeded: the loop leaves as outside with the steps taken.
  void EmitStubs() {
    for (const TStub& stub : FStubs) {
      a.Bind(stub.Entry);
      a.FstpMem64(Local(fSquare));
      a.MovRegMem(w32, rAX, Local(fSquare + 4));
      a.CmpRegReg(w32, rAX, r8);
      a.Jcc(ccBelowEqual, stub.Resume);
      a.FxchReg(1);
      if (stub.Taken > 0) a.SubRegImm(w32, rBX, stub.Taken);
      a.Jmp(FOutside);
    }
  }

  void JumpWhenStopped(TX86Label target) {
    a.CmpMemImm(w8, ContextField(ctx::Stop), 0);
    a.Jcc(ccNotEqual, target);
  }

  void EmitStepsWithoutParts() {
    const TX86Label chunk = a.NewLabel();
    const TX86Label single = a.NewLabel();
    const TX86Label last = a.NewLabel();
    const TX86Label next = a.NewLabel();
    LoadCount(true);
    a.CmpMemImm(w8, ContextField(ctx::PeriodicityMode), 0);
    a.Jcc(ccNotEqual, single);
    // Chunks of eight while none of them is the last step, which goes untested; the stop flag once a
    // chunk.
    a.Bind(chunk);
    a.CmpRegImm(w32, rBX, 9);
    a.Jcc(ccBelow, single);
    JumpWhenStopped(FOutside);
    for (int32_t k = 0; k < 8; ++k) EmitStep(true, k);
    a.SubRegImm(w32, rBX, 8);
    a.Jmp(chunk);
    // One step at a time: the tail, and every step under periodicity checking.
    a.Bind(single);
    JumpWhenStopped(FOutside);
    a.CmpRegImm(w32, rBX, 1);
    a.Jcc(ccEqual, last);
    EmitStep(true);
    a.CmpMemImm(w8, ContextField(ctx::PeriodicityMode), 0);
    a.Jcc(ccEqual, next);
    EmitPeriodicity(next);
    a.Bind(next);
    a.DecReg(w32, rBX);
    a.Jmp(single);
    a.Bind(last);
    EmitStep(false);
    a.Jmp(FInside);
  }

  // Below the start: a point is saved when (remaining and mask) is 0, else compared with the saved one;
  // both distances, rounded to single precision, not above the tolerance make the point inside.
  void EmitPeriodicity(TX86Label next) {
    const TX86Label save = a.NewLabel();
    a.CmpRegMem(w32, rBX, ContextField(ctx::PeriodicityStart));
    a.Jcc(ccAboveEqual, next);
    a.MovRegMem(w32, rAX, ContextField(ctx::PeriodicityMask));
    a.TestRegReg(w32, rAX, rBX);
    a.Jcc(ccEqual, save);
    for (int32_t i = 0; i < 2; ++i) {
      Load(ContextField(FSaved + i * FPart));
      a.FsubReg(1 + i);
      a.Fabs();
      a.FstpMem32(Local(fSingle));
      a.MovRegMem(w32, rAX, Local(fSingle));
      a.CmpRegMem(w32, rAX, ContextField(ctx::PeriodicityTolerance));
      a.Jcc(ccAbove, next);
    }
    a.Jmp(FInside);
    a.Bind(save);
    StoreCopy(0, ContextField(FSaved));
    StoreCopy(1, ContextField(FSaved + FPart));
    EmitPeriodicitySaveCount(a, next);
  }

  // z into the context for the parts, the stack emptied around their calls (they use all of it) and
  // filled again with the same 80-bit values.
  void EmitPartCalls() {
    StoreCopy(0, ContextField(FZ));
    StoreCopy(1, ContextField(FZ + FPart));
    a.FstpMem80(Local(fSpill));
    a.FstpMem80(Local(fSpill + 16));
    a.FstpReg(0);  // y's copy
    a.FstpMem80(Local(fSpill + 32));
    a.FstpMem80(Local(fSpill + 48));
    a.FstpReg(0);  // the threshold, loaded again from the data block
    EmitColoringCall(FCode, ctx::InsideLoop);
    EmitColoringCall(FCode, ctx::OutsideLoop);
    // Parts may change the scratch register that holds the bailout's upper word.
    a.MovRegMem(w32, r8, Data(dBailout + 4));
    a.FldMem64(Data(dThreshold));
    a.FldMem80(Local(fSpill + 48));
    a.FldMem80(Local(fSpill + 32));
    a.FldMem80(Local(fSpill + 16));
    a.FldReg(0);
    a.FldMem80(Local(fSpill));
  }

  // With LOOP parts every step is tested, the last one too, and the count runs out before a step.
  void EmitStepsWithParts() {
    const TX86Label loop = a.NewLabel();
    LoadCount(false);
    EmitPartCalls();
    a.Bind(loop);
    a.DecReg(w32, rBX);
    a.Jcc(ccEqual, FInside);
    EmitStep(true);
    EmitPartCalls();
    JumpWhenStopped(FOutside);
    a.Jmp(loop);
  }

  // Inside leaves with the counter at 0, outside (and stopped) with the steps not taken: #numiter is
  // maxiter - EBX either way. z into the context, the stack empty for FINAL.
  void EmitFinish() {
    a.Bind(FInside);
    a.XorRegReg(w32, rBX, rBX);
    a.Bind(FOutside);
    StorePop(ContextField(FZ));
    StorePop(ContextField(FZ + FPart));
    for (int32_t i = 2; i < LoopStackDepth; ++i) a.FstpReg(0);
    a.AddRegImm(w64, rSP, FrameSize);
    EmitColoringFinal(FCode);
    if (FKind == lkFull) FCode.EmitExit();
    else FCode.EmitX87Exit(FKind == lkX87Parts);
  }

  TExecutableCodeAssembler& FCode;
  TX86Assembler& a;
  bool FExtended = false;
  TLoopKind FKind = lkFull;
  TX86Register FDataRegister = r14;
  int32_t FPart = 8, FDataPart = 8, FZ = 0, FSaved = 0, FPixel = 0;
  TX86Label FInside, FOutside;
  std::vector<TStub> FStubs;
};

class TBuiltInRoutines {
public:
  TBuiltInRoutines() {
    FConfiguration.SetFloatType(ftDouble);
    FCode = std::make_unique<TExecutableCodeAssembler>(FConfiguration);
    TLoopBuilder builder(*FCode);
    int32_t positions[2][3];
    int32_t plain[2][2];
    int32_t x87Parts[2][2];
    int32_t empty[3];
    // The routines with the x87 entry first and together: RunCompiledCode calls them directly.
    for (int32_t julia = 0; julia < 2; ++julia) {
      for (uint8_t floatType : {ftDouble, ftExtended}) {
        plain[julia][floatType] = builder.EmitQuadratic(floatType, julia != 0, lkPlain);
        x87Parts[julia][floatType] = builder.EmitQuadratic(floatType, julia != 0, lkX87Parts);
      }
    }
    const int32_t plainEnd = FCode->Assembler().Position();
    for (int32_t julia = 0; julia < 2; ++julia) {
      for (uint8_t floatType : {ftDouble, ftExtended})
        positions[julia][floatType] = builder.EmitQuadratic(floatType, julia != 0, lkFull);
      positions[julia][ftArbitrary] = builder.EmitHuge(julia != 0);
    }
    for (uint8_t floatType = ftDouble; floatType <= ftArbitrary; ++floatType) empty[floatType] = builder.EmitEmpty(floatType);
    FCode->Assembler().FinishLabels();
    const uint8_t* base = FCode->GetCode();
    SetDirectRunCode(base + plain[0][ftDouble], base + plainEnd);
    for (int32_t f = 0; f < 3; ++f) {
      for (int32_t j = 0; j < 2; ++j) {
        FRoutines[j][f] = base + positions[j][f];
        if (f < 2) {
          FPlainRoutines[j][f] = base + plain[j][f];
          FX87PartRoutines[j][f] = base + x87Parts[j][f];
        }
      }
      FEmpty[f] = base + empty[f];
    }
    FEmptyPart = EmptyRoutine();
    for (uint8_t floatType : {ftDouble, ftExtended}) {
      for (uint8_t kind : {ikIterations, ikCheckerboard, ikRamp})
        FIndexParts[floatType][kind] = BuiltInIndexRoutine(kind, floatType);
    }
  }
  const void* Routine(int32_t index, uint8_t floatType) const { return FRoutines[index][floatType < 3 ? floatType : 0]; }
  const void* Empty(uint8_t floatType) const { return FEmpty[floatType < 3 ? floatType : 0]; }

  // The routine for this pixel: the plain one when its INIT parts are none or the empty routine, it has
  // no LOOP part, and its FINAL parts are none, empty or a built-in index of x87 code; the x87-parts one
  // when every part is one of those or a compiled part of x87 code that calls nothing and cannot fault.
  // Looked up once for many pixels.
  const void* RoutineFor(int32_t index, const TRunTimeContext& context) const {
    const uint8_t floatType = context.FloatType;
    if (floatType > ftExtended || context.Common.FormulaData == nullptr) return Routine(index, floatType);
    const TCommonFractalVars& c = context.Common;
    const void* const empty = FEmptyPart;
    const void* const* known = FIndexParts[floatType];
    const auto init = [empty](const void* part) { return part == nullptr || part == empty; };
    const auto final = [empty, known](const void* part) {
      return part == known[ikIterations] || part == nullptr || part == empty || part == known[ikCheckerboard] ||
             part == known[ikRamp];
    };
    const void* const parts[] = {c.InsideInit, c.OutsideInit, c.InsideLoop, c.OutsideLoop, c.InsideFinal,
                                 c.OutsideFinal};
    if (init(parts[0]) && init(parts[1]) && parts[2] == nullptr && parts[3] == nullptr && final(parts[4]) &&
        final(parts[5]))
      return FPlainRoutines[index][floatType];
    if (std::all_of(std::begin(parts), std::end(parts),
                    [&](const void* part) { return final(part) || LiveCodeList().IsX87Part(part); }))
      return FX87PartRoutines[index][floatType];
    return FRoutines[index][floatType];
  }

private:
  TFloatConfiguration FConfiguration;
  std::unique_ptr<TExecutableCodeAssembler> FCode;
  const void* FRoutines[2][3] = {};
  const void* FPlainRoutines[2][2] = {};
  const void* FX87PartRoutines[2][2] = {};
  const void* FEmptyPart = nullptr;
  const void* FIndexParts[2][3] = {};
  const void* FEmpty[3] = {};
};

TBuiltInRoutines& Routines() {
  static TBuiltInRoutines routines;
  return routines;
}

}  // namespace

// The loop's test: s rounded to a double (to nearest) exceeds when its upper word is above the bailout's,
// unsigned. For a bailout whose upper word h is below that of +inf, an s that exceeds rounds to T, the
// double whose upper word is h + 1 and lower word 0, or to more; so s is above the double below T, which
// is the threshold. Only an s within half a unit of T can be at or above it and not exceed; the loop's
// exact test sorts those out. For other bailouts only a NaN s can exceed: +inf leaves that to the exact
// test.
double BailoutThreshold(double bailout) {
  uint64_t bits;
  std::memcpy(&bits, &bailout, sizeof bits);
  const uint32_t high = static_cast<uint32_t>(bits >> 32);
  constexpr uint32_t InfinityHigh = 0x7FF00000;
  if (high >= InfinityHigh) return std::numeric_limits<double>::infinity();
  const uint64_t upperBits = static_cast<uint64_t>(high + 1) << 32;
  double upper;
  std::memcpy(&upper, &upperBits, sizeof upper);
  return std::nextafter(upper, 0.0);
}

// ---- TBuiltInFormula

TBuiltInFormula::TBuiltInFormula(int32_t index, std::string title, std::vector<std::string> paramNames)
    : FIndex(index),
      FTitle(std::move(title)),
      FParamNames(std::move(paramNames)),
      FParamInfos(std::make_unique<TParamInfoList>()) {
  FParamInfos->Add(std::make_unique<TComplexParamInfo>(FParamNames[0]));
  auto bailout = std::make_unique<TFloatParamInfo>(FParamNames[1]);
  bailout->Default().SetText("4");
  FParamInfos->Add(std::move(bailout));
}

TBuiltInFormula::~TBuiltInFormula() = default;
TBuiltInFormula::TBuiltInFormula(TBuiltInFormula&&) noexcept = default;

const void* TBuiltInFormula::Routine(uint8_t floatType) const { return Routines().Routine(FIndex, floatType); }

void TBuiltInFormula::PrepareData(TRunTimeContext& context, const TBuiltInValues& values) const {
  FreeData(context);
  if (!ChargeStorage(context, BuiltInDataSize)) throw std::bad_alloc();
  auto* block = static_cast<uint8_t*>(AllocData(BuiltInDataSize));
  DataPointer(context) = block;
  const long double re = ParseValue(values.Real), im = ParseValue(values.Imaginary);
  const double bailout = static_cast<double>(ParseValue(values.Bailout));
  switch (context.FloatType) {
    case ftArbitrary: {
      THugeData& data = *reinterpret_cast<THugeData*>(block);
      const int32_t digits = context.Common.HugeProcessor->Digits();
      const auto number = [&](THugeFloatMath*& slot, const std::string& text) {
        slot = new THugeFloatMath(digits);
        if (!text.empty()) slot->Parse(text);
      };
      number(data.Value[0], values.Real);
      number(data.Value[1], values.Imaginary);
      number(data.Bailout, values.Bailout);
      for (THugeFloatMath*& temporary : data.Temporary) temporary = new THugeFloatMath(digits);
      break;
    }
    case ftExtended: {
      long double* parts = reinterpret_cast<long double*>(block);
      parts[0] = re;
      parts[1] = im;
      // The square of the start, with the x87 unit's 64-bit mantissa, as the loop would compute it.
      parts[2] = re * re - im * im;
      parts[3] = 2 * re * im;
      std::memcpy(block + dBailout, &bailout, sizeof bailout);
      const double threshold = BailoutThreshold(bailout);
      std::memcpy(block + dThreshold, &threshold, sizeof threshold);
      block[dStartSquaredZero] = IsPositiveZero(parts[2]) && IsPositiveZero(parts[3]);
      break;
    }
    default: {
      double* parts = reinterpret_cast<double*>(block);
      parts[0] = static_cast<double>(re);
      parts[1] = static_cast<double>(im);
      const long double r = parts[0], i = parts[1];
      parts[2] = static_cast<double>(r * r - i * i);
      parts[3] = static_cast<double>(2 * r * i);
      parts[8] = bailout;
      parts[dThreshold / 8] = BailoutThreshold(bailout);
      block[dStartSquaredZero] = IsPositiveZero(parts[2]) && IsPositiveZero(parts[3]);
      break;
    }
  }
}

void TBuiltInFormula::FreeData(TRunTimeContext& context) const {
  void*& block = DataPointer(context);
  if (block == nullptr) return;
  if (context.FloatType == ftArbitrary) {
    THugeData& data = *static_cast<THugeData*>(block);
    for (THugeFloatMath* number : {data.Value[0], data.Value[1], data.Bailout, data.Temporary[0],
                                   data.Temporary[1], data.Temporary[2]})
      delete number;
  }
  zv::FreeData(block);
  block = nullptr;
  UnchargeStorage(context, BuiltInDataSize);
}

void TBuiltInFormula::Run(TRunTimeContext& context) const { RunCompiledCode(RoutineFor(context), &context); }

const void* TBuiltInFormula::RoutineFor(const TRunTimeContext& context) const {
  return Routines().RoutineFor(FIndex, context);
}

// ---- TBuiltInManager

TBuiltInManager::TBuiltInManager() {
  FItems.emplace_back(biMandelbrot, "Mandelbrot: Z = Z^2 + C", std::vector<std::string>{"start", "bailout"});
  FItems.emplace_back(biJulia, "Julia: Z = Z^2 + C", std::vector<std::string>{"seed", "bailout"});
}

const void* TBuiltInManager::EmptyRoutine(uint8_t floatType) const { return Routines().Empty(floatType); }

void TBuiltInManager::RunEmpty(uint8_t floatType, TRunTimeContext& context) const {
  RunCompiledCode(EmptyRoutine(floatType), &context);
}

void StartBuiltInLoops() {
  StartExecutableCode();
  Routines();
}

const TBuiltInManager& BuiltInManager() {
  StartBuiltInLoops();
  static const TBuiltInManager manager;
  return manager;
}

// ---- THugeWorkingValues

namespace {
template <class F>
void ForWorkingFields(TRunTimeContext& context, F action) {
  THugeFractalVars& vars = context.Vars.Huge;
  for (THugeFloatMath** field :
       {&vars.Z[0], &vars.Z[1], &vars.SavedPoint[0], &vars.SavedPoint[1], &vars.Pixel[0], &vars.Pixel[1]})
    action(*field);
}
}  // namespace

THugeWorkingValues::THugeWorkingValues(TRunTimeContext& context) : FContext(context) {
  if (context.FloatType != ftArbitrary) return;
  ForWorkingFields(context, [&](THugeFloatMath*& field) {
    FNumbers.push_back(std::make_unique<THugeFloatMath>(context.Common.HugeProcessor->Digits()));
    field = FNumbers.back().get();
  });
}

THugeWorkingValues::~THugeWorkingValues() {
  if (!FNumbers.empty()) ForWorkingFields(FContext, [](THugeFloatMath*& field) { field = nullptr; });
}

// ---- periodicity

// The tolerance is the context's base tolerance scaled by the mode.
void PreparePeriodicity(TRunTimeContext& context, uint8_t mode, int32_t maxIter) {
  TCommonFractalVars& common = context.Common;
  SetPeriodicityTolerance(context, mode <= pmRough ? static_cast<TPeriodicityMode>(mode) : pmNormal);
  const int32_t k = std::max(static_cast<int32_t>(std::lround(std::log10(std::max(maxIter, 1)))), 4);
  common.PeriodicityInterval = k;
  common.PeriodicityBound = 2 * k + 1;
  common.PeriodicityHint = 0;
}

void PreparePixelPeriodicity(TRunTimeContext& context) {
  TCommonFractalVars& common = context.Common;
  if (common.PeriodicityMode == 0) common.PeriodicityHint = 0;
  common.PeriodicityStart = static_cast<uint32_t>(common.PeriodicityHint);
  const int32_t k = std::clamp(common.PeriodicityInterval, 0, 31);
  common.PeriodicityMask = (uint32_t{1} << k) - 1;
  common.PeriodicityReload = static_cast<uint32_t>(std::max(common.PeriodicityBound, 1));
  common.PeriodicitySavesLeft = common.PeriodicityReload;
}

int32_t NextPeriodicityHint(int32_t iterations, int32_t maxIter) {
  if (iterations >= maxIter) return -1;
  return std::max(maxIter - iterations - 10, 0);
}

}  // namespace zv
