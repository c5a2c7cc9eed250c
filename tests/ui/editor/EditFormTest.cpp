// The formula editor window offscreen: files come back byte for byte, a failed save keeps the old file
// and the window's name, each command is one undo step, searches end, and other windows' positions
// land on the right character.
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QSplitter>
#include <QToolButton>
#include <QTreeWidget>
#include <filesystem>
#include <memory>
#include <QMdiArea>
#include <QPainter>
#include <QPrinter>
#include <QTextDocument>
#include <QTest>
#include <QTimer>
#include <QTextBlock>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "foundation/GenClasses.h"
#include "foundation/GenUtils.h"
#include "framework/AdvMessageHook.h"
#include "framework/GenFileTypes.h"
#include "framework/GenSetup.h"
#include "framework/controls/AdvDrag.h"
#include <QApplication>
#include <QDropEvent>
#include "tests/support/ArtworkChecks.h"
#include "tests/support/RegisteredCommands.h"
#include "tests/support/SplitterDrag.h"
#include "tests/support/TestSupport.h"
#include "tests/ui/main/MainTestSupport.h"
#include "ui/browser/FindEntriesForm.h"
#include "framework/controls/Commands.h"
#include "ui/base/Hooks.h"
#include "ui/editor/EditForm.h"
#include "ui/editor/core/EditorText.h"
#include "ui/editor/NewFormulaForm.h"
#include "ui/main/MainForm.h"

namespace zv {

using enum TFileTypeIndex;

namespace {

// An editor window freed at the end of the test, whatever it holds.
struct TEditor {
  // Owned by this struct and deleted with it, so two TEditors must not hold the same form.
  TEditForm* Form;
  explicit TEditor(TEditForm* form) : Form(form) {}
  TEditor() : Form(new TEditForm) {}
  ~TEditor() {
    // Marks the text as saved first, so that nothing consulting the flag while the window goes
    // finds unsaved work.
    Form->Edit()->document()->setModified(false);
    delete Form;
  }
  TEditForm* operator->() const { return Form; }
  std::string Text() const { return Form->Edit()->Utf8Text(); }
  // As the user would type it: an undo step, and the document modified.
  void SetText(const std::string& text) {
    // Replacing a selection through a cursor is an ordinary edit. Setting the plain text of the
    // widget instead would clear the undo history and the modified flag, and tests below count on
    // both.
    Form->Edit()->selectAll();
    Form->Edit()->textCursor().insertText(QString::fromStdString(text));
  }
  // Positions are a line and a column, both counted from zero. An anchor equal to the caret sets
  // the caret without selecting anything.
  void Select(TTextPos anchor, TTextPos caret) { Form->Edit()->Select(anchor, caret); }
  TTextPos Caret() const { return Form->Edit()->State().Caret; }
};

// The caller owns the returned window; the tests below hand it straight to a TEditor.
TEditForm* Open(const std::string& fileName) {
  auto* form = new TEditForm;
  form->LoadFile(fileName);
  return form;
}

TEST(EditForm, FilesComeBackByteForByteInTheirEncodingAndLineEnds) {
  test::EnsureApplication();
  const test::TempFolder folder;
  // The byte e9 followed by a blank is not valid UTF-8, so the first file has to be read as
  // Windows-1252, and its 81, which has no character there, must still survive. The second has
  // bare line feeds and no final line end, the third a byte order mark. The mark's literal is
  // split so that the C after it is not read as another hex digit.
  const struct {
    const char* name;
    std::string bytes;
  } files[] = {
      {"cp1252.zfm", "Caf\xe9 {\r\n  ; \x80 \xa0nbsp \x81\r\n  z = z^2\r\n}\r\n"},
      {"utf8.zfm", "Caf\xc3\xa9 {\n  ; \xe2\x82\xac \xc2\xa0\n}"},
      {"bom.zcl", "\xef\xbb\xbf" "C {\r\n}\r\n"},
  };
  for (const auto& file : files) {
    SCOPED_TRACE(file.name);
    const std::string path = folder / file.name;
    test::WriteFile(path, file.bytes);
    TEditor editor(Open(path));
    EXPECT_FALSE(editor->Modified());
    ASSERT_TRUE(editor->SaveDocument(sfSave));
    EXPECT_EQ(test::ReadFile(path), file.bytes);
  }
}

TEST(EditForm, TypedTextKeepsTheFilesEncodingAndWhatItCannotHoldMakesItUtf8) {
  test::EnsureApplication();
  const test::TempFolder folder;
  const std::string path = folder / "a.zfm";
  test::WriteFile(path, "A {\r\n  ; \xe9\r\n}\r\n");
  TEditor editor(Open(path));
  QTextCursor cursor = editor->Edit()->textCursor();
  cursor.movePosition(QTextCursor::End);
  cursor.insertText(QStringLiteral("; \u00fc"));
  editor->Edit()->setTextCursor(cursor);
  ASSERT_TRUE(editor->SaveDocument(sfSave));
  EXPECT_EQ(test::ReadFile(path), "A {\r\n  ; \xe9\r\n}\r\n; \xfc");
  cursor.insertText(QStringLiteral(" \u4e2d"));
  ASSERT_TRUE(editor->SaveDocument(sfSave));
  EXPECT_EQ(test::ReadFile(path), "A {\r\n  ; \xc3\xa9\r\n}\r\n; \xc3\xbc \xe4\xb8\xad");
}

TEST(EditForm, AFailedSaveLeavesTheOldFileWholeAndTheWindowBoundToIt) {
  test::EnsureApplication();
  TRecordingMessageHook messages;
  const test::TempFolder folder;
  const std::string path = folder / "keep.zfm";
  const std::string old = "Keep {\r\n}\r\n";
  test::WriteFile(path, old);
  TEditor editor(Open(path));
  editor.SetText("Changed {\n}\n");

  // The disk fails as the new file would replace the old one.
  TSafeFileStream::BeforeReplace = [](const std::string&) { throw ESafeSaveError("disk full"); };
  // EXPECT_THROW lets the test go on after a failure, so the reset on the next line is reached
  // either way.
  EXPECT_THROW(editor->SaveDocument(sfSave), std::exception);
  // The hook is static and would make the saves of later tests fail too.
  TSafeFileStream::BeforeReplace = nullptr;
  EXPECT_EQ(test::ReadFile(path), old);
  // The edits exist nowhere but in the window now, so it must still count as modified.
  EXPECT_TRUE(editor->Modified());
  EXPECT_EQ(editor->FileName(), path);

  // Save As into a folder that is not there: the window keeps its name.
  TEditForm::SaveDialog() = [&](const TEditorSaveRequest&) { return folder / "missing/new.zfm"; };
  EXPECT_THROW(editor->SaveDocument(sfSaveAs), std::exception);
  EXPECT_EQ(editor->FileName(), path);
  EXPECT_EQ(editor->windowTitle(), QStringLiteral("keep.zfm"));
  EXPECT_TRUE(editor->Modified());
  // No temporary file is left beside the target.
  int entries = 0;
  // The folder held just keep.zfm before the saves; a count of 1 shows that neither failed save
  // left a working file behind.
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(folder.Path())) ++entries;
  EXPECT_EQ(entries, 1);
  // The dialog is a static function that captures this test's locals by reference, so it must not
  // outlive them.
  TEditForm::SaveDialog() = {};
}

TEST(EditForm, SaveWritesThroughALinkToItsFileAndRefusesAReadOnlyFile) {
  test::EnsureApplication();
  const test::TempFolder folder;
  const std::string file = folder / "real.zfm";
  const std::string link = folder / "link.zfm";
  test::WriteFile(file, "Old {\r\n}\r\n");
  // The link's target is relative and is resolved from the folder the link lies in, not from the
  // working directory.
  std::filesystem::create_symlink("real.zfm", link);
  {
    TEditor editor(Open(link));
    editor.SetText("New {\r\n}\r\n");
    ASSERT_TRUE(editor->SaveDocument(sfSave));
    // A save that put its new file in the place of the opened name would turn the link into a
    // plain file and leave real.zfm with the old text. The three checks cover the link, its target
    // and the name the window shows.
    EXPECT_TRUE(std::filesystem::is_symlink(link));
    EXPECT_EQ(test::ReadFile(file), "New {\r\n}\r\n");
    EXPECT_EQ(editor->FileName(), link);
  }
  // Read-only, directly and through the link: the save fails and the file keeps its text and mode.
  ::chmod(file.c_str(), 0444);
  // Both names lead to the same read-only file, so each round must fail in the same way and leave
  // the text that the save through the link wrote.
  for (const std::string& name : {file, link}) {
    TEditor editor(Open(name));
    editor.SetText("Changed {\r\n}\r\n");
    EXPECT_THROW(editor->SaveDocument(sfSave), ESafeSaveError) << name;
    EXPECT_TRUE(editor->Modified()) << name;
    EXPECT_EQ(test::ReadFile(file), "New {\r\n}\r\n") << name;
    struct stat info {};
    ASSERT_EQ(::lstat(file.c_str(), &info), 0);
    // The mask keeps the permission bits and drops the file type bits that st_mode also holds.
    EXPECT_EQ(info.st_mode & 0777, 0444u) << name;
  }
  EXPECT_TRUE(std::filesystem::is_symlink(link));
}

TEST(EditForm, SaveProposesTheTypesFolderAndExtensionAndSaveACopyLeavesTheWindow) {
  test::EnsureApplication();
  const test::TempFolder folder;
  TEditor editor;
  editor->SetFileType(FileTypeList().GetFileType(ftFormula));
  EXPECT_TRUE(editor->windowTitle().startsWith(QStringLiteral("Formula"))) << editor->windowTitle().toStdString();
  // Taken before the text is set and the copy is saved, since both the proposed name and the final
  // title are compared with it.
  const QString caption = editor->windowTitle();
  editor.SetText("F {\n}\n");
  std::vector<TEditorSaveRequest> requests;
  TEditForm::SaveDialog() = [&](const TEditorSaveRequest& request) {
    requests.push_back(request);
    // The request is stored before the answer is chosen, so the first call sees size 1 and names a
    // file. A later call gets the empty string, which stands for a cancelled dialog.
    return requests.size() == 1 ? folder / "copy.zfm" : std::string();
  };
  EXPECT_TRUE(editor->SaveDocument(sfSaveCopy));
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].DefaultSuffix, "zfm");
  EXPECT_EQ(requests[0].FilterIndex, 2);
  EXPECT_EQ(requests[0].Title, "Save Formula File");
  EXPECT_EQ(requests[0].Folder, ConfigManager().Folder->GetFolder(FileTypeList().GetFileType(ftFormula)->GetDefaultFolderKind()));
  EXPECT_EQ(requests[0].ProposedName, MakeCopyName(caption.toStdString()));
  // The text was typed with bare line feeds; a document that came from no file is written with
  // \r\n.
  EXPECT_EQ(test::ReadFile(folder / "copy.zfm"), "F {\r\n}\r\n");
  // A copy does not bind the window: it has no file name of its own yet and its edits still count
  // as unsaved. That is also why the plain save below has to ask for a name.
  EXPECT_TRUE(editor->Untitled());
  EXPECT_TRUE(editor->Modified());
  EXPECT_EQ(editor->windowTitle(), caption);
  // A cancelled dialog writes nothing.
  EXPECT_FALSE(editor->SaveDocument(sfSave));
  EXPECT_TRUE(editor->Untitled());
  // The function refers to the local list of requests, so it is cleared before that list is gone.
  TEditForm::SaveDialog() = {};
}

TEST(EditForm, AWindowBindsTheCommandsItsFamilyRegisteredAndTheInsertMenuIsOneList) {
  test::EnsureApplication();
  // Read before the first window of this test exists. The comparison after building one shows that
  // a window binds commands of the family but adds none.
  const std::vector<std::string> installed = test::RegisteredCommandIds("Editor.");
  TEditor editor;
  EXPECT_EQ(test::RegisteredCommandIds("Editor."), installed)
      << "a window registered commands while it was built";
  for (const auto& [id, action] : editor->CommandSet().Actions()) {
    // Actions of other families, such as those shared with the main window, are not compared with
    // the editor's list.
    if (id.starts_with("Editor.")) {
      EXPECT_NE(std::find(installed.begin(), installed.end(), id), installed.end()) << id;
    }
  }
  // Every item of the Insert menu and its sub-menus is bound to the one list command.
  const std::vector<QAction*> items = editor->CommandSet().Items("Editor.InsertText");
  ASSERT_EQ(items.size(), InsertMenuItems().size());
  // The actions come in the order of the InsertMenuItems table, so the two are compared by index.
  for (std::size_t i = 0; i < items.size(); ++i) {
    EXPECT_EQ(CommandIdOf(items[i]), "Editor.InsertText");
    EXPECT_EQ(items[i]->text(), QString::fromLatin1(InsertMenuItems()[i].Caption));
  }
  // Found by id, an item inserts its text at the caret.
  editor->SetFileType(FileTypeList().GetFileType(ftFormula));
  editor.SetText("x");
  // SetText leaves the caret behind the x; at the start the loop goes in before it.
  editor.Select({0, 0}, {0, 0});
  const auto loop = std::find_if(items.begin(), items.end(), [](QAction* item) { return item->text() == "&WHILE Loop"; });
  ASSERT_NE(loop, items.end());
  (*loop)->trigger();
  EXPECT_EQ(editor.Text(), "while \n  \nendwhilex");
  // Column 6 is just behind "while ", where the condition is to be typed.
  EXPECT_EQ(editor.Caret(), (TTextPos{0, 6}));
}

TEST(EditForm, EachCommandIsOneUndoStepThatLeavesTheCaretOnItsLine) {
  test::EnsureApplication();
  TEditor editor;
  editor->SetFileType(FileTypeList().GetFileType(ftFormula));
  const std::string text = "F {\ninit:\n  z = 0\nloop:\n  z = z^2 + #pixel\n}";
  const struct {
    const char* name;
    std::function<void()> run;
  } commands[] = {
      {"comment", [&] { editor->CommentLines(false); }},
      {"indent", [&] { editor->CommandSet().Action("Editor.Indent")->trigger(); }},
      {"snippet", [&] { editor->InsertSnippet("if |\r  \rendif"); }},
      {"replace all", [&] { editor->ReplaceAll("z", "zz", {}); }},
  };
  // SetText is an undo step too, so a command that took two steps would show a half-undone text
  // after one undo, and one that took none would lose the text itself.
  for (const auto& command : commands) {
    SCOPED_TRACE(command.name);
    editor.SetText(text);
    editor.Select({1, 0}, {4, 3});
    command.run();
    // Stops a command that changes nothing from passing as undone.
    ASSERT_NE(editor.Text(), text);
    editor->Edit()->undo();
    EXPECT_EQ(editor.Text(), text);
    // Undone, the caret goes back to the line it stood on, not to the top of the text.
    EXPECT_EQ(editor.Caret().Line, 4);
  }
}

TEST(EditForm, CommentThenUncommentRestoresTheLastLineWithoutANewLine) {
  test::EnsureApplication();
  TEditor editor;
  editor.SetText("a\n  b");
  editor.Select({0, 0}, {1, 3});
  editor->CommentLines(false);
  // Each line gets "; " at its very start, before its own indent, so "  b" becomes ";   b".
  EXPECT_EQ(editor.Text(), "; a\n;   b");
  // The commented last line is five characters long, so the selection reaches its end at column 5.
  // Uncommenting takes off the two added characters and leaves the two blanks of the indent.
  editor.Select({0, 0}, {1, 5});
  editor->CommentLines(true);
  EXPECT_EQ(editor.Text(), "a\n  b");
}

TEST(EditForm, ReplaceAllEndsWhenTheReplacementHoldsTheSearchText) {
  test::EnsureApplication();
  TEditor editor;
  // Searches run from the caret on.
  editor.SetText("a b\na");
  // After SetText the caret is at the end of the text, from where a forward search would find
  // nothing.
  editor.Select({}, {});
  // The search goes on behind each replacement. Looking at the inserted text again would find the
  // a in "aa" without end; instead the two original letters give exactly two replacements.
  EXPECT_EQ(editor->ReplaceAll("a", "aa", {}), 2);
  EXPECT_EQ(editor.Text(), "aa b\naa");
  editor.SetText("aAa");
  editor.Select({}, {});
  // With letter case ignored, the replacement itself matches the search text, the same trap as
  // above. The middle letter counts as replaced although it was an A already, hence 3.
  EXPECT_EQ(editor->ReplaceAll("a", "A", {}), 3);
  EXPECT_EQ(editor.Text(), "AAA");
  // The not-found message comes once for a search without any match.
  TRecordingMessageHook messages;
  editor.SetText("xyz");
  editor.Select({}, {});
  EXPECT_FALSE(editor->FindNext("q", {}, false));
  EXPECT_TRUE(editor->FindNext("Y", {}, false)) << "without match case any letter case matches";
  EXPECT_EQ(editor->Edit()->textCursor().selectedText(), QStringLiteral("y"));
}

TEST(EditForm, PositionsFromTheCompilerLandOnTheirCharacter) {
  test::EnsureApplication();
  const test::TempFolder folder;
  // The compiler counts bytes: "z" is at byte 10 in UTF-8 and at byte 7 in Windows-1252.
  for (const auto& [bytes, column] : {std::pair<std::string, int>{"F {\n  \xc3\xbc\xe2\x82\xac = z\n}\n", 10},
                                      std::pair<std::string, int>{"F {\n  \xfc\x80 = z\n}\n", 7}}) {
    const std::string path = folder / "pos.zfm";
    test::WriteFile(path, bytes);
    TEditor editor(Open(path));
    GoToEditorPosition(editor.Form, {1, column});
    const QTextCursor cursor = editor->Edit()->textCursor();
    EXPECT_EQ(cursor.blockNumber(), 1);
    EXPECT_EQ(cursor.block().text().at(cursor.positionInBlock()), QLatin1Char('z'));
    // The way back must give the byte column again, not the character column.
    EXPECT_EQ(GetEditorPosition(editor.Form).Column, column);
  }
}

TEST(EditForm, GoesToEntriesAndTracksTheEntryUnderTheCaret) {
  test::EnsureApplication();
  TEditor editor;
  editor->SetFileType(FileTypeList().GetFileType(ftFormula));
  editor.SetText("One {\n  a\n}\nclass Two {\n  b\n}\n\nrest\n");
  EXPECT_TRUE(GoToEditorEntry(editor.Form, "class two"));
  EXPECT_EQ(editor.Caret().Line, 4) << "the entry's body";
  editor->UpdateCurrentEntry();
  EXPECT_EQ(editor->FormulaInput()->currentText(), QStringLiteral("class Two"));
  EXPECT_FALSE(GoToEditorEntry(editor.Form, "Three"));
  EXPECT_EQ(editor.Caret().Line, 4) << "an unknown entry moves nothing";
  editor.Select({7, 0}, {7, 0});
  editor->UpdateCurrentEntry();
  EXPECT_EQ(editor->FormulaInput()->currentText(), QString()) << "below the last entry's end";
  // Filling the list offers both entries and shows the second one, although the caret is still on
  // the line below them.
  editor->FillFormulaList();
  ASSERT_EQ(editor->FormulaInput()->count(), 2);
  EXPECT_EQ(editor->FormulaInput()->currentText(), QStringLiteral("class Two"));
}

TEST(EditForm, PlainTextHasNoHighlighterAndLibrariesNoNewFormula) {
  test::EnsureApplication();
  TEditor text;
  // A new window without a file type is plain text: no highlighter, and the list of formulas is
  // off.
  EXPECT_EQ(text->Highlighter(), nullptr);
  EXPECT_FALSE(text->FormulaInput()->isEnabled());
  TEditor library;
  library->SetFileType(FileTypeList().GetFileType(ftClassLibrary));
  EXPECT_NE(library->Highlighter(), nullptr);
  EXPECT_FALSE(library->CommandSet().Action("Editor.NewEntry")->isEnabled());
  TEditor coloring;
  coloring->SetFileType(FileTypeList().GetFileType(ftInsideColoring));
  // The window asks for the inside type but reports the root type, so code that compares the index
  // must compare with ftColoring.
  EXPECT_EQ(coloring->FileTypeIndex(), ftColoring) << "inside colouring counts as its root type";
}

TEST(EditForm, AFormulasEditOpensItsFileAtTheEntryAndKeepsAnOpenWindowsEdits) {
  test::EnsureApplication();
  // Sets up the editor functions behind Hooks(), through which this test opens its windows.
  InstallEditorWindows();
  const test::TempFolder folder;
  const std::string path = folder / "edit.zfm";
  test::WriteFile(path, "One {\n  a\n}\nTwo {\n  b\n}\n");
  TRecordingMessageHook messages;
  Hooks().GoToEditorEntry(path, "Two");
  // The hook made the window; from here the TEditor owns it and deletes it.
  TEditor editor(FindEditorWindow(path));
  ASSERT_NE(editor.Form, nullptr);
  EXPECT_EQ(editor.Caret().Line, 4) << "the entry's body";
  editor.SetText("One {\n  changed\n}\nTwo {\n  b\n}\n");
  // This goes to an entry in the open, modified window. Unlike OpenTextDocument, which asks about
  // reverting, it must keep the edits and raise no message.
  Hooks().GoToEditorEntry(path, "One");
  EXPECT_EQ(FindEditorWindow(path), editor.Form);
  EXPECT_EQ(editor.Text(), "One {\n  changed\n}\nTwo {\n  b\n}\n") << "no revert, no question";
  EXPECT_EQ(editor.Caret().Line, 1);
  EXPECT_TRUE(messages.Calls().empty());
}

TEST(EditForm, ACompileErrorsPlaceOpensItsFileAtThatCharacterEvenInAClassLibrary) {
  test::EnsureApplication();
  InstallEditorWindows();
  const test::TempFolder folder;
  // The error lies in a library the formula imports: no entry of the formula's name is there.
  const std::string path = folder / "errors.zlb";
  test::WriteFile(path, "class Base {\n}\nclass Broken(Base) {\ninit:\n  float x = 1 +* 2\n}\n");
  TRecordingMessageHook messages;
  Hooks().GoToEditorPosition(path, 4, 15);
  TEditor editor(FindEditorWindow(path));
  ASSERT_NE(editor.Form, nullptr);
  EXPECT_EQ(editor.Caret().Line, 4);
  // The caret may have moved to the right line but a wrong column; this checks the exact
  // character.
  EXPECT_EQ(GetEditorPosition(editor.Form), (TSourcePosition{4, 15}));
  EXPECT_TRUE(messages.Calls().empty());
}

TEST(EditForm, OpeningAnOpenFileAsksAboutRevertingAndNoKeepsTheEdits) {
  test::EnsureApplication();
  const test::TempFolder folder;
  const std::string path = folder / "open.zfm";
  test::WriteFile(path, "Open {\n}\n");
  TEditor editor(OpenEditorDocument(path));
  editor.SetText("Edited {\n}\n");
  TRecordingMessageHook messages;
  // The answer is queued before the call, since the question is raised and answered inside it.
  messages.QueueAnswer(mrNo);
  // Opening a file that has a window gives that same window back, whatever the answer to the
  // question is.
  EXPECT_EQ(OpenTextDocument(path), editor.Form);
  ASSERT_EQ(messages.Calls().size(), 1u);
  EXPECT_EQ(messages.Calls()[0].text, "This document is already open: \r" + path +
                                          "\r\rDo you want to revert to the previously saved version?");
  EXPECT_EQ(editor.Text(), "Edited {\n}\n");
  messages.QueueAnswer(mrYes);
  OpenTextDocument(path);
  // Yes reads the file again, and the file still has its first text because the edits were not
  // saved.
  EXPECT_EQ(editor.Text(), "Open {\n}\n");
}

TEST(EditForm, OpeningAnOpenFileAgainBringsItsWindowForwardWhereTheUserLeftIt) {
  test::EnsureApplication();
  const test::TempFolder folder;
  const std::string path = folder / "again.zfm";
  test::WriteFile(path, "Again {\n}\n");
  // The window must live in the main form's area here, because the test is about which sub-window
  // is active and where it stands.
  auto main = std::make_unique<TMainForm>();
  main->resize(1000, 700);
  main->show();
  TEditForm* form = OpenEditorDocument(path);
  ASSERT_EQ(form->mdiArea(), main->ClientArea());
  const QRect placed(20, 30, 300, 200);
  form->setGeometry(placed);
  QMdiSubWindow* other = main->AddDocument(new TEditForm);
  other->show();
  // Another window is brought to the front first; otherwise the editor would be active already and
  // the check below would prove nothing.
  main->ClientArea()->setActiveSubWindow(other);
  EXPECT_EQ(OpenEditorDocument(path), form);
  // Adding the window to the area a second time would be a mistake of its own, so the list must
  // hold it once.
  EXPECT_EQ(main->ClientArea()->subWindowList().count(form), 1);
  EXPECT_EQ(form->geometry(), placed);
  EXPECT_EQ(main->ClientArea()->activeSubWindow(), form);
  // The loop walks a list returned by value, so deleting a window does not disturb it. The main
  // form goes last, when its area is empty.
  for (QMdiSubWindow* window : main->ClientArea()->subWindowList()) delete window;
}

TEST(EditForm, ADropOnAModifiedEditorAsksFirstAndCancelKeepsTheText) {
  test::EnsureApplication();
  const test::TempFolder folder;
  const std::string path = folder / "dropped.zfm";
  test::WriteFile(path, "Dropped {\n}\n");
  TEditor editor;
  editor->SetFileType(FileTypeList().GetFileType(ftFormula));
  editor.SetText("Mine {\n}\n");
  TRecordingMessageHook messages;
  messages.QueueAnswer(mrCancel);
  // The second argument names an entry to go to; it is empty here because a whole file is dropped.
  editor->DropFile(path, {});
  ASSERT_EQ(messages.Calls().size(), 1u);
  // Searching backwards from position 0 can match nowhere but at the start, so a result of 0 means
  // that the text begins with these words.
  EXPECT_EQ(messages.Calls()[0].text.rfind("Save changes to '", 0), 0u);
  EXPECT_EQ(editor.Text(), "Mine {\n}\n");
  // No drops the edits without saving them, after which the file is loaded and the window takes
  // its name.
  messages.QueueAnswer(mrNo);
  editor->DropFile(path, "Dropped");
  EXPECT_EQ(editor.Text(), "Dropped {\n}\n");
  EXPECT_EQ(editor->FileName(), path);
}

// What the browser drags: an entry of a file, or a file of a folder.
TEST(EditForm, AFormulaOrAFileDraggedFromTheBrowserOpensInTheWindow) {
  test::EnsureApplication();
  const test::TempFolder folder;
  const std::string path = folder / "dragged.zfm";
  test::WriteFile(path, "One {\n  a\n}\nTwo {\n  b\n}\n");
  test::WriteFile(folder / "picture.png", "not text");
  // Builds what the browser attaches to a drag and plays it to the window. With entries set,
  // source is a file and names are its entries; otherwise source is a folder and names are its
  // files. The result tells whether the window took the drag.
  const auto drop = [](TEditForm* form, const QString& source, const QStringList& names, bool entries) {
    TAdvDragObject object;
    object.setProperty("browseSource", source);
    object.setProperty("browseNames", names);
    object.setProperty("browseEntries", entries);
    TAdvDragMimeData data(&object);
    // A scrolling text widget receives drag events on its viewport, not on itself.
    QWidget* target = form->Edit()->viewport();
    const QPoint at = target->rect().center();
    QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &enter);
    // Qt sends no drop to a widget that refused the enter event, so the helper stops here as well.
    if (!enter.isAccepted()) return false;
    QDropEvent dropped(QPointF(at), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &dropped);
    return true;
  };
  TEditor editor;
  editor->SetFileType(FileTypeList().GetFileType(ftFormula));
  ASSERT_TRUE(drop(editor.Form, QString::fromStdString(path), {QStringLiteral("Two")}, true));
  EXPECT_EQ(editor->FileName(), path);
  // The whole file is loaded, not just the dragged entry, which merely sets where the caret goes.
  EXPECT_EQ(editor.Text().rfind("One {", 0), 0u);
  EXPECT_EQ(editor.Caret().Line, 4) << "at the dragged entry's body";
  // The file itself, from the browser's file list: the caret at the start.
  TEditor other;
  other->SetFileType(FileTypeList().GetFileType(ftFormula));
  const std::string second = folder / "second.zfm";
  test::WriteFile(second, "Three {\n  c\n}\n");
  ASSERT_TRUE(drop(other.Form, QString::fromStdString(folder.Path()), {QStringLiteral("second.zfm")}, false));
  EXPECT_EQ(other->FileName(), second);
  EXPECT_EQ(other.Caret().Line, 0);
  // A file the editor does not hold is refused, and no text is inserted.
  TEditor third;
  EXPECT_FALSE(drop(third.Form, QString::fromStdString(folder.Path()), {QStringLiteral("picture.png")}, false));
  // A text widget would by default insert what is dropped on it, so the text is checked as well as
  // the refusal.
  EXPECT_EQ(third.Text(), "");
}

TEST(NewFormulaForm, EnablesItsControlsByTypeAndGivesTheQualifier) {
  test::EnsureApplication();
  TNewFormulaForm dialog;
  // Symmetry belongs to formulas and the inside or outside choice to colourings; changing the type
  // has to switch the two groups over.
  dialog.SetFileType(ftFormula);
  EXPECT_FALSE(dialog.InsideRadio()->isEnabled());
  EXPECT_TRUE(dialog.SymmetryInput()->isEnabled());
  dialog.TitleInput()->setText(QStringLiteral("Sym"));
  dialog.SymmetryInput()->setCurrentText(QStringLiteral("XAXIS"));
  EXPECT_EQ(dialog.Options().Qualifier, "XAXIS");
  dialog.SetFileType(ftColoring);
  EXPECT_FALSE(dialog.SymmetryInput()->isEnabled());
  // The symmetry chosen for the formula is still in its box, but must not show up as the qualifier
  // of a colouring.
  EXPECT_EQ(dialog.Options().Qualifier, "") << "both inside and outside";
  dialog.OutsideRadio()->setChecked(true);
  EXPECT_EQ(dialog.Options().Qualifier, "OUTSIDE");
  // OK without a title warns and stays open.
  TRecordingMessageHook messages;
  dialog.TitleInput()->clear();
  dialog.accept();
  ASSERT_EQ(messages.Calls().size(), 1u);
  EXPECT_EQ(messages.Calls()[0].text, "Please enter a title first.");
  // The warning comes from accept() itself, which then has to leave the dialog open instead of
  // passing on to the normal close.
  EXPECT_NE(dialog.result(), QDialog::Accepted);
}

// Each dialog comes back where it was left and as large, with its own settings.
TEST(NewFormulaForm, BothDialogsComeBackWhereTheyWereLeft) {
  test::EnsureApplication();
  {
    // The dialog is neither shown nor accepted; its settings have to be stored by the time the
    // block destroys it, and the next one reads them.
    TNewFormulaForm dialog;
    dialog.setGeometry(QRect(61, 73, 380, 260));
    dialog.GlobalCheck()->setChecked(false);
  }
  {
    TNewFormulaForm dialog;
    EXPECT_EQ(dialog.pos(), QPoint(61, 73));
    EXPECT_FALSE(dialog.GlobalCheck()->isChecked());
    // Puts the option back, since the stored value would otherwise carry over to dialogs opened
    // later in this run.
    dialog.GlobalCheck()->setChecked(true);
  }
  {
    TTemplatesForm dialog;
    dialog.setGeometry(QRect(87, 59, 450, 390));
    // The column width is kept along with the geometry and is checked in the dialog opened after
    // this one is gone.
    dialog.List()->setColumnWidth(0, 133);
  }
  TTemplatesForm dialog;
  EXPECT_EQ(dialog.geometry(), QRect(87, 59, 450, 390));
  EXPECT_EQ(dialog.List()->columnWidth(0), 133);
}

// Opens the dialog as the editor does and returns the memo's height once the dialog is laid out; then
// drags the divider by dy pixels (up makes the memo higher), as the user does, and closes it.
int OpenTemplatesAndDrag(int dy) {
  TTemplatesForm dialog;
  dialog.SetPattern("d");
  dialog.show();
  auto* splitter = dialog.findChild<QSplitter*>();
  // ASSERT_TRUE needs a function that returns void, so a missing splitter is reported here and the
  // function left by hand with -1, a height no memo can have.
  EXPECT_TRUE(splitter);
  if (!splitter) return -1;
  // The stored height is given once the splitter has its room, from the event loop.
  for (int i = 0; i < 20; ++i) QApplication::processEvents();
  // Measured before the drag, so the result is the height that the previous dialog left, not the
  // one made here.
  const int shown = dialog.Memo()->height();
  if (dy != 0) {
    test::DragSplitterHandle(*splitter, dy);
    // Dragging down takes room from the memo below the divider: a dy of -4 makes it 4 pixels
    // higher, a dy of 4 makes it 4 lower.
    EXPECT_EQ(dialog.Memo()->height(), shown - dy) << "the drag did not move the divider";
  }
  // Cancelling has to keep the height too, so the dialog is closed this way throughout.
  dialog.reject();
  return shown;
}

// The memo comes back as high as the user left it, open after open; the list takes the rest.
TEST(TemplatesForm, TheMemoComesBackAsHighAsTheUserLeftIt) {
  test::EnsureApplication();
  const int first = OpenTemplatesAndDrag(0);
  // Rules out a memo that was not laid out, and leaves enough height for the later drag that makes
  // it smaller.
  ASSERT_GT(first, 20);
  // Opening without a drag must not change the height; a rounding loss at each open would show up
  // here or in the repeated opens below.
  EXPECT_EQ(OpenTemplatesAndDrag(0), first);
  // The third open still shows the first height and then drags the divider up by 4. The next two
  // therefore show first + 4, the sixth shows the same and drags back down, and the last is at
  // first again.
  EXPECT_EQ(OpenTemplatesAndDrag(-4), first) << "the third open";
  EXPECT_EQ(OpenTemplatesAndDrag(0), first + 4) << "the height the user left";
  EXPECT_EQ(OpenTemplatesAndDrag(0), first + 4);
  EXPECT_EQ(OpenTemplatesAndDrag(4), first + 4);
  EXPECT_EQ(OpenTemplatesAndDrag(0), first);
}

// OK and Cancel stand right of the list, 79 pixels from its panel's right edge; the list and the memo
// below it are the panel's width less 89, whatever the dialog's size.
TEST(TemplatesForm, OkAndCancelStandRightOfTheListAboveAMemoAsWideAsTheList) {
  test::EnsureApplication();
  TTemplatesForm dialog;
  dialog.SetPattern("d");
  // Two sizes show that the distances are fixed and do not grow with the dialog.
  for (const QSize size : {QSize(420, 360), QSize(640, 480)}) {
    SCOPED_TRACE(size.width());
    dialog.resize(size);
    dialog.show();
    QApplication::processEvents();
    // The widgets can have different parents, so their places are compared in the dialog's
    // coordinates.
    const auto rect = [&](const QWidget* widget) { return QRect(widget->mapTo(&dialog, QPoint(0, 0)), widget->size()); };
    const QRect list = rect(dialog.List()), memo = rect(dialog.Memo());
    const int panel = dialog.List()->parentWidget()->width();
    // For a panel 400 pixels wide this means a list of 311, with the buttons starting at 321.
    EXPECT_EQ(list.width(), panel - 89);
    EXPECT_EQ(memo.left(), list.left());
    EXPECT_EQ(memo.width(), list.width());
    int buttons = 0;
    for (const QPushButton* button : dialog.findChildren<QPushButton*>()) {
      // The dialog may have further push buttons; the two are picked by their captions and
      // counted, so that a missing one fails the test instead of being passed over.
      if (button->text() != QLatin1String("OK") && button->text() != QLatin1String("Cancel")) continue;
      ++buttons;
      const QRect place = rect(button);
      EXPECT_EQ(button->mapTo(dialog.List()->parentWidget(), QPoint(0, 0)).x(), panel - 79) << button->text().toStdString();
      EXPECT_GT(place.left(), list.right());
      EXPECT_LT(place.bottom(), list.bottom()) << "beside the list";
    }
    EXPECT_EQ(buttons, 2);
  }
}

TEST(TemplatesForm, ListsTheMatchingTemplatesSortedAndFillsOncePerWord) {
  test::EnsureApplication();
  TTemplatesForm dialog;
  dialog.SetPattern("d");
  dialog.SetPattern("d");
  // Setting the same word again must not fill the list a second time.
  EXPECT_EQ(dialog.FillCount(), 1);
  EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Templates Matching 'd'"));
  QStringList patterns;
  for (int i = 0; i < dialog.List()->topLevelItemCount(); ++i) patterns << dialog.List()->topLevelItem(i)->text(0);
  // With fewer than two rows neither the order nor the turned direction could be seen.
  ASSERT_GE(patterns.size(), 2);
  QStringList sorted = patterns;
  // The expected order ignores letter case, as the list does.
  std::sort(sorted.begin(), sorted.end(), [](const QString& a, const QString& b) { return a.toLower() < b.toLower(); });
  EXPECT_EQ(patterns, sorted);
  for (const QString& pattern : patterns) EXPECT_TRUE(pattern.startsWith(QLatin1Char('d')));
  // The first row is chosen from the start, without a click.
  EXPECT_EQ(dialog.ChosenTemplate(), ConfigManager().Editor->Templates.FindTemplate(patterns[0].toStdString()));
  // The list is already sorted by column 0, so sorting by it again reverses the order and the last
  // pattern comes first.
  dialog.SortBy(0);
  EXPECT_EQ(dialog.List()->topLevelItem(0)->text(0), patterns.back()) << "a second click turns the direction";
}

}  // namespace
}  // namespace zv

namespace zv {
namespace {

TEST(EditForm, TheClassCheckReportsTheFirstErrorOrSuccessToTheMessages) {
  test::EnsureApplication();
  const test::TempFolder folder;
  const std::string good = folder / "good.zlb";
  test::WriteFile(good, "class Counter {\r\npublic:\r\n  func Counter()\r\n    count = 0\r\n  endfunc\r\n  int func Value()\r\n    return count\r\n  endfunc\r\nprivate:\r\n  int count\r\n}\r\n");
  TEditor editor(Open(good));
  // Runs on a sound class first: the messages then name the editor as their source and say what
  // was checked, with no entries.
  editor->CheckClassSyntax();
  EXPECT_EQ(ErrorManager().CurrentSource(), editor.Form);
  EXPECT_EQ(ErrorManager().Caption(), "all classes in 'good.zlb'");
  EXPECT_EQ(ErrorManager().Count(), 0);

  // A class that uses one nobody declared: its error, with the place in this file.
  editor.SetText("class Broken {\npublic:\n  func Broken()\n    x = new Missing\n  endfunc\nprivate:\n  Missing x\n}\n");
  editor->CheckClassSyntax();
  // The new text was just in the window, so finding its first 14 characters on disk proves that
  // the check wrote the file.
  EXPECT_EQ(test::ReadFile(good).substr(0, 14), "class Broken {") << "the check saves first";
  ASSERT_GE(ErrorManager().Count(), 1);
  // The error asked for is the last message; others may come before it.
  const TCompilerMessage message = ErrorManager().GetMessage(ErrorManager().Count() - 1);
  EXPECT_EQ(message.Kind, TCompilerMessage::mkError);
  EXPECT_EQ(message.FileName, good);
  // The error manager is shared by the whole process and refers to this window, so it has to let
  // go before the TEditor deletes the form. Clearing the messages keeps them out of later tests.
  ErrorManager().ReleaseSource(editor.Form);
  ErrorManager().Clear();
}

TEST(EditForm, PrintsToAPdf) {
  test::EnsureApplication();
  const test::TempFolder folder;
  TEditor editor;
  editor.SetText("F {\n  z = z^2\n}\n");
  QPrinter printer;
  printer.setOutputFormat(QPrinter::PdfFormat);
  printer.setOutputFileName(QString::fromStdString(folder / "out.pdf"));
  editor->Print(printer);
  // A PDF file starts with these five bytes; the look of the pages is left to the next test.
  EXPECT_EQ(test::ReadFile(folder / "out.pdf").substr(0, 5), "%PDF-");
}

// Each page has the document's name over a rule at the top and its number under a rule at the bottom;
// a long text runs over pages.
TEST(EditForm, PrintedPagesHaveAHeaderAndAFooter) {
  test::EnsureApplication();
  TEditor editor;
  std::string text;
  // Far more lines than fit an area 760 pixels high, so the layout has to break into pages.
  for (int i = 0; i < 400; ++i) text += "line " + std::to_string(i) + "\n";
  editor.SetText(text);
  QImage page(600, 800, QImage::Format_RGB32);
  const QRectF area(20, 20, 560, 760);
  // The layout is made for the image that is painted on later, so that its font measures agree
  // with the painting.
  std::unique_ptr<QTextDocument> laid = editor->PrintLayout(area, &page);
  const int count = laid->pageCount();
  EXPECT_GT(count, 1);
  // Counts the dark pixels of a band, those with a grey value under 128. It tells printed from
  // empty areas without depending on the font.
  const auto ink = [&](const QRectF& band) {
    int n = 0;
    for (int y = int(band.top()); y < int(band.bottom()); ++y)
      for (int x = int(band.left()); x < int(band.right()); ++x) n += qGray(page.pixel(x, y)) < 128;
    return n;
  };
  // The first and the last page stand for the rest; both need the header and the footer.
  for (int index : {0, count - 1}) {
    // The image is used again for each page, so the ink of the page before has to go first.
    page.fill(Qt::white);
    QPainter painter(&page);
    editor->PaintPrintPage(painter, *laid, area, index, count);
    // Painting must have ended before the pixels are read and before the next round fills the
    // image.
    painter.end();
    // The area reaches from y 20 to y 780. The header is looked for in its first 14 pixels and the
    // page number in its last 14, from 766 on, in the right half of the width.
    EXPECT_GT(ink(QRectF(20, 20, 560, 14)), 20) << "the header of page " << index;
    EXPECT_GT(ink(QRectF(300, 766, 280, 14)), 20) << "the page number of page " << index;
    EXPECT_GT(ink(QRectF(20, 60, 560, 200)), 100) << "the text of page " << index;
  }
  // Printer Setup's choice stays with the window for its next Print.
  editor->EditPrinter().setPageOrientation(QPageLayout::Landscape);
  // EditPrinter() gives the window's own printer by reference, so a change made through one call
  // is seen by the next.
  EXPECT_EQ(editor->EditPrinter().pageLayout().orientation(), QPageLayout::Landscape);
}

}  // namespace
}  // namespace zv

namespace zv {
namespace {

TEST(EditForm, FindFormulasSearchesTheCurrentTextAndGoesToTheChosenEntry) {
  test::EnsureApplication();
  TEditor editor;
  editor->SetFileType(FileTypeList().GetFileType(ftFormula));
  // The text is in the window alone and was not saved, so a result can come from nowhere but the
  // current text.
  editor.SetText("First {\ndefault:\n  title = \"Spiral\"\n}\n\nSecond {\n; a fern\ndefault:\n  title = \"Fern\"\n}\n");
  editor.Select({}, {});
  editor->FindFormulas();
  auto* find = qobject_cast<TFindEntriesForm*>(editor->FindEntriesWindow());
  ASSERT_NE(find, nullptr);
  find->findChild<QLineEdit*>(QStringLiteral("TitleInput"))->setText(QStringLiteral("fern"));
  find->FindNow();
  // The search is limited to titles and ignores letter case: "fern" finds the title "Fern", while
  // "Spiral" does not match.
  ASSERT_EQ(find->Results()->topLevelItemCount(), 1);
  find->Results()->setCurrentItem(find->Results()->topLevelItem(0));
  EXPECT_EQ(editor.Caret().Line, 6) << "the body of Second";
  // The same window serves the next use; closing the editor lets it go.
  editor->FindFormulas();
  EXPECT_EQ(editor->FindEntriesWindow(), find);
}

}  // namespace
}  // namespace zv

namespace zv {
namespace {

TEST(EditForm, NewFormulaAppendsTheEntryAsOneUndoStepAndGoesToIt) {
  test::EnsureApplication();
  TEditor editor;
  editor->SetFileType(FileTypeList().GetFileType(ftColoring));
  const std::string text = "Old {\nfinal:\n  #index = 0\n}\n\n";
  editor.SetText(text);
  // NewEntry() opens a modal dialog and does not return until it closes. The zero timer is
  // therefore set beforehand; it fires inside the dialog's own event loop, fills the form in and
  // accepts it.
  QTimer::singleShot(0, [] {
    auto* dialog = qobject_cast<TNewFormulaForm*>(QApplication::activeModalWidget());
    ASSERT_NE(dialog, nullptr);
    // The title is the name of an entry already there, so the new one must become Old1. The inside
    // choice ends up as the qualifier in brackets.
    dialog->TitleInput()->setText(QStringLiteral("Old"));
    dialog->InsideRadio()->setChecked(true);
    dialog->CommentsCheck()->setChecked(false);
    dialog->accept();
  });
  editor->NewEntry();
  const std::string after = editor.Text();
  // The text already ended in a blank line, so the entry follows it directly and no second blank
  // line is added.
  EXPECT_NE(after.find("}\n\nOld1(INSIDE) {\n"), std::string::npos) << after;
  // The caret is in the new entry's body, on the line below its header.
  EXPECT_EQ(editor->Edit()->document()->findBlockByNumber(editor.Caret().Line - 1).text(), QStringLiteral("Old1(INSIDE) {"));
  editor->Edit()->undo();
  EXPECT_EQ(editor.Text(), text);
}

}  // namespace
}  // namespace zv

namespace zv {
namespace {

TEST(EditForm, TypedTrailingBlanksGoWhenTheCaretLeavesTheLineInOneUndoStep) {
  test::EnsureApplication();
  TEditor editor;
  editor->SetFileType(FileTypeList().GetFileType(ftFormula));
  // Lines nobody typed on keep their blanks, even when the caret passes through them.
  const std::string text = "keep  \nz\n  y";
  // The typed blanks of "z = 1  " go as soon as the caret leaves the line. With the arrow key, one
  // undo brings back just the blanks. With Return, trimming and new line are one step, so one undo
  // brings the blanks back and takes the new line away.
  const struct {
    const char* name;
    TTextPos caret;
    const char* typed;
    Qt::Key leave;
    std::string expected;
    // One undo: a trim on a caret move is one step of its own; with a new line it is part of that step.
    std::string afterOneUndo;
  } cases[] = {
      {"arrow up", {1, 1}, " = 1  ", Qt::Key_Up, "keep  \nz = 1\n  y", "keep  \nz = 1  \n  y"},
      {"return", {1, 1}, " = 1  ", Qt::Key_Return, "keep  \nz = 1\n\n  y", "keep  \nz = 1  \n  y"},
      // The auto indent of a new line is dropped when nothing follows it.
      {"indent only", {2, 3}, "", Qt::Key_Return, "keep  \nz\n  y\n", "keep  \nz\n  y"},
      {"blanks only", {1, 1}, "   ", Qt::Key_Down, "keep  \nz\n  y", "keep  \nz   \n  y"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    editor.SetText(text);
    // Setting the text is an undo step as well. Without clearing it, undoing to the end would go
    // past the starting text.
    editor->Edit()->document()->clearUndoRedoStacks();
    editor.Select(c.caret, c.caret);
    QTest::keyClicks(editor->Edit(), QString::fromLatin1(c.typed));
    QTest::keyClick(editor->Edit(), c.leave);
    // Return leaves the caret on the new line. Moving up makes it leave that line as well, which
    // is what drops an automatic indent with nothing behind it: "  y" is then followed by an empty
    // line.
    if (c.leave == Qt::Key_Return) QTest::keyClick(editor->Edit(), Qt::Key_Up);
    EXPECT_EQ(editor.Text(), c.expected);
    // Up and down through the untouched first line leaves it as it was.
    QTest::keyClick(editor->Edit(), Qt::Key_Up);
    // The caret has to pass over the first line, whose two trailing blanks came with the text and
    // were not typed.
    QTest::keyClick(editor->Edit(), Qt::Key_Up);
    QTest::keyClick(editor->Edit(), Qt::Key_Down);
    EXPECT_EQ(editor.Text(), c.expected);
    editor->Edit()->undo();
    EXPECT_EQ(editor.Text(), c.afterOneUndo);
    while (editor->Edit()->document()->isUndoAvailable()) editor->Edit()->undo();
    // However many steps the typing took, undoing them all must end at the exact starting text,
    // with no trim left behind.
    EXPECT_EQ(editor.Text(), text);
  }
  // Switched off, typed blanks stay.
  editor->Edit()->TrimTrailingSpaces = false;
  editor.SetText(text);
  editor.Select({1, 1}, {1, 1});
  QTest::keyClicks(editor->Edit(), QStringLiteral("  "));
  QTest::keyClick(editor->Edit(), Qt::Key_Up);
  // The two blanks typed behind the z are still there after the caret has left the line.
  EXPECT_EQ(editor.Text(), "keep  \nz  \n  y");
}

// The image at double scale is drawn anew, not the single-scale image blown up.
using test::DrawnAtScale;
using test::OpaquePixels;

TEST(EditForm, TheWindowIconShowsTheTypeOfFileSharpAtDoubleScale) {
  test::EnsureApplication();
  TEditor editor;
  std::vector<QImage> seen;
  for (const TFileTypeIndex type : {ftNoType, ftFormula, ftColoring, ftTransformation, ftClassLibrary, ftParameter, ftGradient}) {
    SCOPED_TRACE(KindNumber(type));
    editor->SetFileType(FileTypeList().FindFileType(type));
    const QIcon icon = editor->windowIcon();
    for (const int size : {16, 32}) EXPECT_TRUE(DrawnAtScale(icon, size)) << size;
    // One pixel per point is fixed here, so the image is 32 by 32 whatever the screen's scale is.
    const QImage image = icon.pixmap(QSize(32, 32), 1.0).toImage();
    // Of the 1024 pixels more than 200 must be drawn, which an empty or nearly empty icon does not
    // reach.
    EXPECT_GT(OpaquePixels(image), 200);
    // Each image is compared with the ones before it, so by the end each pair of types has been
    // compared.
    for (const QImage& other : seen) EXPECT_NE(image, other);
    seen.push_back(image);
  }
}

TEST(EditForm, ToolBarButtonsShowOurArtworkWithTheirCaptionsAsTips) {
  test::EnsureApplication();
  TEditor editor;
  const QList<QToolButton*> buttons = editor->GetToolBar()->findChildren<QToolButton*>();
  // New, Open, Browse and Save are the shared File menu's commands, made once the window's menus are.
  ASSERT_EQ(buttons.size(), 14);
  for (const char* name : {"NewButton", "OpenButton", "BrowseButton", "SaveButton"}) EXPECT_TRUE(editor->GetToolBar()->findChild<QToolButton*>(QLatin1String(name))) << name;
  std::vector<QImage> seen;
  for (QToolButton* button : buttons) {
    SCOPED_TRACE(button->objectName().toStdString());
    EXPECT_EQ(button->toolButtonStyle(), Qt::ToolButtonIconOnly);
    EXPECT_TRUE(DrawnAtScale(button->icon(), 16));
    // Enabling and disabling the action keeps the artwork.
    button->defaultAction()->setEnabled(!button->defaultAction()->isEnabled());
    // Sixteen points at a scale of 2 give an image of 32 by 32 pixels. It is taken after the
    // action's state was switched, so it shows the artwork the button has kept.
    const QImage image = button->icon().pixmap(QSize(16, 16), 2.0).toImage();
    EXPECT_GT(OpaquePixels(image), 40);
    for (const QImage& other : seen) EXPECT_NE(image, other);
    seen.push_back(image);
    // The menu caption has a mark for the access key and often dots at its end, which the tip
    // leaves out. The tip may go on after the caption, as with the shortcut in "Find (Ctrl+F)", so
    // just its start is compared.
    const QString caption = button->defaultAction()->text().remove(QLatin1Char('&')).remove(QStringLiteral("..."));
    EXPECT_TRUE(button->toolTip().startsWith(caption)) << button->toolTip().toStdString();
  }
  const auto* find = editor->GetToolBar()->findChild<QToolButton*>(QStringLiteral("FindButton"));
  ASSERT_TRUE(find);
  EXPECT_EQ(find->toolTip(), QStringLiteral("Find (Ctrl+F)"));
}

}  // namespace
}  // namespace zv
