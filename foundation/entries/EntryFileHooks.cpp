/*
 * Holds the single hook through which the entry files reach the configuration, falling back to a
 * default object created on first need.
 */
#include "foundation/entries/EntryFileHooks.h"

#include "platform/Hook.h"

namespace zv {
namespace {

IEntryFileHooks& DefaultHooks() {
  static TEntryFileHooks hooks;
  return hooks;
}

constinit THook<IEntryFileHooks> hook{&DefaultHooks};

}  // namespace

IEntryFileHooks& EntryFileHooks() { return hook.Get(); }

IEntryFileHooks* InstallEntryFileHooks(IEntryFileHooks* hooks) { return hook.Install(hooks); }

}  // namespace zv
