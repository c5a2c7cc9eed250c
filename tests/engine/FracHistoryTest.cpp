/*
 * Checks the undo list and the per-layer data streams attached to its states. The list part covers
 * capacity, the cursor moved by undo, redo and jumps, the change event and the error messages. In
 * the data part a state that has not written a stream reads the content of a neighbouring state,
 * and a manager drops held content once it exceeds a byte budget. The fixture has its own manager,
 * so budgets set there do not touch the shared one.
 */
#include "engine/FracHistory.h"

#include <gtest/gtest.h>

#include <pthread.h>

#include <functional>
#include <string>

namespace zv {
namespace {

std::string ReadAll(TStream& stream) {
  stream.SetPosition(0);
  std::string text(static_cast<size_t>(stream.GetSize()), '\0');
  // Cut to the count actually read: a stream whose content was dropped then yields an empty
  // string, not zero bytes.
  text.resize(static_cast<size_t>(stream.Read(text.data(), static_cast<int64_t>(text.size()))));
  return text;
}

// Writes the stream's whole content anew, as a layer stores its data.
void WriteAll(THistoryDataStream& stream, const std::string& text) {
  // Emptied first, so a shorter text leaves no tail of the older one behind.
  stream.SetSize(0);
  stream.WriteString(text);
}

void ExpectHistoryError(const std::function<void()>& action, const std::string& message) {
  try {
    action();
    ADD_FAILURE() << "expected \"" << message << "\"";
  } catch (const EHistoryError& error) {
    EXPECT_EQ(error.Message(), message);
  }
}

// Runs the work on a thread with a 1 MiB stack, as calculation and worker threads may have.
void RunOnSmallStack(const std::function<void()>& work) {
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  pthread_attr_setstacksize(&attributes, 1 << 20);
  pthread_t thread;
  // A lambda without captures converts to the plain function pointer pthread_create takes. The
  // work travels as a bare address, which stays valid because the thread is joined before this
  // function returns.
  auto body = [](void* data) -> void* {
    (*static_cast<const std::function<void()>*>(data))();
    return nullptr;
  };
  // A failed ASSERT leaves only this helper; the calling test runs on and has to notice that the
  // work was not done.
  ASSERT_EQ(pthread_create(&thread, &attributes, body, const_cast<std::function<void()>*>(&work)), 0);
  pthread_join(thread, nullptr);
  pthread_attr_destroy(&attributes);
}

struct HistoryChangeCounter {
  int Count = 0;
  void Changed(TObject*) { ++Count; }
};

// ---- the list

TEST(THistoryList, TheAdditionPastCapacityDropsTheOldestState) {
  THistoryList list(64, false);
  for (int i = 1; i <= 65; ++i) list.Add("Step " + std::to_string(i), "text " + std::to_string(i));
  EXPECT_EQ(list.Count(), 64);
  // With 65 additions to 64 places, Step 1 is gone: index 0 holds Step 2 and index 63 holds Step
  // 65.
  EXPECT_EQ(list.Items(0).Caption, "Step 2");
  EXPECT_EQ(list.Items(63).Text, "text 65");
  EXPECT_EQ(list.Current(), 63);
}

TEST(THistoryList, AddingAfterUndoDiscardsTheRedoStates) {
  THistoryList list(10, false);
  for (const char* caption : {"a", "b", "c", "d"}) list.Add(caption, caption);
  list.Undo();
  list.Undo();
  EXPECT_TRUE(list.CanRedo());
  // Two undos moved the cursor from d to b. Adding here discards c and d, so the list becomes a,
  // b, e.
  list.Add("e", "e");
  ASSERT_EQ(list.Count(), 3);
  EXPECT_EQ(list.Items(2).Caption, "e");
  EXPECT_FALSE(list.CanRedo());
  EXPECT_TRUE(list.CanUndo());
}

TEST(THistoryList, GoToFiresTheChangeEventOnlyWhenTheStateChanges) {
  THistoryList list(10, false);
  HistoryChangeCounter counter;
  list.OnChange = [&counter](TObject* sender) { counter.Changed(sender); };
  list.Add("a", "a");
  list.Add("b", "b");
  EXPECT_EQ(counter.Count, 0) << "adding is no jump";
  list.GoTo(1);
  EXPECT_EQ(counter.Count, 0);
  list.GoTo(0);
  EXPECT_EQ(counter.Count, 1);
  list.Undo();  // already at the first state
  list.Redo();
  list.Redo();  // already at the last state
  // One event came from GoTo(0) and one from the first Redo. The Undo at the start and the second
  // Redo at the end changed nothing and stay silent.
  EXPECT_EQ(counter.Count, 2);
  EXPECT_EQ(list.Current(), 1);
}

TEST(THistoryList, OutOfRangeAndEmptyListsRaiseTheirMessages) {
  THistoryList list(10, false);
  ExpectHistoryError([&] { list.Current(); }, "No items in history list");
  ExpectHistoryError([&] { list.GoTo(0); }, "History list index out of range");
  list.Add("a", "a");
  ExpectHistoryError([&] { list.GoTo(1); }, "History list index out of range");
  ExpectHistoryError([&] { list.GoTo(-1); }, "History list index out of range");
  ExpectHistoryError([&] { list.Items(1); }, "History list index out of range");
  EXPECT_FALSE(list.CanUndo());
  EXPECT_FALSE(list.CanRedo());
}

TEST(THistoryList, ADisabledListIgnoresAdditions) {
  THistoryList list(10, false);
  list.SetEnabled(false);
  list.Add("a", "a");
  EXPECT_EQ(list.Count(), 0);
  list.SetEnabled(true);
  list.Add("b", "b");
  EXPECT_EQ(list.Count(), 1);
}

TEST(THistoryList, KeepCurrentOnlyLeavesTheCurrentStateAtIndexZero) {
  THistoryList list(10, false);
  for (const char* caption : {"a", "b", "c"}) list.Add(caption, caption);
  list.Undo();
  list.KeepCurrentOnly();
  ASSERT_EQ(list.Count(), 1);
  EXPECT_EQ(list.Items(0).Caption, "b");
  // The cursor stood at index 1. With a removed from in front of b, it has to move to 0 as well.
  EXPECT_EQ(list.Current(), 0);
}

// ---- history data

class HistoryData : public ::testing::Test {
protected:
  // A budget of 2^40 bytes keeps anything from being dropped until a test lowers it. Declared
  // before List, which holds a pointer to it, so that it is destroyed after the list.
  THistoryDataManager Manager{int64_t{1} << 40};
  THistoryList List{100, true, &Manager};

  // A new state whose data has one stream per layer.
  void AddState(const std::string& caption, int layers = 1) {
    List.Add(caption, caption);
    // A state added after another already has that state's streams, so the loop below inserts only
    // what is lacking; for a first state that is one per layer.
    THistoryDataList& data = *List.Items(List.Current()).Data;
    while (data.Count() < layers) data.InsertStream(data.Count());
  }
  THistoryDataStream& Stream(int state, int layer = 0) { return List.Items(state).Data->GetStream(layer); }
};

TEST_F(HistoryData, AStreamOfANewStateSharesTheNeverWrittenPreviousStreamOnceWritten) {
  AddState("first");
  AddState("second");
  ExpectHistoryError([&] { ReadAll(Stream(1)); }, "History stream is still empty");
  ExpectHistoryError([&] { ReadAll(Stream(0)); }, "History stream is still empty");
  // Sharing works backwards too: neither state has content yet, so the first write, made in the
  // later one, serves both.
  WriteAll(Stream(1), "layer data");
  EXPECT_EQ(ReadAll(Stream(1)), "layer data");
  EXPECT_EQ(ReadAll(Stream(0)), "layer data") << "the earlier state reads the later state's content";
}

TEST_F(HistoryData, AWrittenStreamIsSharedUntilTheNewStateWritesItsOwn) {
  AddState("first");
  WriteAll(Stream(0), "old");
  AddState("second");
  EXPECT_TRUE(Stream(1).IsWritten());
  EXPECT_EQ(ReadAll(Stream(1)), "old");
  // Until this write the second state reads the first one's content. Writing gives it content of
  // its own and leaves the earlier text alone.
  WriteAll(Stream(1), "new");
  EXPECT_EQ(ReadAll(Stream(1)), "new");
  EXPECT_EQ(ReadAll(Stream(0)), "old");
}

TEST_F(HistoryData, DroppingTheOldestStateKeepsTheContentItsSuccessorShared) {
  THistoryList list(2, true, &Manager);
  list.Add("a", "a");
  list.Items(0).Data->InsertStream(0);
  WriteAll(list.Items(0).Data->GetStream(0), "shared");
  list.Add("b", "b");
  list.Add("c", "c");  // frees "a", which "b" read through
  ASSERT_EQ(list.Count(), 2);
  EXPECT_EQ(ReadAll(list.Items(0).Data->GetStream(0)), "shared");
  EXPECT_EQ(ReadAll(list.Items(1).Data->GetStream(0)), "shared");
}

TEST_F(HistoryData, DiscardedRedoStatesLeaveTheirContentWithTheCurrentState) {
  AddState("first");
  AddState("second");
  WriteAll(Stream(1), "written later");
  List.Undo();
  // The new state takes index 1, so Stream(1) below belongs to third, which reads through first.
  // The content of second must pass to first before second is freed.
  AddState("third");  // frees "second", which held the content of "first"
  EXPECT_EQ(ReadAll(Stream(0)), "written later");
  EXPECT_EQ(ReadAll(Stream(1)), "written later");
}

TEST_F(HistoryData, StreamsFollowTheirLayersThroughInsertMoveAndDelete) {
  AddState("first", 3);
  for (int layer = 0; layer < 3; ++layer) WriteAll(Stream(0, layer), "layer " + std::to_string(layer));
  THistoryDataList& data = *List.Items(0).Data;
  // Layers 0, 1, 2 become 2, 0, 1 after the move, then 2, 1 after the delete, and finally 2, new,
  // 1. The inserted stream starts unwritten and inherits nothing from its neighbours.
  data.MoveStream(2, 0);
  data.DeleteStream(1);
  data.InsertStream(1);
  ASSERT_EQ(data.Count(), 3);
  EXPECT_EQ(ReadAll(data.GetStream(0)), "layer 2");
  EXPECT_FALSE(data.GetStream(1).IsWritten());
  EXPECT_EQ(ReadAll(data.GetStream(2)), "layer 1");
  ExpectHistoryError([&] { data.GetStream(3); }, "History list index out of range");
}

TEST_F(HistoryData, DeletingAStreamThatALaterStateReadsKeepsItsContentThere) {
  AddState("first");
  WriteAll(Stream(0), "kept");
  AddState("second");
  List.Items(0).Data->DeleteStream(0);
  EXPECT_EQ(ReadAll(Stream(1)), "kept");
}

TEST_F(HistoryData, OverTheBudgetTheLeastRecentlyUsedHeldDataIsDroppedFirst) {
  Manager.SetBudget(250);
  for (const char* caption : {"a", "b", "c"}) {
    AddState(caption);
    WriteAll(Stream(List.Current()), std::string(100, *caption));
  }
  // "a" and "b" are held (200 bytes), "c" is current and in use.
  AddState("d");  // "c" is held too: 300 bytes, so "a" goes
  EXPECT_EQ(Stream(0).Data().GetState(), hdDropped);
  EXPECT_EQ(Stream(1).Data().GetState(), hdHeld);
  EXPECT_EQ(Stream(2).Data().GetState(), hdHeld);
  EXPECT_EQ(Manager.HeldTotal(), 200);
  EXPECT_EQ(ReadAll(Stream(0)), "") << "dropped content reads back empty";
  // State d wrote nothing and reads the 100 bytes of c, yet c counts as held and not as in use:
  // being read through gives no protection from the budget.
  EXPECT_EQ(ReadAll(Stream(3)), std::string(100, 'c'));
}

TEST_F(HistoryData, DataOfTheCurrentStateIsNeverDropped) {
  Manager.SetBudget(0);
  AddState("a");
  WriteAll(Stream(0), "in use");
  Manager.Enforce();
  EXPECT_EQ(Stream(0).Data().GetState(), hdInUse);
  // This makes a an earlier state, so its 6 bytes become held data, and with a budget of 0 they go
  // at once.
  AddState("b");
  EXPECT_EQ(Stream(0).Data().GetState(), hdDropped);
  EXPECT_EQ(ReadAll(Stream(1)), "") << "the new state read through the dropped data";
}

TEST_F(HistoryData, ALongChainOfSharedStatesIsReadWithoutRecursion) {
  // The capacity lies above the 50000 states added, so none is dropped and the chain keeps its
  // full length.
  THistoryList list(60000, true, &Manager);
  list.Add("0", "0");
  list.Items(0).Data->InsertStream(0);
  for (int i = 1; i < 50000; ++i) list.Add("", "");
  WriteAll(list.Items(49999).Data->GetStream(0), "end of the chain");
  std::string first;
  // Reading state 0 has to follow 49999 links to the written stream. One call per link would leave
  // about 21 bytes of a 1 MiB stack for each, so the walk has to be a loop.
  RunOnSmallStack([&] { first = ReadAll(list.Items(0).Data->GetStream(0)); });
  EXPECT_EQ(first, "end of the chain");
}

TEST(HistoryBudget, IsAnEighthOfTheMemoryThisProcessMayUse) {
  const int64_t budget = DefaultHistoryBudget();
  EXPECT_GT(budget, 0);
  // Rules out a figure taken from a limit near the int64 maximum, an eighth of which would be
  // about 2^60.
  EXPECT_LE(budget, int64_t{1} << 50);
  EXPECT_EQ(HistoryDataManager().GetBudget(), budget);
}

}  // namespace
}  // namespace zv
