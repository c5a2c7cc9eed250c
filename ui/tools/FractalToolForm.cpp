/*
 * Runs a docked tool window with four tabs (layers, image, history, comments) for the active
 * fractal document. Document notices, tab changes and clipboard changes lead to Refresh, which
 * fills just the page shown and restarts a timer for the pages with previews. For the layers page,
 * FillLayers mirrors the document's layers into a row table, binds the merge mode and opacity
 * controls to the selected items and sets the state of the commands. The rows hold raw item
 * pointers, so RowItem gives one out only while the table still matches the document's structure.
 * The commands must be registered before a window is built.
 */
#include "ui/tools/FractalToolForm.h"

#include <QAction>
#include <QCursor>
#include <QHBoxLayout>
#include <QMenu>
#include <QMimeData>
#include <QPainter>
#include <QTabWidget>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <utility>

#include "framework/GenFileTypes.h"
#include "document/InteractiveFractal.h"
#include "engine/FracLayer.h"
#include "foundation/entries/CompPersistent.h"
#include "framework/GenSetup.h"
#include "framework/controls/AnimCtrls.h"
#include "ui/base/ClipboardManager.h"
#include "framework/controls/Commands.h"
#include "ui/tools/PresetMenus.h"
#include "ui/tools/core/LayerMoveDocument.h"

namespace zv {

namespace {

// The order counts: the merge box works by position, and FillLayers pairs this list with an offset
// of 1 because it starts at Normal, without the Pass Through entry that comes first in the other
// list.
constexpr const char* MergeModeList =
    "Normal,Multiply,Screen,Overlay,Soft Light,Hard Light,Darken,Lighten,Difference,Hue,Saturation,Color,Luminance,"
    "Addition,Subtraction,HSL Addition,Red,Green,Blue";

// Gives the merge box its entries, either the fixed layer list or the captions that
// MergeModeCaptions returns. FillLayers joins the result again to see whether the box needs new
// items.
QStringList MergeItems(bool anyLayer) {
  if (anyLayer) return QString::fromLatin1(MergeModeList).split(QLatin1Char(','));
  QStringList items = QString::fromStdString(MergeModeCaptions()).split(QLatin1Char(','));
  // A caption may come wrapped in double quotes, which must not show in the box.
  for (QString& item : items) item.remove(QLatin1Char('"'));
  return items;
}

}  // namespace

// ---- the window

TFractalToolForm::TFractalToolForm(TToolPanel* panel) : TDocumentToolForm(panel), FCommands(new TCommandSet(this)) {
  // FCommands already exists here, since the initializer list makes it, and MakeLayersPage and the
  // history page both need it.
  setObjectName(QStringLiteral("FractalToolForm"));
  setMinimumSize(246, 193);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  FPages = new QTabWidget(this);
  FPages->setObjectName(QStringLiteral("PageControl"));
  layout->addWidget(FPages);
  FPages->addTab(MakeLayersPage(), QStringLiteral("Layers"));
  FPages->addTab(FImage = new TFractalImagePage(*this, FPages), QStringLiteral("Image"));
  FPages->addTab(FHistory = new TFractalHistoryPage(*this, *FCommands, FPages), QStringLiteral("History"));
  FPages->addTab(FComments = new TFractalCommentsPage(*this, FPages), QStringLiteral("Comments"));
  // No caption, unit or button is cut: the window is as wide and as high as its largest page needs.
  setMinimumSize(std::max(minimumWidth(), FPages->minimumSizeHint().width()),
                 std::max(minimumHeight(), FPages->minimumSizeHint().height()));
  // Connected after the tabs are added, because the first tab added to an empty QTabWidget becomes
  // current and would already call Refresh on a half-built window.
  connect(FPages, &QTabWidget::currentChanged, this, [this] { Refresh(); });
  FPreviewTimer.setInterval(3000);
  connect(&FPreviewTimer, &QTimer::timeout, this, [this] { PreviewTick(); });
  resize(260, 330);
  // This may change the tab and so run Refresh, but a stored page of 0 changes nothing and sends
  // no signal. The Refresh at the end of the constructor covers that case.
  ReadSettings();
  ClipboardManager().Add(MakeMethod<&TFractalToolForm::ClipboardChanged>(this));
  // Kept for comparison, so that SettingsChanged can tell a new delay from a change to some other
  // setting.
  FInputDelay = ConfigManager().General->ToolInputDelay;
  ConfigManager().Add(MakeMethod<&TFractalToolForm::SettingsChanged>(this));
  Refresh();
}

// The two handlers go first, so that neither manager can call into a window being torn down. The
// settings are written while the pages still exist, as Qt deletes the child widgets only after
// this body has run.
TFractalToolForm::~TFractalToolForm() {
  ConfigManager().Remove(MakeMethod<&TFractalToolForm::SettingsChanged>(this));
  ClipboardManager().Remove(MakeMethod<&TFractalToolForm::ClipboardChanged>(this));
  FPreviewTimer.stop();
  WriteSettings();
}

void TFractalToolForm::ReadSettings() {
  TSerializerRef reader = ConfigManager().OpenFormReader("FractalToolForm");
  // With no stored settings the pages keep the state they were built with.
  if (!reader) return;
  FImage->ReadSettings(*reader);
  FComments->ReadSettings(*reader);
  // The pages read their settings first, because changing the tab fills the new page at once. The
  // clamp keeps a stored number in range: with four pages 7 becomes 3 and -2 becomes 0.
  FPages->setCurrentIndex(std::clamp((*reader).SerializeIntegerValue("ActivePage", 0, 0), 0, FPages->count() - 1));
}

void TFractalToolForm::WriteSettings() {
  TSerializerRef writer = ConfigManager().OpenFormWriter("FractalToolForm");
  if (!writer) return;
  (*writer).SerializeIntegerValue("ActivePage", FPages->currentIndex(), 0);
  FImage->WriteSettings(*writer);
  FComments->WriteSettings(*writer);
  (*writer).Flush();
}

namespace {

// Shared by the registration, by the handlers added in MakeLayersPage and by the lookup in
// Command. The ids in the table below spell it out, so a change here must be made there too.
const std::string FractalPropertiesPrefix = "FractalProperties.";

// "Opacity10" .. "Opacity100": the keys that set the active item's opacity.
std::string OpacityCommand(int percent) { return "Opacity" + std::to_string(percent); }

// Declares ids, captions and default keys; the handlers are attached later, per window, by
// MakeLayersPage. The five entries that end in true are the ones whose check mark FillLayers sets.
void RegisterFractalPropertiesCommands() {
  Commands().Register({
      {"FractalProperties.Duplicate", "&Duplicate", "", "Shift+Alt+A"},
      {"FractalProperties.DuplicateAsMask", "Duplicate as &Mask"},
      {"FractalProperties.NewGroup", "New &Group", "", "Shift+Alt+G"},
      {"FractalProperties.Delete", "De&lete", "", "Shift+Alt+D"},
      {"FractalProperties.Rename", "&Rename"},
      {"FractalProperties.MoveUp", "Move &Up", "", "Shift+Alt+Up"},
      {"FractalProperties.MoveDown", "Move Do&wn", "", "Shift+Alt+Down"},
      {"FractalProperties.Visible", "&Visible", "", "Shift+Alt+F", true},
      {"FractalProperties.Editable", "&Editable", "", "Shift+Alt+E", true},
      {"FractalProperties.Transparent", "&Transparent", "", "Shift+Alt+T", true},
      {"FractalProperties.UseAsMask", "Use as Mas&k", "", "Shift+Alt+K", true},
      {"FractalProperties.ShowMaskOnly", "Show Mask &Only", "", "Shift+Alt+O", true},
      {"FractalProperties.Copy", "&Copy", "", "Shift+Alt+C"},
      {"FractalProperties.Paste", "&Paste", "", "Shift+Alt+V"},
      {"FractalProperties.PreviousItem", "Previous Item", "", "Alt+Up"},
      {"FractalProperties.NextItem", "Next Item", "", "Alt+Down"},
      {"FractalProperties.HistoryUndo", "&Undo"},
      {"FractalProperties.HistoryRedo", "&Redo"},
      {"FractalProperties.ClearHistory", "&Clear History"},
      {"FractalProperties.OpacityDown", "Decrease Opacity", "", "Shift+Alt+Left"},
      {"FractalProperties.OpacityUp", "Increase Opacity", "", "Shift+Alt+Right"},
      {"FractalProperties.MergeMode", "Merge Mode", "", "Shift+Alt+M"},
  });
  // Shift+Alt+1 .. 9 set 10 .. 90 percent, Shift+Alt+0 100.
  for (int percent = 10; percent <= 100; percent += 10)
    Commands().Register({FractalPropertiesPrefix + OpacityCommand(percent), QStringLiteral("Opacity %1%").arg(percent), {},
                         QStringLiteral("Shift+Alt+%1").arg(percent / 10 % 10)});
}

}  // namespace

// Returns null for an unknown name. FillLayers uses the result without a check, so a name it
// passes must be one that MakeLayersPage has added.
QAction* TFractalToolForm::Command(const char* name) const {
  // The name of its menu item ("MoveUpItem") or its own ("MoveUp", "NextItem").
  const std::string id = FractalPropertiesPrefix + name;
  // The full name is tried first, so "NextItem" is found as it stands. "MoveUpItem" finds nothing,
  // loses its last four characters and is found as "MoveUp".
  if (QAction* action = FCommands->Find(id)) return action;
  return id.size() > 4 && id.ends_with("Item") ? FCommands->Find(id.substr(0, id.size() - 4)) : nullptr;
}

// Builds the controls, commands and menus that FillLayers later updates, so it must have run
// before the first Refresh. It fills in no document data itself.
QWidget* TFractalToolForm::MakeLayersPage() {
  auto* page = new QWidget(FPages);
  auto* column = new QVBoxLayout(page);
  column->setContentsMargins(2, 2, 2, 2);
  column->setSpacing(2);
  auto* top = new QHBoxLayout;
  FMergeBox = new TAnimationComboBox(page);
  FMergeBox->setObjectName(QStringLiteral("MergeModeBox"));
  FMergeBox->setToolTip(QStringLiteral("Merge mode"));
  FOpacityBar = new TAnimationTrackBar(page);
  FOpacityBar->setObjectName(QStringLiteral("OpacityBar"));
  FOpacityBar->setToolTip(QStringLiteral("Opacity"));
  FOpacityBar->SetMin(0);
  FOpacityBar->SetMax(100);
  // Draws the bar's inside as an opacity ramp with the percentage on top, or as a plain button
  // surface when there is no document or the bar is disabled.
  FOpacityBar->OnPaintInterior = [this](QPainter& painter, const QRect& interior) {
    const bool enabled = Document() && FOpacityBar->isEnabled();
    if (!enabled) {
      painter.fillRect(interior, palette().button());
      return;
    }
    const int w = std::max(interior.width(), 1);
    for (int x = interior.left(); x <= interior.right(); ++x) {
      // Stripes eight pixels wide alternate between white and grey and darken towards the right.
      // In an interior 100 pixels wide, offset 60 lies in stripe 7, a grey one of 192, and has
      // weight 153, so it is drawn as 192 * 102 / 255 = 76.
      const QColor background = ((x - interior.left()) / 8) % 2 == 0 ? QColor(Qt::white) : QColor(0xC0, 0xC0, 0xC0);
      const int weight = (x - interior.left()) * 255 / w;
      const QColor blended((background.red() * (255 - weight)) / 255, (background.green() * (255 - weight)) / 255,
                           (background.blue() * (255 - weight)) / 255);
      painter.setPen(blended);
      painter.drawLine(x, interior.top(), x, interior.bottom());
    }
    QFont font = painter.font();
    font.setPointSize(8);
    painter.setFont(font);
    painter.setPen(Qt::white);
    // The number sits at the right end, where the ramp is dark enough for white text to be read.
    painter.drawText(interior.adjusted(0, 0, -1, 0), Qt::AlignRight | Qt::AlignVCenter,
                     QString::number(FOpacityBar->Position()) + QLatin1Char('%'));
  };
  // Bound to the selected items' own merge mode and opacity values: an edit writes them all as one undo
  // step, and in an animation the controls show their keys and offer the key commands.
  FMergeAdapter = CreateOrdinalAdapter(FMergeBox, nullptr);
  FOpacityAdapter = CreateOrdinalAdapter(FOpacityBar, nullptr);
  // Each control's animation marker sits left of it, inside the page and clear of the merge mode box.
  top->setContentsMargins(AnimationIndicatorRoom, 0, 0, 0);
  top->setSpacing(AnimationIndicatorRoom + 2);
  top->addWidget(FMergeBox, 1);
  top->addWidget(FOpacityBar, 1);
  column->addLayout(top);
  FList = new TLayerListBox(*this);
  column->addWidget(FList, 1);
  // FillLayers blocks the list's signals while it sets the selection, so this does not run for its
  // own changes.
  connect(FList, &QListWidget::itemSelectionChanged, this, [this] { ListSelectionChanged(); });
  connect(FList, &QListWidget::itemDoubleClicked, this, [this] { RenameClick(); });

  // Commands, their keys and the menu. The keys act anywhere inside the window, not in the window it
  // is docked in.
  const auto command = [this](const std::string& name, std::function<void()> handler) {
    QAction* action = FCommands->Add(FractalPropertiesPrefix + name, std::move(handler));
    action->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    // A shortcut with this context works only for an action that belongs to a widget; adding it to
    // the form makes the key act on every page of the window.
    addAction(action);
    return action;
  };
  // Turns a member function without arguments into the handler type that command takes.
  const auto click = [this](void (TFractalToolForm::*slot)()) { return [this, slot] { (this->*slot)(); }; };
  QAction* duplicate = command("Duplicate", click(&TFractalToolForm::DuplicateClick));
  QAction* asMask = command("DuplicateAsMask", click(&TFractalToolForm::DuplicateAsMaskClick));
  QAction* group = command("NewGroup", click(&TFractalToolForm::NewGroupClick));
  QAction* remove = command("Delete", click(&TFractalToolForm::DeleteClick));
  QAction* rename = command("Rename", click(&TFractalToolForm::RenameClick));
  QAction* up = command("MoveUp", click(&TFractalToolForm::MoveUpClick));
  QAction* down = command("MoveDown", click(&TFractalToolForm::MoveDownClick));
  QAction* visible = command("Visible", click(&TFractalToolForm::VisibleClick));
  QAction* editable = command("Editable", click(&TFractalToolForm::EditableClick));
  QAction* transparent = command("Transparent", click(&TFractalToolForm::TransparentClick));
  QAction* mask = command("UseAsMask", click(&TFractalToolForm::UseAsMaskClick));
  QAction* maskOnly = command("ShowMaskOnly", click(&TFractalToolForm::ShowMaskOnlyClick));
  QAction* copy = command("Copy", click(&TFractalToolForm::CopyClick));
  QAction* paste = command("Paste", click(&TFractalToolForm::PasteClick));
  command("PreviousItem", click(&TFractalToolForm::PreviousItemClick));
  command("NextItem", click(&TFractalToolForm::NextItemClick));
  // The steps must match the loop in RegisterFractalPropertiesCommands, which registers the same
  // ids from Opacity10 to Opacity100.
  for (int percent = 10; percent <= 100; percent += 10)
    command(OpacityCommand(percent), [this, percent] { SetOpacity(percent, false); });
  command("OpacityDown", [this] { SetOpacity(-1, true); });
  command("OpacityUp", [this] { SetOpacity(1, true); });
  command("MergeMode", [this] { FMergeBox->setFocus(); });

  // The Add button's menu and the layer menu's Add submenu end in the layer presets.
  FAddMenu = new QMenu(this);
  FAddMenu->setObjectName(QStringLiteral("AddMenu"));
  // The menus share these QAction objects with the keys, so enabling or checking a command once
  // updates it in both menus.
  FAddMenu->addActions({duplicate, asMask, group});
  AddPresetSection(*FAddMenu, TFileTypeIndex::ftLayerPreset, [this](int32_t tag, const std::string& caption) { AddPreset(tag, caption); });
  FLayerMenu = new QMenu(this);
  FLayerMenu->setObjectName(QStringLiteral("LayerMenu"));
  QMenu* addSubmenu = FLayerMenu->addMenu(QStringLiteral("&Add"));
  addSubmenu->setObjectName(QStringLiteral("AddSubmenu"));
  AddPresetSection(*addSubmenu, TFileTypeIndex::ftLayerPreset, [this](int32_t tag, const std::string& caption) { AddPreset(tag, caption); });
  FLayerMenu->addActions({duplicate, asMask, group, remove, rename});
  FLayerMenu->addSeparator();
  FLayerMenu->addActions({up, down});
  FLayerMenu->addSeparator();
  FLayerMenu->addActions({visible, editable, transparent, mask, maskOnly});
  FLayerMenu->addSeparator();
  FLayerMenu->addActions({copy, paste});

  auto* buttons = new QHBoxLayout;
  // The button triggers the action but does not mirror its state, which is why FillLayers sets the
  // enabled and checked state of buttons separately. A disabled action ignores the trigger.
  const auto makeButton = [&](const char* name, QAction* action, const QString& text) {
    auto* button = new QToolButton(page);
    button->setObjectName(QString::fromLatin1(name));
    button->setText(text);
    // The caption's menu mnemonic is taken out, so "De&lete" gives the tip "Delete". The action's
    // own text stays as it is, because text() returns a copy.
    button->setToolTip(action->text().remove(QLatin1Char('&')));
    button->setAutoRaise(true);
    connect(button, &QToolButton::clicked, action, &QAction::trigger);
    buttons->addWidget(button);
    return button;
  };
  // A click on the button itself duplicates; its arrow opens the Add menu.
  FAddButton = makeButton("AddButton", duplicate, QStringLiteral("Add"));
  FAddButton->setMenu(FAddMenu);
  FAddButton->setPopupMode(QToolButton::MenuButtonPopup);
  FGroupButton = makeButton("NewGroupButton", group, QStringLiteral("Group"));
  FMaskButton = makeButton("MaskButton", mask, QStringLiteral("Mask"));
  FMaskOnlyButton = makeButton("MaskOnlyButton", maskOnly, QStringLiteral("Only"));
  // A click toggles a checkable button by itself, whatever the command then does; the next
  // FillLayers sets it to the active item's real mask state.
  FMaskButton->setCheckable(true);
  FMaskOnlyButton->setCheckable(true);
  buttons->addStretch(1);
  FDeleteButton = makeButton("DeleteButton", remove, QStringLiteral("Delete"));
  FDeleteButton->setAcceptDrops(true);
  // Drops on the button arrive in eventFilter, which saves a button class of its own.
  FDeleteButton->installEventFilter(this);
  column->addLayout(buttons);
  return page;
}

bool TFractalToolForm::eventFilter(QObject* watched, QEvent* event) {
  if (watched == FDeleteButton) {
    // A layer dragged onto the Delete button deletes the selection.
    if (event->type() == QEvent::DragEnter || event->type() == QEvent::DragMove) {
      // QDragEnterEvent derives from QDragMoveEvent, so one cast serves both event types.
      auto* drag = static_cast<QDragMoveEvent*>(event);
      // Accepts just layer drags that start in this window's own list, and only while there is
      // more than one row. Other drags go on to the base class.
      if (drag->source() == FList && drag->mimeData()->hasFormat(QString::fromLatin1(LayerDragFormat)) &&
          FRows.size() > 1) {
        drag->acceptProposedAction();
        return true;
      }
    } else if (event->type() == QEvent::Drop) {
      auto* drop = static_cast<QDropEvent*>(event);
      // The drag ends as ignored, so its source does not see a finished move; removing the layers
      // is left to DeleteSelected.
      drop->setDropAction(Qt::IgnoreAction);
      drop->accept();
      DeleteSelected();
      return true;
    }
  }
  return TDocumentToolForm::eventFilter(watched, event);
}

void TFractalToolForm::ActiveDocumentChanged(const TFractalNotice& notice) {
  if (notice.Kind == fnFractalChanged) Refresh();
}

TInteractiveFractal* TFractalToolForm::Document() const { return ActiveDocument(); }

// Tells whether the row table still describes the active document. The rows' Tag pointers lead to
// the document's own items, so after a structure change or a switch of document they may point to
// deleted ones until FillLayers rebuilds the table.
bool TFractalToolForm::RowsValid() const {
  TInteractiveFractal* document = Document();
  return document && document == FRowsDocument && document->GetLayers().GetStructureChanges() == FRowsStructure;
}

// A negative row means that no group is hot. A row that the list no longer has yields a null item
// and is skipped.
void TFractalToolForm::SetHotGroupRow(int row) {
  if (row == FHotGroupRow) return;
  // The margins of the row that was hot and of the one that is now.
  for (int repaint : {FHotGroupRow, row})
    if (QListWidgetItem* item = repaint >= 0 ? FList->item(repaint) : nullptr) FList->viewport()->update(FList->visualItemRect(item));
  // Assigned after the update calls without harm: they only schedule painting, so both rows are
  // painted with the new value.
  FHotGroupRow = row;
}

// Returns null for a row out of range and for an outdated table, so callers must expect null even
// for a row that is visible in the list.
TLayerItem* TFractalToolForm::RowItem(int row) const {
  if (!RowsValid() || row < 0 || row >= static_cast<int>(FRows.size())) return nullptr;
  return static_cast<TLayerItem*>(FRows[row].Node->Tag);
}

// Brings the window in line with the active document. A call that arrives while a page is being
// filled returns at once, and the guard flag gets its old value back on every way out.
void TFractalToolForm::Refresh() {
  if (FFilling) return;
  const TRestoreValue filling(FFilling, true);
  // Stopped first and started again at the end just for the pages with previews, so a full
  // interval passes between a refresh and the next tick.
  FPreviewTimer.stop();
  TInteractiveFractal* document = Document();
  const QString title = QStringLiteral("Fractal Properties");
  setWindowTitle(document && !document->GetTitle().empty()
                     ? title + QStringLiteral(" - ") + QString::fromStdString(document->GetTitle())
                     : title);
  // Rows of a document that is no longer shown (one that closed) go, whatever page is shown.
  if (document != FRowsDocument) {
    FTree = TMoveTree();
    FRows.clear();
    FRowsDocument = nullptr;
  }
  switch (FPages->currentIndex()) {
    case 0: FillLayers(); break;
    case 1: FImage->Fill(); break;
    case 2: FHistory->Fill(); break;
    case 3: FComments->Fill(); break;
    default: break;
  }
  // The layer previews and the history's thumbnail of the current state follow the calculation.
  if (document && (FPages->currentIndex() == 0 || FPages->currentIndex() == 2)) FPreviewTimer.start();
}

// Works from the document to the controls in a fixed order: command states, row table, merge and
// opacity bindings, then the list, which reads the table. Without a document the same path runs
// with an empty table and disabled commands.
void TFractalToolForm::FillLayers() {
  TInteractiveFractal* document = Document();
  TLayerItem* active = document ? document->GetActiveItem() : nullptr;
  // Null when there is no active item or when it is not a TLayer; the commands that need a real
  // layer test this pointer.
  auto* layer = dynamic_cast<TLayer*>(active);
  const bool has = document != nullptr;
  FList->setEnabled(has);
  FAddButton->setEnabled(has);
  FGroupButton->setEnabled(has);
  // A first setting for the commands that need a document; DuplicateAsMask and Transparent are
  // narrowed to an active layer further down.
  for (const char* name : {"Duplicate", "DuplicateAsMask", "NewGroup", "Rename", "Copy",
                           "Editable", "Transparent", "PreviousItem", "NextItem"})
    Command(name)->setEnabled(has);
  Command("DuplicateAsMask")->setEnabled(layer != nullptr);
  const bool canDelete = has && document->CanDeleteSelected();
  Command("Delete")->setEnabled(canDelete);
  FDeleteButton->setEnabled(canDelete);
  // ClipboardChanged calls Refresh while this page is shown, which keeps this state up to date.
  Command("Paste")->setEnabled(has && ClipboardManager().Kind() == ckLayer);
  const bool canMask = has && CanUseAsMask(*document);
  const bool isMask = active && active->HasMask() != mkNone;
  Command("UseAsMask")->setEnabled(canMask);
  FMaskButton->setEnabled(canMask);
  Command("ShowMaskOnly")->setEnabled(isMask);
  FMaskOnlyButton->setEnabled(isMask);
  // An active item with a mask state can't be switched here, so the command is both disabled and
  // unchecked for it.
  Command("Visible")->setEnabled(active && !isMask);
  Command("Visible")->setChecked(active && active->IsVisible() && !isMask);
  Command("Editable")->setChecked(active && active->IsEditable());
  Command("Transparent")->setEnabled(layer != nullptr);
  Command("Transparent")->setChecked(layer && layer->IsTransparent());
  Command("UseAsMask")->setChecked(isMask);
  Command("ShowMaskOnly")->setChecked(active && active->HasMask() == mkMaskOnly);
  FMaskButton->setChecked(isMask);
  FMaskOnlyButton->setChecked(active && active->HasMask() == mkMaskOnly);

  // The row table.
  if (document) {
    // The table, its document and the structure stamp are taken together, as RowsValid compares
    // the last two to judge the first.
    FTree = MirrorLayers(*document);
    FRows = FTree.Rows();
    FRowsDocument = document;
    FRowsStructure = document->GetLayers().GetStructureChanges();
  } else {
    FTree = TMoveTree();
    FRows.clear();
    FRowsDocument = nullptr;
  }

  // Merge modes: with a layer selected the layer modes from Normal, else Pass Through first.
  bool anyLayer = false;
  for (const TMoveRow& row : FRows)
    if (row.Node->Selected && !row.Node->Group) anyLayer = true;
  const QStringList mergeItems = MergeItems(anyLayer);
  const std::string mergeText = mergeItems.join(QLatin1Char(',')).toStdString();
  // The box is refilled only when its entries differ, so an ordinary refresh leaves its items and
  // current entry alone.
  if (mergeText != FMergeItemsText) {
    FMergeItemsText = mergeText;
    FMergeBox->clear();
    FMergeBox->addItems(mergeItems);
  }
  // Normal is entry 0 in the layer list but follows Pass Through in the other one; the offset
  // tells the adapter about this shift by one.
  FMergeOffset = anyLayer ? 1 : 0;
  InsideUpdate(*FMergeAdapter, [&] {
    InsideUpdate(*FOpacityAdapter, [&] {
      for (const TMoveRow& row : FRows) {
        // Mask rows are left out, so a selected mask has no part in the merge mode and opacity
        // shown or edited.
        if (!row.Node->Selected || row.Node->Mask) continue;
        auto* item = static_cast<TLayerItem*>(row.Node->Tag);
        FMergeAdapter->AddObject(item->GetMergeModeValue(), 0, FMergeOffset);
        FOpacityAdapter->AddObject(item->GetOpacityValue());
      }
    });
  });
  FOpacityBar->InteriorChanged();

  // The list's items, in place when their number stays.
  const QSignalBlocker blocker(FList);
  const int count = static_cast<int>(FRows.size());
  if (FList->count() != count) {
    // Remembers the first visible row, since clearing the list loses the scroll position. An empty
    // list gives -1, and a row beyond the new count is not scrolled to: with row 5 on top and 4
    // rows left, the list stays at its start.
    const int top = FList->indexAt(QPoint(0, 0)).row();
    FList->clear();
    for (int i = 0; i < count; ++i) FList->addItem(QString::fromStdString(FRows[i].Node->Caption));
    if (top >= 0 && top < count) FList->scrollToItem(FList->item(top), QAbstractItemView::PositionAtTop);
  }
  for (int i = 0; i < count; ++i) {
    QListWidgetItem* item = FList->item(i);
    const QString caption = QString::fromStdString(FRows[i].Node->Caption);
    if (item->text() != caption) item->setText(caption);
    item->setSelected(FRows[i].Node->Selected);
    // NoUpdate moves the current item without touching the selection; the default would replace a
    // selection of several rows.
    if (FRows[i].Node->Tag == active) FList->setCurrentItem(item, QItemSelectionModel::NoUpdate);
  }
  // Lays the items out now, so that the mouse position is compared with the new rows and not the
  // old ones.
  FList->doItemsLayout();
  // The rows may have moved under a resting mouse.
  FList->TrackHotGroup(FList->underMouse() ? FList->viewport()->mapFromGlobal(QCursor::pos()) : QPoint(-1, -1));
  FList->viewport()->update();
  if (document) {
    // Called with false for its result alone, which tells whether the selection could move one
    // step up or down.
    Command("MoveUp")->setEnabled(MoveSelectedLayersBy(*document, -1, false));
    Command("MoveDown")->setEnabled(MoveSelectedLayersBy(*document, 1, false));
  } else {
    Command("MoveUp")->setEnabled(false);
    Command("MoveDown")->setEnabled(false);
  }
}

// Passes a changed input delay on to the controls that exist already. The search covers children
// at any depth, so inputs on hidden pages get it as well.
void TFractalToolForm::SettingsChanged(TObject*) {
  const int delay = ConfigManager().General->ToolInputDelay;
  if (delay == FInputDelay) return;
  FInputDelay = delay;
  for (QWidget* widget : findChildren<QWidget*>())
    if (auto* input = dynamic_cast<TAdvInputControl*>(widget)) input->SetDelay(delay);
}

// Needed for the state of Paste, which FillLayers works out. On another page nothing is done,
// because going back to the layers runs Refresh anyway.
void TFractalToolForm::ClipboardChanged(TObject*) {
  if (FPages->currentIndex() == 0) Refresh();
}

// The layer rows need just a repaint to show newer previews, while the history page is filled
// again. A tick during a document update is skipped, and the timer runs on to try again later.
void TFractalToolForm::PreviewTick() {
  TInteractiveFractal* document = Document();
  if (!document || document->IsUpdating()) return;
  if (FPages->currentIndex() == 0)
    FList->viewport()->update();
  else if (FPages->currentIndex() == 2)
    Refresh();
}

void InstallFractalPropertiesWindow() {
  // Comes first, since building the window attaches handlers to these command ids.
  RegisterFractalPropertiesCommands();
  RegisterToolWindow<TFractalToolForm>(QStringLiteral("Fractal Properties"), false, "FractalProperties");
}

}  // namespace zv
