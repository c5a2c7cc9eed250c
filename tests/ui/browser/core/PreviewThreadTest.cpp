// The preview thread's life: released at once or while it works, it frees itself; the end of the
// program waits for the released threads and then closes the cache.
#include "ui/browser/core/PreviewThread.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <memory>
#include <mutex>

#include "framework/GenFileTypes.h"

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

}  // namespace
}  // namespace zv
