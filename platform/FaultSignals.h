#pragma once
// Our SIGSEGV handler and the alternate signal stacks it runs on. The handler decides which faults are
// its own; every other fault goes on to the action that was installed before it (the crash reporter, a
// sanitizer, or the default that ends the process).
#include <signal.h>

namespace zv {

using TSegvAction = void (*)(int signal, siginfo_t* info, void* context);

// Installs the handler with SA_SIGINFO | SA_ONSTACK and keeps the previous action for ChainSegv. Call it
// once at start-up, before other threads exist; raises EOSError when the handler did not take (a tool
// that keeps SIGSEGV for itself).
void InstallSegvHandler(TSegvAction handler);
bool IsSegvHandlerInstalled(TSegvAction handler);

// Hands a fault to the previous action. A default or ignored action is restored and the handler returns,
// so that the faulting instruction runs again and ends the process as it would have without us.
// Async-signal-safe.
void ChainSegv(int signal, siginfo_t* info, void* context) noexcept;
// The same for any signal and the action that was installed before the caller's. Returns true when a
// handler took the signal, false when the default action was restored. Async-signal-safe.
bool ChainSignal(const struct sigaction& previous, int signal, siginfo_t* info, void* context) noexcept;

// Gives the calling thread an alternate signal stack of at least max(SIGSTKSZ, 64 KiB) until the thread
// ends; a thread that has one as large already keeps it. Raises EOSError when none can be set.
void EnsureAlternateSignalStack();
// The size of the calling thread's alternate signal stack, 0 without one.
size_t AlternateSignalStackSize();

}  // namespace zv
