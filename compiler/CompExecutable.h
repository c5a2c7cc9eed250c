#pragma once
// Code that the processor runs: buffers in the code arena that are writable until their code is handed
// out and executable after, the entry and exit through which C++ runs generated code, the shared abort
// exit, the checks of function prologues, and the run-time side of faults and aborts.
#include <cstdint>
#include <memory>
#include <mutex>
#include <new>
#include <vector>

#include "compiler/CompCodeClasses.h"
#include "compiler/CompRunTimeContext.h"
#include "compiler/CompX86Assembler.h"

namespace zv {

// Recursion in formula code ran into the stack limit of its thread.
class EStackOverflow : public Exception {
public:
  EStackOverflow();
};

class TExecutableCodeAssembler : public TCodeAssembler {
public:
  explicit TExecutableCodeAssembler(const TFloatConfiguration& configuration);
  ~TExecutableCodeAssembler() override;

  TX86Assembler& Assembler() { return FAssembler; }
  const TFloatConfiguration& FloatConfiguration() const { return *FConfiguration; }
  TExternalRefList* ExternalRefs() override { return &FExternalRefs; }
  TErrorAddressList* ErrorAddresses() override { return &FErrorAddresses; }

  // Resolves every reference, makes the code executable and enters it into the live-code list. Writing
  // afterwards is an internal error; patches go through a TCodePatchWindow.
  uint8_t* GetCode() override;
  void* CodeAddress() { return GetCode(); }
  // Leaves the live-code list and empties the buffer, which becomes writable again.
  void Reset() override;

  // The entry of a routine that C++ runs with the context as its one argument, and its exit.
  void EmitEntry();
  void EmitExit();
  // The same for x87 code that cannot fault, abort or stop through the abort exit, and calls nothing that
  // could: MXCSR stays the caller's, the run control word is loaded only when the caller's differs, and
  // the frame (EmitEntry's layout) is not linked as the abort anchor, since nothing returns to it. Of the
  // callee-saved registers it keeps RBX and R15 only: the code leaves RBP and R12 to R14 as they are.
  // Code that calls parts (callsParts) which are such code too (IsX87Part) keeps RBP and R14 as well,
  // which the parts' frames change.
  void EmitX87Entry(bool callsParts = false);
  void EmitX87Exit(bool callsParts = false);
  // Points R14 and RBP at the storage block whose pointer lies at offset in the context, and back.
  void EmitFrameEnter(int32_t offset);
  void EmitFrameLeave();
  void EmitReturn() { FAssembler.Ret(); }
  // Appends the routine's code with its references and error addresses; returns where it starts.
  int32_t AppendRoutine(const TRoutineAssembler& routine);
  // The same without the routine's first skip bytes and its last drop bytes, which hold no reference;
  // returns where its byte 0 would lie, so that offsets into the routine still add to it.
  int32_t AppendRoutineFrom(const TRoutineAssembler& routine, int32_t skip, int32_t drop = 0);

  // A callable part of x87 code that calls nothing and cannot fault (TRoutineAssembler::IsX87Only):
  // routines with the x87 entry may call it. Cleared by Reset.
  bool IsX87Part() const { return FX87Part; }
  void SetX87Part(bool on) { FX87Part = on; }

  // The source-position id recorded at exactly this code offset; -1 when none.
  int32_t FindErrorAddress(int32_t offset) const { return FErrorAddresses.Find(offset); }

protected:
  uint8_t* AllocateBuffer(int32_t size) override;
  void FreeBuffer(uint8_t* buffer, int32_t size) override;
  void CheckWritable() override;

private:
  friend class TCodePatchWindow;
  void ResolveReferences();
  void LeaveLiveList();

  TX86Assembler FAssembler;
  TErrorAddressList FErrorAddresses;
  const TFloatConfiguration* FConfiguration;
  TExternalRefList FExternalRefs;
  bool FLive = false;
  bool FPatching = false;
  bool FX87Part = false;
};

// Makes handed-out code writable for the patches of a relink, and executable again when it ends. Only
// while no thread runs that code.
class TCodePatchWindow {
public:
  explicit TCodePatchWindow(TExecutableCodeAssembler& code);
  ~TCodePatchWindow();
  TCodePatchWindow(const TCodePatchWindow&) = delete;
  TCodePatchWindow& operator=(const TCodePatchWindow&) = delete;

private:
  TExecutableCodeAssembler& FCode;
};

// The executable buffers whose code was handed out, for the lookup of faulting addresses.
class TLiveCodeList {
public:
  void Add(TExecutableCodeAssembler* code);
  void Remove(TExecutableCodeAssembler* code);
  // The source-position id recorded for a code address: false when no live block holds the address or
  // the block recorded nothing there.
  bool IsCodeAddressKnown(const void* address, int32_t& positionId);
  // Whether a live block whose code starts at the address is marked as an x87 part.
  bool IsX87Part(const void* address);
  int32_t Count();

private:
  std::mutex FLock;  // guards FItems
  std::vector<TExecutableCodeAssembler*> FItems;
};

TLiveCodeList& LiveCodeList();

// Start-up: reserves the code arena, places the shared stubs and installs the SIGSEGV handler, keeping the
// handler installed before it (the crash reporter's) for every fault that is not ours. The programs call
// it once before calculation threads exist; running code calls it too, so it is never missing.
void StartExecutableCode();

// The shared stubs, in the arena.
const void* AbortExitStub();
const void* StackOverflowStub();
const void* StoppedStub();

// The checks at the start of every user function, before it reserves reserve bytes of frame: past the
// thread's stack limit the run aborts with a stack overflow; with the stop flag set it ends silently.
void EmitPrologueChecks(TX86Assembler& assembler, int32_t reserve);

// Runs code of the arena with the context on the calling thread, which gets an alternate signal stack.
// A null-object read in the code becomes a run-time message at its source position and the call returns;
// the other abort codes become their exception or message here, after the generated frames are gone.
void RunCompiledCode(const void* code, TRunTimeContext* context);
// Runs the buffer's code when it has any.
void RunAssembledCode(TExecutableCodeAssembler& code, TRunTimeContext* context);
// Marks [begin, end) as routines with the x87 entry that cannot fault or abort and call only parts that
// cannot either: RunCompiledCode calls them as they are, since nothing in them uses what it sets up around
// a run (the running context, the stack limit, the abort code and exit, frame storage). Set at start-up,
// before other threads run code; setting it again (tests, benchmarks) only while no code runs.
void SetDirectRunCode(const void* begin, const void* end) noexcept;
// The routine as a plain function when RunCompiledCode would call it as it is, else null: a caller
// that runs one routine many times looks it up once.
using TDirectRoutine = void (*)(TRunTimeContext*);
TDirectRoutine DirectRoutineOf(const void* code) noexcept;

// The context that generated code runs with on this thread; none outside RunCompiledCode.
TRunTimeContext* RunningContext() noexcept;
// Routines called from generated code report a failure through this: the run ends at the next abort test.
void AbortRunningCode(TAbortCode code) noexcept;

// The body of a routine that generated code calls: no exception may cross generated code, so one becomes
// the abort code of the running context (out of memory, or internal for anything else).
template <class F>
void RunGuarded(F action) noexcept {
  try {
    action();
  } catch (const std::bad_alloc&) {
    AbortRunningCode(acOutOfMemory);
  } catch (...) {
    AbortRunningCode(acInternal);
  }
}

// The lowest stack address generated code may use on this thread: the stack's end plus a margin for the
// C++ code that out-calls run.
void* ThreadStackLimit();

}  // namespace zv
