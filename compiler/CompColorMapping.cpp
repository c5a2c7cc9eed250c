#include "compiler/CompColorMapping.h"

#include <atomic>

namespace zv {
namespace {

std::atomic<TColoringMapperHooks*> installed{nullptr};

}  // namespace

TColoringMapperHooks& ColoringMapperHooks() {
  static TColoringMapperHooks defaults;
  TColoringMapperHooks* hooks = installed.load(std::memory_order_acquire);
  return hooks ? *hooks : defaults;
}

void InstallColoringMapperHooks(TColoringMapperHooks* hooks) { installed.store(hooks, std::memory_order_release); }

}  // namespace zv
