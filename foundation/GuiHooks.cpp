#include "foundation/GuiHooks.h"

#include <atomic>
#include <cstdio>
#include <thread>

namespace zv {
namespace {

TGuiHooks& DefaultHooks() {
  static TGuiHooks hooks;
  return hooks;
}

std::atomic<TGuiHooks*> installedHooks{nullptr};
std::atomic<uint32_t> generation{0};

std::thread::id& MainThreadId() {
  static std::thread::id id = std::this_thread::get_id();
  return id;
}

// Records the thread that runs static initialisation as the main thread.
const bool mainThreadRecorded = (MainThreadId(), true);

}  // namespace

void TGuiHooks::ShowErrorBox(const std::string& caption, const std::string& text) {
  std::fprintf(stderr, "%s: %s\n", caption.c_str(), text.c_str());
}

void TGuiHooks::ShowExceptionReport(const std::string& className, const std::string& message) {
  std::fprintf(stderr, "Exception %s: %s\n", className.c_str(), message.c_str());
}

TGuiHooks& GuiHooks() {
  TGuiHooks* hooks = installedHooks.load(std::memory_order_acquire);
  return hooks ? *hooks : DefaultHooks();
}

void InstallGuiHooks(TGuiHooks* hooks) {
  installedHooks.store(hooks, std::memory_order_release);
  ++generation;
}

uint32_t GuiHooksGeneration() { return generation; }

bool IsMainThread() {
  (void)mainThreadRecorded;
  return std::this_thread::get_id() == MainThreadId();
}

void SetMainThread() { MainThreadId() = std::this_thread::get_id(); }

}  // namespace zv
