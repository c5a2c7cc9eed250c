#include "ui/base/Hooks.h"

namespace zv {

std::string NotAvailableText(const std::string& what) { return what + " is not available in this version"; }

void RaiseNotAvailable(const std::string& what) { throw ENotAvailable(NotAvailableText(what)); }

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
