// The gradient editor's one update guard: a finished edit is one undo step; an edit that fails halfway
// leaves the gradient, its table and its undo history as they were.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <stdexcept>

#include "engine/FracGradient.h"
#include "framework/GenSetup.h"
#include "ui/gradient/core/GradientUpdate.h"

namespace zv {
namespace {

// Runs edits through InsideGradientUpdate, or a TGradientUpdate held directly, and checks that
// they end as a single history step or leave no trace. The fixture builds a gradient whose history
// already holds a step, and State() takes a snapshot of its text, title, comments, history
// position and modified flag. A test takes one snapshot, lets ChangeEverything() alter the
// gradient, breaks the edit off by an exception or CloseFailed(), and compares the snapshots. The
// fixture is also the listener that counts change notices.
class GradientUpdate : public ::testing::Test {
protected:
  void SetUp() override {
    ConfigManager().Gradient->DefaultFile.clear();
    Gradient = std::make_unique<TGradient>();
    // One step of its own, so that a failed edit has a step it could wrongly merge into or add after.
    InsideGradientUpdate(*Gradient, std::string("First"), [&] { Gradient->ColorNodes().ColorNodes(0)->SetColor(0xFF102030u); });
    // Starting unmodified lets the comparison catch a failed edit that leaves the flag set.
    Gradient->SetModified(false);
  }
  // Everything a failed edit must leave as it was.
  struct TState {
    std::string Text, Title, Comments;
    TPackedColor Entry;
    int32_t Steps, Current;
    std::string Caption;
    bool Modified;
    // Being defaulted, it compares the members one by one, so a field added above joins the check
    // by itself.
    bool operator==(const TState&) const = default;
  };
  TState State() {
    THistoryList& history = Gradient->History();
    // Entry 10 is a sample of the colour table. The caption is read at Current(), so the history
    // needs a current step, which SetUp() provides.
    return {Gradient->SaveToText("Default"), Gradient->GetTitle(), Gradient->GetComments(), Gradient->TableEntry(10),
            history.Count(), history.Current(), history.Items(history.Current()).Caption, Gradient->IsModified()};
  }
  // A change of colours, title and comments: every part of the state.
  void ChangeEverything() {
    // All nodes get the same colour, so the sampled table entry changes wherever the nodes lie.
    for (int i = 0; i < Gradient->ColorNodes().Count(); ++i) Gradient->ColorNodes().ColorNodes(i)->SetColor(0xFF00FF00u);
    Gradient->SetTitle("Half");
    Gradient->SetComments("half done");
  }
  std::unique_ptr<TGradient> Gradient;

public:
  // A listener of the gradient's changes.
  void Count(TObject*) { ++*FChanges; }
  // Null until a test points it at its own counter. Count() does not check it, so it must be set
  // before a change is announced.
  int* FChanges = nullptr;
};

// The edit calls several setters, yet the count rises by one and a single Undo() brings the whole
// text back.
TEST_F(GradientUpdate, AFinishedEditIsOneStepUnderItsCaption) {
  const TState before = State();
  InsideGradientUpdate(*Gradient, std::string("Everything"), [&] { ChangeEverything(); });
  EXPECT_EQ(Gradient->History().Count(), before.Steps + 1);
  EXPECT_EQ(Gradient->History().Items(Gradient->History().Current()).Caption, "Everything");
  EXPECT_NE(Gradient->TableEntry(10), before.Entry);
  Gradient->History().Undo();
  EXPECT_EQ(Gradient->SaveToText("Default"), before.Text);
}

TEST_F(GradientUpdate, AFailedEditLeavesTheGradientAndItsHistoryAsTheyWere) {
  const struct {
    const char* Name;
    // Each function has to catch its own exception, because the loop calls it unguarded and checks
    // the state afterwards.
    std::function<void(TGradient&)> Fail;
  } cases[] = {
      {"an exception through the guard",
       [this](TGradient& gradient) {
         EXPECT_THROW(InsideGradientUpdate(gradient, std::string("Paste"),
                                           [&] {
                                             ChangeEverything();
                                             throw std::runtime_error("broken halfway");
                                           }),
                      std::runtime_error);
       }},
      {"a failure a handler learns of",
       [this](TGradient& gradient) {
         TGradientUpdate update(gradient);
         ChangeEverything();
         // No exception passes through the guard here, so the failure must be announced before
         // update goes out of scope.
         update.CloseFailed();
       }},
      {"an inner update failing inside an outer one",
       [this](TGradient& gradient) {
         EXPECT_THROW(InsideGradientUpdate(gradient, std::string("Outer"),
                                           [&] {
                                             // Changed before the inner update begins, so the
                                             // states match only if the rollback reaches back to
                                             // the start of the outer one.
                                             Gradient->SetTitle("Outer part");
                                             InsideGradientUpdate(gradient, std::nullopt, [&] {
                                               ChangeEverything();
                                               throw std::runtime_error("inner");
                                             });
                                           }),
                      std::runtime_error);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    // The framework calls this once per test, but each case needs a new gradient with only its
    // first step.
    SetUp();
    const TState before = State();
    int changes = 0;
    // Attached after the snapshot and removed right after the failure, so that changes counts the
    // failing edit's notices and not those of "Next".
    Gradient->ChangeObservers.Add(MakeMethod<&GradientUpdate::Count>(this));
    FChanges = &changes;
    c.Fail(*Gradient);
    Gradient->ChangeObservers.Remove(MakeMethod<&GradientUpdate::Count>(this));
    EXPECT_EQ(State(), before);
    EXPECT_GT(changes, 0) << "the windows that show the gradient heard of the state put back";
    // The history goes on as before: the next edit is a step of its own after "First".
    InsideGradientUpdate(*Gradient, std::string("Next"), [&] { Gradient->ColorNodes().ColorNodes(1)->SetColor(0xFF445566u); });
    EXPECT_EQ(Gradient->History().Count(), before.Steps + 1);
    Gradient->History().Undo();
    EXPECT_EQ(State().Text, before.Text);
  }
}

TEST_F(GradientUpdate, AFailedEditInsideADialogsLiveEditGoesBackToWhereItBegan) {
  Gradient->BeginEdit();
  InsideGradientUpdate(*Gradient, std::nullopt, [&] { Gradient->SetTitle("Previewed"); });
  // Taken after the first preview, so a rollback as far as BeginEdit() would lose "Previewed" and
  // fail the comparison.
  const TState before = State();
  EXPECT_THROW(InsideGradientUpdate(*Gradient, std::nullopt,
                                    [&] {
                                      ChangeEverything();
                                      throw std::runtime_error("preview failed");
                                    }),
               std::runtime_error);
  EXPECT_EQ(State(), before) << "the preview from before the failure stays";
  EXPECT_FALSE(Gradient->History().GetEnabled()) << "the dialog's edit still holds the history";
  // The previews passed no caption; the step gets its name here, when the dialog's edit is
  // applied.
  Gradient->EndEdit(geApply, "Dialog");
  EXPECT_EQ(Gradient->History().Items(Gradient->History().Current()).Caption, "Dialog");
}

}  // namespace
}  // namespace zv
