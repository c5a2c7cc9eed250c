#include "platform/FaultSignals.h"

#include <gtest/gtest.h>

#include <sys/mman.h>
#include <unistd.h>

#include <cstdlib>
#include <thread>

namespace zv {
namespace {

TEST(FaultSignals, EveryThreadGetsItsOwnAlternateStackOnce) {
  std::thread([] {
    EnsureAlternateSignalStack();
    const size_t size = AlternateSignalStackSize();
    EXPECT_GE(size, size_t{64 * 1024});
    stack_t first{};
    sigaltstack(nullptr, &first);
    EnsureAlternateSignalStack();
    stack_t second{};
    sigaltstack(nullptr, &second);
    EXPECT_EQ(first.ss_sp, second.ss_sp);
  }).join();
}

// A write to an inaccessible page: a fault that no sanitizer reports before it happens.
void Fault() {
  auto* page = static_cast<volatile int*>(mmap(nullptr, 4096, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
  *page = 1;
}

// The handler under test passes everything on.
void PassOn(int signal, siginfo_t* info, void* context) { ChainSegv(signal, info, context); }

TEST(FaultSignalsDeathTest, AFaultPassedOnEndsTheProcessAsBefore) {
  EXPECT_DEATH(
      {
        InstallSegvHandler(&PassOn);
        if (!IsSegvHandlerInstalled(&PassOn)) std::abort();
        EnsureAlternateSignalStack();
        Fault();
      },
      "");
}

// A handler that sets a flag and repairs nothing: chained to, it proves the order.
volatile sig_atomic_t PreviousRan = 0;
void Previous(int, siginfo_t*, void*) {
  PreviousRan = 1;
  _exit(3);
}

TEST(FaultSignalsDeathTest, APreviousHandlerRunsForFaultsThatAreNotOurs) {
  EXPECT_EXIT(
      {
        struct sigaction action {};
        action.sa_sigaction = &Previous;
        action.sa_flags = SA_SIGINFO;
        sigaction(SIGSEGV, &action, nullptr);
        InstallSegvHandler(&PassOn);
        Fault();
      },
      ::testing::ExitedWithCode(3), "");
}

}  // namespace
}  // namespace zv
