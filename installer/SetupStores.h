#pragma once
// The registry roots the setup engine logs keys under, and the settings stores that stand in for
// them on this system: the current user's store, and the store a system install writes to.
#include "platform/SettingsStore.h"

namespace zv {

enum class TRegistryRoot { rrClassesRoot, rrCurrentUser, rrLocalMachine, rrUsers };

struct TSetupStores {
  TSettingsStore* CurrentUser = nullptr;   // nullptr: the process's default store
  TSettingsStore* LocalMachine = nullptr;  // nullptr: the same store as the current user

  TSettingsStore& User() const { return CurrentUser ? *CurrentUser : TSettingsStore::Default(); }
  // The classes root has no store of its own: its keys live with the machine's.
  TSettingsStore& Machine() const { return LocalMachine ? *LocalMachine : User(); }
};

}  // namespace zv
