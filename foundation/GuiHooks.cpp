/*
 * Keeps the GUI's four hooks and the main thread's identity. Each GuiXxx call answers from the
 * installed hooks or, with none, from a screenless object built on first use. Installing fonts
 * also raises a count that tells users of cached measurements to measure again.
 */
#include "foundation/GuiHooks.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <thread>

#include "platform/Hook.h"

namespace zv {
namespace {

template <class TInterface, class TScreenless>
TInterface& Screenless() {
  // Built on the first call, which C++ makes safe between threads, and shared by later calls, so a
  // screenless cursor that was set is read back.
  static TScreenless hooks;
  return hooks;
}

// With constinit the hooks are ready before dynamic initialisers run, so other globals'
// constructors may use them.
constinit THook<IGuiErrorReports> errorReportsHook{&Screenless<IGuiErrorReports, TConsoleErrorReports>};
constinit THook<IGuiDesktop> desktopHook{&Screenless<IGuiDesktop, TScreenlessDesktop>};
constinit THook<IGuiFonts> fontsHook{&Screenless<IGuiFonts, TScreenlessFonts>};
constinit THook<IGuiWindows> windowsHook{&Screenless<IGuiWindows, TScreenlessWindows>};
std::atomic<uint32_t> generation{0};

// Set by the GUI's start-up; a default id while nobody has named a thread.
std::atomic<std::thread::id> namedMainThread{};

}  // namespace

void TConsoleErrorReports::ShowErrorBox(const std::string& caption, const std::string& text) {
  std::fprintf(stderr, "%s: %s\n", caption.c_str(), text.c_str());
}

void TConsoleErrorReports::ShowExceptionReport(const std::string& className, const std::string& message) {
  std::fprintf(stderr, "Exception %s: %s\n", className.c_str(), message.c_str());
}

IGuiErrorReports& GuiErrorReports() { return errorReportsHook.Get(); }
IGuiErrorReports* InstallGuiErrorReports(IGuiErrorReports* hooks) { return errorReportsHook.Install(hooks); }
IGuiDesktop& GuiDesktop() { return desktopHook.Get(); }
IGuiDesktop* InstallGuiDesktop(IGuiDesktop* hooks) { return desktopHook.Install(hooks); }
IGuiFonts& GuiFonts() { return fontsHook.Get(); }

IGuiFonts* InstallGuiFonts(IGuiFonts* hooks) {
  IGuiFonts* previous = fontsHook.Install(hooks);
  // Counted after the install: the other order could file a measurement from the old hooks under
  // the new number.
  ++generation;
  return previous;
}

uint32_t GuiFontsGeneration() { return generation; }

IGuiWindows& GuiWindows() { return windowsHook.Get(); }
IGuiWindows* InstallGuiWindows(IGuiWindows* hooks) { return windowsHook.Install(hooks); }

bool IsMainThread() {
  const std::thread::id named = namedMainThread.load(std::memory_order_acquire);
  // A default id stands for no thread, so it means that SetMainThread has not run.
  if (named != std::thread::id()) return std::this_thread::get_id() == named;
  // Linux gives the process's first thread the process id as its thread id.
  return static_cast<pid_t>(::syscall(SYS_gettid)) == ::getpid();
}

void SetMainThread() {
  namedMainThread.store(std::this_thread::get_id(), std::memory_order_release);
}

}  // namespace zv
