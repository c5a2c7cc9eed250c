/*
 * Checks a queue of start-up callbacks: Run calls them in the order they were added, hands each
 * the manager itself, empties the queue and returns how many of them threw. The callbacks append
 * letters to a string they capture by reference, so one comparison shows both which of them ran
 * and in what order.
 */
#include "framework/GenInit.h"

#include <gtest/gtest.h>

#include "framework/AdvMessageHook.h"
#include "framework/GenHelpPopups.h"

namespace zv {
namespace {

TEST(TInitializationManager, RunsCallbacksOnceInOrderWithTheManagerAsSender) {
  TInitializationManager manager;
  std::string order;
  TInitializationManager* sender = nullptr;
  manager.Add([&](TInitializationManager& s) { order += 'a'; sender = &s; });
  manager.Add([&](TInitializationManager&) { order += 'b'; });
  manager.Add([&](TInitializationManager&) { order += 'c'; });
  EXPECT_EQ(manager.Run(), 0);
  EXPECT_EQ(order, "abc");
  EXPECT_EQ(sender, &manager);
  EXPECT_EQ(manager.Count(), 0u);
  manager.Run();
  EXPECT_EQ(order, "abc") << "a second run calls nothing";
  manager.Add([&](TInitializationManager&) { order += 'd'; });
  manager.Run();
  EXPECT_EQ(order, "abcd");
}

TEST(TInitializationManager, AFailingCallbackIsReportedOnceAndTheRestStillRun) {
  TRecordingMessageHook hook;
  TInitializationManager manager;
  std::string order;
  // A damaged popup table, as a start-up load would meet it.
  manager.Add([&](TInitializationManager&) {
    order += 'p';
    TPopupHelpTopics topics;
    topics.LoadFromBytes("ZVPH\x02");
  });
  manager.Add([&](TInitializationManager&) { order += 'r'; });
  manager.Add([&](TInitializationManager&) { throw EAbort(); });
  manager.Add([&](TInitializationManager&) { order += 'c'; });
  // Two of the four callbacks throw, the damaged table and the EAbort, so Run returns 2 while the
  // hook records one message: an EAbort counts as a failure although it is not shown.
  EXPECT_EQ(manager.Run(), 2);
  EXPECT_EQ(order, "prc");
  ASSERT_EQ(hook.Calls().size(), 1u) << "the silent abort shows nothing";
  EXPECT_EQ(hook.Calls()[0].text, "Invalid popup help file");
  EXPECT_EQ(hook.Calls()[0].type, mtError);
  EXPECT_EQ(hook.Calls()[0].buttons, MsgDlgButtons({mbOK}));
  EXPECT_EQ(manager.Count(), 0u);
}

TEST(TInitializationManager, CallbacksAddedWhileRunningRunInTheSamePass) {
  TInitializationManager manager;
  std::string order;
  manager.Add([&](TInitializationManager& m) {
    order += 'a';
    // Added while 'a' runs, so it lands behind 'b', which is already queued: the result is abx,
    // not axb.
    m.Add([&](TInitializationManager&) { order += 'x'; });
  });
  manager.Add([&](TInitializationManager&) { order += 'b'; });
  manager.Run();
  EXPECT_EQ(order, "abx");
  EXPECT_EQ(manager.Count(), 0u);
}

TEST(TInitializationManager, TheSingletonIsOneObject) { EXPECT_EQ(&InitializationManager(), &InitializationManager()); }

}  // namespace
}  // namespace zv
