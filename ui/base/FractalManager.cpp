/*
 * Keeps the active, open and closing fractal windows and delivers notices about them to
 * subscribers. Every notice runs through one indexed pass, which callbacks may re-enter by
 * subscribing, unsubscribing or sending further notices. A window goes through WindowOpened,
 * WindowClosing and WindowDestroyed; its closing mark bars it from activation until it is freed or
 * stays open after all.
 */
#include "ui/base/FractalManager.h"

#include <algorithm>

#include "framework/controls/AdvCtrls.h"

namespace zv {

// The pointer leads into the vector, so it holds only until the list next grows or shrinks.
TFractalManager::TSubscriber* TFractalManager::Find(const TFractalNotifyEvent& callback) {
  for (TSubscriber& subscriber : FSubscribers)
    if (subscriber.Callback == callback) return &subscriber;
  return nullptr;
}

void TFractalManager::Subscribe(TFractalNotifications kinds, const TFractalNotifyEvent& callback) {
  FSubscribers.push_back({kinds, callback});
}

void TFractalManager::SetSubscription(TFractalNotifications kinds, const TFractalNotifyEvent& callback) {
  if (TSubscriber* subscriber = Find(callback)) subscriber->Kinds = kinds;
}

void TFractalManager::Unsubscribe(const TFractalNotifyEvent& callback) {
  TSubscriber* subscriber = Find(callback);
  if (!subscriber) return;
  if (FNotifyDepth > 0) {
    // The pass walks the list by index: the record stays, emptied, until the outermost pass ends.
    subscriber->Callback = TFractalNotifyEvent();
    subscriber->Kinds = 0;
    FRemovedDuringPass = true;
  } else {
    FSubscribers.erase(FSubscribers.begin() + (subscriber - FSubscribers.data()));
  }
}

void TFractalManager::Send(const TFractalNotice& notice) {
  if (notice.Kind > 7) return;
  struct TPass {
    TFractalManager& Manager;
    explicit TPass(TFractalManager& manager) : Manager(manager) { ++Manager.FNotifyDepth; }
    ~TPass() {
      // Nested passes share the list, so only the outermost one compacts it. As a destructor this
      // also runs when a callback throws.
      if (--Manager.FNotifyDepth > 0 || !Manager.FRemovedDuringPass) return;
      auto& list = Manager.FSubscribers;
      list.erase(std::remove_if(list.begin(), list.end(), [](const TSubscriber& s) { return !s.Callback; }), list.end());
      Manager.FRemovedDuringPass = false;
    }
  } pass(*this);
  // Removals wait for the end of the pass, so the list can only grow meanwhile and every index
  // below this count stays valid.
  const std::size_t count = FSubscribers.size();
  for (std::size_t i = 0; i < count; ++i) {
    // Copied: a callback may subscribe and so move the list.
    const TSubscriber subscriber = FSubscribers[i];
    // Kind 1 tests bit value 2: a set of 3 (kinds 0 and 1) receives it, a set of 4 does not.
    if (subscriber.Callback && (subscriber.Kinds & (1u << notice.Kind))) subscriber.Callback(notice);
  }
}

void TFractalManager::SetActive(IFractalWindow* window) {
  if (window == FActive || IsClosing(window)) return;
  // A value typed into a tool window and not yet sent belongs to the window it was typed for.
  TAdvInputControl::SendPendingInput();
  // Sending the input can run handlers that activate or close windows, so both conditions are
  // tested again.
  if (window == FActive || IsClosing(window)) return;
  FActive = window;
  Notify(fnFractalChanged);
  Notify(fnStateChanged);
}

bool TFractalManager::IsClosing(const IFractalWindow* window) const {
  // Null never counts as closing, so SetActive can clear the active window.
  return window && std::find(FClosing.begin(), FClosing.end(), window) != FClosing.end();
}

void TFractalManager::WindowClosing(IFractalWindow* window) {
  if (!window || IsClosing(window)) return;
  // Marked before any notice goes out, so a callback can neither reactivate the window nor start
  // its closing twice.
  FClosing.push_back(window);
  if (window == FActive) {
    FActive = nullptr;
    Notify(fnFractalChanged);
    Notify(fnStateChanged);
  }
  Send({fnWindowClosing, window});
}

void TFractalManager::WindowStaysOpen(IFractalWindow* window) {
  FClosing.erase(std::remove(FClosing.begin(), FClosing.end(), window), FClosing.end());
}

void TFractalManager::WindowOpened(IFractalWindow* window) { FWindows.push_back(window); }

void TFractalManager::WindowDestroyed(IFractalWindow* window) {
  // Does nothing when the window is already marked as closing.
  WindowClosing(window);
  FWindows.erase(std::remove(FWindows.begin(), FWindows.end(), window), FWindows.end());
  // The address may serve a new window later.
  WindowStaysOpen(window);
}

int TFractalManager::SubscriberCount() const {
  return static_cast<int>(std::count_if(FSubscribers.begin(), FSubscribers.end(),
                                        [](const TSubscriber& s) { return static_cast<bool>(s.Callback); }));
}

TFractalManager& FractalManager() {
  static TFractalManager manager;
  return manager;
}

}  // namespace zv
