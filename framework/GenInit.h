#pragma once
// Start-up callbacks: modules register them while they are created; the program start runs them once,
// after every module exists and before the main window is created.
#include <functional>
#include <vector>

namespace zv {

class TInitializationManager {
public:
  using TCallback = std::function<void(TInitializationManager& sender)>;

  void Add(TCallback callback);
  // Calls every callback in the order added, then empties the list. A callback that fails is reported
  // through the message box and the rest still run, so optional data cannot stop the start.
  // Callbacks added while it runs run in the same pass. Returns how many callbacks failed.
  int Run();
  std::size_t Count() const { return FCallbacks.size(); }

private:
  std::vector<TCallback> FCallbacks;
};

TInitializationManager& InitializationManager();

}  // namespace zv
