/*
 * Supplies shared pieces for the layer window and its pages: makers of controls and menu actions,
 * tests on drags and formulas, and a common path to the clipboard. Edits and combo boxes take the
 * input delay from the settings as they are made. Two event filters add keyboard behaviour: a
 * label's mnemonic opens the color dialog, and Undo in a box without unsent typing goes to the
 * document. Each filter is a child of what it serves and goes with it.
 */
#include "ui/tools/LayerToolParts.h"

#include <QApplication>
#include <QComboBox>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>

#include "document/FracMain.h"
#include "engine/FracFormula.h"
#include "engine/FracLayer.h"
#include "foundation/entries/ClipboardKinds.h"
#include "framework/GenFileTypes.h"
#include "framework/GenSetup.h"
#include "framework/controls/AdvDrag.h"
#include "framework/controls/Commands.h"
#include "ui/base/ClipboardManager.h"
#include "ui/tools/LayerToolForm.h"

namespace zv {

QStringList Items(std::initializer_list<const char*> items) {
  QStringList list;
  for (const char* item : items) list << QString::fromLatin1(item);
  return list;
}

TAnimationComboBox* MakeCombo(QWidget* parent, const char* name, const QStringList& items, bool editable) {
  auto* combo = new TAnimationComboBox(parent);
  combo->setObjectName(QString::fromLatin1(name));
  combo->setEditable(editable);
  combo->addItems(items);
  combo->SetDelay(ConfigManager().General->ToolInputDelay);
  return combo;
}

TAnimationEdit* MakeEdit(QWidget* parent, const char* name) {
  auto* edit = new TAnimationEdit(parent);
  edit->setObjectName(QString::fromLatin1(name));
  edit->SetDelay(ConfigManager().General->ToolInputDelay);
  return edit;
}

QLabel* MakeLabel(QWidget* parent, const char* caption, QWidget* buddy) {
  auto* label = new QLabel(QString::fromLatin1(caption), parent);
  // A mnemonic in the caption, written with &, moves the focus to the buddy with
  // ShortcutFocusReason, which is the reason TSelectOnMnemonic waits for.
  label->setBuddy(buddy);
  return label;
}

namespace {

class TSelectOnMnemonic final : public QObject {
public:
  using QObject::QObject;

protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    // Only the label's mnemonic gives the focus for a shortcut; the dialog opens once the focus is there.
    if (event->type() == QEvent::FocusIn && static_cast<QFocusEvent*>(event)->reason() == Qt::ShortcutFocusReason)
      if (auto* selector = qobject_cast<TAnimationColorSelector*>(watched))
        QMetaObject::invokeMethod(selector, [selector] { selector->DoSelect(); }, Qt::QueuedConnection);
    // False in every case, so the selector still handles the focus event itself.
    return false;
  }
};

}  // namespace

TAnimationColorSelector* MakeColorSelector(QWidget* parent, const QString& name) {
  auto* selector = new TAnimationColorSelector(parent);
  selector->setObjectName(name);
  selector->installEventFilter(new TSelectOnMnemonic(selector));
  return selector;
}

QAction* AddMenuCommand(TCommandSet& commands, QMenu& menu, const std::string& id, const char* itemName,
                        std::function<void()> handler) {
  QAction* action = commands.Add(id, std::move(handler));
  if (itemName) action->setObjectName(QString::fromLatin1(itemName));
  // Without this Qt would make the tool tip from the action's text.
  action->setToolTip(action->statusTip());
  menu.addAction(action);
  return action;
}

bool BrowsedEntries(const QMimeData* data, TFileTypeIndex kind, std::string& file, std::vector<std::string>& entries) {
  // A browser drag carries them as properties of its drag object.
  const TAdvDragObject* object = AdvDragObjectOf(data);
  // The outputs file and entries are written only after all tests have passed, so a refused drag
  // leaves the caller's values as they were.
  if (!object || !object->property("browseEntries").toBool() || kind == ftNoType) return false;
  const QString source = object->property("browseSource").toString();
  const QStringList names = object->property("browseNames").toStringList();
  const TFileType* type = FileTypeList().FindByExtension(source.toStdString());
  if (source.isEmpty() || names.isEmpty() || !type || !type->Includes(FileTypeList().GetFileType(kind))) return false;
  file = source.toStdString();
  entries.clear();
  for (const QString& name : names) entries.push_back(name.toStdString());
  return true;
}

// Accepts null. An empty slot and a formula without a file name both count as no, which is how
// Edit and Reload skip them.
bool FromFile(const TAbstractFormula* formula) {
  return formula && !formula->NoFormula() && !formula->FileName().empty();
}

void ShowLayerError(QWidget* parent, const std::exception& error) {
  QMessageBox::warning(parent, QStringLiteral("Layer Properties"), QString::fromUtf8(error.what()));
}

namespace {

class TUndoKeyPass final : public QObject {
public:
  // Watches the whole application, so boxes created later are covered without registering them;
  // isAncestorOf narrows the events to this window's boxes.
  explicit TUndoKeyPass(QWidget& window) : QObject(&window), FWindow(window) { qApp->installEventFilter(this); }

protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    // The box is asked first whether it takes the key itself; left to the shortcuts, it is Undo's.
    if (event->type() != QEvent::ShortcutOverride) return false;
    // An editable list's box takes its keys through the list.
    auto* box = qobject_cast<QLineEdit*>(watched);
    // A list that is not editable has no line edit, so box becomes null and the event passes
    // untouched.
    if (auto* list = qobject_cast<QComboBox*>(watched)) box = list->lineEdit();
    if (!box || box->isReadOnly() || !FWindow.isAncestorOf(box) ||
        !static_cast<QKeyEvent*>(event)->matches(QKeySequence::Undo) || OwnTyping(*box))
      return false;
    event->ignore();
    return true;
  }

private:
  // Typing the box has not sent yet; what it has sent belongs to the document's steps.
  static bool OwnTyping(const QLineEdit& box) {
    // With "5" last sent and "57" typed in the box, Undo stays with the box; once "57" is sent the
    // texts match and Undo goes to the document. A box with no input control around it keeps Undo
    // as long as it has something to undo.
    const auto* control = dynamic_cast<const TAdvInputControl*>(&box);
    if (!control) control = dynamic_cast<const TAdvInputControl*>(box.parentWidget());
    return box.isUndoAvailable() && (!control || box.text() != control->LastInputText());
  }

  QWidget& FWindow;
};

}  // namespace

void PassUndoToDocument(QWidget& window) { new TUndoKeyPass(window); }

std::string LayerCommandPrefix(int tab) {
  static const char* const subjects[] = {"", "Transformation", "Formula", "Coloring", "Coloring"};
  return std::string("LayerProperties.") + subjects[tab] + ".";
}

const TLayerSlotKind* SlotKindOfTab(int tab) {
  // The table starts with the Mapping tab's slot, so the index is the tab less one: ltOutside, 4,
  // reads entry 3. Location and unknown tabs give null.
  return tab >= ltMapping && tab <= ltOutside ? &LayerSlotKinds()[static_cast<size_t>(tab - ltMapping)] : nullptr;
}

// The text is complete before SetText is called, so an exception from write leaves the clipboard
// as it was.
void CopyToClipboard(TCustomFractal& document, const std::string& entry, TClipboardKind kind,
                     const std::function<void(TParWriter&)>& write) {
  TParWriter writer;
  writer.SetValueOnly(!document.GetAnimationController().GetAnimationMode());
  write(writer);
  writer.Finish();
  ClipboardManager().SetText(writer.GetEntryText(entry, false), kind);
}

}  // namespace zv
