// Colour cycling and playback in the active fractal window: what a tick does, and what stops them.
#include <QAction>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

#include "engine/FracGradient.h"
#include "engine/FracLayer.h"
#include "foundation/anim/AnimController.h"
#include "tests/ui/animation/AnimationTestSupport.h"
#include "ui/animation/AnimationManager.h"
#include "ui/animation/core/AnimationSteps.h"
#include "ui/base/FractalManager.h"

namespace zv {
namespace {

// Stops the manager before the windows go. The manager is reached through a global function and is
// not a member of the fixture, so a run left going would carry over into the next case.
class AnimationManagerTest : public test::FractalWindowTest {
protected:
  void TearDown() override {
    AnimationManager().Stop();
    test::FractalWindowTest::TearDown();
  }
  // Looks up the current layer at each call, so the tests hold no pointer to a layer or its
  // gradient between ticks.
  static int32_t Rotation(TFractalForm& form) { return form.CurrentLayer()->GetGradient().ColorNodes().Rotation(); }
};

// With speed 7, two forward ticks give start - 14 and one backward tick then gives start - 7. The
// direction is switched without a Stop in between.
TEST_F(AnimationManagerTest, CyclingForwardLowersTheRotationBySpeedEachTickAndBackwardRaisesIt) {
  TFractalForm* form = Open();
  ASSERT_TRUE(form);
  ASSERT_EQ(form, FractalManager().Active());
  TAnimationManager& manager = AnimationManager();
  manager.SetSpeed(7);
  const int32_t start = Rotation(*form);
  manager.CycleForward();
  EXPECT_EQ(amCyclingForward, manager.State());
  EXPECT_EQ(CyclingInterval, manager.Interval());
  // Ticks are called by hand and the test runs no event loop between them, so the expected
  // rotation doesn't depend on timing.
  manager.Tick();
  manager.Tick();
  EXPECT_EQ(start - 14, Rotation(*form));
  manager.CycleBackward();
  EXPECT_EQ(amCyclingBackward, manager.State());
  manager.Tick();
  EXPECT_EQ(start - 7, Rotation(*form));
}

// The document gets 50 frames so that Play has something to run. Both ways of running are tried
// with a key the edit takes as text and a key bound to a shortcut.
TEST_F(AnimationManagerTest, AnyKeyStopsCyclingAndPlaybackAndStillReachesTheFocusedControl) {
  TFractalForm* form = Open(50);
  ASSERT_TRUE(form);
  QWidget other;
  auto* edit = new QLineEdit(&other);
  // A key that is a shortcut of the window reaches its command instead of the control.
  auto* command = new QAction(&other);
  command->setShortcut(Qt::Key_F6);
  other.addAction(command);
  QSignalSpy triggered(command, &QAction::triggered);
  other.show();
  // The shortcut has the default window context, so it fires only while its window is active.
  ASSERT_TRUE(QTest::qWaitForWindowActive(&other));
  edit->setFocus();
  TAnimationManager& manager = AnimationManager();
  // Start is a pointer to the manager's method and Running is the state expected right after
  // calling it.
  const struct {
    void (TAnimationManager::*Start)();
    uint8_t Running;
    Qt::Key Key;
  } cases[] = {{&TAnimationManager::CycleForward, amCyclingForward, Qt::Key_A},
               {&TAnimationManager::CycleForward, amCyclingForward, Qt::Key_F6},
               {&TAnimationManager::Play, amPlaying, Qt::Key_A},
               {&TAnimationManager::Play, amPlaying, Qt::Key_F6}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "state " << int{c.Running} << ", key " << c.Key);
    // The edit and the spy are shared by all rows, so both are emptied or the counts of earlier
    // rows would add up.
    edit->clear();
    triggered.clear();
    (manager.*c.Start)();
    ASSERT_EQ(c.Running, manager.State());
    QTest::keyClick(edit, c.Key);
    EXPECT_EQ(amStopped, manager.State());
    // Key_A must leave "a" in the edit and no trigger; Key_F6 must leave the edit empty and
    // trigger once. Stopping the run therefore doesn't swallow the key.
    EXPECT_EQ(c.Key == Qt::Key_A ? QStringLiteral("a") : QString(), edit->text());
    EXPECT_EQ(c.Key == Qt::Key_F6 ? 1 : 0, triggered.count());
  }
}

// Only the parent widget is registered, while the clicks go to its child button, so the exemption
// has to reach down to descendants.
TEST_F(AnimationManagerTest, PressesInsideExemptControlsAndTheirChildrenLeaveCyclingRunning) {
  TFractalForm* form = Open();
  ASSERT_TRUE(form);
  QWidget exempt;
  auto* layout = new QVBoxLayout(&exempt);
  auto* child = new QPushButton(QStringLiteral("Inside"), &exempt);
  layout->addWidget(child);
  QWidget elsewhere;
  auto* outside = new QPushButton(QStringLiteral("Outside"), &elsewhere);
  exempt.show();
  elsewhere.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&exempt));
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&elsewhere));
  TAnimationManager& manager = AnimationManager();
  manager.AddExemptControl(&exempt);
  manager.AddExemptControl(&exempt);  // listed once
  QSignalSpy clicked(child, &QPushButton::clicked);
  manager.CycleForward();
  QTest::mouseClick(child, Qt::LeftButton);
  EXPECT_EQ(amCyclingForward, manager.State());
  // The exempt press is also delivered: the button still reports its click.
  EXPECT_EQ(1, clicked.count());
  QTest::mouseClick(outside, Qt::LeftButton);
  EXPECT_EQ(amStopped, manager.State());
  // Once removed, the control stops cycling like any other.
  manager.RemoveExemptControl(&exempt);
  // The click outside has stopped the manager, so cycling is started again before the next press.
  manager.CycleForward();
  QTest::mouseClick(child, Qt::LeftButton);
  // One removal has to undo both additions above; an entry left over would keep cycling running
  // here.
  EXPECT_EQ(amStopped, manager.State());
  // A click on the fractal window stops it too.
  manager.CycleBackward();
  QTest::mouseClick(form->Display(), Qt::LeftButton, {}, QPoint(5, 5));
  EXPECT_EQ(amStopped, manager.State());
}

// The step is the document's rate over the preview rate, 30 / 10 = 3 frames, and the interval is
// 1000 / 10 = 100 ms. Frames count from 1 to 5, so a position past 5 has 5 taken off.
TEST_F(AnimationManagerTest, PlaybackStartsAtTheCurrentFrameAndWrapsAtTheEnd) {
  TFractalForm* form = Open(5);
  ASSERT_TRUE(form);
  TAnimationController& controller = form->Document().GetAnimationController();
  ASSERT_EQ(5, controller.GetFrameCount());
  controller.SetFrameRate(30);
  controller.SetCurrentFrame(4);
  // The preview rate belongs to the shared configuration, so it is put back at the end. Only
  // EXPECT checks stand in between; an ASSERT would return early and skip that.
  const double savedRate = ConfigManager().Fractal->PreviewFramesPerSecond;
  ConfigManager().Fractal->PreviewFramesPerSecond = 10;
  TAnimationManager& manager = AnimationManager();
  manager.Play();
  EXPECT_EQ(amPlaying, manager.State());
  // Play has already taken the first step itself, which is why the frame is 2 before any Tick.
  EXPECT_EQ(100, manager.Interval());
  // Frame 4 again, then 7 wrapped to 2; the next tick shows 5, then 8 wraps to 3.
  EXPECT_EQ(2, controller.GetCurrentFrame());
  manager.Tick();
  EXPECT_EQ(5, controller.GetCurrentFrame());
  manager.Tick();
  EXPECT_EQ(3, controller.GetCurrentFrame());
  ConfigManager().Fractal->PreviewFramesPerSecond = savedRate;
}

// However many layers rotate, one run of cycling is one undo step: it does not push the steps before it
// out of the history, and one Undo brings every gradient back.
TEST_F(AnimationManagerTest, ARunOfCyclingIsOneUndoStepWhateverTheLayers) {
  TFractalForm* form = Open();
  ASSERT_TRUE(form);
  TInteractiveFractal& document = form->Document();
  ASSERT_TRUE(document.DuplicateLayer("Second"));
  ASSERT_EQ(2, document.GetFlatList().Count());
  // Reads the rotation of every layer in list order, looking the layers up anew so that no layer
  // pointer is kept across an Undo.
  const auto rotations = [&] {
    std::vector<int32_t> all;
    for (int i = 0; i < document.GetFlatList().Count(); ++i)
      all.push_back(static_cast<TLayer*>(document.GetFlatList().Items(i))->GetGradient().ColorNodes().Rotation());
    return all;
  };
  TAnimationManager& manager = AnimationManager();
  manager.SetSpeed(3);
  const std::vector<int32_t> start = rotations();
  // Taken after the layer was duplicated, so only the steps made by cycling are counted from here.
  const int32_t index = document.GetHistoryIndex();
  manager.CycleForward();
  for (int i = 0; i < 6; ++i) manager.Tick();
  manager.Stop();
  EXPECT_EQ(index + 1, document.GetHistoryIndex()) << "the run made " << document.GetHistoryIndex() - index << " steps";
  // Six ticks at speed 3 lower each of the two layers by 18.
  EXPECT_EQ(rotations(), (std::vector<int32_t>{start[0] - 18, start[1] - 18}));
  // A second run, straight after, is a step of its own.
  manager.CycleBackward();
  manager.Tick();
  manager.Stop();
  EXPECT_EQ(index + 2, document.GetHistoryIndex());
  // The backward tick left each layer at start - 15. The first Undo takes that run back to start -
  // 18, the second takes the forward run back to start.
  document.Undo();
  document.Undo();
  EXPECT_EQ(rotations(), start);
  EXPECT_EQ(index, document.GetHistoryIndex());
}

TEST_F(AnimationManagerTest, ATickWithoutAnActiveWindowStops) {
  TFractalForm* form = Open();
  ASSERT_TRUE(form);
  AnimationManager().CycleForward();
  // The windows are deleted while the manager is still cycling, so the next tick finds no active
  // form.
  CloseAll();
  ASSERT_EQ(nullptr, FractalManager().Active());
  AnimationManager().Tick();
  EXPECT_EQ(amStopped, AnimationManager().State());
  AnimationManager().Play();  // nothing to play
  EXPECT_EQ(amStopped, AnimationManager().State());
}

TEST_F(AnimationManagerTest, SpeedIsStoredAndOnlyAChangeNotifies) {
  TAnimationManager& manager = AnimationManager();
  // Sets a known speed before the handler is added, so neither the value left in the configuration
  // nor this call affects the count.
  manager.SetSpeed(5);
  int notified = 0;
  // A local struct can't use the function's local variables, so the counter is reached through a
  // pointer.
  struct TCounter : TObject {
    int* Count;
    void Changed(TObject*) { ++*Count; }
  } counter;
  counter.Count = &notified;
  manager.Add(MakeMethod<&TCounter::Changed>(&counter));
  manager.SetSpeed(5);
  EXPECT_EQ(0, notified);
  manager.SetSpeed(9);
  EXPECT_EQ(1, notified);
  EXPECT_EQ(9, ConfigManager().Fractal->ColorCyclingSpeed);
  // A speed above the range is cut to the upper limit, so 1000 becomes 400.
  manager.SetSpeed(1000);
  EXPECT_EQ(400, manager.Speed());
  // The counter lives on this function's stack, so its handler has to be removed before it goes
  // out of scope. A newly made method for the same object and function identifies the entry.
  manager.Remove(MakeMethod<&TCounter::Changed>(&counter));
}

}  // namespace
}  // namespace zv
