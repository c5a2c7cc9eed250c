/*
 * Exercises the notification lists, the file stream that saves through a temporary file, a stream
 * over the caller's memory, the thread classes and the preview bitmap. The list tests use
 * listeners that log their calls and can change the list or raise in the middle of a pass. The
 * save tests follow one path: open takes a free temporary name, writes go there, and Commit puts
 * it in place of the target, while destruction without Commit drops it. They provoke failures with
 * killed child processes, a file-size limit, links and folders in the way. The thread tests pass
 * results through atomics and events that outlive the threads.
 */
#include "foundation/GenClasses.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <future>
#include <set>
#include <thread>

#include "foundation/CommonEvents.h"
#include "foundation/CommonThreads.h"
#include "foundation/GenThreads.h"
#include "tests/support/RecordingGuiHooks.h"
#include "tests/support/TestSupport.h"

namespace zv {
namespace {

using test::ReadFile;
using test::TempFolder;
using test::WriteFile;

// ---- notification lists

struct Listener {
  Listener(std::vector<std::string>* log, std::string name, TNotificationManager* manager = nullptr,
           TNotifyEvent addOnCall = {})
      : Log(log), Name(std::move(name)), Manager(manager), AddOnCall(addOnCall) {}
  std::vector<std::string>* Log;
  std::string Name;
  TNotificationManager* Manager;
  // Added during the first call and then cleared, so later passes do not add it again.
  TNotifyEvent AddOnCall;
  TNotifyEvent RemoveOnCall;
  bool Raise = false;
  TObject* Sender = nullptr;
  // The call is logged before anything else, so even a listener that raises or removes itself
  // shows up in the log.
  void Call(TObject* sender) {
    Sender = sender;
    Log->push_back(Name);
    if (AddOnCall) {
      Manager->Add(AddOnCall);
      AddOnCall = {};
    }
    if (RemoveOnCall) Manager->Remove(RemoveOnCall);
    if (Raise) throw Exception("listener failed");
  }
  // The event holds a pointer to this object, so the listener must stay in place while it is
  // registered. Two events made from the same listener compare equal, which is how Remove finds an
  // entry.
  TNotifyEvent Event() { return MakeMethod<&Listener::Call>(this); }
};

TEST(NotificationManager, CallsListenersInOrderAndRemovesOneEntry) {
  TNotificationManager manager;
  manager.Notify();  // empty: nothing
  std::vector<std::string> log;
  Listener a{&log, "a"}, b{&log, "b"};
  manager.Add(a.Event());
  manager.Add(b.Event());
  manager.Add(a.Event());
  manager.Notify();
  EXPECT_EQ(log, (std::vector<std::string>{"a", "b", "a"}));
  EXPECT_EQ(a.Sender, &manager);
  // The list is a, b, a. Taking out the first match leaves b, a; removing both entries would leave
  // only b.
  manager.Remove(a.Event());
  // Removing an event that was never added changes nothing and raises nothing.
  manager.Remove(Listener{&log, "never added"}.Event());
  log.clear();
  manager.Notify();
  EXPECT_EQ(log, (std::vector<std::string>{"b", "a"})) << "removing takes the first entry only";
}

TEST(NotificationManager, ListenerAddedDuringAPassWaitsForTheNext) {
  TNotificationManager manager;
  std::vector<std::string> log;
  Listener late{&log, "late"};
  Listener first{&log, "first", &manager, late.Event()};
  manager.Add(first.Event());
  // "late" joins the list while this pass is running, but the pass covers just the listeners
  // present when it began.
  manager.Notify();
  EXPECT_EQ(log, (std::vector<std::string>{"first"}));
  manager.Notify();
  EXPECT_EQ(log, (std::vector<std::string>{"first", "first", "late"}));
}

TEST(NotificationManager, ListenerRemovedDuringAPassIsNotCalledAndSkipsNoOther) {
  TNotificationManager manager;
  std::vector<std::string> log;
  // One that leaves when called (as a window unsubscribing when its document goes) must not make the
  // pass skip the listener after it; one removed by another is not called afterwards.
  Listener leaving{&log, "leaving", &manager}, next{&log, "next"}, remover{&log, "remover", &manager}, removed{&log, "removed"};
  // Removing itself moves the following entries up by one. A pass that simply went on to the next
  // index would then skip "next".
  leaving.RemoveOnCall = leaving.Event();
  // The victim stands after the remover in the list, so it is gone before its turn comes and must
  // not be called from a stale copy.
  remover.RemoveOnCall = removed.Event();
  for (Listener* listener : {&leaving, &next, &remover, &removed}) manager.Add(listener->Event());
  manager.Notify();
  EXPECT_EQ(log, (std::vector<std::string>{"leaving", "next", "remover"}));
  log.clear();
  remover.RemoveOnCall = {};
  manager.Notify();
  EXPECT_EQ(log, (std::vector<std::string>{"next", "remover"}));
}

TEST(NotificationManager, RaisingListenerEndsThePassAndReleasesTheLock) {
  TLockedNotificationManager manager;
  std::vector<std::string> log;
  Listener bad{&log, "bad"}, after{&log, "after"};
  bad.Raise = true;
  manager.Add(bad.Event());
  manager.Add(after.Event());
  EXPECT_THROW(manager.Notify(), Exception);
  EXPECT_EQ(log, (std::vector<std::string>{"bad"}));
  // Another thread can take the lock again.
  auto added = std::async(std::launch::async, [&] { manager.Add(after.Event()); });
  // The check needs a second thread: the locked manager lets its own thread in again, so an Add
  // from here would succeed even with the lock still held.
  EXPECT_EQ(added.wait_for(std::chrono::seconds(10)), std::future_status::ready) << "the lock was left held";
}

TEST(NotificationManager, LockedManagerAllowsNotifyFromAListener) {
  TLockedNotificationManager manager;
  int depth = 0, calls = 0;
  struct Reentrant {
    TLockedNotificationManager* Manager;
    int* Depth;
    int* Calls;
    void Call(TObject*) {
      ++*Calls;
      // Each call notifies again until the third: depth 1 and 2 recurse, depth 3 stops, which
      // makes 3 calls. A lock that its holder could not take again would hang at the second.
      if (++*Depth < 3) Manager->Notify();
    }
  } listener{&manager, &depth, &calls};
  manager.Add(MakeMethod<&Reentrant::Call>(&listener));
  manager.Notify();
  EXPECT_EQ(calls, 3);
}

// ---- the safe file stream

TEST(SafeFileStream, WritesATemporaryFileAndReplacesTheTargetOnCommit) {
  TempFolder folder;
  const std::string target = folder / "Picture.zfr";
  WriteFile(target, "old");
  WriteFile(folder / "Picture.$00", "left by a killed save");
  {
    TSafeFileStream stream(target, fmCreate);
    // The leftover still occupies $00 when the stream opens, so this save takes $01. The leftover
    // goes later, as part of the save.
    EXPECT_EQ(stream.GetTempName(), folder / "Picture.$01");
    stream.WriteString("new content");
    EXPECT_EQ(ReadFile(target), "old") << "the target changes only on commit";
    stream.Commit();
  }
  EXPECT_EQ(ReadFile(target), "new content");
  EXPECT_FALSE(std::filesystem::exists(folder / "Picture.$01"));
  EXPECT_FALSE(std::filesystem::exists(folder / "Picture.$00")) << "no save held it: a leftover";
}

// Saves killed before their commit leave their temporary files; the next save of the name removes them,
// but never one a live save is writing, nor a link under such a name.
TEST(SafeFileStream, ASaveRemovesWhatKilledSavesLeftButNoLiveSaveNorLink) {
  TempFolder folder;
  const std::string target = folder / "big.zfm";
  WriteFile(target, "old");
  // Each child finds the files of the ones before it and takes the next number. All three remain
  // afterwards, so opening a stream does not clean up; that happens on commit.
  for (int kill = 0; kill < 3; ++kill) {
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      TSafeFileStream stream(target, fmCreate);
      stream.WriteString(std::string(100000, 'h'));
      // SIGKILL cannot be caught and runs no destructors, so the temporary file stays behind as
      // after a real kill.
      raise(SIGKILL);
    }
    int status = 0;
    // The child must be dead before the next step, or its file would still belong to a live save.
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status));
  }
  for (const char* left : {"big.$00", "big.$01", "big.$02"})
    ASSERT_TRUE(std::filesystem::exists(folder / left)) << left;
  WriteFile(folder / "victim", "untouched");
  // The link occupies the next number, $03, which pushes the live save on to $04 and the one after
  // it to $05.
  symlink((folder / "victim").c_str(), (folder / "big.$03").c_str());
  TSafeFileStream live(target, fmCreate);
  ASSERT_EQ(live.GetTempName(), folder / "big.$04");
  live.WriteString("live");
  {
    TSafeFileStream stream(target, fmCreate);
    stream.WriteString("new");
    // This commit removes $00 to $02, whose writers are dead, and renames its own $05. It must
    // leave $04, which a stream in this same process still holds, and the link $03.
    stream.Commit();
  }
  EXPECT_EQ(ReadFile(target), "new");
  for (const char* left : {"big.$00", "big.$01", "big.$02", "big.$05"})
    EXPECT_FALSE(std::filesystem::exists(folder / left)) << left;
  EXPECT_TRUE(std::filesystem::is_symlink(folder / "big.$03"));
  EXPECT_EQ(ReadFile(folder / "victim"), "untouched");
  // The later commit wins: the live save still has its temporary file and replaces "new" with its
  // own content.
  live.Commit();
  EXPECT_EQ(ReadFile(target), "live") << "the live save was left to finish";
}

TEST(SafeFileStream, StreamFreedWithoutCommitLeavesTheTarget) {
  TempFolder folder;
  const std::string target = folder / "a.zpr";
  WriteFile(target, "old");
  try {
    TSafeFileStream stream(target, fmCreate);
    stream.WriteString("half");
    // Unwinding destroys the stream without a commit, which must delete the temporary file and
    // leave the target untouched.
    throw Exception("writer failed");
  } catch (const Exception&) {
  }
  EXPECT_EQ(ReadFile(target), "old");
  EXPECT_FALSE(std::filesystem::exists(folder / "a.$00"));
  {
    TSafeFileStream fresh(folder / "new.zpr", fmCreate);
  }
  EXPECT_FALSE(std::filesystem::exists(folder / "new.zpr")) << "an absent target stays absent";
}

TEST(SafeFileStream, SaveThatFailsPartWayRaisesAndKeepsTheOldFile) {
  TempFolder folder;
  const std::string target = folder / "big.zfr";
  std::string old(3000, 'o');
  for (size_t i = 0; i < old.size(); ++i) old[i] = static_cast<char>(i * 7);
  WriteFile(target, old);
  // A file-size limit makes the write fail part-way, as a full disk would.
  rlimit saved;
  getrlimit(RLIMIT_FSIZE, &saved);
  // Going over the limit sends SIGXFSZ, which ends the process by default. Ignored, it lets the
  // write fail with an error that the stream can report.
  const auto previous = signal(SIGXFSZ, SIG_IGN);
  rlimit limited = saved;
  // The limit lies between the sizes: the old file has 3000 bytes, while the new content of 10000
  // cannot be completed.
  limited.rlim_cur = 4096;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
  bool raised = false;
  try {
    TSafeFileStream stream(target, fmCreate);
    stream.WriteString(std::string(10000, 'n'));
    // The error may come from the write or only from here, if data was still buffered, so both
    // calls stand in the try block.
    stream.Commit();
  } catch (const EStreamError& error) {
    raised = true;
    EXPECT_NE(error.Message().find(target), std::string::npos) << "the failure names the file: " << error.Message();
  }
  // The limit and the signal setting belong to the whole process, so they are restored before the
  // checks that follow and before other tests write files.
  setrlimit(RLIMIT_FSIZE, &saved);
  signal(SIGXFSZ, previous);
  EXPECT_TRUE(raised) << "a failed write must raise";
  EXPECT_EQ(ReadFile(target), old) << "the old file must stay byte-identical";
  EXPECT_FALSE(std::filesystem::exists(folder / "big.$00"));
}

TEST(SafeFileStream, FailedReplaceRaisesWithTheFileName) {
  TempFolder folder;
  const std::string target = folder / "doc.zfr";
  mkdir(target.c_str(), 0755);  // a folder in the way of the rename
  WriteFile(target + "/inside", "x");
  try {
    TSafeFileStream stream(target, fmCreate);
    stream.WriteString("data");
    // The writes succeed, since they go to the temporary file beside the folder. Only the final
    // replacement fails, as a file cannot be renamed over a folder.
    stream.Commit();
    ADD_FAILURE() << "commit over a folder succeeded";
  } catch (const ESafeSaveError& error) {
    EXPECT_NE(error.Message().find(target), std::string::npos) << error.Message();
  }
  EXPECT_EQ(ReadFile(target + "/inside"), "x");
  EXPECT_FALSE(std::filesystem::exists(folder / "doc.$00"));
  // The temporary file lies in the target's folder, so a missing folder already fails in the
  // constructor, before anything is written.
  EXPECT_THROW(TSafeFileStream(folder / "missing/x.zfr", fmCreate), EFCreateError);
}

TEST(SafeFileStream, KeepsThePermissionsOfTheFileItReplaces) {
  TempFolder folder;
  const std::string target = folder / "private.dat";
  WriteFile(target, "secret");
  chmod(target.c_str(), 0600);
  {
    TSafeFileStream stream(target, fmCreate);
    stream.WriteString("new secret");
    stream.Commit();
  }
  struct stat info;
  ASSERT_EQ(stat(target.c_str(), &info), 0);
  // The target becomes a newly created file, so its mode has to be carried over from the old one.
  // Otherwise a private file could become readable to others after a save.
  EXPECT_EQ(info.st_mode & 0777, 0600u);
}

TEST(SafeFileStream, OtherModesWriteTheFileItself) {
  TempFolder folder;
  const std::string target = folder / "direct.txt";
  WriteFile(target, "abcdef");
  {
    TSafeFileStream stream(target, fmOpenReadWrite);
    // Only fmCreate goes through a temporary file. In this mode the name is empty and writes
    // change the target at once, with no Commit: "XY" at position 2 turns abcdef into abXYef.
    EXPECT_EQ(stream.GetTempName(), "");
    stream.SetPosition(2);
    stream.WriteString("XY");
  }
  EXPECT_EQ(ReadFile(target), "abXYef");
}

TEST(SafeFileStream, TempNameTakesTheFirstFreeNumberAndFFLast) {
  TempFolder folder;
  // The extension is replaced by the number, or the number is appended if there is none. A dot in
  // a folder name, as in dir.v2, does not count as an extension.
  EXPECT_EQ(TSafeFileStream::MakeTempName(folder / "Picture.zfr"), folder / "Picture.$00");
  EXPECT_EQ(TSafeFileStream::MakeTempName(folder / "noext"), folder / "noext.$00");
  EXPECT_EQ(TSafeFileStream::MakeTempName("dir.v2/name"), "dir.v2/name.$00");
  for (int i = 0; i < 256; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "P.$%02X", i);
    if (i == 0x0A) {
      // At this point $00 to $09 exist, so the first free name is $0A. That shows the number is
      // written as two upper-case hexadecimal digits.
      EXPECT_EQ(TSafeFileStream::MakeTempName(folder / "P.zfr"), folder / "P.$0A");
    }
    WriteFile(folder / name, "");
  }
  // With all 256 names taken, the search ends at the last one and does not fail.
  EXPECT_EQ(TSafeFileStream::MakeTempName(folder / "P.zfr"), folder / "P.$FF");
  {
    TSafeFileStream stream(folder / "P.zfr", fmCreate);
    EXPECT_EQ(stream.GetTempName(), folder / "P.$FF") << "all taken: FF is overwritten";
    stream.WriteString("p");
    stream.Commit();
  }
  EXPECT_EQ(ReadFile(folder / "P.zfr"), "p");
}

TEST(SafeFileStream, TemporaryNamesNeverFollowLinks) {
  TempFolder folder;
  WriteFile(folder / "victim", "untouched");
  symlink((folder / "victim").c_str(), (folder / "a.$00").c_str());
  {
    TSafeFileStream stream(folder / "a.txt", fmCreate);
    // The link counts as a taken name, although opening it for writing would have worked and
    // overwritten the victim.
    EXPECT_EQ(stream.GetTempName(), folder / "a.$01");
    stream.WriteString("new");
    stream.Commit();
  }
  EXPECT_EQ(ReadFile(folder / "victim"), "untouched");
  EXPECT_EQ(ReadFile(folder / "a.txt"), "new");
}

TEST(SafeFileStream, LinkAtTheTargetIsReplacedUnlessTheDocumentCameThroughIt) {
  TempFolder folder;
  WriteFile(folder / "real.zpr", "old");
  symlink((folder / "real.zpr").c_str(), (folder / "link.zpr").c_str());
  symlink((folder / "nowhere.zpr").c_str(), (folder / "dangling.zpr").c_str());
  symlink(folder.Path().c_str(), (folder / "folder-link").c_str());
  // A link is resolved only when it leads to an existing file. A dangling link, a link to a folder
  // and a missing file come back as given.
  EXPECT_EQ(DocumentSaveTarget(folder / "link.zpr"), folder / "real.zpr");
  EXPECT_EQ(DocumentSaveTarget(folder / "real.zpr"), folder / "real.zpr");
  EXPECT_EQ(DocumentSaveTarget(folder / "dangling.zpr"), folder / "dangling.zpr");
  EXPECT_EQ(DocumentSaveTarget(folder / "folder-link"), folder / "folder-link");
  EXPECT_EQ(DocumentSaveTarget(folder / "missing.zpr"), folder / "missing.zpr");
  {
    // The stream itself does not resolve links. A caller that wants to save through one must pass
    // the result of DocumentSaveTarget.
    TSafeFileStream stream(folder / "link.zpr", fmCreate);
    stream.WriteString("new");
    stream.Commit();
  }
  // Every other saver replaces the link and never writes through it.
  EXPECT_FALSE(std::filesystem::is_symlink(folder / "link.zpr"));
  EXPECT_EQ(ReadFile(folder / "real.zpr"), "old");
}

TEST(GenericImageReader, MissingFileRaisesWithItsName) {
  struct Reader : TGenericImageReader {
    using TGenericImageReader::TGenericImageReader;
    // The override is there only so that the class can be instantiated. The constructor raises
    // before a line could be read.
    void ReadLine(TPackedColor*) override {}
  };
  try {
    Reader reader("/nonexistent/picture.png");
    ADD_FAILURE();
  } catch (const EFOpenError& error) {
    EXPECT_NE(error.Message().find("/nonexistent/picture.png"), std::string::npos);
  }
}

// ---- TAccessMemoryStream

TEST(AccessMemoryStream, ReadsAndWritesTheCallersMemoryClipped) {
  char buffer[6] = {'a', 'b', 'c', 'd', 'e', 'f'};
  // The stream works on the caller's buffer without copying it, so the buffer must outlive the
  // stream, and writes can be seen in it directly.
  TAccessMemoryStream stream(buffer, sizeof buffer);
  char read[4] = {};
  EXPECT_EQ(stream.Read(read, 3), 3);
  EXPECT_EQ(std::string(read, 3), "abc");
  // Reading 3 of the 6 bytes leaves room for 3, so "XYZ" is stored and the Z of "XYZW" is the last
  // to fit. The count returned is the only sign that a byte was dropped.
  EXPECT_EQ(stream.Write("XYZW", 4), 3) << "a write stops at the end of the buffer";
  EXPECT_EQ(std::string(buffer, 6), "abcXYZ");
  EXPECT_EQ(stream.Write("Q", 1), 0);
  // A negative count must give 0 and not be taken as a huge unsigned length.
  EXPECT_EQ(stream.Write("Q", -1), 0);
  EXPECT_EQ(stream.GetSize(), 6);
}

// ---- thread classes

class RaisingGeneralThread : public TGeneralThread {
public:
  RaisingGeneralThread() : TGeneralThread(false) {}

protected:
  void Execute() override { throw Exception("strip failed"); }
};

TEST(GeneralThread, ExceptionGoesToTheCrashReport) {
  // The hooks must exist before the thread starts, because it may fail at once.
  test::RecordingHooks hooks;
  auto thread = MakeThread<RaisingGeneralThread>();
  thread->WaitFor();
  EXPECT_TRUE(thread->IsFinished());
  // An exception leaving Execute ends just the thread. It is reported once and still lets WaitFor
  // return.
  EXPECT_EQ(hooks.GetReports(), std::vector<std::string>{"strip failed"});
  EXPECT_TRUE(hooks.GetBoxes().empty());
}

// What the locking thread reports; it lives outside the thread object, which is being destroyed
// while the thread takes its last turn.
struct TLockingState {
  std::atomic<bool> Running{false};
  std::atomic<bool> LeftLock{false};
};

// Runs on the base alone: once the destructor has begun, only the base part is left to use.
void LockUntilTerminated(TGeneralLockedThread& thread, TLockingState& state) {
  while (!thread.IsTerminated()) {
    thread.Lock();
    state.Running = true;
    thread.Unlock();
  }
  // By now the destructor may already be running in the other thread. This last use of the lock
  // fails if the section is destroyed before the thread has ended.
  thread.Lock();
  state.LeftLock = true;
  thread.Unlock();
}

// Locks its own section until terminated, and once more on its way out; destroying it plainly must
// end the thread before the section goes (the sanitizer build also sees any use after free).
class LockingThread : public TGeneralLockedThread {
public:
  explicit LockingThread(TLockingState& state) : TGeneralLockedThread(false), FState(state) {}

protected:
  void Execute() override {
    // The reference is fetched while the whole object still exists. FState belongs to the derived
    // part, which is gone once the base destructor asks the thread to stop.
    TLockingState& state = FState;
    LockUntilTerminated(*this, state);
  }

private:
  TLockingState& FState;
};

TEST(GeneralLockedThread, DestroyEndsTheThreadBeforeItsLock) {
  TLockingState state;
  auto* thread = NewThread<LockingThread>(state);
  while (!state.Running) std::this_thread::yield();
  // No Terminate or WaitFor comes first, so the destructor has to do both. The wait for Running
  // ensures that the thread is already using the lock.
  delete thread;
  EXPECT_TRUE(state.LeftLock) << "the thread's last use of its lock must come before the destructor returns";
}

TEST(CallIndirectThread, RunsItsMethodOnceAtTheAskedPriority) {
  struct Target {
    std::atomic<int> Calls{0};
    std::atomic<int> Priority{-1};
    TCommonEvent Done{false};
    void Run() {
      // Priority and count are stored before the event is set, so the test sees both once its wait
      // returns.
      Priority = CurrentThreadPriority();
      ++Calls;
      Done.SetEvent();
    }
  } target;
  TCallIndirectThread::CreateWithPriority(tpLower, [&target] { target.Run(); });
  ASSERT_EQ(target.Done.WaitFor(10000), wrSignaled);
  EXPECT_EQ(target.Calls, 1);
  // The priority is compared only if the process runs at the normal nice value of 0; with another
  // starting value the thread's level could map differently.
  if (getpriority(PRIO_PROCESS, 0) == 0) {
    EXPECT_EQ(target.Priority, tpLower);
  }
  // Without the reset, the second wait could be satisfied by the signal of the first run.
  target.Done.ResetEvent();
  TCallIndirectThread::Create([&target] { target.Run(); });
  ASSERT_EQ(target.Done.WaitFor(10000), wrSignaled);
  EXPECT_EQ(target.Calls, 2);
  // The threads free themselves; give them a moment so the leak check sees them gone.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
}

// ---- the preview bitmap

class SourceBitmap : public TPreviewBitmap {
public:
  SourceBitmap(int width, int height, std::function<TPackedColor(int, int)> pixel)
      : FW(width), FH(height), FPixel(std::move(pixel)) {}
  std::vector<std::pair<int, int>> Sampled;

protected:
  TPackedColor GetPixel(int x, int y) override {
    // Records the positions in the order they are asked for, so a test can check which source
    // pixels were sampled as well as the result.
    Sampled.emplace_back(x, y);
    return FPixel(x, y);
  }
  void GetSourceSize(int& width, int& height) override {
    width = FW;
    height = FH;
  }

private:
  int FW, FH;
  std::function<TPackedColor(int, int)> FPixel;
};

TEST(PreviewBitmap, OpaqueSourceAveragesThreeByThreeSamples) {
  // Red encodes the position as x + 10 * y, so the average reveals which pixels were read: around
  // (3, 3) it is 3 + 30 = 33, or 0x21.
  SourceBitmap bitmap(6, 6, [](int x, int y) { return 0xFF000000u | static_cast<uint32_t>(x + 10 * y) << 16 | 0x40; });
  bitmap.SetSize(2, 2);
  bitmap.Render();
  // Output (1, 1) samples columns and rows 2, 3 and 4: mean red 33.
  EXPECT_EQ(bitmap.GetScanLine(1)[1], 0xFF210040u);
  // Output (0, 0) samples -1 (outside), 0 and 1 on both axes: the four inside average to 5.5.
  EXPECT_EQ(bitmap.GetScanLine(0)[0], 0xFF050040u);
}

TEST(PreviewBitmap, SamplePositionsRoundHalvesToEven) {
  SourceBitmap bitmap(3, 1, [](int, int) { return 0xFF808080u; });
  bitmap.SetSize(2, 1);
  bitmap.Render();
  // dx = 0.5: column 0 samples -0.5, 0 and 0.5, which all round to 0.
  std::set<int> firstColumns;
  // The first nine samples belong to output column 0, three columns by three rows. Rounding halves
  // away from zero would turn 0.5 into 1 and bring in a neighbouring pixel.
  for (size_t i = 0; i < 9; ++i) firstColumns.insert(bitmap.Sampled[i].first);
  EXPECT_EQ(firstColumns, std::set<int>{0});
}

TEST(PreviewBitmap, TransparencyShowsTheCheckerboard) {
  // The red has an alpha of 0, so none of it may show in the result.
  SourceBitmap clear(16, 16, [](int, int) { return 0x00FF0000u; });
  clear.SetSize(8, 8);
  clear.Render();
  for (int row = 0; row < 8; ++row)
    for (int c = 0; c < 8; ++c) {
      // Squares are 4 pixels wide. In row 0, columns 0 to 3 are 255 and 4 to 7 are 192; from row 4
      // on, row & 4 shifts the pattern by one square and swaps them.
      const uint32_t grey = ((c + (row & 4)) & 4) ? 192 : 255;
      // The multiplication copies the grey into the three colour bytes and leaves the top byte 0,
      // unlike an opaque source, whose 0xFF is kept.
      ASSERT_EQ(clear.GetScanLine(row)[c], grey * 0x010101u) << c << "," << row;
    }
  SourceBitmap opaque(16, 16, [](int, int) { return 0xFF123456u; });
  opaque.SetSize(8, 8);
  opaque.Render();
  for (int row = 0; row < 8; ++row)
    for (int c = 0; c < 8; ++c) ASSERT_EQ(opaque.GetScanLine(row)[c], 0xFF123456u);
  SourceBitmap empty(0, 0, [](int, int) { return 0u; });
  // With a width of 0 there is no scale to compute, so Render must return before dividing by the
  // size or sampling the source.
  empty.SetSize(0, 4);
  empty.Render();  // nothing to do
}

}  // namespace
}  // namespace zv
