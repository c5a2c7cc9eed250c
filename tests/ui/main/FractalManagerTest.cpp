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
  TFractalManager* Manager;
  std::function<void()> During;

  void Heard(TObject*) {
    Log->push_back(Name + std::to_string(Manager->CurrentKind()));
    if (During) During();
  }
  TNotifyEvent Method() { return MakeMethod<&TListener::Heard>(this); }
};

class FractalManagerTest : public ::testing::Test {
protected:
  TListener& Listener(const std::string& name, TFractalNotifications kinds) {
    FListeners.push_back(std::make_unique<TListener>());
    TListener& listener = *FListeners.back();
    listener.Name = name;
    listener.Log = &FLog;
    listener.Manager = &FManager;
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
  for (std::uint8_t kind : {0, 1, 2, 3, 8}) FManager.Notify(kind);
  EXPECT_EQ(FLog, (std::vector<std::string>{"b0", "a1", "b1", "a2", "b2", "b3"}));
}

TEST_F(FractalManagerTest, SetSubscriptionChangesTheKinds) {
  TListener& a = Listener("a", FractalKinds({0}));
  FManager.SetSubscription(FractalKinds({3}), a.Method());
  FManager.Notify(0);
  FManager.Notify(3);
  EXPECT_EQ(FLog, (std::vector<std::string>{"a3"}));
}

TEST_F(FractalManagerTest, ActivatingSendsOneThenZeroAndTheSameWindowNothing) {
  Listener("a", FractalKinds({0, 1, 2, 3}));
  auto* window = reinterpret_cast<TFractalForm*>(0x1000);
  FManager.SetActive(window);
  FManager.SetActive(window);
  EXPECT_EQ(FManager.Active(), window);
  FManager.WindowDestroyed(reinterpret_cast<TFractalForm*>(0x2000));
  EXPECT_EQ(FManager.Active(), window) << "another window's end leaves the active one";
  FManager.WindowDestroyed(window);
  EXPECT_EQ(FManager.Active(), nullptr);
  EXPECT_EQ(FLog, (std::vector<std::string>{"a1", "a0", "a1", "a0"}));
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
  b.During = [&] {
    FManager.Unsubscribe(a.Method());
    FManager.Unsubscribe(b.Method());
    FManager.Unsubscribe(c.Method());
  };
  FManager.Notify(2);
  EXPECT_EQ(FLog, (std::vector<std::string>{"a2", "b2", "d2"}));
  FLog.clear();
  FManager.Notify(2);
  EXPECT_EQ(FLog, (std::vector<std::string>{"d2"}));
  EXPECT_EQ(FManager.SubscriberCount(), 1);
  (void)d;
}

TEST_F(FractalManagerTest, SubscriberAddedDuringAPassHearsTheNextOne) {
  TListener& a = Listener("a", 0xFF);
  a.During = [&] {
    a.During = nullptr;
    Listener("late", 0xFF);
  };
  FManager.Notify(0);
  FManager.Notify(1);
  EXPECT_EQ(FLog, (std::vector<std::string>{"a0", "a1", "late1"}));
}

TEST_F(FractalManagerTest, UpdatesReachTheActiveWindowsDocumentOnly) {
  static std::vector<std::string> calls;
  calls.clear();
  FManager.SetUpdateHooks({[](TFractalForm*) { calls.push_back("begin"); },
                           [](TFractalForm*, const std::string& caption) { calls.push_back("end " + caption); }});
  FManager.BeginUpdate();
  FManager.EndUpdate("Zoom");
  EXPECT_TRUE(calls.empty()) << "no active window, no update";
  FManager.SetActive(reinterpret_cast<TFractalForm*>(0x1000));
  FManager.BeginUpdate();
  FManager.EndUpdate("Zoom");
  EXPECT_EQ(calls, (std::vector<std::string>{"begin", "end Zoom"}));
}

}  // namespace
}  // namespace zv
