#include "ui/tools/FractalToolForm.h"

#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QCursor>
#include <QDrag>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QPainter>
#include <QStyleOptionToolButton>
#include <QTabWidget>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <utility>

#include "document/FracParReaders.h"
#include "framework/controls/AdvGraphics.h"
#include "framework/GenFileTypes.h"
#include "document/InteractiveFractal.h"
#include "engine/FracImage.h"
#include "engine/FracLayer.h"
#include "engine/FracLayerGroups.h"
#include "foundation/entries/CompEntries.h"
#include "foundation/entries/CompPersistent.h"
#include "framework/GenSetup.h"
#include "framework/controls/AnimCtrls.h"
#include "ui/base/ClipboardManager.h"
#include "framework/controls/Commands.h"
#include "ui/tools/PresetMenus.h"
#include "ui/tools/core/LayerMoveDocument.h"

namespace zv {

// ---- the row painter

namespace {

constexpr const char* MergeModeList =
    "Normal,Multiply,Screen,Overlay,Soft Light,Hard Light,Darken,Lighten,Difference,Hue,Saturation,Color,Luminance,"
    "Addition,Subtraction,HSL Addition,Red,Green,Blue";

QStringList MergeItems(bool anyLayer) {
  if (anyLayer) return QString::fromLatin1(MergeModeList).split(QLatin1Char(','));
  QStringList items = QString::fromStdString(MergeModeCaptions()).split(QLatin1Char(','));
  for (QString& item : items) item.remove(QLatin1Char('"'));
  return items;
}

QImage LayerPreviewImage(TLayer& layer) { return PreviewBitmapImage(layer.Preview()); }

// 0 unchecked, 1 checked but an enclosing group's flag is off, 2 checked.
int ButtonState(TLayerItem& item, int button) {
  if (button == 2) return ItemFlag(item, TItemFlag::Transparent) ? 2 : 0;
  const TItemFlag flag = button == 0 ? TItemFlag::Visible : TItemFlag::Editable;
  if (!ItemFlag(item, flag)) return 0;
  for (TLayerItemList* list = item.GetOwnerList(); list && list->GetGroup(); list = list->GetParentList())
    if (!ItemFlag(*list->GetGroup(), flag)) return 1;
  return 2;
}

// The item, or an enclosing group, has a mask shown alone, and the item is not that mask.
bool GreyedByMaskOnly(TLayerItem& item) {
  if (item.HasMask() == mkMaskOnly) return false;
  if (item.HasMaskOnly()) return true;
  for (TLayerItemList* list = item.GetOwnerList(); list && list->GetGroup(); list = list->GetParentList())
    if (list->GetGroup()->HasMaskOnly()) return true;
  return false;
}

class TLayerRowDelegate : public QStyledItemDelegate {
public:
  TLayerRowDelegate(TFractalToolForm& form, QObject* parent) : QStyledItemDelegate(parent), FForm(form) {}

  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    const int row = index.row();
    TLayerItem* item = FForm.RowItem(row);
    const QPalette& palette = option.palette;
    const QRect r = option.rect;
    const bool selected = option.state & QStyle::State_Selected;
    painter->save();
    painter->fillRect(r, selected ? palette.highlight() : palette.base());
    if (!item) {
      painter->restore();
      return;
    }
    const TMoveRow& info = FForm.Rows()[row];
    // The button columns.
    for (int button = 0; button < 3; ++button) {
      const QRect cell(r.left() + button * TLayerListBox::ButtonWidth, r.top(), TLayerListBox::ButtonWidth, r.height());
      painter->fillRect(cell, palette.button());
      if (button == 0 && item->HasMask() != mkNone) {
        // A mask row shows the connector to its layer instead of a visibility button.
        const bool last = row + 1 >= static_cast<int>(FForm.Rows().size()) || !FForm.Rows()[row + 1].Node->Mask ||
                          FForm.Rows()[row + 1].Node->Parent != info.Node->Parent;
        QPen pen(palette.color(QPalette::Dark), 1, Qt::DotLine);
        painter->setPen(pen);
        const int mid = cell.center().y();
        painter->drawLine(cell.left() + 8, cell.top(), cell.left() + 8, last ? mid : cell.bottom());
        painter->drawLine(cell.left() + 9, mid, cell.left() + 17, mid);
        continue;
      }
      const int state = ButtonState(*item, button);
      const QRect box = cell.adjusted(3, (cell.height() - 13) / 2, -2, 0);
      const QRect glyph(box.left(), box.top(), 13, 13);
      painter->setPen(palette.color(QPalette::Dark));
      painter->setBrush(state == 0 ? palette.button() : palette.base());
      painter->drawRect(glyph);
      if (state != 0) {
        painter->setPen(state == 2 ? palette.color(QPalette::Text) : palette.color(QPalette::Mid));
        static const char* const letters[3] = {"V", "E", "T"};
        painter->drawText(glyph, Qt::AlignCenter, QString::fromLatin1(letters[button]));
      }
    }
    // The margin: a layer's preview, or a group's expand and folder glyphs.
    const int left = r.left() + TLayerListBox::Gutter + info.Indent;
    const int textLeft = TextLeft(row, r);
    if (info.Node->Group) {
      const QRect expand(left + 2, r.center().y() - 9, 18, 18);
      if (row == FForm.HotGroupRow()) {
        // The expand button under the mouse stands out as a hot tool button.
        QStyleOptionToolButton hot;
        hot.initFrom(option.widget);
        hot.rect = expand;
        hot.state = QStyle::State_Enabled | QStyle::State_MouseOver | QStyle::State_Raised | QStyle::State_AutoRaise;
        const QStyle* style = option.widget ? option.widget->style() : QApplication::style();
        style->drawPrimitive(QStyle::PE_PanelButtonTool, &hot, painter, option.widget);
        painter->setPen(palette.color(QPalette::Dark));
        painter->setBrush(Qt::NoBrush);
        painter->drawRect(expand.adjusted(0, 0, -1, -1));
      }
      painter->setPen(palette.color(QPalette::Text));
      painter->setBrush(Qt::NoBrush);
      painter->drawRect(expand.adjusted(4, 4, -5, -5));
      painter->drawLine(expand.left() + 6, expand.center().y(), expand.right() - 6, expand.center().y());
      if (!info.Node->Expanded) painter->drawLine(expand.center().x(), expand.top() + 6, expand.center().x(), expand.bottom() - 6);
      const QRect folder(left + 24, r.center().y() - 6, 14, 11);
      painter->fillRect(folder, QColor(0xE8, 0xC0, 0x50));
      painter->drawRect(folder);
    } else {
      if (auto* layer = dynamic_cast<TLayer*>(item)) {
        const QImage preview = LayerPreviewImage(*layer);
        if (!preview.isNull()) {
          const QRect frame(left + 2, r.top() + (r.height() - preview.height() - 3) / 2 + 1, preview.width() + 2,
                            preview.height() + 2);
          painter->setPen(Qt::black);
          painter->setBrush(Qt::NoBrush);
          painter->drawRect(frame.adjusted(0, 0, -1, -1));
          painter->drawImage(frame.topLeft() + QPoint(1, 1), preview);
        }
      }
    }
    const bool grey = GreyedByMaskOnly(*item);
    if (grey && !selected) painter->fillRect(QRect(textLeft, r.top(), r.right() - textLeft, r.height()), palette.light());
    painter->setPen(grey ? palette.color(QPalette::Disabled, QPalette::Text)
                         : selected ? palette.color(QPalette::HighlightedText)
                                    : palette.color(QPalette::Text));
    painter->drawText(QRect(textLeft, r.top(), r.right() - textLeft, r.height()), Qt::AlignVCenter | Qt::AlignLeft,
                      QString::fromStdString(item->GetCaption()));
    // No line between a row and a following mask of the same parent.
    const bool maskFollows = row + 1 < static_cast<int>(FForm.Rows().size()) && FForm.Rows()[row + 1].Node->Mask &&
                             FForm.Rows()[row + 1].Node->Parent == info.Node->Parent;
    if (!maskFollows) {
      painter->setPen(palette.color(QPalette::Midlight));
      painter->drawLine(r.left() + TLayerListBox::Gutter, r.bottom(), r.right(), r.bottom());
    }
    painter->restore();
  }

  // The rename edits the caption where it stands.
  QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem&, const QModelIndex&) const override {
    auto* editor = new QLineEdit(parent);
    editor->setObjectName(QStringLiteral("RenameEdit"));
    return editor;
  }
  void setEditorData(QWidget* editor, const QModelIndex& index) const override {
    if (TLayerItem* item = FForm.RowItem(index.row()))
      static_cast<QLineEdit*>(editor)->setText(QString::fromStdString(item->GetCaption()));
  }
  void updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    const QRect r = option.rect;
    const int left = FForm.RowItem(index.row()) ? TextLeft(index.row(), r) : r.left() + TLayerListBox::Gutter;
    editor->setGeometry(QRect(left, r.top(), std::max(r.right() + 1 - left, 20), r.height()));
  }
  // The caption goes to the document, not to the list's own text.
  void setModelData(QWidget* editor, QAbstractItemModel*, const QModelIndex&) const override {
    FForm.FinishRename(static_cast<QLineEdit*>(editor)->text());
  }

  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    TInteractiveFractal* document = FForm.Document();
    int previewWidth = 0, previewHeight = 0;
    if (document) LayerPreviewSize(document->GetWidth(), document->GetHeight(), previewWidth, previewHeight);
    return QSize(QStyledItemDelegate::sizeHint(option, index).width(), std::max(previewHeight + 5, 23));
  }

private:
  // Where a row's caption starts: after the buttons, the indent and a group's glyphs or a layer's preview.
  int TextLeft(int row, const QRect& r) const {
    const TMoveRow& info = FForm.Rows()[row];
    const int left = r.left() + TLayerListBox::Gutter + info.Indent;
    if (info.Node->Group) return left + 40;
    TLayerItem* item = FForm.RowItem(row);
    int previewWidth = 0, previewHeight = 0;
    LayerPreviewSize(item->GetWidth(), item->GetHeight(), previewWidth, previewHeight);
    return left + previewWidth + 4 + 4;
  }

  TFractalToolForm& FForm;
};

}  // namespace

// ---- the layer list

TLayerListBox::TLayerListBox(TFractalToolForm& form) : QListWidget(&form), FForm(form) {
  setObjectName(QStringLiteral("LayerList"));
  setSelectionMode(QAbstractItemView::ExtendedSelection);
  setDragEnabled(true);
  setAcceptDrops(true);
  setDropIndicatorShown(true);
  setDragDropMode(QAbstractItemView::DragDrop);
  setUniformItemSizes(true);
  // The expand button under the mouse is drawn hot.
  setMouseTracking(true);
  viewport()->setMouseTracking(true);
  setItemDelegate(new TLayerRowDelegate(form, this));
  // Only the Rename command edits a caption.
  setEditTriggers(QAbstractItemView::NoEditTriggers);
}

TDropPart TLayerListBox::PartAt(const QRect& rowRect, int y) {
  const int quarter = std::max(rowRect.height() / 4, 1);
  if (y < rowRect.top() + quarter) return TDropPart::Top;
  if (y >= rowRect.bottom() + 1 - quarter) return TDropPart::Bottom;
  return y < rowRect.top() + rowRect.height() / 2 ? TDropPart::CentreTop : TDropPart::CentreBottom;
}

void TLayerListBox::mousePressEvent(QMouseEvent* event) {
  FPressPos = event->position().toPoint();
  const QModelIndex index = indexAt(FPressPos);
  if (index.isValid() && event->button() == Qt::LeftButton) {
    const int row = index.row();
    const int x = FPressPos.x();
    TLayerItem* item = FForm.RowItem(row);
    if (item && x < Gutter) {
      // A flag button: the list's selection stays.
      if (!(x / ButtonWidth == 0 && item->HasMask() != mkNone))
        FForm.ButtonClicked(row, x / ButtonWidth, event->modifiers() & Qt::ShiftModifier);
      return;
    }
    const TMoveRow& info = FForm.Rows()[row];
    if (item && info.Node->Group && x >= info.Indent + Gutter + 2 && x < info.Indent + Gutter + 18) {
      FForm.ToggleExpanded(row);
      return;
    }
  }
  QListWidget::mousePressEvent(event);
}

void TLayerListBox::TrackHotGroup(const QPoint& point) {
  const QModelIndex index = indexAt(point);
  int hot = -1;
  if (index.isValid() && FForm.RowItem(index.row())) {
    const TMoveRow& info = FForm.Rows()[index.row()];
    if (info.Node->Group && point.x() >= info.Indent + Gutter + 2 && point.x() < info.Indent + Gutter + 18) hot = index.row();
  }
  FForm.SetHotGroupRow(hot);
}

void TLayerListBox::mouseMoveEvent(QMouseEvent* event) {
  TrackHotGroup(event->position().toPoint());
  QListWidget::mouseMoveEvent(event);
}

bool TLayerListBox::viewportEvent(QEvent* event) {
  if (event->type() == QEvent::Leave) FForm.SetHotGroupRow(-1);
  return QListWidget::viewportEvent(event);
}

bool TLayerListBox::event(QEvent* event) {
  // Shift+Alt keys are the window's commands, arrows included: the view would take them as moves.
  if (event->type() == QEvent::ShortcutOverride) {
    const auto* key = static_cast<QKeyEvent*>(event);
    if ((key->modifiers() & (Qt::ShiftModifier | Qt::AltModifier)) == (Qt::ShiftModifier | Qt::AltModifier)) {
      event->ignore();
      return true;
    }
  }
  return QListWidget::event(event);
}

void TLayerListBox::startDrag(Qt::DropActions) {
  if (!FForm.Document()) return;
  auto* data = new QMimeData;
  data->setData(QString::fromLatin1(LayerDragFormat), QByteArray::number(reinterpret_cast<quintptr>(&FForm)));
  // Fractal windows take the text: they paste the layers.
  data->setText(QString::fromStdString(FForm.SelectedLayersText()));
  auto* drag = new QDrag(this);
  drag->setMimeData(data);
  drag->exec(Qt::MoveAction | Qt::CopyAction, Qt::MoveAction);
}

bool TLayerListBox::DropTarget(QDropEvent* event, int32_t& row, TDropPart& part) const {
  if (event->source() != this || !event->mimeData()->hasFormat(QString::fromLatin1(LayerDragFormat))) return false;
  const QPoint point = event->position().toPoint();
  const QModelIndex index = indexAt(point);
  if (!index.isValid()) {
    row = -1;
    part = TDropPart::Bottom;
  } else {
    row = index.row();
    part = PartAt(visualRect(index), point.y());
  }
  return true;
}

void TLayerListBox::dragEnterEvent(QDragEnterEvent* event) {
  if (event->source() == this && event->mimeData()->hasFormat(QString::fromLatin1(LayerDragFormat)))
    event->acceptProposedAction();
  else
    event->ignore();
}

void TLayerListBox::dragMoveEvent(QDragMoveEvent* event) {
  int32_t row = -1;
  TDropPart part = TDropPart::Bottom;
  if (DropTarget(event, row, part) && FForm.CanDrop(row, part)) {
    event->setDropAction(Qt::MoveAction);
    event->accept();
  } else {
    event->ignore();
  }
}

void TLayerListBox::dropEvent(QDropEvent* event) {
  int32_t row = -1;
  TDropPart part = TDropPart::Bottom;
  if (!DropTarget(event, row, part)) return event->ignore();
  event->setDropAction(Qt::IgnoreAction);  // the move is ours; the view removes nothing
  event->accept();
  FForm.Drop(row, part);
}

void TLayerListBox::contextMenuEvent(QContextMenuEvent* event) {
  if (FForm.LayerMenu()) FForm.LayerMenu()->popup(event->globalPos());
}

// ---- the window

TFractalToolForm::TFractalToolForm(TToolPanel* panel) : TDocumentToolForm(panel), FCommands(new TCommandSet(this)) {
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
  // No caption or unit is cut: the window is as wide as its widest page needs.
  setMinimumWidth(std::max(minimumWidth(), FPages->minimumSizeHint().width()));
  connect(FPages, &QTabWidget::currentChanged, this, [this] { Refresh(); });
  FPreviewTimer.setInterval(3000);
  connect(&FPreviewTimer, &QTimer::timeout, this, [this] { PreviewTick(); });
  resize(260, 330);
  ReadSettings();
  ClipboardManager().Add(MakeMethod<&TFractalToolForm::ClipboardChanged>(this));
  FInputDelay = ConfigManager().General->ToolInputDelay;
  ConfigManager().Add(MakeMethod<&TFractalToolForm::SettingsChanged>(this));
  Refresh();
}

TFractalToolForm::~TFractalToolForm() {
  ConfigManager().Remove(MakeMethod<&TFractalToolForm::SettingsChanged>(this));
  ClipboardManager().Remove(MakeMethod<&TFractalToolForm::ClipboardChanged>(this));
  FPreviewTimer.stop();
  WriteSettings();
}

void TFractalToolForm::ReadSettings() {
  TSerializerRef reader = ConfigManager().OpenFormReader("FractalToolForm");
  if (!reader) return;
  FImage->ReadSettings(*reader);
  FComments->ReadSettings(*reader);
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

const std::string FractalPropertiesPrefix = "FractalProperties.";

// "Opacity10" .. "Opacity100": the keys that set the active item's opacity.
std::string OpacityCommand(int percent) { return "Opacity" + std::to_string(percent); }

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

QAction* TFractalToolForm::Command(const char* name) const {
  // The name of its menu item ("MoveUpItem") or its own ("MoveUp", "NextItem").
  const std::string id = FractalPropertiesPrefix + name;
  if (QAction* action = FCommands->Find(id)) return action;
  return id.size() > 4 && id.ends_with("Item") ? FCommands->Find(id.substr(0, id.size() - 4)) : nullptr;
}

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
  FOpacityBar->OnPaintInterior = [this](QPainter& painter, const QRect& interior) {
    const bool enabled = Document() && FOpacityBar->isEnabled();
    if (!enabled) {
      painter.fillRect(interior, palette().button());
      return;
    }
    const int w = std::max(interior.width(), 1);
    for (int x = interior.left(); x <= interior.right(); ++x) {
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
    painter.drawText(interior.adjusted(0, 0, -1, 0), Qt::AlignRight | Qt::AlignVCenter,
                     QString::number(FOpacityBar->Position()) + QLatin1Char('%'));
  };
  FMergeAdapter = CreateOrdinalDirectAdapter(FMergeBox, nullptr, 0, 19, [this](IAnimationScalarSubject*, int32_t value) {
    WriteSelected(false, value + FMergeOffset);
  });
  FOpacityAdapter = CreateOrdinalDirectAdapter(FOpacityBar, nullptr, 0, 100, [this](IAnimationScalarSubject*, int32_t value) {
    WriteSelected(true, value);
  });
  // Each control's animation marker sits left of it, inside the page and clear of the merge mode box.
  top->setContentsMargins(AnimationIndicatorRoom, 0, 0, 0);
  top->setSpacing(AnimationIndicatorRoom + 2);
  top->addWidget(FMergeBox, 1);
  top->addWidget(FOpacityBar, 1);
  column->addLayout(top);
  FList = new TLayerListBox(*this);
  column->addWidget(FList, 1);
  connect(FList, &QListWidget::itemSelectionChanged, this, [this] { ListSelectionChanged(); });
  connect(FList, &QListWidget::itemDoubleClicked, this, [this] { RenameClick(); });

  // Commands, their keys and the menu. The keys act anywhere inside the window, not in the window it
  // is docked in.
  const auto command = [this](const std::string& name, std::function<void()> handler) {
    QAction* action = FCommands->Add(FractalPropertiesPrefix + name, std::move(handler));
    action->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    addAction(action);
    return action;
  };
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
  for (int percent = 10; percent <= 100; percent += 10)
    command(OpacityCommand(percent), [this, percent] { SetOpacity(percent, false); });
  command("OpacityDown", [this] { SetOpacity(-1, true); });
  command("OpacityUp", [this] { SetOpacity(1, true); });
  command("MergeMode", [this] { FMergeBox->setFocus(); });

  // The Add button's menu and the layer menu's Add submenu end in the layer presets.
  FAddMenu = new QMenu(this);
  FAddMenu->setObjectName(QStringLiteral("AddMenu"));
  FAddMenu->addActions({duplicate, asMask, group});
  AddPresetSection(*FAddMenu, ftLayerPreset, [this](int32_t tag, const std::string& caption) { AddPreset(tag, caption); });
  FLayerMenu = new QMenu(this);
  FLayerMenu->setObjectName(QStringLiteral("LayerMenu"));
  QMenu* addSubmenu = FLayerMenu->addMenu(QStringLiteral("&Add"));
  addSubmenu->setObjectName(QStringLiteral("AddSubmenu"));
  AddPresetSection(*addSubmenu, ftLayerPreset, [this](int32_t tag, const std::string& caption) { AddPreset(tag, caption); });
  FLayerMenu->addActions({duplicate, asMask, group, remove, rename});
  FLayerMenu->addSeparator();
  FLayerMenu->addActions({up, down});
  FLayerMenu->addSeparator();
  FLayerMenu->addActions({visible, editable, transparent, mask, maskOnly});
  FLayerMenu->addSeparator();
  FLayerMenu->addActions({copy, paste});

  auto* buttons = new QHBoxLayout;
  const auto makeButton = [&](const char* name, QAction* action, const QString& text) {
    auto* button = new QToolButton(page);
    button->setObjectName(QString::fromLatin1(name));
    button->setText(text);
    button->setToolTip(action->text().remove(QLatin1Char('&')));
    button->setAutoRaise(true);
    connect(button, &QToolButton::clicked, action, &QAction::trigger);
    buttons->addWidget(button);
    return button;
  };
  FAddButton = makeButton("AddButton", duplicate, QStringLiteral("Add"));
  FAddButton->setMenu(FAddMenu);
  FAddButton->setPopupMode(QToolButton::MenuButtonPopup);
  FGroupButton = makeButton("NewGroupButton", group, QStringLiteral("Group"));
  FMaskButton = makeButton("MaskButton", mask, QStringLiteral("Mask"));
  FMaskOnlyButton = makeButton("MaskOnlyButton", maskOnly, QStringLiteral("Only"));
  FMaskButton->setCheckable(true);
  FMaskOnlyButton->setCheckable(true);
  buttons->addStretch(1);
  FDeleteButton = makeButton("DeleteButton", remove, QStringLiteral("Delete"));
  FDeleteButton->setAcceptDrops(true);
  FDeleteButton->installEventFilter(this);
  column->addLayout(buttons);
  return page;
}

bool TFractalToolForm::eventFilter(QObject* watched, QEvent* event) {
  if (watched == FDeleteButton) {
    // A layer dragged onto the Delete button deletes the selection.
    if (event->type() == QEvent::DragEnter || event->type() == QEvent::DragMove) {
      auto* drag = static_cast<QDragMoveEvent*>(event);
      if (drag->source() == FList && drag->mimeData()->hasFormat(QString::fromLatin1(LayerDragFormat)) &&
          FRows.size() > 1) {
        drag->acceptProposedAction();
        return true;
      }
    } else if (event->type() == QEvent::Drop) {
      auto* drop = static_cast<QDropEvent*>(event);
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

bool TFractalToolForm::RowsValid() const {
  TInteractiveFractal* document = Document();
  return document && document == FRowsDocument && document->GetLayers().GetStructureChanges() == FRowsStructure;
}

void TFractalToolForm::SetHotGroupRow(int row) {
  if (row == FHotGroupRow) return;
  // The margins of the row that was hot and of the one that is now.
  for (int repaint : {FHotGroupRow, row})
    if (QListWidgetItem* item = repaint >= 0 ? FList->item(repaint) : nullptr) FList->viewport()->update(FList->visualItemRect(item));
  FHotGroupRow = row;
}

TLayerItem* TFractalToolForm::RowItem(int row) const {
  if (!RowsValid() || row < 0 || row >= static_cast<int>(FRows.size())) return nullptr;
  return static_cast<TLayerItem*>(FRows[row].Node->Tag);
}

void TFractalToolForm::Refresh() {
  if (FFilling) return;
  const TRestoreValue filling(FFilling, true);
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

void TFractalToolForm::FillLayers() {
  TInteractiveFractal* document = Document();
  TLayerItem* active = document ? document->GetActiveItem() : nullptr;
  auto* layer = dynamic_cast<TLayer*>(active);
  const bool has = document != nullptr;
  FList->setEnabled(has);
  FAddButton->setEnabled(has);
  FGroupButton->setEnabled(has);
  for (const char* name : {"Duplicate", "DuplicateAsMask", "NewGroup", "Rename", "Copy",
                           "Editable", "Transparent", "PreviousItem", "NextItem"})
    Command(name)->setEnabled(has);
  Command("DuplicateAsMask")->setEnabled(layer != nullptr);
  const bool canDelete = has && document->CanDeleteSelected();
  Command("Delete")->setEnabled(canDelete);
  FDeleteButton->setEnabled(canDelete);
  Command("Paste")->setEnabled(has && ClipboardManager().Kind() == ckLayer);
  const bool canMask = has && CanUseAsMask(*document);
  const bool isMask = active && active->HasMask() != mkNone;
  Command("UseAsMask")->setEnabled(canMask);
  FMaskButton->setEnabled(canMask);
  Command("ShowMaskOnly")->setEnabled(isMask);
  FMaskOnlyButton->setEnabled(isMask);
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
  if (mergeText != FMergeItemsText) {
    FMergeItemsText = mergeText;
    FMergeBox->clear();
    FMergeBox->addItems(mergeItems);
  }
  FMergeOffset = anyLayer ? 1 : 0;
  InsideUpdate(*FMergeAdapter, [&] {
    InsideUpdate(*FOpacityAdapter, [&] {
      for (const TMoveRow& row : FRows) {
        if (!row.Node->Selected || row.Node->Mask) continue;
        auto* item = static_cast<TLayerItem*>(row.Node->Tag);
        FMergeAdapter->AddValue(std::max(item->GetMergeMode() - FMergeOffset, 0));
        FOpacityAdapter->AddValue(item->GetOpacity());
      }
    });
  });
  FOpacityBar->InteriorChanged();

  // The list's items, in place when their number stays.
  const QSignalBlocker blocker(FList);
  const int count = static_cast<int>(FRows.size());
  if (FList->count() != count) {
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
    if (FRows[i].Node->Tag == active) FList->setCurrentItem(item, QItemSelectionModel::NoUpdate);
  }
  FList->doItemsLayout();
  // The rows may have moved under a resting mouse.
  FList->TrackHotGroup(FList->underMouse() ? FList->viewport()->mapFromGlobal(QCursor::pos()) : QPoint(-1, -1));
  FList->viewport()->update();
  if (document) {
    Command("MoveUp")->setEnabled(MoveSelectedLayersBy(*document, -1, false));
    Command("MoveDown")->setEnabled(MoveSelectedLayersBy(*document, 1, false));
  } else {
    Command("MoveUp")->setEnabled(false);
    Command("MoveDown")->setEnabled(false);
  }
}

void TFractalToolForm::SettingsChanged(TObject*) {
  const int delay = ConfigManager().General->ToolInputDelay;
  if (delay == FInputDelay) return;
  FInputDelay = delay;
  for (QWidget* widget : findChildren<QWidget*>())
    if (auto* input = dynamic_cast<TAdvInputControl*>(widget)) input->SetDelay(delay);
}

void TFractalToolForm::ClipboardChanged(TObject*) {
  if (FPages->currentIndex() == 0) Refresh();
}

void TFractalToolForm::PreviewTick() {
  TInteractiveFractal* document = Document();
  if (!document || document->IsUpdating()) return;
  if (FPages->currentIndex() == 0)
    FList->viewport()->update();
  else if (FPages->currentIndex() == 2)
    Refresh();
}

// ---- list events

void TFractalToolForm::ButtonClicked(int row, int button, bool shift) {
  TInteractiveFractal* document = Document();
  TLayerItem* item = RowItem(row);
  if (!document || !item || button < 0 || button > 2) return;
  const TItemFlag flag = button == 0 ? TItemFlag::Visible : button == 1 ? TItemFlag::Editable : TItemFlag::Transparent;
  if (flag == TItemFlag::Transparent && !dynamic_cast<TLayer*>(item)) return;
  SetItemFlag(*document, *item, flag, shift ? true : !ItemFlag(*item, flag), shift && button < 2);
  Refresh();
}

void TFractalToolForm::ToggleExpanded(int row) {
  TInteractiveFractal* document = Document();
  auto* group = dynamic_cast<TLayerGroup*>(RowItem(row));
  if (!document || !group) return;
  const int focused = FList->currentRow();
  const bool wasCollapsed = !group->IsExpanded();
  bool focusInside = false;
  if (!wasCollapsed && focused > row)
    for (int r = focused; r >= 0 && r < static_cast<int>(FRows.size()); r = FRows[r].ParentRow)
      if (FRows[r].ParentRow == row) focusInside = true;
  InsideFractalUpdate(*document, {}, [&] {
    group->SetExpanded(wasCollapsed);
    if (focusInside) {
      for (int i = 0; i < document->GetFlatList().Count(); ++i) document->GetFlatList().Items(i)->SetSelected(false);
      group->SetSelected(true);
      document->SetActiveLayer(group->GetFlatIndex());
    }
  });
  Refresh();
}

void TFractalToolForm::ListSelectionChanged() {
  TInteractiveFractal* document = Document();
  if (FFilling || !document || !RowsValid()) return;
  const int focused = FList->currentRow();
  TLayerItem* active = RowItem(focused);
  InsideFractalUpdate(*document, {}, [&] {
    TLayerItem* firstSelected = nullptr;
    for (int i = 0; i < FList->count(); ++i) {
      TLayerItem* item = RowItem(i);
      const bool selected = FList->item(i)->isSelected();
      item->SetSelected(selected);
      if (selected && !firstSelected) firstSelected = item;
    }
    if (active && !active->IsSelected()) {
      if (firstSelected)
        active = firstSelected;
      else
        active->SetSelected(true);
    }
    if (!active) active = firstSelected;
    if (active) document->SetActiveLayer(active->GetFlatIndex());
  });
  Refresh();
}

bool TFractalToolForm::CanDrop(int32_t row, TDropPart part) {
  TInteractiveFractal* document = Document();
  return document && RowsValid() && MoveSelectedLayers(*document, row, part, false);
}

void TFractalToolForm::Drop(int32_t row, TDropPart part) {
  if (!CanDrop(row, part)) return;
  MoveSelectedLayers(*Document(), row, part, true);
  Refresh();
}

std::string TFractalToolForm::SelectedLayersText() {
  TInteractiveFractal* document = Document();
  if (!document) return {};
  TParWriter writer;
  writer.SetValueOnly(!document->GetAnimationController().GetAnimationMode());
  document->SaveToParWriter(writer, sfSelectedLayers | sfFileNamesOnly);
  TEntryWriter entries;
  writer.SetPosition(0);
  entries.AppendEntry(writer, "Layers", false, ecPlain, {});
  return entries.GetText();
}

void TFractalToolForm::DeleteSelected() {
  TInteractiveFractal* document = Document();
  if (!document || !document->CanDeleteSelected()) return;
  document->DeleteSelectedLayers();
  Refresh();
}

// ---- layer commands

void TFractalToolForm::DuplicateClick() {
  if (TInteractiveFractal* document = Document()) DuplicateActiveItem(*document);
  Refresh();
}

void TFractalToolForm::DuplicateAsMaskClick() {
  if (TInteractiveFractal* document = Document()) DuplicateActiveAsMask(*document);
  Refresh();
}

void TFractalToolForm::NewGroupClick() {
  if (TInteractiveFractal* document = Document()) NewGroupItem(*document);
  Refresh();
}

void TFractalToolForm::DeleteClick() { DeleteSelected(); }

void TFractalToolForm::RenameClick() {
  TInteractiveFractal* document = Document();
  TLayerItem* active = document ? document->GetActiveItem() : nullptr;
  if (!active) return;
  for (int row = 0; row < FList->count(); ++row) {
    if (RowItem(row) != active) continue;
    QListWidgetItem* item = FList->item(row);
    FRenameDocument = document;
    FRenameItem = active;
    item->setFlags(item->flags() | Qt::ItemIsEditable);
    FList->setCurrentItem(item, QItemSelectionModel::NoUpdate);
    FList->scrollToItem(item);
    FList->editItem(item);
    return;
  }
}

void TFractalToolForm::FinishRename(const QString& text) {
  TInteractiveFractal* document = std::exchange(FRenameDocument, nullptr);
  TLayerItem* item = std::exchange(FRenameItem, nullptr);
  const std::string caption = text.trimmed().toStdString();
  if (!item || caption.empty() || Document() != document || document->GetActiveItem() != item) return;
  RenameItem(*document, *item, caption);
  // The list is refreshed once its editor has closed.
  QMetaObject::invokeMethod(this, [this] { Refresh(); }, Qt::QueuedConnection);
}

void TFractalToolForm::MoveUpClick() {
  if (TInteractiveFractal* document = Document()) MoveSelectedLayersBy(*document, -1);
  Refresh();
}

void TFractalToolForm::MoveDownClick() {
  if (TInteractiveFractal* document = Document()) MoveSelectedLayersBy(*document, 1);
  Refresh();
}

void TFractalToolForm::VisibleClick() {
  TInteractiveFractal* document = Document();
  TLayerItem* active = document ? document->GetActiveItem() : nullptr;
  if (active && active->HasMask() == mkNone) SetItemFlag(*document, *active, TItemFlag::Visible, !active->IsVisible());
  Refresh();
}

void TFractalToolForm::EditableClick() {
  TInteractiveFractal* document = Document();
  if (TLayerItem* active = document ? document->GetActiveItem() : nullptr)
    SetItemFlag(*document, *active, TItemFlag::Editable, !active->IsEditable());
  Refresh();
}

void TFractalToolForm::TransparentClick() {
  TInteractiveFractal* document = Document();
  if (auto* layer = document ? dynamic_cast<TLayer*>(document->GetActiveItem()) : nullptr)
    SetItemFlag(*document, *layer, TItemFlag::Transparent, !layer->IsTransparent());
  Refresh();
}

void TFractalToolForm::UseAsMaskClick() {
  if (TInteractiveFractal* document = Document()) ToggleUseAsMask(*document);
  Refresh();
}

void TFractalToolForm::ShowMaskOnlyClick() {
  if (TInteractiveFractal* document = Document()) ToggleShowMaskOnly(*document);
  Refresh();
}

void TFractalToolForm::CopyClick() {
  if (Document()) ClipboardManager().SetText(SelectedLayersText(), ckLayer);
  Refresh();
}

void TFractalToolForm::PasteClick() {
  TInteractiveFractal* document = Document();
  if (!document || ClipboardManager().Kind() != ckLayer) return;
  auto reader = TInteractiveParReader::CreateFromText(ClipboardManager().GetText());
  reader->SetValueOnly(!document->GetAnimationController().GetAnimationMode());
  InsideFractalUpdate(*document, "Paste Layers", [&] { document->PasteLayers(*reader); });
  reader->ShowWarnings();
  Refresh();
}

void TFractalToolForm::AddPreset(int32_t tag, const std::string& caption) {
  TInteractiveFractal* document = Document();
  if (!document) return;
  // Inserted as new layers, never read over the selected ones.
  std::unique_ptr<TInteractiveParReader> reader = OpenPresetReader(ftLayerPreset, tag);
  InsideFractalUpdate(*document, caption, [&] { document->PasteLayers(*reader); });
  reader->ShowWarnings();
  Refresh();
}

void TFractalToolForm::StepActiveItem(int direction) {
  TInteractiveFractal* document = Document();
  if (!document || FRows.empty()) return;
  const int count = static_cast<int>(FRows.size());
  int row = FList->currentRow();
  row = row < 0 ? 0 : (row + direction + count) % count;
  FList->setCurrentRow(row, QItemSelectionModel::ClearAndSelect);
}

void TFractalToolForm::PreviousItemClick() { StepActiveItem(-1); }
void TFractalToolForm::NextItemClick() { StepActiveItem(1); }

void TFractalToolForm::SetOpacity(int32_t value, bool relative) {
  TInteractiveFractal* document = Document();
  TLayerItem* active = document ? document->GetActiveItem() : nullptr;
  if (!active) return;
  const TIntfRef<IOrdinalValue> opacity = QueryIntf<IOrdinalValue>(active->GetOpacityValue());
  if (!opacity) return;
  const int32_t target = std::clamp(relative ? opacity->GetValue() + value : value, 0, 100);
  if (target == opacity->GetValue()) return;
  InsideFractalUpdate(*document, {}, [&] { opacity->SetValue(target); });
  Refresh();
}

void TFractalToolForm::WriteSelected(bool opacity, int32_t value) {
  TInteractiveFractal* document = Document();
  if (!document || !RowsValid()) return;
  InsideFractalUpdate(*document, {}, [&] {
    for (const TMoveRow& row : FRows) {
      if (!row.Node->Selected || row.Node->Mask) continue;
      auto* item = static_cast<TLayerItem*>(row.Node->Tag);
      const TIntfRef<IOrdinalValue> target =
          QueryIntf<IOrdinalValue>(opacity ? item->GetOpacityValue() : item->GetMergeModeValue());
      if (target && target->IsInRange(value) && target->GetValue() != value) target->SetValue(value);
    }
  });
  Refresh();
}

void InstallFractalPropertiesWindow() {
  RegisterFractalPropertiesCommands();
  RegisterToolWindow<TFractalToolForm>(QStringLiteral("Fractal Properties"), false, "FractalProperties");
}

}  // namespace zv
