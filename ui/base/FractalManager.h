#pragma once
// The register of the active fractal window and the hub through which fractal windows tell the tool
// windows, the animation code and the main window that "the current fractal" changed. Main thread
// only; callbacks run synchronously inside Notify.
#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "platform/Objects.h"
#include "ui/base/FractalWindow.h"

namespace zv {

// Notification kinds.
constexpr std::uint8_t fnStateChanged = 0;      // mode, commands, title, switch availability, selection
constexpr std::uint8_t fnFractalChanged = 1;    // the active window changed, or a document's parameters
constexpr std::uint8_t fnCalculationState = 2;  // a calculation started or stopped
constexpr std::uint8_t fnProgress = 3;          // a tick of a calculating window
constexpr std::uint8_t fnWindowClosing = 4;     // a window is going away: the notice names it

// What a notice says: its kind, and in the closing notice the window that goes.
struct TFractalNotice {
  std::uint8_t Kind = fnStateChanged;
  IFractalWindow* Closing = nullptr;
};
// A subscriber; removal finds it by its code and object.
using TFractalNotifyEvent = TMethod<const TFractalNotice&>;

// A set of kinds 0 to 7 as bits of one byte.
using TFractalNotifications = std::uint8_t;
constexpr TFractalNotifications FractalKinds(std::initializer_list<std::uint8_t> kinds) {
  TFractalNotifications set = 0;
  for (std::uint8_t kind : kinds)
    if (kind < 8) set = static_cast<TFractalNotifications>(set | (1u << kind));
  return set;
}

class TFractalManager : public TObject {
public:
  IFractalWindow* Active() const { return FActive; }
  TInteractiveFractal* ActiveDocument() const { return FActive ? &FActive->Document() : nullptr; }
  // The open fractal windows, oldest first: a window joins when it is made and leaves when freed.
  const std::vector<IFractalWindow*>& Windows() const { return FWindows; }
  void WindowOpened(IFractalWindow* window);
  // The mode every fractal window shares (fmNormal...); the windows set it, and tell everyone.
  int Mode() const { return FMode; }
  void StoreMode(int mode) { FMode = mode; }

  void Subscribe(TFractalNotifications kinds, const TFractalNotifyEvent& callback);
  // Changes the kinds of the first subscription of the callback.
  void SetSubscription(TFractalNotifications kinds, const TFractalNotifyEvent& callback);
  // Removes the first subscription of the callback; safe inside a notification, where the removed
  // subscriber is not called again and the others keep their order.
  void Unsubscribe(const TFractalNotifyEvent& callback);
  // Calls, in subscription order, every subscriber whose set holds the kind with a notice of that
  // kind (kinds above 7 reach nobody). A subscriber added during the pass is first called by the next
  // one.
  void Notify(std::uint8_t kind) { Send({kind, nullptr}); }

  // When the window differs from the active one: store it, then notify 1 and 0. A closing window is
  // never made active: the window system may still hand it the focus on its way out.
  void SetActive(IFractalWindow* window);

  // A window closes: it stops being the active one (notices 1 and 0 with no window), and then everyone
  // who holds it hears the closing notice that names it, while it is still whole, and lets it go. Once
  // per window.
  void WindowClosing(IFractalWindow* window);
  // The close was refused after all: the window may become active again.
  void WindowStaysOpen(IFractalWindow* window);
  bool IsClosing(const IFractalWindow* window) const;
  // A window that is being freed: closes it when no close came first, and forgets it.
  void WindowDestroyed(IFractalWindow* window);

  int SubscriberCount() const;
  // Inside a pass of Notify: a subscriber not yet called may still hold what the change freed.
  bool Notifying() const { return FNotifyDepth > 0; }

private:
  struct TSubscriber {
    TFractalNotifications Kinds;
    TFractalNotifyEvent Callback;  // empty once removed during a pass
  };
  TSubscriber* Find(const TFractalNotifyEvent& callback);
  void Send(const TFractalNotice& notice);

  IFractalWindow* FActive = nullptr;
  std::vector<IFractalWindow*> FWindows;
  int FMode = fmNormal;
  std::vector<const IFractalWindow*> FClosing;  // closing, not yet freed
  std::vector<TSubscriber> FSubscribers;
  int FNotifyDepth = 0;
  bool FRemovedDuringPass = false;
};

TFractalManager& FractalManager();

}  // namespace zv
