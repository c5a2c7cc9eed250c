#include "ui/tools/PresetMenus.h"

#include <QAction>
#include <QDropEvent>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>

#include "document/FracMain.h"
#include "document/FracParReaders.h"
#include "document/InteractiveFractal.h"
#include "engine/FracEngine.h"
#include "engine/FracLayerItems.h"
#include "engine/FracLayerVisitor.h"
#include "engine/FracMapping.h"
#include "engine/FracTransforms.h"
#include "framework/AdvMessageHook.h"
#include "framework/GenFileTypes.h"
#include "ui/base/FractalManager.h"
#include "platform/Exception.h"
#include "framework/controls/Commands.h"
#include "framework/controls/QtStrings.h"
#include "foundation/CommonUtils.h"

#include "foundation/entries/CompEntries.h"
#include "framework/GenSetup.h"
#include "ui/tools/core/PresetFiles.h"

namespace zv {

namespace {

std::string SystemPresetFile(TFileTypeIndex kind) {
  return PresetFileName(ConfigManager().Folder->GetFolder(fkSystem), kind);
}

// "Presets.InsideColoringAlgorithm.": the kind's name without its spaces.
std::string PresetCommandPrefix(TFileTypeIndex kind) {
  std::string name = PresetKindName(kind);
  std::erase(name, ' ');
  return "Presets." + name + ".";
}

// The collection of the file, held for as long as the reader over one of its entries lives.
struct TPresetEntries {
  explicit TPresetEntries(const std::string& fileName) : Entries(TEntryReader::CreateFromFile(fileName, true)) {}
  std::unique_ptr<TEntryReader> Entries;
};

class TPresetParReader : private TPresetEntries, public TInteractiveParReader {
public:
  TPresetParReader(const std::string& fileName, int32_t index)
      : TPresetEntries(fileName), TInteractiveParReader(*Entries, index) {}
};

}  // namespace

std::string PresetItemsId(TFileTypeIndex kind) { return PresetCommandPrefix(kind) + "Items"; }

std::string DefinePresetsId(TFileTypeIndex kind) { return PresetCommandPrefix(kind) + "Define"; }

void RegisterPresetCommands() {
  for (const TFileType* type : FileTypeList().KindsWith(ffPreset)) {
    const TFileTypeIndex kind = type->GetKind();
    Commands().Register({PresetItemsId(kind), QString::fromStdString(PresetKindName(kind) + " Presets")});
    Commands().Register({DefinePresetsId(kind), QStringLiteral("D&efine...")});
  }
}

void BuildPresetMenu(TCommandSet& commands, QMenu& menu, TFileTypeIndex kind, TFileAge& age, const TPresetClick& onClick) {
  const QList<QAction*> actions = menu.actions();
  // The section opens at the second separator from the end (before the preset items and "Define...").
  int separator = -1, met = 0;
  for (int i = static_cast<int>(actions.size()) - 1; i >= 0; --i)
    if (actions[i]->isSeparator() && ++met == 2) {
      separator = i;
      break;
    }
  const int last = static_cast<int>(actions.size()) - 2;  // the closing separator
  const std::string fileName = SystemPresetFile(kind);
  const TFileAge now = TFileAge::Of(fileName);
  if (now.Exists && now == age) return;
  age = now;
  for (int i = separator + 1; separator >= 0 && i < last; ++i) {
    menu.removeAction(actions[i]);
    actions[i]->deleteLater();
  }
  const std::vector<TPresetItem> items = now.Exists ? PresetMenuItems(fileName, kind) : std::vector<TPresetItem>();
  if (separator >= 0) actions[separator]->setVisible(!items.empty());
  QAction* before = last >= 0 && last < static_cast<int>(actions.size()) ? actions[last] : nullptr;
  for (const TPresetItem& item : items) {
    QAction* action = commands.AddItem(&menu, PresetItemsId(kind), MenuText(item.Caption),
                                       [onClick, tag = item.Tag, caption = item.Caption] {
                                         if (onClick) onClick(tag, caption);
                                       });
    action->setStatusTip(QString::fromStdString(item.Hint));
    action->setToolTip(QString::fromStdString(item.Hint));
    // The list's items stand between the section's separators, not after "Define...".
    menu.insertAction(before, action);
  }
}

void AddPresetSection(QMenu& menu, TFileTypeIndex kind, const TPresetClick& onClick) {
  auto* commands = new TCommandSet(&menu);
  menu.addSeparator();
  menu.addSeparator();
  QMenu* owner = &menu;
  menu.addAction(commands->Add(DefinePresetsId(kind), [owner, kind] {
    EditPresets(kind, owner->parentWidget() ? owner->parentWidget()->window() : nullptr);
  }));
  auto age = std::make_shared<TFileAge>();
  // Until the first popup the file counts as missing, so that the section is built then.
  QObject::connect(&menu, &QMenu::aboutToShow, &menu,
                   [commands, owner, kind, age, onClick] { BuildPresetMenu(*commands, *owner, kind, *age, onClick); });
}

std::unique_ptr<TInteractiveParReader> OpenPresetReader(TFileTypeIndex kind, int32_t tag) {
  const std::string fileName = SystemPresetFile(kind);
  try {
    return std::make_unique<TPresetParReader>(fileName, tag);
  } catch (const Exception&) {
    throw EEntryError("Could not open entry " + std::to_string(tag + 1) + " in '" + fileName + "'");
  }
}

void ApplyLayerPreset(const std::vector<TLayerEngine*>& layers, TFileTypeIndex kind, int32_t tag) {
  std::unique_ptr<TInteractiveParReader> reader;
  for (TLayerEngine* layer : layers) {
    reader = OpenPresetReader(kind, tag);
    const TFileType* type = FileTypeList().GetFileType(kind);
    if (type->Slot() == TKindSlot::ksTransformation) {
      // A new transformation, added to the mapping only once it has read its values.
      TMapping& mapping = layer->GetMapping();
      std::unique_ptr<TTransform> transform = mapping.CreateTransform();
      transform->ReadSection(*reader, false);
      mapping.AddTransform(std::move(transform));
      continue;
    }
    if (TAbstractFormula* slot = FormulaSlotOf(*layer, type))
      slot->ReadSection(*reader, false);
  }
  if (reader) reader->ShowWarnings();
}

bool CurrentPreset(TFileTypeIndex kind, std::string& caption, std::string& body) {
  IFractalWindow* window = FractalManager().Active();
  if (!window || PresetKindName(kind).empty()) return false;
  TCustomFractal& document = window->Document();
  TParWriter writer;
  writer.SetValueOnly(!document.GetAnimationController().GetAnimationMode());
  // The preset of no formula slot is a whole layer's.
  if (FileTypeList().GetFileType(kind)->Slot() == TKindSlot::ksNone) {
    TLayerItem* item = document.GetActiveItem();
    if (!item) return false;
    item->WriteItem(writer, wfFileNamesOnly);
    caption = item->GetCaption();
  } else {
    TLayerEngine* layer = document.GetActiveEngine();
    TAbstractFormula* slot = layer ? FormulaSlotOf(*layer, FileTypeList().GetFileType(kind)) : nullptr;
    if (!slot) return false;
    slot->WriteSection(writer, woAlwaysCaption | woFileNamesWithoutFolder);
    caption = slot->Title();
  }
  writer.Finish();
  std::unique_ptr<TEntryReader> entries = TEntryReader::CreateFromText(writer.GetEntryText("Preset", false), true);
  TEntryData* entry = entries->Count() > 0 ? entries->GetEntry(0) : nullptr;
  if (!entry) return false;
  body = entry->GetBody();
  TEntryCollection::DecompressBody(body);
  return true;
}

namespace {

// The presets list: a row dragged onto another row takes that row's place. The move is the dialog's
// own; the view's own drop would write the dragged row over a row dropped on and lose that preset.
class TPresetListBox : public QListWidget {
public:
  TPresetListBox(QWidget* parent, std::function<void(int from, int to)> move)
      : QListWidget(parent), FMove(std::move(move)) {
    setDragEnabled(true);
    setAcceptDrops(true);
    setDropIndicatorShown(false);
    setDragDropMode(QAbstractItemView::InternalMove);
  }

protected:
  void dragMoveEvent(QDragMoveEvent* event) override {
    if (TargetRow(event) >= 0) {
      event->setDropAction(Qt::MoveAction);
      event->accept();
    } else {
      event->ignore();
    }
  }
  void dropEvent(QDropEvent* event) override {
    const int from = currentRow(), to = TargetRow(event);
    // Accepted, but nothing for the view to remove.
    event->setDropAction(Qt::IgnoreAction);
    event->accept();
    if (to >= 0) FMove(from, to);
  }

private:
  // Any row other than the selected one, under the cursor; -1 elsewhere.
  int TargetRow(const QDropEvent* event) const {
    if (event->source() != this || currentRow() < 0) return -1;
    const int row = indexAt(event->position().toPoint()).row();
    return row >= 0 && row != currentRow() ? row : -1;
  }

  std::function<void(int, int)> FMove;
};

}  // namespace

TPresetsForm::TPresetsForm(TFileTypeIndex kind, QWidget* parent)
    : QDialog(parent), FKind(kind), FFileName(SystemPresetFile(kind)) {
  setObjectName(QStringLiteral("PresetsForm"));
  setWindowTitle(QString::fromStdString("Edit " + PresetKindName(kind) + " Presets"));
  FPresets.Load(FFileName);
  auto* layout = new QHBoxLayout(this);
  // A row dragged onto another takes its place; the presets follow.
  FList = new TPresetListBox(this, [this](int from, int to) { MoveRow(from, to); });
  FList->setObjectName(QStringLiteral("List"));
  layout->addWidget(FList, 1);
  // Renamed in place: a double click, F2, Rename or Add Current opens the row's editor.
  FList->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed);
  auto* column = new QVBoxLayout;
  FAddCurrent = new QPushButton(QStringLiteral("&Add Current"), this);
  FAddCurrent->setObjectName(QStringLiteral("AddCurrentButton"));
  FDelete = new QPushButton(QStringLiteral("&Delete"), this);
  FRename = new QPushButton(QStringLiteral("&Rename"), this);
  FMoveUp = new QPushButton(QStringLiteral("Move &Up"), this);
  FMoveDown = new QPushButton(QStringLiteral("Move D&own"), this);
  for (QPushButton* button : {FAddCurrent, FDelete, FRename, FMoveUp, FMoveDown}) {
    // Enter in a row's editor ends the rename; only the OK button is the dialog's default.
    button->setAutoDefault(false);
    column->addWidget(button);
  }
  column->addStretch(1);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, Qt::Vertical, this);
  column->addWidget(buttons);
  layout->addLayout(column);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  connect(FDelete, &QPushButton::clicked, this, [this] { DeleteSelected(); });
  connect(FAddCurrent, &QPushButton::clicked, this, [this] { AddCurrent(); });
  connect(FRename, &QPushButton::clicked, this, [this] { StartRename(FList->currentRow()); });
  connect(FList, &QListWidget::itemChanged, this, [this](QListWidgetItem* item) {
    const int row = FList->row(item);
    if (row < 0 || row >= FPresets.Count()) return;
    const QString caption = item->text().trimmed();
    // An empty caption is no rename. The list is rebuilt after the editor has let go of the row.
    if (!caption.isEmpty() && caption.toStdString() != FPresets.Caption(row)) FPresets.Rename(row, caption.toStdString());
    QTimer::singleShot(0, this, [this, row] { ShowList(row); });
  });
  connect(FMoveUp, &QPushButton::clicked, this, [this] { MoveSelected(-1); });
  connect(FMoveDown, &QPushButton::clicked, this, [this] { MoveSelected(1); });
  connect(FList, &QListWidget::currentRowChanged, this, [this] { UpdateButtons(); });
  ShowList(0);
}

void TPresetsForm::ShowList(int select) {
  const QSignalBlocker blocker(FList);
  FList->clear();
  // One row per entry, in file order; an entry without a caption shows its name.
  for (int32_t i = 0; i < FPresets.Count(); ++i) {
    const std::string caption = FPresets.Caption(i);
    auto* item = new QListWidgetItem(QString::fromStdString(caption.empty() ? FPresets.At(i).Name : caption), FList);
    item->setFlags(item->flags() | Qt::ItemIsEditable);
    item->setSizeHint(QSize(0, ScaleForDpi(24)));
  }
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

void TPresetsForm::AddCurrent() {
  std::string caption, body;
  if (!CurrentPreset(FKind, caption, body)) return;
  const int32_t index = FPresets.Add(caption, body);
  ShowList(index);
  StartRename(index);
}

void TPresetsForm::StartRename(int row) {
  QListWidgetItem* item = FList->item(row);
  if (!item) return;
  FList->setCurrentItem(item);
  FList->editItem(item);
  if (QWidget* editor = FList->indexWidget(FList->currentIndex())) editor->setObjectName(QStringLiteral("RenameEditor"));
}

void TPresetsForm::DeleteSelected() {
  const int row = FList->currentRow();
  if (row < 0) return;
  FPresets.Delete(row);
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
  if (row < 0 || target < 0 || target >= FList->count()) return;
  FPresets.Move(row, target);
  ShowList(target);
}

void TPresetsForm::MoveRow(int from, int to) {
  if (from < 0 || to < 0 || from >= FList->count() || to >= FList->count() || from == to) return;
  FPresets.Move(from, to);
  // The list is rebuilt once the drag that dropped the row has ended.
  QTimer::singleShot(0, this, [this, to] { ShowList(to); });
}

void TPresetsForm::done(int result) {
  // While a row is being renamed, Enter and Escape belong to its editor.
  if (QWidget* editor = FList->indexWidget(FList->currentIndex())) {
    QAbstractItemDelegate* delegate = FList->itemDelegateForIndex(FList->currentIndex());
    if (result == QDialog::Accepted) emit delegate->commitData(editor);
    emit delegate->closeEditor(editor, QAbstractItemDelegate::NoHint);
    return;
  }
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

void EditPresets(TFileTypeIndex kind, QWidget* parent) {
  TPresetsForm form(kind, parent);
  ConfigManager().LoadFormPlacement(&form);
  form.exec();
  ConfigManager().SaveFormPlacement(&form);
}

}  // namespace zv
