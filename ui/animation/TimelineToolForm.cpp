#include "ui/animation/TimelineToolForm.h"

#include <QAction>
#include <QHBoxLayout>
#include <QIcon>
#include <QLinearGradient>
#include <QPointer>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>
#include <QSplitter>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <algorithm>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "document/FracMain.h"
#include "document/InteractiveFractal.h"
#include "framework/controls/AdvArtwork.h"
#include "foundation/anim/AnimController.h"
#include "framework/GenSetup.h"
#include "platform/SettingsStore.h"
#include "ui/animation/AnimationToolForms.h"
#include "ui/animation/TimelineBar.h"
#include "ui/animation/TimelineView.h"
#include "framework/controls/Commands.h"
#include "ui/base/MainWindow.h"

namespace zv {

namespace {

// The window's settings live under the program's own key; earlier versions wrote them at the top of
// the settings, where they are read once when the program's key has none, and then removed.
std::string SettingsKey() { return ConfigManager().GetRootKey() + TConfigManager::GetFormKey("TTimelineToolForm"); }
const char* const EarlierSettingsKey = "Forms\\TTimelineToolForm";
constexpr int NodeRole = Qt::UserRole + 1;

TTimelineNode* NodeOf(const QTreeWidgetItem* item) {
  return item ? reinterpret_cast<TTimelineNode*>(item->data(0, NodeRole).value<quintptr>()) : nullptr;
}

bool IsShown(const QTreeWidgetItem* item) {
  for (const QTreeWidgetItem* parent = item->parent(); parent; parent = parent->parent())
    if (!parent->isExpanded()) return false;
  return true;
}

// Floating or docking makes the window again: the tree the last one showed (its open nodes and the
// chosen one, as child positions from the root) comes back in the next one for the same panel.
using TNodePath = std::vector<int32_t>;
struct TKeptTree {
  QPointer<TToolPanel> Panel;
  const TCustomFractal* Document = nullptr;  // compared only
  std::vector<TNodePath> Expanded;
  std::optional<TNodePath> Current;
  // The selected rows, whole (no key positions) or by the positions of their selected keys, and the
  // focus key of the chosen row.
  std::vector<std::pair<TNodePath, std::vector<int32_t>>> Selected;
  int32_t FocusKey = -1;
};
TKeptTree& KeptTree() {
  static TKeptTree kept;
  return kept;
}

TTimelineNode* NodeAt(TTimelineNode* root, const TNodePath& path) {
  TTimelineNode* node = root;
  for (const int32_t index : path)
    node = node && index >= 0 && index < node->GetChildCount() ? node->GetChild(index) : nullptr;
  return node;
}

// The items the grid shows as rows, in tree order.
std::vector<QTreeWidgetItem*> ShownItems(QTreeWidget& tree) {
  std::vector<QTreeWidgetItem*> items;
  std::function<void(QTreeWidgetItem*)> walk = [&](QTreeWidgetItem* item) {
    items.push_back(item);
    if (!item->isExpanded()) return;
    for (int i = 0; i < item->childCount(); ++i) walk(item->child(i));
  };
  for (int i = 0; i < tree.topLevelItemCount(); ++i) walk(tree.topLevelItem(i));
  return items;
}

// ---- the tool bar's glyphs, in a 16 by 16 box

// A key of the grid: a diamond in the selection colour.
void DrawKey(QPainter& painter, const QPalette& palette, QPointF centre, qreal radius) {
  painter.setPen(Ink(palette, 1.0));
  painter.setBrush(palette.color(QPalette::Highlight));
  painter.drawPolygon(QPolygonF({centre + QPointF(0, -radius), centre + QPointF(radius, 0), centre + QPointF(0, radius),
                                 centre + QPointF(-radius, 0)}));
}

void DrawInsertKey(QPainter& painter, const QPalette& palette) {
  DrawKey(painter, palette, QPointF(6.5, 9.5), 5);
  DrawAddBadge(painter, palette);
}

void DrawDeleteSelection(QPainter& painter, const QPalette& palette) {
  DrawKey(painter, palette, QPointF(6.5, 9.5), 5);
  DrawRemoveBadge(painter, palette);
}

// A horizontal arrow from one point to another, its head at the second.
void DrawArrow(QPainter& painter, QPointF from, QPointF to) {
  painter.drawLine(from, to);
  const qreal back = to.x() > from.x() ? -3 : 3;
  painter.drawPolyline(QPolygonF({to + QPointF(back, -3), to, to + QPointF(back, 3)}));
}

// The grid's time runs left to right: zooming in spreads the frames, zooming out draws them together.
void DrawZoom(QPainter& painter, const QPalette& palette, bool in) {
  painter.setPen(Ink(palette, 1.0));
  painter.drawLine(QPointF(8, 2.5), QPointF(8, 13.5));
  painter.setPen(Ink(palette, 1.6));
  for (const qreal side : {-1.0, 1.0}) {
    const QPointF inner(8 + side * 2, 8), outer(8 + side * 6.5, 8);
    in ? DrawArrow(painter, inner, outer) : DrawArrow(painter, outer, inner);
  }
}

void DrawZoomIn(QPainter& painter, const QPalette& palette) { DrawZoom(painter, palette, true); }
void DrawZoomOut(QPainter& painter, const QPalette& palette) { DrawZoom(painter, palette, false); }

// Every key between the two ends of the view.
void DrawFitAll(QPainter& painter, const QPalette& palette) {
  painter.setPen(Ink(palette, 1.6));
  painter.drawLine(QPointF(1.5, 2.5), QPointF(1.5, 13.5));
  painter.drawLine(QPointF(14.5, 2.5), QPointF(14.5, 13.5));
  for (const qreal x : {4.5, 8.0, 11.5}) DrawKey(painter, palette, QPointF(x, 8), 2.2);
}

// ---- the tree's row images, by the nodes' image numbers

// A sheet of paper with its corner turned: the document.
void DrawDocumentRow(QPainter& painter, const QPalette& palette) {
  painter.setPen(Ink(palette));
  painter.setBrush(palette.color(QPalette::Base));
  painter.drawPolygon(QPolygonF({QPointF(3.5, 1.5), QPointF(10, 1.5), QPointF(12.5, 4), QPointF(12.5, 14.5),
                                 QPointF(3.5, 14.5)}));
  painter.drawLine(QPointF(5.5, 7.5), QPointF(10.5, 7.5));
  painter.drawLine(QPointF(5.5, 10.5), QPointF(10.5, 10.5));
}

// Two sheets, one over the other: a layer or a group.
void DrawLayerRow(QPainter& painter, const QPalette& palette) {
  painter.setPen(Ink(palette));
  for (const qreal y : {6.0, 2.0}) {
    painter.setBrush(y < 3 ? palette.color(QPalette::Highlight) : palette.color(QPalette::Base));
    painter.drawPolygon(QPolygonF({QPointF(4.5, y + 0.5), QPointF(14.5, y + 0.5), QPointF(11.5, y + 7.5),
                                   QPointF(1.5, y + 7.5)}));
  }
}

// A colour ramp: the gradient.
void DrawGradientRow(QPainter& painter, const QPalette& palette) {
  QLinearGradient ramp(QPointF(2, 0), QPointF(14, 0));
  ramp.setColorAt(0, QColor(0x20, 0x40, 0xC0));
  ramp.setColorAt(0.5, QColor(0xF0, 0xD0, 0x40));
  ramp.setColorAt(1, QColor(0xC0, 0x30, 0x20));
  painter.setPen(Ink(palette));
  painter.setBrush(ramp);
  painter.drawRect(QRectF(1.5, 4.5, 13, 7));
}

// A letter in a box: formula (f), transformation (t) or colouring (c).
void DrawLetterRow(QPainter& painter, const QPalette& palette, const char* letter) {
  painter.setPen(Ink(palette));
  painter.setBrush(palette.color(QPalette::Base));
  painter.drawRoundedRect(QRectF(1.5, 1.5, 13, 13), 2, 2);
  QFont font = painter.font();
  font.setPixelSize(11);
  font.setItalic(true);
  font.setBold(true);
  painter.setFont(font);
  painter.drawText(QRectF(1.5, 1.5, 13, 13), Qt::AlignCenter, QString::fromLatin1(letter));
}

// A cross-hair: the location.
void DrawLocationRow(QPainter& painter, const QPalette& palette) {
  painter.setPen(Ink(palette));
  painter.setBrush(Qt::NoBrush);
  painter.drawEllipse(QPointF(8, 8), 5, 5);
  painter.drawLine(QPointF(8, 1), QPointF(8, 15));
  painter.drawLine(QPointF(1, 8), QPointF(15, 8));
}

// A grid bent by the mapping.
void DrawMappingRow(QPainter& painter, const QPalette& palette) {
  painter.setPen(Ink(palette));
  painter.setBrush(Qt::NoBrush);
  for (const qreal t : {2.5, 8.0, 13.5}) {
    QPainterPath across, down;
    across.moveTo(1.5, t);
    across.quadTo(8, t + (t - 8) * 0.3 - 1.5, 14.5, t);
    down.moveTo(t, 1.5);
    down.quadTo(t + (t - 8) * 0.3 + 1.5, 8, t, 14.5);
    painter.drawPath(across);
    painter.drawPath(down);
  }
}

// A single animated value: a key; a formula's parameter: a key with a bar under it.
void DrawValueRow(QPainter& painter, const QPalette& palette) { DrawKey(painter, palette, QPointF(8, 8), 5); }
void DrawParameterRow(QPainter& painter, const QPalette& palette) {
  DrawKey(painter, palette, QPointF(8, 6.5), 4.5);
  painter.setPen(Ink(palette, 1.5));
  painter.drawLine(QPointF(3, 13.5), QPointF(13, 13.5));
}

// The gradient's colour points, its opacity points, and one point.
void DrawColorItemsRow(QPainter& painter, const QPalette& palette) {
  painter.setPen(Ink(palette));
  const QColor colours[] = {QColor(0xD0, 0x30, 0x30), QColor(0x30, 0xA0, 0x30), QColor(0x30, 0x50, 0xD0)};
  for (int i = 0; i < 3; ++i) {
    painter.setBrush(colours[i]);
    painter.drawRect(QRectF(1.5 + i * 4.5, 5.5, 4, 6));
  }
}
void DrawOpacityItemsRow(QPainter& painter, const QPalette& palette) {
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 3; ++x)
      painter.fillRect(QRectF(2 + x * 4, 3 + y * 4, 4, 4), (x + y) % 2 ? palette.color(QPalette::Base) : palette.color(QPalette::Mid));
  painter.setPen(Ink(palette));
  painter.setBrush(Qt::NoBrush);
  painter.drawRect(QRectF(1.5, 2.5, 13, 12));
}
void DrawGradientItemRow(QPainter& painter, const QPalette& palette) {
  painter.setPen(Ink(palette));
  painter.setBrush(palette.color(QPalette::Highlight));
  painter.drawPolygon(QPolygonF({QPointF(8, 2.5), QPointF(13.5, 13.5), QPointF(2.5, 13.5)}));
}

}  // namespace

QIcon TimelineRowIcon(int32_t imageIndex) {
  TGlyphPainter glyph;
  switch (imageIndex) {
    case 12: glyph = DrawDocumentRow; break;
    case 13: glyph = DrawGradientRow; break;
    case 37: glyph = DrawLayerRow; break;
    case 41: glyph = [](QPainter& p, const QPalette& palette) { DrawLetterRow(p, palette, "t"); }; break;
    case 42: glyph = [](QPainter& p, const QPalette& palette) { DrawLetterRow(p, palette, "f"); }; break;
    case 43: glyph = [](QPainter& p, const QPalette& palette) { DrawLetterRow(p, palette, "c"); }; break;
    case 45: glyph = DrawLocationRow; break;
    case 87: glyph = DrawValueRow; break;
    case 88: glyph = DrawParameterRow; break;
    case 89: glyph = DrawMappingRow; break;
    case 90: glyph = DrawColorItemsRow; break;
    case 91: glyph = DrawOpacityItemsRow; break;
    case 92: glyph = DrawGradientItemRow; break;
    default: return {};
  }
  return GlyphIcon(std::move(glyph));
}

namespace {

QToolButton* Button(QWidget* parent, const char* name, const char* text, const char* hint, TGlyphPainter glyph) {
  auto* button = new QToolButton(parent);
  button->setObjectName(QString::fromLatin1(name));
  button->setText(QString::fromLatin1(text));
  button->setToolTip(QString::fromLatin1(hint));
  button->setIcon(GlyphIcon(std::move(glyph)));
  button->setIconSize(QSize(16, 16));
  button->setToolButtonStyle(Qt::ToolButtonIconOnly);
  button->setAutoRaise(true);
  return button;
}

// The splitter between tree and grid, which tells when it has shared out a new width.
class TPanelSplitter : public QSplitter {
public:
  using QSplitter::QSplitter;
  std::function<void()> OnResized;

protected:
  void resizeEvent(QResizeEvent* event) override {
    QSplitter::resizeEvent(event);
    if (OnResized) OnResized();
  }
};

}  // namespace

TTimelineToolForm::TTimelineToolForm(TToolPanel* panel)
    : TDocumentToolForm(panel, FractalKinds({fnFractalChanged})), FRoot(std::make_unique<TFractalTimelineNode>()) {
  setObjectName(QStringLiteral("TimelineToolForm"));
  setWindowTitle(QStringLiteral("Timeline"));
  resize(513, 394);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(2, 2, 2, 2);
  layout->setSpacing(0);

  FTopPanel = new QWidget(this);
  FTopPanel->setObjectName(QStringLiteral("TopPanel"));
  FTopPanel->setFixedHeight(28);
  auto* buttons = new QHBoxLayout(FTopPanel);
  buttons->setContentsMargins(0, 0, 0, 0);
  buttons->setSpacing(0);
  FInsertButton = Button(FTopPanel, "InsertButton", "Ins", "Insert Key (Ins)", DrawInsertKey);
  FInsertButton->setCheckable(true);
  FDeleteButton = Button(FTopPanel, "DeleteButton", "Del", "Delete Selection (Del)", DrawDeleteSelection);
  FZoomInButton = Button(FTopPanel, "ZoomInButton", "+", "Zoom In", DrawZoomIn);
  FZoomOutButton = Button(FTopPanel, "ZoomOutButton", "-", "Zoom Out", DrawZoomOut);
  FResetViewButton = Button(FTopPanel, "ResetViewButton", "Fit", "Reset View", DrawFitAll);
  for (QToolButton* button : {FInsertButton, FDeleteButton, FZoomInButton, FZoomOutButton, FResetViewButton})
    buttons->addWidget(button);
  buttons->addStretch();
  layout->addWidget(FTopPanel);

  auto* splitter = new TPanelSplitter(Qt::Horizontal, this);
  FSplitter = splitter;
  FSplitter->setObjectName(QStringLiteral("Panel"));
  FSplitter->setHandleWidth(4);
  FSplitter->setChildrenCollapsible(false);
  FTree = new QTreeWidget(FSplitter);
  FTree->setObjectName(QStringLiteral("Tree"));
  FTree->setHeaderHidden(true);
  FTree->setColumnCount(1);
  FTree->setUniformRowHeights(true);
  FTree->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
  FTree->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  FTree->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  FTree->header()->setStretchLastSection(false);
  FTree->header()->setSectionResizeMode(QHeaderView::ResizeToContents);
  // The ruler starts where the grid does: the tree is never narrower than the buttons it would cover.
  int buttonsWidth = 0;
  for (QToolButton* button : {FInsertButton, FDeleteButton, FZoomInButton, FZoomOutButton, FResetViewButton})
    buttonsWidth += button->sizeHint().width();
  FTree->setMinimumWidth(buttonsWidth);
  FView = new TTimelineView(FSplitter);
  FView->SetSelectionRoot(FRoot.get());
  FSplitter->addWidget(FTree);
  FSplitter->addWidget(FView);
  FSplitter->setStretchFactor(1, 1);
  FSplitter->setSizes({FTreeWidth, 372});
  // A window laid out narrow (hidden, or put back floating) squeezes the tree; with room again it
  // comes back as wide as the user left it.
  splitter->OnResized = [this] { KeepTreeWidth(); };
  layout->addWidget(FSplitter, 1);
  FRuler = new TTimelineRuler(FView, FTopPanel);
  FRuler->setGeometry(140, 0, 300, 28);

  FBottomPanel = new QWidget(this);
  FBottomPanel->setObjectName(QStringLiteral("BottomPanel"));
  FBottomPanel->setFixedHeight(28);
  FCaptionLabel = new QLabel(FBottomPanel);
  FCaptionLabel->setObjectName(QStringLiteral("CaptionLabel"));
  QFont bold = FCaptionLabel->font();
  bold.setBold(true);
  FCaptionLabel->setFont(bold);
  FBar = new TTimelineBar(FBottomPanel);
  FBar->OnEditorChanged = [this] { LayoutBottom(); };
  layout->addWidget(FBottomPanel);

  // The pop-up's items do what the buttons do.
  FCommands = new TCommandSet(this);
  FPopupMenu = new QMenu(this);
  FPopupMenu->addAction(FCommands->Add("Timeline.InsertKey", [this] { FInsertButton->click(); }));
  FPopupMenu->addAction(FCommands->Add("Timeline.DeleteSelection", [this] { FDeleteButton->click(); }));
  // The first two items show the images of their buttons.
  FCommands->Action("Timeline.InsertKey")->setIcon(FInsertButton->icon());
  FCommands->Action("Timeline.DeleteSelection")->setIcon(FDeleteButton->icon());
  FPopupMenu->addSeparator();
  FPopupMenu->addAction(FCommands->Add("Timeline.ZoomIn", [this] { FZoomInButton->click(); }));
  FPopupMenu->addAction(FCommands->Add("Timeline.ZoomOut", [this] { FZoomOutButton->click(); }));
  FPopupMenu->addAction(FCommands->Add("Timeline.ResetView", [this] { FResetViewButton->click(); }));
  setContextMenuPolicy(Qt::CustomContextMenu);
  connect(this, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
    UpdateCommands();
    FPopupMenu->popup(mapToGlobal(at));
  });

  connect(FInsertButton, &QToolButton::toggled, this, [this](bool on) { ToggleInsert(on); });
  connect(FDeleteButton, &QToolButton::clicked, this, [this] {
    if (ActiveWindow()) FView->DeleteSelection();
  });
  connect(FZoomInButton, &QToolButton::clicked, this, [this] { FView->ZoomIn(); });
  connect(FZoomOutButton, &QToolButton::clicked, this, [this] { FView->ZoomOut(); });
  connect(FResetViewButton, &QToolButton::clicked, this, [this] { FView->FitAll(); });

  FView->Apply = [this](const std::function<void()>& edit) { Apply(edit); };
  FBar->Apply = [this](const std::function<void()>& edit) { Apply(edit); };
  // A drag in the grid, or the bar's colour dialog, is one undo step however many updates it makes.
  FView->OnBeginDrag = FBar->OnBeginChange = [this] {
    if (TInteractiveFractal* document = ActiveDocument()) document->BeginMergeChanges();
  };
  FView->OnEndDrag = FBar->OnEndChange = [this] {
    if (TInteractiveFractal* document = ActiveDocument()) document->EndMergeChanges();
  };
  FView->OnVScroll = [this] { FTree->verticalScrollBar()->setValue(FView->GetVScroll()); };
  connect(FTree->verticalScrollBar(), &QScrollBar::valueChanged, this, [this](int value) { FView->SetVScroll(value); });
  FView->OnClick = [this] { SyncTreeToGrid(); };
  connect(FTree, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem* item) { TreeChanged(item); });
  connect(FTree, &QTreeWidget::itemExpanded, this, [this](QTreeWidgetItem* item) {
    FExpanded.insert(NodeOf(item));
    if (item->childCount() == 0) AddChildItems(item);
    UpdateRows();
  });
  connect(FTree, &QTreeWidget::itemCollapsed, this, [this](QTreeWidgetItem* item) { Collapsed(item); });
  connect(FSplitter, &QSplitter::splitterMoved, this, [this] {
    FTreeWidth = FTree->width();
    LayoutBottom();
  });
  // A formula's parameters are replaced: the rows let go of them at once; the tree follows here.
  FRoot->OnParamsReplaced = [this] {
    FParamsReplaced = true;
    FView->SetRowCount(0);
    FBar->Rebuild(*FView);
  };
  ReadSettings();
  Update();
}

TTimelineToolForm::~TTimelineToolForm() {
  WriteSettings();
  KeepTree();
  FView->SetSelectionRoot(nullptr);
  FView->SetRowCount(0);
  FRoot->OnParamsReplaced = nullptr;
}

void TTimelineToolForm::ReadSettings() {
  try {
    TSettingsStore& store = TSettingsStore::Default();
    const std::string key = store.KeyExists(SettingsKey()) || !store.KeyExists(EarlierSettingsKey) ? SettingsKey()
                                                                                                 : EarlierSettingsKey;
    if (auto width = store.ReadInteger(key, "TreeWidth"); width && *width > 20 && *width < 4000) {
      FTreeWidth = *width;
      FSplitter->setSizes({FTreeWidth, 372});
    }
    // Clamped like every other scale: a stored value can be anything.
    if (auto scale = store.ReadInteger(key, "ViewFrameScale")) FView->SetScale(ClampTimelineScale(*scale));
  } catch (const std::exception&) {
    // Unreadable settings leave the defaults.
  }
}

void TTimelineToolForm::WriteSettings() {
  try {
    TSettingsStore& store = TSettingsStore::Default();
    TUpdateBatch update(store);
    store.WriteInteger(SettingsKey(), "TreeWidth", FTreeWidth);
    store.WriteInteger(SettingsKey(), "ViewFrameScale", FView->Scale());
    if (store.KeyExists(EarlierSettingsKey)) {
      store.DeleteKey(EarlierSettingsKey);
      // The top-level "Forms" key held nothing of anybody else's.
      if (store.GetSubKeyNames("Forms").empty() && store.GetValueNames("Forms").empty()) store.DeleteKey("Forms");
    }
    update.Commit();
  } catch (const std::exception&) {
    // The window goes anyway; its layout is not worth an error at that moment.
  }
}

void TTimelineToolForm::Apply(const std::function<void()>& edit) { InsideFractalUpdate(ActiveDocument(), {}, edit); }

void TTimelineToolForm::UpdateCommands() {
  const bool active = ActiveWindow() != nullptr;
  for (const auto& [id, action] : FCommands->Actions()) action->setEnabled(active);
  FCommands->SetChecked("Timeline.InsertKey", FView->InsertMode());
}

void TTimelineToolForm::ToggleInsert(bool on) {
  FView->SetInsertMode(on);
  if (on) FView->setFocus();
}

QTreeWidgetItem* TTimelineToolForm::ItemOf(TTimelineNode* node) const {
  for (QTreeWidgetItem* item : ShownItems(*FTree))
    if (NodeOf(item) == node) return item;
  return nullptr;
}

const QIcon& TTimelineToolForm::RowIcon(int32_t imageIndex) {
  auto found = FRowIcons.find(imageIndex);
  if (found == FRowIcons.end()) found = FRowIcons.emplace(imageIndex, TimelineRowIcon(imageIndex)).first;
  return found->second;
}

void TTimelineToolForm::AddChildItems(QTreeWidgetItem* item) {
  TTimelineNode* node = NodeOf(item);
  for (int32_t i = 0; node && i < node->GetChildCount(); ++i) {
    TTimelineNode* child = node->GetChild(i);
    if (child == nullptr) continue;
    auto* childItem = new QTreeWidgetItem(item, {QString::fromStdString(child->GetCaption())});
    childItem->setData(0, NodeRole, QVariant::fromValue(reinterpret_cast<quintptr>(child)));
    childItem->setIcon(0, RowIcon(child->ImageIndex()));
    childItem->setChildIndicatorPolicy(child->GetChildCount() > 0 ? QTreeWidgetItem::ShowIndicator
                                                                  : QTreeWidgetItem::DontShowIndicator);
    if (child->GetChildCount() > 0 && FExpanded.count(child)) {
      AddChildItems(childItem);
      childItem->setExpanded(true);
    }
  }
}

void TTimelineToolForm::RebuildTree() {
  // What the tree would show now; an unchanged tree is left as it is (playback sends a change a frame).
  std::vector<std::pair<TTimelineNode*, std::string>> shown;
  std::function<void(TTimelineNode*)> walk = [&](TTimelineNode* node) {
    shown.emplace_back(node, node->GetCaption() + '\n' + std::to_string(node->GetChildCount()));
    if (!FExpanded.count(node)) return;
    for (int32_t i = 0; i < node->GetChildCount(); ++i)
      if (TTimelineNode* child = node->GetChild(i)) walk(child);
  };
  walk(FRoot.get());
  if (shown == FShown && FTree->topLevelItemCount() == 1 && !FParamsReplaced) return;
  FParamsReplaced = false;
  FShown = shown;
  const int scroll = FTree->verticalScrollBar()->value();
  TTimelineNode* current = NodeOf(FTree->currentItem());
  FSyncing = true;
  FTree->setUpdatesEnabled(false);
  FTree->clear();
  auto* rootItem = new QTreeWidgetItem(FTree, {QString::fromStdString(FRoot->GetCaption())});
  rootItem->setData(0, NodeRole, QVariant::fromValue(reinterpret_cast<quintptr>(FRoot.get())));
  rootItem->setIcon(0, RowIcon(FRoot->ImageIndex()));
  rootItem->setChildIndicatorPolicy(QTreeWidgetItem::ShowIndicator);
  AddChildItems(rootItem);
  rootItem->setExpanded(FExpanded.count(FRoot.get()) > 0);
  if (QTreeWidgetItem* item = ItemOf(current)) FTree->setCurrentItem(item);
  FTree->setUpdatesEnabled(true);
  FTree->verticalScrollBar()->setValue(scroll);
  FSyncing = false;
}

void TTimelineToolForm::KeepExistingExpanded() {
  std::set<TTimelineNode*> existing;
  // Every node made so far, open or not: a node inside a closed one stays open for when that opens.
  std::function<void(TTimelineNode*)> walk = [&](TTimelineNode* node) {
    if (FExpanded.count(node)) existing.insert(node);
    if (auto* container = dynamic_cast<TContainerTimelineNode*>(node))
      for (int32_t i = 0; i < container->GetChildCount(); ++i)
        if (TTimelineNode* child = container->ExistingChild(i)) walk(child);
  };
  walk(FRoot.get());
  existing.insert(FRoot.get());
  FExpanded = std::move(existing);
}

void TTimelineToolForm::KeepTree() {
  TKeptTree& kept = KeptTree();
  kept = {ToolPanel(), FRoot->Fractal(), {}, std::nullopt, {}, -1};
  if (!FRoot->Fractal()) return;
  const TTimelineNode* current = NodeOf(FTree->currentItem());
  if (current && current == FView->GetRow(FView->FocusRow())) kept.FocusKey = FView->FocusKey();
  TNodePath path;
  std::function<void(TTimelineNode*)> walk = [&](TTimelineNode* node) {
    if (FExpanded.count(node)) kept.Expanded.push_back(path);
    if (node == current) kept.Current = path;
    if (node->Selection() == tsWhole) kept.Selected.emplace_back(path, std::vector<int32_t>());
    if (IAnimatedObject* value = node->Selection() == tsKeys ? node->GetAnimatedObject() : nullptr) {
      std::vector<int32_t> keys;
      for (int32_t i = 0; i < value->GetKeyCount(); ++i)
        if (node->IsKeySelected(i)) keys.push_back(i);
      kept.Selected.emplace_back(path, std::move(keys));
    }
    if (auto* container = dynamic_cast<TContainerTimelineNode*>(node))
      for (int32_t i = 0; i < container->GetChildCount(); ++i)
        if (TTimelineNode* child = container->ExistingChild(i)) {
          path.push_back(i);
          walk(child);
          path.pop_back();
        }
  };
  walk(FRoot.get());
}

TTimelineNode* TTimelineToolForm::TakeKeptTree() {
  TKeptTree& kept = KeptTree();
  if (!kept.Panel || kept.Panel != ToolPanel() || kept.Document != FRoot->Fractal()) return nullptr;
  const TKeptTree taken = std::exchange(kept, {});
  for (const TNodePath& path : taken.Expanded)
    if (TTimelineNode* node = NodeAt(FRoot.get(), path)) FExpanded.insert(node);
  FKeptSelection = [this, taken] {
    FRoot->ClearSelections();
    for (const auto& [path, keys] : taken.Selected) {
      TTimelineNode* node = NodeAt(FRoot.get(), path);
      if (!node) continue;
      if (keys.empty()) node->SetSelection(tsWhole);
      for (const int32_t key : keys) node->SelectKey(key, true);
    }
    FView->SetFocusKey(taken.FocusKey);
  };
  return taken.Current ? NodeAt(FRoot.get(), *taken.Current) : nullptr;
}

void TTimelineToolForm::UpdateRows() {
  const std::vector<QTreeWidgetItem*> items = FTree->topLevelItemCount() ? ShownItems(*FTree) : std::vector<QTreeWidgetItem*>();
  if (!items.empty()) {
    const int height = FTree->visualItemRect(items.front()).height();
    if (height > 0) FView->SetRowHeight(height);
  }
  FView->SetRowCount(static_cast<int32_t>(items.size()));
  for (size_t i = 0; i < items.size(); ++i) FView->SetRowNode(static_cast<int32_t>(i), NodeOf(items[i]));
  FView->RowsChanged();
}

void TTimelineToolForm::Update() {
  IFractalWindow* window = ActiveWindow();
  for (QToolButton* button : {FInsertButton, FDeleteButton, FZoomInButton, FZoomOutButton, FResetViewButton})
    button->setEnabled(window != nullptr);
  UpdateCommands();
  FRuler->setVisible(window != nullptr);
  if (window) {
    // The document's title: the window's caption adds passing states ("[20%] ", " (Animating)").
    const std::string caption = window->Document().GetTitle();
    SetToolWindowCaption(*this, QStringLiteral("Timeline"), caption);
    const bool other = FRoot->Fractal() != &window->Document();
    // Keys selected in one document select nothing in another (carried over, they would become whole
    // rows there, for Delete to take).
    if (other) FRoot->ClearSelections();
    FRoot->Bind(&window->Document(), caption);
    if (other) {
      // The nodes are rebound, not rebuilt: another document opens where this one was open. Nodes the
      // rebinding freed are forgotten before any other can take their place.
      KeepExistingExpanded();
      FShown.clear();
    }
    TTimelineNode* current = other ? TakeKeptTree() : nullptr;
    RebuildTree();
    TAnimationController& controller = window->Document().GetAnimationController();
    FView->SetTimePerFrame(controller.GetTimePerFrame());
    FBar->SetTimePerFrame(controller.GetTimePerFrame());
    FView->SetFrameCount(controller.GetFrameCount());
    UpdateRows();
    if (QTreeWidgetItem* item = ItemOf(current)) {
      const std::vector<QTreeWidgetItem*> items = ShownItems(*FTree);
      FView->SetFocusRow(static_cast<int32_t>(std::find(items.begin(), items.end(), item) - items.begin()));
    }
    // The selection the window had before it floated or docked, over the row's own.
    if (const std::function<void()> select = std::exchange(FKeptSelection, nullptr)) select();
    if (FView->FocusRow() < 0 && FView->RowCount() > 0) FView->SetFocusRow(0);
    // The caption and the strip follow the focus row, which the rebuild may have moved.
    SyncTreeToGrid();
    return;
  } else {
    SetToolWindowCaption(*this, QStringLiteral("Timeline"), {});
    FRoot->Bind(nullptr, {});
    // Without a root node the tree keeps nothing open.
    FExpanded = {FRoot.get()};
    FSyncing = true;
    FTree->clear();
    FSyncing = false;
    FShown.clear();
    FView->SetRowCount(0);
    SetCaption({});
  }
  FBar->Rebuild(*FView);
}

void TTimelineToolForm::SyncTreeToGrid() {
  if (QTreeWidgetItem* item = ItemOf(FView->GetRow(FView->FocusRow()))) {
    FSyncing = true;
    FTree->setCurrentItem(item);
    FSyncing = false;
    SetCaption(item->text(0));
  }
  FBar->Rebuild(*FView);
  FInsertButton->blockSignals(true);
  FInsertButton->setChecked(FView->InsertMode());
  FInsertButton->blockSignals(false);
}

void TTimelineToolForm::TreeChanged(QTreeWidgetItem* item) {
  if (FSyncing || item == nullptr) return;
  const std::vector<QTreeWidgetItem*> items = ShownItems(*FTree);
  const auto at = std::find(items.begin(), items.end(), item);
  if (at != items.end()) FView->SetFocusRow(static_cast<int32_t>(at - items.begin()));
  SetCaption(item->text(0));
  FBar->Rebuild(*FView);
}

void TTimelineToolForm::Collapsed(QTreeWidgetItem* item) {
  TTimelineNode* node = NodeOf(item);
  FExpanded.erase(node);
  QTreeWidgetItem* current = FTree->currentItem();
  if (current && !IsShown(current)) FTree->setCurrentItem(item);
  if (node) node->ClearSelectionsBelow();
  UpdateRows();
  FBar->Rebuild(*FView);
}

void TTimelineToolForm::keyPressEvent(QKeyEvent* event) {
  const bool inside = FTree->hasFocus() || FView->hasFocus();
  if (inside && event->key() == Qt::Key_Insert && event->modifiers() == Qt::NoModifier) {
    FInsertButton->click();
  } else if (inside && event->key() == Qt::Key_Delete && event->modifiers() == Qt::NoModifier) {
    FDeleteButton->click();
  } else if (event->key() == Qt::Key_T && event->modifiers() == Qt::ControlModifier) {
    ToggleTimelinePanel();
  } else {
    TDocumentToolForm::keyPressEvent(event);
  }
}

void TTimelineToolForm::resizeEvent(QResizeEvent* event) {
  TDocumentToolForm::resizeEvent(event);
  LayoutBottom();
}

void TTimelineToolForm::KeepTreeWidth() {
  const int room = FSplitter->width() - FSplitter->handleWidth() - FView->minimumSizeHint().width();
  const int width = std::min(FTreeWidth, room);
  if (width < std::max(FTree->minimumWidth(), FTree->minimumSizeHint().width()) || width == FTree->width()) return;
  FSplitter->setSizes({width, FSplitter->width() - FSplitter->handleWidth() - width});
}

void TTimelineToolForm::LayoutBottom() {
  // The bar sits below the grid; an editor that needs more room reaches under the tree, over the caption.
  const int gridLeft = FView->mapTo(this, QPoint(0, 0)).x() - FBottomPanel->x();
  const int left = std::clamp(FBottomPanel->width() - FBar->MinimumWidth(), 0, std::max(gridLeft, 0));
  // The panel is as high as the bar's editor needs in its width.
  const int barWidth = std::max(FBottomPanel->width() - left, 0);
  FBottomPanel->setFixedHeight(FBar->HeightFor(barWidth));
  FCaptionLabel->setGeometry(2, 0, std::max(left - 8, 0), FBottomPanel->height());
  ElideCaption();
  FBar->setGeometry(left, 0, barWidth, FBottomPanel->height());
}

void TTimelineToolForm::SetCaption(const QString& caption) {
  FCaption = caption;
  ElideCaption();
}

void TTimelineToolForm::ElideCaption() {
  FCaptionLabel->setText(FCaptionLabel->fontMetrics().elidedText(FCaption, Qt::ElideRight, FCaptionLabel->width()));
}

void ToggleTimelinePanel() {
  IMainWindow* main = MainWindow();
  TToolPanel* panel = main && main->DockBar() ? main->DockBar()->FindToolPanel(TTimelineToolForm::staticMetaObject) : nullptr;
  if (panel) panel->SetExpanded(!panel->Expanded());
}

}  // namespace zv
