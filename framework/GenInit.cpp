/*
 * Runs the registered start-up callbacks in one pass, counting those that throw and going on with
 * the next.
 */
#include "framework/GenInit.h"

#include <exception>
#include <string>

#include "framework/AdvMessageHook.h"
#include "platform/Exception.h"

namespace zv {

void TInitializationManager::Add(TCallback callback) { FCallbacks.push_back(std::move(callback)); }

int TInitializationManager::Run() {
  int failures = 0;
  // Indexing, not iterators: a callback may add further callbacks.
  for (std::size_t i = 0; i < FCallbacks.size(); ++i) {
    // A copy, because an Add from inside the callback can reallocate FCallbacks and destroy the
    // function while it runs.
    TCallback callback = FCallbacks[i];
    try {
      if (callback) callback(*this);
    } catch (const EAbort&) {
      // An EAbort counts as a failure but shows no message.
      ++failures;
    } catch (const std::exception& error) {
      ++failures;
      AdvMessageDlg(error.what(), mtError, MsgDlgButtons({mbOK}), 0);
    }
  }
  FCallbacks.clear();
  return failures;
}

TInitializationManager& InitializationManager() {
  static TInitializationManager manager;
  return manager;
}

}  // namespace zv
