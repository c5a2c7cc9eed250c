// The Time Settings dialog: its inputs, the time it shows, and how OK moves the keys.
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QTest>

#include "foundation/anim/AnimClasses.h"
#include "foundation/anim/AnimController.h"
#include "foundation/anim/AnimFloats.h"
#include "document/FracMain.h"
#include "document/FracPersistent.h"
#include "engine/FracEngine.h"
#include "engine/FracMapping.h"
#include "tests/ui/animation/AnimationTestSupport.h"
#include "ui/animation/TimeSettingsForm.h"

namespace zv {
namespace {

// Feeds text into TTimeSettings without a dialog and checks what is accepted. A refused text
// leaves the earlier value in force, and the time text follows from frames and rate, as 300 frames
// at 30 fps make 10 seconds.
TEST(TimeSettings, InputsAreCheckedAndTheTimeFollows) {
  TTimeSettings settings(300, 30);
  EXPECT_EQ("0:00:10.00", settings.TimeText());
  // The rows share one object and build on each other: after "+12" is accepted, each refused text
  // must leave 12. In the last row, frame 13,421,774 would start at 2,147,483,680, past the 32-bit
  // maximum of 2,147,483,647.
  const struct {
    const char* text;
    bool accepted;
    int32_t frames;
  } frames[] = {
      {"1", false, 300},      {"2", true, 2},         {" 450 ", true, 450},      {"+12", true, 12},
      {"0", false, 12},       {"-5", false, 12},      {"2.5", false, 12},        {"ten", false, 12},
      {"", false, 12},        {"99999999999", false, 12},
      // Key times are 32-bit: at 160 units a frame, frame 13,421,773 starts at 2,147,483,520.
      {"13421773", true, 13421773}, {"13421774", false, 13421773},
  };
  for (const auto& c : frames) {
    EXPECT_EQ(c.accepted, settings.SetFramesText(c.text)) << c.text;
    EXPECT_EQ(c.frames, settings.GetFrames()) << c.text;
  }
  // Both limits are themselves refused: 0.001 fails and 0.0011 passes, 9999.5 passes and 10000
  // fails.
  const struct {
    const char* text;
    bool accepted;
  } rates[] = {{"0.001", false}, {"10000", false}, {"nan", false}, {"1e3", true}, {"0.0011", true}, {"9999.5", true}};
  for (const auto& c : rates) {
    // A new object for each rate, so an accepted rate cannot influence the next row.
    TTimeSettings fresh(300, 30);
    EXPECT_EQ(c.accepted, fresh.SetRateText(c.text)) << c.text;
  }
}

TEST(TimeSettings, LockTimeKeepsTheLengthAndLockFramesTheFrames) {
  TTimeSettings frames(300, 30);
  // Without the time lock the frames stay, so doubling the rate halves the time: 300 / 60 = 5
  // seconds.
  ASSERT_TRUE(frames.SetRateText("60"));
  EXPECT_EQ(300, frames.GetFrames());
  EXPECT_EQ("0:00:05.00", frames.TimeText());

  TTimeSettings time(300, 30);
  // Set before the rate, because the lock decides what a rate change adjusts: 10 seconds at 60 fps
  // need 600 frames.
  time.SetLockTime(true);
  ASSERT_TRUE(time.SetRateText("60"));
  EXPECT_EQ(600, time.GetFrames());
  EXPECT_EQ("0:00:10.00", time.TimeText());
  // The controller counts whole units a frame: 7 fps is 686 units, so 70 frames stay 70 at 7 fps
  // and the time is theirs at that effective rate.
  TTimeSettings seven(70, 7);
  seven.SetLockTime(true);
  // A frame of 160 units at 30 fps makes 4,800 units a second, and 4,800 / 7 = 685.7 rounds to
  // 686. Setting the same rate again must not let that rounding shift the frame count.
  ASSERT_TRUE(seven.SetRateText("7"));
  EXPECT_EQ(70, seven.GetFrames());
  EXPECT_EQ(686, seven.GetTimePerFrame());
  // At 0.01 fps a frame is 480,000 units: 4,474 frames fit 32-bit key times, 4,475 do not.
  TTimeSettings slow(100, 30);
  ASSERT_TRUE(slow.SetRateText("0.01"));
  // Frame 4,474 starts at 4,473 * 480,000 = 2,147,040,000, which fits. The next would start at
  // 2,147,520,000, which does not.
  EXPECT_TRUE(slow.SetFramesText("4474"));
  EXPECT_FALSE(slow.SetFramesText("4475"));
  // A locked time keeps at least two frames.
  TTimeSettings two(2, 30);
  two.SetLockTime(true);
  // Two frames at 30 fps last about 0.07 seconds, which is less than one frame at 1 fps, so the
  // lower limit of two takes effect.
  ASSERT_TRUE(two.SetRateText("1"));
  EXPECT_EQ(2, two.GetFrames());
}

// An animated float of a controller with keys at the given frames.
struct TKeyedValue {
  // Members are destroyed in reverse order, so the controller, declared first, outlives the
  // container that refers to it.
  TAnimationController Controller;
  std::unique_ptr<TAnimationContainer> Owner;
  TIntfRef<IAnimatedObject> Value;
  TKeyedValue(int32_t frames, std::initializer_list<int32_t> keys) {
    Controller.SetFrameCount(frames);
    Owner = std::make_unique<TAnimationContainer>(TIntfRef<IAnimationController>(&Controller));
    Value = CreateAnimatedFloat(Owner.get(), "0", 0, 0, 0);
    for (int32_t frame : keys) Value->AddKey(frame);
  }
  ~TKeyedValue() { Value.Reset(); }
};

TEST(TimeSettings, ExistingKeysFollowTheChosenRule) {
  // Going from 100 to 50 frames, scaling halves the key frames, 60 to 30 and 100 to 50. Keeping
  // the first frame leaves the numbers alone, even though key 100 then lies past the new end.
  const struct {
    TKeepKeys keep;
    int32_t first, last;
  } cases[] = {
      {TKeepKeys::Scale, 30, 50},
      {TKeepKeys::AtFirstFrame, 60, 100},
      // 100 to 50 frames keeping the last frame: 100 -> 50 and 60 -> 10.
      {TKeepKeys::AtLastFrame, 10, 50},
  };
  for (const auto& c : cases) {
    // Apply moves the keys, so each rule starts from a new controller with keys at 60 and 100.
    TKeyedValue keyed(100, {60, 100});
    // Takes the controller's own rate, so only the length changes and the key positions depend on
    // the rule alone.
    TTimeSettings settings(100, keyed.Controller.GetFrameRate());
    ASSERT_TRUE(settings.SetFramesText("50"));
    settings.Apply(keyed.Controller, c.keep);
    EXPECT_EQ(50, keyed.Controller.GetFrameCount());
    EXPECT_EQ(c.first, keyed.Value->GetFirstKeyFrame()) << static_cast<int>(c.keep);
    EXPECT_EQ(c.last, keyed.Value->GetLastKeyFrame()) << static_cast<int>(c.keep);
  }
}

class TimeSettingsFormTest : public test::FractalWindowTest {};

TEST_F(TimeSettingsFormTest, TheDialogShowsTheDocumentsSettingsAndOkIsOneUndoStep) {
  TFractalForm* form = Open(300);
  ASSERT_TRUE(form);
  TPersistentFractal& document = form->Document();
  // Set before the dialog is built, because its fields are filled from the document at
  // construction.
  document.GetAnimationController().SetFrameRate(30);
  TTimeSettingsForm dialog(document);
  EXPECT_EQ(QStringLiteral("300"), dialog.FramesEdit()->text());
  EXPECT_EQ(QStringLiteral("30"), dialog.RateEdit()->text());
  EXPECT_EQ(QStringLiteral("0:00:10.00"), dialog.TimeLabel()->text());
  // A refused input shows the value that stays.
  dialog.FramesEdit()->setText(QStringLiteral("1"));
  // Reads the edit fields as the dialog would and writes the resulting values back into them,
  // which is how the refused "1" turns into 300 again.
  dialog.TakeInputs();
  EXPECT_EQ(QStringLiteral("300"), dialog.FramesEdit()->text());
  dialog.LockTimeButton()->setChecked(true);
  dialog.RateEdit()->setText(QStringLiteral("60"));
  dialog.TakeInputs();
  EXPECT_EQ(QStringLiteral("600"), dialog.FramesEdit()->text());
  const int32_t steps = document.GetHistoryCount();
  // Accepting applies the new frames and the new rate together, so one undo takes back both.
  dialog.done(QDialog::Accepted);
  EXPECT_EQ(600, document.GetAnimationController().GetFrameCount());
  EXPECT_DOUBLE_EQ(60, document.GetAnimationController().GetFrameRate());
  ASSERT_EQ(steps + 1, document.GetHistoryCount());
  EXPECT_EQ("Time Settings", document.GetCurrentCaption());
}

// Typed as a quick typist does: the new length, the rule's letter and Enter at once.
TEST_F(TimeSettingsFormTest, ARuleChosenByItsLetterRightBeforeEnterMovesTheKeys) {
  const struct {
    Qt::Key letter;
    int32_t first, last;
  } cases[] = {{Qt::Key_K, 60, 100}, {Qt::Key_S, 30, 50}};
  for (const auto& c : cases) {
    SCOPED_TRACE(QKeySequence(c.letter).toString().toStdString());
    TFractalForm* form = Open(100);
    ASSERT_TRUE(form);
    TPersistentFractal& document = form->Document();
    IAnimatedObject* magnification = document.GetActiveEngine()->GetMapping().MagnificationObject();
    {
      // The scope closes the update before the dialog opens, so the dialog meets a document whose
      // keys are already in place.
      TFractalUpdate update(document);
      for (int32_t frame : {60, 100}) magnification->AddKey(frame);
    }
    TTimeSettingsForm dialog(document);
    dialog.show();
    // Focus and the Alt letters need an active window, so the dialog is shown and activated before
    // any key is sent.
    QApplication::setActiveWindow(&dialog);
    dialog.FramesEdit()->setFocus();
    dialog.FramesEdit()->selectAll();
    QTest::keyClicks(dialog.FramesEdit(), QStringLiteral("50"));
    // Keys go to whichever widget has the focus, since the Alt letter may move it from the edit
    // field to the rule's button. TakeInputs is not called here: the dialog has to take in the
    // typed 50 by itself.
    QTest::keyClick(QApplication::focusWidget(), c.letter, Qt::AltModifier);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    EXPECT_EQ(QDialog::Accepted, dialog.result());
    EXPECT_EQ(50, document.GetAnimationController().GetFrameCount());
    EXPECT_EQ(c.first, magnification->GetFirstKeyFrame());
    EXPECT_EQ(c.last, magnification->GetLastKeyFrame());
  }
}

TEST_F(TimeSettingsFormTest, CancelChangesNothingAndLockTimeIsRemembered) {
  TFractalForm* form = Open(300);
  ASSERT_TRUE(form);
  TPersistentFractal& document = form->Document();
  {
    // This dialog is destroyed before the next one is built, so the lock choice found there must
    // have been kept outside it, even though it was rejected.
    TTimeSettingsForm dialog(document);
    dialog.FramesEdit()->setText(QStringLiteral("20"));
    dialog.TakeInputs();
    dialog.LockTimeButton()->setChecked(true);
    dialog.done(QDialog::Rejected);
  }
  EXPECT_EQ(300, document.GetAnimationController().GetFrameCount());
  TTimeSettingsForm again(document);
  EXPECT_TRUE(again.LockTimeButton()->isChecked());
  again.done(QDialog::Rejected);
  // The remembered choice outlives the dialogs, so a third one sets it back to locked frames for
  // later tests. The button is found by its caption, in which the ampersand marks the shortcut
  // letter.
  TTimeSettingsForm third(document);
  for (QRadioButton* button : third.findChildren<QRadioButton*>())
    if (button->text() == QStringLiteral("Lock fr&ames")) button->setChecked(true);
  third.done(QDialog::Rejected);
}

}  // namespace
}  // namespace zv
