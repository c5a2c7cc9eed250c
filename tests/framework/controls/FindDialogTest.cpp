/*
 * Exercises the find and replace dialogs from both sides: the caller sets texts, options and
 * callbacks on the component, and the test acts as the user on the window it opens. Controls are
 * looked up by object name, so the names are part of what is tested. After a button click the
 * callback runs and the component holds the current texts and options for the caller to read. The
 * window exists only after Execute, so lookups must follow it.
 */
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QTest>

#include "framework/controls/AdvDlgs.h"
#include "framework/AdvMessageHook.h"
#include "platform/Exception.h"
#include "tests/framework/controls/TestApplication.h"

namespace zv {
namespace {

class FindDialogTest : public ::testing::Test {
protected:
  void SetUp() override { test::EnsureApplication(); }
  // A null window or a missing control is recorded as a failure, but the test goes on and null is
  // returned, since EXPECT_NE does not stop it.
  template <class T>
  static T* Child(QDialog* window, const char* name) {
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
  // isVisibleTo asks whether the box itself was hidden, apart from whether the window is on
  // screen.
  EXPECT_FALSE(Child<QCheckBox>(window, "WholeWord")->isVisibleTo(window)) << "hidden by frHideWholeWord";
  auto* findNext = Child<QPushButton>(window, "FindNext");
  EXPECT_FALSE(findNext->isEnabled()) << "nothing to find yet";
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
  // frDown was set by the caller, but choosing Up clears it, while the hide option is left alone.
  EXPECT_FALSE(HasFindOption(options, frDown));
  EXPECT_FALSE(HasFindOption(options, frWholeWord));
  dialog.CloseDialog();
}

TEST_F(FindDialogTest, ReplaceAndReplaceAllAreToldApartByTheOptions) {
  TAdvReplaceDialog dialog;
  // Both buttons call the same handler, so a copy of the options is kept for each call; read at
  // the end, they would show only the last click.
  std::vector<TFindOptions> replaces;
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

TEST_F(FindDialogTest, ExecuteOnAnOpenDialogKeepsTheSameWindow) {
  TAdvFindDialog dialog;
  int shows = 0;
  dialog.OnShow = [&] { ++shows; };
  ASSERT_TRUE(dialog.Execute());
  QDialog* first = dialog.Window();
  // The second call succeeds without making a window or calling OnShow again.
  EXPECT_TRUE(dialog.Execute());
  EXPECT_EQ(dialog.Window(), first);
  EXPECT_EQ(shows, 1);
  dialog.CloseDialog();
}

TEST_F(FindDialogTest, ReopensWhereTheUserLeftItAndIsFirstCentredAtAThirdOfTheScreen) {
  TAdvFindDialog dialog;
  int closes = 0;
  dialog.OnClose = [&] { ++closes; };
  // (-1, -1) means that no position has been set, and the first opening then picks its own place.
  EXPECT_EQ(dialog.GetPosition(), QPoint(-1, -1));
  ASSERT_TRUE(dialog.Execute());
  const QRect screen = QGuiApplication::primaryScreen()->geometry();
  const QRect frame = dialog.Window()->frameGeometry();
  // On a screen 1920 by 1080 at the origin, a frame of 400 by 180 would be at left (1920 - 400) /
  // 2 = 760 and top (1080 - 180) / 3 = 300.
  EXPECT_EQ(frame.left(), screen.left() + (screen.width() - frame.width()) / 2);
  EXPECT_EQ(frame.top(), screen.top() + (screen.height() - frame.height()) / 3);

  dialog.Window()->move(37, 41);  // the user moves it
  dialog.CloseDialog();
  // Lets events still queued by the close run before the state is checked.
  QCoreApplication::processEvents();
  EXPECT_FALSE(dialog.IsOpen());
  EXPECT_EQ(closes, 1);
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
  dialog.SetReplaceText(QString(256, 'r'));
  EXPECT_EQ(dialog.FindText().size(), 255);
  EXPECT_EQ(dialog.ReplaceText().size(), 255);
  ASSERT_TRUE(dialog.Execute());
  auto* edit = Child<QLineEdit>(dialog.Window(), "FindEdit");
  // The limit also holds for text entered in the window: 400 characters come back as 255.
  edit->setText(QString(400, 'g'));
  Child<QPushButton>(dialog.Window(), "FindNext")->click();
  EXPECT_EQ(dialog.FindText().size(), 255);
  dialog.CloseDialog();
}

TEST_F(FindDialogTest, AFailingFindHandlerIsShownAndTheDialogStaysUsable) {
  // Made before the dialog, so it is in place when the error is shown and records the message for
  // the checks below.
  TRecordingMessageHook hook;
  TAdvFindDialog dialog;
  dialog.OnFind = [] { throw Exception("Search failed"); };
  dialog.SetFindText("x");
  ASSERT_TRUE(dialog.Execute());
  Child<QPushButton>(dialog.Window(), "FindNext")->click();
  ASSERT_EQ(hook.Calls().size(), 1u);
  EXPECT_EQ(hook.Calls()[0].text, "Search failed");
  EXPECT_TRUE(dialog.IsOpen());
  dialog.CloseDialog();
}

TEST_F(FindDialogTest, DestroyingTheComponentClosesItsWindow) {
  // A QPointer turns null when its object is deleted, so the window can be checked after the
  // dialog's scope has ended. The counter is outside that scope too, because the callback refers
  // to it.
  QPointer<QDialog> window;
  int closes = 0;
  {
    TAdvFindDialog dialog;
    dialog.OnClose = [&] { ++closes; };
    ASSERT_TRUE(dialog.Execute());
    window = dialog.Window();
  }
  EXPECT_TRUE(window.isNull());
  EXPECT_EQ(closes, 0) << "a component being destroyed calls no more events";
}

}  // namespace
}  // namespace zv
