#include "compiler/CompExecutable.h"

#include <pthread.h>
#include <signal.h>
#include <ucontext.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <limits>

#include "compiler/CompErrors.h"
#include "compiler/CompX86Classes.h"
#include "foundation/bigfloat/HugeFPU.h"
#include "platform/ExecutableMemory.h"
#include "platform/FaultSignals.h"

namespace zv {

namespace {

// Read by the SIGSEGV handler, hence initial-exec: no lazy allocation on first access.
thread_local TRunTimeContext* Running __attribute__((tls_model("initial-exec"))) = nullptr;

// The entry frame below the four pushed registers.
constexpr int32_t EntryFrameSize = 24;
constexpr int32_t FrameMxcsr = 0;
constexpr int32_t FrameControlWord = 4;
constexpr int32_t FrameAbortAnchor = 8;
constexpr int32_t FrameCurrentWord = 16;

// What C++ gets for the stack below the limit: out-calls and the code they run.
constexpr uintptr_t StackMargin = 256 * 1024;

TX86Operand EntryFrame(int32_t offset) { return MakeBaseOperand(rSP, offset); }

// Saves the registers generated code may change, makes the entry frame and points the context register
// at the one argument.
void OpenEntryFrame(TX86Assembler& a) {
  a.PushReg(rBP);
  a.PushReg(rBX);
  a.PushReg(r14);
  a.PushReg(r15);
  a.SubRegImm(w64, rSP, EntryFrameSize);
  a.MovRegReg(w64, RegContext, rDI);
}

// Entries nest: the frame keeps the outer abort anchor, and the context points at this frame.
void LinkAbortAnchor(TX86Assembler& a) {
  a.MovRegMem(w64, RegCallTarget, ContextField(ctx::AbortAnchor));
  a.MovMemReg(w64, EntryFrame(FrameAbortAnchor), RegCallTarget);
  a.MovMemReg(w64, ContextField(ctx::AbortAnchor), rSP);
}

void UnlinkAbortAnchor(TX86Assembler& a) {
  a.MovRegMem(w64, RegCallTarget, EntryFrame(FrameAbortAnchor));
  a.MovMemReg(w64, ContextField(ctx::AbortAnchor), RegCallTarget);
}

void CloseEntryFrame(TX86Assembler& a) {
  a.AddRegImm(w64, rSP, EntryFrameSize);
  a.PopReg(r15);
  a.PopReg(r14);
  a.PopReg(rBX);
  a.PopReg(rBP);
  a.Ret();
}

// The caller's x87 control word into the entry frame.
void SaveCallerControlWord(TX86Assembler& a) { a.FnstcwMem(EntryFrame(FrameControlWord)); }

// Jumps to `same` when the caller's word is the run word. Compared byte by byte: a load within the FNSTCW
// store is forwarded from it, a wider one waits for the store to reach the cache, which a short run meets.
void JumpWhenCallerWordIsRun(TX86Assembler& a, TX86Label same) {
  const TX86Label other = a.NewLabel();
  a.CmpMemImm(w8, EntryFrame(FrameControlWord), RunControlWord & 0xFF);
  a.Jcc(ccNotEqual, other);
  a.CmpMemImm(w8, EntryFrame(FrameControlWord + 1), RunControlWord >> 8);
  a.Jcc(ccEqual, same, bhTaken);
  a.Bind(other);
}

// Restores the caller's control word unless it is already the one in force: FLDCW waits for the x87
// operations in flight even when it changes nothing. The word in force is read, not assumed, so code that
// left another word behind and the abort exit's FNINIT both give the caller its own word back. RCX is
// free here: it carries no result.
void RestoreCallerControlWord(TX86Assembler& a) {
  const TX86Label load = a.NewLabel();
  const TX86Label same = a.NewLabel();
  a.FnstcwMem(EntryFrame(FrameCurrentWord));
  for (int32_t byte = 0; byte < 2; ++byte) {
    a.MovRegMem(w8, rCX, EntryFrame(FrameCurrentWord + byte));
    a.CmpRegMem(w8, rCX, EntryFrame(FrameControlWord + byte));
    if (byte == 0) a.Jcc(ccNotEqual, load);
  }
  a.Jcc(ccEqual, same, bhTaken);
  a.Bind(load);
  a.FldcwMem(EntryFrame(FrameControlWord));
  a.Bind(same);
}

// Restores the abort anchor, both control words and the registers the entry saved, and returns.
void EmitExitSequence(TX86Assembler& a) {
  UnlinkAbortAnchor(a);
  a.LdmxcsrMem(EntryFrame(FrameMxcsr));
  // A caller under the run word has every exception masked: the flags raised here trap nothing, so the
  // slow FNCLEX is left out.
  const TX86Label masked = a.NewLabel();
  JumpWhenCallerWordIsRun(a, masked);
  a.Fnclex();
  a.Bind(masked);
  RestoreCallerControlWord(a);
  CloseEntryFrame(a);
}

struct TCodeStubs {
  TFloatConfiguration Configuration;
  TExecutableCodeAssembler Code{Configuration};
  const void* AbortExit = nullptr;
  const void* StackOverflow = nullptr;
  const void* Stopped = nullptr;

  TCodeStubs() {
    TX86Assembler& a = Code.Assembler();
    // The abort exit: back to the frame of the innermost entry, whatever the code left on the stacks.
    const int32_t abortExit = a.Align(16);
    a.MovRegMem(w64, rSP, ContextField(ctx::AbortAnchor));
    a.Fninit();
    a.Cld();
    EmitExitSequence(a);
    const int32_t stackOverflow = a.Align(16);
    a.MovMemImm(w32, ContextField(ctx::AbortCode), acStackOverflow);
    a.JmpMem(ContextField(ctx::AbortExit));
    const int32_t stopped = a.Align(16);
    a.MovMemImm(w32, ContextField(ctx::AbortCode), acStopped);
    a.JmpMem(ContextField(ctx::AbortExit));
    const uint8_t* code = Code.GetCode();
    AbortExit = code + abortExit;
    StackOverflow = code + stackOverflow;
    Stopped = code + stopped;
  }
};

// Written once under StartOnce, never freed: contexts keep pointing at it. Every run asks for it first.
std::atomic<TCodeStubs*> Stubs{nullptr};
std::once_flag StartOnce;

bool IsNullReadInCode(const siginfo_t* info, const greg_t* registers) {
  return IsArenaAddress(static_cast<uintptr_t>(registers[REG_RIP])) && info->si_code == SEGV_MAPERR &&
         info->si_addr == nullptr && (registers[REG_ERR] & (2 | 16)) == 0;
}

// Turns a null-object read of generated code into a jump to the abort exit; everything else goes on to
// the handler installed before. No lock, no allocation, errno kept.
void CodeFaultHandler(int signal, siginfo_t* info, void* raw) {
  const int savedErrno = errno;
  auto* context = static_cast<ucontext_t*>(raw);
  greg_t* registers = context->uc_mcontext.gregs;
  TRunTimeContext* running = Running;
  if (running != nullptr && IsNullReadInCode(info, registers) &&
      static_cast<uintptr_t>(registers[REG_R15]) == reinterpret_cast<uintptr_t>(running) &&
      running->AbortAnchor != nullptr && running->AbortExit != nullptr) {
    running->FaultRip = reinterpret_cast<void*>(registers[REG_RIP]);
    running->AbortCode = acNullRead;
    registers[REG_RSP] = reinterpret_cast<greg_t>(running->AbortAnchor);
    registers[REG_RIP] = reinterpret_cast<greg_t>(running->AbortExit);
    errno = savedErrno;
    return;
  }
  errno = savedErrno;
  ChainSegv(signal, info, raw);
}

// Per thread: an alternate signal stack and the stack limit, set up on the thread's first run. A run
// reads one flag, set once the start-up is done as well; the abort exit's address is kept beside it.
struct TThreadState {
  bool Ready = false;
  bool RunReady = false;
  void* StackLimit = nullptr;
  void* AbortExit = nullptr;
};
thread_local TThreadState ThreadState;

void* ComputeStackLimit() {
  pthread_attr_t attributes;
  if (pthread_getattr_np(pthread_self(), &attributes) != 0) throw EOSError("Could not read the thread's stack");
  void* low = nullptr;
  size_t size = 0;
  const int result = pthread_attr_getstack(&attributes, &low, &size);
  pthread_attr_destroy(&attributes);
  if (result != 0) throw EOSError("Could not read the thread's stack");
  const uintptr_t margin = std::min<uintptr_t>(StackMargin, size / 2);
  return static_cast<uint8_t*>(low) + margin;
}

void PrepareThread() {
  TThreadState& state = ThreadState;
  if (state.Ready) return;
  EnsureAlternateSignalStack();
  state.StackLimit = ComputeStackLimit();
  state.Ready = true;
}

// The first run on a thread: start-up and the thread's own set-up.
[[gnu::noinline]] void PrepareThreadForRuns() {
  StartExecutableCode();
  PrepareThread();
  TThreadState& state = ThreadState;
  state.AbortExit = const_cast<void*>(Stubs.load(std::memory_order_acquire)->AbortExit);
  state.RunReady = true;
}

}  // namespace

EStackOverflow::EStackOverflow() : Exception(RunTimeErrorText(reStackOverflow)) {}

// ---- executable buffers

TExecutableCodeAssembler::TExecutableCodeAssembler(const TFloatConfiguration& configuration)
    : FAssembler(*this), FConfiguration(&configuration) {}

TExecutableCodeAssembler::~TExecutableCodeAssembler() {
  LeaveLiveList();
  ReleaseBuffer();
}

uint8_t* TExecutableCodeAssembler::AllocateBuffer(int32_t size) {
  return static_cast<uint8_t*>(AllocateArenaChunk(static_cast<size_t>(size)));
}

void TExecutableCodeAssembler::FreeBuffer(uint8_t* buffer, int32_t size) {
  FreeArenaChunk(buffer, static_cast<size_t>(size));
}

void TExecutableCodeAssembler::CheckWritable() {
  if (Taken() && !FPatching) throw EInternalCompilerError("Code is written after it was handed out");
}

void TExecutableCodeAssembler::ResolveReferences() {
  for (int32_t i = 0; i < FExternalRefs.Count(); ++i) {
    const TExternalRef& reference = FExternalRefs.Item(i);
    if (reference.Id != -1) {
      if (reference.Context == nullptr) throw EInternalCompilerError("A reference has no link context");
      reference.Context->ResolveExternalRef(*this, reference);
      continue;
    }
    PatchRel32(reference.Offset, reference.TrailingBytes, reinterpret_cast<const void*>(reference.Target));
  }
  FExternalRefs.Clear();
}

uint8_t* TExecutableCodeAssembler::GetCode() {
  if (Taken()) return Code();
  if (Size() == 0) return nullptr;
  ResolveReferences();
  ProtectArenaReadExecute(Code(), static_cast<size_t>(Capacity()));
  uint8_t* code = TCodeAssembler::GetCode();
  LiveCodeList().Add(this);
  FLive = true;
  return code;
}

void TExecutableCodeAssembler::LeaveLiveList() {
  if (!FLive) return;
  LiveCodeList().Remove(this);
  FLive = false;
}

void TExecutableCodeAssembler::Reset() {
  LeaveLiveList();
  if (Taken()) ProtectArenaReadWrite(Code(), static_cast<size_t>(Capacity()));
  TCodeAssembler::Reset();
  FExternalRefs.Clear();
  FErrorAddresses.Clear();
  FAssembler.ResetLabels();
  FX87Part = false;
}

void TExecutableCodeAssembler::EmitEntry() {
  TX86Assembler& a = FAssembler;
  OpenEntryFrame(a);
  // The caller's control words come back at the exit. System V leaves the x87 stack empty at a call, so
  // no FNINIT: the run word is all the x87 state the code needs.
  a.StmxcsrMem(EntryFrame(FrameMxcsr));
  SaveCallerControlWord(a);
  // FLDCW waits for the x87 operations in flight, even with the word in force: a caller under the run
  // word (C++'s own) skips it.
  const TX86Label same = a.NewLabel();
  JumpWhenCallerWordIsRun(a, same);
  a.FldcwMem(ContextField(ctx::ControlWordRun));
  a.Bind(same);
  a.LdmxcsrMem(ContextField(ctx::MxcsrRun));
  LinkAbortAnchor(a);
}

void TExecutableCodeAssembler::EmitExit() { EmitExitSequence(FAssembler); }

void TExecutableCodeAssembler::EmitX87Entry(bool callsParts) {
  TX86Assembler& a = FAssembler;
  if (callsParts) {
    OpenEntryFrame(a);
  } else {
    // Two pushes in place of four keep the same alignment and frame offsets.
    a.PushReg(rBX);
    a.PushReg(RegContext);
    a.SubRegImm(w64, rSP, EntryFrameSize);
    a.MovRegReg(w64, RegContext, rDI);
  }
  SaveCallerControlWord(a);
  const TX86Label same = a.NewLabel();
  JumpWhenCallerWordIsRun(a, same);
  a.FldcwMem(ContextField(ctx::ControlWordRun));
  a.Bind(same);
}

void TExecutableCodeAssembler::EmitX87Exit(bool callsParts) {
  TX86Assembler& a = FAssembler;
  // The control word in force is the run word here (code that changes it restores it): a caller under the
  // run word gets it as it is, with exceptions masked, so the flags raised need no FNCLEX either.
  const TX86Label same = a.NewLabel();
  JumpWhenCallerWordIsRun(a, same);
  a.Fnclex();
  a.FldcwMem(EntryFrame(FrameControlWord));
  a.Bind(same);
  if (callsParts) {
    CloseEntryFrame(a);
    return;
  }
  a.AddRegImm(w64, rSP, EntryFrameSize);
  a.PopReg(RegContext);
  a.PopReg(rBX);
  a.Ret();
}

void TExecutableCodeAssembler::EmitFrameEnter(int32_t offset) {
  TX86Assembler& a = FAssembler;
  a.PushReg(RegStorage);
  a.SubRegImm(w64, rSP, 8);
  a.MovRegMem(w64, RegStorage, ContextField(offset));
  a.MovRegReg(w64, RegFrame, RegStorage);
}

void TExecutableCodeAssembler::EmitFrameLeave() {
  TX86Assembler& a = FAssembler;
  a.AddRegImm(w64, rSP, 8);
  a.PopReg(RegStorage);
  a.MovRegReg(w64, RegFrame, RegStorage);
}

int32_t TExecutableCodeAssembler::AppendRoutine(const TRoutineAssembler& routine) {
  return AppendRoutineFrom(routine, 0);
}

int32_t TExecutableCodeAssembler::AppendRoutineFrom(const TRoutineAssembler& routine, int32_t skip, int32_t drop) {
  const int32_t start = Position() - skip;
  Write(routine.Bytes() + skip, routine.Size() - skip - drop);
  FExternalRefs.AddRebased(routine.References(), start);
  FErrorAddresses.AddRebased(routine.Addresses(), start);
  return start;
}

TCodePatchWindow::TCodePatchWindow(TExecutableCodeAssembler& code) : FCode(code) {
  if (FCode.Taken()) ProtectArenaReadWrite(FCode.Code(), static_cast<size_t>(FCode.Capacity()));
  FCode.FPatching = true;
}

TCodePatchWindow::~TCodePatchWindow() {
  FCode.FPatching = false;
  if (FCode.Taken()) {
    try {
      ProtectArenaReadExecute(FCode.Code(), static_cast<size_t>(FCode.Capacity()));
    } catch (...) {
      // Code that stays writable must not run: take it out of reach.
      ProtectArenaReadWrite(FCode.Code(), static_cast<size_t>(FCode.Capacity()));
    }
  }
}

// ---- live code

void TLiveCodeList::Add(TExecutableCodeAssembler* code) {
  std::lock_guard<std::mutex> guard(FLock);
  FItems.push_back(code);
}

void TLiveCodeList::Remove(TExecutableCodeAssembler* code) {
  std::lock_guard<std::mutex> guard(FLock);
  FItems.erase(std::remove(FItems.begin(), FItems.end(), code), FItems.end());
}

bool TLiveCodeList::IsCodeAddressKnown(const void* address, int32_t& positionId) {
  std::lock_guard<std::mutex> guard(FLock);
  const auto* point = static_cast<const uint8_t*>(address);
  for (TExecutableCodeAssembler* code : FItems) {
    const uint8_t* start = code->Bytes();
    if (point < start || point >= start + code->Size()) continue;
    positionId = code->FindErrorAddress(static_cast<int32_t>(point - start));
    return positionId != -1;
  }
  return false;
}

bool TLiveCodeList::IsX87Part(const void* address) {
  std::lock_guard<std::mutex> guard(FLock);
  return std::any_of(FItems.begin(), FItems.end(), [address](const TExecutableCodeAssembler* code) {
    return code->Bytes() == address && code->IsX87Part();
  });
}

int32_t TLiveCodeList::Count() {
  std::lock_guard<std::mutex> guard(FLock);
  return static_cast<int32_t>(FItems.size());
}

TLiveCodeList& LiveCodeList() {
  static TLiveCodeList list;
  return list;
}

// ---- start-up and stubs

void StartExecutableCode() {
  if (Stubs.load(std::memory_order_acquire) != nullptr) return;
  std::call_once(StartOnce, [] {
    ReserveArena();
    auto* stubs = new TCodeStubs;
    InstallSegvHandler(&CodeFaultHandler);
    Stubs.store(stubs, std::memory_order_release);
  });
}

const void* AbortExitStub() {
  StartExecutableCode();
  return Stubs.load(std::memory_order_acquire)->AbortExit;
}

const void* StackOverflowStub() {
  StartExecutableCode();
  return Stubs.load(std::memory_order_acquire)->StackOverflow;
}

const void* StoppedStub() {
  StartExecutableCode();
  return Stubs.load(std::memory_order_acquire)->Stopped;
}

void EmitPrologueChecks(TX86Assembler& a, int32_t reserve) {
  a.LeaRegMem(w64, RegCallTarget, MakeBaseOperand(rSP, -reserve));
  a.CmpRegMem(w64, RegCallTarget, ContextField(ctx::StackLimit));
  a.JccAddress(ccBelow, StackOverflowStub());
  a.CmpMemImm(w8, ContextField(ctx::Stop), 0);
  a.JccAddress(ccNotEqual, StoppedStub());
}

// ---- running code

TRunTimeContext* RunningContext() noexcept { return Running; }

void AbortRunningCode(TAbortCode code) noexcept {
  TRunTimeContext* running = Running;
  if (running != nullptr && running->AbortCode == acNone) running->AbortCode = code;
}

void* ThreadStackLimit() {
  PrepareThread();
  return ThreadState.StackLimit;
}

namespace {

// What an abort code asks for once the generated frames are gone.
[[gnu::noinline, gnu::cold]] void ActOnAbort(TRunTimeContext* context, int32_t abort) {
  switch (abort) {
    case acNone:
    case acStopped:
      return;
    case acNullRead: {
      int32_t positionId = -1;
      if (!LiveCodeList().IsCodeAddressKnown(context->FaultRip, positionId))
        throw EInternalCompilerError("Generated code read a null object at an unrecorded address");
      ErrorManager().AddCodeRunTimeError(nullptr, positionId, reNullObjectReferenceAccess);
      return;
    }
    case acStackOverflow:
      throw EStackOverflow();
    case acOutOfMemory:
      throw EOutOfMemory();
    case acStorageExceeded:
      ErrorManager().AddRunTimeError(nullptr, reStorageExceeded, TSourcePosition{}, "");
      return;
    default:
      throw EInternalCompilerError("A routine called from generated code failed");
  }
}

// Set once and read by every run, on any thread.
std::atomic<uintptr_t> DirectRunBegin{0};
std::atomic<uintptr_t> DirectRunSize{0};

// A run with its frame: the common path is one flag test, a few stores and the call.
[[gnu::noinline]] void RunWithFrame(const void* code, TRunTimeContext* context) {
  TThreadState& state = ThreadState;
  if (!state.RunReady) [[unlikely]]
    PrepareThreadForRuns();
  TRunTimeContext* const previous = Running;
  const int32_t previousAbort = context->AbortCode;
  context->StackLimit = state.StackLimit;
  context->AbortExit = state.AbortExit;
  context->AbortCode = acNone;
  // Frame storage exists only once running code needed some; without it nothing is marked.
  const TFrameStorageMark frameStorage =
      context->FrameStorage != nullptr ? FrameStorageMark(context) : TFrameStorageMark{};
  THugeProcessor* const processor = context->Common.HugeProcessor;
  const THugeProcessor::TDepth processorDepth = processor != nullptr ? processor->Depth() : THugeProcessor::TDepth{};
  Running = context;
  reinterpret_cast<void (*)(TRunTimeContext*)>(const_cast<void*>(code))(context);
  Running = previous;
  const int32_t abort = context->AbortCode;
  context->AbortCode = previousAbort;
  // An abort skipped the ends of the frames it left; their numbers and arrays go now.
  if (context->FrameStorage != nullptr) ReleaseFrameStorage(context, frameStorage, abort != acNone);
  if (abort != acNone) [[unlikely]] {
    // The values the aborted code had on the emulated stack go, as the abort exit's FNINIT drops the x87 ones.
    if (processor != nullptr) processor->RestoreDepth(processorDepth);
    ActOnAbort(context, abort);
  }
}

}  // namespace

// The size last: a run that sees it sees the start that goes with it.
void SetDirectRunCode(const void* begin, const void* end) noexcept {
  DirectRunSize.store(0, std::memory_order_relaxed);
  DirectRunBegin.store(reinterpret_cast<uintptr_t>(begin), std::memory_order_relaxed);
  DirectRunSize.store(reinterpret_cast<uintptr_t>(end) - reinterpret_cast<uintptr_t>(begin), std::memory_order_release);
}

TDirectRoutine DirectRoutineOf(const void* code) noexcept {
  if (code == nullptr) return nullptr;
  const uintptr_t directSize = DirectRunSize.load(std::memory_order_acquire);
  if (reinterpret_cast<uintptr_t>(code) - DirectRunBegin.load(std::memory_order_relaxed) >= directSize) return nullptr;
  return reinterpret_cast<TDirectRoutine>(const_cast<void*>(code));
}

// Runs once per pixel: the built-in loops' own routines are a plain call, everything else gets its frame.
void RunCompiledCode(const void* code, TRunTimeContext* context) {
  if (code == nullptr) return;
  if (const TDirectRoutine direct = DirectRoutineOf(code)) return direct(context);
  RunWithFrame(code, context);
}

void RunAssembledCode(TExecutableCodeAssembler& code, TRunTimeContext* context) {
  if (code.Size() > 0) RunCompiledCode(code.CodeAddress(), context);
}

}  // namespace zv
