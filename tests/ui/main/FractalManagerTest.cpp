/*
 * Drives the manager through listeners that append their name and the kind they heard to one
 * shared log, so a single list of strings shows who was called, for what and in which order. A
 * listener can also run a callback in the middle of a pass, which is how nested notices, removals
 * and late subscriptions are provoked. Windows are represented by bare addresses that serve as
 * identities only. The fixture owns the manager, the log and the listeners.
 */
#include "ui/base/FractalManager.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zv {
namespace {

// A subscriber that writes its name and the kind it heard into a shared log.
struct TListener : TObject {
  std::string Name;
  std::vector<std::string>* Log;
  // Optional, and run after the log entry is written, so whatever it triggers appears behind the
  // notice that caused it.
  std::function<void(const TFractalNotice&)> During;

  void Heard(const TFractalNotice& notice) {
    Log->push_back(Name + std::to_string(notice.Kind));
    if (During) During(notice);
  }
  // Builds a new event on each call. Unsubscribe and SetSubscription are given such a second one
  // and must still find the subscription, as it names the same object and method.
  TFractalNotifyEvent Method() { return MakeMethod<&TListener::Heard>(this); }
};

class FractalManagerTest : public ::testing::Test {
protected:
  // Subscribes in the order of the calls, which the expected logs rely on. Each listener has its
  // own allocation because the manager keeps a method bound to its address; elements stored
  // directly in the vector would move when it grows.
  TListener& Listener(const std::string& name, TFractalNotifications kinds) {
    FListeners.push_back(std::make_unique<TListener>());
    TListener& listener = *FListeners.back();
    listener.Name = name;
    listener.Log = &FLog;
    FManager.Subscribe(kinds, listener.Method());
    return listener;
  }

  TFractalManager FManager;
  std::vector<std::string> FLog;
  std::vector<std::unique_ptr<TListener>> FListeners;
};

TEST_F(FractalManagerTest, SubscribersHearOnlyTheirKinds) {
  Listener("a", FractalKinds({1, 2}));
  Listener("b", FractalKinds({0, 1, 2, 3}));
  // Kind 8 is in neither set and leaves no entry. Within one kind a comes before b, in the order
  // they subscribed.
  for (std::uint8_t kind : {0, 1, 2, 3, 8}) FManager.Notify(kind);
  EXPECT_EQ(FLog, (std::vector<std::string>{"b0", "a1", "b1", "a2", "b2", "b3"}));
}

// The kind travels with the notice: a subscriber whose own work sends another notice still knows what
// it was told, and the next subscriber hears the kind of the pass it is in.
TEST_F(FractalManagerTest, ASubscriberThatNotifiesKeepsTheKindItWasTold) {
  TListener& a = Listener("a", FractalKinds({fnStateChanged, fnFractalChanged}));
  Listener("b", FractalKinds({fnStateChanged, fnFractalChanged}));
  a.During = [&](const TFractalNotice& notice) {
    // Only the outer notice sends another one. Without this guard, the nested notice would call
    // back in here and notify again without end.
    if (notice.Kind != fnFractalChanged) return;
    FManager.Notify(fnStateChanged);
    FLog.push_back("a still " + std::to_string(notice.Kind));
  };
  FManager.Notify(fnFractalChanged);
  // The nested pass runs to its end inside a's turn: a hears 1, then a and b hear 0, then a goes
  // on with its own notice still at 1, and only then does b hear 1.
  EXPECT_EQ(FLog, (std::vector<std::string>{"a1", "a0", "b0", "a still 1", "b1"}));
}

TEST_F(FractalManagerTest, SetSubscriptionChangesTheKinds) {
  TListener& a = Listener("a", FractalKinds({0}));
  // The new set replaces the old one and does not add to it, so kind 0 is no longer heard.
  FManager.SetSubscription(FractalKinds({3}), a.Method());
  FManager.Notify(0);
  FManager.Notify(3);
  EXPECT_EQ(FLog, (std::vector<std::string>{"a3"}));
}

TEST_F(FractalManagerTest, ActivatingSendsOneThenZeroAndTheSameWindowNothing) {
  Listener("a", FractalKinds({0, 1, 2, 3}));
  // No object lies behind this address, so the calls made here may compare the pointer but must
  // not follow it.
  auto* window = reinterpret_cast<IFractalWindow*>(0x1000);
  FManager.SetActive(window);
  FManager.SetActive(window);
  EXPECT_EQ(FManager.Active(), window);
  FManager.WindowDestroyed(reinterpret_cast<IFractalWindow*>(0x2000));
  EXPECT_EQ(FManager.Active(), window) << "another window's end leaves the active one";
  FManager.WindowDestroyed(window);
  EXPECT_EQ(FManager.Active(), nullptr);
  // The first pair comes from activating and the second from the active window's end. Repeating
  // SetActive and destroying a window that is not active add nothing.
  EXPECT_EQ(FLog, (std::vector<std::string>{"a1", "a0", "a1", "a0"}));
}

// A closing window first stops being the active one, then its closing notice names it; the window
// system may hand it the focus on its way out, and the manager does not take it.
TEST_F(FractalManagerTest, AClosingWindowIsLetGoAndNeverActiveAgain) {
  auto* going = reinterpret_cast<IFractalWindow*>(0x1000);
  auto* other = reinterpret_cast<IFractalWindow*>(0x2000);
  TListener& a = Listener("a", 0xFF);
  FManager.SetActive(going);
  // Drops the two notices of the activation, so the log holds just those of the close.
  FLog.clear();
  std::vector<const IFractalWindow*> named;
  a.During = [&](const TFractalNotice& notice) {
    named.push_back(notice.Closing);
    EXPECT_NE(FManager.Active(), going) << "a notice while the window closes";
  };
  FManager.WindowClosing(going);
  EXPECT_EQ(FLog, (std::vector<std::string>{"a1", "a0", "a4"}));
  EXPECT_EQ(named, (std::vector<const IFractalWindow*>{nullptr, nullptr, going})) << "only the closing notice names it";
  // Closing a second time and activating a closing window are both ignored.
  FManager.WindowClosing(going);
  FManager.SetActive(going);
  EXPECT_EQ(FManager.Active(), nullptr);
  FManager.SetActive(other);
  EXPECT_EQ(FManager.Active(), other);
  FLog.clear();
  // The close was already announced, so this sends nothing, but it does forget the window; that is
  // why the same address can be activated again below.
  FManager.WindowDestroyed(going);
  EXPECT_EQ(FLog, std::vector<std::string>{}) << "one closing notice per window";
  EXPECT_EQ(FManager.Active(), other);
  // The callback expects the address not to be active, which stops being true with the next call.
  a.During = nullptr;
  FManager.SetActive(going);
  EXPECT_EQ(FManager.Active(), going) << "a new window at the freed one's address";
}

TEST_F(FractalManagerTest, AWindowFreedWithoutACloseIsAnnouncedAsClosingAndAKeptOneStays) {
  auto* window = reinterpret_cast<IFractalWindow*>(0x1000);
  Listener("a", FractalKinds({fnFractalChanged, fnWindowClosing}));
  FManager.SetActive(window);
  FManager.WindowClosing(window);
  FManager.WindowStaysOpen(window);
  EXPECT_FALSE(FManager.IsClosing(window));
  FManager.SetActive(window);
  EXPECT_EQ(FManager.Active(), window) << "a window whose close was refused may become active again";
  FManager.WindowDestroyed(window);
  EXPECT_EQ(FManager.Active(), nullptr);
  // In order: activated (1), closing (1, 4), activated again after the refusal (1), destroyed
  // without a close (1, 4). The kind 0 notices are missing because the listener did not ask for
  // them.
  EXPECT_EQ(FLog, (std::vector<std::string>{"a1", "a1", "a4", "a1", "a1", "a4"}));
}

TEST_F(FractalManagerTest, RemovingOutsideANotificationKeepsTheOrder) {
  Listener("a", 0xFF);
  TListener& b = Listener("b", 0xFF);
  Listener("c", 0xFF);
  FManager.Unsubscribe(b.Method());
  FManager.Notify(1);
  EXPECT_EQ(FLog, (std::vector<std::string>{"a1", "c1"}));
  EXPECT_EQ(FManager.SubscriberCount(), 2);
}

TEST_F(FractalManagerTest, RemovalInsideANotificationSkipsNobodyAndCallsNoRemovedOne) {
  TListener& a = Listener("a", 0xFF);
  TListener& b = Listener("b", 0xFF);
  TListener& c = Listener("c", 0xFF);
  TListener& d = Listener("d", 0xFF);
  // b removes itself and the one before it, and the one after it: d still hears, c never does.
  b.During = [&](const TFractalNotice&) {
    FManager.Unsubscribe(a.Method());
    FManager.Unsubscribe(b.Method());
    FManager.Unsubscribe(c.Method());
  };
  FManager.Notify(2);
  // a was called before b removed it, so its entry stays. c was removed before its turn, and the
  // pass still reaches d although three subscriptions went away around it.
  EXPECT_EQ(FLog, (std::vector<std::string>{"a2", "b2", "d2"}));
  FLog.clear();
  FManager.Notify(2);
  EXPECT_EQ(FLog, (std::vector<std::string>{"d2"}));
  EXPECT_EQ(FManager.SubscriberCount(), 1);
  (void)d;
}

TEST_F(FractalManagerTest, SubscriberAddedDuringAPassHearsTheNextOne) {
  TListener& a = Listener("a", 0xFF);
  a.During = [&](const TFractalNotice&) {
    a.During = nullptr;
    Listener("late", 0xFF);
  };
  FManager.Notify(0);
  FManager.Notify(1);
  // There is no "late0": the pass that was running when the listener subscribed does not reach it.
  // In the next one it comes last, after a.
  EXPECT_EQ(FLog, (std::vector<std::string>{"a0", "a1", "late1"}));
}

}  // namespace
}  // namespace zv
