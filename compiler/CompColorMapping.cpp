/*
 * Keeps one process-wide hooks slot behind two free functions.
 */
#include "compiler/CompColorMapping.h"

#include "platform/Hook.h"

namespace zv {
namespace {

TColoringMapperHooks& DefaultHooks() {
  static TColoringMapperHooks defaults;
  return defaults;
}

// Constant-initialised from a function's address, so static initialisers in other files can
// already use it.
constinit THook<TColoringMapperHooks> Hooks(&DefaultHooks);

}  // namespace

TColoringMapperHooks& ColoringMapperHooks() { return Hooks.Get(); }

TColoringMapperHooks* InstallColoringMapperHooks(TColoringMapperHooks* hooks) { return Hooks.Install(hooks); }

}  // namespace zv
