// The preview thread's life: released at once or while it works, it frees itself; the end of the
// program waits for the released threads and then closes the cache. A run over many sets calculates
// them all on the same threads.
#include "ui/browser/core/PreviewThread.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/resource.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <set>
#include <string>

#include "engine/FracLayerSettings.h"
#include "engine/FracThreadPool.h"
#include "foundation/CommonThreads.h"
#include "framework/GenFileTypes.h"
#include "tests/support/FormulaFolderHooks.h"
#include "tests/support/TestSupport.h"

namespace zv {

using enum TFileTypeIndex;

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
  // A notice still on its way holds the callback's lock while it waits for ours.
  guard.unlock();
  const TPreviewResult result = thread.GetResult();
  EXPECT_EQ(result.Status, "Contains errors.");
  EXPECT_NE(result.Detail.find("none.zpr"), std::string::npos) << result.Detail;
  EXPECT_EQ(result.Detail.back(), '.');
  thread.SetCallback(nullptr);
}

// The thread loads and compiles below normal priority, as a browser's work must not slow the fractal
// windows; it once ran at the program's normal priority.
TEST(PreviewThreadTest, ThePreviewThreadWorksBelowNormalPriority) {
  // A process already niced near the end of the scale has no lower step to show.
  if (getpriority(PRIO_PROCESS, 0) > 14) GTEST_SKIP() << "the process runs niced already";
  std::mutex lock;
  std::condition_variable changed;
  int priority = -1;
  SetPreviewReadHook([&](const std::string&) {
    std::lock_guard guard(lock);
    priority = CurrentThreadPriority();
    changed.notify_all();
  });
  {
    TPreviewThread thread(nullptr, 4, 3);
    thread.RequestFile("/nonexistent/none.zpr", "entry", FileTypeList().GetFileType(ftParameter));
    std::unique_lock guard(lock);
    changed.wait(guard, [&] { return priority >= 0; });
  }
  SetPreviewReadHook(nullptr);
  EXPECT_EQ(priority, tpLower);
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

// The ids of this process's threads.
std::set<long> ThreadIds() {
  std::set<long> ids;
  DIR* tasks = opendir("/proc/self/task");
  if (tasks == nullptr) return ids;
  while (const dirent* entry = readdir(tasks))
    if (entry->d_name[0] != '.') ids.insert(std::stol(entry->d_name));
  closedir(tasks);
  return ids;
}

// Each preview is a document of its own, with a display thread of its own; its calculation takes the
// threads the last preview left waiting, where each preview once started as many threads again, the
// last one's still ending. Idle threads wait longer than the test here, so that none ends between two
// previews however slow the machine is.
TEST(PreviewThreadTest, ARunOverSetsCalculatesOnTheSameThreads) {
  constexpr int32_t Threads = 4;
  constexpr int Previews = 6;
  test::TempFolder folder;
  test::WriteFile(folder / "Builtin.zfm", "Mandelbrot {\r\nBUILTIN:\r\n  TYPE=1\r\n}\r\n");
  std::string sets;
  for (int i = 0; i < Previews; ++i)
    sets += "View_" + std::to_string(i) +
            " {\r\nfractal:\r\n  width=640 height=480 layers=1\r\nlayer:\r\n  method=multipass\r\nmapping:\r\n"
            "  center=-0.75/0." + std::to_string(i + 1) + " magn=8\r\nformula:\r\n  filename=\"Builtin.zfm\" "
            "entry=\"Mandelbrot\" maxiter=200\r\n}\r\n\r\n";
  test::WriteFile(folder / "Sets.zpr", sets);
  const test::FormulaFolderHooks hooks(folder / "");
  struct TSettings {
    int32_t SavedThreads = LayerThreadCount();
    TSettings() {
      SetLayerThreadCount(Threads);
      SetIdleThreadLinger(std::chrono::hours(1));
    }
    ~TSettings() {
      SetLayerThreadCount(SavedThreads);
      SetIdleThreadLinger(DefaultIdleThreadLinger);
    }
  } settings;

  TPreviewThread thread(nullptr, 120, 90);
  std::mutex lock;
  std::condition_variable changed;
  bool ended = false;
  std::set<long> seen;  // the threads alive when a preview finished
  // The state is read under our lock and each request is made under it, so a late notice of the last
  // preview reads the new request's state and cannot end its wait.
  thread.SetCallback([&] {
    std::lock_guard guard(lock);
    const int state = thread.GetResult().State;
    if (state != pvFinished && state != pvFailed) return;
    const std::set<long> ids = ThreadIds();
    seen.insert(ids.begin(), ids.end());
    ended = true;
    changed.notify_all();
  });
  const std::set<long> before = ThreadIds();
  for (int i = 0; i < Previews; ++i) {
    std::unique_lock guard(lock);
    ended = false;
    thread.RequestFile(folder / "Sets.zpr", "View_" + std::to_string(i), FileTypeList().GetFileType(ftParameter));
    changed.wait(guard, [&] { return ended; });
    ASSERT_EQ(thread.GetResult().State, pvFinished) << "View_" << i << ": " << thread.GetResult().Detail;
  }
  thread.SetCallback(nullptr);
  std::set<long> made;
  for (const long id : seen)
    if (!before.contains(id)) made.insert(id);
  // The calculation's threads once, a display thread per preview, and room for the odd thread that
  // delivers a finish; a thread pool per preview made more than twice as many.
  EXPECT_LE(made.size(), static_cast<size_t>(Threads + 2 * Previews)) << made.size() << " threads";
  EXPECT_GE(made.size(), static_cast<size_t>(Threads + Previews)) << made.size() << " threads";
}

}  // namespace
}  // namespace zv
