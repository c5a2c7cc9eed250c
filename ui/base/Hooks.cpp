#include "ui/base/Hooks.h"

namespace zv {

// Every family is installed in the program, so this only answers a host (a test, a tool) assembled
// without the family; it names the entry so the missing install is found at once.
std::string NotInstalledText(const std::string& what) {
  return "Internal error: \"" + what + "\" is not installed in this program";
}

void RaiseNotAvailable(const std::string& what) { throw ENotAvailable(NotInstalledText(what)); }

namespace {

std::vector<const TModuleHookBase*>& HookList() {
  static std::vector<const TModuleHookBase*> list;
  return list;
}

}  // namespace

TModuleHookBase::TModuleHookBase(const char* what) : FWhat(what) { HookList().push_back(this); }

TModuleHookBase::~TModuleHookBase() { std::erase(HookList(), this); }

const std::vector<const TModuleHookBase*>& TModuleHookBase::All() { return HookList(); }

TModuleHooks& Hooks() {
  static TModuleHooks hooks;
  return hooks;
}

}  // namespace zv
