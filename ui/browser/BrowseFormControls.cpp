// The browser form's controls: the top row, the panes, the status bar, the open and save panels, their connections, keys and menus.
#include "ui/browser/BrowseFormParts.h"

namespace zv {

using namespace browseform;

void TBrowseForm::BuildControls() {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(4, 4, 4, 4);
  BuildCommands();
  BuildTopRow(layout);
  BuildPanes(layout);
  BuildDialogPanels(layout);
  // The texts of the two status panels: the browser window shows them in the main window's status bar
  // (OnStatusChanged), the dialogs end with their buttons.
  FStatusBar = new TBrowseStatusBar(this);
  FStatusBar->hide();
  FStatusBar->OnChanged = [this] {
    if (OnStatusChanged) OnStatusChanged();
  };
  FItemList->SetStatusBar(FStatusBar);
  FOpenPanel->setVisible(FMode == bmOpen);
  FSavePanel->setVisible(FMode == bmSave);
  FFileTypeBox->setEnabled(FMode == bmWindow);
  ConnectViews();
  BuildKeys();
  BuildMenus();
}

// The location box with the tool buttons that move about, then the edit command buttons with the
// file-type box: side by side where the window is wide enough for both at their natural widths, else the
// second group on a line of its own, so that no button is squeezed below its text.
void TBrowseForm::BuildTopRow(QVBoxLayout* layout) {
  auto* top = new TWrapRowLayout();
  auto* places = new QHBoxLayout();
  auto* commands = new QHBoxLayout();
  FLocation = new QComboBox(this);
  FLocation->setObjectName(QStringLiteral("LocationInput"));
  FLocation->setEditable(true);
  FLocation->setInsertPolicy(QComboBox::NoInsert);
  // A long path must not widen the box beyond the window: it takes the room the buttons leave, and
  // shows at least the end of a folder name.
  FLocation->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
  FLocation->setMinimumContentsLength(LocationMinimumLength);
  FLocation->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  FLocation->setIconSize(QSize(16, 16));
  FLocation->setItemDelegate(new TImageLineDelegate(FLocation, 4, 24, 16));
  FUpButton = new QToolButton(this);
  FUpButton->setObjectName(QStringLiteral("UpButton"));
  FUpButton->setIcon(StyleIcon(QStyle::SP_FileDialogToParent));
  FUpButton->setToolTip(QStringLiteral("Up (Backspace)"));
  FLibraryButton = new QToolButton(this);
  FLibraryButton->setObjectName(QStringLiteral("LibraryOnlyButton"));
  FLibraryButton->setText(QStringLiteral("Library"));
  FLibraryButton->setCheckable(true);
  FLibraryButton->setToolTip(QStringLiteral("Library Only (Ctrl+L)"));
  auto* find = new QToolButton(this);
  find->setObjectName(QStringLiteral("FindButton"));
  find->setText(QStringLiteral("Find"));
  find->setToolTip(QStringLiteral("Find Entries (Ctrl+F)"));
  FViewButton = new QToolButton(this);
  FViewButton->setObjectName(QStringLiteral("ViewButton"));
  FViewButton->setText(QStringLiteral("View"));
  FViewButton->setToolTip(QStringLiteral("View"));
  FViewButton->setPopupMode(QToolButton::InstantPopup);
  // Its image shows the view style; the caption is its tool tip's.
  FViewButton->setToolButtonStyle(Qt::ToolButtonIconOnly);
  FFileTypeBox = new QComboBox(this);
  FFileTypeBox->setObjectName(QStringLiteral("FileTypeBox"));
  // Each type with its image, the text 20 pixels from the line's left edge.
  for (int position = 0; position < static_cast<int>(std::size(BoxTexts)); ++position)
    FFileTypeBox->addItem(FileTypeImage(position), QString::fromLatin1(BoxTexts[position]));
  FFileTypeBox->setItemDelegate(new TImageLineDelegate(FFileTypeBox, 2, 20, 0));
  places->addWidget(FLocation, 1);
  places->addWidget(FUpButton);
  places->addWidget(FLibraryButton);
  places->addWidget(find);
  places->addWidget(FViewButton);
  BuildEditButtons(commands);
  commands->addWidget(FFileTypeBox);
  top->AddGroup(places);
  top->AddGroup(commands);
  // The row starts 12 pixels from the form's left edge and 4 from its top.
  top->setContentsMargins(8, 0, 0, 0);
  layout->addLayout(top);
  connect(find, &QToolButton::clicked, this, [this] { FEditCommands->ShowFindEntries(); });
}

// The tree, the list (the details list and the icon view), the text pane and the preview panel, in
// their splitters; the tree and the list drag and take drops.
void TBrowseForm::BuildPanes(QVBoxLayout* layout) {
  FMainSplitter = new QSplitter(Qt::Vertical, this);
  auto* upper = new QSplitter(Qt::Horizontal, FMainSplitter);
  FFolderTree = std::make_unique<TBrowseFolderTree>(upper);
  FFolderTree->Filter = [this] { return FFilter; };
  FFolderTree->GroupByRating = [this] { return FGroupByRating; };
  FFolderTree->IsCut = [this](const std::string& path) { return FEditCommands->IsCut(path); };
  FFolderTree->MarkCut = [this](QTreeWidgetItem* node, bool cut) { FEditCommands->MarkCut(node, cut); };
  // The shown node or the one being renamed may be among those that go.
  FFolderTree->OnNodeGoing = [this](QTreeWidgetItem* node) {
    for (QTreeWidgetItem* up = FShownNode; up; up = up->parent())
      if (up == node) FShownNode = nullptr;
    FEditCommands->NodeGoing(node);
  };
  // A name edited in place keeps its editor: the changes wait until the edit ends (EndRename).
  FFolderTree->MayApplyChanges = [this] { return !FEditCommands->IsRenaming(); };
  FFolderTree->OnChangesApplied = [this](bool currentGone) { ChangesApplied(currentGone); };
  TAdvTreeView* tree = FFolderTree->View();
  FTree = tree;
  auto* lower = new QSplitter(Qt::Horizontal, FMainSplitter);
  FItemList = std::make_unique<TBrowseItemList>(upper, lower,
                                                TBrowseItemList::TContext{FMode, FBaseClass, [this] { return FFilter; }});
  TAdvTreeView* list = FItemList->View();
  FList = list;
  FPreviews = FItemList->Previews();
  // Items drag as the browser's drag object (an entry dropped on a fractal window opens there), and
  // items dropped on a folder or a document file are moved there, or copied with Ctrl held.
  auto* scroller = new TBrowseDragScroller(this);
  const auto wire = [this, scroller](TAdvDragControl* control, QWidget* view, bool fromTree) {
    view->setProperty(TBrowseDragObject::BrowserTargetProperty, true);
    control->OnStartDrag = [this, fromTree](TAdvDragObject*& object) {
      TBrowseDragData data = FEditCommands->DragData(fromTree);
      if (!data.Names.empty()) object = new TBrowseDragObject(std::move(data));
    };
    control->OnDragOver = [this, view, scroller](QObject* source, const QPoint& at, TDragState state, bool& accept) {
      scroller->Follow(qobject_cast<QAbstractItemView*>(view), at, state);
      TBrowseDragObject* drag = BrowseDragObjectOf(source);
      accept = drag && !FEditCommands->DropTarget(view, at, drag->Data(), FEditCommands->CopyKeyHeld()).empty();
    };
    control->OnDragDrop = [this, view, scroller](QObject* source, const QPoint& at) {
      scroller->Stop();
      TBrowseDragObject* drag = BrowseDragObjectOf(source);
      if (!drag) return;
      const bool copy = FEditCommands->CopyKeyHeld();
      const std::string target = FEditCommands->DropTarget(view, at, drag->Data(), copy);
      if (!target.empty()) FEditCommands->DropItemsOn(drag->Data(), target, copy);
    };
  };
  for (TAdvTreeView* view : {tree, list}) {
    view->SetAutoDrag(true);
    wire(view, view, view == tree);
  }
  upper->setStretchFactor(1, 1);
  upper->setSizes({220, 460});
  // The icon view drags what the details list drags: they share the items and the selection.
  wire(FPreviews->IconView(), FPreviews->IconView(), false);
  lower->addWidget(FPreviews->PreviewBox());
  lower->setStretchFactor(0, 1);
  FMainSplitter->setStretchFactor(0, 1);
  FMainSplitter->setSizes({320, 110});
  layout->addWidget(FMainSplitter, 1);
}

// The open dialog's buttons and the save dialog's boxes; each dialog shows its own.
void TBrowseForm::BuildDialogPanels(QVBoxLayout* layout) {
  FOpenPanel = new TBrowseOpenPanel(this);
  FSavePanel = new TBrowseSavePanel(this);
  layout->addWidget(FOpenPanel);
  layout->addWidget(FSavePanel);
  const auto reject = [this] {
    if (OnReject) OnReject();
  };
  FOpenPanel->OnOpen = [this] { DefaultAction(); };
  FOpenPanel->OnCancel = reject;
  FSavePanel->OnSave = [this] { DefaultAction(); };
  FSavePanel->OnCancel = reject;
  FSavePanel->OnTitleChanged = [this](const std::string& title) { FTitle = title; };
}

QLabel* TBrowseForm::StatusItems() const { return FStatusBar->Items(); }

QLabel* TBrowseForm::StatusSize() const { return FStatusBar->Size(); }

QLineEdit* TBrowseForm::TitleInput() const { return FSavePanel->TitleInput(); }

QLineEdit* TBrowseForm::FileNameInput() const { return FSavePanel->FileNameInput(); }

QPushButton* TBrowseForm::DefaultButton() const {
  return FMode == bmSave ? FSavePanel->SaveButton() : FOpenPanel->OpenButton();
}

// The signals of the tree, the list, the boxes and the buttons of the top row.
void TBrowseForm::ConnectViews() {
  connect(FTree, &QTreeWidget::itemExpanded, this, [this](QTreeWidgetItem* node) {
    if (node->data(0, ReadRole).toBool()) return;
    TWaitCursor wait;
    FFolderTree->ReadFolder(node);
  });
  // A node chosen in the tree shows once the choice has held for 150 ms: arrows through the tree fill
  // the list once, for the node they stop at.
  auto* showDelay = new QTimer(this);
  showDelay->setSingleShot(true);
  showDelay->setInterval(TreeChangeDelay);
  connect(showDelay, &QTimer::timeout, this, [this] {
    QTreeWidgetItem* node = FTree->currentItem();
    if (node && node != FShownNode && !FCreating) ShowNode(node);
  });
  connect(FTree, &QTreeWidget::currentItemChanged, this, [this, showDelay](QTreeWidgetItem* node) {
    if (node && node != FShownNode && !FCreating) showDelay->start();
  });
  connect(FList, &QTreeWidget::itemSelectionChanged, this, [this] {
    ListSelectionChanged();
    FEditCommands->UpdateEditCommands();
  });
  connect(FTree, &QTreeWidget::currentItemChanged, this, [this] { FEditCommands->UpdateEditCommands(); });
  // Entering the tree or the list changes what the commands act on, and what the text pane and the
  // preview show: the shown file itself, or the list's selection.
  connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) {
    if (!now || (now != FTree && now != FList && now != FPreviews->IconView())) return;
    FEditCommands->UpdateEditCommands();
    if (now == FTree) FItemList->ShowNodeFile();
    else FItemList->SelectionChanged();
  });
  connect(FList, &QTreeWidget::itemActivated, this, [this] { DefaultAction(true); });
  connect(FPreviews->IconView(), &QAbstractItemView::activated, this, [this] { DefaultAction(true); });
  connect(FUpButton, &QToolButton::clicked, this, [this] { GoUp(); });
  connect(FLibraryButton, &QToolButton::clicked, this, [this](bool checked) { SetLibraryOnly(checked); });
  connect(FFileTypeBox, qOverload<int>(&QComboBox::activated), this, [this](int position) {
    SetFileTypeFilter(FileTypeList().FindFileType(BoxTypes[position]));
  });
  connect(FLocation, qOverload<int>(&QComboBox::activated), this, [this](int index) {
    const QString path = FLocation->itemData(index).toString();
    LocationChosen(ToStdString(path.isEmpty() ? FLocation->currentText() : path));
  });
  // The box is its line edit's focus proxy: keys reach the box first.
  FLocation->installEventFilter(this);
  FLocation->lineEdit()->installEventFilter(this);
  FTree->installEventFilter(this);
  FList->installEventFilter(this);
  FPreviews->IconView()->installEventFilter(this);
}

// The form's keys.
void TBrowseForm::BuildKeys() {
  const auto shortcut = [this](const char* keys, const std::function<void()>& action) {
    auto* key = new QShortcut(QKeySequence(QString::fromLatin1(keys)), this);
    key->setContext(Qt::WidgetWithChildrenShortcut);
    connect(key, &QShortcut::activated, this, action);
  };
  shortcut("Ctrl+F", [this] { FEditCommands->ShowFindEntries(); });
  shortcut("Ctrl+L", [this] { FCommands->Action("Browser.LibraryOnly")->trigger(); });
  shortcut("Ctrl+T", [this] {
    if (!FFileTypeBox->isEnabled()) return;
    FFileTypeBox->setFocus();
    FFileTypeBox->showPopup();
  });
  shortcut("F5", [this] { Refresh(); });
  shortcut("Ctrl+R", [this] { FEditCommands->RenderToDisk(); });
  shortcut("Ctrl+C", [this] { FEditCommands->CopyToClipboard(false); });
  shortcut("Ctrl+X", [this] { FEditCommands->CopyToClipboard(true); });
  shortcut("Ctrl+V", [this] { FEditCommands->Paste(); });
}

// The pop-up menus of the tree and the list, the View button's menu, and in-place renames.
void TBrowseForm::BuildMenus() {
  FList->setContextMenuPolicy(Qt::CustomContextMenu);
  FTree->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(FList, &QWidget::customContextMenuRequested, this,
          [this](const QPoint& at) { FEditCommands->ShowPopup(FList, at); });
  QListView* icons = FPreviews->IconView();
  icons->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(icons, &QWidget::customContextMenuRequested, this,
          [this, icons](const QPoint& at) { FEditCommands->ShowPopup(icons, at); });
  auto* viewMenu = new QMenu(FViewButton);
  for (int style = vsThumbnails; style <= vsDetails; ++style) viewMenu->addAction(FCommands->Action(ViewStyleIds[style]));
  viewMenu->addSeparator();
  FCommands->AddTo(viewMenu, "Browser.GroupByRating");
  connect(viewMenu, &QMenu::aboutToShow, this, [this] { UpdateViewCommands(); });
  FViewButton->setMenu(viewMenu);
  connect(FTree, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
    if (QTreeWidgetItem* node = FTree->itemAt(at)) FTree->setCurrentItem(node);
    FEditCommands->ShowPopup(FTree, at);
  });
  FList->setEditTriggers(QAbstractItemView::NoEditTriggers);
  FTree->setEditTriggers(QAbstractItemView::NoEditTriggers);
  connect(FList, &QTreeWidget::itemChanged, this, [this](QTreeWidgetItem* item) { FEditCommands->FinishRename(item); });
  // An edit ended with Escape changes nothing: the item is no longer being renamed. (A confirmed edit
  // has committed by then.)
  for (QAbstractItemView* view : {static_cast<QAbstractItemView*>(FTree), static_cast<QAbstractItemView*>(FList),
                                  static_cast<QAbstractItemView*>(FPreviews->IconView())}) {
    view->setItemDelegate(new TNameEditDelegate(view));
    connect(view->itemDelegate(), &QAbstractItemDelegate::closeEditor, this, [this] { FEditCommands->EndRename(); });
  }
  connect(FTree, &QTreeWidget::itemChanged, this, [this](QTreeWidgetItem* item) { FEditCommands->FinishRename(item); });
}

}  // namespace zv
