// The compiler messages window: what it lists for the error manager's states, messages from a
// calculation thread after one timer tick, and Go to Source.
#include <QListWidget>
#include <QStyle>
#include <QTest>
#include <QTextBlock>
#include <QToolButton>
#include <gtest/gtest.h>
#include <thread>

#include "compiler/CompErrors.h"
#include "framework/GenSetup.h"
#include "framework/controls/AdvBars.h"
#include "framework/controls/AdvToolPanel.h"
#include "framework/controls/Commands.h"
#include "tests/support/TestSupport.h"
#include "tests/support/WaitUntil.h"
#include "tests/ui/main/MainTestSupport.h"
#include "ui/editor/EditForm.h"
#include "ui/editor/MessagesToolForm.h"
#include "ui/base/ToolWindows.h"
#include "ui/main/MainForm.h"

namespace zv {
namespace {

// A docked messages window over a clean error manager.
struct TMessages {
  TAdvDockBar Bar;
  TMessagesToolForm* Form;
  TMessages() {
    ErrorManager().Clear();
    ErrorManager().ReleaseSource(ErrorManager().CurrentSource());
    TToolPanel* panel = Bar.AddToolForm(ToolFormClassOf<TMessagesToolForm>());
    panel->Expand();
    Form = static_cast<TMessagesToolForm*>(panel->ToolForm());
  }
  ~TMessages() {
    ErrorManager().ReleaseSource(ErrorManager().CurrentSource());
    ErrorManager().Clear();
  }
  QStringList Rows() const {
    QStringList rows;
    for (int i = 0; i < Form->List()->count(); ++i) rows << Form->List()->item(i)->text();
    return rows;
  }
};

const char Source = 0;

TEST(MessagesToolForm, ShowsNoMessagesWithoutASource) {
  test::EnsureApplication();
  TMessages messages;
  ASSERT_NE(messages.Form, nullptr);
  EXPECT_EQ(messages.Rows(), QStringList{QStringLiteral("No messages.")});
  EXPECT_EQ(TMessagesToolForm::ItemImage(0, *messages.Form->List()), 3);
  EXPECT_FALSE(messages.Form->findChild<QWidget*>(QStringLiteral("TraceButton"))->isEnabled());
}

// The images are the style's standard icons, whose first look-up in a desktop icon theme reads the
// theme's whole index: a window that has never shown asks for none, and shows them all from its first
// showing on.
TEST(MessagesToolForm, TheStandardIconsAreLookedUpOnlyOnceTheWindowShows) {
  test::EnsureApplication();
  TMessages messages;
  auto* trace = messages.Form->findChild<QToolButton*>(QStringLiteral("TraceButton"));
  ASSERT_NE(trace, nullptr);
  QListWidgetItem* status = messages.Form->List()->item(0);
  EXPECT_TRUE(status->icon().isNull()) << "the list has not shown";
  EXPECT_TRUE(trace->icon().isNull()) << "the button has not painted";

  messages.Bar.resize(260, 300);
  messages.Bar.show();
  QPixmap canvas(trace->size());
  trace->render(&canvas);
  QStyle& style = *messages.Form->style();
  const auto same = [](const QIcon& icon, const QIcon& expected) {
    return !icon.isNull() && icon.pixmap(16, 16).toImage() == expected.pixmap(16, 16).toImage();
  };
  EXPECT_TRUE(same(status->icon(), style.standardIcon(QStyle::SP_DialogApplyButton)));
  EXPECT_TRUE(same(trace->icon(), style.standardIcon(QStyle::SP_ArrowRight)));
  // Rows that come later take their images at once.
  ErrorManager().SetSource(&Source, "Test");
  ErrorManager().AddMessage(&Source, ceTypeError, {3, 4}, "first", "/f/a.zfm");
  ErrorManager().NotifyFor(&Source);
  ASSERT_EQ(messages.Rows().size(), 2);
  EXPECT_TRUE(same(messages.Form->List()->item(0)->icon(), style.standardIcon(QStyle::SP_MessageBoxCritical)));
  EXPECT_TRUE(same(messages.Form->List()->item(1)->icon(), style.standardIcon(QStyle::SP_DialogCancelButton)));
}

TEST(MessagesToolForm, ListsErrorsWithTheStatusLineAndSelectsTheLastError) {
  test::EnsureApplication();
  TMessages messages;
  ErrorManager().SetSource(&Source, "Test");
  ErrorManager().AddWarning(&Source, cwVariableNeverUsed, "/f/a.zfm", {1, 2});
  ErrorManager().AddMessage(&Source, ceTypeError, {3, 4}, "first", "/f/a.zfm");
  ErrorManager().AddMessage(&Source, ceTypeError, {5, 6}, "second", "/f/a.zfm");
  ErrorManager().NotifyFor(&Source);
  const QStringList rows = messages.Rows();
  ASSERT_EQ(rows.size(), 4);
  EXPECT_TRUE(rows[0].startsWith(QStringLiteral("Warning: a.zfm (2:3): "))) << rows[0].toStdString();
  EXPECT_EQ(rows[1], QStringLiteral("Error: a.zfm (4:5): first"));
  EXPECT_EQ(rows[3], QStringLiteral("Unable to compile Test."));
  EXPECT_EQ(messages.Form->List()->currentRow(), 2) << "the last error";
  EXPECT_EQ(messages.Form->HelpTopic(), QStringLiteral("Html/writing/reference/errors/TypeError.html"));
  messages.Form->List()->setCurrentRow(0);
  EXPECT_EQ(messages.Form->HelpTopic(), QStringLiteral("Html/writing/reference/warnings/VariableNeverUsed.html"));
}

// The pop-up's commands are the registry's, one action each found by id, enabled by what is selected.
TEST(MessagesToolForm, ThePopupsCommandsAreRegisteredAndFoundById) {
  test::EnsureApplication();
  TMessages messages;
  const TCommandSet& commands = messages.Form->CommandSet();
  for (const char* id : {"Messages.GoToSource", "Messages.HelpOnError", "Messages.CopyRunTimeMessages",
                         "Messages.ClearRunTimeMessages"}) {
    SCOPED_TRACE(id);
    const TCommandInfo* info = Commands().Find(id);
    ASSERT_NE(info, nullptr) << "not registered";
    ASSERT_NE(commands.Find(id), nullptr) << "the window offers no action";
    EXPECT_EQ(commands.Find(id)->text(), info->Caption);
  }
  EXPECT_FALSE(commands.Action("Messages.GoToSource")->isEnabled()) << "no message is selected";
  EXPECT_FALSE(commands.Action("Messages.ClearRunTimeMessages")->isEnabled()) << "no run-time message";
  ErrorManager().SetSource(&Source, "Test");
  ErrorManager().AddMessage(&Source, ceTypeError, {3, 4}, "first", "/f/a.zfm");
  ErrorManager().NotifyFor(&Source);
  EXPECT_TRUE(commands.Action("Messages.GoToSource")->isEnabled());
  EXPECT_TRUE(commands.Action("Messages.HelpOnError")->isEnabled());
}

TEST(MessagesToolForm, MessagesFromACalculationThreadArriveAfterOneTimerTickAndABurstRebuildsOnce) {
  test::EnsureApplication();
  TMessages messages;
  ErrorManager().SetSource(&Source, "Test");
  ErrorManager().NotifyFor(&Source);
  const int before = messages.Form->RebuildCount();
  std::thread calculation([] {
    for (int i = 0; i < 50; ++i) ErrorManager().AddPrintMessage(&Source, -1, "value " + std::to_string(i));
  });
  calculation.join();
  EXPECT_EQ(messages.Form->RebuildCount(), before) << "nothing is touched from the other thread";
  ASSERT_TRUE(test::WaitUntil([&] { return messages.Form->RebuildCount() > before; }));
  // Every start request of the burst was queued before the tick; with the queue drained and the
  // timer idle, no second rebuild can follow.
  QCoreApplication::sendPostedEvents();
  EXPECT_FALSE(messages.Form->Timer().isActive()) << "the burst leaves no second tick pending";
  EXPECT_EQ(messages.Form->RebuildCount(), before + 1);
  const QStringList rows = messages.Rows();
  ASSERT_EQ(rows.size(), 51);
  EXPECT_EQ(rows[0], QStringLiteral("Successfully compiled Test.")) << "the status line goes before run-time messages";
  EXPECT_EQ(rows[1], QStringLiteral("Message: value 0"));
  // A printed text without file opens no editor.
  messages.Form->List()->setCurrentRow(1);
  const auto editors = TEditForm::EditForms().size();
  messages.Form->TraceItemClick();
  EXPECT_EQ(TEditForm::EditForms().size(), editors);
  EXPECT_TRUE(messages.Form->HelpTopic().isEmpty());
}

TEST(MessagesToolForm, GoToSourceSelectsThePlaceInTheEditor) {
  test::EnsureApplication();
  const test::TempFolder folder;
  const std::string path = folder / "err.zfm";
  // The error is at byte column 9 of line 2, after two two-byte characters.
  test::WriteFile(path, "Err {\nloop:\n  \xc3\xa4\xc3\xb6 = q\n}\n");
  TMessages messages;
  ErrorManager().SetSource(&Source, "Err");
  ErrorManager().AddMessage(&Source, ceTypeError, {2, 9}, "bad", path);
  ErrorManager().NotifyFor(&Source);
  ASSERT_EQ(messages.Form->List()->currentRow(), 0);
  messages.Form->TraceItemClick();
  TEditForm* editor = FindEditorWindow(path);
  ASSERT_NE(editor, nullptr);
  const QTextCursor cursor = editor->Edit()->textCursor();
  EXPECT_EQ(cursor.blockNumber(), 2);
  EXPECT_EQ(cursor.block().text().at(cursor.positionInBlock()), QLatin1Char('q'));
  delete editor;
}

}  // namespace
}  // namespace zv

namespace zv {
namespace {

TEST(MessagesToolForm, MessagesArrivingWhileTheProgramIsMinimizedLeaveThePanelCollapsed) {
  test::EnsureApplication();
  ErrorManager().Clear();
  ErrorManager().ReleaseSource(ErrorManager().CurrentSource());
  // A minimized program's window is not the active one (the user works in another); only the main
  // window itself says it is minimized.
  TMainForm main;
  main.showMinimized();
  QWidget elsewhere;
  elsewhere.show();
  QApplication::setActiveWindow(&elsewhere);
  TToolPanel* panel = FindToolPanelById(*main.DockBar(), "CompilerMessages");
  ASSERT_NE(panel, nullptr);
  panel->Collapse();
  ErrorManager().SetSource(&Source, "Test");
  auto* form = static_cast<TMessagesToolForm*>(panel->ToolForm());
  const auto arrive = [form](const char* text) {
    const int before = form->RebuildCount();
    std::thread([text] { ErrorManager().AddPrintMessage(&Source, -1, text); }).join();
    return QTest::qWaitFor([&] { return form->RebuildCount() > before; }, 5000);
  };
  ASSERT_TRUE(arrive("while minimized"));
  EXPECT_FALSE(panel->Expanded()) << "expanded while the program was minimized";
  main.showNormal();
  ASSERT_TRUE(arrive("once restored"));
  EXPECT_TRUE(panel->Expanded());
  ErrorManager().ReleaseSource(&Source);
  ErrorManager().Clear();
}

// A floating messages window is a window of its own: Go to Source from it once left that window active,
// so that what the user typed next went to the list instead of the text.
TEST(MessagesToolForm, GoToSourceFromAFloatingWindowGivesTheKeysToTheEditor) {
  test::EnsureApplication();
  const test::TempFolder folder;
  const std::string path = folder / "float.zfm";
  test::WriteFile(path, "Err {\nloop:\n  z = q\n}\n");
  ErrorManager().Clear();
  ErrorManager().ReleaseSource(ErrorManager().CurrentSource());
  TMainForm main;
  main.show();
  TToolPanel* panel = FindToolPanelById(*main.DockBar(), "CompilerMessages");
  ASSERT_NE(panel, nullptr);
  panel->SetDocked(false);
  panel->Expand();
  auto* form = static_cast<TMessagesToolForm*>(panel->ToolForm());
  QWidget* floating = form->window();
  ASSERT_NE(floating, &main);
  floating->show();
  floating->activateWindow();
  ASSERT_TRUE(QTest::qWaitFor([floating] { return QApplication::activeWindow() == floating; }, 5000));
  ErrorManager().SetSource(&Source, "Err");
  ErrorManager().AddMessage(&Source, ceTypeError, {2, 6}, "bad", path);
  ErrorManager().NotifyFor(&Source);
  form->TraceItemClick();
  TEditForm* editor = FindEditorWindow(path);
  ASSERT_NE(editor, nullptr);
  EXPECT_TRUE(QTest::qWaitFor([&main] { return QApplication::activeWindow() == &main; }, 5000))
      << "the floating window stayed active";
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_K);
  EXPECT_EQ(editor->Edit()->document()->findBlockByNumber(2).text(), QStringLiteral("  z = kq"));
  ErrorManager().ReleaseSource(&Source);
  ErrorManager().Clear();
  delete editor;
}

TEST(MessagesToolForm, ASuccessfulCheckShowsOnlyTheStatusLineAndCollapsesThePanel) {
  test::EnsureApplication();
  TMessages messages;
  ConfigManager().General->HideMsgUponSuccess = true;
  TToolPanel* panel = messages.Form->ToolPanel();
  panel->Expand();
  ErrorManager().SetSource(&Source, "all classes in 'lib.zlb'");
  ErrorManager().NotifyFor(&Source);
  EXPECT_EQ(messages.Rows(), QStringList{QStringLiteral("Successfully compiled all classes in 'lib.zlb'.")});
  EXPECT_FALSE(panel->Expanded());
}

}  // namespace
}  // namespace zv
