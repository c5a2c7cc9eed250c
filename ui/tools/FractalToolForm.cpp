#include "ui/tools/FractalToolForm.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QDrag>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSplitter>
#include <QTabWidget>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <cstdio>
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
#include "framework/AdvMessageHook.h"
#include "framework/GenSetup.h"
#include "framework/controls/AnimCtrls.h"
#include "ui/base/ClipboardManager.h"
#include "ui/base/Commands.h"
#include "ui/tools/PresetMenus.h"
#include "ui/tools/core/LayerMoveDocument.h"

namespace zv {

// ---- image size arithmetic

namespace {

std::optional<long double> ParseNumber(const std::string& text) {
  const QString trimmed = QString::fromStdString(text).trimmed();
  bool ok = false;
  const double value = trimmed.toDouble(&ok);
  if (!ok || !std::isfinite(value)) return std::nullopt;
  return value;
}

std::string FormatNumber(long double value) {
  // Up to four decimals, trailing zeros dropped, as a user types them.
  char text[64];
  std::snprintf(text, sizeof text, "%.4Lf", value);
  std::string result = text;
  while (!result.empty() && result.back() == '0') result.pop_back();
  if (!result.empty() && result.back() == '.') result.pop_back();
  return result;
}

}  // namespace

std::string ImageSideText(int32_t pixels, int unit, long double resolution) {
  if (unit == puInch && resolution > 0) return FormatNumber(pixels / resolution);
  if (unit == puCm && resolution > 0) return FormatNumber(pixels * 2.54L / resolution);
  return std::to_string(pixels);
}

std::optional<int32_t> ImageSideFromText(const std::string& text, int unit, long double resolution, int32_t maximum) {
  long double pixels = 0;
  if (unit == puPixels) {
    bool ok = false;
    const qlonglong value = QString::fromStdString(text).trimmed().toLongLong(&ok);
    if (!ok) return std::nullopt;
    pixels = static_cast<long double>(value);
  } else {
    const std::optional<long double> value = ParseNumber(text);
    if (!value) return std::nullopt;
    pixels = std::round(unit == puInch ? *value * resolution : *value * resolution / 2.54L);
  }
  if (!(pixels >= 1 && pixels <= maximum)) return std::nullopt;
  return static_cast<int32_t>(pixels);
}

std::optional<int32_t> AspectKeptSide(int32_t side, int32_t oldSide, int32_t otherSide, int32_t otherMaximum) {
  if (oldSide <= 0) return std::nullopt;
  const int64_t other = std::max<int64_t>(int64_t{otherSide} * side / oldSide, 1);
  if (other > otherMaximum) return std::nullopt;
  return static_cast<int32_t>(other);
}

std::optional<long double> ResolutionFromText(const std::string& text, int unit) {
  std::optional<long double> value = ParseNumber(text);
  if (!value) return std::nullopt;
  if (unit == rpPerCm) *value *= 2.54L;
  if (!(*value >= 1 && *value <= 10000)) return std::nullopt;
  return value;
}

std::string ResolutionText(long double perInch, int unit) {
  return FormatNumber(unit == rpPerCm ? perInch / 2.54L : perInch);
}

std::string ImageMemoryText(int32_t width, int32_t height, int32_t itemCount) {
  const int64_t bytes = int64_t{width} * height * (2 * int64_t{itemCount} + 5);
  char text[64];
  std::snprintf(text, sizeof text, "%.2f MB", static_cast<double>(bytes) / 1000000.0);
  return text;
}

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

QImage PictureImage(const uint32_t* pixels, int width, int height) {
  QImage image(width, height, QImage::Format_RGB32);
  for (int y = 0; y < height; ++y)
    std::copy(pixels + static_cast<size_t>(y) * width, pixels + static_cast<size_t>(y + 1) * width,
              reinterpret_cast<uint32_t*>(image.scanLine(y)));
  return image;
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
  setMouseTracking(true);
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
  FPages->addTab(MakeImagePage(), QStringLiteral("Image"));
  FPages->addTab(MakeHistoryPage(), QStringLiteral("History"));
  FPages->addTab(MakeCommentsPage(), QStringLiteral("Comments"));
  // No caption or unit is cut: the window is as wide as its widest page needs.
  setMinimumWidth(std::max(minimumWidth(), FPages->minimumSizeHint().width()));
  connect(FPages, &QTabWidget::currentChanged, this, [this] { Refresh(); });
  FPreviewTimer.setInterval(3000);
  connect(&FPreviewTimer, &QTimer::timeout, this, [this] { PreviewTick(); });
  resize(260, 330);
  ReadSettings();
  ClipboardManager().Add(MakeMethod<&TFractalToolForm::ClipboardChanged>(this));
  Refresh();
}

TFractalToolForm::~TFractalToolForm() {
  ClipboardManager().Remove(MakeMethod<&TFractalToolForm::ClipboardChanged>(this));
  FPreviewTimer.stop();
  WriteSettings();
}

void TFractalToolForm::ReadSettings() {
  TSerializerRef reader = ConfigManager().OpenFormReader("FractalToolForm");
  if (!reader) return;
  const auto clampedIndex = [](int32_t value, const QComboBox* box) { return std::clamp(value, 0, box->count() - 1); };
  FAspectCheck->setChecked((*reader).SerializeIntegerValue("MaintainAspect", 1, 1) != 0);
  FUnitBox->setCurrentIndex(clampedIndex((*reader).SerializeIntegerValue("PixelUnits", 0, 0), FUnitBox));
  FResolutionUnitBox->setCurrentIndex(
      clampedIndex((*reader).SerializeIntegerValue("ResolutionUnits", 0, 0), FResolutionUnitBox));
  const int total = std::max(FCommentsSplitter->height(), 200);
  const int credits = std::clamp((*reader).SerializeIntegerValue("CreditsHeight", 79, 79), 55, std::max(total - 70, 55));
  FCommentsSplitter->setSizes({credits, std::max(total - credits, 1)});
  FPages->setCurrentIndex(std::clamp((*reader).SerializeIntegerValue("ActivePage", 0, 0), 0, FPages->count() - 1));
}

void TFractalToolForm::WriteSettings() {
  TSerializerRef writer = ConfigManager().OpenFormWriter("FractalToolForm");
  if (!writer) return;
  (*writer).SerializeIntegerValue("ActivePage", FPages->currentIndex(), 0);
  (*writer).SerializeIntegerValue("MaintainAspect", FAspectCheck->isChecked() ? 1 : 0, 1);
  (*writer).SerializeIntegerValue("PixelUnits", FUnitBox->currentIndex(), 0);
  (*writer).SerializeIntegerValue("ResolutionUnits", FResolutionUnitBox->currentIndex(), 0);
  (*writer).SerializeIntegerValue("CreditsHeight", FCommentsSplitter->sizes().value(0, 79), 79);
  (*writer).Flush();
}

namespace {

const char* const FractalPropertiesPrefix = "FractalProperties.";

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
  });
}

}  // namespace

QAction* TFractalToolForm::Command(const char* name) const {
  // The name of its menu item ("MoveUpItem") or its own ("MoveUp", "NextItem").
  const std::string id = std::string(FractalPropertiesPrefix) + name;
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
  const auto command = [this](const char* name, void (TFractalToolForm::*slot)()) {
    QAction* action = FCommands->Add(std::string(FractalPropertiesPrefix) + name, [this, slot] { (this->*slot)(); });
    action->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    addAction(action);
    return action;
  };
  const auto shiftAlt = [](int key) { return QKeySequence(Qt::SHIFT | Qt::ALT | key); };
  QAction* duplicate = command("Duplicate", &TFractalToolForm::DuplicateClick);
  QAction* asMask = command("DuplicateAsMask", &TFractalToolForm::DuplicateAsMaskClick);
  QAction* group = command("NewGroup", &TFractalToolForm::NewGroupClick);
  QAction* remove = command("Delete", &TFractalToolForm::DeleteClick);
  QAction* rename = command("Rename", &TFractalToolForm::RenameClick);
  QAction* up = command("MoveUp", &TFractalToolForm::MoveUpClick);
  QAction* down = command("MoveDown", &TFractalToolForm::MoveDownClick);
  QAction* visible = command("Visible", &TFractalToolForm::VisibleClick);
  QAction* editable = command("Editable", &TFractalToolForm::EditableClick);
  QAction* transparent = command("Transparent", &TFractalToolForm::TransparentClick);
  QAction* mask = command("UseAsMask", &TFractalToolForm::UseAsMaskClick);
  QAction* maskOnly = command("ShowMaskOnly", &TFractalToolForm::ShowMaskOnlyClick);
  QAction* copy = command("Copy", &TFractalToolForm::CopyClick);
  QAction* paste = command("Paste", &TFractalToolForm::PasteClick);
  command("PreviousItem", &TFractalToolForm::PreviousItemClick);
  command("NextItem", &TFractalToolForm::NextItemClick);
  // Shift+Alt+1 .. 9 set 10 .. 90 percent, Shift+Alt+0 100; Left and Right step by one.
  for (int digit = 0; digit <= 9; ++digit) {
    auto* action = new QAction(this);
    action->setShortcut(shiftAlt(Qt::Key_0 + digit));
    action->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    addAction(action);
    connect(action, &QAction::triggered, this, [this, digit] { SetOpacity(digit == 0 ? 100 : digit * 10, false); });
  }
  for (const int step : {-1, 1}) {
    auto* action = new QAction(this);
    action->setShortcut(shiftAlt(step < 0 ? Qt::Key_Left : Qt::Key_Right));
    action->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    addAction(action);
    connect(action, &QAction::triggered, this, [this, step] { SetOpacity(step, true); });
  }
  auto* focusMerge = new QAction(this);
  focusMerge->setShortcut(shiftAlt(Qt::Key_M));
  focusMerge->setShortcutContext(Qt::WidgetWithChildrenShortcut);
  addAction(focusMerge);
  connect(focusMerge, &QAction::triggered, this, [this] { FMergeBox->setFocus(); });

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

QWidget* TFractalToolForm::MakeImagePage() {
  auto* page = new QWidget(FPages);
  auto* grid = new QGridLayout(page);
  grid->setContentsMargins(6, 6, 6, 6);
  const auto editableBox = [page](const char* name, const QStringList& items) {
    auto* box = new QComboBox(page);
    box->setObjectName(QString::fromLatin1(name));
    GiveEditField(*box);
    box->setInsertPolicy(QComboBox::NoInsert);
    box->addItems(items);
    return box;
  };
  FWidthBox = editableBox("WidthBox", {"320", "640", "800", "1024", "1280", "1600", "2048"});
  FHeightBox = editableBox("HeightBox", {"200", "240", "480", "600", "768", "1024", "1200", "2048"});
  FUnitBox = new QComboBox(page);
  FUnitBox->setObjectName(QStringLiteral("UnitBox"));
  FUnitBox->addItems({"pixels", "inch", "cm"});
  FAspectCheck = new QCheckBox(QStringLiteral("&Maintain aspect ratio"), page);
  FAspectCheck->setObjectName(QStringLiteral("AspectCheck"));
  FAspectCheck->setChecked(true);
  FResolutionBox = editableBox("ResolutionBox", {"72", "150", "180", "300", "360", "600", "720"});
  FResolutionUnitBox = new QComboBox(page);
  FResolutionUnitBox->setObjectName(QStringLiteral("ResolutionUnitBox"));
  FResolutionUnitBox->addItems({"pixels / inch", "pixels / cm"});
  FGammaBox = editableBox("GammaBox", {"1.0", "2.5"});
  FMemoryLabel = new QLabel(page);
  FMemoryLabel->setObjectName(QStringLiteral("MemoryLabel"));
  grid->addWidget(new QLabel(QStringLiteral("Width:"), page), 0, 0);
  grid->addWidget(FWidthBox, 0, 1);
  grid->addWidget(FUnitBox, 0, 2, 2, 1, Qt::AlignVCenter);
  grid->addWidget(new QLabel(QStringLiteral("Height:"), page), 1, 0);
  grid->addWidget(FHeightBox, 1, 1);
  grid->addWidget(FAspectCheck, 2, 0, 1, 3);
  grid->addWidget(new QLabel(QStringLiteral("Resolution:"), page), 3, 0);
  grid->addWidget(FResolutionBox, 3, 1);
  grid->addWidget(FResolutionUnitBox, 3, 2);
  grid->addWidget(new QLabel(QStringLiteral("Gamma:"), page), 4, 0);
  grid->addWidget(FGammaBox, 4, 1);
  grid->addWidget(new QLabel(QStringLiteral("Memory allocated:"), page), 5, 0);
  grid->addWidget(FMemoryLabel, 5, 1, 1, 2);
  grid->setRowStretch(6, 1);
  const auto onEnter = [this](QComboBox* box, void (TFractalToolForm::*apply)()) {
    connect(box->lineEdit(), &QLineEdit::returnPressed, this, apply);
    connect(box->lineEdit(), &QLineEdit::editingFinished, this, apply);
    connect(box, &QComboBox::activated, this, apply);
  };
  onEnter(FWidthBox, &TFractalToolForm::ApplyWidth);
  onEnter(FHeightBox, &TFractalToolForm::ApplyHeight);
  onEnter(FResolutionBox, &TFractalToolForm::ApplyResolution);
  onEnter(FGammaBox, &TFractalToolForm::ApplyGamma);
  connect(FUnitBox, &QComboBox::currentIndexChanged, this, [this] { Refresh(); });
  connect(FResolutionUnitBox, &QComboBox::currentIndexChanged, this, [this] { Refresh(); });
  return page;
}

QWidget* TFractalToolForm::MakeHistoryPage() {
  auto* page = new QWidget(FPages);
  auto* column = new QVBoxLayout(page);
  column->setContentsMargins(2, 2, 2, 2);
  FHistoryList = new QListWidget(page);
  FHistoryList->setObjectName(QStringLiteral("HistoryList"));
  FHistoryList->setContextMenuPolicy(Qt::CustomContextMenu);
  column->addWidget(FHistoryList);
  auto* menu = new QMenu(this);
  menu->setObjectName(QStringLiteral("HistoryMenu"));
  QAction* undo = FCommands->Add("FractalProperties.HistoryUndo", [this] {
    if (TInteractiveFractal* document = Document(); document && document->CanUndo()) document->Undo();
  });
  QAction* redo = FCommands->Add("FractalProperties.HistoryRedo", [this] {
    if (TInteractiveFractal* document = Document(); document && document->CanRedo()) document->Redo();
  });
  QAction* clear = FCommands->Add("FractalProperties.ClearHistory", [this] {
    if (TInteractiveFractal* document = Document()) document->ClearHistory();
    Refresh();
  });
  menu->addActions({undo, redo});
  menu->addSeparator();
  menu->addAction(clear);
  connect(FHistoryList, &QWidget::customContextMenuRequested, this, [this, menu, undo, redo, clear](const QPoint& point) {
    TInteractiveFractal* document = Document();
    undo->setEnabled(document && document->CanUndo());
    redo->setEnabled(document && document->CanRedo());
    clear->setEnabled(document && document->GetHistoryCount() > 1);
    menu->popup(FHistoryList->viewport()->mapToGlobal(point));
  });
  connect(FHistoryList, &QListWidget::itemClicked, this, [this](QListWidgetItem* item) {
    TInteractiveFractal* document = Document();
    const int row = FHistoryList->row(item);
    if (document && row >= 0 && row < document->GetHistoryCount() && row != document->GetHistoryIndex())
      document->GoToHistoryState(row);
  });
  return page;
}

QWidget* TFractalToolForm::MakeCommentsPage() {
  auto* page = new QWidget(FPages);
  auto* column = new QVBoxLayout(page);
  column->setContentsMargins(2, 2, 2, 2);
  auto* splitter = FCommentsSplitter = new QSplitter(Qt::Vertical, page);
  splitter->setObjectName(QStringLiteral("CommentsSplitter"));
  auto* creditsPanel = new QWidget(splitter);
  auto* creditsColumn = new QVBoxLayout(creditsPanel);
  creditsColumn->setContentsMargins(0, 0, 0, 0);
  FCredits = new QTreeWidget(creditsPanel);
  FCredits->setObjectName(QStringLiteral("CreditsList"));
  FCredits->setRootIsDecorated(false);
  FCredits->setHeaderLabels({QStringLiteral("Name"), QStringLiteral("Date")});
  creditsColumn->addWidget(FCredits);
  FResetCredits = new QPushButton(QStringLiteral("Reset Credits"), creditsPanel);
  FResetCredits->setObjectName(QStringLiteral("ResetCreditsButton"));
  creditsColumn->addWidget(FResetCredits, 0, Qt::AlignRight);
  auto* commentsPanel = new QWidget(splitter);
  auto* commentsColumn = new QVBoxLayout(commentsPanel);
  commentsColumn->setContentsMargins(0, 0, 0, 0);
  FComments = new QPlainTextEdit(commentsPanel);
  FComments->setObjectName(QStringLiteral("CommentsMemo"));
  FComments->installEventFilter(this);
  commentsColumn->addWidget(FComments);
  auto* row = new QHBoxLayout;
  FInsertCopyright = new QPushButton(QStringLiteral("Insert Copyright"), commentsPanel);
  FInsertCopyright->setObjectName(QStringLiteral("InsertCopyrightButton"));
  FResetComments = new QPushButton(QStringLiteral("Reset Comments"), commentsPanel);
  FResetComments->setObjectName(QStringLiteral("ResetCommentsButton"));
  row->addWidget(FInsertCopyright);
  row->addStretch(1);
  row->addWidget(FResetComments);
  commentsColumn->addLayout(row);
  splitter->addWidget(creditsPanel);
  splitter->addWidget(commentsPanel);
  splitter->setSizes({79, 150});
  column->addWidget(splitter);
  connect(FResetCredits, &QPushButton::clicked, this, [this] {
    TInteractiveFractal* document = Document();
    if (!document) return;
    const char* question =
        "You are about to clear the credits list.\r\rIf you are modifying a fractal created by someone else, \ryou "
        "should not clear the list, because you should give \rproper credit to the other authors. Only clear the list "
        "\rif you created the fractal from scratch yourself.\r\rDo you still want to clear the credits list?";
    if (AdvMessageDlg(question, mtConfirmation, MsgDlgButtons({mbYes, mbNo}), 0) != mrYes) return;
    document->ResetCredits();
    Refresh();
  });
  connect(FInsertCopyright, &QPushButton::clicked, this, [this] {
    if (!Document()) return;
    FComments->insertPlainText(QString::fromStdString(ConfigManager().Fractal->GetCopyrightNotice()));
    ApplyComments();
  });
  connect(FResetComments, &QPushButton::clicked, this, [this] {
    if (TInteractiveFractal* document = Document()) document->ResetComments();
    Refresh();
  });
  return page;
}

bool TFractalToolForm::eventFilter(QObject* watched, QEvent* event) {
  if (watched == FComments && event->type() == QEvent::FocusOut) ApplyComments();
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
    case 1: FillImage(); break;
    case 2: FillHistory(); break;
    case 3: FillComments(); break;
    default: break;
  }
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
  FMergeAdapter->BeginUpdate();
  FOpacityAdapter->BeginUpdate();
  for (const TMoveRow& row : FRows) {
    if (!row.Node->Selected || row.Node->Mask) continue;
    auto* item = static_cast<TLayerItem*>(row.Node->Tag);
    FMergeAdapter->AddValue(std::max(item->GetMergeMode() - FMergeOffset, 0));
    FOpacityAdapter->AddValue(item->GetOpacity());
  }
  FMergeAdapter->EndUpdate();
  FOpacityAdapter->EndUpdate();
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
  FList->viewport()->update();
  if (document) {
    FPreviewTimer.start();
    Command("MoveUp")->setEnabled(MoveSelectedLayersBy(*document, -1, false));
    Command("MoveDown")->setEnabled(MoveSelectedLayersBy(*document, 1, false));
  } else {
    Command("MoveUp")->setEnabled(false);
    Command("MoveDown")->setEnabled(false);
  }
}

void TFractalToolForm::FillImage() {
  TInteractiveFractal* document = Document();
  for (QWidget* control : std::initializer_list<QWidget*>{FWidthBox, FHeightBox, FUnitBox, FAspectCheck, FResolutionBox,
                                                          FResolutionUnitBox, FGammaBox})
    control->setEnabled(document != nullptr);
  if (!document) {
    for (QComboBox* box : {FWidthBox, FHeightBox, FResolutionBox, FGammaBox}) box->setEditText({});
    FMemoryLabel->clear();
    return;
  }
  const long double resolution = document->Resolution().GetValue();
  FWidthBox->setEditText(QString::fromStdString(ImageSideText(document->GetWidth(), FUnitBox->currentIndex(), resolution)));
  FHeightBox->setEditText(QString::fromStdString(ImageSideText(document->GetHeight(), FUnitBox->currentIndex(), resolution)));
  FResolutionBox->setEditText(QString::fromStdString(ResolutionText(resolution, FResolutionUnitBox->currentIndex())));
  FGammaBox->setEditText(QString::fromStdString(document->Gamma().GetText()));
  FMemoryLabel->setText(QString::fromStdString(
      ImageMemoryText(document->GetWidth(), document->GetHeight(), document->GetFlatList().Count())));
}

void TFractalToolForm::FillHistory() {
  TInteractiveFractal* document = Document();
  FHistoryList->setEnabled(document != nullptr);
  if (!document) {
    FHistoryList->clear();
    FHistoryCount = -1;
    return;
  }
  THistoryList& history = document->GetHistory();
  const int count = history.Count();
  const int current = count > 0 ? history.Current() : -1;
  std::vector<uint32_t> live;
  int32_t liveWidth = 0, liveHeight = 0;
  if (TUpdateManager* updates = document->GetUpdateManager()) {
    std::vector<TPackedColor> pixels;
    updates->CopyPreviewTo(pixels, liveWidth, liveHeight);
    live.assign(pixels.begin(), pixels.end());
  }
  int thumbWidth = liveWidth, thumbHeight = liveHeight;
  for (int i = 0; i < count; ++i)
    if (const THistoryDataList* data = history.Items(i).Data.get()) {
      thumbWidth = std::max(thumbWidth, data->Picture.Width);
      thumbHeight = std::max(thumbHeight, data->Picture.Height);
    }
  FHistoryList->setIconSize(QSize(std::max(thumbWidth, 1), std::max(thumbHeight, 1)));
  const bool rebuilt = FHistoryList->count() != count;
  if (rebuilt) {
    FHistoryList->clear();
    for (int i = 0; i < count; ++i) FHistoryList->addItem(QString());
  }
  for (int i = 0; i < count; ++i) {
    QListWidgetItem* item = FHistoryList->item(i);
    item->setText(QString::fromStdString(history.Items(i).Caption));
    QFont font = FHistoryList->font();
    font.setBold(i == current);
    item->setFont(font);
    item->setBackground(i == current ? palette().highlight() : i > current ? palette().button() : palette().base());
    item->setForeground(i == current ? palette().highlightedText() : palette().text());
    item->setSizeHint(QSize(0, std::max(thumbHeight + 5, 23)));
    QImage image;
    const THistoryDataList* data = history.Items(i).Data.get();
    if (i == current && !live.empty() && liveWidth > 0 && liveHeight > 0)
      image = PictureImage(live.data(), liveWidth, liveHeight);
    else if (data && data->Picture.Width > 0 && data->Picture.Height > 0 &&
             data->Picture.Pixels.size() >= static_cast<size_t>(data->Picture.Width) * data->Picture.Height)
      image = PictureImage(data->Picture.Pixels.data(), data->Picture.Width, data->Picture.Height);
    item->setIcon(image.isNull() ? QIcon() : QIcon(QPixmap::fromImage(image)));
  }
  if (rebuilt && current >= 0) FHistoryList->scrollToItem(FHistoryList->item(current), QAbstractItemView::PositionAtCenter);
  FHistoryCount = count;
  FPreviewTimer.start();
}

void TFractalToolForm::FillComments() {
  TInteractiveFractal* document = Document();
  for (QWidget* control : std::initializer_list<QWidget*>{FCredits, FResetCredits, FComments, FInsertCopyright, FResetComments})
    control->setEnabled(document != nullptr);
  FCredits->clear();
  if (!document) {
    FComments->clear();
    return;
  }
  for (int i = 0; i < document->GetCreditCount(); ++i) {
    const TFractalCredit& credit = document->GetCredit(i);
    FCredits->addTopLevelItem(new QTreeWidgetItem(
        {QString::fromStdString(credit.Name), QString::fromStdString(FormatDateLong(credit.Date))}));
  }
  const QString comments = QString::fromStdString(document->GetComments());
  if (FComments->toPlainText() != comments) FComments->setPlainText(comments);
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

// ---- image and comments

void TFractalToolForm::ApplyWidth() { ApplySide(true); }
void TFractalToolForm::ApplyHeight() { ApplySide(false); }

void TFractalToolForm::ApplySide(bool isWidth) {
  TInteractiveFractal* document = Document();
  if (!document || FFilling) return;
  const TFractalConfiguration& config = *ConfigManager().Fractal;
  const int32_t oldSide = isWidth ? document->GetWidth() : document->GetHeight();
  const int32_t otherSide = isWidth ? document->GetHeight() : document->GetWidth();
  QComboBox* box = isWidth ? FWidthBox : FHeightBox;
  const std::optional<int32_t> side = ImageSideFromText(box->currentText().toStdString(), FUnitBox->currentIndex(),
                                                        document->Resolution().GetValue(),
                                                        isWidth ? config.MaxWidth : config.MaxHeight);
  if (side && *side != oldSide) {
    std::optional<int32_t> other = otherSide;
    if (FAspectCheck->isChecked())
      other = AspectKeptSide(*side, oldSide, otherSide, isWidth ? config.MaxHeight : config.MaxWidth);
    if (other) document->SetImageSize(isWidth ? *side : *other, isWidth ? *other : *side);
  }
  Refresh();
}

void TFractalToolForm::ApplyResolution() {
  TInteractiveFractal* document = Document();
  if (!document || FFilling) return;
  const std::optional<long double> perInch =
      ResolutionFromText(FResolutionBox->currentText().toStdString(), FResolutionUnitBox->currentIndex());
  if (perInch && ResolutionText(*perInch, rpPerInch) != ResolutionText(document->Resolution().GetValue(), rpPerInch))
    InsideFractalUpdate(*document, {}, [&] { document->Resolution().SetValue(*perInch); });
  Refresh();
}

void TFractalToolForm::ApplyGamma() {
  TInteractiveFractal* document = Document();
  if (!document || FFilling) return;
  const std::string text = FGammaBox->currentText().trimmed().toStdString();
  const std::optional<long double> gamma = ParseNumber(text);
  if (gamma && *gamma >= 0.1L && *gamma <= 10 && text != document->Gamma().GetText() &&
      document->Gamma().IsValidText(text))
    InsideFractalUpdate(*document, {}, [&] { document->Gamma().SetText(text); });
  Refresh();
}

void TFractalToolForm::ApplyComments() {
  TInteractiveFractal* document = Document();
  if (!document) return;
  const std::string text = FComments->toPlainText().toStdString();
  if (text != document->GetComments()) document->SetComments(text);
}

void InstallFractalPropertiesWindow() {
  RegisterFractalPropertiesCommands();
  RegisterToolWindow<TFractalToolForm>(QStringLiteral("Fractal Properties"), false);
}

}  // namespace zv
