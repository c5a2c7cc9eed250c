#include "foundation/GuiHooks.h"

#include <gtest/gtest.h>

#include <thread>

#include "platform/Hook.h"

namespace zv {
namespace {

TEST(GuiHooks, InstallingReturnsTheHooksReplacedAndNullptrGoesBackToTheScreenlessAnswers) {
  struct Hooks : TGuiHooks {
    int MeasureReferenceTextHeight() override { return 26; }
  } hooks;
  EXPECT_EQ(GuiHooks().MeasureReferenceTextHeight(), 13);
  const uint32_t generation = GuiHooksGeneration();
  {
    const TScopedHook installed(InstallGuiHooks, hooks);
    EXPECT_EQ(&GuiHooks(), &hooks);
    EXPECT_EQ(GuiHooks().MeasureReferenceTextHeight(), 26);
    EXPECT_NE(GuiHooksGeneration(), generation) << "measured values must know to measure again";
  }
  EXPECT_EQ(GuiHooks().MeasureReferenceTextHeight(), 13);
}

TEST(GuiHooks, TheFirstThreadOfTheProcessIsTheMainThreadUntilTheGuiNamesItsOwn) {
  ASSERT_TRUE(IsMainThread()) << "the tests run on the process's first thread";
  bool workerIsMain = true;
  std::thread([&] { workerIsMain = IsMainThread(); }).join();
  EXPECT_FALSE(workerIsMain);

  bool namedIsMain = false;
  std::thread([&] {
    SetMainThread();
    namedIsMain = IsMainThread();
  }).join();
  EXPECT_TRUE(namedIsMain);
  EXPECT_FALSE(IsMainThread());
  SetMainThread();
  EXPECT_TRUE(IsMainThread());
}

}  // namespace
}  // namespace zv
