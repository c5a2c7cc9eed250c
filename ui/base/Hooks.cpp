#include "ui/base/Hooks.h"

namespace zv {

std::string NotAvailableText(const std::string& what) { return what + " is not available in this version"; }

void RaiseNotAvailable(const std::string& what) { throw ENotAvailable(NotAvailableText(what)); }

TModuleHooks& Hooks() {
  static TModuleHooks hooks;
  return hooks;
}

}  // namespace zv
