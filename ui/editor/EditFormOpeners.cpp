// The formula editor windows as other windows reach them: a new or opened document shown in the main
// window, the window of a file, and the caret moved to an entry or a position and read back.
#include "ui/editor/EditForm.h"

#include <QApplication>
#include <QMdiArea>
#include <QScrollBar>
#include <QTextBlock>
#include <algorithm>

#include "foundation/CommonUtils.h"
#include "framework/controls/AdvDlgs.h"
#include "platform/FileIdentity.h"
#include "ui/base/FileHistory.h"
#include "ui/base/MainWindow.h"

namespace zv {


namespace {

void ShowEditor(TEditForm* form) {
  IMainWindow* main = MainWindow();
  // A window already open only comes to the front, where and as large as the user left it.
  if (main && !form->mdiArea()) {
    main->AddDocument(form);
    // Room for a screenful of a formula, unless the history holds the window's own place.
    const QSize area = main->ClientArea()->size();
    form->resize(std::min(ScaleForDpi(720), area.width() * 3 / 4), std::min(ScaleForDpi(560), area.height() * 3 / 4));
    FileHistoryManager().RestorePlacement(*form);
  }
  if (main) main->FrameWidget()->show();
  form->show();
  if (form->isMinimized()) form->showNormal();
  if (QMdiArea* area = form->mdiArea()) area->setActiveSubWindow(form);
  // Asked for from a floating tool window, the editor still takes the keys; a modal dialog keeps them.
  if (main && !main->FrameWidget()->isActiveWindow() && !QApplication::activeModalWidget())
    main->FrameWidget()->activateWindow();
}

}  // namespace

TEditForm* NewEditorDocument(TFileTypeIndex fileType) {
  FileHistoryManager().AddUntitled();
  auto* form = new TEditForm;
  form->SetFileType(FileTypeList().FindFileType(fileType));
  ShowEditor(form);
  form->Edit()->setFocus();
  return form;
}

TEditForm* FindEditorWindow(const std::string& fileName) {
  for (TEditForm* form : TEditForm::EditForms())
    if (!form->FileName().empty() && SameFile(form->FileName(), fileName)) return form;
  return nullptr;
}

TEditForm* OpenEditorDocument(const std::string& fileName) {
  TEditForm* form = FindEditorWindow(fileName);
  if (!form) {
    auto* created = new TEditForm;
    try {
      created->LoadFile(fileName);
    } catch (...) {
      delete created;
      throw;
    }
    FileHistoryManager().AddDocument(fileName, {});
    form = created;
  }
  ShowEditor(form);
  form->Edit()->setFocus();
  return form;
}

TEditForm* OpenTextDocument(const std::string& fileName) {
  if (TEditForm* form = FindEditorWindow(fileName))
    if (AdvMessageDlg("This document is already open: \r" + fileName + "\r\rDo you want to revert to the previously saved version?",
                      mtConfirmation, MsgDlgButtons({mbYes, mbNo}), 0) == mrYes)
      form->LoadFile(fileName);
  return OpenEditorDocument(fileName);
}

bool GoToEditorEntry(TEditForm* window, const std::string& entryName) {
  const std::vector<TEditorEntry> entries = ScanEntries(window->Edit()->Utf8Text());
  const TEditorEntry* entry = FindEntry(entries, entryName);
  if (!entry) return false;
  GoToEditorPosition(window, {entry->Line, entry->Column});
  // The entry's header shows above the caret.
  TEditorControl* edit = window->Edit();
  const int top = std::max(entry->Line - 2, 0);
  edit->verticalScrollBar()->setValue(top);
  return true;
}

void GoToEditorPosition(TEditForm* window, TSourcePosition position) {
  TEditorControl* edit = window->Edit();
  const QTextBlock block = edit->document()->findBlockByNumber(std::clamp(position.Line, 0, edit->blockCount() - 1));
  const std::u32string line = block.text().toStdU32String();
  const std::size_t character =
      ByteToCharColumn(line, window->Format().Encoding, static_cast<std::size_t>(std::max(position.Column, 0)));
  const int column = static_cast<int>(QString::fromStdU32String(line.substr(0, character)).size());
  QTextCursor cursor = edit->textCursor();
  cursor.setPosition(block.position() + column);
  edit->setTextCursor(cursor);
  edit->ensureCursorVisible();
}

TSourcePosition GetEditorPosition(TEditForm* window) {
  const QTextCursor cursor = window->Edit()->textCursor();
  const std::u32string before = cursor.block().text().left(cursor.positionInBlock()).toStdU32String();
  return {cursor.blockNumber(),
          static_cast<int32_t>(CharToByteColumn(before, window->Format().Encoding, before.size()))};
}

}  // namespace zv
