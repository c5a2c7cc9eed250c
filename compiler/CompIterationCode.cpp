#include "compiler/CompIterationCode.h"

#include <cstring>

#include "compiler/CompFrameStorage.h"
#include "compiler/CompHugeRoutines.h"
#include "compiler/CompRunTimeContext.h"
#include "compiler/CompX86Classes.h"
#include "compiler/CompX86Routines.h"

namespace zv {

namespace {


// A callable part through the context's pointer; a missing part is skipped.
void CallPart(TX86Assembler& a, int32_t offset) {
  const TX86Label skip = a.NewLabel();
  a.MovRegMem(w64, rAX, ContextField(offset));
  a.TestRegReg(w64, rAX, rAX);
  a.Jcc(ccEqual, skip);
  a.SubRegImm(w64, rSP, 8);
  a.CallReg(rAX);
  a.AddRegImm(w64, rSP, 8);
  a.Bind(skip);
}

// The frame's bytes below the return address: the locals; the arguments lie above it.
int32_t Reserve(TStorageAllocator& locals, int32_t argumentBytes) {
  const int32_t reserve = locals.StorageSize() - argumentBytes - 16;
  return reserve > 0 ? (reserve + 15) & ~15 : 0;
}

}  // namespace

void EmitPeriodicitySaveCount(TX86Assembler& a, TX86Label done) {
  a.SubMemImm(w32, ContextField(ctx::PeriodicitySavesLeft), 1);
  a.Jcc(ccNotEqual, done);
  a.MovRegMem(w32, rAX, ContextField(ctx::PeriodicityReload));
  a.MovMemReg(w32, ContextField(ctx::PeriodicitySavesLeft), rAX);
  a.MovRegMem(w32, rAX, ContextField(ctx::PeriodicityMask));
  a.AddRegReg(w32, rAX, rAX);
  a.OrRegImm(w32, rAX, 1);
  a.MovMemReg(w32, ContextField(ctx::PeriodicityMask), rAX);
}

namespace {

// The periodicity test of one iteration within the checking range, entered when the counter is below its
// start and left for done (by a jump when it lies out of line): z either is saved or compared with the
// saved point; a point that comes back within the tolerance counts as inside and ends the loop.
void EmitPeriodicityInRange(TX86Assembler& a, bool extended, TX86Label leave, TX86Label done, bool outOfLine) {
  const int32_t z = extended ? ctx::ExtendedZ : ctx::DoubleZ;
  const int32_t saved = extended ? ctx::ExtendedSavedPoint : ctx::DoubleSavedPoint;
  const int32_t part = extended ? 16 : 8;
  const auto load = [&](int32_t offset) {
    if (extended) a.FldMem80(ContextField(offset));
    else a.FldMem64(ContextField(offset));
  };
  const TX86Label save = a.NewLabel();
  a.MovRegMem(w32, rAX, ContextField(ctx::PeriodicityMask));
  a.TestRegReg(w32, rAX, rBX);
  a.Jcc(ccEqual, save);
  // Each part's distance, rounded to single precision, against the tolerance's bit pattern: both are
  // positive, so the patterns order like the numbers.
  for (int32_t i = 0; i < 2; ++i) {
    load(z + i * part);
    load(saved + i * part);
    a.FsubpReg(1);
    a.Fabs();
    a.FstpMem32(MakeBaseOperand(rSP, -8));
    a.MovRegMem(w32, rAX, MakeBaseOperand(rSP, -8));
    a.CmpRegMem(w32, rAX, ContextField(ctx::PeriodicityTolerance));
    a.Jcc(ccAbove, done);
  }
  a.XorRegReg(w32, rBX, rBX);
  a.Jmp(leave);
  a.Bind(save);
  for (int32_t i = 0; i < 2; ++i) {
    if (extended) {
      a.FldMem80(ContextField(z + i * part));
      a.FstpMem80(ContextField(saved + i * part));
    } else {
      a.MovRegMem(w64, rAX, ContextField(z + i * part));
      a.MovMemReg(w64, ContextField(saved + i * part), rAX);
    }
  }
  EmitPeriodicitySaveCount(a, done);
  if (outOfLine) a.Jmp(done);
}

// The size of the loads of #z, imaginary part first, that start extended code.
int32_t IterateFpuLoadSize(const TRoutineAssembler& routine) { return routine.LoopJoints().IterateFpuLoadSize; }

constexpr int32_t FpuRegisterCount = 8;

// The bytes of the opening when the routine's code at `at` is a copied run-time routine that opens so on #z
// on top of the x87 stack; else 0. The complex square opens with the squares of both parts, [re, im]
// becoming [im², re², re, im]; the norm of a copy of #z on top with re² + im², the squares taken in the
// same order.
int32_t OpeningAt(const TRoutineAssembler& routine, int32_t at, TRoutineOpening opening) {
  const TRoutineAssembler::TLoopJoints& joints = routine.LoopJoints();
  if (joints.FirstCopyId < 0 || joints.FirstCopyPosition != at) return 0;
  const TRoutineTemplate& copied = RunTimeRoutines().Item(joints.FirstCopyId);
  return copied.Opening == opening ? copied.OpeningSize : 0;
}

// Whether every load of #pixel in the routine is the FLD TBYTE [context + disp32] that a copy replaces.
bool PixelLoadsAreLoads(const TRoutineAssembler& routine) {
  for (const TRoutineAssembler::TPixelLoad& load : routine.PixelLoads())
    if (load.Size != TRoutineAssembler::ContextLoadSize) return false;
  return true;
}

// Turns the routine's loads of #pixel, appended at start, into copies of the parts lying below its own
// values and below more others: FLD ST(i) and a five-byte NOP in place of each seven-byte load.
void LoadPixelFromFpu(TExecutableCodeAssembler& code, const TRoutineAssembler& routine, int32_t start,
                      int32_t others) {
  const int32_t end = code.Position();
  for (const TRoutineAssembler::TPixelLoad& load : routine.PixelLoads()) {
    const int32_t i = load.Depth + others + load.Part;
    if (i >= FpuRegisterCount) throw EInternalCompilerError("#pixel lies below the x87 stack");
    const uint8_t copy[] = {0xD9, static_cast<uint8_t>(0xC0 + i), 0x0F, 0x1F, 0x44, 0x00, 0x00};
    code.Seek(start + load.Position);
    code.Write(copy, sizeof(copy));
  }
  code.Seek(end);
}

// The end of a routine's code is its bailout exit when the last instruction jumps, rel32, to that end.
int32_t ExitBranchField(const TRoutineAssembler& routine) { return routine.LoopJoints().ExitBranchField; }

}  // namespace

int32_t EmitRoutinePrologue(TExecutableCodeAssembler& code, TStorageAllocator& locals, int32_t argumentBytes,
                            int32_t firstLocal) {
  TX86Assembler& a = code.Assembler();
  const int32_t start = a.Align(16);
  const int32_t reserve = Reserve(locals, argumentBytes);
  a.PushReg(rBP);
  a.MovRegReg(w64, rBP, rSP);
  EmitPrologueChecks(a, reserve);
  if (reserve > 0) a.SubRegImm(w64, rSP, reserve);
  EmitInitStorage(a, locals, code.FloatConfiguration(), firstLocal);
  return start;
}

void EmitRoutineEpilogue(TExecutableCodeAssembler& code, TStorageAllocator& locals, int32_t argumentBytes,
                         TVariableType resultType) {
  TX86Assembler& a = code.Assembler();
  EmitFinalizeStorage(a, locals, code.FloatConfiguration(), FpuResultCount(code.FloatConfiguration(), resultType));
  a.MovRegReg(w64, rSP, rBP);
  a.PopReg(rBP);
  a.Ret(argumentBytes);
}

void EmitColoringInit(TExecutableCodeAssembler& code) {
  TX86Assembler& a = code.Assembler();
  CallPart(a, ctx::InsideInit);
  CallPart(a, ctx::OutsideInit);
  // EBX counts the iterations down.
  a.MovRegMem(w32, rBX, ContextField(ctx::MaxIter));
}

void EmitColoringCall(TExecutableCodeAssembler& code, int32_t offset) { CallPart(code.Assembler(), offset); }

void EmitColoringFinal(TExecutableCodeAssembler& code) {
  TX86Assembler& a = code.Assembler();
  a.MovRegMem(w32, rAX, ContextField(ctx::MaxIter));
  a.SubRegReg(w32, rAX, rBX);
  a.MovMemReg(w32, ContextField(ctx::NumIter), rAX);
  const TX86Label outside = a.NewLabel();
  const TX86Label done = a.NewLabel();
  a.TestRegReg(w32, rBX, rBX);
  a.Jcc(ccNotEqual, outside);
  CallPart(a, ctx::InsideFinal);
  a.Jmp(done);
  a.Bind(outside);
  CallPart(a, ctx::OutsideFinal);
  a.Bind(done);
}

namespace {

bool HasCode(const TRoutineAssembler* routine) { return routine != nullptr && routine->Size() > 0; }

// The periodicity test that one copy of the loop keeps behind the routine's exit.
struct TOutOfLinePeriodicity {
  bool Present = false;
  TX86Label Start;
  TX86Label Done;
  TX86Label Exit;
  // #z lies on the x87 stack alone, below Above items, and goes to memory first, where the test reads it.
  bool StoreFirst = false;
  int32_t Above = 0;
};

// Stores #z from the x87 stack (real part on top, or below above items), popping it or keeping a copy there.
void StoreIterateFromFpu(TX86Assembler& a, bool pop, int32_t above = 0) {
  for (int32_t part = 0; part < 2; ++part) {
    if (!pop) a.FldReg(part + above);
    a.FstpMem80(ContextField(ctx::ExtendedZ + 16 * part));
  }
}

// One copy of the loop, from its start to its last exit: LOOP; BAILOUT, whose false branch leaves the loop;
// with coloringCalls the colourings' LOOP parts (outside, then inside); the tail with periodicity and stop
// tests. Every exit ends at leave with #z in memory and the x87 stack empty.
TOutOfLinePeriodicity EmitLoopCopy(TExecutableCodeAssembler& code, const TIterationSections& sections,
                                   bool coloringCalls, TX86Label leave) {
  TX86Assembler& a = code.Assembler();
  const TX86Label body = a.NewLabel();
  const TX86Label bodyInRegisters = a.NewLabel();
  const TX86Label leaveFromFpu = a.NewLabel();
  // Extended LOOP code that ends by storing #z leaves it on the x87 stack, where it replaces BAILOUT's loads.
  // It stays there, below BAILOUT and the tail, for the next turn of LOOP in place of that section's loads,
  // when BAILOUT calls nothing and leaves room for it, and no colouring runs in between.
  const bool loopKeeps = HasCode(sections.Loop) && sections.Loop->LeavesIterateOnFpu();
  const int32_t bailoutFpuLoad = loopKeeps && HasCode(sections.Bailout) ? IterateFpuLoadSize(*sections.Bailout) : 0;
  const int32_t loopFpuLoad = loopKeeps ? IterateFpuLoadSize(*sections.Loop) : 0;
  // BAILOUT's deepest point lies above #z's two registers.
  const int32_t bailoutDepth = HasCode(sections.Bailout) ? sections.Bailout->FpuDepthUsed() : -1;
  const bool keepOnFpu = loopFpuLoad > 0 && bailoutFpuLoad > 0 && !coloringCalls && bailoutDepth >= 0 &&
                         bailoutDepth + 2 <= FpuRegisterCount;
  // Where neither section reads #z from memory after its first load, writes it but at LOOP's end, calls out
  // or may fault, nothing between two turns reads memory's copy: LOOP leaves its store out, and #z goes to
  // memory only where the loop ends and before the periodicity test.
  const bool fpuAlone = keepOnFpu && sections.Loop->IterateOnlyAtEnds() && sections.Bailout->IterateOnlyAtEnds() &&
                        sections.Loop->IterateStoreSize() > 0;
  // Where LOOP starts by squaring #z's parts and BAILOUT by taking its norm, BAILOUT leaves both squares on the
  // stack, above #z, and the next turn of LOOP starts after its own squaring: the same products, computed
  // once a turn, as a C compiler shares them. BAILOUT's code then runs on four items of the loop's.
  const int32_t squaresSize = fpuAlone ? OpeningAt(*sections.Loop, loopFpuLoad, roSquares) : 0;
  const int32_t normSize = fpuAlone ? OpeningAt(*sections.Bailout, bailoutFpuLoad, roNorm) : 0;
  const bool shareSquares = squaresSize > 0 && normSize > 0 && bailoutDepth + 4 <= FpuRegisterCount;
  const int32_t above = shareSquares ? 2 : 0;
  // Where neither section changes #pixel, it stays on the stack below everything, its loads becoming copies.
  const bool pixelOnFpu = fpuAlone && sections.Loop->PixelUnchanged() && sections.Bailout->PixelUnchanged() &&
                          (!sections.Loop->PixelLoads().empty() || !sections.Bailout->PixelLoads().empty()) &&
                          PixelLoadsAreLoads(*sections.Loop) && PixelLoadsAreLoads(*sections.Bailout) &&
                          sections.Loop->FpuDepthUsed() + 2 <= FpuRegisterCount &&
                          bailoutDepth + 4 + above <= FpuRegisterCount;
  if (pixelOnFpu) {
    a.FldMem80(ContextField(ctx::ExtendedPixel + 16));
    a.FldMem80(ContextField(ctx::ExtendedPixel));
  }
  const TX86Label exit = keepOnFpu ? leaveFromFpu : leave;
  // Loops start on 16 bytes: code before an unaligned start measured up to 35 ns slower per pixel.
  a.Align(16);
  a.Bind(body);
  // Sections that keep #z in registers start by loading them; where they are known to hold #z already (the
  // loop's next turn, BAILOUT after such a LOOP) that load is skipped.
  bool iterateInRegisters = false;
  if (HasCode(sections.Loop)) {
    const int32_t load = keepOnFpu ? loopFpuLoad : sections.Loop->IterateLoadSize();
    code.Write(sections.Loop->Bytes(), load);
    if (shareSquares) code.Write(sections.Loop->Bytes() + load, squaresSize);
    a.Bind(bodyInRegisters);
    const int32_t start = code.AppendRoutineFrom(*sections.Loop, shareSquares ? load + squaresSize : load,
                                                 fpuAlone ? sections.Loop->IterateStoreSize() : 0);
    if (pixelOnFpu) LoadPixelFromFpu(code, *sections.Loop, start, 0);
    iterateInRegisters = load > 0;
  }
  if (loopKeeps && bailoutFpuLoad == 0) {
    a.FstpReg(0);
    a.FstpReg(0);
  }
  if (shareSquares) {
    // [re, im] becomes [re² + im², im², re², re, im].
    code.Write(sections.Loop->Bytes() + loopFpuLoad, squaresSize);
    a.FldReg(1);
    a.FaddReg(1);
  } else if (keepOnFpu) {
    // BAILOUT consumes a copy: [re, im] becomes [re, im, re, im].
    a.FldReg(1);
    a.FldReg(1);
  }
  if (HasCode(sections.Bailout)) {
    const int32_t load = sections.Bailout->IterateLoadSize();
    const int32_t start = code.AppendRoutineFrom(*sections.Bailout,
                                                 shareSquares          ? bailoutFpuLoad + normSize
                                                 : bailoutFpuLoad > 0  ? bailoutFpuLoad
                                                 : iterateInRegisters ? load
                                                                      : 0);
    // Below BAILOUT's own values: #z and the squares.
    if (pixelOnFpu) LoadPixelFromFpu(code, *sections.Bailout, start, 2 + above);
    if (!keepOnFpu) iterateInRegisters = load > 0;
    const int32_t field = ExitBranchField(*sections.Bailout);
    // A false bailout skips the colourings' LOOP parts and the tail.
    if (field >= 0) a.AddFixup(exit, start + field);
  }
  if (coloringCalls) {
    EmitColoringCall(code, ctx::OutsideLoop);
    EmitColoringCall(code, ctx::InsideLoop);
    iterateInRegisters = false;
  }
  // The tail: periodicity, the stop flag, and the counter. When #z stays in registers from one turn to the
  // next, the periodicity test lies behind the routine's end, so that outside its range (and always while
  // periodicity is off) the loop takes one branch, the one back to its start. When the sections read #z
  // back from memory (x87 double code), the branch over an inline test measured faster.
  const uint8_t floatType = code.FloatConfiguration().FloatType();
  TOutOfLinePeriodicity periodicity;
  periodicity.Present = floatType != ftArbitrary && (iterateInRegisters || loopKeeps);
  periodicity.Start = a.NewLabel();
  periodicity.Done = a.NewLabel();
  periodicity.Exit = exit;
  periodicity.StoreFirst = fpuAlone;
  periodicity.Above = above;
  if (floatType == ftArbitrary) {
    EmitHugePeriodicityTest(a);
  } else if (periodicity.Present) {
    a.CmpRegMem(w32, rBX, ContextField(ctx::PeriodicityStart));
    a.Jcc(ccBelow, periodicity.Start);
    a.Bind(periodicity.Done);
  } else {
    a.CmpRegMem(w32, rBX, ContextField(ctx::PeriodicityStart));
    a.Jcc(ccAboveEqual, periodicity.Done);
    EmitPeriodicityInRange(a, floatType == ftExtended, exit, periodicity.Done, false);
    a.Bind(periodicity.Done);
  }
  a.CmpMemImm(w8, ContextField(ctx::Stop), 0);
  a.Jcc(ccNotEqual, exit);
  a.DecReg(w32, rBX);
  a.Jcc(ccNotEqual, iterateInRegisters && a.IsBound(bodyInRegisters) ? bodyInRegisters : body);
  if (keepOnFpu) {
    a.Bind(leaveFromFpu);
    if (fpuAlone) {
      for (int32_t i = 0; i < above; ++i) a.FstpReg(0);
      StoreIterateFromFpu(a, true);
      if (pixelOnFpu) {
        a.FstpReg(0);
        a.FstpReg(0);
      }
    } else {
      // Written through, memory holds #z already.
      a.FstpReg(0);
      a.FstpReg(0);
    }
  }
  return periodicity;
}

}  // namespace

bool AssembleIterationCode(TExecutableCodeAssembler& code, const TIterationSections& sections) {
  code.Reset();
  if (!HasCode(sections.Init) && !HasCode(sections.Loop)) return false;
  TX86Assembler& a = code.Assembler();
  code.EmitEntry();
  code.EmitFrameEnter(sections.DataOffset);
  if (HasCode(sections.Init)) code.AppendRoutine(*sections.Init);
  if (sections.ColoringCalls) EmitColoringInit(code);
  else a.MovRegMem(w32, rBX, ContextField(ctx::MaxIter));
  const uint8_t floatType = code.FloatConfiguration().FloatType();
  const TX86Label leave = a.NewLabel();
  std::vector<TOutOfLinePeriodicity> outOfLine;
  if (sections.ColoringCalls && floatType != ftArbitrary && SpeedPathsEnabled()) {
    // Colourings without LOOP parts run a copy of the loop without their calls, where #z may stay in
    // registers from one turn to the next.
    const TX86Label withParts = a.NewLabel();
    a.MovRegMem(w64, rAX, ContextField(ctx::InsideLoop));
    a.MovRegMem(w64, rDX, ContextField(ctx::OutsideLoop));
    a.OrRegReg(w64, rAX, rDX);
    a.Jcc(ccNotEqual, withParts);
    outOfLine.push_back(EmitLoopCopy(code, sections, false, leave));
    a.Jmp(leave);
    a.Bind(withParts);
  }
  outOfLine.push_back(EmitLoopCopy(code, sections, sections.ColoringCalls, leave));
  a.Bind(leave);
  code.EmitFrameLeave();
  if (sections.ColoringCalls) {
    EmitColoringFinal(code);
  } else {
    a.MovRegMem(w32, rAX, ContextField(ctx::MaxIter));
    a.SubRegReg(w32, rAX, rBX);
    a.MovMemReg(w32, ContextField(ctx::NumIter), rAX);
  }
  code.EmitExit();
  for (const TOutOfLinePeriodicity& periodicity : outOfLine) {
    if (!periodicity.Present) continue;
    a.Bind(periodicity.Start);
    if (periodicity.StoreFirst) StoreIterateFromFpu(a, false, periodicity.Above);
    EmitPeriodicityInRange(a, floatType == ftExtended, periodicity.Exit, periodicity.Done, true);
  }
  a.FinishLabels();
  return true;
}

}  // namespace zv
