/*
 * Runs one editing menu for whichever edit, memo or combo box it is opened on. Popup lets
 * PrepareFor remember the control and set the items' states, then opens the menu. When an item is
 * chosen, its click method looks the remembered control up again through TEditTarget and calls the
 * matching operation of the line edit or the memo. The control is held by a QPointer, so if it is
 * destroyed meanwhile the lookup finds nothing and the click has no effect.
 */
#include "framework/controls/AdvMenu.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QMenu>
#include <QMimeData>

#include "framework/controls/AdvCtrls.h"
#include "framework/controls/AdvImageList.h"
#include "framework/controls/AdvServices.h"
#include "framework/controls/Commands.h"

namespace zv {
namespace {

// The editing operations on the control the menu was opened for; nullptr members for other controls.
struct TEditTarget {
  QLineEdit* Line = nullptr;
  QPlainTextEdit* Memo = nullptr;

  // At most one of the two pointers gets set. A null control fails the casts, and a combo box
  // without an edit field has a null lineEdit, so both give an invalid target.
  static TEditTarget Of(QWidget* control) {
    TEditTarget target;
    if (auto* edit = dynamic_cast<TAdvEdit*>(control))
      target.Line = edit;
    else if (auto* memo = dynamic_cast<TAdvMemo*>(control))
      target.Memo = memo;
    else if (auto* combo = dynamic_cast<TAdvComboBox*>(control))
      target.Line = combo->lineEdit();
    return target;
  }
  bool Valid() const { return Line || Memo; }
  // An empty target counts as not read-only, so callers that test only this must still check Line
  // and Memo before using them.
  bool ReadOnly() const { return Line ? Line->isReadOnly() : Memo && Memo->isReadOnly(); }
  bool CanUndo() const { return Line ? Line->isUndoAvailable() : Memo && Memo->document()->isUndoAvailable(); }
  qsizetype SelectionLength() const {
    return Line ? Line->selectedText().size() : Memo ? Memo->textCursor().selectedText().size() : 0;
  }
  qsizetype TextLength() const {
    // The document counts its closing paragraph separator as a character, so an empty memo has 1 -
    // 1 = 0.
    return Line ? Line->text().size() : Memo ? Memo->document()->characterCount() - 1 : 0;
  }
};

bool ClipboardHasText() { return ClipboardMonitor().HasText(); }

}  // namespace

TAdvPopupMenuHandler::TAdvPopupMenuHandler() { CreateItems(); }

TAdvPopupMenuHandler::~TAdvPopupMenuHandler() = default;

void TAdvPopupMenuHandler::CreateItems() {
  FImageList = TAdvImageList::CreateFromResource(16, 16, QStringLiteral("ADVCTRLS_MENU"));
  FPopupMenu = std::make_unique<QMenu>();
  FCommands = new TCommandSet(FPopupMenu.get());
  QMenu& menu = *FPopupMenu;
  // Binds a command to one of the click methods and appends its action, so the order of the calls
  // below is the order in the menu.
  const auto add = [this, &menu](const std::string& id, void (TAdvPopupMenuHandler::*click)()) {
    QAction* item = FCommands->Add(id, [this, click] { (this->*click)(); });
    item->setToolTip(item->statusTip());
    menu.addAction(item);
    return item;
  };
  FUndoItem = add("EditBox.Undo", &TAdvPopupMenuHandler::UndoClick);
  FSeparator1 = menu.addSeparator();
  FCutItem = add("EditBox.Cut", &TAdvPopupMenuHandler::CutClick);
  FCopyItem = add("EditBox.Copy", &TAdvPopupMenuHandler::CopyClick);
  FPasteItem = add("EditBox.Paste", &TAdvPopupMenuHandler::PasteClick);
  FDeleteItem = add("EditBox.Delete", &TAdvPopupMenuHandler::DeleteClick);
  FSeparator2 = menu.addSeparator();
  FSelectAllItem = add("EditBox.SelectAll", &TAdvPopupMenuHandler::SelectAllClick);
}

void TAdvPopupMenuHandler::PrepareFor(QWidget* control) {
  FPopupComponent = control;
  const TEditTarget target = TEditTarget::Of(control);
  // This covers the separators and the items a derived handler added, so those are shown again too
  // for a valid target.
  for (QAction* item : FPopupMenu->actions()) item->setVisible(target.Valid());
  if (!target.Valid()) return;
  // The icons are made anew for each control because their colours depend on its palette.
  const QPalette palette = control->palette();
  FCutItem->setIcon(FImageList->Icon(1, palette));
  FCopyItem->setIcon(FImageList->Icon(2, palette));
  FPasteItem->setIcon(FImageList->Icon(3, palette));
  const bool selected = target.SelectionLength() > 0;
  FUndoItem->setEnabled(target.CanUndo());
  FCutItem->setEnabled(selected);
  FCopyItem->setEnabled(selected);
  FDeleteItem->setEnabled(selected);
  FPasteItem->setEnabled(ClipboardHasText());
  // Enabled only while some text is still unselected: 2 of 5 characters selected enables it, 5 of
  // 5 or an empty text (0 of 0) does not.
  FSelectAllItem->setEnabled(target.SelectionLength() < target.TextLength());
}

void TAdvPopupMenuHandler::Popup(QWidget* control, const QPoint& screenPoint) {
  PrepareFor(control);
  if (!TEditTarget::Of(control).Valid()) return;  // an empty menu has nothing to offer
  // popup returns at once, before an item is chosen, so the click methods cannot rely on anything
  // local to this call.
  FPopupMenu->popup(screenPoint);
}

void TAdvPopupMenuHandler::UndoClick() {
  const TEditTarget target = TEditTarget::Of(FPopupComponent);
  if (target.ReadOnly()) return;
  if (target.Line) target.Line->undo();
  if (target.Memo) target.Memo->undo();
}

void TAdvPopupMenuHandler::CutClick() {
  const TEditTarget target = TEditTarget::Of(FPopupComponent);
  if (!target.Valid() || target.ReadOnly()) return;
  if (target.Line) target.Line->cut();
  if (target.Memo) target.Memo->cut();
  // Cut and copy are the two operations here that write to the clipboard, so both refresh the
  // monitor that the Paste state is read from.
  RefreshEditClipboardMonitor();
}

void TAdvPopupMenuHandler::CopyClick() {
  const TEditTarget target = TEditTarget::Of(FPopupComponent);
  if (!target.Valid()) return;
  if (target.Line) target.Line->copy();
  if (target.Memo) target.Memo->copy();
  RefreshEditClipboardMonitor();
}

void TAdvPopupMenuHandler::PasteClick() {
  const TEditTarget target = TEditTarget::Of(FPopupComponent);
  if (target.ReadOnly()) return;
  if (target.Line) target.Line->paste();
  if (target.Memo) target.Memo->paste();
}

void TAdvPopupMenuHandler::DeleteClick() {
  const TEditTarget target = TEditTarget::Of(FPopupComponent);
  if (target.ReadOnly()) return;
  // With no selection, del would remove the character after the cursor; the item is disabled then.
  if (target.Line) target.Line->del();
  // textCursor returns a copy, but removing text through it still edits the memo's document.
  if (target.Memo) target.Memo->textCursor().removeSelectedText();
}

// Selecting changes no text, so read-only controls are served as well.
void TAdvPopupMenuHandler::SelectAllClick() {
  const TEditTarget target = TEditTarget::Of(FPopupComponent);
  if (target.Line) target.Line->selectAll();
  if (target.Memo) target.Memo->selectAll();
}

// Every caller gets the same handler, so preparing it for one control replaces the control and
// states set for the previous one.
TAdvPopupMenuHandler& EditPopupMenuHandler() {
  // Lives to the end of the process, like the application's own menus.
  static auto* handler = new TAdvPopupMenuHandler();
  return *handler;
}

}  // namespace zv
