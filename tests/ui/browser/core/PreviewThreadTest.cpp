// The preview thread's life: released at once or while it works, it frees itself; the end of the
// program waits for the released threads and then closes the cache.
#include "ui/browser/core/PreviewThread.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <memory>
#include <mutex>

#include "framework/GenFileTypes.h"
#include "tests/support/TestSupport.h"

namespace zv {
namespace {

TEST(PreviewThreadTest, AThreadReleasedAtOnceFreesItselfWithoutJoiningItself) {
  // A thread that ends before Release returns once tried to join itself.
  for (int i = 0; i < 300; ++i) TPreviewThread::Release(std::make_unique<TPreviewThread>(nullptr, 4, 3));
  TPreviewCache cache;
  ShutDownPreviewThreads(&cache);
  EXPECT_FALSE(cache.IsOn());
}

TEST(PreviewThreadTest, ARequestForAMissingFileFailsWithItsMessage) {
  TPreviewThread thread(nullptr, 4, 3);
  std::mutex lock;
  std::condition_variable changed;
  thread.SetCallback([&] {
    { std::lock_guard guard(lock); }
    changed.notify_all();
  });
  thread.RequestFile("/nonexistent/none.zpr", "entry", FileTypeList().GetFileType(ftParameter));
  std::unique_lock guard(lock);
  changed.wait(guard, [&] { return thread.GetResult().State == pvFailed; });
  const TPreviewResult result = thread.GetResult();
  EXPECT_EQ(result.Status, "Contains errors.");
  EXPECT_NE(result.Detail.find("none.zpr"), std::string::npos) << result.Detail;
  EXPECT_EQ(result.Detail.back(), '.');
  thread.SetCallback(nullptr);
}

TEST(PreviewThreadTest, ClosingWhileAThreadIsBlockedOnASlowFileDoesNotCrash) {
  test::TempFolder folder;
  const std::string set = folder / "slow.zpr";
  test::WriteFile(set, "slow {\r\nfractal:\r\n  title=\"Slow\"\r\n}\r\n");
  // The disk answers only when the test lets it.
  std::mutex lock;
  std::condition_variable changed;
  bool reading = false, answer = false;
  SetPreviewReadHook([&](const std::string&) {
    std::unique_lock guard(lock);
    reading = true;
    changed.notify_all();
    changed.wait(guard, [&] { return answer; });
  });
  TPreviewCache cache;
  cache.Load(folder / "cache.dat", 4, 3, 16);
  ASSERT_TRUE(cache.IsOn());
  auto thread = std::make_unique<TPreviewThread>(&cache, 4, 3);
  thread->SetCallback([] {});
  thread->RequestFile(set, "slow", FileTypeList().GetFileType(ftParameter));
  {
    std::unique_lock guard(lock);
    changed.wait(guard, [&] { return reading; });
  }
  // The window closes: releasing returns at once, and the program's end gives up on the blocked thread
  // and closes the cache under it.
  TPreviewThread::Release(std::move(thread));
  EXPECT_FALSE(ShutDownPreviewThreads(&cache, std::chrono::milliseconds(0)));
  EXPECT_FALSE(cache.IsOn());
  // The read comes back late: the thread finds the cache closed, ends and frees itself.
  {
    std::lock_guard guard(lock);
    answer = true;
  }
  changed.notify_all();
  EXPECT_TRUE(ShutDownPreviewThreads(nullptr, std::chrono::hours(1)));
  SetPreviewReadHook(nullptr);
  EXPECT_EQ(cache.Count(), 0);
}

}  // namespace
}  // namespace zv
