/*
 * Runs small hand-assembled routines to check the frame around compiled code and the memory that
 * holds it. Most frame tests emit an entry, a body and an exit, run the result from a harness with
 * chosen control words, and then verify that the caller's state is intact, whether the run ended
 * normally, by a null read, by a stack overflow or by a failing out-call. Death tests make sure
 * that other faults still end the process. The last group covers page permissions, sealing and
 * patching of code, the list of live code, and addressing of constants.
 */
#include "compiler/CompExecutable.h"

#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "compiler/CompConstants.h"
#include "compiler/CompErrors.h"
#include "compiler/CompStorage.h"
#include "compiler/CompX86Classes.h"
#include "platform/ExecutableMemory.h"
#include "platform/FaultSignals.h"
#include "tests/compiler/AbiHarness.h"
#include "tests/compiler/CodeHarness.h"

namespace zv {
namespace {

using harness::TTestCode;
using harness::ExpectCallerStateKept;
using harness::RunInHarness;

// Loads three values on the x87 stack and changes both control words, as formula code does.
void EmitBusyBody(TTestCode& test) {
  TX86Assembler& a = test.A();
  // These values stay on the x87 stack. A run that ends normally has to drop them with
  // EmitPopThree before its exit, while a run that is aborted leaves them for the abort path to
  // clear.
  for (int i = 0; i < 3; ++i) a.FldMem64(MakeBaseOperand(RegContext, ctx::One));
  a.LdmxcsrMem(MakeBaseOperand(RegContext, ctx::MxcsrRoundUp));
  a.FldcwMem(MakeBaseOperand(RegContext, ctx::ControlWordUp));
  // Overwrites registers the frame has to restore; rBX and rBP, for example, are callee-saved in
  // the System V ABI. The small distinct values would show up in the caller if the exit or the
  // abort path missed one.
  a.MovRegImm(w64, rBX, 1);
  a.MovRegImm(w64, RegStorage, 2);
  a.MovRegImm(w64, rBP, 3);
}

void EmitPopThree(TTestCode& test) {
  // Storing st(0) into itself and popping just discards the top value.
  for (int i = 0; i < 3; ++i) test.A().FstpReg(0);
}

// A null check of RAX = 0 recorded with the position id.
void EmitNullRead(TX86Assembler& a, TCodeAssembler& code, int32_t positionId) {
  a.XorRegReg(w32, rAX, rAX);
  // Has to come right before the compare: the position recorded is where the next instruction
  // starts, and that is the address at which the read faults.
  code.ErrorAddresses()->Add(code.Position(), positionId);
  a.CmpRegMem(w32, rCX, MakeBaseOperand(rAX, 0));
}

// The control words in force in the caller when it starts the code, and expected again when it
// gets control back.
struct TCallerWords {
  uint32_t Mxcsr;
  uint16_t ControlWord;
};
// The rows differ from each other in both words, so a frame that loaded fixed words on the way out
// instead of the caller's saved ones would fail in some of them.
const TCallerWords CallerWords[] = {{0x1F80, 0x037F}, {0x9FA0, 0x0A7F}, {0x7F80, 0x0C7F}, {0x3F80, 0x027F}};

class RunTimeFrame : public ::testing::TestWithParam<TCallerWords> {
protected:
  // The error manager is shared by the whole process, and the tests count messages from zero.
  void SetUp() override { ErrorManager().Clear(); }
};

TEST_P(RunTimeFrame, ANormalRunGivesTheCallerEverythingBack) {
  TTestCode test;
  test.Code->EmitEntry();
  EmitBusyBody(test);
  EmitPopThree(test);
  test.Code->EmitExit();
  RunInHarness(test, GetParam().Mxcsr, GetParam().ControlWord);
  ExpectCallerStateKept(GetParam().Mxcsr, GetParam().ControlWord);
  // The anchor marks a run that an abort can return to, so it must be gone once the run is over.
  EXPECT_EQ(test.Context->AbortAnchor, nullptr);
}

// Compiled code puts the run words back after changing them, so the exit may find the caller's word in
// force already; whatever it finds, the caller gets its own words.
TEST_P(RunTimeFrame, ARunThatRestoresTheRunWordsGivesTheCallerItsOwnBack) {
  TTestCode test;
  test.Code->EmitEntry();
  EmitBusyBody(test);
  TX86Assembler& a = test.A();
  // Puts the run words back, as opposed to the caller's. An exit that took this for a sign that
  // nothing changed would hand the run words to the caller.
  a.LdmxcsrMem(MakeBaseOperand(RegContext, ctx::MxcsrRun));
  a.FldcwMem(MakeBaseOperand(RegContext, ctx::ControlWordRun));
  EmitPopThree(test);
  test.Code->EmitExit();
  // The second run shows that the first left nothing behind in the context that alters the
  // outcome.
  for (int run = 0; run < 2; ++run) {
    RunInHarness(test, GetParam().Mxcsr, GetParam().ControlWord);
    ExpectCallerStateKept(GetParam().Mxcsr, GetParam().ControlWord);
  }
}

TEST_P(RunTimeFrame, ANullReadBecomesAMessageAtItsPositionAndTheNextRunGoesOn) {
  auto positions = ErrorManager().NewPositionList("nullread.zfm");
  const int32_t id = positions->GetPositionId({4, 7});
  TTestCode test;
  // The read sits in a routine made in ordinary memory and appended behind the entry.
  TRoutineAssembler routine;
  TX86Assembler r(routine);
  // Puts an instruction ahead of the read, so its offset in the routine isn't 0. The recorded
  // address must follow the read when the routine is appended behind the entry and the busy body.
  r.MovRegImm(w32, rDX, 5);
  r.XorRegReg(w32, rAX, rAX);
  // Records the routine's current position, so nothing may be emitted between this and the
  // compare.
  routine.AddErrorAddress(id);
  r.CmpRegMem(w32, rCX, MakeBaseOperand(rAX, 0));
  test.Code->EmitEntry();
  EmitBusyBody(test);
  test.Code->AppendRoutine(routine);
  // Skipped when the read faults: the run is aborted with three values still on the x87 stack, and
  // the abort has to clear them.
  EmitPopThree(test);
  test.Code->EmitExit();
  for (int run = 0; run < 2; ++run) {
    RunInHarness(test, GetParam().Mxcsr, GetParam().ControlWord);
    ExpectCallerStateKept(GetParam().Mxcsr, GetParam().ControlWord);
    // Messages add up over the runs, so run 0 leaves one and run 1 leaves two, each with the same
    // position.
    ASSERT_EQ(ErrorManager().Count(), run + 1);
    const TCompilerMessage message = ErrorManager().GetMessage(run);
    EXPECT_EQ(message.RunTimeCode, reNullObjectReferenceAccess);
    EXPECT_EQ(message.FileName, "nullread.zfm");
    EXPECT_EQ(message.Position, (TSourcePosition{4, 7}));
    // The abort code is back to acNone by the time the caller continues; a stale one could be
    // taken for a failure of the next run.
    EXPECT_EQ(test.Context->AbortCode, acNone);
    EXPECT_EQ(test.Context->AbortAnchor, nullptr);
  }
}

TEST_P(RunTimeFrame, EntriesNestAndEachAbortReturnsToItsOwnEntry) {
  auto positions = ErrorManager().NewPositionList("nested.zfm");
  const int32_t innerId = positions->GetPositionId({1, 1});
  const int32_t outerId = positions->GetPositionId({2, 2});
  TTestCode inner;
  inner.Code->EmitEntry();
  EmitBusyBody(inner);
  EmitNullRead(inner.A(), *inner.Code, innerId);
  inner.Code->EmitExit();
  // Static because the member function of the local struct below can't use automatic variables of
  // the test.
  static const void* innerCode;
  innerCode = inner.Code->CodeAddress();

  TTestCode outer;
  outer.Code->EmitEntry();
  EmitBusyBody(outer);
  // Out-calls keep the x87 stack empty.
  EmitPopThree(outer);
  struct TShim {
    static void Run() noexcept {
      try {
        // The inner code gets the context of the outer run that is under way, so both entries
        // share one context and the inner one must give the outer its anchor back.
        RunCompiledCode(innerCode, RunningContext());
      } catch (...) {
        // Generated code calls this shim, and an exception leaving a noexcept function would
        // terminate the process. It is turned into an abort of the outer run instead.
        AbortRunningCode(acInternal);
      }
    }
  };
  EmitOutCall(outer.A(), reinterpret_cast<const void*>(&TShim::Run));
  // Faults after the inner run has already been aborted. It reaches the outer entry only if that
  // entry's anchor was restored.
  EmitNullRead(outer.A(), *outer.Code, outerId);
  outer.Code->EmitExit();
  RunInHarness(outer, GetParam().Mxcsr, GetParam().ControlWord);
  ExpectCallerStateKept(GetParam().Mxcsr, GetParam().ControlWord);
  ASSERT_EQ(ErrorManager().Count(), 2);
  // The inner fault comes first, so its message precedes the outer one.
  EXPECT_EQ(ErrorManager().GetMessage(0).Position, (TSourcePosition{1, 1}));
  EXPECT_EQ(ErrorManager().GetMessage(1).Position, (TSourcePosition{2, 2}));
}

// A function that calls itself for ever, with the prologue checks, made in ordinary memory.
void EmitEndlessRecursion(TTestCode& test) {
  TRoutineAssembler routine;
  TX86Assembler r(routine);
  const TX86Label self = r.NewLabel();
  r.Bind(self);
  r.PushReg(rBP);
  r.MovRegReg(w64, rBP, rSP);
  // Runs before the 64 bytes are taken from the stack, so a call that has no room left is stopped
  // while the stack is still usable. This is also the only place where the loop can notice the
  // stop flag.
  EmitPrologueChecks(r, 64);
  r.SubRegImm(w64, rSP, 64);
  r.CallLabel(self);
  // The epilogue is never reached, since the call above doesn't return.
  r.MovRegReg(w64, rSP, rBP);
  r.PopReg(rBP);
  r.Ret();
  TX86Assembler& a = test.A();
  // Used by the call before it is bound. The label is bound behind the exit, directly before the
  // routine is appended, so it marks the routine's first instruction.
  const TX86Label function = a.NewLabel();
  test.Code->EmitEntry();
  EmitBusyBody(test);
  a.CallLabel(function);
  test.Code->EmitExit();
  a.Align(16);
  a.Bind(function);
  test.Code->AppendRoutine(routine);
}

TEST_P(RunTimeFrame, EndlessRecursionRaisesStackOverflowAndLeavesTheCallerIntact) {
  TTestCode test;
  EmitEndlessRecursion(test);
  // The overflow surfaces as a C++ exception in the caller of the run, after the generated frames
  // are gone, and not as a listed message.
  EXPECT_THROW(RunInHarness(test, GetParam().Mxcsr, GetParam().ControlWord), EStackOverflow);
  ExpectCallerStateKept(GetParam().Mxcsr, GetParam().ControlWord);
  // The thread goes on: the next run overflows the same way.
  EXPECT_THROW(test.Run(), EStackOverflow);
}

TEST_P(RunTimeFrame, TheStopFlagEndsEndlessRecursionSilently) {
  TTestCode test;
  EmitEndlessRecursion(test);
  // Set before the run starts, so a prologue check ends the recursion. Stopping is no error: no
  // exception is thrown and no message is listed.
  test.Context->Common.Stop.store(1);
  EXPECT_NO_THROW(RunInHarness(test, GetParam().Mxcsr, GetParam().ControlWord));
  ExpectCallerStateKept(GetParam().Mxcsr, GetParam().ControlWord);
  EXPECT_EQ(ErrorManager().Count(), 0);
}

TEST_P(RunTimeFrame, AFailingOutCallAbortsTheRunWithItsError) {
  TTestCode test;
  test.Code->EmitEntry();
  EmitBusyBody(test);
  // The x87 stack has to be empty before an out-call, so the values go first.
  EmitPopThree(test);
  struct TShim {
    // Called from within generated code; the run is given up here and control doesn't come back to
    // the instructions after the call.
    static void OutOfMemory() noexcept { AbortRunningCode(acOutOfMemory); }
  };
  EmitOutCall(test.A(), reinterpret_cast<const void*>(&TShim::OutOfMemory));
  // Never reached: a write to 0 would end the process.
  test.A().XorRegReg(w32, rAX, rAX);
  test.A().MovMemReg(w32, MakeBaseOperand(rAX, 0), rAX);
  test.Code->EmitExit();
  EXPECT_THROW(RunInHarness(test, GetParam().Mxcsr, GetParam().ControlWord), EOutOfMemory);
  ExpectCallerStateKept(GetParam().Mxcsr, GetParam().ControlWord);
}

std::string WordsName(const ::testing::TestParamInfo<TCallerWords>& info) {
  char name[32];
  // Test names may hold only letters, digits and underscores and must be unique. The first row
  // becomes Mxcsr1F80Control037F, 20 characters, which leaves room for the terminator.
  std::snprintf(name, sizeof name, "Mxcsr%04XControl%04X", info.param.Mxcsr, info.param.ControlWord);
  return name;
}

INSTANTIATE_TEST_SUITE_P(CallerWords, RunTimeFrame, ::testing::ValuesIn(CallerWords), WordsName);

// The plain tests from here on share only the suite name with the fixture above. Its SetUp doesn't
// run for them, so those that count messages clear the error manager themselves.
TEST(RunTimeFrame, OutCallsSeeAnAlignedStackAndTheDefaultMxcsr) {
  TTestCode test;
  test.Code->EmitEntry();
  EmitOutCall(test.A(), reinterpret_cast<const void*>(&zv_test_Probe));
  test.Code->EmitExit();
  test.Run();
  // The System V ABI wants a stack aligned to 16 bytes at calls; called C++ code may use aligned
  // SSE accesses that would fault otherwise.
  EXPECT_EQ(zv_test_ProbeStack % 16, 0u);
  EXPECT_EQ(zv_test_ProbeMxcsr, 0x1F80u);
}

TEST(RunTimeFrame, EveryThreadThatRunsCodeHasAnAlternateSignalStack) {
  TTestCode empty;
  empty.Code->EmitEntry();
  empty.Code->EmitExit();
  empty.Run();
  EXPECT_GE(AlternateSignalStackSize(), size_t{64 * 1024});
  size_t seen = 0;
  // An alternate signal stack belongs to a single thread, so the run above sets up nothing for
  // this one. The new thread has to get its own when it runs code.
  std::thread([&] {
    TTestCode code;
    code.Code->EmitEntry();
    code.Code->EmitExit();
    code.Run();
    seen = AlternateSignalStackSize();
  }).join();
  EXPECT_GE(seen, size_t{64 * 1024});
}

// Threads with a small stack still overflow into the message, not into the guard page.
TEST(RunTimeFrame, RecursionOnASmallStackStopsAtTheLimit) {
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  // 1 MiB. The limit must come from the stack of the running thread; one derived from a larger
  // default stack would lie beyond this one's end.
  pthread_attr_setstacksize(&attributes, 1 << 20);
  struct TArgs {
    bool Overflowed = false;
  } args;
  pthread_t thread;
  ASSERT_EQ(pthread_create(
                &thread, &attributes,
                [](void* raw) -> void* {
                  // Made inside the thread, so that the context is set up and used on the small
                  // stack.
                  TTestCode test;
                  EmitEndlessRecursion(test);
                  try {
                    // The exception has to be caught in here, as it must not leave a thread's
                    // start function. The flag carries the result out and is read after the join.
                    test.Run();
                  } catch (const EStackOverflow&) {
                    static_cast<TArgs*>(raw)->Overflowed = true;
                  }
                  return nullptr;
                },
                &args),
            0);
  pthread_join(thread, nullptr);
  pthread_attr_destroy(&attributes);
  EXPECT_TRUE(args.Overflowed);
}

TEST(RunTimeFrame, TheSignalHandlerKeepsErrno) {
  ErrorManager().Clear();
  auto positions = ErrorManager().NewPositionList("errno.zfm");
  TTestCode test;
  test.Code->EmitEntry();
  struct TShim {
    // Sets errno inside the run, just before the null read raises the signal. The handler's own
    // calls must not leave a different value behind.
    static void SetErrno() noexcept { errno = 4321; }
  };
  EmitOutCall(test.A(), reinterpret_cast<const void*>(&TShim::SetErrno));
  EmitNullRead(test.A(), *test.Code, positions->GetPositionId({1, 2}));
  test.Code->EmitExit();
  // Fetched before errno is cleared, because placing the code makes system calls that may change
  // errno.
  const void* code = test.Code->CodeAddress();
  TRunTimeContext* context = test.Context;
  // Read errno right where the handler returns, before C++ code runs.
  StartExecutableCode();
  // Makes sure that a 4321 seen afterwards was set by this run.
  errno = 0;
  RunCompiledCode(code, context);
  EXPECT_EQ(ErrorManager().Count(), 1);
  EXPECT_EQ(errno, 4321);
}

TEST(RunTimeFrame, EightThreadsFaultWhileTheMainThreadMakesAndFreesCode) {
  ErrorManager().Clear();
  auto positions = ErrorManager().NewPositionList("threads.zfm");
  const int32_t id = positions->GetPositionId({9, 3});
  constexpr int Threads = 8;
  constexpr int Runs = 10;
  std::atomic<int> done{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < Threads; ++t) {
    threads.emplace_back([&] {
      TTestCode test;
      test.Code->EmitEntry();
      // The threads have their own code but share one position id, so the lookup of positions is
      // also used concurrently.
      EmitNullRead(test.A(), *test.Code, id);
      test.Code->EmitExit();
      for (int run = 0; run < Runs; ++run) test.Run();
      ++done;
    });
  }
  // Keeps placing and freeing code until the last thread is done, so that faults are looked up
  // while the set of live code changes.
  while (done.load() < Threads) {
    TFloatConfiguration configuration;
    TExecutableCodeAssembler code(configuration);
    code.EmitEntry();
    code.EmitExit();
    code.CodeAddress();
  }
  for (std::thread& thread : threads) thread.join();
  // 8 threads with 10 runs each give 80 messages; fewer would mean that a fault got lost.
  EXPECT_EQ(ErrorManager().Count(), Threads * Runs);
  for (int i = 0; i < ErrorManager().Count(); ++i)
    EXPECT_EQ(ErrorManager().GetMessage(i).Position, (TSourcePosition{9, 3}));
}

// ---- faults that are not ours

// g++ announces AddressSanitizer with a macro, clang with a feature test.
#if defined(__SANITIZE_ADDRESS__)
#define ZV_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ZV_ADDRESS_SANITIZER 1
#endif
#endif

#ifdef ZV_ADDRESS_SANITIZER
// AddressSanitizer handles SIGSEGV itself and exits with a report, so the child isn't killed by
// the signal and its output is matched instead.
#define EXPECT_FAULT_ENDS_PROCESS(statement) EXPECT_DEATH(statement, "AddressSanitizer: SEGV")
#else
#define EXPECT_FAULT_ENDS_PROCESS(statement) EXPECT_EXIT(statement, ::testing::KilledBySignal(SIGSEGV), "")
#endif

// Takes a plain function pointer, so only lambdas without captures can be passed. The body runs
// inside a normal frame, which leaves the faulting instruction as the sole difference between
// cases.
void RunBody(void (*emit)(TX86Assembler&)) {
  TTestCode test;
  test.Code->EmitEntry();
  emit(test.A());
  test.Code->EmitExit();
  test.Run();
}

TEST(RunTimeFrameDeathTest, FaultsThatAreNoNullReadOfCodeEndTheProcess) {
  StartExecutableCode();
  // A write to 0.
  EXPECT_FAULT_ENDS_PROCESS(RunBody([](TX86Assembler& a) {
    // Same address as a null check, but a store, and no position is recorded for it.
    a.XorRegReg(w32, rAX, rAX);
    a.MovMemReg(w32, MakeBaseOperand(rAX, 0), rAX);
  }));
  // A read near 0 that is no null check.
  EXPECT_FAULT_ENDS_PROCESS(RunBody([](TX86Assembler& a) {
    a.XorRegReg(w32, rAX, rAX);
    // The address alone would pass for a null object with a field at offset 8. What sets it apart
    // is that no error address was added for this instruction.
    a.MovRegMem(w32, rCX, MakeBaseOperand(rAX, 8));
  }));
  // A non-canonical address, which the kernel reports with address 0.
  EXPECT_FAULT_ENDS_PROCESS(RunBody([](TX86Assembler& a) {
    // INT64_MIN has just the top bit set, which is no valid x86-64 address. Since the fault is
    // reported with address 0, a handler going by the address alone would mistake it for a null
    // read.
    a.MovRegImm64(rAX, INT64_MIN);
    a.MovRegMem(w32, rCX, MakeBaseOperand(rAX, 0));
  }));
  // A null read in C++ code (in assembly, where no sanitizer checks it first).
  EXPECT_FAULT_ENDS_PROCESS({
    int value = 0;
    asm volatile("movl (%1), %0" : "=r"(value) : "r"(static_cast<int*>(nullptr)));
    std::printf("%d\n", value);
  });
  // A null read of arena code that no RunCompiledCode runs.
  EXPECT_FAULT_ENDS_PROCESS({
    TFloatConfiguration configuration;
    TExecutableCodeAssembler code(configuration);
    code.Assembler().XorRegReg(w32, rAX, rAX);
    code.Assembler().CmpRegMem(w32, rCX, MakeBaseOperand(rAX, 0));
    code.Assembler().Ret();
    reinterpret_cast<void (*)()>(code.CodeAddress())();
  });
}

TEST(RunTimeFrameDeathTest, HandedOutCodeCannotBeWritten) {
  TFloatConfiguration configuration;
  TExecutableCodeAssembler code(configuration);
  code.Assembler().Ret();
  // Volatile keeps the compiler from dropping the store below, whose result nobody reads.
  auto* bytes = static_cast<volatile uint8_t*>(code.CodeAddress());
  EXPECT_FAULT_ENDS_PROCESS(bytes[0] = 0x90);
}

// Two routines of x87 code that count runs, the first marked for direct runs: it runs without the frame
// (the context keeps the stack limit it had), the one just past the mark with it.
TEST(RunTimeFrame, OnlyCodeMarkedForDirectRunsRunsWithoutTheFrame) {
  TTestCode test;
  TX86Assembler& a = test.A();
  int32_t starts[2];
  for (int32_t& start : starts) {
    // Align gives the offset at which the routine starts; the addresses are formed from it once
    // the code is placed.
    start = a.Align(16);
    test.Code->EmitX87Entry();
    a.AddMemImm(w32, MakeBaseOperand(RegContext, ctx::NumIter), 1);
    test.Code->EmitX87Exit();
  }
  const uint8_t* code = test.Code->GetCode();
  // The end is exclusive: the second routine starts exactly at it and therefore isn't marked.
  SetDirectRunCode(code + starts[0], code + starts[1]);
  // A caller that runs one routine many times looks it up once: the marked one is a plain function.
  EXPECT_EQ(reinterpret_cast<const void*>(DirectRoutineOf(code + starts[0])), code + starts[0]);
  EXPECT_EQ(DirectRoutineOf(code + starts[1]), nullptr);
  EXPECT_EQ(DirectRoutineOf(nullptr), nullptr);
  // A value no real stack limit has. A run with the frame replaces it with the thread's limit, a
  // direct run leaves it, so the field tells afterwards which way was taken.
  void* const unset = reinterpret_cast<void*>(uintptr_t{16});
  test.Context->StackLimit = unset;
  RunCompiledCode(code + starts[0], test.Context);
  EXPECT_EQ(test.Context->StackLimit, unset);
  EXPECT_EQ(test.Context->Common.NumIter, 1);
  RunCompiledCode(code + starts[1], test.Context);
  EXPECT_EQ(test.Context->StackLimit, ThreadStackLimit());
  EXPECT_EQ(test.Context->Common.NumIter, 2);
  // Removes the mark, after which the same routine runs with the frame again. The mark isn't tied
  // to this test's code object and would otherwise outlast the code it points to.
  SetDirectRunCode(nullptr, nullptr);
  EXPECT_EQ(DirectRoutineOf(code + starts[0]), nullptr);
  // The framed run above has overwritten the marker value, so it is set again before the check.
  test.Context->StackLimit = unset;
  RunCompiledCode(code + starts[0], test.Context);
  EXPECT_EQ(test.Context->StackLimit, ThreadStackLimit());
}

// ---- executable memory

bool AnyMappingWritableAndExecutable() {
  std::ifstream maps("/proc/self/maps");
  std::string line;
  while (std::getline(maps, line)) {
    const size_t space = line.find(' ');
    // A line reads "start-end rwxp ...", so the four characters after the first space are the
    // permissions, with w at index 1 and x at index 2.
    const std::string permissions = line.substr(space + 1, 4);
    if (permissions[1] == 'w' && permissions[2] == 'x') return true;
  }
  return false;
}

TEST(ExecutableCode, NoMappingIsWritableAndExecutableOnceCodeIsPlaced) {
  TTestCode test;
  test.Code->EmitEntry();
  test.Code->EmitExit();
  test.Run();
  EXPECT_FALSE(AnyMappingWritableAndExecutable());
  {
    // The window makes the code writable for as long as it exists, and it must take execution away
    // meanwhile. Nothing may run this code until the scope ends.
    TCodePatchWindow window(*test.Code);
    EXPECT_FALSE(AnyMappingWritableAndExecutable());
  }
  // Shows that closing the window made the code executable again.
  test.Run();
}

TEST(ExecutableCode, WritingAfterTheCodeWasHandedOutIsAnInternalError) {
  TFloatConfiguration configuration;
  TExecutableCodeAssembler code(configuration);
  code.Assembler().Ret();
  // Handing out the address seals the code. From here on, writes need a patch window or a Reset.
  code.CodeAddress();
  EXPECT_THROW(code.Assembler().Nop(), EInternalCompilerError);
  EXPECT_THROW(code.PatchInt32(0, 0), EInternalCompilerError);
  {
    TCodePatchWindow window(code);
    EXPECT_NO_THROW(code.Write("\xC3", 1));
  }
  // Gives up the placed code and starts over, so emitting works again without a window.
  code.Reset();
  EXPECT_NO_THROW(code.Assembler().Nop());
}

TEST(ExecutableCode, HandedOutCodeIsLiveUntilResetOrFreed) {
  // Code of other owners may be live already, so the counts below are compared with this one.
  const int32_t before = LiveCodeList().Count();
  {
    TFloatConfiguration configuration;
    TExecutableCodeAssembler code(configuration);
    code.Assembler().Ret();
    code.CodeAddress();
    EXPECT_EQ(LiveCodeList().Count(), before + 1);
    code.Reset();
    EXPECT_EQ(LiveCodeList().Count(), before);
    // Emitting alone doesn't make code live; it counts again once its address is handed out.
    code.Assembler().Ret();
    code.CodeAddress();
    EXPECT_EQ(LiveCodeList().Count(), before + 1);
  }
  EXPECT_EQ(LiveCodeList().Count(), before);
}

TEST(ExecutableCode, RipRelativeOperandsReachConstantsFromAppendedRoutines) {
  TTestCode test;
  TConstantAllocator constants(&test.Configuration);
  const TDoubleFloatConstant pi(3.25);
  const TIntConstant limit(77);
  auto* piAddress = constants.Allocate(pi);
  auto* limitAddress = constants.Allocate(limit);
  EXPECT_TRUE(IsArenaAddress(reinterpret_cast<uintptr_t>(piAddress)));
  TRoutineAssembler routine;
  TX86Assembler r(routine);
  // The operand is given as an absolute address but encoded relative to RIP, so the displacement
  // can't be final until the routine has its place in the code.
  r.MovsdRegMem(xmm0, MakeAbsoluteOperand(piAddress));
  r.MovsdMemReg(MakeBaseOperand(rBP, 2048), xmm0);
  // A trailing immediate moves the end of the instruction past the displacement.
  r.CmpMemImm(w32, MakeAbsoluteOperand(limitAddress), 77);
  r.SetccReg8(rAX, ccEqual);
  r.MovMemReg(w8, MakeBaseOperand(rBP, 2056), rAX);
  // 100000 needs a four-byte immediate, while 77 would fit in one byte, so the distance from the
  // displacement to the end of the instruction is tested with different immediates. 77 < 100000
  // stores 1.
  r.CmpMemImm(w32, MakeAbsoluteOperand(limitAddress), 100000);
  r.SetccReg8(rAX, ccLess);
  r.MovMemReg(w8, MakeBaseOperand(rBP, 2057), rAX);
  test.Begin();
  // Moves the routine away from the start of the code, so displacements computed for the routine
  // on its own would miss.
  test.A().Nop();
  test.Code->AppendRoutine(routine);
  test.End();
  test.Run();
  EXPECT_EQ(test.At<double>(2048), 3.25);
  EXPECT_EQ(test.At<uint8_t>(2056), 1);
  EXPECT_EQ(test.At<uint8_t>(2057), 1);
  EXPECT_FALSE(AnyMappingWritableAndExecutable());
}

TEST(ExecutableCode, AReferenceOutOfReachIsAnInternalError) {
  TFloatConfiguration configuration;
  TExecutableCodeAssembler code(configuration);
  static const double far = 1.0;
  // 1 << 40 is 1 TiB, far more than the 2 GiB either way that a signed 32-bit displacement can
  // span.
  const uintptr_t beyond = reinterpret_cast<uintptr_t>(&far) + (uintptr_t{1} << 40);
  code.Assembler().MovsdRegMem(xmm0, MakeAbsoluteOperand(reinterpret_cast<const void*>(beyond)));
  // The error comes when the code is placed, since the distance isn't known while the instruction
  // is being emitted.
  EXPECT_THROW(code.CodeAddress(), EInternalCompilerError);
}

TEST(ExecutableCode, ConstantPagesLieInTheArenaAndAreNotExecutable) {
  TFloatConfiguration configuration;
  TConstantAllocator constants(&configuration);
  const TIntConstant value(5);
  const auto address = reinterpret_cast<uintptr_t>(constants.Allocate(value));
  EXPECT_TRUE(IsArenaAddress(address));
  std::ifstream maps("/proc/self/maps");
  std::string line;
  bool found = false;
  while (std::getline(maps, line)) {
    // Both bounds are hexadecimal without a prefix, hence base 16. The end is read from behind the
    // dash, and stoull stops at the space after it.
    const uintptr_t start = std::stoull(line.substr(0, line.find('-')), nullptr, 16);
    const uintptr_t end = std::stoull(line.substr(line.find('-') + 1), nullptr, 16);
    // The end of a mapping is exclusive, so an address equal to it belongs to the next one.
    if (address < start || address >= end) continue;
    found = true;
    // Compares just the first three letters; the fourth tells private from shared mappings and
    // doesn't matter here.
    EXPECT_EQ(line.substr(line.find(' ') + 1, 3), "rw-") << line;
  }
  // Without this the test would pass even if no mapping matched and the permissions were never
  // looked at.
  EXPECT_TRUE(found);
}

}  // namespace
}  // namespace zv
