#include "ui/tools/LayerToolForm.h"

#include <QApplication>
#include <QCheckBox>
#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QMouseEvent>
#include <QMessageBox>
#include <QPainter>
#include <QProxyStyle>
#include <QShortcut>
#include <QSplitter>
#include <QStyleFactory>
#include <QStyledItemDelegate>
#include <QTabBar>
#include <QTabWidget>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <numeric>

#include "document/FracMain.h"
#include "document/FracParReaders.h"
#include "document/InteractiveFractal.h"
#include "engine/FracColoring.h"
#include "engine/FracEngine.h"
#include "engine/FracFormula.h"
#include "engine/FracLayer.h"
#include "engine/FracMapping.h"
#include "engine/FracTransforms.h"
#include "foundation/entries/ClipboardKinds.h"
#include "framework/controls/QtStrings.h"
#include "framework/GenFileTypes.h"
#include "framework/GenSetup.h"
#include "framework/controls/AdvDrag.h"
#include "framework/controls/AnimCtrls.h"
#include "foundation/GenUtils.h"
#include "foundation/entries/CompEntries.h"
#include "ui/base/ClipboardManager.h"
#include "ui/base/Commands.h"
#include "ui/base/FractalManager.h"
#include "ui/base/Hooks.h"
#include "ui/tools/FormulaInterface.h"
#include "ui/tools/PresetMenus.h"
#include <QDropEvent>
#include <QMimeData>
#include <QDragEnterEvent>
#include "foundation/entries/CompPersistent.h"
#include "platform/SettingsStore.h"

namespace zv {

namespace {

// The stored page and list height outlive the window, which docking makes anew.
struct TLayerToolState : TToolWindowState {
  int ActivePage = ltFormula;
};

const char* const TabCaptions[] = {"Location", "Mapping", "Formula", "Inside", "Outside"};
const char* const TabPrefixes[] = {"Loc", "Map", "Form", "In", "Out"};

// The commands of a header's menus, by what the tab holds: the Inside and Outside tabs share theirs.
const char* const CommandSubjects[] = {"", "Transformation", "Formula", "Coloring", "Coloring"};

std::string CommandPrefix(int tab) { return std::string("LayerProperties.") + CommandSubjects[tab] + "."; }

void RegisterLayerPropertiesCommands() {
  const struct {
    int Tab;
    const char* Subject;
  } subjects[] = {{ltMapping, "selected transformation"}, {ltFormula, "fractal formula"}, {ltInside, "coloring algorithm"}};
  for (const auto& [tab, subject] : subjects) {
    const std::string prefix = CommandPrefix(tab);
    const QString what = QString::fromLatin1(subject);
    const bool mapping = tab == ltMapping;
    Commands().Register({
        {prefix + "Reload", "&Reload", QStringLiteral("Reloads the %1 from its file.").arg(what)},
        {prefix + "Edit", "&Edit", QStringLiteral("Opens the %1 in the formula editor.").arg(what)},
        {prefix + "Copy", "&Copy",
         mapping ? QStringLiteral("Copies the selected transformation to the Clipboard.")
                 : QStringLiteral("Copies the settings on this tab to the Clipboard.")},
        {prefix + "Paste", "&Paste",
         mapping ? QStringLiteral("Pastes the transformation on the Clipboard into the list of transformations.")
                 : QStringLiteral("Pastes the settings on the Clipboard into this tab.")},
        {prefix + "ResetParameters", "Re&set Parameters",
         QStringLiteral("Resets the parameters of the %1 to the default values.").arg(what)},
        {prefix + "Help", "&Help", QStringLiteral("Shows help on the %1.").arg(what)},
        {prefix + (mapping ? "AddTransformation" : "Browse"), mapping ? "&Add Transformation..." : "&Browse..."},
    });
  }
  Commands().Register({
      {"LayerProperties.List.AddTransformation", "&Add Transformation"},
      {"LayerProperties.List.Browse", "&Browse..."},
      {"LayerProperties.List.Delete", "&Delete"},
      {"LayerProperties.List.Enabled", "&Enabled", "", "", true},
      {"LayerProperties.List.Rename", "Re&name"},
      {"LayerProperties.List.MoveUp", "Move &Up"},
      {"LayerProperties.List.MoveDown", "Move D&own"},
      {"LayerProperties.List.Copy", "&Copy"},
      {"LayerProperties.List.Paste", "&Paste"},
      {"LayerProperties.List.Reload", "&Reload"},
      {"LayerProperties.List.Edit", "&Edit"},
  });
}

// Adds the command of the menu's set to the menu; the item keeps the name the window's tests and
// probes know it by.
QAction* AddMenuCommand(TCommandSet& commands, QMenu& menu, const std::string& id, const char* itemName,
                        std::function<void()> handler) {
  QAction* action = commands.Add(id, std::move(handler));
  if (itemName) action->setObjectName(QString::fromLatin1(itemName));
  action->setToolTip(action->statusTip());
  menu.addAction(action);
  return action;
}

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
  label->setBuddy(buddy);
  return label;
}

// The program's style with narrower room beside a tab's caption.
class TCompactTabStyle final : public QProxyStyle {
public:
  TCompactTabStyle() : QProxyStyle(QStyleFactory::create(QApplication::style()->name())) {}
  int pixelMetric(PixelMetric metric, const QStyleOption* option, const QWidget* widget) const override {
    if (metric == PM_TabBarTabHSpace) return 6;
    return QProxyStyle::pixelMetric(metric, option, widget);
  }
};

// Where the window keeps its page and the height of the transformation list between sessions: under
// the program's own key, which the uninstaller removes.
std::string SettingsKey() { return ConfigManager().GetRootKey() + TConfigManager::GetFormKey("TLayerToolForm"); }
constexpr int MinMappingListHeight = 82;
// Between a caption and its control: the control's animation marker and a pixel either side.
constexpr int MarkerGap = AnimationIndicatorRoom + 2;

// Each row starts with a button: a check button that shows and switches whether its transformation takes
// part, or an error button when the transformation does not compile.
constexpr int RowButtonRole = Qt::UserRole + 1;
enum TRowButton { rbEnabled, rbDisabled, rbError };
constexpr int RowGutter = 22;

class TTransformRowDelegate final : public QStyledItemDelegate {
public:
  using QStyledItemDelegate::QStyledItemDelegate;
  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    const int kind = index.data(RowButtonRole).toInt();
    QStyleOptionViewItem text(option);
    text.rect.setLeft(option.rect.left() + RowGutter);
    // A transformation that takes no part reads greyed, selected or not.
    if (kind == rbDisabled) {
      text.state &= ~QStyle::State_Enabled;
      const QColor grey = option.palette.color(QPalette::Disabled, QPalette::Text);
      for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        text.palette.setColor(group, QPalette::Text, grey);
        text.palette.setColor(group, QPalette::HighlightedText, grey);
      }
    }
    QStyledItemDelegate::paint(painter, text, index);
    const QRect button(option.rect.left() + 3, option.rect.top() + (option.rect.height() - 14) / 2, 14, 14);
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
      check.state = QStyle::State_Enabled | (kind == rbEnabled ? QStyle::State_On : QStyle::State_Off);
      check.palette = option.palette;
      const QStyle* style = option.widget ? option.widget->style() : QApplication::style();
      style->drawPrimitive(QStyle::PE_IndicatorCheckBox, &check, painter, option.widget);
    }
    painter->restore();
  }
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    const QSize size = QStyledItemDelegate::sizeHint(option, index);
    return {size.width() + RowGutter, std::max(size.height(), 18)};
  }
};

// The format of a drag of transformation rows: the list it started in and its row, so only that list
// takes it.
constexpr const char* TransformDragFormat = "application/x-zarvex-orbita-transform-rows";

// The merged transformation list: rows dragged onto another row move there, and entries dragged from the
// browser are added; the form does both.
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
  std::function<void(int from, int to)> OnMoveRows;
  // The button at the start of the row was clicked.
  std::function<void(int row)> OnRowButton;
  // The row whose button lies under a viewport point, or -1.
  int RowButtonAt(const QPoint& point) const {
    const int row = indexAt(point).row();
    return row >= 0 && point.x() < visualRect(model()->index(row, 0)).left() + RowGutter ? row : -1;
  }
  // Answers (and on drop takes) a drag from elsewhere; false refuses it.
  std::function<bool(const QMimeData* data, bool drop)> OnForeignDrop;

  // The row a drag of this list carries, or -1.
  int DraggedRow(const QMimeData* data) const {
    const QList<QByteArray> parts = data->data(QString::fromLatin1(TransformDragFormat)).split(' ');
    if (parts.size() != 2 || parts[0].toULongLong() != reinterpret_cast<quintptr>(this)) return -1;
    bool ok = false;
    const int row = parts[1].toInt(&ok);
    return ok && row >= 0 && row < count() ? row : -1;
  }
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
    const int row = event->button() == Qt::LeftButton ? RowButtonAt(event->position().toPoint()) : -1;
    if (row < 0) return QListWidget::mousePressEvent(event);
    event->accept();
    if (OnRowButton) OnRowButton(row);
  }
  void mouseDoubleClickEvent(QMouseEvent* event) override {
    if (RowButtonAt(event->position().toPoint()) >= 0) return mousePressEvent(event);
    QListWidget::mouseDoubleClickEvent(event);
  }
  QMimeData* mimeData(const QList<QListWidgetItem*>&) const override { return RowDrag(currentRow()); }
  void dragEnterEvent(QDragEnterEvent* event) override { Answer(event); }
  void dragMoveEvent(QDragMoveEvent* event) override { Answer(event); }
  void dropEvent(QDropEvent* event) override {
    const int from = DraggedRow(event->mimeData());
    const int to = indexAt(event->position().toPoint()).row();
    if (from >= 0) {
      // The move is the form's, through the document; the view removes nothing.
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
  void Answer(QDragMoveEvent* event) {
    const int from = DraggedRow(event->mimeData());
    bool accept;
    if (from >= 0) {
      const int to = indexAt(event->position().toPoint()).row();
      accept = event->type() == QEvent::DragEnter || (to >= 0 && to != from);
    } else {
      accept = OnForeignDrop && OnForeignDrop(event->mimeData(), false);
    }
    if (!accept) return event->ignore();
    if (from >= 0) event->setDropAction(Qt::MoveAction);
    event->accept();
  }
};

void ShowError(QWidget* parent, const std::exception& error) {
  QMessageBox::warning(parent, QStringLiteral("Layer Properties"), QString::fromUtf8(error.what()));
}

// Whether the slot has a formula of a file (not a built-in or none).
bool FromFile(const TAbstractFormula* formula) {
  return formula && !formula->NoFormula() && !formula->FileName().empty();
}

}  // namespace

// ---- creation

TLayerToolForm::TLayerToolForm(TToolPanel* panel) : TDocumentToolForm(panel) {
  setObjectName(QStringLiteral("LayerToolForm"));
  setWindowTitle(QStringLiteral("Layer Properties"));
  setMinimumSize(280, 250);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  FPages = new QTabWidget(this);
  FPages->setObjectName(QStringLiteral("PageControl"));
  // All five captions stay whole and in reach in a narrow dock: the tabs take less room around their
  // captions than the style gives, and neither elide nor scroll.
  auto* compact = new TCompactTabStyle;
  compact->setParent(FPages->tabBar());
  FPages->tabBar()->setStyle(compact);
  FPages->setUsesScrollButtons(false);
  FPages->setElideMode(Qt::ElideNone);
  layout->addWidget(FPages);
  for (int i = 0; i < 5; ++i) {
    FTabs[static_cast<size_t>(i)].Prefix = QString::fromLatin1(TabPrefixes[i]);
    auto* page = new QWidget(FPages);
    page->setObjectName(QString::fromLatin1(TabCaptions[i]) + QStringLiteral("Tab"));
    FTabs[static_cast<size_t>(i)].Page = page;
    if (i != ltLocation) {
      FTabs[static_cast<size_t>(i)].Commands = new TCommandSet(page);
      FTabs[static_cast<size_t>(i)].CommandPrefix = CommandPrefix(i);
    }
    FPages->addTab(page, QString::fromLatin1(TabCaptions[i]));
  }
  // Larger fonts widen the window rather than cut a caption.
  setMinimumWidth(std::max(minimumWidth(), FPages->tabBar()->sizeHint().width() + 2));
  MakeLocationTab();
  MakeMappingTab();
  MakeFormulaTab();
  MakeColoringTab(ltInside);
  MakeColoringTab(ltOutside);
  SetCurrentAdapterGroup(nullptr);
  // No setting's caption is cut: the window is as wide as its widest tab needs.
  setMinimumWidth(std::max(minimumWidth(), FPages->minimumSizeHint().width()));
  AddShortcuts();
  ReadSettings();
  FPages->setCurrentIndex(State<TLayerToolState>().ActivePage);
  connect(FPages, &QTabWidget::currentChanged, this, [this](int index) {
    State<TLayerToolState>().ActivePage = index;
    if (!FUpdating) RefreshTab(index);
  });
  ClipboardManager().Add(MakeMethod<&TLayerToolForm::ClipboardChanged>(this));
  UpdateForm();
}

TLayerToolForm::~TLayerToolForm() {
  WriteSettings();
  ClipboardManager().Remove(MakeMethod<&TLayerToolForm::ClipboardChanged>(this));
  // The panels let go of the formulas before the adapters go.
  for (TTab& tab : FTabs)
    if (tab.Panel) tab.Panel->SetFormulas({});
}

void TLayerToolForm::ReadSettings() {
  try {
    TSettingsStore& store = TSettingsStore::Default();
    if (auto page = store.ReadInteger(SettingsKey(), "ActivePage"); page && *page >= ltLocation && *page <= ltOutside)
      State<TLayerToolState>().ActivePage = *page;
    if (auto height = store.ReadInteger(SettingsKey(), "MappingListHeight"); height && *height >= MinMappingListHeight &&
                                                                              *height < 4000)
      SetMappingListHeight(*height);
  } catch (const std::exception&) {
    // Unreadable settings leave the defaults.
  }
}

void TLayerToolForm::WriteSettings() {
  try {
    TSettingsStore& store = TSettingsStore::Default();
    store.BeginUpdate();
    store.WriteInteger(SettingsKey(), "ActivePage", ActiveTab());
    store.WriteInteger(SettingsKey(), "MappingListHeight", MappingListHeight());
    store.EndUpdate();
  } catch (const std::exception&) {
    // The window goes anyway; its layout is not worth an error at that moment.
  }
}

int TLayerToolForm::MappingListHeight() const { return FMappingListHeight; }

void TLayerToolForm::SetMappingListHeight(int height) {
  FMappingListHeight = std::max(height, MinMappingListHeight);
  ApplyMappingListHeight();
}

void TLayerToolForm::ApplyMappingListHeight() {
  // A splitter not laid out yet has no room to divide: the height is applied when it gets some.
  const QList<int> sizes = FMappingSplitter->sizes();
  const int total = std::accumulate(sizes.begin(), sizes.end(), 0);
  if (total <= 0 || sizes.value(0) == FMappingListHeight) return;
  FMappingSplitter->setSizes({FMappingListHeight, std::max(total - FMappingListHeight, 1)});
}

QWidget* TLayerToolForm::MakeHeader(TTab& tab) {
  auto* header = new QWidget(tab.Page);
  header->setObjectName(tab.Prefix + QStringLiteral("HeaderPanel"));
  auto* row = new QHBoxLayout(header);
  row->setContentsMargins(2, 2, 2, 2);
  row->setSpacing(1);
  auto button = [&](const char* name, const char* text, const char* hint) {
    auto* b = new QToolButton(header);
    b->setObjectName(tab.Prefix + QString::fromLatin1(name));
    b->setText(QString::fromLatin1(text));
    b->setToolTip(QString::fromLatin1(hint));
    b->setAutoRaise(true);
    return b;
  };
  tab.ErrorButton = button("ErrorButton", "!", "Shows the compile error in the formula editor.");
  tab.Title = new QLabel(header);
  tab.Title->setObjectName(tab.Prefix + QStringLiteral("TitleLabel"));
  tab.Title->setMinimumWidth(20);
  // A long title takes more lines rather than lose its end.
  tab.Title->setWordWrap(true);
  tab.BrowseButton = button("BrowseButton", "...", "Selects another entry through the browser.");
  tab.ReloadButton = button("ReloadButton", "R", "Reloads the formula from its file.");
  tab.EditButton = button("EditButton", "E", "Opens the formula in the formula editor.");
  tab.HelpButton = button("HelpButton", "?", "Shows help.");
  tab.MenuButton = button("MenuButton", ">", "More commands.");
  row->addWidget(tab.ErrorButton);
  row->addWidget(tab.Title, 1);
  for (QToolButton* b : {tab.BrowseButton, tab.ReloadButton, tab.EditButton, tab.HelpButton, tab.MenuButton})
    row->addWidget(b);
  connect(tab.ErrorButton, &QToolButton::clicked, this, [this] { TraceError(); });
  connect(tab.BrowseButton, &QToolButton::clicked, this, [this] { Browse(); });
  connect(tab.ReloadButton, &QToolButton::clicked, this, [this] { Reload(); });
  connect(tab.EditButton, &QToolButton::clicked, this, [this] { Edit(); });
  connect(tab.HelpButton, &QToolButton::clicked, this, [this] { ShowHelp(); });

  tab.More = new QMenu(header);
  tab.More->setObjectName(tab.Prefix + QStringLiteral("MoreMenu"));
  tab.More->setToolTipsVisible(true);
  // The commands' hints name what the tab holds.
  const int index = static_cast<int>(&tab - FTabs.data());
  const std::string& prefix = tab.CommandPrefix;
  auto item = [&](const char* command, const char* name, std::function<void()> handler) {
    return AddMenuCommand(*tab.Commands, *tab.More, prefix + command, name, std::move(handler));
  };
  tab.ReloadItem = item("Reload", "ReloadItem", [this] { Reload(); });
  tab.EditItem = item("Edit", "EditItem", [this] { Edit(); });
  tab.EditDivider = tab.More->addSeparator();
  item("Copy", "CopyItem", [this] { Copy(); });
  item("Paste", "PasteItem", [this] { Paste(); });
  tab.More->addSeparator();
  item("ResetParameters", "ResetItem", [this] { ResetParameters(); });
  tab.HelpDivider = tab.More->addSeparator();
  tab.HelpItem = item("Help", "HelpItem", [this] { ShowHelp(); });
  connect(tab.More, &QMenu::aboutToShow, this, [this, index] { RefreshMoreMenu(index); });
  // A formula or colouring tab's presets hang in the Browse button's menu; the Mapping tab's in its
  // Add button's (made with the list).
  if (index != ltMapping) {
    auto* browse = new QMenu(header);
    browse->setObjectName(tab.Prefix + QStringLiteral("BrowseMenu"));
    AddMenuCommand(*tab.Commands, *browse, prefix + "Browse", "BrowseItem", [this] { Browse(); });
    AddPresets(tab, *browse);
    tab.BrowseButton->setMenu(browse);
    tab.BrowseButton->setPopupMode(QToolButton::MenuButtonPopup);
  }
  connect(tab.MenuButton, &QToolButton::clicked, this,
          [this, &tab] { tab.More->popup(tab.MenuButton->mapToGlobal(QPoint(0, tab.MenuButton->height()))); });

  // An entry dragged from the browser onto the title or the Browse button selects it.
  tab.Title->setAcceptDrops(true);
  tab.BrowseButton->setAcceptDrops(true);
  tab.Title->installEventFilter(this);
  tab.BrowseButton->installEventFilter(this);
  return header;
}

void TLayerToolForm::MakeLocationTab() {
  TTab& tab = FTabs[ltLocation];
  auto* grid = new QGridLayout(tab.Page);
  grid->setContentsMargins(4, 4, 4, 4);
  grid->setVerticalSpacing(2);
  grid->setHorizontalSpacing(MarkerGap);
  tab.Group = CreateAdapterGroup();
  SetCurrentAdapterGroup(tab.Group.Get());
  int row = 0;
  auto complexRow = [&](const char* name, const char* realCaption, const char* imagCaption) {
    auto* real = new TAnimationRealEdit(tab.Page);
    auto* imag = new TAnimationImagEdit(tab.Page);
    real->setObjectName(QString::fromLatin1(name) + QStringLiteral("ReEdit"));
    imag->setObjectName(QString::fromLatin1(name) + QStringLiteral("ImEdit"));
    for (TAnimationComplexEdit* edit : {static_cast<TAnimationComplexEdit*>(real), static_cast<TAnimationComplexEdit*>(imag)})
      edit->SetDelay(ConfigManager().General->ToolInputDelay);
    QLabel* realLabel = MakeLabel(tab.Page, realCaption, real);
    QLabel* imagLabel = MakeLabel(tab.Page, imagCaption, imag);
    grid->addWidget(realLabel, row, 0);
    grid->addWidget(real, row++, 1);
    grid->addWidget(imagLabel, row, 0);
    grid->addWidget(imag, row++, 1);
    return CreateComplexAdapter(real, imag, realLabel, imagLabel);
  };
  auto floatRow = [&](QWidget* control, const char* caption) {
    QLabel* label = MakeLabel(tab.Page, caption, control);
    grid->addWidget(label, row, 0);
    grid->addWidget(control, row++, 1);
    return CreateFloatAdapter(control, label);
  };
  FCenter = complexRow("Center", "&Center (Re):", "Ce&nter (Im):");
  FMagnification = floatRow(MakeEdit(tab.Page, "MagnificationEdit"), "&Magnification:");
  FAngle = floatRow(MakeCombo(tab.Page, "AngleCombo", Items({"0", "45", "90", "135", "180", "225", "270", "315"}), true),
                    "&Rotation Angle:");
  FStretch = floatRow(MakeCombo(tab.Page, "StretchCombo",
                                Items({"0.5", "0.666666666667", "0.75", "0.8", "1", "1.25", "1.33333333333", "1.5", "2"}),
                                true),
                      "&Stretch (X/Y):");
  FSkew = floatRow(MakeCombo(tab.Page, "SkewCombo", Items({"-45", "-30", "-15", "0", "15", "30", "45"}), true),
                   "S&kew Angle:");
  FCorners[0] = complexRow("LeftTop", "&Left Top (Re):", "Left &Top (Im):");
  FCorners[1] = complexRow("RightTop", "R&ight Top (Re):", "Right To&p (Im):");
  FCorners[2] = complexRow("RightBottom", "Right &Bottom (Re):", "Right Botto&m (Im):");
  auto* buttons = new QHBoxLayout;
  auto button = [&](const char* name, const char* text, auto slot) {
    auto* b = new QToolButton(tab.Page);
    b->setObjectName(QString::fromLatin1(name));
    b->setText(QString::fromLatin1(text));
    connect(b, &QToolButton::clicked, this, slot);
    buttons->addWidget(b);
    return b;
  };
  FCopyLocation = button("CopyLocationButton", "Copy", [this] { CopyLocation(); });
  FPasteLocation = button("PasteLocationButton", "Paste", [this] { PasteLocation(); });
  FResetLocation = button("ResetLocationButton", "Reset", [this] { ResetLocation(); });
  buttons->addStretch();
  grid->addLayout(buttons, row++, 0, 1, 2);
  grid->setRowStretch(row, 1);
  grid->setColumnStretch(1, 1);
}

void TLayerToolForm::MakeMappingTab() {
  TTab& tab = FTabs[ltMapping];
  auto* pageLayout = new QVBoxLayout(tab.Page);
  pageLayout->setContentsMargins(0, 0, 0, 0);
  // The list's height is the user's: a splitter divides it from the panel below, which takes what is left.
  FMappingSplitter = new QSplitter(Qt::Vertical, tab.Page);
  FMappingSplitter->setObjectName(QStringLiteral("MapSplitter"));
  FMappingSplitter->setChildrenCollapsible(false);
  pageLayout->addWidget(FMappingSplitter);
  auto* top = new QWidget(FMappingSplitter);
  top->setObjectName(QStringLiteral("MapListPanel"));
  top->setMinimumHeight(MinMappingListHeight);
  auto* bottom = new QWidget(FMappingSplitter);
  auto* layout = new QVBoxLayout(bottom);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  FMappingSplitter->addWidget(top);
  FMappingSplitter->addWidget(bottom);
  FMappingSplitter->setStretchFactor(0, 0);
  FMappingSplitter->setStretchFactor(1, 1);
  FMappingSplitter->installEventFilter(this);
  // Moved by the user: the new height is the one kept.
  connect(FMappingSplitter, &QSplitter::splitterMoved, this,
          [this] { FMappingListHeight = FMappingSplitter->sizes().value(0, MinMappingListHeight); });
  auto* topLayout = new QHBoxLayout(top);
  topLayout->setContentsMargins(2, 2, 2, 2);
  auto* list = new TTransformListBox(top);
  list->OnMoveRows = [this](int from, int to) { MoveTransforms(from, to); };
  list->OnForeignDrop = [this](const QMimeData* data, bool drop) { return DropTransformEntries(data, drop); };
  list->OnRowButton = [this](int row) { RowButtonClicked(row); };
  FList = list;
  FList->setObjectName(QStringLiteral("MapList"));
  FList->setSelectionMode(QAbstractItemView::ExtendedSelection);
  topLayout->addWidget(FList, 1);
  auto* side = new QVBoxLayout;
  FAddButton = new QToolButton(top);
  FAddButton->setObjectName(QStringLiteral("MapAddButton"));
  FAddButton->setText(QStringLiteral("Add"));
  FDeleteButton = new QToolButton(top);
  FDeleteButton->setObjectName(QStringLiteral("MapDeleteButton"));
  FDeleteButton->setText(QStringLiteral("Delete"));
  side->addWidget(FAddButton);
  side->addWidget(FDeleteButton);
  side->addStretch();
  topLayout->addLayout(side);
  connect(FAddButton, &QToolButton::clicked, this, [this] { AddTransformation(); });
  auto* add = new QMenu(FAddButton);
  add->setObjectName(QStringLiteral("MapAddMenu"));
  AddMenuCommand(*tab.Commands, *add, tab.CommandPrefix + "AddTransformation", "AddItem", [this] { AddTransformation(); });
  AddPresets(FTabs[ltMapping], *add);
  FAddButton->setMenu(add);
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
    if (FListChanging) return;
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
  listItem("Copy", "CopyItem", [this] { Copy(); });
  listItem("Paste", "PasteItem", [this] { Paste(); });
  FListMenu->addSeparator();
  listItem("Reload", "ReloadItem", [this] { Reload(); });
  listItem("Edit", "EditItem", [this] { Edit(); });
  FList->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(FList, &QWidget::customContextMenuRequested, this,
          [this](const QPoint& at) { FListMenu->popup(FList->viewport()->mapToGlobal(at)); });

  tab.Group = CreateAdapterGroup();
  SetCurrentAdapterGroup(tab.Group.Get());
  auto* solidRow = new QHBoxLayout;
  auto* solid = new TAnimationColorSelector(bottom);
  solid->setObjectName(QStringLiteral("MapSolidColorBox"));
  QLabel* solidLabel = MakeLabel(bottom, "&Solid Color:", solid);
  solidRow->setContentsMargins(4, 2, 4, 2);
  solidRow->setSpacing(MarkerGap);
  solidRow->addWidget(solidLabel);
  solidRow->addWidget(solid, 1);
  layout->addLayout(solidRow);
  FTransformSolid = CreateColorAdapter(solid, solidLabel);
  layout->addWidget(MakeHeader(tab));
  tab.Panel = new TFormulaInterface(bottom);
  tab.Panel->setObjectName(QStringLiteral("MapInterface"));
  layout->addWidget(tab.Panel, 1);
}

void TLayerToolForm::MakeFormulaTab() {
  TTab& tab = FTabs[ltFormula];
  auto* layout = new QVBoxLayout(tab.Page);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(MakeHeader(tab));
  auto* grid = new QGridLayout;
  grid->setContentsMargins(4, 2, 4, 2);
  grid->setVerticalSpacing(2);
  grid->setHorizontalSpacing(MarkerGap);
  tab.Group = CreateAdapterGroup();
  SetCurrentAdapterGroup(tab.Group.Get());
  int row = 0;
  auto ordinalRow = [&](TAnimationComboBox* combo, const char* caption) {
    QLabel* label = MakeLabel(tab.Page, caption, combo);
    grid->addWidget(label, row, 0);
    grid->addWidget(combo, row++, 1);
    return CreateOrdinalAdapter(combo, label);
  };
  FMethod = ordinalRow(MakeCombo(tab.Page, "MethodCombo", Items({"Guessing", "Multi-pass Linear", "One-pass Linear"}), false),
                       "Drawing &Method:");
  FPrecision = ordinalRow(MakeCombo(tab.Page, "PrecisionCombo", Items({"0", "10", "20", "30"}), true),
                          "Additional &Precision:");
  FPeriodicity = ordinalRow(
      MakeCombo(tab.Page, "PeriodicityCombo", Items({"Off", "Conservative", "Normal", "Rough"}), false),
      "Periodicity &Checking:");
  FMaxIter = ordinalRow(MakeCombo(tab.Page, "MaxIterCombo",
                                  Items({"100", "250", "500", "1000", "2500", "5000", "10000", "25000", "50000", "100000"}),
                                  true),
                        "Ma&ximum Iterations:");
  FAdjust = new QCheckBox(tab.Page);
  FAdjust->setObjectName(QStringLiteral("AdjustCheck"));
  FAdjust->setText(QStringLiteral("A&djust Automatically"));
  // A setting of the formula without keys: written directly, one step.
  connect(FAdjust, &QCheckBox::clicked, this, [this](bool on) {
    const std::vector<TAbstractFormula*> targets = TargetFormulas(ltFormula);
    Command("Adjust Automatically", [&] {
      for (TAbstractFormula* formula : targets) static_cast<TFormula*>(formula)->SetAdjust(on);
    });
  });
  grid->addWidget(FAdjust, row++, 1);
  grid->setColumnStretch(1, 1);
  layout->addLayout(grid);
  tab.Panel = new TFormulaInterface(tab.Page);
  tab.Panel->setObjectName(QStringLiteral("FormInterface"));
  layout->addWidget(tab.Panel, 1);
}

void TLayerToolForm::MakeColoringTab(int index) {
  TTab& tab = FTabs[static_cast<size_t>(index)];
  const int k = index - ltInside;
  auto* layout = new QVBoxLayout(tab.Page);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(MakeHeader(tab));
  FDirectLabel[k] = new QLabel(QStringLiteral("Direct coloring algorithm"), tab.Page);
  FDirectLabel[k]->setObjectName(tab.Prefix + QStringLiteral("DirectLabel"));
  FDirectLabel[k]->setContentsMargins(4, 0, 4, 0);
  layout->addWidget(FDirectLabel[k]);
  auto* grid = new QGridLayout;
  grid->setContentsMargins(4, 2, 4, 2);
  grid->setVerticalSpacing(2);
  grid->setHorizontalSpacing(MarkerGap);
  tab.Group = CreateAdapterGroup();
  SetCurrentAdapterGroup(tab.Group.Get());
  const std::string prefix = tab.Prefix.toStdString();
  auto name = [&](const char* suffix) { return prefix + suffix; };
  int row = 0;
  auto place = [&](QWidget* control, const char* caption) {
    QLabel* label = MakeLabel(tab.Page, caption, control);
    grid->addWidget(label, row, 0);
    grid->addWidget(control, row++, 1);
    return label;
  };
  std::string n = name("DensityCombo");
  auto* density = MakeCombo(tab.Page, n.c_str(), Items({"0.1", "0.25", "0.5", "1", "2", "4", "8", "16"}), true);
  FDensity[k] = CreateFloatAdapter(density, place(density, "&Color Density:"));
  n = name("TransferCombo");
  auto* transfer = MakeCombo(tab.Page, n.c_str(),
                             Items({"None", "Linear", "Sqr", "Sqrt", "Cube", "CubeRoot", "Log", "Exp", "Sin", "ArcTan"}), false);
  FTransfer[k] = CreateOrdinalAdapter(transfer, place(transfer, "&Transfer Function:"));
  auto* solid = new TAnimationColorSelector(tab.Page);
  solid->setObjectName(tab.Prefix + QStringLiteral("SolidColorBox"));
  FSolid[k] = CreateColorAdapter(solid, place(solid, "&Solid Color:"));
  n = name("OffsetCombo");
  auto* offset = MakeCombo(tab.Page, n.c_str(), Items({"0", "100", "200", "300"}), true);
  FOffset[k] = CreateOrdinalAdapter(offset, place(offset, "&Gradient Offset:"));
  auto* repeat = new TAnimationCheckBox(tab.Page);
  repeat->setObjectName(tab.Prefix + QStringLiteral("RepeatCheck"));
  repeat->setText(QStringLiteral("&Repeat Gradient"));
  grid->addWidget(repeat, row++, 1);
  FRepeat[k] = CreateOrdinalAdapter(repeat, nullptr);
  grid->setColumnStretch(1, 1);
  layout->addLayout(grid);
  tab.Panel = new TFormulaInterface(tab.Page);
  tab.Panel->setObjectName(tab.Prefix + QStringLiteral("Interface"));
  layout->addWidget(tab.Panel, 1);
}

void TLayerToolForm::AddShortcuts() {
  // Only Ctrl+Alt combinations are the window's own, anywhere inside it; C, V and Z act on the
  // location on the Location tab.
  const struct {
    int Key;
    void (TLayerToolForm::*Command)();
    void (TLayerToolForm::*LocationCommand)();
  } keys[] = {
      {Qt::Key_Return, &TLayerToolForm::Browse, nullptr},
      {Qt::Key_Enter, &TLayerToolForm::Browse, nullptr},
      {Qt::Key_A, &TLayerToolForm::AddTransformation, nullptr},
      {Qt::Key_C, &TLayerToolForm::Copy, &TLayerToolForm::CopyLocation},
      {Qt::Key_D, &TLayerToolForm::DeleteTransformations, nullptr},
      {Qt::Key_E, &TLayerToolForm::Edit, nullptr},
      {Qt::Key_R, &TLayerToolForm::Reload, nullptr},
      {Qt::Key_T, &TLayerToolForm::ToggleEnabled, nullptr},
      {Qt::Key_V, &TLayerToolForm::Paste, &TLayerToolForm::PasteLocation},
      {Qt::Key_Z, &TLayerToolForm::ResetParameters, &TLayerToolForm::ResetLocation},
      {Qt::Key_F1, &TLayerToolForm::ShowHelp, nullptr},
  };
  for (const auto& key : keys) {
    auto* shortcut = new QShortcut(QKeySequence(Qt::CTRL | Qt::ALT | key.Key), this);
    shortcut->setContext(Qt::WidgetWithChildrenShortcut);
    const auto command = key.Command;
    const auto location = key.LocationCommand;
    connect(shortcut, &QShortcut::activated, this, [this, command, location] {
      (this->*(location && ActiveTab() == ltLocation ? location : command))();
    });
  }
}

namespace {

// The file and entries of a browser drag of entries of a file of the kind, or nothing. A browser drag
// carries them as properties of its drag object.
bool BrowsedEntries(const QMimeData* data, int kind, std::string& file, std::vector<std::string>& entries) {
  const TAdvDragObject* object = AdvDragObjectOf(data);
  if (!object || !object->property("browseEntries").toBool() || kind == 0) return false;
  const QString source = object->property("browseSource").toString();
  const QStringList names = object->property("browseNames").toStringList();
  const TFileType* type = FileTypeList().FindByExtension(source.toStdString());
  if (source.isEmpty() || names.isEmpty() || !type || !type->Includes(FileTypeList().GetFileType(kind))) return false;
  file = source.toStdString();
  entries.clear();
  for (const QString& name : names) entries.push_back(name.toStdString());
  return true;
}

}  // namespace

bool TLayerToolForm::eventFilter(QObject* watched, QEvent* event) {
  const QEvent::Type type = event->type();
  if (watched == FMappingSplitter) {
    // After the splitter has divided its new room itself.
    if (type == QEvent::Resize || type == QEvent::Show)
      QMetaObject::invokeMethod(this, [this] { ApplyMappingListHeight(); }, Qt::QueuedConnection);
    return TDocumentToolForm::eventFilter(watched, event);
  }
  if (type != QEvent::DragEnter && type != QEvent::DragMove && type != QEvent::Drop)
    return TDocumentToolForm::eventFilter(watched, event);
  auto* drop = static_cast<QDropEvent*>(event);
  if (watched == FDeleteButton) {
    if (static_cast<TTransformListBox*>(FList)->DraggedRow(drop->mimeData()) < 0) return false;
    drop->setDropAction(Qt::IgnoreAction);
    drop->accept();
    if (type == QEvent::Drop) DeleteTransformations();
    return true;
  }
  std::string file;
  std::vector<std::string> entries;
  if (!BrowsedEntries(drop->mimeData(), FileKind(ActiveTab()), file, entries)) return false;
  drop->acceptProposedAction();
  if (type == QEvent::Drop) {
    const std::vector<TAbstractFormula*> targets = TargetFormulas(ActiveTab());
    Command(std::string(), [&] {
      for (TAbstractFormula* formula : targets) formula->OpenFormula(file, entries.front());
    });
  }
  return true;
}

bool TLayerToolForm::DropTransformEntries(const QMimeData* data, bool drop) {
  std::string file;
  std::vector<std::string> entries;
  const std::vector<TLayerEngine*> layers = TargetLayers();
  if (layers.empty() || !BrowsedEntries(data, ftTransformation, file, entries)) return false;
  if (!drop) return true;
  Command(entries.size() > 1 ? "Add Transformations" : "Add Transformation", [&] {
    for (TLayerEngine* layer : layers)
      for (auto entry = entries.rbegin(); entry != entries.rend(); ++entry)
        layer->GetMapping().AddTransformEntry(file, *entry);
  });
  return true;
}

void TLayerToolForm::AddPresets(TTab& tab, QMenu& menu) {
  // The presets of the tab's slot (transformation, formula, inside or outside colouring): each is
  // one undo step on the target layers, under the item's caption.
  tab.Presets = &menu;
  const int32_t presetKind = ftTransformationPreset + static_cast<int32_t>(&tab - FTabs.data()) - ltMapping;
  AddPresetSection(menu, presetKind, [this, presetKind](int32_t tag, const std::string& caption) {
    const std::vector<TLayerEngine*> layers = TargetLayers();
    Command(caption, [&] { ApplyLayerPreset(layers, presetKind, tag); });
  });
}

QMenu* TLayerToolForm::PresetMenu(int tab) const {
  return tab >= ltMapping && tab <= ltOutside ? FTabs[static_cast<size_t>(tab)].Presets : nullptr;
}

// ---- targets

int TLayerToolForm::FileKind(int tab) {
  static const int kinds[] = {0, ftTransformation, ftFormula, ftInsideColoring, ftOutsideColoring};
  return tab >= 0 && tab < 5 ? kinds[tab] : 0;
}

std::string TLayerToolForm::LongName(int tab) { return SlotLongName(FileKind(tab)); }

int TLayerToolForm::ActiveTab() const { return FPages->currentIndex(); }

void TLayerToolForm::SetActiveTab(int tab) { FPages->setCurrentIndex(tab); }

TFormulaInterface* TLayerToolForm::Panel(int tab) const {
  return tab >= 0 && tab < 5 ? FTabs[static_cast<size_t>(tab)].Panel : nullptr;
}

TCustomFractal* TLayerToolForm::Document() const { return ActiveDocument(); }

std::vector<TLayerEngine*> TLayerToolForm::TargetLayers() const {
  TInteractiveFractal* document = ActiveDocument();
  if (!document) return {};
  TLayerEngine* active = document->GetActiveEngine();
  if (!active) return {};
  std::vector<TLayerEngine*> layers{active};
  const TLayerRefList& list = document->GetFlatList();
  for (int i = 0; i < list.Count(); ++i)
    if (TLayerEngine* layer = list.Layers(i); layer && layer != active && layer->IsSelected()) layers.push_back(layer);
  return layers;
}

namespace {

uint8_t SlotOfTab(int tab) {
  switch (tab) {
    case ltMapping:
      return slTransformation;
    case ltInside:
      return slInside;
    case ltOutside:
      return slOutside;
    default:
      return slFormula;
  }
}

}  // namespace

std::vector<TAbstractFormula*> TLayerToolForm::TargetFormulas(int tab) const {
  std::vector<TAbstractFormula*> formulas;
  if (tab < ltMapping || tab > ltOutside) return formulas;
  for (TLayerEngine* layer : TargetLayers()) {
    if (tab != ltMapping) {
      if (TAbstractFormula* slot = layer->SlotOfKind(SlotOfTab(tab))) formulas.push_back(slot);
      continue;
    }
    TMapping& mapping = layer->GetMapping();
    if (TTransform* current = mapping.CurrentTransform()) formulas.push_back(current);
    TTransformList& transforms = mapping.Transforms();
    for (int32_t i = 0; i < transforms.Count(); ++i)
      if (TTransform* t = transforms.Items(i); t->IsSelected() && t != mapping.CurrentTransform()) formulas.push_back(t);
  }
  return formulas;
}

std::vector<TAbstractFormula*> TLayerToolForm::CommonFormulas(int tab) const {
  std::vector<TAbstractFormula*> formulas;
  for (TLayerEngine* layer : TargetLayers()) {
    TAbstractFormula* slot = layer->SlotOfKind(SlotOfTab(tab));
    if (!slot) return {};
    if (!formulas.empty()) {
      const TAbstractFormula* first = formulas.front();
      if (first->NoFormula() != slot->NoFormula() || !first->SameEntry(*slot)) return {};
    }
    formulas.push_back(slot);
  }
  return formulas;
}

void TLayerToolForm::Command(const std::string& caption, const std::function<void()>& work) {
  TCustomFractal* document = Document();
  if (!document) return;
  try {
    InsideFractalUpdate(*document, caption, work);
  } catch (const EAbortException&) {
  } catch (const std::exception& error) {
    ShowError(this, error);
  }
}

// ---- update

void TLayerToolForm::ActiveDocumentChanged(const TFractalNotice&) { UpdateForm(); }

void TLayerToolForm::ClipboardChanged(TObject*) { RefreshPasteStates(); }

void TLayerToolForm::UpdateForm() {
  if (FUpdating) return;
  FUpdating = true;
  try {
    TInteractiveFractal* document = ActiveDocument();
    TLayerEngine* active = document ? document->GetActiveEngine() : nullptr;
    QString caption = QStringLiteral("Layer Properties");
    if (active) {
      const int count = document->GetSelectedLayerCount();
      const std::string subject = count < 2 ? active->GetCaption() : std::to_string(count) + " layers";
      caption += QStringLiteral(" - ") + ToQString(document->GetTitle() + ", " + subject);
    }
    if (windowTitle() != caption) setWindowTitle(caption);
    RefreshTab(ActiveTab());
  } catch (...) {
    FUpdating = false;
    throw;
  }
  FUpdating = false;
}

void TLayerToolForm::RefreshTab(int index) {
  // Rows of a hidden list would hold on to transformations of a document that may go.
  FRows.Clear();
  if (index == ltMapping) {
    const std::vector<TLayerEngine*> layers = TargetLayers();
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
  for (int tab = ltMapping; tab <= ltOutside; ++tab) {
    TTab& t = FTabs[static_cast<size_t>(tab)];
    if (tab != index && !TargetLayers().empty()) {
      if (!t.Panel->SameFormulas(CommonFormulas(tab))) t.Panel->SetFormulas({});
      continue;
    }
    if (tab != index) {
      t.Panel->SetFormulas({});
      t.First = nullptr;
      continue;
    }
    const std::vector<TAbstractFormula*> formulas = CommonFormulas(tab);
    t.Panel->SetFormulas(formulas);
    t.First = formulas.empty() ? nullptr : formulas.front();
    RefreshHeader(tab);
  }
  // Only the shown tab keeps values bound: a hidden tab would hold on to layers that may go.
  for (int tab = ltLocation; tab <= ltOutside; ++tab)
    if (tab != index) {
      FTabs[static_cast<size_t>(tab)].Group->BeginUpdate();
      FTabs[static_cast<size_t>(tab)].Group->EndUpdate();
    }
  BindValues(index);
  RefreshPasteStates();
}

void TLayerToolForm::RefreshHeader(int index) {
  TTab& tab = FTabs[static_cast<size_t>(index)];
  const bool active = !TargetLayers().empty();
  TAbstractFormula* first = tab.First;
  if (active && first) {
    tab.Title->setText(ToQString(first->Title()));
    tab.Title->setToolTip(ToQString("'" + first->EntryName() + "' in '" + AbbreviateFolder(first->FileName()) + "'"));
  } else {
    tab.Title->setText(active ? QStringLiteral("(Multiple selected)") : QString());
    tab.Title->setToolTip(QString());
  }
  tab.ErrorButton->setVisible(first && first->HasError());
  tab.BrowseButton->setEnabled(active);
  tab.MenuButton->setEnabled(active);
  tab.ReloadButton->setEnabled(FromFile(first));
  tab.EditButton->setEnabled(FromFile(first));
  tab.HelpButton->setEnabled(first && first->HasHelp());
  const std::vector<TAbstractFormula*> targets = TargetFormulas(index);
  const bool target = !targets.empty();
  const bool fromFile = target && FromFile(targets.front());
  for (const char* command : {"Reload", "Edit"}) tab.Commands->SetEnabled(tab.CommandPrefix + command, fromFile);
  tab.Commands->SetEnabled(tab.CommandPrefix + "Help", target && targets.front()->HasHelp());
  for (const char* command : {"Copy", "ResetParameters"}) tab.Commands->SetEnabled(tab.CommandPrefix + command, target);
  RefreshMoreMenu(index);
}

void TLayerToolForm::RefreshMoreMenu(int index) {
  // Only the Mapping tab's header may be too short for its Reload and Edit buttons, and only its menu
  // offers Help; the other tabs show those as buttons.
  TTab& tab = FTabs[static_cast<size_t>(index)];
  const bool mapping = index == ltMapping;
  tab.ReloadItem->setVisible(mapping && tab.ReloadButton->isHidden());
  tab.EditItem->setVisible(mapping && tab.EditButton->isHidden());
  tab.EditDivider->setVisible(tab.ReloadItem->isVisible() || tab.EditItem->isVisible());
  tab.HelpDivider->setVisible(mapping);
  tab.HelpItem->setVisible(mapping);
}

void TLayerToolForm::BindValues(int index) {
  TTab& tab = FTabs[static_cast<size_t>(index)];
  const std::vector<TLayerEngine*> layers = TargetLayers();
  tab.Group->BeginUpdate();
  try {
    switch (index) {
      case ltLocation:
        for (TLayerEngine* layer : layers) {
          TMapping& mapping = layer->GetMapping();
          FCenter->AddObject(mapping.CenterObject());
          FMagnification->AddObject(mapping.MagnificationObject());
          FAngle->AddObject(mapping.AngleObject());
          FStretch->AddObject(mapping.StretchObject());
          FSkew->AddObject(mapping.SkewObject());
          for (int i = 0; i < 3; ++i) FCorners[i]->AddObject(CreateMappingCorner(mapping, i)->Value());
        }
        FCopyLocation->setEnabled(!layers.empty());
        FResetLocation->setEnabled(!layers.empty());
        break;
      case ltMapping:
        RefreshMappingList();
        for (TLayerEngine* layer : layers) {
          TTransformList& transforms = layer->GetMapping().Transforms();
          for (int32_t i = 0; i < transforms.Count(); ++i)
            if (transforms.Items(i)->IsSelected()) FTransformSolid->AddObject(transforms.Items(i)->SolidColorObject());
        }
        break;
      case ltFormula: {
        bool adjusting = false;
        for (TLayerEngine* layer : layers) {
          FMethod->AddObject(layer->DrawingMethodObject());
          FPrecision->AddObject(layer->ExtraPrecisionObject());
          FPeriodicity->AddObject(&layer->GetFormula().Periodicity());
          FMaxIter->AddObject(&layer->GetFormula().MaxIter());
          adjusting = adjusting || layer->GetFormula().IsAdjusting();
        }
        FAdjust->setEnabled(!layers.empty());
        FAdjust->setChecked(adjusting);
        break;
      }
      case ltInside:
      case ltOutside: {
        const int k = index - ltInside;
        auto* first = static_cast<TAbstractColoring*>(tab.First);
        FDirectLabel[k]->setVisible(first && first->IsDirectColoring());
        for (TLayerEngine* layer : layers) {
          auto* coloring = static_cast<TAbstractColoring*>(layer->SlotOfKind(SlotOfTab(index)));
          FDensity[k]->AddObject(&coloring->Density());
          FTransfer[k]->AddObject(&coloring->Transfer());
          FSolid[k]->AddObject(&coloring->SolidColor());
          FOffset[k]->AddObject(&coloring->Offset());
          FRepeat[k]->AddObject(&coloring->RepeatGradient());
        }
        break;
      }
      default:
        break;
    }
  } catch (...) {
    tab.Group->EndUpdate();
    throw;
  }
  tab.Group->EndUpdate();
}

void TLayerToolForm::RefreshMappingList() {
  TLayerEngine* active = TargetLayers().empty() ? nullptr : TargetLayers().front();
  FAddButton->setEnabled(active);
  FList->setEnabled(active);
  FListChanging = true;
  if (FList->count() != FRows.Count()) {
    FList->clear();
    for (int r = 0; r < FRows.Count(); ++r) {
      auto* item = new QListWidgetItem(ToQString(FRows.Row(r).front()->Caption()), FList);
      item->setFlags(item->flags() | Qt::ItemIsEditable);
    }
  }
  for (int r = 0; r < FRows.Count(); ++r) {
    QListWidgetItem* item = FList->item(r);
    const TTransform* first = FRows.Row(r).front();
    const QString caption = ToQString(first->Caption());
    if (item->text() != caption) item->setText(caption);
    item->setSelected(first->IsSelected());
    const int button = first->HasError() ? rbError : first->IsEnabled() ? rbEnabled : rbDisabled;
    if (item->data(RowButtonRole).toInt() != button || !item->data(RowButtonRole).isValid()) item->setData(RowButtonRole, button);
  }
  const int current = active ? FRows.IndexOfFirst(active->GetMapping().CurrentTransform()) : -1;
  if (current >= 0) FList->setCurrentRow(current, QItemSelectionModel::NoUpdate);
  FListChanging = false;
  FDeleteButton->setEnabled(FRows.Count() > 0);
  bool anyEnabled = false;
  for (int r = 0; r < FRows.Count(); ++r)
    for (TTransform* t : FRows.Row(r)) anyEnabled = anyEnabled || (t->IsSelected() && t->IsEnabled());
  const TTab& tab = FTabs[ltMapping];
  FListCommands->SetChecked("LayerProperties.List.Enabled", anyEnabled);
  // Paste follows the clipboard; Reload and Edit follow the header's buttons; Add is always there.
  FListCommands->SetEnabled("LayerProperties.List.Reload", tab.ReloadButton->isEnabled());
  FListCommands->SetEnabled("LayerProperties.List.Edit", tab.EditButton->isEnabled());
  for (const char* command : {"Browse", "Delete", "Enabled", "Rename", "MoveUp", "MoveDown", "Copy"})
    FListCommands->SetEnabled(std::string("LayerProperties.List.") + command, FRows.Count() > 0);
}

void TLayerToolForm::RefreshPasteStates() {
  const TClipboardKind kind = ClipboardManager().Kind();
  FPasteLocation->setEnabled(kind == ckLocation && !TargetLayers().empty());
  for (int tab = ltMapping; tab <= ltOutside; ++tab) {
    const TClipboardKind wanted = tab == ltMapping ? ckTransformation : tab == ltFormula ? ckFormula : ckColoring;
    const TTab& t = FTabs[static_cast<size_t>(tab)];
    t.Commands->SetEnabled(t.CommandPrefix + "Paste", kind == wanted);
  }
  FListCommands->SetEnabled("LayerProperties.List.Paste", kind == ckTransformation);
}

void TLayerToolForm::SelectionFromList() {
  const std::vector<TLayerEngine*> layers = TargetLayers();
  if (layers.empty() || FUpdating) return;
  // Read the list first: every change below tells the document, whose update would refill the list.
  std::vector<bool> selected;
  for (int r = 0; r < FRows.Count() && r < FList->count(); ++r) selected.push_back(FList->item(r)->isSelected());
  const int focused = FList->currentRow();
  const TTransformRows rows = FRows;
  // The flags and the current transformation change without an undo step of their own.
  FUpdating = true;
  try {
    for (int r = 0; r < static_cast<int>(selected.size()); ++r)
      for (TTransform* t : rows.Row(r)) t->SetSelected(selected[static_cast<size_t>(r)]);
    if (focused >= 0 && focused < rows.Count()) {
      const std::vector<TTransform*>& row = rows.Row(focused);
      for (size_t k = 0; k < row.size() && k < layers.size(); ++k) layers[k]->GetMapping().SelectTransform(row[k]);
    }
  } catch (...) {
    FUpdating = false;
    throw;
  }
  FUpdating = false;
  RefreshTab(ltMapping);
}

// ---- commands

void TLayerToolForm::Browse() {
  const int tab = ActiveTab();
  const std::vector<TAbstractFormula*> targets = TargetFormulas(tab);
  if (tab == ltLocation) return;
  if (tab == ltMapping && targets.empty()) return AddTransformation();
  if (targets.empty()) return;
  std::string fileName = targets.front()->FileName(), entry = targets.front()->EntryName();
  const std::string caption = "Select " + LongName(tab);
  bool chosen = false;
  try {
    chosen = Hooks().BrowseForEntry(FileKind(tab), fileName, entry, caption, std::string());
  } catch (const ENotAvailable& error) {
    QMessageBox::information(this, QString::fromStdString(caption), QString::fromUtf8(error.what()));
  }
  if (!chosen) return;
  Command(tab == ltMapping ? std::string() : caption, [&] {
    for (TAbstractFormula* formula : targets) formula->OpenFormula(fileName, entry);
  });
}

void TLayerToolForm::Edit() {
  const std::vector<TAbstractFormula*> targets = TargetFormulas(ActiveTab());
  if (targets.empty() || !FromFile(targets.front())) return;
  try {
    Hooks().GoToEditorEntry(targets.front()->FileName(), targets.front()->EntryName());
  } catch (const ENotAvailable& error) {
    QMessageBox::information(this, QStringLiteral("Edit"), QString::fromUtf8(error.what()));
  }
}

void TLayerToolForm::TraceError() {
  const std::vector<TAbstractFormula*> targets = TargetFormulas(ActiveTab());
  if (!targets.empty()) TraceErrorOf(*targets.front());
}

void TLayerToolForm::TraceErrorOf(const TAbstractFormula& formula) {
  // The error may lie in another file than the formula's, a class library it imports: its own file and place.
  if (!formula.HasError() || formula.ErrorFile().empty()) return;
  try {
    Hooks().GoToEditorPosition(formula.ErrorFile(), formula.ErrorPosition().Line, formula.ErrorPosition().Column);
  } catch (const ENotAvailable& error) {
    QMessageBox::information(this, QStringLiteral("Edit"), QString::fromUtf8(error.what()));
  }
}

void TLayerToolForm::RowButtonClicked(int row) {
  if (row < 0 || row >= FRows.Count()) return;
  const std::vector<TTransform*> transforms = FRows.Row(row);
  if (transforms.front()->HasError()) return TraceErrorOf(*transforms.front());
  const bool enable = !transforms.front()->IsEnabled();
  Command(std::string(), [&] {
    for (TTransform* t : transforms) t->SetEnabled(enable);
  });
}

void TLayerToolForm::Reload() {
  const int tab = ActiveTab();
  std::vector<TCompiler*> compilers;
  for (TAbstractFormula* formula : TargetFormulas(tab))
    if (FromFile(formula)) compilers.push_back(formula);
  TCustomFractal* document = Document();
  if (!document || compilers.empty()) return;
  try {
    // What the user typed into an open editor of a file the formulas use is what they mean to reload.
    if (Hooks().SaveEditorChanges.Installed())
      for (const std::string& file : UsedFiles(compilers))
        if (!Hooks().SaveEditorChanges(file)) return;
    ReloadFormulas(*document, "Reload " + LongName(tab), compilers);
  } catch (const EAbortException&) {
  } catch (const std::exception& error) {
    ShowError(this, error);
  }
}

void TLayerToolForm::ShowHelp() {
  const std::vector<TAbstractFormula*> targets = TargetFormulas(ActiveTab());
  if (!targets.empty() && targets.front()->HasHelp()) targets.front()->ShowHelp();
}

void TLayerToolForm::ResetParameters() {
  const int tab = ActiveTab();
  if (tab == ltLocation) return ResetLocation();
  const std::vector<TAbstractFormula*> targets = TargetFormulas(tab);
  Command(std::string(), [&] {
    for (TAbstractFormula* formula : targets) formula->ResetParameters();
  });
}

namespace {

TClipboardKind ClipboardKindOfTab(int tab) {
  switch (tab) {
    case ltLocation:
      return ckLocation;
    case ltMapping:
      return ckTransformation;
    case ltFormula:
      return ckFormula;
    default:
      return ckColoring;
  }
}

// Writes what the work puts into a parameter writer (in the document's animation mode) to the
// clipboard as one entry.
void CopyToClipboard(TCustomFractal& document, const std::string& entry, TClipboardKind kind,
                            const std::function<void(TParWriter&)>& write) {
  TParWriter writer;
  writer.SetValueOnly(!document.GetAnimationController().GetAnimationMode());
  write(writer);
  writer.Finish();
  ClipboardManager().SetText(writer.GetEntryText(entry, false), kind);
}

}  // namespace

void TLayerToolForm::Copy() {
  const int tab = ActiveTab();
  if (tab == ltLocation) return CopyLocation();
  const std::vector<TAbstractFormula*> targets = TargetFormulas(tab);
  const std::vector<TLayerEngine*> layers = TargetLayers();
  TCustomFractal* document = Document();
  if (targets.empty() || !document) return;
  CopyToClipboard(*document, "Clipboard", ClipboardKindOfTab(tab), [&](TParWriter& writer) {
    if (tab == ltMapping)
      layers.front()->GetMapping().WriteToPar(writer, mwSelectedTransforms | mwFileNamesWithoutFolder | mwExpandedStates);
    else
      targets.front()->WriteSection(writer, woFileNamesWithoutFolder | woExpandedStates);
  });
}

void TLayerToolForm::Paste() {
  const int tab = ActiveTab();
  if (tab == ltLocation) return PasteLocation();
  if (ClipboardManager().Kind() != ClipboardKindOfTab(tab)) return;
  const std::string text = ClipboardManager().GetText();
  const std::vector<TLayerEngine*> layers = TargetLayers();
  Command("Paste " + LongName(tab), [&] {
    std::unique_ptr<TInteractiveParReader> reader;
    for (TLayerEngine* layer : layers) {
      reader = TInteractiveParReader::CreateFromText(text);
      if (tab == ltMapping)
        layer->GetMapping().ReadFromPar(*reader, OpaqueBlackColor);
      else if (TAbstractFormula* slot = layer->SlotOfKind(SlotOfTab(tab)))
        slot->ReadSection(*reader, false);
    }
    if (reader) reader->ShowWarnings();
  });
}

void TLayerToolForm::CopyLocation() {
  const std::vector<TLayerEngine*> layers = TargetLayers();
  TCustomFractal* document = Document();
  if (layers.empty() || !document) return;
  CopyToClipboard(*document, TitleToIdentifier(layers.front()->GetCaption()) + "Location", ckLocation,
                  [&](TParWriter& writer) { layers.front()->GetMapping().WriteToPar(writer, mwLocationOnly); });
}

void TLayerToolForm::PasteLocation() {
  if (ClipboardManager().Kind() != ckLocation) return;
  const std::string text = ClipboardManager().GetText();
  const std::vector<TLayerEngine*> layers = TargetLayers();
  Command("Paste Location", [&] {
    for (TLayerEngine* layer : layers) {
      std::unique_ptr<TCollectionParReader> reader = TCollectionParReader::CreateFromText(text);
      layer->GetMapping().ReadFromPar(*reader, OpaqueBlackColor);
    }
  });
}

void TLayerToolForm::ResetLocation() {
  const std::vector<TLayerEngine*> layers = TargetLayers();
  Command(std::string(), [&] {
    for (TLayerEngine* layer : layers)
      if (auto* l = dynamic_cast<TLayer*>(layer)) l->ResetLocation();
  });
}

void TLayerToolForm::AddTransformation() {
  const std::vector<TLayerEngine*> layers = TargetLayers();
  if (layers.empty()) return;
  std::string fileName, entry;
  bool chosen = false;
  try {
    chosen = Hooks().BrowseForEntry(ftTransformation, fileName, entry, "Add Transformation", std::string());
  } catch (const ENotAvailable& error) {
    QMessageBox::information(this, QStringLiteral("Add Transformation"), QString::fromUtf8(error.what()));
  }
  if (!chosen) return;
  Command(std::string(), [&] {
    for (TLayerEngine* layer : layers) layer->GetMapping().AddTransformEntry(fileName, entry);
  });
}

void TLayerToolForm::BrowseTransformation() {
  if (ActiveTab() != ltMapping) SetActiveTab(ltMapping);
  Browse();
}

void TLayerToolForm::DeleteTransformations() {
  const std::vector<TLayerEngine*> layers = TargetLayers();
  if (layers.empty() || FRows.Count() == 0) return;
  Command(std::string(), [&] {
    for (TLayerEngine* layer : layers) layer->GetMapping().Transforms().DeleteSelected();
  });
}

void TLayerToolForm::ToggleEnabled() {
  bool anyEnabled = false;
  std::vector<TTransform*> selected;
  for (int r = 0; r < FRows.Count(); ++r)
    for (TTransform* t : FRows.Row(r))
      if (t->IsSelected()) {
        selected.push_back(t);
        anyEnabled = anyEnabled || t->IsEnabled();
      }
  Command(std::string(), [&] {
    for (TTransform* t : selected) t->SetEnabled(!anyEnabled);
  });
}

void TLayerToolForm::MoveUp() {
  int first = -1;
  for (int r = 0; r < FRows.Count() && first < 0; ++r)
    if (FRows.Row(r).front()->IsSelected()) first = r;
  if (first > 0) MoveTransforms(first, first - 1);
}

void TLayerToolForm::MoveDown() {
  int last = -1;
  for (int r = FRows.Count() - 1; r >= 0 && last < 0; --r)
    if (FRows.Row(r).front()->IsSelected()) last = r;
  if (last >= 0 && last < FRows.Count() - 1) MoveTransforms(last, last + 1);
}

void TLayerToolForm::MoveTransforms(int fromRow, int toRow) {
  if (fromRow < 0 || toRow < 0 || fromRow >= FRows.Count() || toRow >= FRows.Count() || fromRow == toRow) return;
  const std::vector<TLayerEngine*> layers = TargetLayers();
  const std::vector<TTransform*> from = FRows.Row(fromRow), to = FRows.Row(toRow);
  Command(std::string(), [&] {
    for (size_t k = 0; k < layers.size() && k < from.size(); ++k) {
      TTransformList& list = layers[k]->GetMapping().Transforms();
      list.MoveSelected(list.IndexOf(from[k]), list.IndexOf(to[k]));
    }
  });
}

void TLayerToolForm::StartRename() {
  const int row = FList->currentRow();
  if (row < 0 || row >= FRows.Count()) return;
  QListWidgetItem* item = FList->item(row);
  // The editor starts with the caption the row's transformation has now.
  FListChanging = true;
  item->setText(ToQString(FRows.Row(row).front()->Caption()));
  FListChanging = false;
  FList->editItem(item);
}

void TLayerToolForm::RenameTransformation(int row, const std::string& caption) {
  if (row < 0 || row >= FRows.Count()) return;
  const std::vector<TTransform*> transforms = FRows.Row(row);
  if (caption.empty() || caption == transforms.front()->Caption()) return RefreshMappingList();
  // A caption alone is no change of the picture: the step is asked for.
  Command("Rename Transformation", [&] {
    for (TTransform* t : transforms) {
      t->SetCaption(caption);
      t->NotifyUndoableChange("Rename Transformation");
    }
  });
}

void InstallLayerToolWindow() {
  RegisterLayerPropertiesCommands();
  RegisterToolWindow<TLayerToolForm>(QStringLiteral("Layer Properties"), false);
}

}  // namespace zv
