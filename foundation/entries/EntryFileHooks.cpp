#include "foundation/entries/EntryFileHooks.h"

#include <atomic>

namespace zv {
namespace {

TEntryFileHooks& DefaultHooks() {
  static TEntryFileHooks hooks;
  return hooks;
}

std::atomic<TEntryFileHooks*> installed{nullptr};

}  // namespace

std::string TEntryFileHooks::GetFolder(int) { return {}; }

std::vector<std::string> TEntryFileHooks::GetFormulaSearchFolders() {
  // The search list always starts with the formula folder, even when that is empty.
  return {GetFolder(FormulaFolderKind)};
}

TEntryFileHooks& EntryFileHooks() {
  TEntryFileHooks* hooks = installed.load(std::memory_order_acquire);
  return hooks ? *hooks : DefaultHooks();
}

void InstallEntryFileHooks(TEntryFileHooks* hooks) { installed.store(hooks, std::memory_order_release); }

}  // namespace zv
