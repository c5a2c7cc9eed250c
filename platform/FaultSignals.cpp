/*
 * Puts a SIGSEGV handler in front of the action already there, passes on the faults it declines
 * and gives threads an alternate stack for handlers to run on. The earlier action is kept in one
 * process-wide variable that ChainSegv reads without a lock, so installation has to be over before
 * other threads can fault. Alternate stacks belong to a single thread: each one that needs it
 * calls EnsureAlternateSignalStack itself, and a thread-local object undoes that when the thread
 * ends.
 */
#include "platform/FaultSignals.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>

#include "platform/Exception.h"

namespace zv {
namespace {

// Written before our handler is installed and never again.
struct sigaction PreviousAction;

// Call it straight after the failed call, while errno still holds the reason.
[[noreturn]] void RaiseOSError(const char* what) {
  throw EOSError(std::string(what) + ": " + std::strerror(errno));
}

size_t MinimumSignalStackSize() {
  size_t size = 64 * 1024;
#ifdef _SC_SIGSTKSZ
  const long system = ::sysconf(_SC_SIGSTKSZ);
  // sysconf gives -1 when it has no value; cast to size_t, that would become an enormous stack
  // size.
  if (system > 0) size = std::max(size, static_cast<size_t>(system));
#endif
  return std::max(size, static_cast<size_t>(SIGSTKSZ));
}

// The stack this thread installed, and the one it replaced; restored when the thread ends.
struct TThreadSignalStack {
  void* Memory = nullptr;
  size_t Size = 0;
  stack_t Replaced{};

  ~TThreadSignalStack() {
    if (Memory == nullptr) return;
    stack_t current{};
    // Only a stack that is still ours is taken out of use; one installed by someone else since
    // then stays.
    if (::sigaltstack(nullptr, &current) == 0 && current.ss_sp == Memory) {
      // The thread had no alternate stack before, so there is none to go back to and the feature
      // is switched off.
      if (Replaced.ss_flags & SS_DISABLE) {
        stack_t off{};
        off.ss_flags = SS_DISABLE;
        ::sigaltstack(&off, nullptr);
      } else {
        ::sigaltstack(&Replaced, nullptr);
      }
    }
    ::munmap(Memory, Size);
  }
};

thread_local TThreadSignalStack ThreadSignalStack;

}  // namespace

void InstallSegvHandler(TSegvAction handler) {
  struct sigaction action {};
  action.sa_sigaction = handler;
  action.sa_flags = SA_SIGINFO | SA_ONSTACK;
  sigemptyset(&action.sa_mask);
  struct sigaction previous {};
  if (::sigaction(SIGSEGV, nullptr, &previous) != 0) RaiseOSError("Could not read the SIGSEGV action");
  // Without this a second call would save the handler as its own predecessor, and ChainSegv would
  // call it without end.
  if (previous.sa_sigaction == handler && (previous.sa_flags & SA_SIGINFO)) return;
  // Saved first, because a fault may reach the new handler, and through it ChainSegv, as soon as
  // the action changes.
  PreviousAction = previous;
  if (::sigaction(SIGSEGV, &action, nullptr) != 0) RaiseOSError("Could not install the SIGSEGV handler");
  // AddressSanitizer accepts a program's SIGSEGV handler unless it runs with handle_segv=2; then the call
  // above succeeds without effect.
  if (!IsSegvHandlerInstalled(handler)) {
    // sigaction reported success, so errno has no reason of its own for the message.
    errno = EPERM;
    RaiseOSError("The SIGSEGV handler was refused");
  }
}

bool IsSegvHandlerInstalled(TSegvAction handler) {
  struct sigaction current {};
  return ::sigaction(SIGSEGV, nullptr, &current) == 0 && (current.sa_flags & SA_SIGINFO) &&
         current.sa_sigaction == handler;
}

void ChainSegv(int signal, siginfo_t* info, void* context) noexcept {
  ChainSignal(PreviousAction, signal, info, context);
}

bool ChainSignal(const struct sigaction& previous, int signal, siginfo_t* info, void* context) noexcept {
  // SA_SIGINFO tells which of the two handler fields holds the function, and so which arguments it
  // takes.
  if (previous.sa_flags & SA_SIGINFO) {
    if (previous.sa_sigaction != nullptr) {
      previous.sa_sigaction(signal, info, context);
      return true;
    }
  } else if (previous.sa_handler != SIG_DFL && previous.sa_handler != SIG_IGN) {
    previous.sa_handler(signal);
    return true;
  }
  // SIG_IGN arrives here as well, so a signal that was ignored gets the default action.
  struct sigaction fallback {};
  fallback.sa_handler = SIG_DFL;
  sigemptyset(&fallback.sa_mask);
  ::sigaction(signal, &fallback, nullptr);
  return false;
}

void EnsureAlternateSignalStack() {
  const size_t minimum = MinimumSignalStackSize();
  stack_t current{};
  if (::sigaltstack(nullptr, &current) != 0) RaiseOSError("Could not read the signal stack");
  if (!(current.ss_flags & SS_DISABLE) && current.ss_size >= minimum) return;
  TThreadSignalStack& own = ThreadSignalStack;
  if (own.Memory != nullptr) return;  // ours, replaced by someone else since: leave theirs alone
  void* memory = ::mmap(nullptr, minimum, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
  if (memory == MAP_FAILED) RaiseOSError("Could not allocate a signal stack");
  stack_t stack{};
  stack.ss_sp = memory;
  stack.ss_size = minimum;
  if (::sigaltstack(&stack, nullptr) != 0) {
    ::munmap(memory, minimum);
    RaiseOSError("Could not install a signal stack");
  }
  // Recorded only after success, so the destructor acts on nothing but a stack that was really
  // installed.
  own.Memory = memory;
  own.Size = minimum;
  own.Replaced = current;
}

size_t AlternateSignalStackSize() {
  stack_t current{};
  if (::sigaltstack(nullptr, &current) != 0 || (current.ss_flags & SS_DISABLE)) return 0;
  return current.ss_size;
}

}  // namespace zv
