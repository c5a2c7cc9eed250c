/*
 * Drives a real main window through Qt events and checks its menus, status bar, docked tool
 * windows, document windows and saved layout. The fixture clears the stored layout, builds and
 * shows a fresh window for each of its tests, and deletes the document windows before the main
 * window. Documents are small recording subclasses, and module hooks replace the opening of files,
 * so the tests read back what was requested instead of needing real fractals. Much of the window's
 * work arrives through posted events, which is why many checks come only after processEvents. The
 * last test covers the file association dialog on its own.
 */
#include "ui/main/MainForm.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include <QAction>
#include <QCheckBox>
#include <QDialog>
#include <QPushButton>
#include <QLabel>
#include <QMdiArea>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QSpinBox>
#include <QTabWidget>
#include <QUrl>
#include <QTest>

#include "foundation/CommonUtils.h"
#include "foundation/GenUtils.h"
#include "framework/AdvMessageHook.h"
#include "framework/GenSetup.h"
#include "framework/controls/AdvBars.h"
#include "framework/controls/AdvDlgs.h"
#include "framework/controls/AdvTaskBar.h"
#include "framework/controls/AdvToolForms.h"
#include "framework/controls/AdvToolPanel.h"
#include "platform/Exception.h"
#include "platform/SettingsStore.h"
#include "platform/Stream.h"
#include "tests/support/HelpRecorder.h"
#include "tests/support/TestSupport.h"
#include "tests/ui/main/MainTestSupport.h"
#include "ui/base/DocumentForm.h"
#include "ui/base/FileHistory.h"
#include "ui/base/Hooks.h"
#include "ui/main/AssociationsForm.h"
#include "ui/tools/FractalToolForm.h"

namespace zv {
namespace {

// A document with no content that records what the main window asks of it: the flags of each save
// and the number of duplications.
class TTestDocument : public TDocumentForm {
public:
  explicit TTestDocument(bool saveCommands = true) {
    // Set in the constructor, so it is in place before Open adds the document and calls
    // AfterConstruction.
    FHasSaveCommands = saveCommands;
    setWidget(new QLabel(QStringLiteral("document")));
    setWindowTitle(QString::fromStdString(MakeUniqueCaption("Fractal")));
    // Its own File item of group 2 and a menu of its own between File and Options.
    QMenu* file = AddMenu(QStringLiteral("&File"), 1);
    // The group number decides where the item lands when the shared File items are merged in: this
    // one among group 1, the next among group 2.
    SetGroupIndex(file->addAction(QStringLiteral("&Replace...")), 1);
    SetGroupIndex(file->addAction(QStringLiteral("Save Parame&ters...")), 2);
    AddMenu(QStringLiteral("&Edit"), 2);
    FPanel = new QWidget;
  }
  // The panel is created without a parent and is deleted here, so it lives exactly as long as its
  // document unless something else destroys it first.
  ~TTestDocument() override { delete FPanel; }
  void Duplicate() override { ++Duplicates; }
  QWidget* GetToolBar() override { return FPanel; }
  bool SaveDocument(int flags) override {
    // Nothing is written. Returning true reports success, so the caller carries on as after a real
    // save.
    Saves.push_back(flags);
    return true;
  }
  std::vector<int> Saves;
  int Duplicates = 0;
  QWidget* FPanel;
};

// Lists separators as "-" and includes hidden items, so positions and counts cover the whole menu
// and not just what a user sees.
QStringList MenuTexts(const QMenu* menu) {
  QStringList texts;
  for (const QAction* action : menu->actions()) texts << (action->isSeparator() ? QStringLiteral("-") : action->text());
  return texts;
}

// The menu's item of the command, or nullptr.
QAction* FindItem(const QMenu* menu, const std::string& id) {
  // Looks at the menu's direct items and returns the first match; submenus are not searched.
  for (QAction* action : menu->actions())
    if (CommandIdOf(action) == id) return action;
  return nullptr;
}

class MainFormTest : public ::testing::Test {
protected:
  void SetUp() override {
    test::EnsureApplication();
    // Every test starts from no stored layout.
    TSettingsStore::Default().DeleteKey(ConfigManager().GetRootKey() + TConfigManager::ToolsKey);
    // Both keys must go before the window is built, because its constructor reads the stored
    // layout, as LayoutSavedAtExitComesBack shows.
    TSettingsStore::Default().DeleteKey(ConfigManager().GetRootKey() + TConfigManager::GetFormKey("MainForm"));
    FMain = std::make_unique<TMainForm>();
    FMain->resize(1000, 700);
    FMain->show();
    // Key presses and focus need an active window. A failed ASSERT in SetUp also keeps the test
    // body from running.
    ASSERT_TRUE(QTest::qWaitForWindowActive(FMain.get()));
  }
  void TearDown() override {
    // subWindowList returns a list by value, so deleting windows inside the loop does not disturb
    // it. FMain must not be null here, so a test that resets it has to build a new one.
    for (QMdiSubWindow* form : FMain->ClientArea()->subWindowList()) delete form;
    FMain.reset();
  }

  // Opens a document and makes it the active one. The window is added before AfterConstruction
  // runs, then shown and activated, and pending events are handled so that menus and tool bar have
  // followed. The caller does not own the result; TearDown deletes it if it is still open.
  TTestDocument* Open(bool saveCommands = true) {
    auto* form = new TTestDocument(saveCommands);
    FMain->AddDocument(form);
    form->AfterConstruction();
    form->show();
    FMain->ClientArea()->setActiveSubWindow(form);
    QCoreApplication::processEvents();
    return form;
  }

  // The panel's text starts with a blank, which is why the expected strings do too.
  QString StatusText() const { return FMain->StatusBar()->Panel(0)->text(); }

  std::unique_ptr<TMainForm> FMain;
};

TEST_F(MainFormTest, DockBarHoldsTheNineToolWindowsInOrderWithTheirDefaults) {
  const TAdvDockBar* bar = FMain->DockBar();
  ASSERT_EQ(bar->GetToolPanelCount(), 9);
  const char* titles[] = {"Layer Properties", "Fractal Properties", "Fractal Mode", "Timeline", "Statistics",
                          "Network", "Render to Disk", "Compiler Messages", "Color Cycling"};
  // Runs parallel to the titles: index 4 is "Statistics" with false, and the fifth menu item is
  // checked against the same default below.
  const bool expanded[] = {true, true, true, true, false, true, false, false, false};
  for (int i = 0; i < 9; ++i) {
    const TToolPanel* panel = bar->GetToolPanel(i);
    EXPECT_EQ(panel->ToolForm()->windowTitle().toStdString(), titles[i]);
    EXPECT_EQ(panel->Expanded(), expanded[i]) << titles[i];
  }
  EXPECT_EQ(FMain->ToolWindowsMenu()->actions().size(), 9);
  EXPECT_TRUE(FMain->ToolWindowsMenu()->actions()[0]->isChecked());
  EXPECT_FALSE(FMain->ToolWindowsMenu()->actions()[4]->isChecked()) << "Statistics starts collapsed";
}

TEST_F(MainFormTest, BarsFrameTheClientAreaAndFollowTheStatusBar) {
  const QRect area = FMain->ClientArea()->geometry();
  // QRect::bottom() is the last row inside the rectangle, hence the + 1. A tool bar with top 20
  // and height 30 has bottom 49, so the client area must start at 50.
  EXPECT_EQ(area.top(), FMain->ToolBar()->geometry().bottom() + 1);
  EXPECT_EQ(area.bottom() + 1, FMain->AnimationBar()->geometry().top());
  EXPECT_EQ(area.right() + 1, FMain->DockBar()->geometry().left());
  // Maps the point just below the bar into the window's coordinates, so the value can be compared
  // directly with the window's height.
  const int animationBottom = FMain->AnimationBar()->mapTo(FMain.get(), QPoint(0, FMain->AnimationBar()->height())).y();
  FMain->StatusBar()->hide();
  QCoreApplication::processEvents();
  const int lowered = FMain->AnimationBar()->mapTo(FMain.get(), QPoint(0, FMain->AnimationBar()->height())).y();
  EXPECT_EQ(lowered, FMain->height()) << "without the status bar the animation bar sits at the bottom";
  EXPECT_GT(lowered, animationBottom);
  EXPECT_EQ(FMain->DockBar()->mapTo(FMain.get(), QPoint(0, FMain->DockBar()->height())).y(), FMain->height());
}

TEST_F(MainFormTest, WithoutDocumentsTheStatusBarAsksForF1AndWindowCommandsAreOff) {
  EXPECT_EQ(StatusText(), QStringLiteral(" Press F1 to get help."));
  for (QAction* action : FMain->WindowCommands()) EXPECT_FALSE(action->isEnabled()) << action->text().toStdString();
  TTestDocument* form = Open();
  for (QAction* action : FMain->WindowCommands()) EXPECT_TRUE(action->isEnabled());
  EXPECT_TRUE(form->GetToolBar()->isVisible()) << "the active document's tool bar panel shows";
  form->close();
  // The close leaves work to the event loop; the second round takes up what the first one may have
  // posted. The form may be gone by then, so it is not used again.
  QCoreApplication::processEvents();
  QCoreApplication::processEvents();
  EXPECT_EQ(StatusText(), QStringLiteral(" Press F1 to get help."));
  for (QAction* action : FMain->WindowCommands()) EXPECT_FALSE(action->isEnabled());
  EXPECT_TRUE(FMain->MainToolPanel()->isVisible()) << "the main tool panel is back";
}

TEST_F(MainFormTest, TwoDocumentWindowsGetUniqueCaptionsAndCtrlSSavesOnlyTheActiveOne) {
  TTestDocument* first = Open();
  TTestDocument* second = Open();
  EXPECT_EQ(first->windowTitle(), QStringLiteral("Fractal1"));
  EXPECT_EQ(second->windowTitle(), QStringLiteral("Fractal2"));

  // The key goes to the main window and not to a document, so the shortcut itself must find the
  // active document.
  QTest::keyClick(FMain.get(), Qt::Key_S, Qt::ControlModifier);
  EXPECT_TRUE(first->Saves.empty());
  EXPECT_EQ(second->Saves, std::vector<int>{sfSave});

  FMain->ClientArea()->setActiveSubWindow(first);
  QCoreApplication::processEvents();
  QTest::keyClick(FMain.get(), Qt::Key_S, Qt::ControlModifier);
  EXPECT_EQ(first->Saves, std::vector<int>{sfSave});
  EXPECT_EQ(second->Saves.size(), 1u);

  // The menu bar holds the active window's File and Edit between the main window's others.
  QStringList bar;
  for (QAction* action : FMain->menuBar()->actions()) bar << action->text();
  EXPECT_EQ(bar, (QStringList{"&File", "&Edit", "&Options", "&Window", "&Help"}));
  // Compares the menu object and not just its text: both documents have a "&File", and the one
  // shown must be that of the active window.
  EXPECT_EQ(FMain->menuBar()->actions().front()->menu(), first->FileMenu());
}

TEST_F(MainFormTest, SharedFileMenuSitsAroundTheWindowsOwnItems) {
  TTestDocument* form = Open();
  // "Replace..." has group 1, so it follows New, Duplicate and Open and comes before Close. "Save
  // Parameters..." has group 2 and so follows the save items.
  const QStringList texts = MenuTexts(form->FileMenu());
  // Each shared group goes before the window's own items of that group and after those of lower groups.
  const QStringList expectedStart = {"&New", "&Duplicate", "&Open...", "&Replace...", "&Close", "-", "&Browse...", "-",
                                     "&Save", "Save &As...", "Save a Cop&y...", "Sa&ve All", "-",
                                     "Save Parame&ters...", "-"};
  EXPECT_EQ(texts.mid(0, expectedStart.size()), expectedStart);
  EXPECT_EQ(texts.back(), QStringLiteral("E&xit"));
  // 15 leading entries plus 9 and 2 make 26. Hidden items and separators are counted, so the total
  // does not depend on which entries are visible.
  EXPECT_EQ(texts.size(), expectedStart.size() + 9 + 2);

  // Only commands that act on this one document are switched off. Save All, Open and Close must
  // stay usable.
  form->SetFileCommandsEnabled(false);
  for (const char* id : {"File.Duplicate", "File.Save", "File.SaveAs", "File.SaveCopy"})
    EXPECT_FALSE(FindItem(form->FileMenu(), id)->isEnabled()) << id;
  for (const char* id : {"File.SaveAll", "File.Open", "File.Close"})
    EXPECT_TRUE(FindItem(form->FileMenu(), id)->isEnabled()) << id;
}

TEST_F(MainFormTest, AWindowWithoutSaveCommandsHasNoSaveGroup) {
  TTestDocument* browser = Open(false);
  // The commands have to be absent from both the menu and the command set, not merely disabled.
  for (const char* id : {"File.Save", "File.SaveAs", "File.SaveCopy", "File.SaveAll"}) {
    EXPECT_EQ(FindItem(browser->FileMenu(), id), nullptr) << id;
    EXPECT_EQ(browser->CommandSet().Find(id), nullptr) << id;
  }
}

TEST_F(MainFormTest, FileMenusListTheHistory) {
  TTestDocument* form = Open();
  FileHistoryManager().AddDocument("/tmp/history-test.zfr", "");
  bool found = false;
  for (QMenu* menu : {form->FileMenu(), FMain->MainMenus().front()})
    for (QAction* action : menu->actions())
      if (action->isVisible() && action->text() == QStringLiteral("&1 /tmp/history-test.zfr")) found = true;
  EXPECT_TRUE(found);
}

TEST_F(MainFormTest, HandedOverDocumentsOpenInOrderUnlessAModalWindowShows) {
  std::vector<std::string> opened;
  {
    const TScopedModuleHook<void(const std::string&)> recorder(
        Hooks().OpenFractalFile, [&](const std::string& file) { opened.push_back(file); });
    // The first string is the program's own path and is not opened, and the empty one is skipped.
    // A path with a blank stays one document. The second message says that a modal window shows,
    // so its file must not be opened.
    FMain->HandleInstanceMessage({"/usr/bin/Zv5", "/w/a.zfr", "", "/w/b c.zfr"}, false);
    FMain->HandleInstanceMessage({"/usr/bin/Zv5", "/w/x.zfr"}, true);
  }
  EXPECT_EQ(opened, (std::vector<std::string>{"/w/a.zfr", "/w/b c.zfr"}));

  // The minimized window comes back as it was before: maximized stays maximized.
  FMain->showMaximized();
  // Qt keeps the maximized flag beside the minimized one, so the window must clear just the
  // minimized state; a plain showNormal would lose the other.
  FMain->showMinimized();
  ASSERT_TRUE(FMain->isMinimized());
  FMain->HandleInstanceMessage({"/usr/bin/Zv5"}, false);
  EXPECT_FALSE(FMain->isMinimized());
  EXPECT_TRUE(FMain->isMaximized());
}

TEST_F(MainFormTest, TheCommandLineSkipsSwitchesAndOpensEveryDocumentPastOneThatFails) {
  const test::TempFolder folder;
  const std::string one = folder / "t1.zfr", two = folder / "t2.zfr", missing = folder / "missing.zfr",
                    gone = folder / "gone.zfr";
  test::WriteFile(one, "");
  test::WriteFile(two, "");
  // A switch the program does not know, and one it knows only as its first parameter.
  const std::vector<std::string> parameters = {one, "/x", missing, "/server", two, gone};
  // Both ways in are held to the same expectations: parameters given to the constructor and a
  // message from a later start. The message carries the program's path in front, the constructor's
  // list does not.
  const struct {
    const char* route;
    std::function<void()> run;
  } routes[] = {
      {"start", [&] {
         // The old window is destroyed first, so two main windows do not exist at once. TearDown
         // then works on the new one.
         FMain.reset();
         FMain = std::make_unique<TMainForm>(parameters);
         FMain->show();
       }},
      {"later start", [&] {
         std::vector<std::string> handed = parameters;
         handed.insert(handed.begin(), "/usr/bin/Zv5");
         FMain->HandleInstanceMessage(handed, false);
       }},
  };
  for (const auto& route : routes) {
    std::vector<std::string> opened;
    // A new recorder for each route, so the count of boxes starts from zero.
    TRecordingMessageHook boxes;
    {
      // As the fractal window opens a file: one that is not there cannot be opened.
      const TScopedModuleHook<void(const std::string&)> recorder(Hooks().OpenFractalFile, [&](const std::string& file) {
        if (!std::filesystem::exists(file)) throw EFOpenError("Cannot open file \"" + file + "\". No such file");
        opened.push_back(file);
      });
      route.run();
      // Handled while the recorder is still installed, because files opened from the event loop
      // would otherwise miss it.
      QCoreApplication::processEvents();
      QCoreApplication::processEvents();
    }
    EXPECT_EQ(opened, (std::vector<std::string>{one, two})) << route.route;
    ASSERT_EQ(boxes.Calls().size(), 1u) << route.route << ": one box tells of the missing documents, none of a switch";
    // The messages of both failures are joined by "\r" in the order of the parameters. Each was
    // thrown without a final full stop and gets one.
    EXPECT_EQ(boxes.Calls()[0].text, "Cannot open file \"" + missing + "\". No such file.\rCannot open file \"" + gone +
                                         "\". No such file.")
        << route.route;
  }
}

TEST_F(MainFormTest, ErrorsShowWithOneFullStopAndAbortsShowNothing) {
  TRecordingMessageHook boxes;
  // PostError leaves the box to the event loop, so nothing is checked until processEvents has run.
  FMain->PostError(Exception("Could not read 'a.zfr'..."));
  FMain->PostError(EAbort());
  QCoreApplication::processEvents();
  ASSERT_EQ(boxes.Calls().size(), 1u);
  EXPECT_EQ(boxes.Calls()[0].text, "Could not read 'a.zfr'.");
  EXPECT_EQ(boxes.Calls()[0].type, mtError);
}

TEST_F(MainFormTest, AFailingCommandReachesAMessageBox) {
  TRecordingMessageHook boxes;
  {
    const TScopedModuleHook<void()> failing(Hooks().NewBrowserWindow, [] { throw Exception("No browser today"); });
    // The exception must be caught between the command and Qt, since Qt does not support
    // exceptions passing through its event handlers. Reaching the next line shows that it was.
    QTest::mouseClick(FMain->MainToolPanel()->findChild<QWidget*>(QStringLiteral("BrowseButton")), Qt::LeftButton);
  }
  ASSERT_EQ(boxes.Calls().size(), 1u);
  EXPECT_EQ(boxes.Calls()[0].text, "No browser today.") << "the error box ends the message with one full stop";
}

TEST_F(MainFormTest, MinimizedTitleShowsTheProgress) {
  // The source is static and outlives this window, so it is cleared at the end; otherwise later
  // tests would find it still reporting 42.
  TMainForm::TitleProgressSource() = [] { return 42; };
  FMain->setWindowState(Qt::WindowMinimized);
  FMain->UpdateTitleProgress();
  EXPECT_EQ(FMain->windowTitle(), QStringLiteral("[42%] Zarvex Orbita"));
  // No UpdateTitleProgress follows: leaving the minimized state must restore the plain title by
  // itself.
  FMain->setWindowState(Qt::WindowNoState);
  EXPECT_EQ(FMain->windowTitle(), QStringLiteral("Zarvex Orbita"));
  TMainForm::TitleProgressSource() = nullptr;
}

TEST_F(MainFormTest, HintsAndProgressTakeTheStatusBar) {
  QStatusTipEvent hint(QStringLiteral("Opens an existing document."));
  QCoreApplication::sendEvent(FMain.get(), &hint);
  EXPECT_EQ(FMain->StatusMode(), smHint);
  EXPECT_EQ(StatusText(), QStringLiteral(" Opens an existing document."));
  // An empty tip ends the hint. The braces matter: with parentheses this line would declare a
  // function.
  QStatusTipEvent none{QString()};
  QCoreApplication::sendEvent(FMain.get(), &none);
  EXPECT_EQ(StatusText(), QStringLiteral(" Press F1 to get help."));
}

// A panel that goes away under the mouse makes Qt send the widget now under it an enter event, whose
// status tip rebuilds the panels again while the first rebuild is still deleting the old ones (seen
// when switching fractal windows by the task bar). The bar ends with the panels of the last hint only.
TEST_F(MainFormTest, AHintArrivingWhileThePanelsAreRebuiltLeavesOneSetOfPanels) {
  struct TReenter : QObject {
    TMainForm* Main;
    bool Sent = false;
    explicit TReenter(TMainForm* main) : Main(main) {}
    bool eventFilter(QObject*, QEvent* event) override {
      // A child leaving the status bar marks the middle of a rebuild, which is the moment the
      // second hint has to arrive.
      if (event->type() == QEvent::ChildRemoved && !Sent) {
        // Set before the inner event is sent, because the rebuild that it starts removes children
        // too and would come back here without end.
        Sent = true;
        QStatusTipEvent inner(QStringLiteral("Shows the fractal window."));
        QCoreApplication::sendEvent(Main, &inner);
      }
      // False lets the status bar handle the event as usual; the filter only listens.
      return false;
    }
  } reenter(FMain.get());
  FMain->StatusBar()->installEventFilter(&reenter);
  QStatusTipEvent outer(QStringLiteral("Opens an existing document."));
  QCoreApplication::sendEvent(FMain.get(), &outer);
  FMain->StatusBar()->removeEventFilter(&reenter);
  ASSERT_TRUE(reenter.Sent);
  EXPECT_EQ(StatusText(), QStringLiteral(" Shows the fractal window."));
  // The hint and the filler, and no panel of the interrupted rebuild.
  int labels = 0;
  // Each visible label adds 1. isVisibleTo asks whether the label would show with its bar, so
  // hidden leftovers are not counted, and labels nested inside panels are left out by the
  // direct-children option.
  for (QLabel* label : FMain->StatusBar()->findChildren<QLabel*>(Qt::FindDirectChildrenOnly)) labels += label->isVisibleTo(FMain->StatusBar());
  EXPECT_EQ(labels, FMain->StatusBar()->PanelCount());
  EXPECT_EQ(FMain->StatusBar()->PanelCount(), 2);
}

// A hint stops climbing at its own window: those of pop-up menus and tool windows are brought here,
// while another main window (the render server's) keeps its own.
TEST_F(MainFormTest, HintsOfEveryOtherWindowOfTheProgramShowInTheStatusBar) {
  // The menu has no parent, so the tip cannot reach the main window by Qt's own passing from child
  // to parent.
  QMenu popup;
  QStatusTipEvent hint(QStringLiteral("Copies the settings on this tab to the Clipboard."));
  QCoreApplication::sendEvent(&popup, &hint);
  EXPECT_EQ(StatusText(), QStringLiteral(" Copies the settings on this tab to the Clipboard."));
  QWidget tool;
  auto* button = new QPushButton(&tool);
  QStatusTipEvent none{QString()};
  // The empty tip comes from a different window than the hint that it ends, so the status bar does
  // not tie a hint to its sender.
  QCoreApplication::sendEvent(button, &none);
  EXPECT_EQ(StatusText(), QStringLiteral(" Press F1 to get help."));
  TCustomMainForm server;
  auto* serverButton = new QPushButton(&server);
  QStatusTipEvent its(QStringLiteral("Sets security and connection options."));
  QCoreApplication::sendEvent(serverButton, &its);
  // The text is unchanged: the tip of the button stayed with its own main window.
  EXPECT_EQ(StatusText(), QStringLiteral(" Press F1 to get help."));
}

TEST_F(MainFormTest, DroppedFilesOpenInTheirOrder) {
  std::vector<std::string> opened;
  const TScopedModuleHook<void(const std::string&)> recorder(
      Hooks().OpenFractalFile, [&](const std::string& file) { opened.push_back(file); });
  // A path past the old 260-character limit is one file all the same.
  const QString longPath = QStringLiteral("/w/long/") + QString(260, QLatin1Char('x')) + QStringLiteral(".zfr");
  QMimeData data;
  // The web address stands between the two local files, so dropping it must not disturb the order
  // of the others: three addresses give two files.
  data.setUrls({QUrl::fromLocalFile(QStringLiteral("/w/one.zfr")), QUrl(QStringLiteral("https://example.org/x.zfr")),
                QUrl::fromLocalFile(longPath)});
  const QPoint at = FMain->ClientArea()->geometry().center();
  QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(FMain.get(), &enter);
  EXPECT_TRUE(enter.isAccepted());
  QDropEvent drop(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(FMain.get(), &drop);
  ASSERT_EQ(opened.size(), 2u) << "only local files are taken";
  EXPECT_EQ(opened[0], "/w/one.zfr");
  EXPECT_EQ(opened[1], longPath.toStdString());
}

TEST_F(MainFormTest, CtrlF11FromTheLastToolWindowWrapsToTheFirst) {
  std::vector<TToolForm*> visible;
  // Tool windows that are not visible cannot take the focus and are left out. At least two are
  // needed, or the first and the last would be the same window and a wrap could not be seen.
  for (int i = 0; i < FMain->DockBar()->GetToolPanelCount(); ++i)
    if (TToolForm* form = FMain->DockBar()->GetToolPanel(i)->ToolForm(); form && form->isVisible()) visible.push_back(form);
  ASSERT_GE(visible.size(), 2u);
  // The focus may sit on a control inside the tool window, so descendants count as well as the
  // form itself.
  auto focusIn = [](const TToolForm* form) {
    const QWidget* focus = QApplication::focusWidget();
    return focus && (focus == form || form->isAncestorOf(focus));
  };
  visible.back()->setFocus();
  ASSERT_TRUE(focusIn(visible.back()));
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_F11, Qt::ControlModifier);
  EXPECT_TRUE(focusIn(visible.front())) << "Ctrl+F11 wraps to the first visible tool window";
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_F11, Qt::ControlModifier | Qt::ShiftModifier);
  EXPECT_TRUE(focusIn(visible.back())) << "Ctrl+Shift+F11 goes back";
}

// Ctrl+Tab in the document area goes to the next document window; in a dialog opened over a document
// window it turns the dialog's page, and the document behind stays the active one.
TEST_F(MainFormTest, CtrlTabInADialogOverADocumentTurnsItsPage) {
  TTestDocument* first = Open();
  TTestDocument* second = Open();
  // Ctrl is held around Tab as on a keyboard. QMdiArea picks the next window on Tab but activates
  // it only when Ctrl is released, so a bare Tab click would not be enough.
  const auto ctrlTab = [](QWidget* target) {
    QTest::keyPress(target, Qt::Key_Control, Qt::ControlModifier);
    QTest::keyClick(target, Qt::Key_Tab, Qt::ControlModifier);
    QTest::keyRelease(target, Qt::Key_Control);
    QCoreApplication::processEvents();
  };
  // The dialog is a local variable with a parent. It is destroyed at the end of the test, before
  // TearDown deletes the document, so the parent never tries to delete it.
  QDialog dialog(second->widget());
  auto* pages = new QTabWidget(&dialog);
  auto* input = new QSpinBox;
  pages->addTab(input, QStringLiteral("One"));
  pages->addTab(new QLabel, QStringLiteral("Two"));
  dialog.show();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog));
  // The key has to start from a control inside the page, where it must turn the page instead of
  // reaching the document area.
  input->setFocus();
  ctrlTab(input);
  EXPECT_EQ(pages->currentIndex(), 1);
  EXPECT_EQ(FMain->ClientArea()->activeSubWindow(), second);
  dialog.close();
  FMain->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(FMain.get()));
  // The same key again, now with the focus in a document. With two documents open, the one after
  // the second is the first.
  second->widget()->setFocus();
  ctrlTab(second->widget());
  EXPECT_EQ(FMain->ClientArea()->activeSubWindow(), first) << "in the main window the key goes to the next document";
}

TEST_F(MainFormTest, ClosingClosesTheWindowsWithoutAnOwner) {
  QWidget find;  // as the Find Formulas window: a window of its own, no owner
  find.show();
  TToolPanel* panel = FMain->DockBar()->GetToolPanel(0);
  // Undocked and expanded, the tool form is a visible window of its own, which the close has to
  // take down as well.
  panel->SetDocked(false);
  panel->SetExpanded(true);
  ASSERT_TRUE(panel->ToolForm() && panel->ToolForm()->isVisible());
  FMain->close();
  EXPECT_FALSE(FMain->isVisible());
  EXPECT_FALSE(find.isVisible()) << "a window left showing keeps the program running without its main window";
  // The panel may have no form any more after the close, so a null pointer also counts as not
  // showing.
  EXPECT_FALSE(panel->ToolForm() && panel->ToolForm()->isVisible()) << "a floating tool window refuses the quit";
  panel->SetDocked(true);
}

TEST_F(MainFormTest, LayoutSavedAtExitComesBack) {
  TAdvDockBar* bar = FMain->DockBar();
  // Wider than the widest minimum of the tool windows (Layer Properties: 280 and the panel's frame).
  bar->SetDockWidth(340);
  // Both changes are the opposite of the defaults: panel 0 starts expanded and panel 4 collapsed.
  // A new window that ignored the stored layout would therefore fail.
  bar->GetToolPanel(0)->Collapse();
  bar->GetToolPanel(4)->SetExpanded(true);
  bar->SetRolledUp(true);
  // The close stores the layout, so it must come before the window is destroyed and the next one
  // reads it.
  FMain->close();
  FMain.reset();
  FMain = std::make_unique<TMainForm>();
  // The old pointer died with the first window and has to be fetched anew.
  bar = FMain->DockBar();
  EXPECT_EQ(bar->DockWidth(), 340);
  EXPECT_FALSE(bar->GetToolPanel(0)->Expanded());
  EXPECT_TRUE(bar->GetToolPanel(4)->Expanded());
  EXPECT_TRUE(bar->RolledUp()) << "DockBarRolledUp comes back with the window's layout";
  bar->SetRolledUp(false);
}


TEST(AssociationsForm, F1OnEachControlAsksForItsHelpAndTheDialogTakesTheInterfaceFont) {
  test::EnsureApplication();
  SetUiFont(TFontSpec{"DejaVu Sans", 13});
  TAssociationsForm form;
  // Put back right after construction. The form must have taken the font while it was built, and
  // later tests get the default again.
  SetUiFont(TFontSpec{});
  EXPECT_EQ(form.font().pointSize(), 13) << "the user-interface font of the settings";
  EXPECT_EQ(form.DontAsk()->font().pointSize(), 13);
  test::THelpRecorder help;
  form.show();
  std::vector<QWidget*> controls{form.DontAsk()};
  // The outer loop runs over the captions, so the buttons come in this order whatever order
  // findChildren returns. The help requests below are compared by position: check box 1800, "Make
  // Default" 1801, "Cancel" 1802.
  for (const QString& caption : {QStringLiteral("&Make Default"), QStringLiteral("Cancel")})
    for (QPushButton* button : form.findChildren<QPushButton*>())
      if (button->text() == caption) controls.push_back(button);
  ASSERT_EQ(controls.size(), 3u);
  for (QWidget* control : controls) {
    control->setFocus();
    QTest::keyClick(control, Qt::Key_F1);
  }
  EXPECT_EQ(help.Requests, (std::vector<std::string>{"context:1800", "context:1801", "context:1802"}));
  EXPECT_TRUE(form.isVisible()) << "help leaves the question open";
}

}  // namespace
}  // namespace zv
