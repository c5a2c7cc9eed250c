/*
 * Exercises the shared base classes: change notification, uncounted interfaces, a keyed object
 * list, threads and events, byte buffers, file enumeration, log files and version numbers. Small
 * subclasses plug into a base class through its virtual hooks and note in public fields what
 * happened, which the test then reads. Where another thread writes such a field it is atomic, and
 * the test waits for or joins the thread before it relies on the final value. Tests that need
 * files create them in a temporary folder of their own. Several tests first provoke a failure and
 * then check that the object kept its old state and still works.
 */
#include "foundation/CommonClasses.h"
#include "foundation/CommonEvents.h"
#include "foundation/CommonThreads.h"
#include "foundation/LogFileLimit.h"
#include "platform/Stream.h"

#include <string>

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>
#include <map>
#include <regex>
#include <sys/resource.h>

#include "tests/support/RecordingGuiHooks.h"
#include "tests/support/TestSupport.h"

namespace zv {
namespace {

using test::ReadFile;
using test::TempFolder;
using test::WriteFile;

// ---- TUpdatedObject

class CountingObject : public TUpdatedObject {
public:
  int Changes = 0;
  bool ChangeAgain = false;
  bool Raise = false;

protected:
  void DoChange() override {
    // Counted before the two switches act, so a call that ends in an exception still shows up in
    // Changes.
    ++Changes;
    // ChangeAgain stays set, so this call would recurse without end if the base class did not drop
    // changes made during its own handler.
    if (ChangeAgain) Changed();
    if (Raise) throw Exception("handler failed");
  }
};

TEST(UpdatedObject, NestedUpdatesReportOnceAtTheOutermostEnd) {
  CountingObject object;
  object.EndUpdate();  // without a begin: nothing
  EXPECT_EQ(object.GetUpdateCount(), 0);
  object.BeginUpdate();
  object.BeginUpdate();
  // Three changes at depth two: they must collapse into the single report made when the depth
  // returns to zero.
  object.Changed();
  object.Changed();
  object.Changed();
  object.EndUpdate();
  EXPECT_EQ(object.Changes, 0) << "the inner end must not report";
  object.EndUpdate();
  EXPECT_EQ(object.Changes, 1);
  object.BeginUpdate();
  object.EndUpdate();
  EXPECT_EQ(object.Changes, 1) << "an update without a change reports nothing";
}

TEST(UpdatedObject, ChangeFromInsideTheHandlerIsDropped) {
  CountingObject object;
  object.ChangeAgain = true;
  object.Changed();
  EXPECT_EQ(object.Changes, 1);
}

TEST(UpdatedObject, HandlerThatRaisesLeavesTheObjectUsable) {
  CountingObject object;
  object.Raise = true;
  EXPECT_THROW(object.Changed(), Exception);
  object.Raise = false;
  // The raising call above already made Changes 1, so one more delivered change gives the 2
  // expected below.
  object.Changed();
  EXPECT_EQ(object.Changes, 2) << "the changing flag must be cleared after a raise";
}

TEST(UpdateBatch, CommitReportsAndAHandlersExceptionReachesTheCaller) {
  CountingObject object;
  {
    TUpdateBatch batch(object);
    object.Changed();
    object.Changed();
    EXPECT_EQ(object.Changes, 0);
    batch.Commit();
  }
  EXPECT_EQ(object.Changes, 1);
  object.Raise = true;
  // This batch is still alive when the update count is checked: Commit must have closed the update
  // before its exception came out, and the destructor must not close it a second time.
  TUpdateBatch batch(object);
  object.Changed();
  EXPECT_THROW(batch.Commit(), Exception);
  EXPECT_EQ(object.GetUpdateCount(), 0);
}

TEST(UpdateBatch, LeftByAnExceptionItReportsNothingUntilTheNextEnd) {
  CountingObject object;
  object.Raise = true;  // a handler that ran while unwinding would end the process from the destructor
  // The batch is destroyed by unwinding, without a Commit. That has to bring the update count back
  // to zero and keep the change as pending, without calling the handler.
  auto fail = [&] {
    TUpdateBatch batch(object);
    object.Changed();
    throw Exception("assignment failed");
  };
  EXPECT_THROW(fail(), Exception);
  EXPECT_EQ(object.Changes, 0);
  EXPECT_EQ(object.GetUpdateCount(), 0);
  object.Raise = false;
  // Nothing is changed inside this batch, so the one report can only come from the change left
  // over from the failed one.
  TUpdateBatch batch(object);
  batch.Commit();
  EXPECT_EQ(object.Changes, 1) << "the change left pending is reported at the next end";
}

// A caption-taking end, as the layers and the mapping have: Commit passes its arguments on.
struct CaptionedObject {
  // Depth of open updates; each way of ending an update has to lower it exactly once.
  int Count = 0;
  std::string Caption;
  void BeginUpdate() { ++Count; }
  void EndUpdate(const std::string& caption) {
    --Count;
    Caption = caption;
  }
  // Ends the update without a caption and cannot throw, which makes it usable while an exception
  // is unwinding.
  void AbandonUpdate() noexcept { --Count; }
};

TEST(UpdateBatch, CommitPassesTheEndsArguments) {
  CaptionedObject object;
  TUpdateBatch batch(object);
  EXPECT_EQ(object.Count, 1);
  batch.Commit(std::string("Add Layer"));
  EXPECT_EQ(object.Count, 0);
  EXPECT_EQ(object.Caption, "Add Layer");
}

TEST(RestoreValue, GivesTheEarlierValueBackOnEveryWayOut) {
  bool flag = false;
  int depth = 2;
  {
    // The guard needs a name: an unnamed temporary would be destroyed at the end of this statement
    // and give the value back at once.
    const TRestoreValue set(flag, true);
    // The new value is worked out from the current one, 2 + 1 = 3, while the guard keeps 2 to put
    // back.
    const TRestoreValue nested(depth, depth + 1);
    EXPECT_TRUE(flag);
    EXPECT_EQ(depth, 3);
  }
  EXPECT_FALSE(flag);
  EXPECT_EQ(depth, 2);
  auto fail = [&] {
    const TRestoreValue set(flag, true);
    const TRestoreValue nested(depth, depth + 1);
    throw Exception("work failed");
  };
  EXPECT_THROW(fail(), Exception);
  EXPECT_FALSE(flag) << "a raise must not leave the flag set";
  EXPECT_EQ(depth, 2);
}

TEST(UpdatedObject, OnChangeReceivesTheObjectAsSender) {
  TUpdatedObject object;
  struct Seen {
    TObject* Sender = nullptr;
    int Calls = 0;
    void Handle(TObject* sender) {
      Sender = sender;
      ++Calls;
    }
  } seen;
  object.OnChange = [&seen](TObject* sender) { seen.Handle(sender); };
  object.Changed();
  EXPECT_EQ(seen.Sender, &object);
  EXPECT_EQ(seen.Calls, 1);
}

// ---- interfaces

struct ISample : IInterface {
  // The key by which FindInterface recognises a request for this interface.
  static constexpr TGuid IID{0x12345678, 0x1234, 0x5678, {1, 2, 3, 4, 5, 6, 7, 8}};
  virtual int Value() = 0;
};

// Two bases declare the interface methods, so the class overrides them once for both.
// QueryInterface goes on to TOwnedObject, which learns of ISample through FindInterface.
class SampleOwned : public TOwnedObject, public ISample {
public:
  int32_t QueryInterface(const TGuid& iid, void** object) override { return TOwnedObject::QueryInterface(iid, object); }
  // A constant -1 means that no references are counted: releasing an interface never destroys the
  // object, whose lifetime belongs to its owner, here the test's stack.
  int32_t _AddRef() override { return -1; }
  int32_t _Release() override { return -1; }
  int Value() override { return 42; }

protected:
  // The cast comes before the conversion to void*, because ISample is the second base and may lie
  // at another address than the object itself. Handing out plain `this` would give the caller a
  // pointer to the wrong part.
  void* FindInterface(const TGuid& iid) override { return iid == ISample::IID ? static_cast<ISample*>(this) : nullptr; }
};

TEST(OwnedObject, AnswersItsInterfacesWithoutCounting) {
  SampleOwned object;
  ISample* sample = Supports<ISample>(static_cast<TOwnedObject*>(&object));
  ASSERT_NE(sample, nullptr);
  EXPECT_EQ(sample->Value(), 42);
  EXPECT_EQ(sample->_AddRef(), -1);
  EXPECT_EQ(sample->_Release(), -1);
  void* other = nullptr;
  // TGuid{1} leaves the remaining fields zero and so differs from ISample's id. A refused request
  // must also leave a null pointer in the result.
  EXPECT_EQ(object.TOwnedObject::QueryInterface(TGuid{1}, &other), E_NOINTERFACE);
  EXPECT_EQ(other, nullptr);
}

TEST(LockedObjects, SectionsAreReentrantAndExcludeOtherThreads) {
  TOwnedLockedObject object;
  object.Lock();
  object.Lock();  // the same thread nests
  std::atomic<bool> entered{false};
  // Blocks in Lock until the main thread has left both of its levels; only then can it set the
  // flag.
  std::thread other([&] {
    object.Lock();
    entered = true;
    object.Unlock();
  });
  // Gives the other thread time to reach Lock. If it starts later than this, the check below still
  // passes, so a slow machine causes no false failure.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_FALSE(entered) << "another thread entered a held section";
  // Two calls for the two Lock calls above; after the first one the section is still held.
  object.Unlock();
  object.Unlock();
  other.join();
  EXPECT_TRUE(entered);
}

// ---- THashedObjectList

class Named : public TObject {
public:
  // Tag tells items with the same name apart and serves as the sort value further down.
  explicit Named(std::string name, int tag = 0) : Name(std::move(name)), Tag(tag) {}
  std::string Name;
  int Tag;
};

class NamedList : public THashedObjectListOf<Named> {
protected:
  // The key is read from the item itself, so a changed Name changes the key without the list being
  // told.
  std::string GetKey(const TObject* item) const override { return static_cast<const Named*>(item)->Name; }
};

TEST(HashedObjectList, FindsKeysExactlyAndTheLastOfDuplicates) {
  NamedList list;
  EXPECT_EQ(list.Add(std::make_unique<Named>("alpha", 1)), 0);
  list.Add(std::make_unique<Named>("beta", 2));
  list.Add(std::make_unique<Named>("alpha", 3));
  EXPECT_EQ(list.IndexOfKey("alpha"), 2) << "a shared key finds the item added last";
  EXPECT_EQ(list.IndexOfKey("beta"), 1);
  EXPECT_EQ(list.IndexOfKey("Beta"), -1) << "keys compare with case";
  EXPECT_EQ(list.IndexOfKey(""), -1);
  // Removes the item with tag 3, leaving the first "alpha" at index 0 and "beta" at index 1.
  list.Delete(2);
  EXPECT_EQ(list.IndexOfKey("alpha"), 0) << "deleting the newer duplicate uncovers the older one";
}

TEST(HashedObjectList, DeleteAndSortKeepEveryKeyOnItsItem) {
  NamedList list;
  for (int i = 0; i < 1000; ++i) list.Add(std::make_unique<Named>("n" + std::to_string(i), i));
  list.Delete(0);
  // After the first deletion index i holds n(i+1), so this removes n501, not n500. Every later
  // item moves down once more, and the loop checks that the key lookup followed.
  list.Delete(500);
  for (int i = 0; i < list.Count(); ++i) ASSERT_EQ(list.IndexOfKey(list.Get(i)->Name), i) << list.Get(i)->Name;
  EXPECT_EQ(list.IndexOfKey("n0"), -1);
  // Sorts by descending tag, which puts n999 first and moves nearly every index. The tags run from
  // 0 to 999, so the subtraction cannot overflow.
  list.Sort([](const TObject* a, const TObject* b) {
    return static_cast<const Named*>(b)->Tag - static_cast<const Named*>(a)->Tag;
  });
  EXPECT_EQ(list.Get(0)->Name, "n999");
  for (int i = 0; i < list.Count(); ++i) ASSERT_EQ(list.IndexOfKey(list.Get(i)->Name), i);
  list.Clear();
  EXPECT_EQ(list.Count(), 0);
  EXPECT_EQ(list.IndexOfKey("n999"), -1);
  EXPECT_THROW(list.Delete(0), Exception);
}

TEST(HashedObjectList, DeleteFindsAnItemWhoseKeyChanged) {
  NamedList list;
  list.Add(std::make_unique<Named>("old"));
  list.Add(std::make_unique<Named>("other"));
  // Changes the key behind the list's back: the lookup still knows the item as "old" while GetKey
  // now says "renamed". Delete must remove the stale entry all the same and move "other" from 1 to
  // 0.
  list.Get(0)->Name = "renamed";
  list.Delete(0);
  EXPECT_EQ(list.IndexOfKey("old"), -1);
  EXPECT_EQ(list.IndexOfKey("other"), 0);
}

// ---- TCommonThread

// The constructor takes its time after the base is built; Execute must still see it finished.
class SlowlyBuiltThread : public TCommonThread {
public:
  explicit SlowlyBuiltThread(bool suspended) : TCommonThread(suspended) {
    // Widens the gap between the finished base and the finished subclass, so that a thread started
    // by the base constructor would almost surely find Ready still false.
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    // Set last, as the mark that the whole constructor has run.
    Ready = true;
  }
  std::atomic<bool> Ready{false};
  std::atomic<bool> SawReady{false};
  std::atomic<bool> Ran{false};

protected:
  void Execute() override {
    // Takes a copy at the moment Execute begins; Ready itself is true by the time the test looks
    // and would prove nothing.
    SawReady = Ready.load();
    Ran = true;
    SetReturnValue(7);
  }
};

TEST(CommonThread, ExecuteStartsOnlyAfterTheWholeConstructor) {
  for (int i = 0; i < 3; ++i) {
    // False asks for a thread that is not suspended: it starts by itself, with no Resume, once
    // MakeThread has built the whole object.
    auto thread = MakeThread<SlowlyBuiltThread>(false);
    EXPECT_EQ(thread->WaitFor(), 7);
    EXPECT_TRUE(thread->Ran);
    EXPECT_TRUE(thread->SawReady) << "Execute ran before the subclass constructor finished";
    EXPECT_TRUE(thread->IsFinished());
    EXPECT_NE(thread->GetThreadId(), 0u);
  }
}

class BlockingThread : public TCommonThread {
public:
  using TCommonThread::TCommonThread;
  std::atomic<bool> Ran{false};

protected:
  // Ends only when termination is requested, polling once a millisecond; nothing in the class
  // stops it by itself.
  void Execute() override {
    Ran = true;
    while (!IsTerminated()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
};

TEST(CommonThread, ThreadNeverResumedIsFreedWithoutWaiting) {
  // Were the destructor to wait, this would hang: nothing ever runs Execute to its end.
  auto thread = MakeThread<BlockingThread>(true);
  EXPECT_FALSE(thread->IsStarted());
  // WaitFor on a thread that was never resumed returns at once with 0, the value no Execute has
  // replaced.
  EXPECT_EQ(thread->WaitFor(), 0);
  thread.reset();
}

TEST(CommonThread, FreeTerminatesAndWaitsForARunningThread) {
  auto thread = MakeThread<BlockingThread>(true);
  // The loop after this waits until Execute is really running, so the reset below meets a live
  // thread and not one that has yet to start.
  thread->Resume();
  while (!thread->Ran) std::this_thread::yield();
  EXPECT_FALSE(thread->IsFinished());
  thread.reset();  // Terminate and WaitFor; returns only when Execute has seen the flag
}

class RaisingThread : public TCommonThread {
public:
  using TCommonThread::TCommonThread;

protected:
  void Execute() override {
    // Stored before the throw, to show that an exception does not wipe the return value.
    SetReturnValue(3);
    throw Exception("Disk full");
  }
};

TEST(CommonThread, ExceptionInExecuteReachesTheErrorBoxAndFinishes) {
  // Created before the thread, so that the recorder is in place when Execute throws, and destroyed
  // after it.
  test::RecordingHooks hooks;
  auto thread = MakeThread<RaisingThread>(false);
  EXPECT_EQ(thread->WaitFor(), 3) << "the thread still ends with its return value";
  EXPECT_TRUE(thread->IsFinished());
  ASSERT_EQ(hooks.GetBoxes().size(), 1u);
  // The recorded entry is the title, a bar and the text. The thrown message had no full stop; the
  // one here was added on the way to the box.
  EXPECT_EQ(hooks.GetBoxes()[0], "Thread Error|Disk full.");
  EXPECT_EQ(ExceptionClassName(std::make_exception_ptr(EProgramVersionError("x"))), "zv::EProgramVersionError");
  // An exception that is not one of the known classes, here a plain int, gets a fixed text.
  EXPECT_EQ(ExceptionMessage(std::make_exception_ptr(42)), "Unknown exception");
}

class SelfFreeingThread : public TCommonThread {
public:
  // The thread starts without a Resume, but only after this constructor, so the flag is set before
  // Execute can end.
  SelfFreeingThread(std::atomic<int>* destroyed) : TCommonThread(false), FDestroyed(destroyed) {
    SetFreeOnTerminate(true);
  }
  // The counter belongs to the test, since a member could not be read once the object is gone.
  ~SelfFreeingThread() override { ++*FDestroyed; }

protected:
  void Execute() override {}

private:
  std::atomic<int>* FDestroyed;
};

TEST(CommonThread, FreeOnTerminateFreesTheObjectWhenExecuteEnds) {
  std::atomic<int> destroyed{0};
  // The returned pointer is not kept: the thread may have freed its object before the caller could
  // use it.
  for (int i = 0; i < 20; ++i) NewThread<SelfFreeingThread>(&destroyed);
  // Nobody can call WaitFor on an object that frees itself, so the test polls the counter. The
  // limit of 5000 rounds of a millisecond turns a missing destruction into a failed check and not
  // a hang.
  for (int spins = 0; destroyed < 20 && spins < 5000; ++spins) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_EQ(destroyed, 20);
}

class PriorityProbe : public TCommonThread {
public:
  using TCommonThread::TCommonThread;
  // Stays -1 until Execute has stored a priority index.
  std::atomic<int> Seen{-1};

protected:
  void Execute() override { Seen = CurrentThreadPriority(); }
};

TEST(CommonThread, PriorityIndexesLowerTheThread) {
  // A positive nice value is a lowered priority, which an ordinary process cannot raise again, so
  // the tpNormal case could not be met.
  if (getpriority(PRIO_PROCESS, 0) > 0) GTEST_SKIP() << "the test runs niced already";
  for (const int index : {tpIdle, tpLowest, tpLower, tpNormal}) {
    auto thread = MakeThread<PriorityProbe>(true);
    // Set while the thread is still suspended, so Execute runs at the wanted priority from its
    // first statement.
    thread->SetPriority(index);
    thread->Resume();
    thread->WaitFor();
    EXPECT_EQ(thread->Seen, index);
  }
  auto high = MakeThread<PriorityProbe>(true);
  high->SetPriority(tpTimeCritical);
  high->Resume();
  high->WaitFor();
  EXPECT_EQ(high->Seen, tpNormal) << "raising is not possible; it runs as normal";
}

// ---- TCommonEvent

TEST(CommonEvent, TimedWaitReportsSignalOrTimeOut) {
  // False makes a manual-reset event: it stays signalled for all waits until ResetEvent.
  TCommonEvent event(false);
  EXPECT_EQ(event.WaitFor(10), wrTimeout);
  event.SetEvent();
  // A wait of 0 only polls the state and never blocks.
  EXPECT_EQ(event.WaitFor(0), wrSignaled);
  EXPECT_EQ(event.WaitForever(), wrSignaled) << "a manual-reset event stays set";
  event.ResetEvent();
  EXPECT_EQ(event.WaitFor(0), wrTimeout);
  std::thread setter([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    event.SetEvent();
  });
  // The limit is far above the setter's 20 ms, so a loaded machine does not cause a timeout, while
  // a lost signal still ends the wait.
  EXPECT_EQ(event.WaitFor(10000), wrSignaled);
  setter.join();
}

TEST(CommonEvent, AutoResetLetsOneWaiterThroughPerSet) {
  // True makes an auto-reset event: a successful wait consumes the signal.
  TCommonEvent event(true);
  event.SetEvent();
  EXPECT_EQ(event.WaitFor(0), wrSignaled);
  EXPECT_EQ(event.WaitFor(0), wrTimeout) << "the first wait must reset the event";
  // Each set lets one waiter through and is used up by it; the others wait on.
  std::atomic<int> through{0};
  std::vector<std::thread> waiters;
  for (int i = 0; i < 3; ++i)
    waiters.emplace_back([&] {
      if (event.WaitForever() == wrSignaled) ++through;
    });
  for (int set = 1; set <= 3; ++set) {
    // The next set comes only after the count has reached this one. Sets do not add up: two in a
    // row with no wait between them would release a single waiter, and the join below would never
    // return.
    event.SetEvent();
    while (through < set) std::this_thread::yield();
    EXPECT_EQ(event.WaitFor(0), wrTimeout) << "the waiter that went through reset the event";
  }
  for (auto& w : waiters) w.join();
  EXPECT_EQ(through, 3);
}

// ---- TBinaryData

TEST(BinaryData, HexTextAndStreamFormRoundTrip) {
  TBinaryData data;
  // Digits are read in either case but written in upper case, hence "0AFF" below.
  data.LoadFromHexText("0aFf");
  ASSERT_EQ(data.GetSize(), 2);
  EXPECT_EQ(data.GetBuffer()[0], 0x0A);
  EXPECT_EQ(data.GetBuffer()[1], 0xFF);
  EXPECT_EQ(data.SaveToHexText(), "0AFF");
  TMemoryStream stream;
  data.SaveToStream(stream);
  // The stream form is the length as four bytes, lowest first, then the data: 2, then 0A FF. The
  // explicit 6 is needed because the text contains zero bytes, at which a plain string constructor
  // would stop.
  EXPECT_EQ(stream.ToString(), std::string("\x02\x00\x00\x00\x0A\xFF", 6));
  stream.SetPosition(0);
  TBinaryData copy;
  copy.LoadFromStream(stream);
  EXPECT_EQ(copy.SaveToHexText(), "0AFF");
  copy.Clear();
  EXPECT_EQ(copy.GetBuffer(), nullptr);
  // The two ways hex text can be bad: a character that is no hex digit, and an odd number of
  // digits.
  EXPECT_THROW(copy.LoadFromHexText("0G"), EConvertError);
  EXPECT_THROW(copy.LoadFromHexText("ABC"), EConvertError);
}

TEST(BinaryData, StreamLengthIsCheckedAgainstTheBytesPresent) {
  // Two data bytes follow each length. -5 and 0 load as empty data; 3 and 2000000000 promise more
  // than is there and must raise, the large one without first trusting the number.
  for (const int32_t length : {-5, 0, 3, 2000000000}) {
    TMemoryStream stream;
    stream.WriteInt32(length);
    stream.WriteString("ab");
    stream.SetPosition(0);
    TBinaryData data;
    // Three earlier bytes let the test tell a load that emptied the data from one that left it
    // alone.
    data.SetBuffer("xyz", 3);
    if (length > 2) {
      EXPECT_THROW(data.LoadFromStream(stream), EReadError) << length;
      EXPECT_EQ(data.GetSize(), 3) << "a failed load keeps the old bytes";
    } else {
      data.LoadFromStream(stream);
      EXPECT_EQ(data.GetSize(), 0) << length;
    }
  }
}

// ---- TFileEnumerator

TEST(FileEnumerator, ReportsFilesFoldersAndLinksAsSuch) {
  TempFolder folder;
  WriteFile(folder / "a.txt", "12345");
  WriteFile(folder / "B.TXT", "");
  WriteFile(folder / ".hidden.txt", "");
  mkdir((folder / "sub").c_str(), 0755);
  // The link points to a real folder, so following it would wrongly report a second subfolder.
  symlink((folder / "sub").c_str(), (folder / "link").c_str());
  std::map<std::string, std::pair<bool, bool>> seen;  // name -> (IsFile, IsSubfolder)
  TFileEnumerator all(folder / "*.*", faAnyFile);
  while (all.Next()) seen[all.GetName()] = {all.IsFile(), all.IsSubfolder()};
  EXPECT_EQ(seen["a.txt"], std::make_pair(true, false));
  EXPECT_EQ(seen["sub"], std::make_pair(false, true));
  EXPECT_EQ(seen["."], std::make_pair(false, false));
  EXPECT_EQ(seen[".."], std::make_pair(false, false));
  EXPECT_EQ(seen["link"], std::make_pair(false, false)) << "a link to a folder is neither file nor subfolder";
  EXPECT_TRUE(seen.count(".hidden.txt"));

  std::vector<std::string> texts;
  // With attributes 0 only ordinary visible files are reported, so "sub" and ".hidden.txt" stay
  // out. The mask ignores case, which lets "B.TXT" in.
  TFileEnumerator masked(folder / "*.txt", 0);
  while (masked.Next()) {
    texts.push_back(masked.GetName());
    if (masked.GetName() == "a.txt") {
      EXPECT_EQ(masked.GetSize(), 5u);
      EXPECT_NE(masked.GetTime(), 0u);
    }
  }
  // A folder is listed in no fixed order. Sorting compares bytes, so the capital B comes before
  // the small a.
  std::sort(texts.begin(), texts.end());
  EXPECT_EQ(texts, (std::vector<std::string>{"B.TXT", "a.txt"})) << "no folders or hidden names without asking";
  // Asking again after the end is allowed: it stays false, and the enumerator no longer describes
  // a file.
  EXPECT_FALSE(masked.Next());
  EXPECT_EQ(masked.GetName(), "");
  EXPECT_FALSE(masked.IsFile());

  // A folder that does not exist gives an empty enumeration, not an exception.
  TFileEnumerator none(folder / "missing/*.*", faAnyFile);
  EXPECT_FALSE(none.Next());
}

TEST(FileEnumerator, MasksMatchLikeTheFileDialogs) {
  struct Case {
    const char* name;
    const char* mask;
    bool matches;
  } cases[] = {
      {"Picture.zfr", "*.zfr", true}, {"picture.ZFR", "*.zfr", true}, {"a.zfrx", "*.zfr", false},
      {"noext", "*.*", true},         {"abc", "a?c", true},          {"ac", "a?c", false},
      {"a.b.c", "*.c", true},         {"x", "", false},              {"Copy of x", "Copy*x", true},
  };
  // Beyond ignoring case, the table fixes three rules: "*.*" also takes a name without a dot, "?"
  // stands for exactly one character, and an empty mask matches nothing.
  for (const auto& c : cases) EXPECT_EQ(MatchesMask(c.name, c.mask), c.matches) << c.name << " " << c.mask;
}

TEST(IntervalTimer, MeasuresMillisecondsSinceTheLastStart) {
  TIntervalTimer timer;
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  // The sleep lasts at least 100 ms; asking for 99 leaves room for rounding to whole milliseconds.
  EXPECT_GE(timer.Elapsed(), 99u);
  timer.Reset();
  EXPECT_LT(timer.Elapsed(), 99u) << "Reset restarts the count";
}

// ---- TLogFile

TEST(LogFile, DisabledOrNamelessLogsWriteNothing) {
  TempFolder folder;
  TLogFile disabled(folder / "off.log");
  disabled.FEnabled = false;
  disabled.Add("x");
  TLogFile nameless("");
  nameless.Add("x");
  nameless.AddBlankLine();
  EXPECT_FALSE(std::filesystem::exists(folder / "off.log"));
}

TEST(LogFile, StampedLineHoldsTimeThenThreadThenMessage) {
  TempFolder folder;
  TLogFile log(folder / "server.log");
  log.AddBlankLine();
  EXPECT_FALSE(std::filesystem::exists(folder / "server.log")) << "a blank line does not create the file";
  log.FThreadPrefix = true;
  // Mode 2 writes the time with milliseconds and 0 writes no stamp; mode 1, tested below, writes
  // date and time to the second.
  log.FTimeStampMode = 2;
  log.Add("started");
  log.FThreadPrefix = false;
  log.FTimeStampMode = 0;
  log.AddFmt("%d jobs in %s", 3, "queue");
  log.AddBlankLine();
  const std::string text = ReadFile(folder / "server.log");
  // The pattern covers the whole file, so it also proves that the early blank line left no trace
  // and that lines end in CR LF on this platform too.
  const std::regex stamped(R"(^\d{1,2}:\d\d:\d\d\.\d{3}: Thread \d+: started\r\n3 jobs in queue\r\n\r\n$)");
  EXPECT_TRUE(std::regex_match(text, stamped)) << text;
  // Clear removes the file itself and does not just empty it.
  log.Clear();
  EXPECT_FALSE(std::filesystem::exists(folder / "server.log"));
}

TEST(LogFile, DateStampAndUnwritableFile) {
  TempFolder folder;
  TLogFile log(folder / "a.log");
  log.FTimeStampMode = 1;
  log.Add("m");
  EXPECT_TRUE(std::regex_match(ReadFile(folder / "a.log"), std::regex(R"(^\d+/\d+/\d{4} \d+:\d\d:\d\d: m\r\n$)")))
      << ReadFile(folder / "a.log");
}

TEST(LogFile, AMissingFolderIsCreated) {
  TempFolder folder;
  TLogFile log(folder / "missing/folder/b.log");
  log.AddBlankLine();
  EXPECT_FALSE(std::filesystem::exists(folder / "missing")) << "a blank line creates nothing";
  // The first real line creates both levels of the path as well as the file.
  log.Add("kept");
  EXPECT_EQ(ReadFile(folder / "missing/folder/b.log"), "kept\r\n");
}

TEST(LogFile, ALogThatCannotBeWrittenSaysSoOnce) {
  TempFolder folder;
  // Makes "plain/x.log" impossible: its parent is an ordinary file, so neither the folder nor the
  // log can be created.
  std::ofstream(folder / "plain") << "a file where a folder should be";
  ::mkfifo((folder / "fifo").c_str(), 0600);
  for (const std::string name : {"plain/x.log", "fifo"}) {
    TLogFile log(folder / name);
    // A pipe without a reader would hold up a writer that waits for one: the lines go elsewhere.
    std::atomic<bool> done{false};
    // The log is written on a second thread so that a call that blocks holds up only that thread
    // and the test can still report it.
    std::thread writer([&] {
      testing::internal::CaptureStderr();
      log.Add("one");
      log.Add("two");
      log.AddBlankLine();
      const std::string said = testing::internal::GetCapturedStderr();
      // Three writes fail, but only one line may reach the error output.
      EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << name << ": " << said;
      EXPECT_NE(said.find("cannot write the log file"), std::string::npos) << name << ": " << said;
      done = true;
    });
    // Waits at most 400 x 5 ms, about two seconds.
    for (int i = 0; i < 400 && !done; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_TRUE(done) << name << ": the log waited";
    if (!done) {
      // Sets the writer free for the test to end.
      const int reader = ::open((folder / "fifo").c_str(), O_RDONLY | O_NONBLOCK);
      // The thread must be joined on both branches, since destroying a std::thread that is still
      // joinable ends the process.
      writer.join();
      ::close(reader);
    } else {
      writer.join();
    }
  }
}

TEST(LogFile, AFullLogRollsOverToOneOlderFile) {
  TempFolder folder;
  TLogFile log(folder / "s.log");
  SetLogFileSizeLimit(folder / "s.log", 100);
  for (int i = 0; i < 10; ++i) log.Add("line " + std::to_string(i) + std::string(20, '.'));  // 28 bytes
  // Three lines a file: 0-2, 3-5, 6-8 rolled over, 9 in the new one.
  EXPECT_EQ(ReadFile(folder / "s.log"), "line 9" + std::string(20, '.') + "\r\n");
  const std::string older = ReadFile(folder / "s.log.1");
  EXPECT_EQ(older.find("line 6"), 0u) << older;
  EXPECT_EQ(older.size(), 84u);
  EXPECT_FALSE(std::filesystem::exists(folder / "s.log.2"));
}

TEST(LogFile, ThreadsWriteWholeLines) {
  TempFolder folder;
  TLogFile log(folder / "t.log");
  std::vector<std::thread> writers;
  for (int t = 0; t < 4; ++t)
    writers.emplace_back([&, t] {
      for (int i = 0; i < 100; ++i) log.Add("writer " + std::to_string(t) + " line " + std::to_string(i));
    });
  for (auto& w : writers) w.join();
  std::istringstream lines(ReadFile(folder / "t.log"));
  std::string line;
  int count = 0;
  while (std::getline(lines, line)) {
    // getline takes off the LF but leaves the CR, so the pattern ends in one. Two lines mixed
    // together would not match.
    ASSERT_TRUE(std::regex_match(line, std::regex(R"(writer \d line \d+\r)"))) << line;
    ++count;
  }
  EXPECT_EQ(count, 400);
}

// ---- TProgramVersion

TEST(ProgramVersion, ParsesTheVersionTexts) {
  struct Case {
    const char* text;
    int major, minor, release, beta;
    bool press;
  } cases[] = {
      {"5.04", 5, 0, 4, 0, false},         {"5.04 beta 3", 5, 0, 4, 3, false},
      {"5.04 beta 12 press", 5, 0, 4, 12, true}, {"5", 5, 0, 0, 0, false},
      {"5.0x", 5, 0, 0, 0, false},         {"5.04 beta 3 press", 5, 0, 4, 0, true},
      {"6.1", 6, 1, 0, 0, false},          {"12.34 beta x", 12, 3, 4, 0, false},
  };
  // After the dot the first digit is the minor number and the second the release: "12.34" gives
  // 12, 3 and 4. Parts that are missing or unreadable at the end count as 0, as in "6.1" or
  // "5.0x".
  for (const auto& c : cases) {
    TProgramVersion version;
    version.Parse(c.text);
    EXPECT_EQ(version.FMajor, c.major) << c.text;
    EXPECT_EQ(version.FMinor, c.minor) << c.text;
    EXPECT_EQ(version.FRelease, c.release) << c.text;
    EXPECT_EQ(version.FBeta, c.beta) << c.text;
    EXPECT_EQ(version.FPressPreview, c.press) << c.text;
  }
}

TEST(ProgramVersion, InvalidTextsRaiseAndAssignNothing) {
  for (const char* text : {"x.04", "5.x4", "", "5 beta 3", ".5", "-1.04"}) {
    // Every field starts with a value other than zero, so a parse that stored anything before
    // failing would show in the text compared below.
    TProgramVersion version(4, 1, 2, 7, true);
    try {
      version.Parse(text);
      ADD_FAILURE() << "no error for '" << text << "'";
    } catch (const EProgramVersionError& error) {
      EXPECT_EQ(error.Message(), std::string("'") + text + "' is not a valid version number");
    }
    EXPECT_EQ(version.ToString(), "4.12 beta 7 (press preview)") << text;
  }
}

TEST(ProgramVersion, TextForm) {
  EXPECT_EQ(TProgramVersion(5, 0, 4).ToString(), "5.04");
  // Minor and release are written side by side without a second dot, so 6, 1, 2 reads "6.12", the
  // form Parse takes apart again.
  EXPECT_EQ(TProgramVersion(6, 1, 2, 12).ToString(), "6.12 beta 12");
  EXPECT_EQ(TProgramVersion(6, 1, 2, 12, true).ToString(), "6.12 beta 12 (press preview)");
  EXPECT_EQ(TProgramVersion(5, 0, 4, 0, true).ToString(), "5.04 (press preview)");
  EXPECT_TRUE(TProgramVersion(5, 0, 4, 1).IsBeta());
  // Only a beta number above zero counts as a beta.
  EXPECT_FALSE(TProgramVersion(5, 0, 4, -1).IsBeta());
}

TEST(ProgramVersion, StreamFormIsTwentyFiveBytes) {
  TMemoryStream stream;
  TProgramVersion(5, 0, 4, 3, true).SaveToStream(stream);
  // Six 4-byte integers, lowest byte first, and one flag byte make 25: the mark -100 (9C FF FF
  // FF), record version 1, then major 5, minor 0, release 4, beta 3 and the press flag. The length
  // is given because of the zero bytes inside.
  const std::string expected("\x9C\xFF\xFF\xFF\x01\0\0\0\x05\0\0\0\0\0\0\0\x04\0\0\0\x03\0\0\0\x01", 25);
  EXPECT_EQ(stream.ToString(), expected);
  stream.SetPosition(0);
  TProgramVersion read;
  read.ReadFromStream(stream);
  EXPECT_EQ(read.ToString(), "5.04 beta 3 (press preview)");
}

TEST(ProgramVersion, DamagedStreamsRaiseAndLeaveTheVersion) {
  // Builds a record with a chosen mark and record version. The body after them is 17 bytes when
  // complete, four integers and the flag; filled with ones, it would visibly change the version if
  // any of it were stored.
  auto streamOf = [](int32_t mark, int32_t recordVersion, int extra) {
    auto stream = std::make_unique<TMemoryStream>();
    stream->WriteInt32(mark);
    stream->WriteInt32(recordVersion);
    for (int i = 0; i < extra; ++i) stream->WriteByte(1);
    stream->SetPosition(0);
    return stream;
  };
  TProgramVersion version(5, 0, 4);
  try {
    version.ReadFromStream(*streamOf(-100, 2, 17));
    ADD_FAILURE() << "record version 2 accepted";
  } catch (const EProgramVersionError& error) {
    EXPECT_EQ(error.Message(), "Invalid version number on stream");
  }
  EXPECT_THROW(version.ReadFromStream(*streamOf(100, 1, 17)), EProgramVersionError);
  // Mark and record version are right here, so the reader gets as far as the missing flag byte.
  // The fields read before it must not have reached the object.
  EXPECT_THROW(version.ReadFromStream(*streamOf(-100, 1, 16)), EReadError) << "one byte short";
  EXPECT_EQ(version.ToString(), "5.04");
}

TEST(ProgramVersion, CompareOrdersReleasesAfterBetas) {
  struct Case {
    TProgramVersion a, b;
    int expected;
  } cases[] = {
      {{5, 0, 4}, {5, 0, 4}, 0},           {{5, 0, 4}, {5, 0, 3}, 1},     {{5, 0, 4}, {5, 1, 0}, -1},
      {{4, 9, 9}, {5, 0, 0}, -1},          {{5, 0, 4, 2}, {5, 0, 4}, -1}, {{5, 0, 4, 2}, {5, 0, 4, 10}, -1},
      {{5, 0, 4, 0, true}, {5, 0, 4}, 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(TProgramVersion::Compare(c.a, c.b), c.expected) << c.a.ToString() << " vs " << c.b.ToString();
    // Swapping the arguments must turn the sign round; equal versions give 0 both ways.
    EXPECT_EQ(TProgramVersion::Compare(c.b, c.a), -c.expected);
  }
}

}  // namespace
}  // namespace zv
