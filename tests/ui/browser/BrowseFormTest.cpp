// The browser's panes offscreen: navigation by path in exact case, the lazy tree, links, the start
// folders of the dialogs, and the open and save dialogs' default action.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QKeyEvent>
#include <QTextBrowser>
#include <QHeaderView>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QListView>
#include <QLocale>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollBar>
#include <QTest>
#include <QSplitter>
#include <QTimer>
#include <QTreeWidget>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <map>
#include <set>

#include "document/FracFile.h"
#include "document/FracMain.h"
#include "foundation/Serializers.h"
#include "foundation/entries/GenFormulaRatings.h"
#include "framework/AdvMessageHook.h"
#include "framework/GenFileTypes.h"
#include "framework/GenSetup.h"
#include "framework/UiFormulaHighlighter.h"
#include "framework/controls/AdvViews.h"
#include "framework/controls/GenHelp.h"
#include "framework/controls/GenHelpWindow.h"
#include "tests/support/TestPaths.h"
#include "tests/support/TestSupport.h"
#include "tests/ui/main/MainTestSupport.h"
#include "ui/base/ClipboardManager.h"
#include "framework/controls/Commands.h"
#include "ui/base/FileHistory.h"
#include "ui/base/Hooks.h"
#include "ui/browser/BrowsePreviews.h"
#include "ui/browser/Browser.h"
#include "ui/browser/BrowseEditCommands.h"
#include "ui/browser/BrowseForm.h"
#include "ui/browser/FileOperations.h"
#include "ui/browser/FindEntriesForm.h"
#include "ui/browser/core/PreviewCache.h"
#include "ui/browser/core/PreviewThread.h"
#include "tests/ui/browser/BrowseTestSupport.h"

namespace zv {

using enum TFileTypeIndex;

namespace {

using namespace browsetest;

TEST_F(BrowseFixture, PathsAreMatchedInExactCaseAndOtherSpellingsOnlyWhenUnique) {
  TBrowseForm form(bmOpen, Type(ftFormula), folder / "Formulas", {});
  EXPECT_EQ(form.CurrentPath(), folder / "Formulas");
  // Folders first, then the files of the type; other files are not shown.
  EXPECT_EQ(ListNames(form), (std::vector<std::string>{"Docs", "docs", "Extra", "README.ZFM", "Standard.zfm"}));
  form.GoToPath(folder / "Formulas/docs");
  EXPECT_EQ(form.CurrentPath(), folder / "Formulas/docs");
  form.GoToPath(folder / "Formulas/Docs");
  EXPECT_EQ(form.CurrentPath(), folder / "Formulas/Docs");
  // "DOCS" could be either folder: not found.
  EXPECT_THROW(form.GoToPath(folder / "Formulas/DOCS"), EBrowseException);
  // A unique other spelling finds the name on disk, which is what the path then says.
  form.GoToPath(folder / "Formulas/readme.zfm");
  EXPECT_EQ(form.CurrentPath(), folder / "Formulas/README.ZFM");
  EXPECT_EQ(form.ViewKind(), vkFormula);
  // Entries sort by title: "Julia Set" before "Mandelbrot Set".
  EXPECT_EQ(ListNames(form), (std::vector<std::string>{"Julia", "Mandel"}));
  EXPECT_THROW(form.GoToPath(folder / "Formulas/missing"), EBrowseException);
  EXPECT_THROW(form.GoToPath("relative/path"), EBrowseException);
  form.GoToPath("My Computer");
  EXPECT_EQ(form.ViewKind(), vkComputer);
  EXPECT_EQ(form.LocationInput()->currentText(), "My Computer");
}

// A path typed into the location box that cannot be found: the error, the box showing again where the
// window still is, and the focus there to type the path anew.
TEST_F(BrowseFixture, APathNotFoundShowsItsErrorAndLeavesTheFocusInTheLocationBox) {
  TRecordingMessageHook boxes;
  TBrowseForm form(bmWindow, Type(ftFormula), folder / "Formulas", {});
  ShowActive(form);
  QComboBox* box = form.LocationInput();
  const QString shown = box->currentText();
  box->setFocus();
  box->lineEdit()->selectAll();
  QTest::keyClicks(box->lineEdit(), QString::fromStdString(folder / "Formulas/missing"));
  QTest::keyClick(box->lineEdit(), Qt::Key_Return);
  ASSERT_EQ(boxes.Calls().size(), 1u);
  EXPECT_EQ(boxes.Calls()[0].text, "Cannot find the file or folder '" + (folder / "Formulas/missing") +
                                       "'.\nMake sure the path is correct.");
  EXPECT_EQ(form.CurrentPath(), folder / "Formulas");
  EXPECT_EQ(box->currentText(), shown);
  EXPECT_EQ(QApplication::focusWidget(), box);
}

TEST_F(BrowseFixture, ALinkShowsAsWhatItPointsToAndCanBeFollowed) {
  ::symlink((folder / "Formulas/Extra").c_str(), (folder / "Formulas/Linked").c_str());
  ::symlink((folder / "Formulas/Standard.zfm").c_str(), (folder / "Formulas/Alias.zfm").c_str());
  TBrowseForm form(bmOpen, Type(ftFormula), folder / "Formulas/Linked", {});
  EXPECT_EQ(form.CurrentPath(), folder / "Formulas/Linked");
  EXPECT_EQ(ListNames(form), (std::vector<std::string>{"More.zfm"}));
  form.GoToPath(folder / "Formulas/Alias.zfm");
  EXPECT_EQ(ListNames(form), (std::vector<std::string>{"Julia", "Mandel"}));
}

TEST_F(BrowseFixture, TheTreeReadsAFolderWhenItIsFirstOpened) {
  TBrowseForm form(bmOpen, Type(ftFormula), folder / "Formulas", {});
  QTreeWidgetItem* extra = nullptr;
  QTreeWidgetItem* formulas = form.Tree()->currentItem();
  ASSERT_NE(formulas, nullptr);
  for (int i = 0; i < formulas->childCount(); ++i)
    if (formulas->child(i)->text(0) == "Extra") extra = formulas->child(i);
  ASSERT_NE(extra, nullptr);
  // Not read yet: one empty placeholder.
  ASSERT_EQ(extra->childCount(), 1);
  EXPECT_TRUE(extra->child(0)->text(0).isEmpty());
  test::WriteFile(folder / "Formulas/Extra/Later.zfm", Formulas);
  extra->setExpanded(true);
  ASSERT_EQ(extra->childCount(), 2);
  EXPECT_EQ(extra->child(0)->text(0), "Later.zfm");
  // Read once: a file made now shows only after a refresh.
  test::WriteFile(folder / "Formulas/Extra/Latest.zfm", Formulas);
  extra->setExpanded(false);
  extra->setExpanded(true);
  EXPECT_EQ(extra->childCount(), 2);
  form.Refresh();
  EXPECT_EQ(form.CurrentPath(), folder / "Formulas");
  EXPECT_EQ(extra->childCount(), 3);
}

TEST_F(BrowseFixture, MyComputerHoldsTheRootTheHomeFolderAndNoPseudoFileSystems) {
  const std::vector<TBrowseDrive> drives = BrowseDrives();
  ASSERT_FALSE(drives.empty());
  EXPECT_EQ(drives[0].Path, "/");
  for (const TBrowseDrive& drive : drives) {
    EXPECT_NE(drive.Path.rfind("/proc", 0), 0u) << drive.Path;
    EXPECT_NE(drive.Path.rfind("/sys", 0), 0u) << drive.Path;
  }
}

TEST_F(BrowseFixture, DialogsStartInTheirFolderAndNeverAtTheComputer) {
  struct Case {
    int mode;
    TFileTypeIndex type;
    std::string start, path;
  } cases[] = {
      {bmOpen, ftFormula, "", folder / "Formulas"},
      {bmOpen, ftFormula, folder / "Formulas/Gone.zfm", folder / "Formulas"},
      {bmOpen, ftFormula, folder / "Formulas/Standard.zfm", folder / "Formulas/Standard.zfm"},
      {bmSave, ftParameter, "", folder / "Parameters"},
      {bmSave, ftParameter, folder / "Parameters/set.zpr", folder / "Parameters/set.zpr"},
      {bmSave, ftGradient, "", folder / "Parameters"},
  };
  for (const Case& c : cases) {
    TBrowseDialog dialog(c.mode, Type(c.type), c.start, {});
    EXPECT_EQ(dialog.Form()->CurrentPath(), c.path) << c.start;
  }
  ConfigManager().Folder->SetFolder(fkParameter, "");
  TBrowseDialog dialog(bmSave, Type(ftParameter), "", {});
  EXPECT_NE(dialog.Form()->ViewKind(), vkComputer);
  EXPECT_FALSE(dialog.Form()->CurrentPath().empty());
}

TEST_F(BrowseFixture, TheOpenDialogReturnsTheChosenEntry) {
  TBrowseDialog dialog(bmOpen, Type(ftFormula), folder / "Formulas/Standard.zfm", {});
  EXPECT_EQ(dialog.windowTitle(), "Select Formula");
  dialog.Form()->SelectEntry("julia");
  dialog.Form()->DefaultAction();
  EXPECT_EQ(dialog.result(), QDialog::Accepted);
  EXPECT_EQ(dialog.Form()->SelectedFile(), folder / "Formulas/Standard.zfm");
  EXPECT_EQ(dialog.Form()->SelectedEntry(), "Julia");
}

// Presses Save with the boxes filled and nothing selected in the list; true when the dialog closed.
bool PressSave(TBrowseDialog& dialog, const std::string& file, const std::string& title) {
  dialog.Form()->List()->clearSelection();
  dialog.Form()->FileNameInput()->setText(QString::fromStdString(file));
  dialog.Form()->TitleInput()->setText(QString::fromStdString(title));
  dialog.setResult(QDialog::Rejected);
  dialog.Form()->DefaultButton()->click();
  return dialog.result() == QDialog::Accepted;
}

TEST_F(BrowseFixture, TheSaveDialogSavesATypedNameIntoTheFolderItShows) {
  TRecordingMessageHook boxes;
  TBrowseDialog dialog(bmSave, Type(ftParameter), folder / "Parameters", {});
  EXPECT_EQ(dialog.windowTitle(), "Save Parameter Set");
  EXPECT_EQ(dialog.Form()->DefaultButton()->text(), "Open");
  ASSERT_TRUE(PressSave(dialog, "Documents.zpr", "A view"));
  EXPECT_EQ(dialog.Form()->SelectedFile(), folder / "Parameters/Documents.zpr");
  EXPECT_EQ(dialog.Form()->SelectedEntry(), "AView");
  EXPECT_TRUE(boxes.Calls().empty());

  // The folder shown, typed again: asks for a file.
  EXPECT_FALSE(PressSave(dialog, folder / "Parameters", "A view"));
  ASSERT_EQ(boxes.Calls().size(), 1u);
  EXPECT_EQ(boxes.Calls()[0].text, "Please click a file first, or type a file name.");
  // Another folder: it is shown.
  EXPECT_FALSE(PressSave(dialog, folder / "Formulas", "A view"));
  EXPECT_EQ(dialog.Form()->CurrentPath(), folder / "Formulas");
  EXPECT_EQ(boxes.Calls().size(), 1u);
}

TEST_F(BrowseFixture, SavingOverAnEntryAsksOnceAndTakesItsPlace) {
  TRecordingMessageHook boxes;
  std::string file = folder / "Parameters/set.zpr", entry = "Second", title = "Other";
  TBrowseDialog dialog(bmSave, Type(ftParameter), file, {});
  dialog.Form()->SelectEntry(entry);
  dialog.Form()->SetTitle(title);
  EXPECT_EQ(dialog.Form()->FileNameInput()->text(), "set.zpr");
  EXPECT_EQ(dialog.Form()->DefaultButton()->text(), "Save");
  boxes.QueueAnswer(mrNo);
  dialog.Form()->DefaultButton()->click();
  EXPECT_NE(dialog.result(), QDialog::Accepted);
  boxes.QueueAnswer(mrYes);
  dialog.Form()->DefaultButton()->click();
  EXPECT_EQ(dialog.result(), QDialog::Accepted);
  ASSERT_EQ(boxes.Calls().size(), 2u);
  EXPECT_EQ(boxes.Calls()[0].text, "The entry 'Other' already exists in '" + file + "'.\nDo you want to overwrite it?");
  EXPECT_EQ(dialog.Form()->SelectedEntry(), "Second");
  EXPECT_EQ(test::ReadFile(file), Parameters);
}

TEST_F(BrowseFixture, FindEntriesClosesByItsCloseButtonAndByEscape) {
  for (const bool escape : {false, true}) {
    QPointer<TFindEntriesForm> find = new TFindEntriesForm(nullptr);
    find->show();
    if (escape) {
      QKeyEvent key(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
      QApplication::sendEvent(find, &key);
    } else {
      find->close();
    }
    EXPECT_TRUE(!find || !find->isVisible()) << (escape ? "Escape" : "close");
    delete find.data();
  }
}

TEST_F(BrowseFixture, FindEntriesReportsTheChosenResultToTheBrowser) {
  TBrowseDialog dialog(bmOpen, Type(ftFormula), folder / "Formulas", {});
  dialog.Form()->EditCommands().ShowFindEntries();
  auto* find = dialog.findChild<TFindEntriesForm*>();
  if (!find)
    for (QWidget* widget : QApplication::topLevelWidgets())
      if (auto* form = qobject_cast<TFindEntriesForm*>(widget)) find = form;
  ASSERT_NE(find, nullptr);
  find->findChild<QLineEdit*>("CommentsInput")->setText("z^2");
  find->FindNow();
  // Julia, in the three files in the order the search meets them.
  ASSERT_EQ(find->Results()->topLevelItemCount(), 3);
  find->Results()->setCurrentItem(find->Results()->topLevelItem(0));
  EXPECT_EQ(dialog.Form()->CurrentPath(), folder / "Formulas/Extra/More.zfm");
  EXPECT_EQ(dialog.Form()->SelectedEntry(), "Julia");
  find->close();
}

// The find dialog a browser opened, found among the windows.
TFindEntriesForm* FindDialog() {
  for (QWidget* widget : QApplication::allWidgets())
    if (auto* form = qobject_cast<TFindEntriesForm*>(widget)) return form;
  return nullptr;
}

void FlushDeletes() {
  QApplication::processEvents();
  QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// The window's default action opens each kind where it belongs: a set or a gradient in its window, a
// fractal file and a MAP palette whole, a formula entry and a set's file without an entry as text.
TEST_F(BrowseFixture, TheDefaultActionOpensEachKindWhereItBelongs) {
  std::vector<std::string> opened;
  const auto record = [&](const char* what) {
    return [&opened, what](const std::string& file, const std::string& entry = {}) {
      opened.push_back(std::string(what) + " " + file + (entry.empty() ? "" : ":" + entry));
    };
  };
  TScopedModuleHook<void(const std::string&, const std::string&)> sets(Hooks().OpenParameterEntry, record("set"));
  TScopedModuleHook<void(const std::string&, const std::string&)> gradients(Hooks().OpenGradientEntry,
                                                                            record("gradient"));
  TScopedModuleHook<void(const std::string&)> fractals(Hooks().OpenFractalFile,
                                                       [&](const std::string& file) { record("fractal")(file); });
  TScopedModuleHook<void(const std::string&)> palettes(Hooks().OpenMapPalette,
                                                       [&](const std::string& file) { record("palette")(file); });
  TScopedModuleHook<void(const std::string&)> texts(Hooks().OpenTextDocument,
                                                    [&](const std::string& file) { record("text")(file); });
  TScopedModuleHook<void(const std::string&, const std::string&)> entries(Hooks().GoToEditorEntry, record("at"));
  const struct {
    const char* file;
    const char* entry;
    std::vector<std::string> opened;
  } cases[] = {{"a.zpr", "One", {"set a.zpr:One"}},
               {"a.zpr", "", {"text a.zpr"}},
               {"a.zgr", "Ocean", {"gradient a.zgr:Ocean"}},
               {"a.zal", "Ocean", {"gradient a.zal:Ocean"}},
               {"a.map", "", {"palette a.map"}},
               {"a.zfr", "", {"fractal a.zfr"}},
               {"a.zfm", "Julia", {"text a.zfm", "at a.zfm:Julia"}},
               {"a.txt", "", {"text a.txt"}}};
  for (const auto& c : cases) {
    opened.clear();
    OpenBrowsedItem(c.file, c.entry);
    EXPECT_EQ(opened, c.opened) << c.file << " " << c.entry;
  }
}

// Another window's Find Entries over its text: the chosen entry goes to that window, the same dialog
// serves it again, and once the window is gone the dialog closes and calls it no more.
TEST_F(BrowseFixture, FindEntriesInTextServesItsOwnerUntilTheOwnerGoes) {
  QWidget top;
  auto* owner = new QWidget(&top);
  std::vector<std::string> chosen;
  const auto show = [&](QDialog* shown) {
    return Hooks().FindEntriesInText(owner, shown, Type(ftFormula), Formulas,
                                     [&](const std::string& entry) { chosen.push_back(entry); });
  };
  QPointer<QDialog> dialog = show(nullptr);
  auto* find = qobject_cast<TFindEntriesForm*>(dialog.data());
  ASSERT_NE(find, nullptr);
  EXPECT_EQ(find->SearchType(), Type(ftFormula));
  find->findChild<QLineEdit*>(QStringLiteral("TitleInput"))->setText(QStringLiteral("julia"));
  find->FindNow();
  ASSERT_EQ(find->Results()->topLevelItemCount(), 1);
  find->Results()->setCurrentItem(find->Results()->topLevelItem(0));
  EXPECT_EQ(chosen, std::vector<std::string>{"Julia"});
  EXPECT_EQ(show(dialog), dialog.data());
  delete owner;
  FlushDeletes();
  EXPECT_TRUE(dialog.isNull()) << "the dialog outlived its owner";
  EXPECT_EQ(chosen.size(), 1u);
}

TEST_F(BrowseFixture, FindEntriesClosesByEveryWayAndLivesAboveTheDialogThatOpenedIt) {
  TRecordingMessageHook boxes;
  // Close, Escape, a double click on a result and the owner going: each closes the dialog.
  using Dialog = std::unique_ptr<TBrowseDialog>;
  const std::vector<std::function<void(Dialog&, TFindEntriesForm&)>> closers = {
      [](Dialog&, TFindEntriesForm& find) {
        for (QPushButton* button : find.findChildren<QPushButton*>())
          if (button->text() == "Close") button->click();
      },
      [](Dialog&, TFindEntriesForm& find) {
        QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
        QApplication::sendEvent(&find, &escape);
      },
      [](Dialog&, TFindEntriesForm& find) {
        find.FindNow();
        ASSERT_GT(find.Results()->topLevelItemCount(), 0);
        emit find.Results()->itemDoubleClicked(find.Results()->topLevelItem(0), 0);
      },
      [](Dialog& dialog, TFindEntriesForm&) { dialog.reset(); }};
  for (size_t i = 0; i < closers.size(); ++i) {
    auto dialog = std::make_unique<TBrowseDialog>(bmOpen, Type(ftFormula), folder / "Formulas", std::string());
    dialog->setModal(true);
    dialog->show();
    dialog->Form()->EditCommands().ShowFindEntries();
    QPointer<TFindEntriesForm> find = FindDialog();
    ASSERT_NE(find, nullptr);
    // A child of the modal dialog takes input above it.
    EXPECT_EQ(find->parentWidget(), dialog.get());
    EXPECT_TRUE(find->isVisible());
    closers[i](dialog, *find);
    FlushDeletes();
    EXPECT_TRUE(find.isNull()) << "way " << i;
    EXPECT_EQ(FindDialog(), nullptr) << "way " << i;
  }
  EXPECT_TRUE(boxes.Calls().empty());
}

// Runs the step on the browse dialog once it shows modally.
void OnDialog(const std::function<void(TBrowseDialog&)>& step) {
  QTimer::singleShot(0, [step] {
    auto* dialog = qobject_cast<TBrowseDialog*>(QApplication::activeModalWidget());
    ASSERT_NE(dialog, nullptr);
    step(*dialog);
  });
}

TEST_F(BrowseFixture, BrowsingForAnEntryStartsAtTheLastFileAndRemembersOnlyWhatItStartedWithout) {
  TFileType* formula = Type(ftFormula);
  ConfigManager().Browser->SetLastFileName(formula, folder / "Formulas/Standard.zfm");
  std::string file, entry;
  std::string shown;
  OnDialog([&](TBrowseDialog& dialog) {
    shown = dialog.Form()->CurrentPath();
    dialog.Form()->GoToPath(folder / "Formulas/Extra/More.zfm");
    dialog.Form()->SelectEntry("Julia");
    dialog.Form()->DefaultAction();
  });
  ASSERT_TRUE(BrowseForEntry(formula, file, entry, {}, false));
  EXPECT_EQ(shown, folder / "Formulas/Standard.zfm");
  EXPECT_EQ(file, folder / "Formulas/Extra/More.zfm");
  EXPECT_EQ(entry, "Julia");
  EXPECT_EQ(ConfigManager().Browser->GetLastFileName(formula), file);

  // A given file: the dialog starts there with the entry selected, and stores nothing.
  file = folder / "Formulas/Standard.zfm";
  entry = "Julia";
  OnDialog([&](TBrowseDialog& dialog) {
    shown = dialog.Form()->CurrentPath() + ":" + dialog.Form()->SelectedEntry();
    dialog.Form()->DefaultAction();
  });
  ASSERT_TRUE(BrowseForEntry(formula, file, entry, {}, false));
  EXPECT_EQ(shown, folder / "Formulas/Standard.zfm:Julia");
  EXPECT_EQ(ConfigManager().Browser->GetLastFileName(formula), folder / "Formulas/Extra/More.zfm");

  // The replacement dialog names what it replaces; Cancel leaves the names as they were.
  file = "Gone.zfm";
  entry = "Lost";
  OnDialog([&](TBrowseDialog& dialog) {
    shown = dialog.windowTitle().toStdString() + " at " + dialog.Form()->CurrentPath();
    dialog.reject();
  });
  EXPECT_FALSE(BrowseForEntryWithCaption(ftFormula, file, entry, "Select replacement for Lost", {}));
  EXPECT_EQ(shown, "Select replacement for 'Lost' in 'Gone.zfm' at " + (folder / "Formulas"));
  EXPECT_EQ(file, "Gone.zfm");
  EXPECT_EQ(entry, "Lost");
}

TEST_F(BrowseFixture, TheListsCommandsCopyDeleteAndRenameFilesAndEntries) {
  TRecordingMessageHook boxes;
  TBrowseForm form(bmWindow, Type(ftFormula), folder / "Formulas", {});
  // Copy and paste into a folder of the list.
  SelectItems(form, {"Standard.zfm"});
  form.EditCommands().CopyToClipboard(false);
  SelectItems(form, {"Docs"});
  form.EditCommands().Paste();
  EXPECT_EQ(test::ReadFile(folder / "Formulas/Docs/Standard.zfm"), Formulas);
  EXPECT_EQ(test::ReadFile(folder / "Formulas/Standard.zfm"), Formulas);

  // Delete asks; No keeps the file, Yes deletes it.
  form.GoToPath(folder / "Formulas/Docs");
  SelectItems(form, {"Standard.zfm"});
  boxes.QueueAnswer(mrNo);
  form.EditCommands().DeleteSelection();
  EXPECT_EQ(::access((folder / "Formulas/Docs/Standard.zfm").c_str(), F_OK), 0);
  boxes.QueueAnswer(mrYes);
  form.EditCommands().DeleteSelection();
  EXPECT_NE(::access((folder / "Formulas/Docs/Standard.zfm").c_str(), F_OK), 0);
  ASSERT_EQ(boxes.Calls().size(), 2u);

  // A rename onto a name that is taken is refused and changes nothing; another name renames.
  form.GoToPath(folder / "Formulas");
  test::WriteFile(folder / "Formulas/Extra/mark", "x");
  SelectItems(form, {"Docs"});
  form.EditCommands().BeginRename();
  form.List()->currentItem()->setText(0, "Extra");
  QApplication::processEvents();
  EXPECT_EQ(test::ReadFile(folder / "Formulas/Extra/mark"), "x");
  EXPECT_EQ(::access((folder / "Formulas/Docs").c_str(), F_OK), 0);
  SelectItems(form, {"README.ZFM"});
  form.EditCommands().BeginRename();
  form.List()->currentItem()->setText(0, "Readme.ZFM");
  QApplication::processEvents();
  EXPECT_EQ(test::ReadFile(folder / "Formulas/Readme.ZFM"), Formulas);
  EXPECT_NE(::access((folder / "Formulas/README.ZFM").c_str(), F_OK), 0);

  // Entries: Delete names the entry by its title and removes it from its file.
  form.GoToPath(folder / "Formulas/Standard.zfm");
  SelectItems(form, {"Julia"});
  boxes.QueueAnswer(mrYes);
  form.EditCommands().DeleteSelection();
  QApplication::processEvents();
  EXPECT_EQ(boxes.Calls().back().text, "Are you sure you want to permanently delete 'Julia Set'?");
  EXPECT_EQ(ListNames(form), (std::vector<std::string>{"Mandel"}));
  EXPECT_EQ(test::ReadFile(folder / "Formulas/Standard.zfm").find("Julia"), std::string::npos);
}

TEST_F(BrowseFixture, AColumnSortsByItsValueWithFoldersFirstAndAClickReversesIt) {
  const std::string sizes = folder / "Formulas/Extra";
  test::WriteFile(sizes + "/a.zfm", std::string(3000, ';'));
  test::WriteFile(sizes + "/B.zfm", std::string(20, ';'));
  test::WriteFile(sizes + "/c.zfm", std::string(1100000, ';'));
  ::mkdir((sizes + "/Sub").c_str(), 0700);
  TBrowseForm form(bmWindow, Type(ftFormula), sizes, {});
  const auto click = [&](int column) { emit form.List()->header()->sectionClicked(column); };
  EXPECT_EQ(ListNames(form), (std::vector<std::string>{"Sub", "a.zfm", "B.zfm", "c.zfm", "More.zfm"}));
  // By name descending: the folder comes last.
  click(0);
  EXPECT_EQ(ListNames(form), (std::vector<std::string>{"More.zfm", "c.zfm", "B.zfm", "a.zfm", "Sub"}));
  // By size: the byte count, not "1,075KB" < "1KB" < "3KB" as text; the folder's size is 0.
  click(1);
  EXPECT_EQ(ListNames(form), (std::vector<std::string>{"Sub", "B.zfm", "More.zfm", "a.zfm", "c.zfm"}));
  EXPECT_EQ(form.List()->findItems("c.zfm", Qt::MatchExactly).front()->text(1), "1,075KB");
  EXPECT_EQ(form.StatusItems()->text(), " 5 item(s)");
  {
    // The window's next list of a folder keeps the sort order; a dialog has its own.
    TBrowseForm again(bmWindow, Type(ftFormula), sizes, {});
    EXPECT_EQ(ListNames(again), ListNames(form));
    TBrowseForm dialog(bmOpen, Type(ftFormula), sizes, {});
    EXPECT_EQ(ListNames(dialog), (std::vector<std::string>{"Sub", "a.zfm", "B.zfm", "c.zfm", "More.zfm"}));
  }
  click(0);  // back to the stored default for the other cases
}

TEST_F(BrowseFixture, TheParametersViewListsSetsOnlyWithTheirColumns) {
  test::WriteFile(folder / "Parameters/mixed.zpr",
                  "Zed {\r\nfractal:\r\n  title=\"Zed\"\r\n}\r\n\r\n"
                  "comment {\r\nnot a set\r\n}\r\n\r\n"
                  "FRM:Lost {\r\n}\r\n\r\n"
                  "Alpha {\r\nfractal:\r\n  title=\"Alpha\"\r\n}\r\n\r\n");
  TBrowseForm form(bmWindow, Type(ftParameter), folder / "Parameters/mixed.zpr", {});
  EXPECT_EQ(form.ViewKind(), vkParameters);
  EXPECT_EQ(ListNames(form), (std::vector<std::string>{"Alpha", "Zed"}));
  QStringList captions;
  for (int i = 0; i < form.List()->columnCount(); ++i) captions << form.List()->headerItem()->text(i);
  EXPECT_EQ(captions, (QStringList{"Title", "Identifier", "Type", "Author", "Date", "Comments"}));
}

TEST_F(BrowseFixture, ItemCommandsReachTheEditorAndTheRenderDialogForEachSelectedItem) {
  test::WriteFile(folder / "Parameters/picture.zfr", "not read: only its name counts");
  std::vector<std::string> calls;
  const auto record = [&](const std::string& what) { calls.push_back(what); };
  auto oldEntry = Hooks().RenderParameterEntry.Install(
      [&](const std::string& entry, const std::string& file) { record("entry " + entry + " " + file); });
  auto oldFractal = Hooks().RenderFractalFile.Install([&](const std::string& file) { record("fractal " + file); });
  auto oldFile = Hooks().RenderParameterFile.Install([&](const std::string& file) { record("file " + file); });
  auto oldText = Hooks().OpenTextDocument.Install([&](const std::string& file) { record("text " + file); });
  auto oldGoTo = Hooks().GoToEditorEntry.Install(
      [&](const std::string& file, const std::string& entry) { record("goto " + file + " " + entry); });
  {
    TBrowseForm form(bmWindow, nullptr, folder / "Parameters/set.zpr", {});
    SelectItems(form, {"First", "Second"});
    form.EditCommands().RenderToDisk();
    form.EditCommands().OpenAsText();
    const std::string set = folder / "Parameters/set.zpr";
    EXPECT_EQ(calls, (std::vector<std::string>{"entry First " + set, "entry Second " + set, "text " + set,
                                                "goto " + set + " First"}));
    calls.clear();
    form.GoToPath(folder / "Parameters");
    SelectItems(form, {"set.zpr", "picture.zfr"});
    form.EditCommands().RenderToDisk();
    EXPECT_EQ(calls, (std::vector<std::string>{"fractal " + folder / "Parameters/picture.zfr", "file " + set}));
    // Formula files are no render targets.
    calls.clear();
    form.GoToPath(folder / "Formulas");
    SelectItems(form, {"Standard.zfm"});
    form.EditCommands().RenderToDisk();
    EXPECT_TRUE(calls.empty());
  }
  {
    // The dialogs have no Render to Disk.
    TBrowseForm dialog(bmOpen, Type(ftParameter), folder / "Parameters/set.zpr", {});
    SelectItems(dialog, {"First"});
    dialog.EditCommands().RenderToDisk();
    EXPECT_TRUE(calls.empty());
  }
  Hooks().RenderParameterEntry.Install(oldEntry);
  Hooks().RenderFractalFile.Install(oldFractal);
  Hooks().RenderParameterFile.Install(oldFile);
  Hooks().OpenTextDocument.Install(oldText);
  Hooks().GoToEditorEntry.Install(oldGoTo);
}

TEST_F(BrowseFixture, ANewPreviewSizeResizesTheThumbnailsAndEmptiesTheCache) {
  TBrowseForm form(bmWindow, Type(ftParameter), folder / "Parameters/set.zpr", {});
  form.SetViewStyle(vsThumbnails);
  TBrowserConfiguration& browser = *ConfigManager().Browser;
  const int32_t width = browser.PreviewWidth;
  browser.PreviewWidth = 60;
  ConfigManager().NotifyChanged();
  EXPECT_EQ(form.Previews()->IconView()->iconSize(), QSize(62, browser.PreviewHeight + 2));
  EXPECT_EQ(PreviewCache().MaxWidth(), 60);
  EXPECT_EQ(PreviewCache().Count(), 0);
  browser.PreviewWidth = width;
  ConfigManager().NotifyChanged();
  EXPECT_EQ(form.Previews()->IconView()->iconSize(), QSize(width + 2, browser.PreviewHeight + 2));
}

// A new preview size draws again what the preview shows, and nothing it showed before: a gradient's
// preview goes when its folder is shown, and a new size does not bring it back.
TEST_F(BrowseFixture, ANewPreviewSizeBringsBackNoPreviewTheWindowNoLongerShows) {
  test::WriteFile(folder / "Parameters/warm.zgr", "Warm {\ngradient:\n  index=0 color=255 index=200 color=65280\n}\n");
  TBrowseForm form(bmWindow, nullptr, folder / "Parameters/warm.zgr", {});
  QLabel* panel = form.Previews()->PreviewPanel();
  const auto shows = [&] { return !panel->pixmap().isNull(); };
  SelectItems(form, {"Warm"});
  ASSERT_TRUE(QTest::qWaitFor(shows, 10000)) << "the gradient's preview";
  form.GoToPath(folder / "Parameters");
  EXPECT_FALSE(shows()) << "the folder's";
  TBrowserConfiguration& browser = *ConfigManager().Browser;
  const int32_t width = browser.PreviewWidth;
  browser.PreviewWidth = 60;
  ConfigManager().NotifyChanged();
  // The gradient's preview, when it comes back, comes within moments.
  EXPECT_FALSE(QTest::qWaitFor(shows, 2000)) << "the gradient's preview came back";
  browser.PreviewWidth = width;
  ConfigManager().NotifyChanged();
}

TEST_F(BrowseFixture, DraggedEntriesAndFilesCarryTheirSourceAndDropIntoTheTarget) {
  TRecordingMessageHook boxes;
  const std::string set = folder / "Parameters/set.zpr";
  TBrowseForm form(bmWindow, nullptr, set, {});
  SelectItems(form, {"Second"});
  TBrowseDragData data = form.EditCommands().DragData(false);
  EXPECT_EQ(data.SourcePath, set);
  EXPECT_EQ(data.Names, (std::vector<std::string>{"Second"}));
  EXPECT_TRUE(data.Entries);
  EXPECT_EQ(data.FileType, ftParameter);
  // Copied into a new file, then moved into it: the source loses it only when moved.
  const std::string other = folder / "Parameters/other.zpr";
  EXPECT_TRUE(form.EditCommands().DropItemsOn(data, other, true));
  EXPECT_NE(test::ReadFile(other).find("Second {"), std::string::npos);
  EXPECT_NE(test::ReadFile(set).find("Second {"), std::string::npos);
  form.GoToPath(set);
  SelectItems(form, {"First"});
  EXPECT_TRUE(form.EditCommands().DropItemsOn(form.EditCommands().DragData(false), other, false));
  EXPECT_NE(test::ReadFile(other).find("First {"), std::string::npos);
  EXPECT_EQ(test::ReadFile(set).find("First {"), std::string::npos);
  // A file dropped on a folder moves there.
  form.GoToPath(folder / "Parameters");
  SelectItems(form, {"other.zpr"});
  data = form.EditCommands().DragData(false);
  EXPECT_FALSE(data.Entries);
  EXPECT_EQ(data.SourcePath, folder / "Parameters");
  EXPECT_TRUE(form.EditCommands().DropItemsOn(data, folder / "Formulas/Extra", false));
  EXPECT_EQ(::access((folder / "Parameters/other.zpr").c_str(), F_OK), -1);
  EXPECT_EQ(::access((folder / "Formulas/Extra/other.zpr").c_str(), F_OK), 0);
}

// Entries of every kind that has a preview, from textbook mathematics.
const char* const KindFiles[][2] = {
    {"Kinds.zfm",
     "Cubic {\ninit:\n  complex z = 0\nloop:\n  z = z * z * z + #pixel\nbailout:\n  |z| < 4\ndefault:\n"
     "  center = (0, 0)\n  magn = 0.8\n  maxiter = 60\n}\n\nBroken {\ninit:\n  z = nothing +\n}\n"},
    {"Kinds.zcl",
     "Angle (outside) {\nfinal:\n  #index = atan2(#z) / (2 * #pi) + 0.5\n}\n\n"
     "Modulus (inside) {\nfinal:\n  #index = cabs(#z)\n}\n\nEither {\nfinal:\n  #index = 0.5\n}\n"},
    {"Kinds.zxf", "Square {\ntransform:\n  #pixel = #pixel * #pixel\n}\n"},
    {"Kinds.zgr",
     "Primaries {\ngradient:\n  smooth=no index=0 color=4294901760 index=133 color=4278255360\n"
     "  index=266 color=4278190335\nopacity:\n  smooth=no index=0 opacity=255\n}\n"}};

// How many colours an item's icon shows at the thumbnail size.
int IconColors(QTreeWidgetItem* item, QSize size) {
  const QImage image = item->icon(0).pixmap(size).toImage();
  std::set<QRgb> colors;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) colors.insert(image.pixel(x, y));
  return static_cast<int>(colors.size());
}

TEST_F(BrowseFixture, FormulaColoringTransformationAndGradientEntriesGetThumbnails) {
  for (const auto& [name, text] : KindFiles) test::WriteFile(folder / (std::string("Formulas/") + name), text);
  TBrowseForm form(bmWindow, nullptr, folder / "Formulas/Kinds.zfm", {});
  form.SetViewStyle(vsThumbnails);
  const QSize size = form.Previews()->IconView()->iconSize();
  struct TCase {
    const char* File;
    std::vector<std::string> Drawn;     // identifiers whose thumbnail is a picture
    std::vector<std::string> Kept;      // identifiers that keep their placeholder
  };
  const TCase cases[] = {{"Kinds.zfm", {"Cubic"}, {"Broken"}},
                         {"Kinds.zcl", {"Angle", "Modulus", "Either"}, {}},
                         {"Kinds.zxf", {"Square"}, {}},
                         {"Kinds.zgr", {"Primaries"}, {}}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.File);
    form.GoToPath(folder / (std::string("Formulas/") + c.File));
    while (!form.Previews()->ThumbnailsDone()) QApplication::processEvents(QEventLoop::WaitForMoreEvents);
    QApplication::processEvents();
    EXPECT_EQ(form.Previews()->ThumbnailCount(), static_cast<int>(c.Drawn.size()));
    for (int i = 0; i < form.List()->topLevelItemCount(); ++i) {
      QTreeWidgetItem* item = form.List()->topLevelItem(i);
      const std::string id = item->text(1).toStdString();
      const bool drawn = std::find(c.Drawn.begin(), c.Drawn.end(), id) != c.Drawn.end();
      // A calculated picture has the black frame at its corner; a placeholder has none.
      const QImage image = item->icon(0).pixmap(size).toImage();
      EXPECT_EQ(image.pixelColor(0, 0) == QColor(Qt::black), drawn) << id;
      if (drawn && id != "Square" && id != "Either") {
        EXPECT_GT(IconColors(item, size), 20) << id;
      }
    }
  }
  // The gradient runs from red on the left to blue on the right.
  const QImage gradient = form.List()->topLevelItem(0)->icon(0).pixmap(size).toImage();
  EXPECT_EQ(gradient.pixelColor(1, size.height() / 2), QColor(255, 0, 0));
}

TEST_F(BrowseFixture, RatedFilesAndEntriesShowTheirMarkOnIconsAndThumbnails) {
  for (const auto& [name, text] : KindFiles) test::WriteFile(folder / (std::string("Formulas/") + name), text);
  const std::string kinds = folder / "Formulas/Kinds.zfm";
  FormulaRatings().SetRating(frRecommended, folder / "Formulas/Standard.zfm", "");
  FormulaRatings().SetRating(frNotRecommended, folder / "Formulas/README.ZFM", "");
  FormulaRatings().SetRating(frRecommended, kinds, "Cubic");
  FormulaRatings().SetRating(frNotRecommended, kinds, "Broken");
  const QColor recommended = RecommendedMarkColor(), rejected = NotRecommendedMarkColor();
  const auto item = [](TBrowseForm& form, const char* text) {
    for (int i = 0; i < form.List()->topLevelItemCount(); ++i) {
      QTreeWidgetItem* found = form.List()->topLevelItem(i);
      if (found->text(form.ViewKind() >= vkParameters ? 1 : 0) == text) return found;
    }
    ADD_FAILURE() << text;
    return form.List()->topLevelItem(0);
  };
  const auto pixel = [](QTreeWidgetItem* item, QSize size, int x, int y) {
    return item->icon(0).pixmap(size).toImage().pixelColor(x, y);
  };
  TBrowseForm form(bmWindow, Type(ftFormula), folder / "Formulas", {});
  // Small icons carry the mark at their bottom right corner; an average or unrated file none.
  form.SetViewStyle(vsDetails);
  const QSize small(16, 16);
  EXPECT_EQ(pixel(item(form, "Standard.zfm"), small, 12, 9), recommended);
  EXPECT_EQ(pixel(item(form, "README.ZFM"), small, 12, 9), rejected);
  EXPECT_NE(pixel(item(form, "Kinds.zfm"), small, 12, 9), recommended);
  EXPECT_NE(pixel(item(form, "Kinds.zfm"), small, 12, 9), rejected);
  // The pop-up's Rating submenu checks what the mark shows; with two items selected nothing.
  const auto checkedRating = [&](const std::vector<std::string>& names) {
    SelectItems(form, names);
    form.List()->setFocus();
    std::string checked = "?";
    QTimer::singleShot(0, [&] {
      if (auto* popup = qobject_cast<QMenu*>(QApplication::activePopupWidget())) {
        if (QMenu* rating = SubMenu(*popup, "Browser.Rating.Recommended")) {
          checked.clear();
          for (QAction* item : rating->actions())
            if (item->isChecked()) checked += CommandIdOf(item);
        }
        popup->close();
      }
    });
    // At the first of the items, which the pop-up's commands follow.
    const QList<QTreeWidgetItem*> found = form.List()->findItems(QString::fromStdString(names[0]), Qt::MatchExactly);
    if (found.isEmpty()) return std::string("no ") + names[0];
    emit form.List()->customContextMenuRequested(form.List()->visualItemRect(found[0]).center());
    return checked;
  };
  EXPECT_EQ(checkedRating({"Standard.zfm"}), "Browser.Rating.Recommended");
  EXPECT_EQ(checkedRating({"README.ZFM"}), "Browser.Rating.NotRecommended");
  EXPECT_EQ(checkedRating({"Kinds.zfm"}), "Browser.Rating.Average");
  EXPECT_EQ(checkedRating({"Standard.zfm", "README.ZFM"}), "");
  // Thumbnails: the recommended mark at the top right, a veil over a not recommended item with its mark
  // at the bottom right.
  form.SetViewStyle(vsThumbnails);
  const QSize large = form.Previews()->IconView()->iconSize();
  const int w = large.width(), h = large.height(), mark = std::clamp(std::min(w, h) / 5, 8, 24);
  const QColor veil = QApplication::palette().color(QPalette::Base);
  EXPECT_EQ(pixel(item(form, "Standard.zfm"), large, w - 4 - mark / 2, 5), recommended);
  EXPECT_NE(pixel(item(form, "Standard.zfm"), large, 0, 0), veil);
  EXPECT_EQ(pixel(item(form, "README.ZFM"), large, w - mark / 2, h - mark + 1), rejected);
  EXPECT_EQ(pixel(item(form, "README.ZFM"), large, 0, 0), veil);
  EXPECT_EQ(pixel(item(form, "README.ZFM"), large, 2, 2), veil);
  EXPECT_NE(pixel(item(form, "README.ZFM"), large, 1, 0), veil);
  EXPECT_NE(pixel(item(form, "Kinds.zfm"), large, w - 4 - mark / 2, 5), recommended);
  // A calculated thumbnail of a rated entry keeps its mark; a failed one keeps its veiled placeholder.
  form.GoToPath(kinds);
  while (!form.Previews()->ThumbnailsDone()) QApplication::processEvents(QEventLoop::WaitForMoreEvents);
  QApplication::processEvents();
  EXPECT_EQ(form.Previews()->ThumbnailCount(), 1);
  EXPECT_EQ(pixel(item(form, "Cubic"), large, 0, 0), QColor(Qt::black));
  EXPECT_EQ(pixel(item(form, "Cubic"), large, w - 4 - mark / 2, 5), recommended);
  EXPECT_EQ(pixel(item(form, "Broken"), large, w - mark / 2, h - mark + 1), rejected);
  for (const auto& [file, entry] : {std::pair<std::string, std::string>{folder / "Formulas/Standard.zfm", ""},
                                    {folder / "Formulas/README.ZFM", ""}, {kinds, "Cubic"}, {kinds, "Broken"}})
    FormulaRatings().SetRating(frNotRated, file, entry);
}

TEST_F(BrowseFixture, GradientFilesMapPalettesAndFractalFilesListWhatTheyHold) {
  test::WriteFile(folder / "Parameters/Kinds.zgr",
                  "Both {\ngradient:\n  title=\"Both Kinds\" index=0 color=4294901760\nopacity:\n  index=0 opacity=9\n}\n\n"
                  "Colors {\ngradient:\n  index=0 color=4294901760\n}\n\n"
                  "Fade {\nopacity:\n  index=0 opacity=255 index=200 opacity=0\n}\n");
  std::string palette;
  for (int i = 0; i < 256; ++i) palette += std::to_string(i) + " 0 0" + (i == 0 ? " dark red" : i == 255 ? " red" : "") + "\n";
  test::WriteFile(folder / "Parameters/Reds.map", palette);
  {
    TFractal document;
    TFractalWriter(document, folder / "Parameters/Picture.zfr").Execute();
  }
  TBrowseForm form(bmWindow, nullptr, folder / "Parameters/Kinds.zgr", {});
  form.SetViewStyle(vsDetails);
  const auto rows = [&] {
    std::vector<std::string> lines;
    for (int i = 0; i < form.List()->topLevelItemCount(); ++i) {
      QTreeWidgetItem* item = form.List()->topLevelItem(i);
      std::string line;
      for (int column = 0; column < form.List()->columnCount(); ++column)
        line += (column ? "|" : "") + item->text(column).toStdString();
      lines.push_back(line);
    }
    std::sort(lines.begin(), lines.end());
    return lines;
  };
  EXPECT_EQ(rows(), (std::vector<std::string>{"Both Kinds|Both|Color/Opacity Gradient|", "Colors|Colors|Color Gradient|",
                                              "Fade|Fade|Opacity Gradient|"}));
  // In the folder, a MAP palette and a fractal file show their text below the list.
  form.GoToPath(folder / "Parameters");
  SelectItems(form, {"Reds.map"});
  EXPECT_EQ(form.Memo()->toPlainText().toStdString(), palette);
  SelectItems(form, {"Picture.zfr"});
  EXPECT_NE(form.Memo()->toPlainText().indexOf("fractal:"), -1) << form.Memo()->toPlainText().toStdString();
  SelectItems(form, {"set.zpr"});
  EXPECT_TRUE(form.Memo()->toPlainText().isEmpty());
  form.GoToPath(folder / "Parameters/Reds.map");
  EXPECT_EQ(form.ViewKind(), vkGradient);
  EXPECT_EQ(rows(), (std::vector<std::string>{"Reds|Reds|Color Gradient|dark red red"}));
  form.GoToPath(folder / "Parameters/Picture.zfr");
  EXPECT_EQ(form.ViewKind(), vkParameters);
  ASSERT_EQ(form.List()->topLevelItemCount(), 1);
  EXPECT_EQ(form.List()->topLevelItem(0)->text(2).toStdString(), "Fractal");
}

TEST_F(BrowseFixture, AColoringFilterListsItsSideAndTheGenericColorings) {
  for (const auto& [name, text] : KindFiles) test::WriteFile(folder / (std::string("Formulas/") + name), text);
  const std::pair<TFileTypeIndex, std::vector<std::string>> cases[] = {
      {ftColoring, {"Angle", "Either", "Modulus"}},
      {ftInsideColoring, {"Either", "Modulus"}},
      {ftOutsideColoring, {"Angle", "Either"}}};
  for (const auto& [filter, names] : cases) {
    TBrowseForm form(bmOpen, Type(filter), folder / "Formulas/Kinds.zcl", {});
    std::vector<std::string> listed = ListNames(form);
    std::sort(listed.begin(), listed.end());
    EXPECT_EQ(listed, names) << KindNumber(filter);
    // Each entry's type column names its side by its display name.
    for (int i = 0; i < form.List()->topLevelItemCount(); ++i) {
      QTreeWidgetItem* item = form.List()->topLevelItem(i);
      const std::string expected = item->text(1) == "Angle"     ? "Outside Coloring Algorithm"
                                   : item->text(1) == "Modulus" ? "Inside Coloring Algorithm"
                                                                 : "Coloring Algorithm";
      EXPECT_EQ(item->text(2).toStdString(), expected);
    }
  }
}

// The browser window holds its form at 712 pixels at its default size, and at 460 beside the dock bar
// of a screen at scale 2: every button keeps the width its text needs, on a second line where the
// row is too narrow for all, and the location box takes the room they leave.
TEST_F(BrowseFixture, TheTopRowKeepsEveryControlWholeAndTheLocationBoxTakesTheRest) {
  static const char* const controls[] = {"LocationInput", "UpButton",   "LibraryOnlyButton", "FindButton",
                                         "ViewButton",    "CutButton",  "CopyButton",        "PasteButton",
                                         "DeleteButton",  "FileTypeBox"};
  for (const int width : {712, 460}) {
    TBrowseForm form(bmWindow, Type(ftFormula), folder / "Formulas", {});
    // As the browser window does: its own least size, not the form's natural one.
    form.setMinimumSize(200, 200);
    form.resize(width, 492);
    form.show();
    form.layout()->activate();
    ASSERT_EQ(form.width(), width);
    std::vector<QWidget*> row;
    for (const char* name : controls) {
      auto* control = form.findChild<QWidget*>(QString::fromLatin1(name));
      ASSERT_NE(control, nullptr) << name;
      const QRect place = control->geometry();
      EXPECT_GE(place.width(), control->sizeHint().width()) << name << " at " << width;
      EXPECT_TRUE(form.rect().contains(place)) << name << " at " << width;
      for (QWidget* other : row)
        EXPECT_FALSE(place.intersects(other->geometry())) << name << " and " << other->objectName().toStdString();
      row.push_back(control);
    }
    QWidget* location = row.front();
    QWidget* types = row.back();
    EXPECT_GE(location->width(), location->minimumSizeHint().width());
    // At the default size one line, the location box wider than its least and the file-type box at the
    // row's end; beside the dock bar the edit buttons and the file-type box on a line below.
    const bool oneLine = types->y() <= location->geometry().bottom();
    EXPECT_EQ(oneLine, width == 712) << width;
    if (oneLine) {
      EXPECT_GT(location->width(), location->minimumSizeHint().width());
      EXPECT_EQ(types->geometry().right(), form.width() - 5);
    }
  }
}

// Many folders in a window of 800 x 600: every view style reaches the last item by scrolling, and a drag
// held near the bottom edge of the tree or of a style that scrolls vertically scrolls it, on the move and
// again on the timer while it rests there; near the top it scrolls back, and leaving stops it.
TEST_F(BrowseFixture, EveryStyleScrollsToItsLastItemAndADragNearAnEdgeScrolls) {
  constexpr int nearEdge = 12, tick = 200;  // within the browser's 24-pixel margin; its timer
  TRecordingMessageHook boxes;
  const std::filesystem::path many = folder / "Parameters/Many";
  ::mkdir(many.c_str(), 0700);
  for (int i = 0; i < 120; ++i) ::mkdir((many / ("Folder " + std::to_string(1000 + i))).c_str(), 0700);
  TBrowseForm form(bmWindow, nullptr, many, {});
  form.resize(800, 600);
  form.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
  ASSERT_EQ(form.List()->topLevelItemCount(), 120);
  for (const int style : {vsThumbnails, vsLargeIcons, vsSmallIcons, vsList, vsDetails}) {
    form.SetViewStyle(style);
    auto* view = static_cast<QAbstractItemView*>(form.ListView());
    const QModelIndex last = view->model()->index(119, 0);
    QTRY_VERIFY2(view->horizontalScrollBar()->maximum() > 0 || view->verticalScrollBar()->maximum() > 0,
                 std::to_string(style).c_str());
    view->scrollTo(last);
    QApplication::processEvents();
    EXPECT_TRUE(view->viewport()->rect().contains(view->visualRect(last))) << style;
    view->scrollToTop();
    view->horizontalScrollBar()->setValue(0);
  }
  const std::unique_ptr<TBrowseDragObject> object(new TBrowseDragObject(form.EditCommands().DragData(false)));
  ASSERT_NE(form.Tree()->currentItem(), nullptr);
  form.Tree()->expandAll();
  for (const int style : {vsDetails, vsSmallIcons, vsLargeIcons, vsThumbnails, -1}) {
    QAbstractItemView* view = form.Tree();
    if (style >= 0) {
      form.SetViewStyle(style);
      view = static_cast<QAbstractItemView*>(form.ListView());
    }
    auto* control = dynamic_cast<TAdvDragControl*>(view);
    ASSERT_NE(control, nullptr);
    QApplication::processEvents();
    QScrollBar* bar = view->verticalScrollBar();
    ASSERT_GT(bar->maximum(), 0) << style;
    bar->setValue(0);
    const int bottom = view->viewport()->height() - nearEdge, middle = view->viewport()->height() / 2;
    bool accept = false;
    control->OnDragOver(object.get(), QPoint(20, middle), dsDragEnter, accept);
    EXPECT_EQ(bar->value(), 0) << style;
    control->OnDragOver(object.get(), QPoint(20, bottom), dsDragMove, accept);
    const int moved = bar->value();
    EXPECT_GT(moved, 0) << style;
    // Resting near the edge, the view goes on scrolling.
    QTRY_VERIFY2(bar->value() > moved, std::to_string(style).c_str());
    control->OnDragOver(object.get(), QPoint(20, nearEdge), dsDragMove, accept);
    QTRY_COMPARE(bar->value(), 0);
    bar->setValue(bar->maximum() / 2);
    const int left = bar->value();
    control->OnDragOver(object.get(), QPoint(20, bottom), dsDragLeave, accept);
    QTest::qWait(3 * tick);
    EXPECT_EQ(bar->value(), left) << style;
  }
}

TEST_F(BrowseFixture, TheIconViewDragsWhatTheListDragsAndTakesDropsOnItsFolders) {
  TRecordingMessageHook boxes;
  ::mkdir((folder / "Parameters/Inbox").c_str(), 0700);
  const std::string set = folder / "Parameters/set.zpr";
  TBrowseForm form(bmWindow, nullptr, set, {});
  form.resize(800, 600);
  form.show();
  TBrowseIconView* icons = form.Previews()->IconView();
  const auto drag = [&] {
    TAdvDragObject* object = nullptr;
    icons->OnStartDrag(object);
    return std::unique_ptr<TBrowseDragObject>(dynamic_cast<TBrowseDragObject*>(object));
  };
  // Entries and files, in every style the icon view shows.
  for (const std::string& path : {set, folder / "Parameters"}) {
    form.GoToPath(path);
    for (const int style : {vsThumbnails, vsLargeIcons, vsSmallIcons, vsList}) {
      form.SetViewStyle(style);
      ASSERT_EQ(form.Previews()->CurrentView(), icons);
      // Qt's icon and list modes turn dragging off unless the view turns it on again.
      EXPECT_TRUE(icons->dragEnabled());
      EXPECT_TRUE(icons->viewport()->acceptDrops());
      SelectItems(form, {"Second", "set.zpr"});
      const std::unique_ptr<TBrowseDragObject> object = drag();
      ASSERT_NE(object, nullptr) << path << " " << style;
      const TBrowseDragData expected = form.EditCommands().DragData(false);
      EXPECT_EQ(object->Data().SourcePath, expected.SourcePath);
      EXPECT_EQ(object->Data().Names, expected.Names);
      EXPECT_EQ(object->Data().Entries, expected.Entries);
      EXPECT_EQ(object->Data().FileType, expected.FileType);
      EXPECT_EQ(object->Data().Names.size(), 1u);
    }
  }
  // A file dropped on a folder's icon moves into it; dropped beside the icons it stays where it is.
  form.SetViewStyle(vsLargeIcons);
  QApplication::processEvents();
  SelectItems(form, {"set.zpr"});
  const std::unique_ptr<TBrowseDragObject> object = drag();
  ASSERT_NE(object, nullptr);
  int inbox = -1;
  for (int i = 0; i < form.List()->topLevelItemCount(); ++i)
    if (form.List()->topLevelItem(i)->text(0) == "Inbox") inbox = i;
  ASSERT_GE(inbox, 0);
  icons->doItemsLayout();
  const QPoint at = icons->visualRect(icons->model()->index(inbox, 0)).center();
  bool accept = false;
  icons->OnDragOver(object.get(), at, dsDragMove, accept);
  EXPECT_TRUE(accept);
  accept = true;
  icons->OnDragOver(object.get(), QPoint(icons->viewport()->width() - 2, icons->viewport()->height() - 2), dsDragMove,
                    accept);
  EXPECT_FALSE(accept);
  icons->OnDragDrop(object.get(), at);
  EXPECT_EQ(::access(set.c_str(), F_OK), -1);
  EXPECT_EQ(::access((folder / "Parameters/Inbox/set.zpr").c_str(), F_OK), 0);
}

TEST_F(BrowseFixture, AFoundEntryOfAHiddenTypeSwitchesTheFilterAndResultsShowRatingsAndKeepTheirWidths) {
  TRecordingMessageHook boxes;
  for (const auto& [name, text] : KindFiles) test::WriteFile(folder / (std::string("Formulas/") + name), text);
  FormulaRatings().SetRating(0, folder / "Formulas/Standard.zfm", "Julia");
  TBrowseForm form(bmWindow, Type(ftParameter), folder / "Parameters", {});
  form.EditCommands().ShowFindEntries();
  TFindEntriesForm* find = FindDialog();
  ASSERT_NE(find, nullptr);
  EXPECT_EQ(find->SearchType(), Type(ftParameter));
  find->SetSearchType(Type(ftFormula));
  find->SetLocation(folder / "Formulas");
  find->findChild<QLineEdit*>("CommentsInput")->setText("z^2");
  find->FindNow();
  ASSERT_EQ(find->Results()->topLevelItemCount(), 3);
  QTreeWidgetItem* rated = nullptr;
  for (int i = 0; i < 3; ++i)
    if (find->Results()->topLevelItem(i)->data(0, Qt::UserRole + 1).toString().endsWith("/Standard.zfm"))
      rated = find->Results()->topLevelItem(i);
  ASSERT_NE(rated, nullptr);
  EXPECT_EQ(ItemRatingGroup(rated), rgRecommended);
  EXPECT_EQ(ItemRatingGroup(find->Results()->topLevelItem(0)), rgNone);
  // The parameter filter hid formula files: the browser switches to formulas, then shows the entry.
  find->Results()->setCurrentItem(rated);
  EXPECT_EQ(form.FileTypeFilter(), Type(ftFormula));
  EXPECT_EQ(form.CurrentPath(), folder / "Formulas/Standard.zfm");
  EXPECT_EQ(form.SelectedEntry(), "Julia");
  EXPECT_TRUE(boxes.Calls().empty()) << boxes.Calls()[0].text;
  // Column widths come back with the next dialog.
  find->Results()->setColumnWidth(0, 123);
  find->Results()->setColumnWidth(1, 97);
  find->reject();
  FlushDeletes();
  ASSERT_EQ(FindDialog(), nullptr);
  // An inside colouring filter searches inside and generic colourings, never outside ones.
  form.SetFileTypeFilter(Type(ftInsideColoring));
  form.GoToPath(folder / "Formulas");
  form.EditCommands().ShowFindEntries();
  find = FindDialog();
  ASSERT_NE(find, nullptr);
  EXPECT_EQ(find->SearchType(), Type(ftInsideColoring));
  find->FindNow();
  std::vector<std::string> found;
  for (int i = 0; i < find->Results()->topLevelItemCount(); ++i)
    found.push_back(find->Results()->topLevelItem(i)->text(1).toStdString());
  std::sort(found.begin(), found.end());
  EXPECT_EQ(found, (std::vector<std::string>{"Either", "Modulus"}));
  find->SetSearchType(Type(ftFormula));
  EXPECT_EQ(find->Results()->columnWidth(0), 123);
  EXPECT_EQ(find->Results()->columnWidth(1), 97);
  find->reject();
  FlushDeletes();
  FormulaRatings().SetRating(3, folder / "Formulas/Standard.zfm", "Julia");
}

TEST_F(BrowseFixture, SelectAllAndInvertSelection) {
  TBrowseForm form(bmWindow, Type(ftFormula), folder / "Formulas", {});
  SelectItems(form, {"Extra"});
  form.EditCommands().InvertSelection();
  EXPECT_EQ(form.List()->selectedItems().size(), form.List()->topLevelItemCount() - 1);
  EXPECT_FALSE(form.List()->findItems("Extra", Qt::MatchExactly).front()->isSelected());
  form.EditCommands().SelectAll();
  EXPECT_EQ(form.List()->selectedItems().size(), form.List()->topLevelItemCount());
  // The edit commands' states (the tool buttons) follow an inverted selection as they follow any other.
  QAction* copy = form.EditCommands().EditAction(TBrowseEditCommands::ecCopy);
  EXPECT_TRUE(copy->isEnabled());
  form.EditCommands().InvertSelection();
  EXPECT_TRUE(form.List()->selectedItems().isEmpty());
  EXPECT_FALSE(copy->isEnabled()) << "Copy with nothing selected";
  form.EditCommands().InvertSelection();
  EXPECT_TRUE(copy->isEnabled()) << "Copy with everything selected";
}

}  // namespace
}  // namespace zv

namespace zv {
namespace {

using namespace browsetest;

// The names of the list's items and the tree's nodes under a folder node that are shown cut.
std::vector<std::string> CutListItems(TBrowseForm& form) {
  std::vector<std::string> names;
  for (int i = 0; i < form.List()->topLevelItemCount(); ++i)
    if (TBrowseEditCommands::IsShownCut(form.List()->topLevelItem(i)))
      names.push_back(form.List()->topLevelItem(i)->text(form.ViewKind() >= vkParameters ? 1 : 0).toStdString());
  std::sort(names.begin(), names.end());
  return names;
}

TEST_F(BrowseFixture, CutItemsShowDimmedUntilPastedOrTheClipboardChanges) {
  TRecordingMessageHook boxes;
  TBrowseForm form(bmWindow, Type(ftFormula), folder / "Formulas", {});
  TBrowseForm other(bmWindow, Type(ftFormula), folder / "Formulas/Standard.zfm", {});
  form.GoToPath(folder / "Formulas/Extra");
  form.GoToPath(folder / "Formulas");
  SelectItems(form, {"Extra", "Standard.zfm"});
  form.EditCommands().CopyToClipboard(true);
  QApplication::processEvents();
  // The cut items, only they ("Docs" and "docs" are other folders), in the list and the tree, with
  // what lies inside a cut folder; another window shows the entries of a cut file dimmed.
  EXPECT_EQ(CutListItems(form), (std::vector<std::string>{"Extra", "Standard.zfm"}));
  EXPECT_TRUE(TBrowseEditCommands::IsShownCut(TreeNode(form, folder / "Formulas/Extra")));
  EXPECT_TRUE(TBrowseEditCommands::IsShownCut(TreeNode(form, folder / "Formulas/Extra/More.zfm")));
  EXPECT_FALSE(TBrowseEditCommands::IsShownCut(TreeNode(form, folder / "Formulas/Docs")));
  EXPECT_FALSE(TBrowseEditCommands::IsShownCut(form.Tree()->topLevelItem(0)));
  EXPECT_EQ(CutListItems(other), (std::vector<std::string>{"Julia", "Mandel"}));
  // A copy replaces the clipboard: nothing is dimmed any more.
  SelectItems(form, {"README.ZFM"});
  form.EditCommands().CopyToClipboard(false);
  QApplication::processEvents();
  EXPECT_TRUE(CutListItems(form).empty());
  EXPECT_FALSE(TBrowseEditCommands::IsShownCut(TreeNode(form, folder / "Formulas/Extra")));
  EXPECT_TRUE(CutListItems(other).empty());
  // Cut again and paste: the moved items are not dimmed where they land.
  SelectItems(form, {"Extra"});
  form.EditCommands().CopyToClipboard(true);
  QApplication::processEvents();
  SelectItems(form, {"Docs"});
  form.EditCommands().Paste();
  QApplication::processEvents();
  form.GoToPath(folder / "Formulas/Docs");
  EXPECT_EQ(ListNames(form), (std::vector<std::string>{"Extra"}));
  EXPECT_TRUE(CutListItems(form).empty());
}

TEST_F(BrowseFixture, PastesAndDropsReachOnlyAFileThatHoldsTheirEntries) {
  TRecordingMessageHook boxes;
  test::WriteFile(folder / "Parameters/Kinds.zgr", "Colors {\ngradient:\n  index=0 color=4294901760\n}\n");
  test::WriteFile(folder / "Parameters/other.zpr", "Third {\nfractal:\n  title=\"Third\"\n}\n");
  {
    TFractal document;
    TFractalWriter(document, folder / "Parameters/Picture.zfr").Execute();
  }
  const std::string picture = test::ReadFile(folder / "Parameters/Picture.zfr");
  const std::string other = test::ReadFile(folder / "Parameters/other.zpr");
  TBrowseForm form(bmWindow, nullptr, folder / "Parameters/set.zpr", {});
  form.resize(800, 600);
  form.SetViewStyle(vsDetails);
  form.show();
  // A parameter set pasted on the fractal file in the folder: the binary file is left as it is.
  SelectItems(form, {"First"});
  form.EditCommands().CopyToClipboard(false);
  form.GoToPath(folder / "Parameters");
  SelectItems(form, {"Picture.zfr"});
  form.EditCommands().Paste();
  EXPECT_EQ(test::ReadFile(folder / "Parameters/Picture.zfr"), picture);
  SelectItems(form, {"other.zpr"});
  form.EditCommands().Paste();
  EXPECT_NE(test::ReadFile(folder / "Parameters/other.zpr").find("First {"), std::string::npos);
  test::WriteFile(folder / "Parameters/other.zpr", other);
  // A gradient goes into no parameter file, from the list or the tree, nor into a fractal file.
  form.GoToPath(folder / "Parameters/Kinds.zgr");
  SelectItems(form, {"Colors"});
  form.EditCommands().CopyToClipboard(false);
  const std::unique_ptr<TBrowseDragObject> drag(new TBrowseDragObject(form.EditCommands().DragData(false)));
  form.GoToPath(folder / "Parameters");
  for (const char* name : {"other.zpr", "Picture.zfr"}) {
    SelectItems(form, {name});
    form.EditCommands().Paste();
  }
  QTreeWidgetItem* node = TreeNode(form, folder / "Parameters/other.zpr");
  ASSERT_NE(node, nullptr);
  form.Tree()->setCurrentItem(node);
  form.Tree()->setFocus();
  QApplication::processEvents();
  form.EditCommands().Paste();
  EXPECT_EQ(test::ReadFile(folder / "Parameters/other.zpr"), other);
  EXPECT_EQ(test::ReadFile(folder / "Parameters/Picture.zfr"), picture);
  // Dragged, the gradient is refused over those files and taken over a gradient file, in the tree and
  // in the folder's list.
  form.GoToPath(folder / "Parameters");
  const auto accepts = [&](QTreeWidget* view, QTreeWidgetItem* item) {
    view->scrollToItem(item);
    bool accept = false;
    dynamic_cast<TAdvTreeView*>(view)->OnDragOver(drag.get(), view->visualItemRect(item).center(), dsDragMove, accept);
    return accept;
  };
  EXPECT_FALSE(accepts(form.Tree(), node));
  EXPECT_FALSE(accepts(form.Tree(), TreeNode(form, folder / "Parameters/Picture.zfr")));
  std::map<std::string, QTreeWidgetItem*> items;
  for (int i = 0; i < form.List()->topLevelItemCount(); ++i)
    items[form.List()->topLevelItem(i)->text(0).toStdString()] = form.List()->topLevelItem(i);
  ASSERT_TRUE(items["other.zpr"] && items["Picture.zfr"]);
  EXPECT_FALSE(accepts(form.List(), items["other.zpr"]));
  EXPECT_FALSE(accepts(form.List(), items["Picture.zfr"]));
  test::WriteFile(folder / "Parameters/More.zgr", "");
  form.Refresh();
  QApplication::processEvents();
  const QList<QTreeWidgetItem*> gradients = form.List()->findItems(QStringLiteral("More.zgr"), Qt::MatchExactly);
  ASSERT_EQ(gradients.size(), 1) << "the refresh lists the new gradient file";
  EXPECT_TRUE(accepts(form.List(), gradients[0]));
  EXPECT_TRUE(boxes.Calls().empty());
}

TEST_F(BrowseFixture, EnterConfirmsARenameAndEscapeCancelsItInEveryViewAndTheTree) {
  TRecordingMessageHook boxes;
  const TWarnings warnings;
  for (const int mode : {bmWindow, bmOpen}) {
    TBrowseForm form(mode, Type(ftFormula), folder / "Formulas", {});
    bool accepted = false;
    form.OnAccept = [&] { accepted = true; };
    form.resize(800, 600);
    form.show();
    form.activateWindow();
    QApplication::setActiveWindow(&form);
    std::string name = "Extra";
    int step = 0;
    for (const int style : {vsThumbnails, vsLargeIcons, vsSmallIcons, vsList, vsDetails}) {
      form.SetViewStyle(style);
      QApplication::processEvents();
      // Escape leaves the name; Enter renames and stays in the folder.
      for (const int key : {int(Qt::Key_Escape), int(Qt::Key_Return)}) {
        SelectItems(form, {name});
        form.ListView()->setFocus();
        form.EditCommands().BeginRename();
        const std::string next = "Renamed " + std::to_string(++step);
        ASSERT_TRUE(TypeIntoEditor(form.ListView(), QString::fromStdString(next), key)) << style;
        if (key == Qt::Key_Return) name = next;
        EXPECT_EQ(::access((folder / ("Formulas/" + name)).c_str(), F_OK), 0) << style << " " << key;
        EXPECT_EQ(form.CurrentPath(), folder / "Formulas") << style;
        EXPECT_EQ(form.SelectedNames(), std::vector<std::string>{name}) << style << " " << key;
        EXPECT_FALSE(accepted);
      }
    }
    // The tree: Enter renames the node and goes to it, its contents listed, the focus in the tree.
    for (const int key : {int(Qt::Key_Escape), int(Qt::Key_Return)}) {
      form.GoToPath(folder / ("Formulas/" + name));
      form.Tree()->setFocus();
      form.EditCommands().BeginRename();
      const std::string next = "Node " + std::to_string(++step);
      ASSERT_TRUE(TypeIntoEditor(form.Tree(), QString::fromStdString(next), key));
      if (key == Qt::Key_Return) name = next;
      const std::string renamed = folder / ("Formulas/" + name);
      EXPECT_EQ(::access(renamed.c_str(), F_OK), 0) << key;
      EXPECT_EQ(form.CurrentPath(), renamed) << key;
      ASSERT_NE(form.Tree()->currentItem(), nullptr);
      EXPECT_EQ(form.Tree()->currentItem()->text(0).toStdString(), name);
      EXPECT_EQ(ListNames(form), std::vector<std::string>{"More.zfm"});
      EXPECT_TRUE(form.Tree()->hasFocus());
    }
    EXPECT_TRUE(boxes.Calls().empty());
    form.GoToPath(folder / "Formulas");
    ::rename((folder / ("Formulas/" + name)).c_str(), (folder / "Formulas/Extra").c_str());
  }
  for (const std::string& text : TWarnings::Texts) EXPECT_EQ(text.find("commitData"), std::string::npos) << text;
}

TEST_F(BrowseFixture, EditCommandsFollowTheFocusTheSelectionAndTheClipboard) {
  TRecordingMessageHook boxes;
  {
    TFractal document;
    TFractalWriter(document, folder / "Parameters/Picture.zfr").Execute();
  }
  TBrowseForm form(bmWindow, Type(ftFormula), folder / "Formulas", {});
  ShowActive(form);
  form.ListView()->setFocus();
  QApplication::processEvents();
  const auto states = [&] {
    std::string text;
    for (const auto command : {TBrowseEditCommands::ecCut, TBrowseEditCommands::ecCopy, TBrowseEditCommands::ecPaste,
                               TBrowseEditCommands::ecDelete, TBrowseEditCommands::ecRename})
      text += form.EditCommands().EditAction(command)->isEnabled() ? "1" : "0";
    return text;
  };
  // Nothing selected: nothing to cut or copy; the clipboard holds nothing to paste.
  ClipboardManager().Clear();
  form.List()->clearSelection();
  EXPECT_EQ(states(), "00000");
  SelectItems(form, {"Standard.zfm"});
  EXPECT_EQ(states(), "11011");
  // Cut: Paste goes nowhere in the same folder, but into another folder.
  form.EditCommands().CopyToClipboard(true);
  QApplication::processEvents();
  EXPECT_EQ(states(), "11011");
  SelectItems(form, {"Extra"});
  EXPECT_EQ(states(), "11111");
  // Copy: into the same folder too (a copy beside it).
  SelectItems(form, {"Standard.zfm"});
  form.EditCommands().CopyToClipboard(false);
  QApplication::processEvents();
  EXPECT_EQ(states(), "11111");
  // The tree: its root can be neither cut nor copied, and takes no files.
  form.Tree()->setCurrentItem(form.Tree()->topLevelItem(0));
  form.Tree()->setFocus();
  QApplication::processEvents();
  EXPECT_EQ(states(), "00000");
  // A fractal file's parameter set can only be copied, and takes no entries.
  form.SetFileTypeFilter(nullptr);
  form.GoToPath(folder / "Parameters/Picture.zfr");
  form.ListView()->setFocus();
  QApplication::processEvents();
  form.List()->clearSelection();
  form.List()->setCurrentItem(form.List()->topLevelItem(0));
  form.List()->topLevelItem(0)->setSelected(true);
  EXPECT_EQ(states(), "01000");
  form.EditCommands().CopyToClipboard(false);
  QApplication::processEvents();
  EXPECT_EQ(states(), "01000");
  // In a parameter file they paste.
  form.GoToPath(folder / "Parameters/set.zpr");
  form.ListView()->setFocus();
  QApplication::processEvents();
  EXPECT_EQ(states().substr(2, 1), "1");
  // After Delete, the item now in the place of the first deleted one is selected.
  SelectItems(form, {"First"});
  boxes.QueueAnswer(mrYes);
  form.EditCommands().DeleteSelection();
  QApplication::processEvents();
  QApplication::processEvents();
  ASSERT_EQ(form.List()->selectedItems().size(), 1);
  EXPECT_EQ(form.List()->selectedItems()[0]->text(1).toStdString(), "Second");
  ClipboardManager().Clear();
}

TEST_F(BrowseFixture, TheTreesCommandsActOnAFolderNodeItself) {
  TRecordingMessageHook boxes;
  TBrowseForm form(bmWindow, Type(ftFormula), folder / "Formulas", {});
  ShowActive(form);
  const auto focusNode = [&](const std::string& path) {
    QTreeWidgetItem* node = TreeNode(form, path);
    EXPECT_NE(node, nullptr) << path;
    form.Tree()->setCurrentItem(node);
    form.Tree()->setFocus();
    QApplication::processEvents();
  };
  // Copy the folder node "Extra", paste it on the node "Docs".
  focusNode(folder / "Formulas/Extra");
  form.EditCommands().CopyToClipboard(false);
  focusNode(folder / "Formulas/Docs");
  form.EditCommands().Paste();
  QApplication::processEvents();
  EXPECT_EQ(test::ReadFile(folder / "Formulas/Docs/Extra/More.zfm"), Formulas);
  // Delete the folder node "docs" (Yes).
  focusNode(folder / "Formulas/docs");
  boxes.QueueAnswer(mrYes);
  form.EditCommands().DeleteSelection();
  QApplication::processEvents();
  EXPECT_NE(::access((folder / "Formulas/docs").c_str(), F_OK), 0);
  EXPECT_EQ(::access((folder / "Formulas/Docs").c_str(), F_OK), 0);
  ASSERT_EQ(boxes.Calls().size(), 1u);
  EXPECT_EQ(boxes.Calls()[0].text, "Are you sure you want to permanently delete 'docs' and all the files and folders it contains?");
  ClipboardManager().Clear();
}

TEST_F(BrowseFixture, TheNewCommandsMakeAnItemUnderAFreeNameAndEditIt) {
  TRecordingMessageHook boxes;
  test::WriteFile(folder / "Formulas/New Fractal Formula File.zfm", Formulas);
  TBrowseForm form(bmWindow, Type(ftFormula), folder / "Formulas", {}, nullptr, true);
  ASSERT_TRUE(form.LibraryOnly());
  // Focus decides where the item goes: the window is shown and active.
  form.show();
  form.activateWindow();
  QApplication::processEvents();
  // From the list: in the shown folder, next to a file of that name, then edited in place.
  form.ListView()->setFocus();
  EXPECT_EQ(form.EditCommands().NewItemFolder(), folder / "Formulas");
  form.EditCommands().NewFile(Type(ftFormula));
  EXPECT_EQ(test::ReadFile(folder / "Formulas/New Fractal Formula File.zfm"), Formulas);
  EXPECT_EQ(test::ReadFile(folder / "Formulas/New Fractal Formula File (2).zfm"), "");
  ASSERT_TRUE(form.List()->currentItem());
  EXPECT_EQ(form.List()->currentItem()->text(0).toStdString(), "New Fractal Formula File (2).zfm");
  EXPECT_TRUE(form.List()->isPersistentEditorOpen(form.List()->currentItem()) ||
              form.List()->currentItem()->flags().testFlag(Qt::ItemIsEditable));
  form.List()->closePersistentEditor(form.List()->currentItem());
  QApplication::processEvents();
  EXPECT_EQ(form.FileTypeFilter(), Type(ftFormula));

  // Folders count up from "New Folder".
  form.ListView()->setFocus();
  form.EditCommands().NewFolder();
  form.GoToPath(folder / "Formulas");
  form.ListView()->setFocus();
  form.EditCommands().NewFolder();
  QApplication::processEvents();
  struct stat info {};
  EXPECT_EQ(::stat((folder / "Formulas/New Folder").c_str(), &info), 0);
  EXPECT_TRUE(S_ISDIR(info.st_mode));
  EXPECT_EQ(::stat((folder / "Formulas/New Folder (2)").c_str(), &info), 0);

  // A parameter file is not shown under the formula filter in the formula library: the filter goes to
  // none. From the tree the file is made in the node's folder, and the tree shows it.
  form.GoToPath(folder / "Formulas/Extra");
  form.Tree()->setFocus();
  form.EditCommands().NewFile(Type(ftParameter));
  EXPECT_EQ(test::ReadFile(folder / "Formulas/Extra/New Parameter File.zpr"), "");
  EXPECT_EQ(form.FileTypeFilter(), nullptr);
  EXPECT_FALSE(form.LibraryOnly());
  ASSERT_TRUE(form.Tree()->currentItem());
  EXPECT_EQ(form.Tree()->currentItem()->text(0).toStdString(), "New Parameter File.zpr");
  // Named with Enter, the new file is the node the tree shows.
  ASSERT_TRUE(TypeIntoEditor(form.Tree(), QStringLiteral("Named.zpr"), Qt::Key_Return));
  EXPECT_EQ(test::ReadFile(folder / "Formulas/Extra/Named.zpr"), "");
  EXPECT_EQ(form.CurrentPath(), folder / "Formulas/Extra/Named.zpr");
  ASSERT_TRUE(form.Tree()->currentItem());
  EXPECT_EQ(form.Tree()->currentItem()->text(0).toStdString(), "Named.zpr");

  // A document file shown in the list, or "My Computer" in the tree, is no place for a new item.
  form.GoToPath(folder / "Formulas/Standard.zfm");
  form.ListView()->setFocus();
  EXPECT_EQ(form.EditCommands().NewItemFolder(), "");
  form.EditCommands().NewFolder();
  EXPECT_NE(::access((folder / "Formulas/Standard.zfm/New Folder").c_str(), F_OK), 0);
  for (const auto& call : boxes.Calls()) ADD_FAILURE() << call.text;
}

// The page the help window shows, relative to the help folder; empty when it is closed.
QString ShownHelpPage(const QString& helpFolder) {
  const THelpWindow* window = HelpViewer().HelpWindow();
  if (!window || !window->isVisible()) return {};
  return QDir(helpFolder).relativeFilePath(window->Browser()->source().toLocalFile());
}

TEST_F(BrowseFixture, F1AndTheHelpButtonsOfTheDialogsShowTheBrowsersPage) {
  const QString helpFolder =
      QFileInfo(QString::fromStdString(test::TestDataDir() + "/../../help")).canonicalFilePath();
  ASSERT_TRUE(QFileInfo(helpFolder + "/" + BrowserHelpTopic).isFile()) << helpFolder.toStdString();
  HelpViewer().SetHelpFolder(helpFolder);
  const auto pressF1 = [](QWidget* widget) {
    QKeyEvent press(QEvent::KeyPress, Qt::Key_F1, Qt::NoModifier);
    QApplication::sendEvent(widget, &press);
  };
  for (const int mode : {bmOpen, bmSave}) {
    SCOPED_TRACE(mode);
    TBrowseDialog dialog(mode, Type(ftParameter), folder / "Parameters/set.zpr", {});
    dialog.show();
    // F1 from the list and from a box of the dialog.
    for (QWidget* widget : {dialog.Form()->ListView(), static_cast<QWidget*>(dialog.Form()->LocationInput())}) {
      HelpViewer().CloseHelp();
      pressF1(widget);
      EXPECT_EQ(ShownHelpPage(helpFolder).toStdString(), BrowserHelpTopic);
    }
    HelpViewer().CloseHelp();
    QAbstractButton* help = nullptr;
    for (QAbstractButton* button : dialog.findChildren<QAbstractButton*>(QStringLiteral("HelpButton")))
      if (button->isVisibleTo(&dialog)) help = button;
    ASSERT_TRUE(help);
    help->click();
    EXPECT_EQ(ShownHelpPage(helpFolder).toStdString(), BrowserHelpTopic);
    HelpViewer().CloseHelp();
  }
  // The window leaves F1 to the main window, which asks the active document for its page.
  TBrowserWindow window(Type(ftParameter), folder / "Parameters");
  pressF1(window.Form()->ListView());
  EXPECT_EQ(ShownHelpPage(helpFolder), QString());
  window.ShowHelp();
  EXPECT_EQ(ShownHelpPage(helpFolder).toStdString(), BrowserHelpTopic);
  HelpViewer().CloseHelp();
}

TEST_F(BrowseFixture, TheWindowOpensAFormulaAtItsEntryAndKeepsItsPlaceAndItsPreviewWidth) {
  std::vector<std::string> calls;
  auto oldText = Hooks().OpenTextDocument.Install([&](const std::string& file) { calls.push_back("text " + file); });
  auto oldGoTo = Hooks().GoToEditorEntry.Install(
      [&](const std::string& file, const std::string& entry) { calls.push_back("goto " + file + " " + entry); });
  const std::string standard = folder / "Formulas/Standard.zfm";
  {
    QPointer<TBrowserWindow> window = new TBrowserWindow(Type(ftFormula), standard);
    // The window's history item, without a file, keeps its place.
    ASSERT_GT(FileHistoryManager().Count(), 0);
    EXPECT_EQ(FileHistoryManager().Item(0).Entry, "Browser:BrowseForm");
    EXPECT_TRUE(FileHistoryManager().Item(0).FileName.empty());
    FileHistoryManager().RestorePlacement(*window);
    EXPECT_EQ(FileHistoryManager().Item(0).Document, window.data());
    window->resize(900, 600);
    window->show();
    QApplication::processEvents();
    SelectItems(*window->Form(), {"Julia"});
    window->Form()->DefaultAction(true);
    EXPECT_EQ(calls, (std::vector<std::string>{"text " + standard, "goto " + standard + " Julia"}));
    window->Form()->PreviewSplitter()->setSizes({400, 333});
    window->close();
    EXPECT_EQ(FileHistoryManager().Item(0).Document, nullptr);
    FlushDeletes();
    EXPECT_TRUE(window.isNull());
  }
  Hooks().OpenTextDocument.Install(oldText);
  Hooks().GoToEditorEntry.Install(oldGoTo);
  {
    TSerializerRef reader = ConfigManager().OpenReader("Browser");
    EXPECT_EQ((*reader).SerializeIntegerValue("PreviewPanelWidth", 0, 0), 333);
  }
  QPointer<TBrowserWindow> again = new TBrowserWindow(Type(ftFormula), standard);
  again->resize(900, 600);
  again->show();
  QApplication::processEvents();
  EXPECT_EQ(again->Form()->PreviewSplitter()->sizes().value(1), 333);
  again->close();
  FlushDeletes();
}

TEST_F(BrowseFixture, AChangeRefreshesEveryReadFolderItTouchesAndTheTextPaneTakesTheEntryFont) {
  TBrowseForm form(bmWindow, Type(ftFormula), folder / "Formulas", {});
  QTreeWidgetItem* extra = TreeNode(form, folder / "Formulas/Extra");
  ASSERT_NE(extra, nullptr);
  extra->setExpanded(true);
  ASSERT_EQ(extra->childCount(), 1);
  // A file made in the expanded folder that the list does not show appears there once announced.
  test::WriteFile(folder / "Formulas/Extra/Later.zfm", Formulas);
  FileManager().NotifyFileChanged(folder / "Formulas/Extra/Later.zfm");
  QApplication::processEvents();
  extra = TreeNode(form, folder / "Formulas/Extra");
  ASSERT_NE(extra, nullptr);
  EXPECT_EQ(extra->childCount(), 2);
  EXPECT_EQ(form.CurrentPath(), folder / "Formulas");

  TBrowserConfiguration& browser = *ConfigManager().Browser;
  const TFontSettings old = browser.EntryFont;
  browser.EntryFont = {"Serif", 17, fsBold};
  ConfigManager().NotifyChanged();
  EXPECT_EQ(form.Memo()->font().pointSize(), 17);
  EXPECT_TRUE(form.Memo()->font().bold());
  browser.EntryFont = old;
  ConfigManager().NotifyChanged();
  TBrowseForm later(bmWindow, Type(ftFormula), folder / "Formulas", {});
  EXPECT_FALSE(later.Memo()->font().bold());

  // Open as Text takes no binary fractal file.
  {
    TFractal document;
    TFractalWriter(document, folder / "Parameters/Picture.zfr").Execute();
  }
  std::vector<std::string> opened;
  auto oldText = Hooks().OpenTextDocument.Install([&](const std::string& file) { opened.push_back(file); });
  form.SetFileTypeFilter(nullptr);
  form.GoToPath(folder / "Parameters");
  SelectItems(form, {"Picture.zfr"});
  form.EditCommands().OpenAsText();
  EXPECT_TRUE(opened.empty());
  SelectItems(form, {"set.zpr"});
  form.EditCommands().OpenAsText();
  EXPECT_EQ(opened, std::vector<std::string>{folder / "Parameters/set.zpr"});
  Hooks().OpenTextDocument.Install(oldText);
}

TEST_F(BrowseFixture, GroupByRatingOrdersTheListAndTheTreeAndIsRemembered) {
  FormulaRatings().SetRating(frRecommended, folder / "Formulas/Standard.zfm", "");
  FormulaRatings().SetRating(frNotRecommended, folder / "Formulas/README.ZFM", "");
  test::WriteFile(folder / "Formulas/Middle.zfm", Formulas);
  const auto treeNames = [&](TBrowseForm& form) {
    std::vector<std::string> names;
    QTreeWidgetItem* node = TreeNode(form, folder / "Formulas");
    for (int i = 0; node && i < node->childCount(); ++i) names.push_back(node->child(i)->text(0).toStdString());
    return names;
  };
  const std::vector<std::string> grouped{"Docs", "docs", "Extra", "Standard.zfm", "Middle.zfm", "README.ZFM"};
  const std::vector<std::string> plain{"Docs", "docs", "Extra", "Middle.zfm", "README.ZFM", "Standard.zfm"};
  {
    const std::unique_ptr<TBrowserWindow> window(new TBrowserWindow(Type(ftFormula), folder / "Formulas"));
    TBrowseForm& form = *window->Form();
    form.SetViewStyle(vsDetails);
    form.SetGroupByRating(true);
    EXPECT_EQ(ListNames(form), grouped);
    EXPECT_EQ(treeNames(form), grouped);
    form.SetGroupByRating(false);
    EXPECT_EQ(ListNames(form), plain);
    EXPECT_EQ(treeNames(form), plain);
  }
  {
    // The next window starts as the last one was left.
    const std::unique_ptr<TBrowserWindow> window(new TBrowserWindow(Type(ftFormula), folder / "Formulas"));
    TBrowseForm& form = *window->Form();
    EXPECT_FALSE(form.GroupByRating());
    EXPECT_EQ(ListNames(form), plain);
    form.SetGroupByRating(true);
    EXPECT_EQ(ListNames(form), grouped);
  }
  FormulaRatings().SetRating(frNotRated, folder / "Formulas/Standard.zfm", "");
  FormulaRatings().SetRating(frNotRated, folder / "Formulas/README.ZFM", "");
}

// The shared ratings file that comes with the formulas names files without their folder; its marks show
// on files and entries, and the user's own mark comes first.
TEST_F(BrowseFixture, SharedRatingsShowInTheListAndItsGroupsUnderTheUsersOwn) {
  ::mkdir((folder / "Public").c_str(), 0700);
  test::WriteFile(folder / "Public/Ratings.txt", "Standard.zfm=R\r\nREADME.ZFM=N\r\nStandard.zfm:Julia=N\r\n");
  const std::string oldPublic = ConfigManager().Folder->GetFolder(fkFormulaPublic);
  ConfigManager().Folder->SetFolder(fkFormulaPublic, folder / "Public");
  test::WriteFile(folder / "Formulas/Middle.zfm", Formulas);
  const auto group = [](TBrowseForm& form, const char* text) {
    const int column = form.ViewKind() >= vkParameters ? 1 : 0;
    const auto found = form.List()->findItems(QString::fromUtf8(text), Qt::MatchExactly, column);
    return found.size() == 1 ? ItemRatingGroup(found[0]) : -2;
  };
  {
    const std::unique_ptr<TBrowserWindow> window(new TBrowserWindow(Type(ftFormula), folder / "Formulas"));
    TBrowseForm& form = *window->Form();
    form.SetViewStyle(vsDetails);
    form.SetGroupByRating(true);
    EXPECT_EQ(ListNames(form), (std::vector<std::string>{"Docs", "docs", "Extra", "Standard.zfm", "Middle.zfm", "README.ZFM"}));
    EXPECT_EQ(group(form, "Standard.zfm"), rgRecommended);
    EXPECT_EQ(group(form, "README.ZFM"), rgNotRecommended);
    form.GoToPath(folder / "Formulas/Standard.zfm");
    EXPECT_EQ(group(form, "Julia"), rgNotRecommended);
    EXPECT_EQ(group(form, "Mandel"), rgNone);

    SelectItems(form, {"Julia"});
    form.List()->setFocus();
    form.EditCommands().SetRating(frRecommended);
    EXPECT_EQ(group(form, "Julia"), rgRecommended);
  }
  FormulaRatings().SetRating(frRecommended, folder / "Formulas/README.ZFM", "");
  {
    const std::unique_ptr<TBrowserWindow> window(new TBrowserWindow(Type(ftFormula), folder / "Formulas"));
    TBrowseForm& form = *window->Form();
    EXPECT_EQ(ListNames(form), (std::vector<std::string>{"Docs", "docs", "Extra", "README.ZFM", "Standard.zfm", "Middle.zfm"}));
  }
  FormulaRatings().SetRating(frNotRated, folder / "Formulas/README.ZFM", "");
  FormulaRatings().SetRating(frNotRated, folder / "Formulas/Standard.zfm", "Julia");
  ConfigManager().Folder->SetFolder(fkFormulaPublic, oldPublic);
}

// A start reads the ratings file as the last session left it: the first list a browser window shows
// marks and groups its files by it, and a find dialog's first search shows it, without a refresh.
TEST_F(BrowseFixture, TheFirstListAndTheFirstSearchShowTheRatingsFileAsItIsNow) {
  test::WriteFile(folder / "Formulas/Middle.zfm", Formulas);
  WriteBrowserSetting([](TStructuredSerializer& settings) {
    TBrowseViewChoices choices{vsDetails, true};
    SerializeViewChoices(settings, choices);
  });
  const std::string standard = folder / "Formulas/Standard.zfm", ratings = folder / "Formulas/Ratings.txt";
  // Written as another program would, beside and renamed: a new file each time.
  const auto writeRatings = [&](const std::string& text) {
    test::WriteFile(ratings + ".new", text);
    ASSERT_EQ(::rename((ratings + ".new").c_str(), ratings.c_str()), 0);
  };
  writeRatings(standard + "=R\r\n" + folder / "Formulas/README.ZFM" + "=N\r\n" + standard + ":Julia=R\r\n");
  {
    const std::unique_ptr<TBrowserWindow> window(new TBrowserWindow(Type(ftFormula), folder / "Formulas"));
    TBrowseForm& form = *window->Form();
    ASSERT_TRUE(form.GroupByRating());
    EXPECT_EQ(ListNames(form), (std::vector<std::string>{"Docs", "docs", "Extra", "Standard.zfm", "Middle.zfm", "README.ZFM"}));
    ASSERT_EQ(form.List()->findItems(QStringLiteral("Standard.zfm"), Qt::MatchExactly).size(), 1);
    EXPECT_EQ(ItemRatingGroup(form.List()->findItems(QStringLiteral("Standard.zfm"), Qt::MatchExactly)[0]), rgRecommended);
  }
  writeRatings(standard + ":Julia=N\r\n");
  TFindEntriesForm find(nullptr);
  find.SetSearchType(Type(ftFormula));
  find.SetLocation(folder / "Formulas");
  find.findChild<QLineEdit*>("TitleInput")->setText("Julia");
  find.FindNow();
  QTreeWidgetItem* julia = nullptr;
  for (int i = 0; i < find.Results()->topLevelItemCount(); ++i)
    if (find.Results()->topLevelItem(i)->data(0, Qt::UserRole + 1).toString().toStdString() == standard)
      julia = find.Results()->topLevelItem(i);
  ASSERT_NE(julia, nullptr);
  EXPECT_EQ(ItemRatingGroup(julia), rgNotRecommended);
}

// ---- the tree keeps its folders open, the filter and the columns follow the view

bool Expanded(TBrowseForm& form, const std::string& path) {
  QTreeWidgetItem* node = TreeNode(form, path);
  return node && node->isExpanded();
}

TEST_F(BrowseFixture, OpenFoldersStayOpenAcrossRefreshesChangesAndRenames) {
  TBrowseForm form(bmWindow, nullptr, folder / "Formulas/Extra", {});
  ASSERT_TRUE(Expanded(form, folder / "Formulas"));
  TreeNode(form, folder / "Formulas/Docs")->setExpanded(true);
  form.GoToPath(folder / "Parameters");
  ASSERT_TRUE(Expanded(form, folder / "Formulas"));
  form.Refresh();
  EXPECT_TRUE(Expanded(form, folder / "Formulas")) << "F5";
  EXPECT_TRUE(Expanded(form, folder / "Formulas/Docs")) << "F5";
  // A new filter changes which files show, not which folders are open, whichever way it goes.
  form.SetFileTypeFilter(Type(ftParameter));
  EXPECT_EQ(TreeNode(form, folder / "Formulas/Standard.zfm"), nullptr) << "a formula file shows parameter files only";
  EXPECT_TRUE(Expanded(form, folder / "Formulas")) << "parameter files";
  EXPECT_TRUE(Expanded(form, folder / "Formulas/Docs")) << "parameter files";
  EXPECT_EQ(form.CurrentPath(), folder / "Parameters");
  form.SetFileTypeFilter(nullptr);
  EXPECT_NE(TreeNode(form, folder / "Formulas/Standard.zfm"), nullptr) << "all files";
  EXPECT_TRUE(Expanded(form, folder / "Formulas")) << "all files";
  EXPECT_TRUE(Expanded(form, folder / "Formulas/Docs")) << "all files";
  // A file made elsewhere (another browser window announces it) joins the open folder, which stays open.
  test::WriteFile(folder / "Formulas/Added.zfm", Formulas);
  FileManager().NotifyFileChanged(folder / "Formulas/Added.zfm");
  QApplication::processEvents();
  EXPECT_NE(TreeNode(form, folder / "Formulas/Added.zfm"), nullptr);
  EXPECT_TRUE(Expanded(form, folder / "Formulas"));
  EXPECT_TRUE(Expanded(form, folder / "Formulas/Docs"));
  EXPECT_EQ(form.CurrentPath(), folder / "Parameters");
  // Notices that come while a name is edited in place wait for the edit to end, then apply.
  form.resize(800, 600);
  form.show();
  form.activateWindow();
  QApplication::setActiveWindow(&form);
  form.SetViewStyle(vsDetails);
  SelectItems(form, {"set.zpr"});
  form.ListView()->setFocus();
  form.EditCommands().BeginRename();
  QApplication::processEvents();
  test::WriteFile(folder / "Formulas/During.zfm", Formulas);
  FileManager().NotifyFileChanged(folder / "Formulas/During.zfm");
  QApplication::processEvents();
  EXPECT_EQ(TreeNode(form, folder / "Formulas/During.zfm"), nullptr) << "applied during the edit";
  ASSERT_TRUE(TypeIntoEditor(form.ListView(), QStringLiteral("set.zpr"), Qt::Key_Escape));
  EXPECT_NE(TreeNode(form, folder / "Formulas/During.zfm"), nullptr) << "dropped";
  EXPECT_TRUE(Expanded(form, folder / "Formulas"));
}

TEST_F(BrowseFixture, ATypeChangeInTheLibraryGoesToTheNewTypesLibrary) {
  TBrowseForm form(bmWindow, Type(ftParameter), folder / "Parameters", {}, nullptr, true);
  ASSERT_TRUE(form.LibraryOnly());
  form.SetFileTypeFilter(Type(ftFormula));
  EXPECT_TRUE(form.LibraryOnly());
  EXPECT_EQ(form.CurrentPath(), folder / "Formulas");
  EXPECT_EQ(ListNames(form), (std::vector<std::string>{"Docs", "docs", "Extra", "README.ZFM", "Standard.zfm"}));
  // Without the library a file the new filter does not show gives way to its folder.
  form.SetLibraryOnly(false);
  form.SetFileTypeFilter(Type(ftParameter));
  form.GoToPath(folder / "Parameters/set.zpr");
  form.SetFileTypeFilter(Type(ftFormula));
  EXPECT_EQ(form.CurrentPath(), folder / "Parameters");
}

TEST_F(BrowseFixture, TheHeaderHasTheColumnsOfTheViewItShows) {
  test::WriteFile(folder / "Parameters/g.zgr", "Dusk {\r\ngradient:\r\n  title=\"Dusk\" index=0 color=1\r\n}\r\n");
  TBrowseForm form(bmWindow, nullptr, folder / "Parameters/set.zpr", {});
  form.SetViewStyle(vsDetails);
  form.resize(1200, 600);
  form.show();
  // Each column as the header shows it: caption, width, and "R" when its caption and its cells stand
  // right-aligned.
  const auto columns = [&] {
    std::vector<std::string> texts;
    for (int i = 0; i < form.List()->columnCount(); ++i) {
      bool right = form.List()->headerItem()->textAlignment(i) & Qt::AlignRight;
      for (int row = 0; row < form.List()->topLevelItemCount(); ++row)
        right = right && (form.List()->topLevelItem(row)->textAlignment(i) & Qt::AlignRight);
      texts.push_back(form.List()->headerItem()->text(i).toStdString() + " " +
                      std::to_string(form.List()->header()->sectionSize(i)) + (right ? " R" : ""));
    }
    return texts;
  };
  const struct {
    std::string path;
    std::vector<std::string> columns;
  } views[] = {
      {"My Computer", {"Name 200", "Type 90", "Total Size 80 R", "Free Space 80 R"}},
      {folder / "Parameters", {"Name 200", "Size 80 R", "Type 90", "Modified 100"}},
      {folder / "Parameters/set.zpr",
       {"Title 200", "Identifier 80", "Type 80", "Author 90", "Date 80", "Comments 200"}},
      {folder / "Parameters/g.zgr", {"Title 200", "Identifier 80", "Type 80", "Comments 200"}},
      {folder / "Formulas/Standard.zfm", {"Title 200", "Identifier 80", "Type 80", "Comments 200"}},
  };
  for (const auto& view : views) {
    form.GoToPath(view.path);
    ASSERT_GT(form.List()->topLevelItemCount(), 0) << view.path;
    EXPECT_EQ(columns(), view.columns) << view.path;
  }
  // A file's time in the locale's short date and time.
  form.GoToPath(folder / "Parameters");
  const QList<QTreeWidgetItem*> set = form.List()->findItems(QStringLiteral("set.zpr"), Qt::MatchExactly);
  ASSERT_EQ(set.size(), 1);
  EXPECT_EQ(set[0]->text(3), QLocale::system().toString(QFileInfo(QString::fromStdString(folder / "Parameters/set.zpr"))
                                                             .lastModified(),
                                                         QLocale::ShortFormat));
  form.GoToPath("My Computer");
  // Every place is typed by its kind; only a fixed disk tells its size.
  for (int i = 0; i < form.List()->topLevelItemCount(); ++i) {
    QTreeWidgetItem* item = form.List()->topLevelItem(i);
    const QString kind = item->text(1);
    EXPECT_TRUE(kind == "Fixed Disk" || kind == "Floppy Disk" || kind == "CD-ROM Disc") << kind.toStdString();
    if (kind != "Fixed Disk") {
      EXPECT_TRUE(item->text(2).isEmpty()) << item->text(0).toStdString();
    }
  }
  const QList<QTreeWidgetItem*> root = form.List()->findItems(QStringLiteral("/"), Qt::MatchExactly);
  ASSERT_EQ(root.size(), 1);
  EXPECT_EQ(root[0]->text(1), "Fixed Disk");
  EXPECT_FALSE(root[0]->text(2).isEmpty()) << "a fixed disk's size";
}

TEST_F(BrowseFixture, DuplicateKeepsAllFiles) {
  test::WriteFile(folder / "Formulas/set.zpr", Parameters);
  QPointer<TBrowserWindow> window = new TBrowserWindow(nullptr, folder / "Formulas", false);
  ASSERT_EQ(window->Form()->FileTypeFilter(), nullptr);
  const QList<QWidget*> before = QApplication::allWidgets();
  window->Duplicate();
  TBrowserWindow* copy = nullptr;
  for (QWidget* widget : QApplication::allWidgets())
    if (auto* found = qobject_cast<TBrowserWindow*>(widget); found && found != window && !before.contains(widget))
      copy = found;
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy->Form()->FileTypeFilter(), nullptr);
  EXPECT_EQ(copy->Form()->CurrentPath(), folder / "Formulas");
  EXPECT_EQ(ListNames(*copy->Form()), ListNames(*window->Form()));
  const std::vector<std::string> names = ListNames(*copy->Form());
  EXPECT_NE(std::find(names.begin(), names.end(), "set.zpr"), names.end());
  delete copy;
  delete window.data();
}

TEST_F(BrowseFixture, ThePopUpOffersWhatTheTreeOrTheItemUnderTheMouseTakes) {
  TBrowseForm form(bmWindow, Type(ftFormula), folder / "Formulas", {});
  form.show();
  form.activateWindow();
  QApplication::setActiveWindow(&form);
  QApplication::processEvents();
  // The tree: no Open, no View or File Types; New on a folder.
  form.Tree()->setFocus();
  {
    QMenu menu;
    form.EditCommands().BuildPopup(menu, true, form.Tree()->currentItem());
    const std::vector<std::string> items = MenuItems(menu);
    EXPECT_EQ(std::count(items.begin(), items.end(), "Browser.Open") +
                  std::count(items.begin(), items.end(), "-Browser.Open"),
              0);
    EXPECT_EQ(SubMenu(menu, "Browser.View.Details"), nullptr);
    EXPECT_EQ(SubMenu(menu, "Browser.FileType.All"), nullptr);
    EXPECT_TRUE(SubMenu(menu, "Browser.New.Folder")->menuAction()->isVisible());
  }
  // The list: Open shows only with an item under the mouse; without one the item commands are off.
  SelectItems(form, {"Standard.zfm"});
  form.ListView()->setFocus();
  for (const bool item : {true, false}) {
    QMenu menu;
    form.EditCommands().BuildPopup(menu, false, item ? form.List()->currentItem() : nullptr);
    const std::vector<std::string> items = MenuItems(menu);
    ASSERT_FALSE(items.empty());
    EXPECT_EQ(items[0], item ? "Browser.Open" : "-Browser.Cut");
    EXPECT_EQ(std::count(items.begin(), items.end(), "-Browser.Open"), 0);
    for (const char* command : {"Browser.Cut", "Browser.Copy", "Browser.Delete", "Browser.Rename"})
      EXPECT_EQ(std::count(items.begin(), items.end(), (item ? "" : "-") + std::string(command)), 1) << command;
    // The selected formula file's own commands come with the item under the mouse only.
    EXPECT_EQ(std::count(items.begin(), items.end(), "Browser.OpenAsText"), item ? 1 : 0);
    EXPECT_EQ(SubMenu(menu, "Browser.Rating.Recommended") != nullptr, item);
    QMenu* types = SubMenu(menu, "Browser.FileType.All");
    ASSERT_NE(types, nullptr);
    ASSERT_EQ(types->actions().size(), 8);
    EXPECT_TRUE(types->actions()[5]->isChecked()) << "Fractal Formulas";
    EXPECT_EQ(CommandIdOf(types->actions()[5]), "Browser.FileType.Formula");
  }
  form.EditCommands().UpdateEditCommands();
  EXPECT_TRUE(form.EditCommands().EditAction(TBrowseEditCommands::ecCopy)->isEnabled()) << "back after the pop-up";
  // The window's File Types items change the filter.
  QMenu menu;
  form.EditCommands().AddFileTypeItems(&menu);
  menu.actions()[2]->trigger();
  EXPECT_EQ(form.FileTypeFilter(), Type(ftParameter));
}

// Every item of the browser window's menus and of the pop-ups is a command registered when the browser
// was installed, and every browser command has its action in the form, where the command walk finds it.
TEST_F(BrowseFixture, EveryMenuItemIsARegisteredCommandThatTheFormOffers) {
  QPointer<TBrowserWindow> window = NewBrowserWindow();
  TBrowseForm& form = *window->Form();
  // Whatever filter an earlier window left in the settings: every file shows.
  form.SetFileTypeFilter(nullptr);
  form.GoToPath(folder / "Formulas");
  SelectItems(form, {"Standard.zfm"});
  ASSERT_EQ(form.List()->selectedItems().size(), 1);
  std::vector<QMenu*> menus(window->Menus().begin(), window->Menus().end());
  std::vector<std::unique_ptr<QMenu>> popups;
  for (const bool tree : {true, false}) {
    popups.push_back(std::make_unique<QMenu>());
    if (tree) form.Tree()->setFocus();
    else form.ListView()->setFocus();
    form.EditCommands().BuildPopup(*popups.back(), tree, tree ? form.Tree()->currentItem() : form.List()->currentItem());
    menus.push_back(popups.back().get());
  }
  std::set<std::string> shown;
  for (size_t i = 0; i < menus.size(); ++i) {
    // The File Types items fill their menu when it shows.
    emit menus[i]->aboutToShow();
    // Each item shown has a letter of its own, so its mnemonic reaches it and no other; only the
    // given captions Select All and Open as Text, Invert Selection and Rating, and New's Folder and
    // Fractal Formula File share one (a second press of the letter steps to the other).
    static const std::set<std::pair<QString, QString>> given = {
        {"Open &as Text", "Select &All"}, {"Rat&ing", "&Invert Selection"}, {"&Folder", "Fractal &Formula File"}};
    std::map<QChar, QString> letters;
    for (QAction* action : menus[i]->actions()) {
      if (action->isSeparator() || !action->isVisible()) continue;
      const QString text = action->text();
      const qsizetype at = text.indexOf(QRegularExpression(QStringLiteral("&[^&]")));
      if (at < 0) continue;
      const auto [taken, added] = letters.emplace(text[at + 1].toLower(), text);
      EXPECT_TRUE(added || given.count({taken->second, text}))
          << text.toStdString() << " and " << taken->second.toStdString() << " share a mnemonic in "
          << (menus[i]->title().isEmpty() ? "a pop-up" : menus[i]->title().toStdString());
    }
    for (QAction* action : menus[i]->actions()) {
      if (action->isSeparator()) continue;
      if (action->menu()) {
        menus.push_back(action->menu());
        continue;
      }
      const std::string id = CommandIdOf(action);
      EXPECT_NE(Commands().Find(id), nullptr) << action->text().toStdString() << " is no registered command";
      shown.insert(id);
    }
  }
  auto* commands = form.findChild<TCommandSet*>();
  ASSERT_NE(commands, nullptr);
  for (const std::string& id : Commands().Ids()) {
    if (id.rfind("Browser.", 0) != 0) continue;
    EXPECT_NE(commands->Find(id), nullptr) << id << " has no action in the form";
    // A formula file is not rendered.
    if (id != "Browser.RenderToDisk") {
      EXPECT_TRUE(shown.count(id)) << id << " shows nowhere";
    }
  }
  delete window.data();
}

// A dialog keeps the one kind its caller asked for: its New submenu offers that kind's file only, and
// nothing done inside it changes its filter or makes a file of another kind.
TEST_F(BrowseFixture, ADialogsNewOffersOnlyItsKindAndNothingChangesItsFilter) {
  struct Case {
    int mode;
    TFileTypeIndex type;
    const char* offered;
  } cases[] = {{bmSave, ftParameter, "Browser.New.Parameter"}, {bmSave, ftGradient, "Browser.New.Gradient"},
               {bmOpen, ftFormula, "Browser.New.Formula"}, {bmOpen, ftInsideColoring, "Browser.New.Coloring"},
               {bmOpen, ftClassLibrary, "Browser.New.Library"}};
  for (const Case& c : cases) {
    TBrowseDialog dialog(c.mode, Type(c.type), folder / "Parameters", {});
    TBrowseForm& form = *dialog.Form();
    dialog.show();
    QApplication::processEvents();
    form.ListView()->setFocus();
    QMenu menu;
    form.EditCommands().BuildPopup(menu, false, nullptr);
    QMenu* made = SubMenu(menu, "Browser.New.Folder");
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(MenuItems(*made), (std::vector<std::string>{"Browser.New.Folder", c.offered})) << c.offered;
    EXPECT_EQ(SubMenu(menu, "Browser.FileType.All"), nullptr);
    form.EditCommands().NewFile(Type(c.type == ftGradient ? ftParameter : ftGradient));
    form.SetFileTypeFilter(nullptr);
    EXPECT_EQ(form.FileTypeFilter(), Type(c.type)) << c.offered;
    EXPECT_EQ(::access((folder / "Parameters/New Gradient File.zgr").c_str(), F_OK), -1);
    EXPECT_EQ(::access((folder / "Parameters/New Parameter File.zpr").c_str(), F_OK), -1);
    dialog.reject();
  }
}

TEST_F(BrowseFixture, TheTypeBoxAndTheFindResultsShowEachTypesImage) {
  for (const auto& [name, text] : KindFiles) test::WriteFile(folder / (std::string("Formulas/") + name), text);
  TBrowseForm form(bmWindow, Type(ftParameter), folder / "Parameters", {});
  auto* box = form.findChild<QComboBox*>(QStringLiteral("FileTypeBox"));
  ASSERT_NE(box, nullptr);
  std::vector<QImage> images;
  for (int i = 0; i < box->count(); ++i) {
    images.push_back(box->itemIcon(i).pixmap(16, 16).toImage().convertToFormat(QImage::Format_ARGB32));
    EXPECT_FALSE(images.back().isNull()) << i;
    for (int j = 0; j < i; ++j) EXPECT_NE(images[static_cast<size_t>(j)], images.back()) << j << " and " << i;
  }
  // A result carries its type's image under its rating mark; Author, Date and Location start at 80, 80
  // and 200 pixels.
  form.EditCommands().ShowFindEntries();
  TFindEntriesForm* find = FindDialog();
  ASSERT_NE(find, nullptr);
  find->SetLocation(folder / "Parameters");
  find->FindNow();
  ASSERT_GT(find->Results()->topLevelItemCount(), 0);
  QStringList captions;
  for (int i = 0; i < find->Results()->columnCount(); ++i) captions << find->Results()->headerItem()->text(i);
  EXPECT_EQ(captions, (QStringList{"Title", "Identifier", "Comments", "Author", "Date", "Location"}));
  EXPECT_EQ(find->Results()->columnWidth(3), 80);
  EXPECT_EQ(find->Results()->columnWidth(4), 80);
  EXPECT_EQ(find->Results()->columnWidth(5), 200);
  EXPECT_EQ(find->Results()->topLevelItem(0)->icon(0).pixmap(16, 16).toImage().convertToFormat(QImage::Format_ARGB32),
            images[2]);
  find->SetSearchType(Type(ftFormula));
  EXPECT_EQ(find->Results()->columnCount(), 4) << "no Author and Date left over";
  find->SetLocation(folder / "Formulas");
  find->FindNow();
  const auto plainResult = [&]() -> QTreeWidgetItem* {
    for (int i = 0; i < find->Results()->topLevelItemCount(); ++i)
      if (ItemRatingGroup(find->Results()->topLevelItem(i)) == rgNone) return find->Results()->topLevelItem(i);
    return nullptr;
  };
  ASSERT_NE(plainResult(), nullptr);
  EXPECT_EQ(plainResult()->icon(0).pixmap(16, 16).toImage().convertToFormat(QImage::Format_ARGB32), images[5]);
  find->reject();
  FlushDeletes();
}

}  // namespace
}  // namespace zv
