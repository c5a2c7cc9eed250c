/*
 * Drives real message boxes and find and replace dialogs with key presses and clicks, then checks
 * their results, layout, window flags and lifetimes. A modal box blocks its caller, so a test
 * queues its input on a timer beforehand and the box's own event loop runs it. The find and
 * replace dialogs are not modal: Execute returns while they are open, and the tests work on the
 * widgets directly. The message hook and the help handler are shared by the whole process, so a
 * test that installs one takes it away again before the next test. Widgets are found by object
 * name, which makes those names part of what is tested.
 */
#include "framework/controls/AdvDlgs.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <functional>
#include <memory>
#include <optional>
#include <thread>

#include "platform/Exception.h"
#include "tests/framework/controls/MnemonicCheck.h"
#include "tests/support/TestApplication.h"

namespace zv {
namespace {

// Stands in the tables for a box that the key did not end. PressKey returns it in place of the
// mrCancel that the close box gives, so that a key answering Cancel and a key doing nothing can be
// told apart.
constexpr int StaysOpen = -1;

class AdvMessageDlgTest : public ::testing::Test {
protected:
  void SetUp() override { test::EnsureBareApplication(); }

  // Shows the box modally, presses the key once it is up, and closes it by its close box when the key
  // left it open. Returns the box's result, or StaysOpen when only the close box ended it.
  int PressKey(TMsgDlgButtons buttons, Qt::Key key) {
    bool keyLeftItOpen = false;
    QTimer timer;
    // The timer keeps firing inside the box's modal loop. The first tick that finds the box
    // visible presses the key; a later tick that still finds it visible proves that the key did
    // not end it.
    timer.setInterval(10);
    int stage = 0;
    QObject::connect(&timer, &QTimer::timeout, [&] {
      QWidget* box = QApplication::activeModalWidget();
      // Ticks that come before the box is up do nothing, so the key cannot be sent too early and
      // get lost.
      if (!box || !box->isVisible()) return;
      if (stage == 0) {
        // Enter must reach the focused button, as it would from a real keyboard. The box itself
        // takes the key when no widget inside it has the focus, as can happen with an empty button
        // set.
        QWidget* target = QApplication::focusWidget() && box->isAncestorOf(QApplication::focusWidget())
                              ? QApplication::focusWidget()
                              : box;
        QTest::keyClick(target, key);
        stage = 1;
      } else {
        keyLeftItOpen = true;
        box->close();
      }
    });
    timer.start();
    const int result = ShowAdvMessageDialog("Message text", mtConfirmation, buttons, 0);
    timer.stop();
    // For {Abort, Retry, Ignore} and Escape, the second stage closes the box, the result is
    // mrCancel and the caller gets StaysOpen. For {Yes, No} and Escape, the box ends in the first
    // stage and mrNo is returned as it is.
    if (keyLeftItOpen) {
      EXPECT_EQ(result, mrCancel) << "the close box answers Cancel";
      return StaysOpen;
    }
    return result;
  }
};

TEST_F(AdvMessageDlgTest, EnterAndEscapeGiveTheRightResultForEveryButtonSet) {
  const struct {
    std::initializer_list<TMsgDlgBtn> buttons;
    // The rows expect OK to take Enter, else Yes, else Retry, else the first button in the box's
    // own order. That order is not the order written in the row: {mbAll, mbIgnore} gives mrIgnore,
    // because Ignore stands before All in the box.
    int enter;
    // The rows expect Escape to answer Cancel if the set has it, else No, else OK: {Yes, No,
    // Cancel} gives mrCancel, {Yes, No} gives mrNo and {OK} gives mrOk. A set with none of the
    // three ignores Escape.
    int escape;
  } cases[] = {
      {{mbOK}, mrOk, mrOk},
      {{mbOK, mbCancel}, mrOk, mrCancel},
      {{mbYes, mbNo}, mrYes, mrNo},
      {{mbYes, mbNo, mbCancel}, mrYes, mrCancel},
      {{mbAbort, mbRetry, mbIgnore}, mrRetry, StaysOpen},
      {{mbRetry, mbCancel}, mrRetry, mrCancel},
      {{mbYes, mbNo, mbNoToAll, mbYesToAll, mbCancel}, mrYes, mrCancel},
      {{mbYes, mbYesToAll, mbNo, mbNoToAll}, mrYes, mrNo},
      {{mbOK, mbHelp}, mrOk, mrOk},
      // Without a default button Enter presses the focused one, the first.
      {{mbCancel}, mrCancel, mrCancel},
      {{mbAll, mbIgnore}, mrIgnore, StaysOpen},
      {{mbNoToAll, mbYesToAll}, mrNoToAll, StaysOpen},
      {{}, StaysOpen, StaysOpen},
  };
  for (const auto& c : cases) {
    const TMsgDlgButtons buttons = MsgDlgButtons(c.buttons);
    EXPECT_EQ(PressKey(buttons, Qt::Key_Return), c.enter) << "Enter, buttons " << buttons;
    EXPECT_EQ(PressKey(buttons, Qt::Key_Enter), c.enter) << "keypad Enter, buttons " << buttons;
    EXPECT_EQ(PressKey(buttons, Qt::Key_Escape), c.escape) << "Escape, buttons " << buttons;
  }
}

TEST_F(AdvMessageDlgTest, ALetterAlonePressesTheButtonItUnderlines) {
  const struct {
    std::initializer_list<TMsgDlgBtn> buttons;
    Qt::Key key;
    // The underlined letter need not be the first: O presses "N&o to All" and A presses "Yes to
    // &All", which leaves N to "&No" and Y to "&Yes". "OK" underlines nothing, so O leaves the box
    // with OK and Cancel open.
    int result;
  } cases[] = {
      {{mbYes, mbNo}, Qt::Key_Y, mrYes},
      {{mbYes, mbNo}, Qt::Key_N, mrNo},
      {{mbYes, mbNo, mbCancel}, Qt::Key_N, mrNo},
      {{mbYes, mbNo, mbNoToAll, mbYesToAll, mbCancel}, Qt::Key_O, mrNoToAll},
      {{mbYes, mbNo, mbNoToAll, mbYesToAll, mbCancel}, Qt::Key_A, mrYesToAll},
      {{mbAbort, mbRetry, mbIgnore}, Qt::Key_R, mrRetry},
      {{mbAbort, mbRetry, mbIgnore}, Qt::Key_I, mrIgnore},
      // A letter no button underlines leaves the box open.
      {{mbYes, mbNo}, Qt::Key_X, StaysOpen},
      {{mbOK, mbCancel}, Qt::Key_O, StaysOpen},
  };
  for (const auto& c : cases) {
    const TMsgDlgButtons buttons = MsgDlgButtons(c.buttons);
    EXPECT_EQ(PressKey(buttons, c.key), c.result) << "key " << c.key << ", buttons " << buttons;
  }
}

TEST_F(AdvMessageDlgTest, EveryButtonReturnsItsModalResultWhenClicked) {
  // Runs parallel to the names below, so both arrays must change together. Help is left out
  // because it does not end the box and so has no result to compare.
  const int expected[] = {mrYes, mrNo, mrOk, mrCancel, mrAbort, mrRetry, mrIgnore, mrAll, mrNoToAll, mrYesToAll};
  const char* names[] = {"Yes", "No", "OK", "Cancel", "Abort", "Retry", "Ignore", "All", "NoToAll", "YesToAll"};
  for (int b = 0; b < 10; ++b) {
    // 0x7FF has the eleven low bits set, which asks for all eleven buttons. A new box is made for
    // each button, since a click ends the one it belongs to.
    auto form = CreateAdvMessageDialog("x", mtWarning, 0x7FF);
    auto* button = form->findChild<QPushButton*>(names[b]);
    ASSERT_NE(button, nullptr) << names[b];
    // The click is only queued here and runs once exec has started its loop. Clicking directly
    // would come before exec and could not end it.
    QTimer::singleShot(0, button, &QPushButton::click);
    EXPECT_EQ(form->exec(), expected[b]) << names[b];
  }
}

TEST_F(AdvMessageDlgTest, EveryButtonSetTheProgramAsksWithHasOneMnemonicPerButton) {
  // "&All" shares its letter with "&Abort" and "Yes to &All"; no box offers them together.
  for (const TMsgDlgButtons buttons :
       {MsgDlgButtons({mbOK}), MsgDlgButtons({mbOK, mbCancel, mbHelp}), MsgDlgButtons({mbYes, mbNo, mbCancel, mbHelp}),
        MsgDlgButtons({mbYes, mbNo, mbOK}), MsgDlgButtons({mbAbort, mbRetry, mbIgnore, mbHelp}),
        MsgDlgButtons({mbYes, mbNo, mbNoToAll, mbYesToAll, mbCancel, mbHelp}),
        MsgDlgButtons({mbYes, mbNo, mbAll, mbNoToAll, mbCancel})}) {
    auto form = CreateAdvMessageDialog("Overwrite the file?", mtConfirmation, buttons);
    // For Yes, No, NoToAll, YesToAll, Cancel and Help the letters are Y, N, O, A, none and H, so
    // no letter is used twice. A shared letter would no longer pick one button when pressed.
    EXPECT_EQ(test::DuplicateMnemonics(*form), "") << "buttons " << buttons;
  }
}

TEST_F(AdvMessageDlgTest, ButtonsAreLaidOutInTableOrderWithOneWidth) {
  auto form = CreateAdvMessageDialog("Overwrite the file?", mtWarning, 0x7FF);
  const char* names[] = {"Yes", "No", "OK", "Cancel", "Abort", "Retry", "Ignore", "All", "NoToAll", "YesToAll", "Help"};
  const char* captions[] = {"&Yes", "&No", "OK", "Cancel", "&Abort", "&Retry", "&Ignore", "&All", "N&o to All",
                            "Yes to &All", "&Help"};
  // Both start below any real value: -1 lets the first button stand at x 0 or further right, and a
  // negative width means that the first button has yet to set the width for the others.
  int previousRight = -1, width = -1;
  for (int b = 0; b < 11; ++b) {
    auto* button = form->findChild<QPushButton*>(names[b]);
    ASSERT_NE(button, nullptr) << names[b];
    EXPECT_EQ(button->text(), captions[b]);
    // QRect::right() is x + width - 1, the last column inside the button. A button at x 10 and 75
    // wide ends at 84, so the next one must start at 85 or later and cannot overlap it.
    EXPECT_GT(button->x(), previousRight) << names[b] << " comes after the button before it";
    if (width < 0) width = button->width();
    EXPECT_EQ(button->width(), width) << names[b];
    // The caption is measured without its ampersand, which only marks the underlined letter and is
    // not drawn. All the buttons share one width, so each must have room for this caption and 8
    // pixels more.
    EXPECT_GE(button->width(), button->fontMetrics().horizontalAdvance("Yes to All") + 8);
    EXPECT_LE(button->geometry().right(), form->width());
    previousRight = button->geometry().right();
  }
  // With every button present the default is OK and not Yes, although Yes comes first in the row.
  EXPECT_EQ(form->DefaultButton()->objectName(), "OK");
  EXPECT_EQ(form->CancelButton()->objectName(), "Cancel");
}

TEST_F(AdvMessageDlgTest, CaptionsAndIconsFollowTheType) {
  // A box of type mtCustom has no caption of its own and shows this name, so it must be set before
  // the boxes are made.
  QApplication::setApplicationDisplayName("Zarvex Test Title");
  const struct {
    TMsgDlgType type;
    const char* caption;
    bool icon;
  } cases[] = {
      {mtWarning, "Warning", true},         {mtError, "Error", true},
      {mtInformation, "Information", true}, {mtConfirmation, "Confirmation", true},
      {mtCustom, "Zarvex Test Title", false},
  };
  for (const auto& c : cases) {
    auto form = CreateAdvMessageDialog("Short.", c.type, MsgDlgButtons({mbOK}));
    EXPECT_EQ(form->windowTitle(), c.caption);
    auto* image = form->findChild<QLabel*>("Image");
    // The box of type mtCustom has no image label at all, not an empty one, so code that looks for
    // "Image" must be ready for null.
    EXPECT_EQ(image != nullptr, c.icon) << c.caption;
    if (image) {
      EXPECT_EQ(image->size(), QSize(32, 32));
      EXPECT_FALSE(image->pixmap().isNull()) << c.caption;
    }
  }
}

TEST_F(AdvMessageDlgTest, TextAreaIsAtLeastTheIconHighAndLongTextWrapsAtHalfTheScreen) {
  auto shortForm = CreateAdvMessageDialog("Hi", mtError, MsgDlgButtons({mbOK}));
  auto* shortLabel = shortForm->findChild<QLabel*>("Message");
  auto* okButton = shortForm->findChild<QPushButton*>("OK");
  ASSERT_NE(shortLabel, nullptr);
  // The one-line label is lower than the icon, so here the icon decides how high the text area is.
  // The next check measures that area by where the button starts.
  EXPECT_LT(shortLabel->height(), 32);
  EXPECT_GE(okButton->y() - shortLabel->y(), 32) << "the buttons start below a 32-pixel text area";
  EXPECT_GT(shortLabel->x(), 32) << "the text stands right of the icon";

  const QString longText = QString("A long message that needs more than one line. ").repeated(20);
  // The text is 20 times 46 characters, 920 in all, far more than fits on one line.
  auto longForm = CreateAdvMessageDialog(longText, mtCustom, MsgDlgButtons({mbOK}));
  auto* longLabel = longForm->findChild<QLabel*>("Message");
  const int halfScreen = QGuiApplication::primaryScreen()->geometry().width() / 2;
  EXPECT_LE(longLabel->width(), halfScreen);
  // The two bounds prove wrapping near the limit and not at some narrow width. On a screen 800
  // wide the half is 400, so the label must be 301 to 400 pixels wide.
  EXPECT_GT(longLabel->width(), halfScreen * 3 / 4);
  EXPECT_GE(longLabel->height(), 3 * longLabel->fontMetrics().height());
  EXPECT_EQ(longLabel->text(), longText);
  EXPECT_EQ(longLabel->textFormat(), Qt::PlainText) << "message text is never read as markup";
}

// A box asked for while a window of the program stays on top (the non-modal Find Entries dialog) must
// stay on top too, or it opens behind that window and holds the program unseen; otherwise it keeps to
// its own layer. Its size and place are the same either way.
TEST_F(AdvMessageDlgTest, TheBoxStaysOnTopOnlyWhileAShownWindowOfTheProgramDoes) {
  // The reference box, made before this test opens any other window. The cases below compare flags
  // and geometry with it.
  const auto plain = CreateAdvMessageDialog("Cannot find the file.", mtError, MsgDlgButtons({mbOK}));
  const struct {
    const char* what;
    Qt::WindowFlags flags;
    bool shown;
    bool onTop;
  } cases[] = {
      {"no other window", {}, false, false},
      {"a shown ordinary window", Qt::Window, true, false},
      {"a hidden window that stays on top", Qt::Window | Qt::WindowStaysOnTopHint, false, false},
      {"a shown window that stays on top", Qt::Window | Qt::WindowStaysOnTopHint, true, true},
      {"a shown tool window that stays on top", Qt::Tool | Qt::WindowStaysOnTopHint, true, true},
  };
  for (const auto& c : cases) {
    // Declared before the form, so it outlives the form and is gone before the next case, where a
    // leftover window on top would spoil the answer.
    std::unique_ptr<QWidget> other;
    if (c.flags) {
      other = std::make_unique<QWidget>(nullptr, c.flags);
      other->resize(200, 100);
      // This has to happen before the box is made, because the flags are checked on a box that is
      // never shown.
      other->setVisible(c.shown);
    }
    const auto form = CreateAdvMessageDialog("Cannot find the file.", mtError, MsgDlgButtons({mbOK}));
    EXPECT_EQ(form->windowFlags().testFlag(Qt::WindowStaysOnTopHint), c.onTop) << c.what;
    // The on-top bit is masked out on the left side only. The check therefore also fails if the
    // reference box has that bit set, and it shows that no other flag changes along with it.
    EXPECT_EQ(form->windowFlags() & ~Qt::WindowStaysOnTopHint, plain->windowFlags()) << c.what;
    EXPECT_EQ(form->geometry(), plain->geometry()) << c.what;
  }
}

TEST_F(AdvMessageDlgTest, EveryLineBreakOfAMessageStartsANewLine) {
  struct TCase {
    const char* Name;
    QString Text;
    // A carriage return followed by a line feed counts as one break and becomes one line feed,
    // while two carriage returns are two breaks and keep the empty line between them.
    QString Shown;
  };
  const TCase cases[] = {
      {"carriage return", "Save the changes?\rThe formula was edited.", "Save the changes?\nThe formula was edited."},
      {"carriage return and line feed", "First line\r\nSecond line", "First line\nSecond line"},
      {"line feed", "First line\nSecond line", "First line\nSecond line"},
      {"an empty line between", "First\r\rThird", "First\n\nThird"},
      {"a break at the end", "Only line\r", "Only line\n"},
  };
  for (const TCase& c : cases) {
    auto form = CreateAdvMessageDialog(c.Text, mtConfirmation, MsgDlgButtons({mbYes, mbNo}));
    auto* label = form->findChild<QLabel*>("Message");
    ASSERT_NE(label, nullptr) << c.Name;
    EXPECT_EQ(label->text(), c.Shown) << c.Name;
    // A break at the end opens one more line: "Only line\n" has one line feed and counts as 2
    // lines, "First\n\nThird" has two and counts as 3.
    const int lines = static_cast<int>(c.Shown.count(QLatin1Char('\n'))) + 1;
    EXPECT_GE(label->height(), lines * label->fontMetrics().lineSpacing() - 1)
        << c.Name << ": the label is high enough for every line";
  }
}

TEST_F(AdvMessageDlgTest, AnEmptyButtonSetGivesABoxWithoutButtons) {
  auto form = CreateAdvMessageDialog("Nothing to press", mtInformation, 0);
  EXPECT_TRUE(form->findChildren<QPushButton*>().isEmpty());
  auto* label = form->findChild<QLabel*>("Message");
  auto* image = form->findChild<QLabel*>("Image");
  // Client width is the icon-and-text width plus a margin either side; the icon sits at the margin.
  EXPECT_EQ(form->width(), label->geometry().right() + 1 + image->x());
  // Two margins and the 32-pixel icon would be enough for the content alone. Asking for more than
  // one further line of text shows that room for the buttons is still there.
  EXPECT_GT(form->height(), 2 * image->y() + 32 + label->fontMetrics().height())
      << "the height keeps the row of buttons, even without buttons";
  EXPECT_EQ(form->DefaultButton(), nullptr);
  EXPECT_EQ(form->CancelButton(), nullptr);
}

// Answers the application's help requests with a function while it lives.
class TFunctionHelp final : public IApplicationHelp {
public:
  // FAnswer is declared first and so is set before the object is installed, which means that a
  // request can never meet an empty function. The handler that was installed before is kept for
  // the destructor.
  explicit TFunctionHelp(std::function<bool(std::uint16_t, std::intptr_t)> answer)
      : FAnswer(std::move(answer)), FPrevious(InstallApplicationHelp(this)) {}
  // Puts the earlier handler back, so nested objects must end in the reverse order of their
  // creation or a dead one would be installed again.
  ~TFunctionHelp() override { InstallApplicationHelp(FPrevious); }
  bool ApplicationHelp(std::uint16_t command, std::intptr_t data) override { return FAnswer(command, data); }

private:
  std::function<bool(std::uint16_t, std::intptr_t)> FAnswer;
  IApplicationHelp* FPrevious;
};

TEST_F(AdvMessageDlgTest, TheHelpButtonAsksForHelpOnTheContextAndKeepsTheBoxOpen) {
  std::vector<std::pair<std::uint16_t, std::intptr_t>> requests;
  // Built in place because the object installs its own address; a copy or a moved object would
  // leave the wrong one installed. The optional lets the test take the handler away before it
  // checks the requests.
  std::optional<TFunctionHelp> help(std::in_place, [&](std::uint16_t command, std::intptr_t data) {
    requests.emplace_back(command, data);
    return true;
  });
  auto form = CreateAdvMessageDialog("x", mtWarning, MsgDlgButtons({mbOK, mbHelp}));
  form->SetHelpContext(4621);
  QTimer::singleShot(0, form.get(), [&] {
    form->findChild<QPushButton*>("Help")->click();
    // OK is pressed 20 ms after Help. If Help ended the box, exec would return before this and the
    // result would not be mrOk.
    QTimer::singleShot(20, form.get(), [&] { form->findChild<QPushButton*>("OK")->click(); });
  });
  EXPECT_EQ(form->exec(), mrOk);
  help.reset();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].first, HELP_CONTEXT);
  EXPECT_EQ(requests[0].second, 4621);
}

TEST_F(AdvMessageDlgTest, AFailingHelpRequestIsShownAndNeverLeavesTheEventHandler) {
  TRecordingMessageHook hook;
  {
    const TFunctionHelp help([](std::uint16_t command, std::intptr_t) -> bool {
      if (command == HELP_CONTEXT) throw Exception("No help folder");
      throw EAbort();
    });
    // The exception is caught inside the call, shown through the hook and turned into false. The
    // popup request below throws EAbort, which also gives false but shows no message, so one call
    // is recorded for two failures.
    EXPECT_FALSE(ApplicationHelpCommand(HELP_CONTEXT, 3));
    EXPECT_FALSE(ApplicationHelpCommand(HELP_CONTEXTPOPUP, 3));
  }
  ASSERT_EQ(hook.Calls().size(), 1u) << "the silent abort shows nothing";
  EXPECT_EQ(hook.Calls()[0].text, "No help folder");
  EXPECT_EQ(hook.Calls()[0].type, mtError);
}

TEST_F(AdvMessageDlgTest, TheInstalledHookShowsThisBoxAtTheGivenPlaceForTheQtFreeLibraries) {
  InstallQtMessageDialogHook();
  QPoint shownAt;
  // Queued before the box is asked for, because that call returns only when the box is answered.
  // The place is read while the box is still up.
  QTimer::singleShot(0, [&] {
    QWidget* box = QApplication::activeModalWidget();
    ASSERT_NE(box, nullptr);
    shownAt = box->pos();
    box->findChild<QPushButton*>("No")->click();
  });
  EXPECT_EQ(AdvMessageDlgPosHelp("Save changes?", mtConfirmation, MsgDlgButtons({mbYes, mbNo}), 0, 40, 30, ""), mrNo);
  EXPECT_EQ(shownAt, QPoint(40, 30));
  // Takes the hook away again, so that later tests do not open real boxes through it.
  InstallMessageDialogHook(nullptr);
}

TEST_F(AdvMessageDlgTest, ABoxAskedForOnAWorkerThreadIsShownByTheGuiThreadWhileTheWorkerGoesOn) {
  InstallQtMessageDialogHook();
  int answer = -1;
  // The worker gets the answer of Escape at once: it never waits for the GUI thread.
  std::thread worker([&] { answer = AdvMessageDlg("Strip failed", mtError, MsgDlgButtons({mbYes, mbNo}), 0); });
  // The GUI thread runs no events while it waits here, so a worker that waited for the box would
  // hang the test. After the join the answer can be read without a lock.
  worker.join();
  // Escape answers No in a box with Yes and No. The click on No further down comes too late to be
  // the source of this value.
  EXPECT_EQ(answer, mrNo);
  QString shownText;
  QTimer poll;
  poll.setInterval(1);
  // The box can appear only once this thread runs events again, in the waiting loop below. The
  // poll then finds it, reads its text and ends it, since a modal box left open would keep that
  // loop from returning.
  QObject::connect(&poll, &QTimer::timeout, [&] {
    QWidget* box = QApplication::activeModalWidget();
    if (!box || !box->isVisible()) return;
    // The icon is a QLabel too, but it has no text. Skipping empty labels leaves the message.
    for (const QLabel* label : box->findChildren<QLabel*>())
      if (!label->text().isEmpty()) shownText = label->text();
    box->findChild<QPushButton*>("No")->click();
  });
  poll.start();
  QTRY_VERIFY_WITH_TIMEOUT(!shownText.isEmpty(), 60000);
  EXPECT_EQ(shownText, "Strip failed");
  InstallMessageDialogHook(nullptr);
}

class FindDialogTest : public ::testing::Test {
protected:
  void SetUp() override { test::EnsureBareApplication(); }
  template <class T>
  static T* Child(QDialog* window, const char* name) {
    // A null window is reported as a failed check and gives null, as does a name or type that does
    // not match.
    T* child = window ? window->findChild<T*>(name) : nullptr;
    EXPECT_NE(child, nullptr) << name;
    return child;
  }
};

TEST_F(FindDialogTest, FindNextReportsTheTextAndTheOptionsTheUserChose) {
  TAdvFindDialog dialog;
  int finds = 0, shows = 0;
  dialog.OnFind = [&] { ++finds; };
  dialog.OnShow = [&] { ++shows; };
  dialog.SetOptions(FindOption(frDown) | FindOption(frHideWholeWord));
  ASSERT_TRUE(dialog.Execute());
  EXPECT_EQ(shows, 1);
  QDialog* window = dialog.Window();
  ASSERT_NE(window, nullptr);
  EXPECT_FALSE(Child<QCheckBox>(window, "WholeWord")->isVisibleTo(window)) << "hidden by frHideWholeWord";
  auto* findNext = Child<QPushButton>(window, "FindNext");
  EXPECT_FALSE(findNext->isEnabled()) << "nothing to find yet";
  // Typing is what enables the button: it was disabled above while the field was empty, and a
  // click on a disabled button does nothing.
  QTest::keyClicks(Child<QLineEdit>(window, "FindEdit"), "z^2 + c");
  Child<QCheckBox>(window, "MatchCase")->setChecked(true);
  Child<QRadioButton>(window, "Up")->setChecked(true);
  findNext->click();
  EXPECT_EQ(finds, 1);
  EXPECT_EQ(dialog.FindText(), "z^2 + c");
  const TFindOptions options = dialog.Options();
  EXPECT_TRUE(HasFindOption(options, frFindNext));
  EXPECT_TRUE(HasFindOption(options, frMatchCase));
  EXPECT_TRUE(HasFindOption(options, frHideWholeWord)) << "the options the caller set stay";
  // frDown was set before Execute, so its absence shows that the Up button cleared it and that the
  // options are brought up to date before OnFind is called.
  EXPECT_FALSE(HasFindOption(options, frDown));
  EXPECT_FALSE(HasFindOption(options, frWholeWord));
  dialog.CloseDialog();
}

TEST_F(FindDialogTest, ReplaceAndReplaceAllAreToldApartByTheOptions) {
  TAdvReplaceDialog dialog;
  std::vector<TFindOptions> replaces;
  // Copies the options during the event, because the next click changes them: the first copy must
  // hold frReplace alone, the second frReplaceAll alone.
  dialog.OnReplace = [&] { replaces.push_back(dialog.Options()); };
  dialog.SetFindText("old");
  dialog.SetReplaceText("new");
  ASSERT_TRUE(dialog.Execute());
  QDialog* window = dialog.Window();
  EXPECT_EQ(Child<QLineEdit>(window, "ReplaceEdit")->text(), "new");
  Child<QPushButton>(window, "Replace")->click();
  Child<QLineEdit>(window, "ReplaceEdit")->setText("newer");
  Child<QPushButton>(window, "ReplaceAll")->click();
  ASSERT_EQ(replaces.size(), 2u);
  EXPECT_TRUE(HasFindOption(replaces[0], frReplace));
  EXPECT_FALSE(HasFindOption(replaces[0], frReplaceAll));
  EXPECT_TRUE(HasFindOption(replaces[1], frReplaceAll));
  EXPECT_FALSE(HasFindOption(replaces[1], frReplace));
  EXPECT_FALSE(HasFindOption(replaces[1], frFindNext));
  EXPECT_EQ(dialog.ReplaceText(), "newer");
  dialog.CloseDialog();
}

TEST_F(FindDialogTest, TheFindAndTheReplaceDialogHaveOneMnemonicPerControl) {
  TAdvFindDialog find;
  ASSERT_TRUE(find.Execute());
  // The window is there only while the dialog is open, so the check comes before CloseDialog.
  EXPECT_EQ(test::DuplicateMnemonics(*find.Window()), "");
  find.CloseDialog();
  TAdvReplaceDialog replace;
  ASSERT_TRUE(replace.Execute());
  EXPECT_EQ(test::DuplicateMnemonics(*replace.Window()), "");
  replace.CloseDialog();
}

TEST_F(FindDialogTest, ExecuteOnAnOpenDialogKeepsTheSameWindow) {
  TAdvFindDialog dialog;
  int shows = 0;
  dialog.OnShow = [&] { ++shows; };
  ASSERT_TRUE(dialog.Execute());
  QDialog* first = dialog.Window();
  // The second call succeeds but opens nothing, so OnShow is not called again and the window
  // pointer stays the same.
  EXPECT_TRUE(dialog.Execute());
  EXPECT_EQ(dialog.Window(), first);
  EXPECT_EQ(shows, 1);
  dialog.CloseDialog();
}

TEST_F(FindDialogTest, ReopensWhereTheUserLeftItAndIsFirstCentredAtAThirdOfTheScreen) {
  TAdvFindDialog dialog;
  int closes = 0;
  dialog.OnClose = [&] { ++closes; };
  // (-1, -1) means that no position has been chosen yet, and the first Execute then places the
  // window itself.
  EXPECT_EQ(dialog.GetPosition(), QPoint(-1, -1));
  ASSERT_TRUE(dialog.Execute());
  const QRect screen = QGuiApplication::primaryScreen()->geometry();
  const QRect frame = dialog.Window()->frameGeometry();
  EXPECT_EQ(frame.left(), screen.left() + (screen.width() - frame.width()) / 2);
  // A third of the free height goes above the window. On a screen of 800 by 600 at the origin, a
  // frame of 400 by 150 stands at left 200 and top 150.
  EXPECT_EQ(frame.top(), screen.top() + (screen.height() - frame.height()) / 3);

  dialog.Window()->move(37, 41);  // the user moves it
  dialog.CloseDialog();
  QCoreApplication::processEvents();
  EXPECT_FALSE(dialog.IsOpen());
  EXPECT_EQ(closes, 1);
  // The position comes from the window as the user left it, although no code called SetPosition.
  // The next Execute uses it in place of the centred one.
  EXPECT_EQ(dialog.GetPosition(), QPoint(37, 41));
  ASSERT_TRUE(dialog.Execute());
  EXPECT_EQ(dialog.Window()->pos(), QPoint(37, 41));

  dialog.SetPosition(QPoint(60, 70));
  EXPECT_EQ(dialog.Window()->pos(), QPoint(60, 70)) << "an open dialog moves to a new position";
  EXPECT_EQ(dialog.GetLeft(), 60);
  EXPECT_EQ(dialog.GetTop(), 70);
  dialog.CloseDialog();
}

TEST_F(FindDialogTest, KeepsAtMost255Characters) {
  TAdvReplaceDialog dialog;
  dialog.SetFindText(QString(300, 'f'));
  // 256 is one character over the limit, so this catches a limit that is off by one. The 400
  // characters set in the field below show that the limit also holds for text entered in the
  // window.
  dialog.SetReplaceText(QString(256, 'r'));
  EXPECT_EQ(dialog.FindText().size(), 255);
  EXPECT_EQ(dialog.ReplaceText().size(), 255);
  ASSERT_TRUE(dialog.Execute());
  auto* edit = Child<QLineEdit>(dialog.Window(), "FindEdit");
  edit->setText(QString(400, 'g'));
  Child<QPushButton>(dialog.Window(), "FindNext")->click();
  EXPECT_EQ(dialog.FindText().size(), 255);
  dialog.CloseDialog();
}

TEST_F(FindDialogTest, AFailingFindHandlerIsShownAndTheDialogStaysUsable) {
  TRecordingMessageHook hook;
  TAdvFindDialog dialog;
  dialog.OnFind = [] { throw Exception("Search failed"); };
  // Set before Execute, since FindNext is disabled while there is no text and the click would
  // never reach the handler.
  dialog.SetFindText("x");
  ASSERT_TRUE(dialog.Execute());
  Child<QPushButton>(dialog.Window(), "FindNext")->click();
  ASSERT_EQ(hook.Calls().size(), 1u);
  EXPECT_EQ(hook.Calls()[0].text, "Search failed");
  EXPECT_TRUE(dialog.IsOpen());
  dialog.CloseDialog();
}

TEST_F(FindDialogTest, ClosingEndsTheDialogAtOnceSoThatItOpensAgainRightAway) {
  TAdvFindDialog dialog;
  int closes = 0, shows = 0;
  dialog.OnClose = [&] { ++closes; };
  dialog.OnShow = [&] { ++shows; };
  // Every way out: the program, the Cancel button, the Escape key.
  const std::function<void(QDialog*)> closings[] = {
      [&](QDialog*) { dialog.CloseDialog(); },
      [&](QDialog* window) { Child<QPushButton>(window, "Cancel")->click(); },
      [&](QDialog* window) { QTest::keyClick(window, Qt::Key_Escape); },
  };
  int opened = 0;
  for (const auto& close : closings) {
    SCOPED_TRACE(opened);
    ASSERT_TRUE(dialog.Execute());
    QPointer<QDialog> window = dialog.Window();
    close(window);
    EXPECT_FALSE(dialog.IsOpen()) << "closed before any event loop runs";
    // Each round opens and closes the dialog twice. In the round with opened at 1, two closes have
    // gone before, so this one is the third, and the second Execute of that round is show number
    // 4.
    EXPECT_EQ(closes, 2 * opened + 1);
    ASSERT_TRUE(dialog.Execute());
    EXPECT_EQ(shows, 2 * opened + 2);
    ASSERT_NE(dialog.Window(), nullptr);
    // The old window may still be waiting to be freed. While it exists its address cannot be used
    // again, so a different pointer does mean a new window.
    EXPECT_NE(dialog.Window(), window.data());
    EXPECT_TRUE(dialog.Window()->isVisible());
    dialog.CloseDialog();
    // Deferred deletes are normally carried out by an event loop, and none runs here. Naming the
    // event type delivers them now, for all objects.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(window.isNull()) << "a closed window is freed";
    ++opened;
  }
}

TEST_F(FindDialogTest, AFailingCloseHandlerIsShownAndNeverLeavesTheDialog) {
  TRecordingMessageHook hook;
  TAdvFindDialog dialog;
  dialog.OnClose = [] { throw Exception("Cannot store the position"); };
  ASSERT_TRUE(dialog.Execute());
  QPointer<QDialog> window = dialog.Window();
  // The handler's exception must not stop the closing half-way: the window is still freed, the
  // component counts as closed and the message is shown once.
  EXPECT_NO_THROW(dialog.CloseDialog());
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(window.isNull());
  ASSERT_EQ(hook.Calls().size(), 1u);
  EXPECT_EQ(hook.Calls()[0].text, "Cannot store the position");
  EXPECT_FALSE(dialog.IsOpen());
}

TEST_F(FindDialogTest, DestroyingTheComponentClosesItsWindow) {
  QPointer<QDialog> window;
  int closes = 0;
  {
    TAdvFindDialog dialog;
    dialog.OnClose = [&] { ++closes; };
    ASSERT_TRUE(dialog.Execute());
    window = dialog.Window();
  }
  // No posted events are delivered before this check, so the component's destructor has to free
  // the window itself and not leave it for later.
  EXPECT_TRUE(window.isNull());
  EXPECT_EQ(closes, 0) << "a component being destroyed calls no more events";
}

// The dialog is opened while another window is active, such as a floating tool window that is rebuilt
// when it docks; that window going first must leave the dialog usable, and its owner's end clean.
TEST_F(FindDialogTest, AWindowThatWasActiveWhenTheDialogOpenedMayGoFirst) {
  for (const bool replace : {false, true}) {
    SCOPED_TRACE(replace ? "replace" : "find");
    auto owner = std::make_unique<QWidget>();
    owner->show();
    TAdvFindDialog* dialog = replace ? new TAdvReplaceDialog(owner.get()) : new TAdvFindDialog(owner.get());
    auto* active = new QWidget;
    active->show();
    // Makes the other window the active one at the moment of Execute, so a dialog that took the
    // active window for its parent would be deleted along with it below.
    QApplication::setActiveWindow(active);
    ASSERT_TRUE(dialog->Execute());
    QPointer<QDialog> window = dialog->Window();
    delete active;
    EXPECT_TRUE(dialog->IsOpen()) << "the dialog belongs to its owner's window";
    EXPECT_EQ(window->parentWidget(), owner.get());
    // The dialog's window is a child of the owner and goes with it. The raw dialog pointer is not
    // used after this.
    owner.reset();
    EXPECT_TRUE(window.isNull());
  }
}

TEST_F(FindDialogTest, AWindowTakenAlongByItsParentLeavesTheComponentClosed) {
  auto parent = std::make_unique<QWidget>();
  parent->show();
  QApplication::setActiveWindow(parent.get());
  TAdvReplaceDialog dialog;
  ASSERT_TRUE(dialog.Execute());
  // This component was given no owner, so its window hangs on the window that was active. Deleting
  // that one takes the dialog's window away without CloseDialog, and the component must notice it
  // and not keep a dangling pointer.
  parent.reset();
  EXPECT_FALSE(dialog.IsOpen());
  EXPECT_EQ(dialog.Window(), nullptr);
  EXPECT_TRUE(dialog.Execute()) << "it opens again";
  dialog.CloseDialog();
}

}  // namespace
}  // namespace zv
