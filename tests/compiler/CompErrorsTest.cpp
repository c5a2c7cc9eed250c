/*
 * Checks the message tables, error ids and error manager of the compiler. The first tests compare
 * texts and names with literal codes and build ECompileError objects by hand. The next follows
 * source positions into numbered lists, whose ids the manager later turns back into a file and a
 * position. The remaining tests share a fixture that owns a manager of its own, supplies its
 * settings and counts its notifications; they cover the message limit, filtering by source,
 * sorting of warnings, and calls from several threads.
 */
#include "compiler/CompErrors.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

namespace zv {
namespace {

// The rows give codes as plain numbers, so renumbering an enum fails here even if texts and names
// move along with it. Punctuation counts too: the warning "Keyword not allowed here." ends in a
// period, while the compile error with the same words has none.
TEST(CompErrorsTest, TextsAreExactIncludingTheirQuirks) {
  struct Case {
    int32_t code;
    const char* name;
    const char* text;
  };
  const Case errors[] = {
      {0, "ceNone", ""},
      {1, "ceNoStartLabel", "Initial label expected"},
      {6, "ceUnterminatedString", "Unterminated string (\" expected)"},
      {14, "ceKeywordMisplaced", "Keyword not allowed here"},
      {13, "cePipeExpected", "'|' expected"},
      {17, "ceCommaExpected", "',' or end of line expected"},
      {29, "ceInvalidSetting", "Invalid setting"},
      {46, "ceWritePredefined", "Predefined symbol is not writeable"},
      {61, "ceDirectiveElseMisplaced", "$ELSE without $IFDEF is not allowed"},
      {87, "ceCircularParams", "Circular parameter usage is not allowed"},
  };
  for (const Case& c : errors) {
    EXPECT_EQ(CompileErrorText(c.code), c.text) << c.name;
    EXPECT_EQ(CompileErrorName(c.code), c.name);
  }
  const Case warnings[] = {
      {0, "cwNone", ""},
      {1, "cwResultIgnored", "Result of expression is ignored."},
      {10, "cwKeywordMisplaced", "Keyword not allowed here."},
      {11, "cwDuplicateParameter", "Duplicate parameter definition"},
      {14, "cwInvalidSetting", "Invalid setting"},
  };
  for (const Case& c : warnings) {
    EXPECT_EQ(CompileWarningText(c.code), c.text) << c.name;
    EXPECT_EQ(CompileWarningName(c.code), c.name);
  }
  const Case runTime[] = {
      {0, "reNone", ""},
      {1, "reArrayIndexOutOfBounds", "Array index out of bounds."},
      {3, "reNullObjectReferenceAccess", "Null object reference access"},
      {4, "reStorageExceeded", "Storage exceeds 2 GB"},
      {6, "reStackOverflow", "Stack overflow"},
  };
  for (const Case& c : runTime) {
    EXPECT_EQ(RunTimeErrorText(c.code), c.text) << c.name;
    EXPECT_EQ(RunTimeErrorName(c.code), c.name);
  }
}

TEST(CompErrorsTest, CodesOutsideTheTablesHaveEmptyTexts) {
  // Probes both sides of each table. 88, 15 and 7 are past the end, where the lookup has to give
  // an empty text rather than read beyond the table; 88, for instance, follows ceCircularParams at
  // 87.
  for (int32_t code : {-1, 88, 1000}) EXPECT_EQ(CompileErrorText(code), "");
  for (int32_t code : {-1, 15}) EXPECT_EQ(CompileWarningText(code), "");
  for (int32_t code : {-1, 7}) EXPECT_EQ(RunTimeErrorText(code), "");
  // Every value inside the tables has a name and, but for the first, a text.
  for (int32_t code = 1; code < CompileErrorCount; ++code) EXPECT_NE(CompileErrorText(code), "") << code;
  for (int32_t code = 1; code < CompileWarningCount; ++code) EXPECT_NE(CompileWarningText(code), "") << code;
  for (int32_t code = 1; code < RunTimeErrorCount; ++code) EXPECT_NE(RunTimeErrorText(code), "") << code;
}

TEST(CompErrorsTest, CompileErrorMessageJoinsTheDetailOnlyWhenGiven) {
  // With an empty detail the message is the bare table text, with no separator left at its end. In
  // the second error the detail '?' follows the text.
  ECompileError plain(ceTypeError, "", {3, 4});
  EXPECT_STREQ(plain.what(), "Incompatible types");
  EXPECT_EQ(plain.Code(), ceTypeError);
  EXPECT_EQ(plain.Position(), (TSourcePosition{3, 4}));
  ECompileError detailed(ceInvalidChar, "'?'", {0, 1});
  EXPECT_EQ(detailed.Message(), "Invalid character encountered: '?'");
  // The first name sticks: the second call finds "a.zfm" already set and changes nothing, so an
  // outer handler can offer its own name without hiding the file where the error arose.
  detailed.SetFileNameIfEmpty("a.zfm");
  detailed.SetFileNameIfEmpty("b.zfm");
  EXPECT_EQ(detailed.FileName(), "a.zfm");
  EXPECT_EQ(FirstNonEmpty("", "b"), "b");
  EXPECT_EQ(FirstNonEmpty("a", "b"), "a");
}

// An id combines the list and the entry in it: list index * 1024 + entry. Entry 1 of list 0 has id
// 1, and entry 0 of list 2 has id 2048. This is why a list holds at most 1024 positions.
TEST(CompErrorsTest, PositionIdentifiersShareRepeatsAndOverflowIntoANextList) {
  TErrorManager manager;
  auto first = manager.NewPositionList("f.zfm");
  auto other = manager.NewPositionList("g.zfm");
  ASSERT_EQ(first->ListIndex(), 0);
  ASSERT_EQ(other->ListIndex(), 1);
  EXPECT_EQ(first->GetPositionId({1, 1}), 0);
  EXPECT_EQ(first->GetPositionId({1, 1}), 0);
  EXPECT_EQ(first->GetPositionId({1, 2}), 1);
  // Ids 0 and 1 are taken above, so these 1022 new positions get ids 2 to 1023 and fill the list
  // exactly.
  for (int32_t i = 2; i < 1024; ++i) EXPECT_EQ(first->GetPositionId({i, 0}), i);
  // The 1025th distinct position goes to a new list of the same file, in the next free slot.
  const int32_t id = first->GetPositionId({5000, 7});
  ASSERT_NE(first->NextList(), nullptr);
  EXPECT_EQ(first->NextList()->FileName(), "f.zfm");
  // Slots 0 and 1 belong to first and other, which leaves 2 for the overflow list.
  EXPECT_EQ(first->NextList()->ListIndex(), 2);
  EXPECT_EQ(id, 2 * 1024);
  EXPECT_EQ(first->NextList()->GetPosition(id), (TSourcePosition{5000, 7}));
  EXPECT_EQ(first->GetPosition(1), (TSourcePosition{1, 2}));
  // A freed list leaves its slot to the next new list.
  other.reset();
  auto reused = manager.NewPositionList("h.zfm");
  // Slots 0 and 2 are still held by first and its next list, so the new list fills the gap instead
  // of taking slot 3.
  EXPECT_EQ(reused->ListIndex(), 1);
}

// A listener method that runs a test's code.
struct TListener {
  // Has to be set before the listener is added to a manager, because calling an empty
  // std::function throws.
  std::function<void()> Code;
  void Changed(TObject*) { Code(); }
};

// The fixture is itself the settings provider, so a test changes the manager's behavior by writing
// to the settings field, even between two messages.
struct ManagerFixture : ::testing::Test, IErrorManagerSettings {
  TErrorManager manager;
  // Only the addresses are used, as the identities of two different sources; the values play no
  // part.
  int source = 0, otherSource = 0;
  TErrorManagerSettings settings;
  IErrorManagerSettings* previousSettings = nullptr;
  int notifications = 0;
  TListener counter{[this] { ++notifications; }};
  TListener extra;

  TErrorManagerSettings GetErrorManagerSettings() override { return settings; }
  void SetUp() override {
    // The provider is installed outside the fixture, so the former one is kept and put back in
    // TearDown. Otherwise the installed pointer would outlive this object.
    previousSettings = InstallErrorManagerSettings(this);
    manager.Add(MakeMethod<&TListener::Changed>(&counter));
  }
  void TearDown() override { InstallErrorManagerSettings(previousSettings); }
};

TEST_F(ManagerFixture, RunTimeMessagesStopAfterTheLimitUntilCleared) {
  settings.RunTimeMessageCount = 10;
  manager.SetSource(&source, "test");
  for (int i = 0; i < 20; ++i) manager.AddPrintMessage(&source, -1, "line " + std::to_string(i));
  ASSERT_EQ(manager.Count(), 12);
  EXPECT_EQ(manager.GetMessage(10).Text, "line 10");
  const TCompilerMessage last = manager.GetMessage(11);
  EXPECT_EQ(last.Text, "Too many messages.");
  EXPECT_EQ(last.Kind, TCompilerMessage::mkRunTime);
  EXPECT_EQ(last.RunTimeCode, reNone);
  // -1 stands for a closed list, as opposed to a number of messages. ClearRunTimeMessages leaves
  // this state, so the message added after it is listed again.
  EXPECT_EQ(manager.RunTimeMessageCount(), -1);
  manager.ClearRunTimeMessages();
  EXPECT_EQ(manager.Count(), 0);
  manager.AddPrintMessage(&source, -1, "again");
  EXPECT_EQ(manager.Count(), 1);
}

TEST_F(ManagerFixture, OnlyGraveRunTimeErrorsOfOtherSourcesAreListed) {
  manager.SetSource(&source, "current");
  // Of these three messages from a source that isn't current, the index error and the compile
  // error are dropped. Running out of memory is listed all the same.
  manager.AddCodeRunTimeError(&otherSource, -1, reArrayIndexOutOfBounds);
  manager.AddCodeRunTimeError(&otherSource, -1, reOutOfMemory);
  manager.AddMessage(&otherSource, ceTypeError, {1, 1}, "x", "f");
  ASSERT_EQ(manager.Count(), 1);
  EXPECT_EQ(manager.GetMessage(0).Text, "Out of memory");
  EXPECT_EQ(manager.GetMessage(0).RunTimeCode, reOutOfMemory);
}

TEST_F(ManagerFixture, RunTimeMessageTakesFileAndPositionFromItsIdentifier) {
  manager.SetSource(&source, "current");
  auto list = manager.NewPositionList("lib.zfm");
  // Takes entry 0, so the id under test is that of a later entry and a lookup that ignored the
  // entry would give {9, 9}.
  list->GetPositionId({9, 9});
  const int32_t id = list->GetPositionId({12, 3});
  manager.AddCodeRunTimeError(&source, id, reNullObjectReferenceAccess);
  const TCompilerMessage message = manager.GetMessage(0);
  EXPECT_EQ(message.FileName, "lib.zfm");
  EXPECT_EQ(message.Position, (TSourcePosition{12, 3}));
  EXPECT_EQ(message.Text, "Null object reference access");
  // An identifier of a freed list keeps the given position instead of reading freed memory.
  list.reset();
  // The id no longer leads to a list, so the position and the file name passed along with it are
  // used.
  manager.AddRunTimeMessage(&source, id, reNone, "late", {1, 2}, "given");
  EXPECT_EQ(manager.GetMessage(1).FileName, "given");
}

TEST_F(ManagerFixture, SetSourceClearsOnlyForAnotherSource) {
  manager.AddMessage(nullptr, ceTypeError, {1, 0}, "kept", "");
  // Without a current source, making nil current again keeps the messages; ClearFor clears them.
  manager.SetSource(nullptr, "");
  EXPECT_EQ(manager.Count(), 1);
  manager.ClearFor(nullptr);
  EXPECT_EQ(manager.Count(), 0);
  manager.SetSource(&source, "caption");
  manager.AddMessage(&source, ceTypeError, {1, 0}, "error", "");
  const int before = notifications;
  // Setting the current source again is no change at all: messages and caption stay, and listeners
  // aren't called.
  manager.SetSource(&source, "other caption");
  EXPECT_EQ(manager.Count(), 1);
  EXPECT_EQ(manager.Caption(), "caption");
  EXPECT_EQ(notifications, before);
  // Releasing a source that isn't current leaves the list alone; releasing the current one clears
  // the messages and the source.
  manager.ReleaseSource(&otherSource);
  EXPECT_EQ(manager.Count(), 1);
  manager.ReleaseSource(&source);
  EXPECT_EQ(manager.Count(), 0);
  EXPECT_EQ(manager.CurrentSource(), nullptr);
}

TEST_F(ManagerFixture, WarningsAreSortedIntoPlaceAndFollowTheSetting) {
  manager.SetSource(&source, "c");
  manager.AddMessage(&source, ceTypeError, {5, 2}, "error", "");
  manager.AddWarning(&source, cwVariableNeverUsed, "", {7, 0});
  // Shares its position with the error added first, yet ends up ahead of it. The final order is
  // {2, 9}, this warning, the error at {5, 2}, then {7, 0}.
  manager.AddWarning(&source, cwResultIgnored, "", {5, 2});
  manager.AddWarning(&source, cwBoolConversion, "", {2, 9});
  ASSERT_EQ(manager.Count(), 4);
  EXPECT_EQ(manager.GetMessage(0).WarningCode, cwBoolConversion);
  EXPECT_EQ(manager.GetMessage(1).WarningCode, cwResultIgnored);
  EXPECT_EQ(manager.GetMessage(1).Text, "Result of expression is ignored.");
  EXPECT_EQ(manager.GetMessage(2).ErrorCode, ceTypeError);
  EXPECT_EQ(manager.GetMessage(3).WarningCode, cwVariableNeverUsed);
  // The setting is consulted as each warning arrives, so it stops the next one but leaves the four
  // listed messages in place.
  settings.GenerateWarnings = false;
  manager.AddWarning(&source, cwResultIgnored, "", {1, 1});
  EXPECT_EQ(manager.Count(), 4);
}

TEST_F(ManagerFixture, ListenersRunWithoutTheMessageLock) {
  manager.SetSource(&source, "c");
  // While this listener runs, another thread's message must land: a listener that waits for a
  // calculation thread's message would deadlock if the manager held its message lock meanwhile.
  std::atomic<bool> started{false};
  bool landedWhileNotifying = false;
  std::thread adder;
  extra.Code = [&] {
    // Without this guard the second notification would assign a new thread to an adder that is
    // still joinable, which terminates the process.
    if (started.exchange(true)) return;  // the adder's own notification
    adder = std::thread([&] { manager.AddPrintMessage(&source, -1, "from another thread"); });
    // Waits on the message itself; the bound only turns a deadlock into a failure.
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (manager.Count() < 2 && std::chrono::steady_clock::now() < giveUp) std::this_thread::yield();
    landedWhileNotifying = manager.Count() == 2;
  };
  // Added only once Code is set. The join below relies on AddPrintMessage calling its listeners
  // before it returns, since adder is started in there.
  manager.Add(MakeMethod<&TListener::Changed>(&extra));
  manager.AddPrintMessage(&source, -1, "first");
  adder.join();
  EXPECT_TRUE(landedWhileNotifying);
  EXPECT_EQ(manager.Count(), 2);
}

TEST_F(ManagerFixture, MessagesFromManyThreadsAreAllKept) {
  // Far above the 8 * 200 = 1600 messages of this test, so the limit can't cut any off.
  settings.RunTimeMessageCount = 1000000;
  manager.SetSource(&source, "c");
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t)
    threads.emplace_back([&] {
      for (int i = 0; i < 200; ++i) manager.AddCodeRunTimeError(&source, -1, reArrayIndexOutOfBounds);
    });
  for (int i = 0; i < 200; ++i) {
    // The lock spans Count and GetMessage so that the index still fits the list when it is used.
    // Both are called while this thread holds the lock, so they must not block on it.
    manager.Lock();
    const int32_t count = manager.Count();
    // The threads may not have added anything yet, and an empty list would give index -1.
    if (count > 0) {
      EXPECT_EQ(manager.GetMessage(count - 1).RunTimeCode, reArrayIndexOutOfBounds);
    }
    manager.Unlock();
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(manager.Count(), 1600);
}

}  // namespace
}  // namespace zv
