#pragma once
// The fixed pieces of code around compiled routines: user-function prologues and epilogues with their
// stack and stop checks, the colourings' INIT and FINAL calls, the iteration loop's tail with the
// periodicity test, and the assembly of one per-pixel routine from a formula's sections.
#include <cstdint>
#include <vector>

#include "compiler/CompCodeClasses.h"
#include "compiler/CompExecutable.h"
#include "compiler/CompStorage.h"

namespace zv {

// Pads to 16 bytes and returns where the function starts: frame, stack-limit and stop checks, and the locals
// from firstLocal on readied (references valid, numbers made at arbitrary precision).
int32_t EmitRoutinePrologue(TExecutableCodeAssembler& code, TStorageAllocator& locals, int32_t argumentBytes,
                            int32_t firstLocal);
// Releases what the arguments and locals hold, keeping the result of resultType; restores the caller's
// frame and returns, removing the arguments.
void EmitRoutineEpilogue(TExecutableCodeAssembler& code, TStorageAllocator& locals, int32_t argumentBytes,
                         TVariableType resultType = tyUnknown);
// Calls the inside and then the outside colouring's INIT part and loads the iteration counter.
void EmitColoringInit(TExecutableCodeAssembler& code);
// The colouring's LOOP part of the context's routine pointer at offset.
void EmitColoringCall(TExecutableCodeAssembler& code, int32_t offset);
// #numiter := maxiter - counter, then the inside FINAL part when the counter ran out, else the outside one.
void EmitColoringFinal(TExecutableCodeAssembler& code);

// What follows a save of #z in the periodicity test: the saves left count down, and when they run out the
// count starts again and the interval between saves doubles (the mask gains a bit); else on to done.
void EmitPeriodicitySaveCount(TX86Assembler& a, TX86Label done);

// The sections of one per-pixel routine; any may be null.
struct TIterationSections {
  const TRoutineAssembler* Init = nullptr;
  const TRoutineAssembler* Loop = nullptr;
  const TRoutineAssembler* Bailout = nullptr;
  // The offset of the formula's data pointer in the context.
  int32_t DataOffset = 0;
  bool ColoringCalls = true;
};

// Assembles, in order: entry; frame over the formula's data; INIT; the colourings' INIT calls and the
// counter; LOOP; BAILOUT, whose false branch leaves the loop; the colourings' LOOP parts (outside, then
// inside); the loop tail with periodicity and stop tests; frame leave; FINAL by side; exit. Every distance
// is a label. With the colourings' calls, in double and extended code, the loop comes twice: first a copy
// without those calls, run when neither colouring has a LOOP part. Returns false, leaving the code empty,
// when there is neither INIT nor LOOP code.
bool AssembleIterationCode(TExecutableCodeAssembler& code, const TIterationSections& sections);

}  // namespace zv
