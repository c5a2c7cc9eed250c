/*
 * Checks that GUI hooks can be swapped in and out and that one thread at a time counts as the main
 * one. The hook tests override one screenless answer in a local struct, install it through
 * TScopedHook and ask through the global accessors. Hooks and the main thread mark are shared by
 * the whole process, so each test has to leave them as it found them.
 */
#include "foundation/GuiHooks.h"

#include <gtest/gtest.h>

#include <thread>

#include "foundation/GenUtils.h"
#include "platform/Hook.h"

namespace zv {
namespace {

TEST(GuiHooks, InstallingReturnsTheHooksReplacedAndNullptrGoesBackToTheScreenlessAnswers) {
  struct Hooks : TScreenlessFonts {
    int MeasureReferenceTextHeight() override { return 26; }
  } hooks;
  EXPECT_EQ(GuiFonts().MeasureReferenceTextHeight(), 13);
  const uint32_t generation = GuiFontsGeneration();
  {
    const TScopedHook installed(InstallGuiFonts, hooks);
    EXPECT_EQ(&GuiFonts(), &hooks);
    EXPECT_EQ(GuiFonts().MeasureReferenceTextHeight(), 26);
    EXPECT_NE(GuiFontsGeneration(), generation) << "measured values must know to measure again";
  }
  EXPECT_EQ(GuiFonts().MeasureReferenceTextHeight(), 13);
}

TEST(GuiHooks, EachConcernIsInstalledOnItsOwn) {
  struct Desktop : TScreenlessDesktop {
    int ScreenColorDepth() override { return 8; }
  } desktop;
  // Declared after desktop and so destroyed before it: the hook is gone before the object it
  // refers to.
  const TScopedHook installed(InstallGuiDesktop, desktop);
  EXPECT_EQ(ScreenColorDepth(), 8);
  EXPECT_EQ(GuiFonts().MeasureReferenceTextHeight(), 13) << "the fonts keep their screenless answers";
  EXPECT_FALSE(GuiWindows().PostToWindow(TPostTarget(&desktop), 1, 0, 0)) << "no window exists without a GUI";
}

TEST(GuiHooks, TheFirstThreadOfTheProcessIsTheMainThreadUntilTheGuiNamesItsOwn) {
  ASSERT_TRUE(IsMainThread()) << "the tests run on the process's first thread";
  bool workerIsMain = true;
  // The join comes before workerIsMain is read, so the two threads never touch it at once.
  std::thread([&] { workerIsMain = IsMainThread(); }).join();
  EXPECT_FALSE(workerIsMain);

  bool namedIsMain = false;
  std::thread([&] {
    SetMainThread();
    namedIsMain = IsMainThread();
  }).join();
  EXPECT_TRUE(namedIsMain);
  EXPECT_FALSE(IsMainThread());
  // Takes the mark back from the ended thread; otherwise later tests in this process would not run
  // on the main thread.
  SetMainThread();
  EXPECT_TRUE(IsMainThread());
}

}  // namespace
}  // namespace zv
