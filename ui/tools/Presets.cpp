/*
 * Rebuilds the preset items of a menu from a kind's preset file and runs the dialog that edits
 * that file. Both sides find the file through the same folder and kind, and they meet only there:
 * once the dialog has saved, a later menu build sees a different file age and reads the items
 * again. Inside the dialog FPresets holds the working copy and FList merely mirrors it row for
 * row, so an edit changes FPresets first and then has ShowList rebuild the rows. Nothing reaches
 * the disk until the dialog is accepted.
 */
#include "ui/tools/Presets.h"

#include <QAction>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QInputDialog>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>

#include "framework/AdvMessageHook.h"
#include "platform/Exception.h"
#include "ui/base/Commands.h"

#include "foundation/entries/CompEntries.h"
#include "framework/GenSetup.h"
#include "ui/tools/core/Presets.h"

namespace zv {

void BuildPresetMenu(QMenu& menu, int32_t kind, TFileAge& age, const std::function<void(int32_t tag)>& onClick) {
  // This list is a snapshot, so its indices stay valid while actions are removed from the menu
  // below. With two fixed items and three presets it holds 8 actions: separator becomes 2, last
  // becomes 6, and the old items are 3 to 5.
  const QList<QAction*> actions = menu.actions();
  // The section opens at the second separator from the end (before the preset items and "Define...").
  int separator = -1, met = 0;
  for (int i = static_cast<int>(actions.size()) - 1; i >= 0; --i)
    if (actions[i]->isSeparator() && ++met == 2) {
      separator = i;
      break;
    }
  const int last = static_cast<int>(actions.size()) - 2;  // the closing separator
  const std::string fileName = PresetFileName(ConfigManager().Folder->GetFolder(fkSystem), kind);
  const TFileAge now = TFileAge::Of(fileName);
  // A missing file never returns here, so items left from an earlier build are still cleared when
  // the file is gone.
  if (now.Exists && now == age) return;
  age = now;
  for (int i = separator + 1; separator >= 0 && i < last; ++i) {
    menu.removeAction(actions[i]);
    // removeAction only detaches the action; the menu is still its parent, so without this old
    // items would pile up until the menu dies.
    actions[i]->deleteLater();
  }
  const std::vector<TPresetItem> items = now.Exists ? PresetMenuItems(fileName, kind) : std::vector<TPresetItem>();
  // With no presets the opening separator is hidden, leaving just the closing one above the last
  // item.
  if (separator >= 0) actions[separator]->setVisible(!items.empty());
  QAction* before = last >= 0 && last < static_cast<int>(actions.size()) ? actions[last] : nullptr;
  for (const TPresetItem& item : items) {
    auto* action = new QAction(QString::fromStdString(item.Caption), &menu);
    action->setStatusTip(QString::fromStdString(item.Hint));
    action->setToolTip(QString::fromStdString(item.Hint));
    const int32_t tag = item.Tag;
    // The click handler outlives this call, so it holds its own copies of the callback and the
    // tag.
    QObject::connect(action, &QAction::triggered, &menu, [onClick, tag] { if (onClick) onClick(tag); });
    menu.insertAction(before, action);
  }
}

TPresetsForm::TPresetsForm(int32_t kind, QWidget* parent)
    : QDialog(parent), FFileName(PresetFileName(ConfigManager().Folder->GetFolder(fkSystem), kind)) {
  setObjectName(QStringLiteral("PresetsForm"));
  setWindowTitle(QString::fromStdString("Edit " + PresetKindName(kind) + " Presets"));
  // Loaded before the first ShowList, which reads its rows from FPresets.
  FPresets.Load(FFileName);
  auto* layout = new QHBoxLayout(this);
  FList = new QListWidget(this);
  FList->setObjectName(QStringLiteral("List"));
  layout->addWidget(FList, 1);
  auto* column = new QVBoxLayout;
  FDelete = new QPushButton(QStringLiteral("&Delete"), this);
  FRename = new QPushButton(QStringLiteral("&Rename"), this);
  FMoveUp = new QPushButton(QStringLiteral("Move &Up"), this);
  FMoveDown = new QPushButton(QStringLiteral("Move D&own"), this);
  for (QPushButton* button : {FDelete, FRename, FMoveUp, FMoveDown}) column->addWidget(button);
  column->addStretch(1);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, Qt::Vertical, this);
  column->addWidget(buttons);
  layout->addLayout(column);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  connect(FDelete, &QPushButton::clicked, this, [this] { DeleteSelected(); });
  connect(FRename, &QPushButton::clicked, this, [this] {
    const int row = FList->currentRow();
    if (row < 0) return;
    bool ok = false;
    const QString caption = QInputDialog::getText(this, QStringLiteral("Rename"), QStringLiteral("Caption:"),
                                                  QLineEdit::Normal, FList->item(row)->text(), &ok);
    // Cancel and a blank caption both leave the preset alone.
    if (ok && !caption.trimmed().isEmpty()) RenameSelected(caption.trimmed().toStdString());
  });
  connect(FMoveUp, &QPushButton::clicked, this, [this] { MoveSelected(-1); });
  connect(FMoveDown, &QPushButton::clicked, this, [this] { MoveSelected(1); });
  connect(FList, &QListWidget::currentRowChanged, this, [this] { UpdateButtons(); });
  // Comes last because it ends in UpdateButtons, which uses all four buttons.
  ShowList(0);
}

void TPresetsForm::ShowList(int select) {
  FList->clear();
  // One row per entry, in file order; an entry without a caption shows its name.
  for (int32_t i = 0; i < FPresets.Count(); ++i) {
    const std::string caption = FPresets.Caption(i);
    FList->addItem(QString::fromStdString(caption.empty() ? FPresets.At(i).Name : caption));
  }
  // The clamp needs at least one row; an empty list keeps row -1, which disables every button.
  if (FList->count() > 0) FList->setCurrentRow(std::clamp(select, 0, FList->count() - 1));
  UpdateButtons();
}

void TPresetsForm::UpdateButtons() {
  const int row = FList->currentRow(), count = FList->count();
  FDelete->setEnabled(row >= 0);
  FRename->setEnabled(row >= 0);
  FMoveUp->setEnabled(row > 0);
  FMoveDown->setEnabled(row >= 0 && row < count - 1);
}

void TPresetsForm::DeleteSelected() {
  const int row = FList->currentRow();
  if (row < 0) return;
  FPresets.Delete(row);
  // Selects the row above the deleted one: deleting row 2 selects 1, deleting row 0 selects the
  // new row 0.
  ShowList(std::max(row - 1, 0));
}

void TPresetsForm::RenameSelected(const std::string& caption) {
  const int row = FList->currentRow();
  if (row < 0) return;
  FPresets.Rename(row, caption);
  ShowList(row);
}

void TPresetsForm::MoveSelected(int delta) {
  const int row = FList->currentRow(), target = row + delta;
  // The row is tested as well as the target, since no selection (-1) moved by 1 would give the
  // valid-looking target 0.
  if (row < 0 || target < 0 || target >= FList->count()) return;
  FPresets.Move(row, target);
  ShowList(target);
}

// OK and Cancel both end here. Returning before QDialog::done keeps the dialog open with its edits
// intact after a failed save.
void TPresetsForm::done(int result) {
  if (result == QDialog::Accepted) {
    try {
      FPresets.Save(FFileName);
    } catch (const Exception& error) {
      AdvMessageDlg(error.Message(), mtError, MsgDlgButtons({mbOK}), 0);
      return;
    }
  }
  QDialog::done(result);
}

void EditPresets(int32_t kind, QWidget* parent) {
  TPresetsForm form(kind, parent);
  form.exec();
}

}  // namespace zv
