#include "foundation/GuiHooks.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <thread>

#include "platform/Hook.h"

namespace zv {
namespace {

IGuiHooks& ConsoleHooks() {
  static TGuiHooks hooks;
  return hooks;
}

constinit THook<IGuiHooks> hook{&ConsoleHooks};
std::atomic<uint32_t> generation{0};

// Set by the GUI's start-up; a default id while nobody has named a thread.
std::atomic<std::thread::id> namedMainThread{};

}  // namespace

void TGuiHooks::ShowErrorBox(const std::string& caption, const std::string& text) {
  std::fprintf(stderr, "%s: %s\n", caption.c_str(), text.c_str());
}

void TGuiHooks::ShowExceptionReport(const std::string& className, const std::string& message) {
  std::fprintf(stderr, "Exception %s: %s\n", className.c_str(), message.c_str());
}

IGuiHooks& GuiHooks() { return hook.Get(); }

IGuiHooks* InstallGuiHooks(IGuiHooks* hooks) {
  IGuiHooks* previous = hook.Install(hooks);
  ++generation;
  return previous;
}

uint32_t GuiHooksGeneration() { return generation; }

bool IsMainThread() {
  const std::thread::id named = namedMainThread.load(std::memory_order_acquire);
  if (named != std::thread::id()) return std::this_thread::get_id() == named;
  // Linux gives the process's first thread the process id as its thread id.
  return static_cast<pid_t>(::syscall(SYS_gettid)) == ::getpid();
}

void SetMainThread() {
  namedMainThread.store(std::this_thread::get_id(), std::memory_order_release);
}

}  // namespace zv
