#pragma once
// A list of method pointers that hear one notice with what it says, and the pass every notification
// list makes over its listeners.
#include <algorithm>
#include <cstddef>
#include <vector>

#include "platform/Objects.h"

namespace zv {

// Calls the listeners of the list as it is when the pass starts, in order. One added meanwhile is first
// called in the next pass; one removed meanwhile is not called again, and a removal never makes the
// pass skip another. A listener's exception ends the pass and reaches the caller.
template <class... Args>
void NotifyListeners(const std::vector<TMethod<Args...>>& listeners, Args... args) {
  const std::vector<TMethod<Args...>> pass = listeners;
  for (size_t i = 0; i < pass.size(); ++i) {
    // An entry still in the live list as often as it is in the pass so far.
    const auto live = std::count(listeners.begin(), listeners.end(), pass[i]);
    const auto passed = std::count(pass.begin(), pass.begin() + static_cast<std::ptrdiff_t>(i) + 1, pass[i]);
    if (passed > live) continue;
    pass[i](args...);
  }
}

// Listeners called in the order added with the notice's arguments, so that none can miss what it says.
template <class... Args>
class TListenerList {
public:
  using TListener = TMethod<Args...>;

  void Add(const TListener& listener) { FListeners.push_back(listener); }
  void Remove(const TListener& listener) {
    const auto found = std::find(FListeners.begin(), FListeners.end(), listener);
    if (found != FListeners.end()) FListeners.erase(found);
  }
  void Notify(Args... args) { NotifyListeners<Args...>(FListeners, args...); }
  int Count() const { return static_cast<int>(FListeners.size()); }

private:
  std::vector<TListener> FListeners;
};

}  // namespace zv
