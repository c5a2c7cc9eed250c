/*
 * Shows the transformations of the target layers as one merged list, with buttons, a pop-up menu,
 * a solid color box, and the slot's header and panel beneath. Row r of the list widget stands for
 * row r of FRows, and the row's first transformation supplies its caption, state and selection.
 * User actions travel back through FForm.Command into the mapping of each layer concerned, while
 * selection goes through FForm.WhileUnheard. LoadRows has to run before Bind, which refills the
 * widget from FRows. FListChanging is raised while the page writes to the widget, so that the
 * widget's signals are not taken for the user's edits.
 */
#include "ui/tools/LayerMappingPage.h"

#include <QApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QSplitter>
#include <QStyledItemDelegate>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <numeric>

#include "engine/FracEngine.h"
#include "engine/FracMapping.h"
#include "engine/FracTransforms.h"
#include "foundation/CommonUtils.h"
#include "framework/GenFileTypes.h"
#include "framework/controls/Commands.h"
#include "framework/controls/QtStrings.h"
#include "ui/base/Hooks.h"
#include "ui/tools/FormulaInterface.h"
#include "ui/tools/LayerSlotHeader.h"
#include "ui/tools/LayerToolForm.h"
#include "ui/tools/LayerToolParts.h"

namespace zv {

namespace {

// Each row starts with a button: a check button that shows and switches whether its transformation takes
// part, or an error button when the transformation does not compile.
constexpr int RowButtonRole = Qt::UserRole + 1;
// These values are stored as the item's RowButtonRole data. rbEnabled is 0, which is also what
// toInt gives for an item without that data.
enum TRowButton { rbEnabled, rbDisabled, rbError };
// Width kept free at the left of a row. Painting, the size hint and the hit test all use it, so
// they have to change together; the button covers 3 to 17 of it.
constexpr int RowGutter = 22;

// Draws the ordinary item moved right by the gutter, then the button into the space this leaves.
// The button is only painted; clicks on it are recognised by the list box from the position.
class TTransformRowDelegate final : public QStyledItemDelegate {
public:
  using QStyledItemDelegate::QStyledItemDelegate;
  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    const int kind = index.data(RowButtonRole).toInt();
    QStyleOptionViewItem text(option);
    // Only the copy is shifted. option.rect keeps the full row, from which the button is placed
    // below.
    text.rect.setLeft(option.rect.left() + RowGutter);
    // A transformation that takes no part reads greyed, selected or not.
    if (kind == rbDisabled) {
      text.state &= ~QStyle::State_Enabled;
      const QColor grey = option.palette.color(QPalette::Disabled, QPalette::Text);
      // The grey goes into all three color groups and also into HighlightedText, because a
      // selected row is drawn with that role instead of Text.
      for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        text.palette.setColor(group, QPalette::Text, grey);
        text.palette.setColor(group, QPalette::HighlightedText, grey);
      }
    }
    QStyledItemDelegate::paint(painter, text, index);
    // A 14 by 14 square, centred in the row's height: a row 18 high leaves (18 - 14) / 2 = 2 above
    // it, one 24 high leaves 5.
    const QRect button(option.rect.left() + 3, option.rect.top() + (option.rect.height() - 14) / 2, 14, 14);
    // The painter is shared with the rows drawn after this one, so the pen, brush, font and
    // antialiasing set for the error mark must not outlive the call.
    painter->save();
    if (kind == rbError) {
      painter->setRenderHint(QPainter::Antialiasing);
      painter->setPen(Qt::NoPen);
      painter->setBrush(QColor(200, 30, 30));
      painter->drawEllipse(button);
      QFont font = painter->font();
      font.setBold(true);
      painter->setFont(font);
      painter->setPen(Qt::white);
      painter->drawText(button, Qt::AlignCenter, QStringLiteral("!"));
    } else {
      QStyleOptionButton check;
      check.rect = button;
      // State_Enabled is set for a disabled transformation too: its text is grey, but its check
      // box still takes clicks.
      check.state = QStyle::State_Enabled | (kind == rbEnabled ? QStyle::State_On : QStyle::State_Off);
      check.palette = option.palette;
      // The option may come without a widget; the application's style then draws the box.
      const QStyle* style = option.widget ? option.widget->style() : QApplication::style();
      style->drawPrimitive(QStyle::PE_IndicatorCheckBox, &check, painter, option.widget);
    }
    painter->restore();
  }
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    const QSize size = QStyledItemDelegate::sizeHint(option, index);
    // The minimum of 18 keeps 2 free above and below the 14 high button, even with a small font.
    return {size.width() + RowGutter, std::max(size.height(), 18)};
  }
};

// The format of a drag of transformation rows: the list it started in and its row, so only that list
// takes it.
constexpr const char* TransformDragFormat = "application/x-zarvex-orbita-transform-rows";

// The merged transformation list: rows dragged onto another row move there, and entries dragged from the
// browser are added; the page does both.
class TTransformListBox final : public QListWidget {
public:
  explicit TTransformListBox(QWidget* parent) : QListWidget(parent) {
    setDragEnabled(true);
    setAcceptDrops(true);
    setDropIndicatorShown(false);
    setDragDropMode(QAbstractItemView::DragDrop);
    // A double click browses; renaming opens the editor itself.
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setItemDelegate(new TTransformRowDelegate(this));
  }
  // The three callbacks are set by the page. Each is tested before it is called, so a list without
  // them does nothing in its place.
  std::function<void(int from, int to)> OnMoveRows;
  // The button at the start of the row was clicked.
  std::function<void(int row)> OnRowButton;
  // The row whose button lies under a viewport point, or -1.
  int RowButtonAt(const QPoint& point) const {
    // The point is in viewport coordinates, and visualRect follows horizontal scrolling, so the
    // button is found where it is drawn. With the row's left edge at 0, x = 21 hits the button and
    // x = 22 does not. Below the last row indexAt gives -1.
    const int row = indexAt(point).row();
    return row >= 0 && point.x() < visualRect(model()->index(row, 0)).left() + RowGutter ? row : -1;
  }
  // Answers (and on drop takes) a drag from elsewhere; false refuses it.
  std::function<bool(const QMimeData* data, bool drop)> OnForeignDrop;

  // The row a drag of this list carries, or -1.
  int DraggedRow(const QMimeData* data) const {
    // Data without this format yields an empty array, which does not split into two parts, so a
    // foreign drag ends as -1 here. The address in the first part is only compared as a number and
    // never followed.
    const QList<QByteArray> parts = data->data(QString::fromLatin1(TransformDragFormat)).split(' ');
    if (parts.size() != 2 || parts[0].toULongLong() != reinterpret_cast<quintptr>(this)) return -1;
    bool ok = false;
    const int row = parts[1].toInt(&ok);
    // The row is checked against the present count, since the text may hold -1 or a row that is
    // gone by now.
    return ok && row >= 0 && row < count() ? row : -1;
  }
  // Writes what DraggedRow reads: the list's address, a space and the row number. The caller takes
  // over the returned object.
  QMimeData* RowDrag(int row) const {
    auto* data = new QMimeData;
    data->setData(QString::fromLatin1(TransformDragFormat),
                  QByteArray::number(reinterpret_cast<quintptr>(this)) + ' ' + QByteArray::number(row));
    return data;
  }

protected:
  QStringList mimeTypes() const override { return {QString::fromLatin1(TransformDragFormat)}; }
  // A click on a row's button is the button's, not a selection or the start of a drag.
  void mousePressEvent(QMouseEvent* event) override {
    // Only the left button counts here. A right click over the row button takes the normal path,
    // so it still selects the row and opens the pop-up.
    const int row = event->button() == Qt::LeftButton ? RowButtonAt(event->position().toPoint()) : -1;
    if (row < 0) return QListWidget::mousePressEvent(event);
    event->accept();
    if (OnRowButton) OnRowButton(row);
  }
  void mouseDoubleClickEvent(QMouseEvent* event) override {
    // Qt sends the second of two quick clicks as a double click instead of a press. Passing it on
    // as a press makes both clicks switch the button, and keeps the double click from opening the
    // browser.
    if (RowButtonAt(event->position().toPoint()) >= 0) return mousePressEvent(event);
    QListWidget::mouseDoubleClickEvent(event);
  }
  // The items handed in are ignored: the drag names the current row only. Without a current row it
  // carries -1, which DraggedRow refuses.
  QMimeData* mimeData(const QList<QListWidgetItem*>&) const override { return RowDrag(currentRow()); }
  void dragEnterEvent(QDragEnterEvent* event) override { Answer(event); }
  void dragMoveEvent(QDragMoveEvent* event) override { Answer(event); }
  void dropEvent(QDropEvent* event) override {
    const int from = DraggedRow(event->mimeData());
    // A drop below the last row gives -1. A drag of this list is then still accepted, but nothing
    // moves.
    const int to = indexAt(event->position().toPoint()).row();
    if (from >= 0) {
      // The move is the page's, through the document; the view removes nothing.
      event->setDropAction(Qt::IgnoreAction);
      event->accept();
      if (to >= 0 && to != from && OnMoveRows) OnMoveRows(from, to);
      return;
    }
    if (OnForeignDrop && OnForeignDrop(event->mimeData(), true))
      event->acceptProposedAction();
    else
      event->ignore();
  }

private:
  // Decides for both entering and moving. Nothing is changed here: a foreign drag is only asked
  // about, with drop false.
  void Answer(QDragMoveEvent* event) {
    const int from = DraggedRow(event->mimeData());
    bool accept;
    if (from >= 0) {
      const int to = indexAt(event->position().toPoint()).row();
      // Entering is accepted on any spot, even over the dragged row itself, because Qt sends no
      // move events to a widget that refused the enter. Each move then decides by the row under
      // the pointer: row 2 over row 2 is refused, over row 3 accepted.
      accept = event->type() == QEvent::DragEnter || (to >= 0 && to != from);
    } else {
      accept = OnForeignDrop && OnForeignDrop(event->mimeData(), false);
    }
    if (!accept) return event->ignore();
    if (from >= 0) event->setDropAction(Qt::MoveAction);
    event->accept();
  }
};

}  // namespace

// Builds the list panel with its buttons and menus first, then the solid color row, the header and
// the interface panel. The header's buttons are moved into the list panel at the end, and
// LayOutListPanel comes last because it places all five buttons.
TLayerMappingPage::TLayerMappingPage(TLayerToolForm& form, QWidget* parent)
    : TLayerPage(form, ltMapping, QStringLiteral("Map"), parent), FMappingListHeight(MinMappingListHeight) {
  auto* pageLayout = new QVBoxLayout(this);
  pageLayout->setContentsMargins(0, 0, 0, 0);
  // The list's height is the user's: a splitter divides it from the panel below, which takes what is left.
  FSplitter = new QSplitter(Qt::Vertical, this);
  FSplitter->setObjectName(QStringLiteral("MapSplitter"));
  FSplitter->setChildrenCollapsible(false);
  pageLayout->addWidget(FSplitter);
  auto* top = new QWidget(FSplitter);
  top->setObjectName(QStringLiteral("MapListPanel"));
  top->setMinimumHeight(MinMappingListHeight);
  auto* bottom = new QWidget(FSplitter);
  auto* layout = new QVBoxLayout(bottom);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  FSplitter->addWidget(top);
  FSplitter->addWidget(bottom);
  FSplitter->setStretchFactor(0, 0);
  FSplitter->setStretchFactor(1, 1);
  FSplitter->installEventFilter(this);
  // Moved by the user: the new height is the one kept.
  connect(FSplitter, &QSplitter::splitterMoved, this,
          [this] { FMappingListHeight = FSplitter->sizes().value(0, MinMappingListHeight); });
  FListPanel = top;
  top->installEventFilter(this);
  auto* list = new TTransformListBox(top);
  list->OnMoveRows = [this](int from, int to) { MoveTransforms(from, to); };
  list->OnForeignDrop = [this](const QMimeData* data, bool drop) { return DropTransformEntries(data, drop); };
  list->OnRowButton = [this](int row) { RowButtonClicked(row); };
  // FList keeps the list under its base class, but eventFilter casts it back to TTransformListBox.
  // It must therefore never be given a list of another type.
  FList = list;
  FList->setObjectName(QStringLiteral("MapList"));
  FList->setSelectionMode(QAbstractItemView::ExtendedSelection);
  FAddButton = new QToolButton(top);
  FAddButton->setObjectName(QStringLiteral("MapAddButton"));
  FAddButton->setText(QStringLiteral("Add"));
  FDeleteButton = new QToolButton(top);
  FDeleteButton->setObjectName(QStringLiteral("MapDeleteButton"));
  FDeleteButton->setText(QStringLiteral("Delete"));
  connect(FAddButton, &QToolButton::clicked, this, [this] { AddTransformation(); });
  auto* add = new QMenu(FAddButton);
  add->setObjectName(QStringLiteral("MapAddMenu"));
  AddMenuCommand(*Commands(), *add, CommandPrefix() + "AddTransformation", "AddItem", [this] { AddTransformation(); });
  AddPresets(*add);
  FAddButton->setMenu(add);
  // The button's face adds a transformation at once, while its arrow opens the menu with the
  // presets.
  FAddButton->setPopupMode(QToolButton::MenuButtonPopup);
  connect(FDeleteButton, &QToolButton::clicked, this, [this] { DeleteTransformations(); });
  connect(FList, &QListWidget::itemSelectionChanged, this, [this] {
    if (!FListChanging) SelectionFromList();
  });
  // The selection changes before the focused row does: each layer's current transformation follows the
  // focused row once it has moved.
  connect(FList, &QListWidget::currentRowChanged, this, [this] {
    if (!FListChanging) SelectionFromList();
  });
  connect(FList, &QListWidget::itemDoubleClicked, this, [this] { BrowseTransformation(); });
  // A rename is committed once the editor has closed: the step rebuilds what the editor stood on.
  connect(FList, &QListWidget::itemChanged, this, [this](QListWidgetItem* item) {
    // RefreshList sets texts and button states, and both emit itemChanged. Without this test every
    // refill would queue renames.
    if (FListChanging) return;
    // Row and caption are copied now, because the item may be deleted before the queued call runs.
    const int row = FList->row(item);
    const std::string caption = item->text().trimmed().toStdString();
    QMetaObject::invokeMethod(this, [this, row, caption] { RenameTransformation(row, caption); }, Qt::QueuedConnection);
  });
  // A transformation dropped on the Delete button goes.
  FDeleteButton->setAcceptDrops(true);
  FDeleteButton->installEventFilter(this);

  FListMenu = new QMenu(FList);
  FListMenu->setObjectName(QStringLiteral("MapListMenu"));
  FListCommands = new TCommandSet(FListMenu);
  // Puts the common prefix before each command, so "Delete" becomes "LayerProperties.List.Delete".
  // RefreshList and SetPasteEnabled address the commands by these full names.
  const auto listItem = [this](const char* command, const char* name, std::function<void()> handler) {
    AddMenuCommand(*FListCommands, *FListMenu, std::string("LayerProperties.List.") + command, name, std::move(handler));
  };
  listItem("AddTransformation", nullptr, [this] { AddTransformation(); });
  listItem("Browse", nullptr, [this] { BrowseTransformation(); });
  listItem("Delete", nullptr, [this] { DeleteTransformations(); });
  listItem("Enabled", nullptr, [this] { ToggleEnabled(); });
  listItem("Rename", nullptr, [this] { StartRename(); });
  FListMenu->addSeparator();
  listItem("MoveUp", nullptr, [this] { MoveUp(); });
  listItem("MoveDown", nullptr, [this] { MoveDown(); });
  FListMenu->addSeparator();
  listItem("Copy", "CopyItem", [this] { FForm.Copy(); });
  listItem("Paste", "PasteItem", [this] { FForm.Paste(); });
  FListMenu->addSeparator();
  listItem("Reload", "ReloadItem", [this] { FForm.Reload(); });
  listItem("Edit", "EditItem", [this] { FForm.Edit(); });
  FList->setContextMenuPolicy(Qt::CustomContextMenu);
  // For a scroll area this signal gives the position in the viewport's coordinates, hence the
  // viewport's mapToGlobal and not the list's.
  connect(FList, &QWidget::customContextMenuRequested, this,
          [this](const QPoint& at) { FListMenu->popup(FList->viewport()->mapToGlobal(at)); });

  StartAdapterGroup();
  auto* solidRow = new QHBoxLayout;
  auto* solid = MakeColorSelector(bottom, QStringLiteral("MapSolidColorBox"));
  QLabel* solidLabel = MakeLabel(bottom, "&Solid Color:", solid);
  solidRow->setContentsMargins(4, 2, 4, 2);
  solidRow->setSpacing(MarkerGap);
  solidRow->addWidget(solidLabel);
  solidRow->addWidget(solid, 1);
  layout->addLayout(solidRow);
  FTransformSolid = CreateColorAdapter(solid, solidLabel);
  MakeHeader();
  layout->addWidget(FHeader);
  MakePanel(QStringLiteral("MapInterface"));
  layout->addWidget(FPanel, 1);
  // The slot's Reload, Edit and More buttons stand in the list's column, below Add and Delete.
  for (QToolButton* button : {FHeader->ReloadButton(), FHeader->EditButton(), FHeader->MenuButton()}) {
    // The list panel becomes the button's Qt parent and so its owner, while existing connections
    // stay. Changing the parent hides a widget, which is why show follows.
    button->setParent(top);
    button->setAutoRaise(false);
    button->show();
  }
  FHeader->ReloadButton()->setText(QStringLiteral("Reload"));
  FHeader->EditButton()->setText(QStringLiteral("Edit"));
  FHeader->MenuButton()->setText(QStringLiteral("More"));
  LayOutListPanel();
}

void TLayerMappingPage::LayOutListPanel() {
  // A column of buttons right of the list, one every 26 units from the top: Add, Delete, Reload, Edit and
  // More. Reload and Edit show only while the panel is high enough for them and More below them; their
  // items in the More menu stand in for them otherwise.
  const int pitch = ScaleForDpi(26), margin = ScaleForDpi(4);
  const int height = FListPanel->height();
  QToolButton* reload = FHeader->ReloadButton();
  QToolButton* edit = FHeader->EditButton();
  QToolButton* more = FHeader->MenuButton();
  int column = 0;
  // The width is that of the widest of all five buttons, hidden ones included, so the column does
  // not jump when Reload or Edit appears.
  for (QToolButton* button : {FAddButton, FDeleteButton, reload, edit, more})
    column = std::max(column, button->sizeHint().width());
  // In a panel 300 wide with margin 4 and a column of 60, the buttons start at 300 - 4 - 60 = 236
  // and the list gets 236 - 8 = 228. In a very narrow panel the buttons stop at the margin and the
  // list shrinks to nothing.
  const int left = std::max(margin, FListPanel->width() - margin - column);
  // With a pitch of 26 and a margin of 4, Reload appears from a height of 4 + 4 * 26 = 108 and
  // Edit from 4 + 5 * 26 = 134, so Edit is the first to go.
  reload->setVisible(height >= margin + 4 * pitch);
  edit->setVisible(height >= margin + 5 * pitch);
  const int shown = (reload->isVisible() ? 1 : 0) + (edit->isVisible() ? 1 : 0);
  int top = margin;
  for (QToolButton* button : {FAddButton, FDeleteButton, reload, edit}) {
    if (button->isHidden()) continue;
    button->setGeometry(left, top, column, pitch - 2);
    top += pitch;
  }
  more->setGeometry(left, margin + (2 + shown) * pitch, column, pitch - 2);
  FList->setGeometry(margin, margin, std::max(0, left - 2 * margin), std::max(0, height - 2 * margin));
}

// The height is kept even when the splitter cannot take it yet; eventFilter applies it again when
// the splitter is shown or resized.
void TLayerMappingPage::SetMappingListHeight(int height) {
  FMappingListHeight = std::max(height, MinMappingListHeight);
  ApplyMappingListHeight();
}

void TLayerMappingPage::ApplyMappingListHeight() {
  // A splitter not laid out yet has no room to divide: the height is applied when it gets some.
  const QList<int> sizes = FSplitter->sizes();
  const int total = std::accumulate(sizes.begin(), sizes.end(), 0);
  if (total <= 0 || sizes.value(0) == FMappingListHeight) return;
  // With 400 to divide and 150 kept, the parts are 150 and 250. With only 120 they are 150 and 1,
  // which Qt scales down to fit. setSizes does not emit splitterMoved, so the kept height survives
  // a window that is too small for a while.
  FSplitter->setSizes({FMappingListHeight, std::max(total - FMappingListHeight, 1)});
}

// Called for hovering and for the drop itself. False refuses the drag, either because there is no
// target layer or because the data holds no transformation entries.
bool TLayerMappingPage::DropTransformEntries(const QMimeData* data, bool drop) {
  std::string file;
  std::vector<std::string> entries;
  const std::vector<TLayerEngine*> layers = FForm.TargetLayers();
  if (layers.empty() || !BrowsedEntries(data, TFileTypeIndex::ftTransformation, file, entries)) return false;
  // While the drag only hovers, the answer is enough and the document stays as it is.
  if (!drop) return true;
  // A single command spans all layers and entries, and its name follows the number of entries
  // dragged, not the number of layers.
  FForm.Command(entries.size() > 1 ? "Add Transformations" : "Add Transformation", [&] {
    for (TLayerEngine* layer : layers)
      for (auto entry = entries.rbegin(); entry != entries.rend(); ++entry)
        layer->GetMapping().AddTransformEntry(file, *entry);
  });
  return true;
}

// Brings the widget in line with FRows, and the pop-up's commands in line with the selection and
// the header. It only reads the document.
void TLayerMappingPage::RefreshList() {
  // A rename under way ends without renaming: the row it stood on may now hold another transformation.
  if (QWidget* editor = FList->indexWidget(FList->currentIndex()))
    emit FList->itemDelegate()->closeEditor(editor, QAbstractItemDelegate::NoHint);
  TLayerEngine* active = FForm.TargetLayers().empty() ? nullptr : FForm.TargetLayers().front();
  FAddButton->setEnabled(active);
  FList->setEnabled(active);
  FListChanging = true;
  // Items are rebuilt only when the number of rows differs. Otherwise they stay and are updated in
  // place below, which leaves the list's scroll position alone.
  if (FList->count() != FRows.Count()) {
    FList->clear();
    for (int r = 0; r < FRows.Count(); ++r) {
      auto* item = new QListWidgetItem(ToQString(FRows.Row(r).front()->Caption()), FList);
      // The flag is needed although the list has no edit triggers: editItem opens no editor on an
      // item that is not editable.
      item->setFlags(item->flags() | Qt::ItemIsEditable);
    }
  }
  for (int r = 0; r < FRows.Count(); ++r) {
    QListWidgetItem* item = FList->item(r);
    const TTransform* first = FRows.Row(r).front();
    const QString caption = ToQString(first->Caption());
    if (item->text() != caption) item->setText(caption);
    item->setSelected(first->IsSelected());
    // An error outranks the enabled state, so a transformation that fails to compile shows the
    // error button even when it is switched on.
    const int button = first->HasError() ? rbError : first->IsEnabled() ? rbEnabled : rbDisabled;
    // A new item has no data, and toInt reads that as 0, the same as rbEnabled. The isValid test
    // makes sure the state is stored for it as well.
    if (item->data(RowButtonRole).toInt() != button || !item->data(RowButtonRole).isValid()) item->setData(RowButtonRole, button);
  }
  const int current = active ? FRows.IndexOfFirst(active->GetMapping().CurrentTransform()) : -1;
  // NoUpdate moves the focus only. A plain setCurrentRow would reduce the selection just restored
  // to this single row.
  if (current >= 0) FList->setCurrentRow(current, QItemSelectionModel::NoUpdate);
  FListChanging = false;
  FDeleteButton->setEnabled(FRows.Count() > 0);
  // The check mark uses the same rule as ToggleEnabled: while it is set, the command switches the
  // selected transformations off.
  bool anyEnabled = false;
  for (int r = 0; r < FRows.Count(); ++r)
    for (TTransform* t : FRows.Row(r)) anyEnabled = anyEnabled || (t->IsSelected() && t->IsEnabled());
  FListCommands->SetChecked("LayerProperties.List.Enabled", anyEnabled);
  // Paste follows the clipboard; Reload and Edit follow the header's buttons; Add is always there.
  FListCommands->SetEnabled("LayerProperties.List.Reload", FHeader->ReloadButton()->isEnabled());
  FListCommands->SetEnabled("LayerProperties.List.Edit", FHeader->EditButton()->isEnabled());
  for (const char* command : {"Browse", "Delete", "Enabled", "Rename", "MoveUp", "MoveDown", "Copy"})
    FListCommands->SetEnabled(std::string("LayerProperties.List.") + command, FRows.Count() > 0);
}

// Carries the widget's selection and focused row into the transformations' flags and into each
// layer's current transformation, which DeleteTransformations, ToggleEnabled and the move commands
// then work from.
void TLayerMappingPage::SelectionFromList() {
  const std::vector<TLayerEngine*> layers = FForm.TargetLayers();
  if (layers.empty() || FForm.Updating()) return;
  // Read the list first: every change below tells the document, whose update would refill the list.
  std::vector<bool> selected;
  // Both counts limit the loop, since the widget may hold more or fewer rows than FRows until the
  // next RefreshList.
  for (int r = 0; r < FRows.Count() && r < FList->count(); ++r) selected.push_back(FList->item(r)->isSelected());
  const int focused = FList->currentRow();
  // A copy, so that the loops keep their rows even if FRows is loaded again on the way.
  const TTransformRows rows = FRows;
  // The flags and the current transformation change without an undo step of their own, unheard by
  // the window until they are all made.
  FForm.WhileUnheard([&] {
    for (int r = 0; r < static_cast<int>(selected.size()); ++r)
      for (TTransform* t : rows.Row(r)) t->SetSelected(selected[static_cast<size_t>(r)]);
    if (focused >= 0 && focused < rows.Count()) {
      const std::vector<TTransform*>& row = rows.Row(focused);
      // Position k in a row is paired with target layer k, and the shorter of the two ends the
      // loop.
      for (size_t k = 0; k < row.size() && k < layers.size(); ++k) layers[k]->GetMapping().SelectTransform(row[k]);
    }
  });
  FForm.RefreshTab(ltMapping);
}

// A row with an error leads to that error instead of being switched. Otherwise the first
// transformation decides for the whole row: if it is on and another layer's is off, both end up
// off.
void TLayerMappingPage::RowButtonClicked(int row) {
  if (row < 0 || row >= FRows.Count()) return;
  // A copy, because the change may cause FRows to be loaded again while the loop still runs.
  const std::vector<TTransform*> transforms = FRows.Row(row);
  if (transforms.front()->HasError()) return FForm.TraceErrorOf(*transforms.front());
  const bool enable = !transforms.front()->IsEnabled();
  FForm.Command(std::string(), [&] {
    for (TTransform* t : transforms) t->SetEnabled(enable);
  });
}

void TLayerMappingPage::AddTransformation() {
  const std::vector<TLayerEngine*> layers = FForm.TargetLayers();
  if (layers.empty()) return;
  std::string fileName, entry;
  bool chosen = false;
  try {
    chosen = Hooks().BrowseForEntry(TFileTypeIndex::ftTransformation, fileName, entry, "Add Transformation", std::string());
  } catch (const ENotAvailable& error) {
    // After this message chosen is still false, so the function ends without a change, just as
    // when the user cancels.
    QMessageBox::information(&FForm, QStringLiteral("Add Transformation"), QString::fromUtf8(error.what()));
  }
  if (!chosen) return;
  FForm.Command(std::string(), [&] {
    for (TLayerEngine* layer : layers) layer->GetMapping().AddTransformEntry(fileName, entry);
  });
}

void TLayerMappingPage::BrowseTransformation() {
  // Browse is given no tab, so this page is made the active one first.
  if (FForm.ActiveTab() != ltMapping) FForm.SetActiveTab(ltMapping);
  FForm.Browse();
}

void TLayerMappingPage::DeleteTransformations() {
  const std::vector<TLayerEngine*> layers = FForm.TargetLayers();
  if (layers.empty() || FRows.Count() == 0) return;
  FForm.Command(std::string(), [&] {
    // What goes is decided by the selection flags in each layer's own list, not by the widget's
    // items.
    for (TLayerEngine* layer : layers) layer->GetMapping().Transforms().DeleteSelected();
  });
}

// Gives all selected transformations one common state. If one is on and another off, the first
// call switches both off and the next switches both on.
void TLayerMappingPage::ToggleEnabled() {
  bool anyEnabled = false;
  std::vector<TTransform*> selected;
  for (int r = 0; r < FRows.Count(); ++r)
    for (TTransform* t : FRows.Row(r))
      if (t->IsSelected()) {
        selected.push_back(t);
        anyEnabled = anyEnabled || t->IsEnabled();
      }
  FForm.Command(std::string(), [&] {
    for (TTransform* t : selected) t->SetEnabled(!anyEnabled);
  });
}

// Starts from the topmost selected row: with rows 2 and 3 selected it asks for a move from 2 to 1.
// With nothing selected, or with row 0 among the selected, nothing happens.
void TLayerMappingPage::MoveUp() {
  int first = -1;
  for (int r = 0; r < FRows.Count() && first < 0; ++r)
    if (FRows.Row(r).front()->IsSelected()) first = r;
  if (first > 0) MoveTransforms(first, first - 1);
}

// The mirror of MoveUp, starting from the lowest selected row: of five rows with 1 and 2 selected
// it asks for 2 to 3. A selected last row stops it.
void TLayerMappingPage::MoveDown() {
  int last = -1;
  for (int r = FRows.Count() - 1; r >= 0 && last < 0; --r)
    if (FRows.Row(r).front()->IsSelected()) last = r;
  if (last >= 0 && last < FRows.Count() - 1) MoveTransforms(last, last + 1);
}

// Takes rows of the merged list, from a drag or from MoveUp and MoveDown. Rows out of range or
// equal are ignored.
void TLayerMappingPage::MoveTransforms(int fromRow, int toRow) {
  if (fromRow < 0 || toRow < 0 || fromRow >= FRows.Count() || toRow >= FRows.Count() || fromRow == toRow) return;
  const std::vector<TLayerEngine*> layers = FForm.TargetLayers();
  const std::vector<TTransform*> from = FRows.Row(fromRow), to = FRows.Row(toRow);
  FForm.Command(std::string(), [&] {
    for (size_t k = 0; k < layers.size() && k < from.size(); ++k) {
      TTransformList& list = layers[k]->GetMapping().Transforms();
      // The indexes are looked up in each layer's own list, because the same merged row can stand
      // at different places in different layers.
      list.MoveSelected(list.IndexOf(from[k]), list.IndexOf(to[k]));
    }
  });
}

// Only opens the editor. The new text comes back through itemChanged, which queues
// RenameTransformation.
void TLayerMappingPage::StartRename() {
  const int row = FList->currentRow();
  if (row < 0 || row >= FRows.Count()) return;
  QListWidgetItem* item = FList->item(row);
  // The editor starts with the caption the row's transformation has now.
  FListChanging = true;
  item->setText(ToQString(FRows.Row(row).front()->Caption()));
  FListChanging = false;
  FList->editItem(item);
}

void TLayerMappingPage::RenameTransformation(int row, const std::string& caption) {
  // The call was queued, so the rows may have changed since the editor closed; the row is checked
  // against the present count.
  if (row < 0 || row >= FRows.Count()) return;
  const std::vector<TTransform*> transforms = FRows.Row(row);
  // An empty or unchanged caption makes no step. RefreshList then puts the real caption back, for
  // instance after the name was only given extra spaces, which were trimmed off.
  if (caption.empty() || caption == transforms.front()->Caption()) return RefreshList();
  // A caption alone is no change of the picture: the step is asked for.
  FForm.Command("Rename Transformation", [&] {
    for (TTransform* t : transforms) {
      t->SetCaption(caption);
      t->NotifyUndoableChange("Rename Transformation");
    }
  });
}

// The first layer's transformations start the rows anew and those of the others are merged in, so
// the order of the layers matters: the first one leads.
void TLayerMappingPage::LoadRows(const std::vector<TLayerEngine*>& layers) {
  for (size_t i = 0; i < layers.size(); ++i) {
    std::vector<TTransform*> list;
    TTransformList& transforms = layers[i]->GetMapping().Transforms();
    for (int32_t t = 0; t < transforms.Count(); ++t) list.push_back(transforms.Items(t));
    if (i == 0)
      FRows.Load(list);
    else
      FRows.Merge(list);
  }
}

// The solid color box is bound to the selected transformations of all given layers, read from the
// flags in the document and not from the widget.
void TLayerMappingPage::Bind(const std::vector<TLayerEngine*>& layers) {
  RefreshList();
  for (TLayerEngine* layer : layers) {
    TTransformList& transforms = layer->GetMapping().Transforms();
    for (int32_t i = 0; i < transforms.Count(); ++i)
      if (transforms.Items(i)->IsSelected()) FTransformSolid->AddObject(transforms.Items(i)->SolidColorObject());
  }
}

// The caller decides about Paste; RefreshList leaves this command alone.
void TLayerMappingPage::SetPasteEnabled(bool enabled) { FListCommands->SetEnabled("LayerProperties.List.Paste", enabled); }

// Serves three watched widgets: the list panel for its layout, the splitter for the kept height,
// and the Delete button for drops. Only a drag of this page's list over Delete is consumed.
bool TLayerMappingPage::eventFilter(QObject* watched, QEvent* event) {
  const QEvent::Type type = event->type();
  if (watched == FListPanel && type == QEvent::Resize) {
    LayOutListPanel();
    return TLayerPage::eventFilter(watched, event);
  }
  // A filter sees the event before the splitter does. Setting the sizes at once would be undone by
  // the splitter's own layout, so the call is queued.
  if (watched == FSplitter) {
    // After the splitter has divided its new room itself.
    if (type == QEvent::Resize || type == QEvent::Show)
      QMetaObject::invokeMethod(this, [this] { ApplyMappingListHeight(); }, Qt::QueuedConnection);
    return TLayerPage::eventFilter(watched, event);
  }
  // Enter, move and drop events all derive from QDropEvent, which makes the one cast below valid
  // for the three types let through here.
  if (watched != FDeleteButton || (type != QEvent::DragEnter && type != QEvent::DragMove && type != QEvent::Drop))
    return TLayerPage::eventFilter(watched, event);
  // A transformation dropped on the Delete button goes.
  auto* drop = static_cast<QDropEvent*>(event);
  if (static_cast<TTransformListBox*>(FList)->DraggedRow(drop->mimeData()) < 0) return false;
  // IgnoreAction tells the list the drag was no move, so the view does not remove rows itself;
  // DeleteTransformations does it through the document.
  drop->setDropAction(Qt::IgnoreAction);
  drop->accept();
  // The row in the drag only proves where it came from. What is deleted is the current selection.
  if (type == QEvent::Drop) DeleteTransformations();
  return true;
}

}  // namespace zv
