#include "ui/browser/BrowseForm.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QActionGroup>
#include <QGuiApplication>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QShortcut>
#include <QSplitter>
#include <QStackedWidget>
#include <QStorageInfo>
#include <QStyle>
#include <QToolButton>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <dirent.h>
#include <sys/stat.h>
#include <sys/statvfs.h>

#include <algorithm>
#include <map>
#include <ctime>
#include <memory>

#include "document/FracFile.h"
#include "foundation/CommonUtils.h"
#include "foundation/GenUtils.h"
#include "foundation/Serializers.h"
#include "foundation/ShellUtils.h"
#include "foundation/entries/CompEntries.h"
#include "foundation/entries/GenFormulaRatings.h"
#include "framework/AdvMessageHook.h"
#include "framework/GenFileTypes.h"
#include "framework/controls/GenHelp.h"
#include "framework/GenSetup.h"
#include "framework/controls/AdvViews.h"
#include "platform/AsciiText.h"
#include "platform/Stream.h"
#include "platform/UserFolders.h"
#include "ui/base/Hooks.h"
#include "ui/browser/BrowsePreviews.h"
#include "ui/browser/FileOperations.h"
#include "ui/browser/FindEntriesForm.h"
#include "ui/browser/core/FindEntries.h"
#include "ui/browser/core/PreviewThread.h"
#include "ui/browser/core/SaveValidation.h"

namespace zv {
namespace {

// The text of a small file such as a MAP palette, at most its first megabyte. The file stream
// refuses what is not a regular file (a pipe would hang the window), and memory follows what arrives.
std::string ReadSmallTextFile(const std::string& fileName) {
  constexpr size_t Limit = 1 << 20;
  TFileStream stream(fileName, fmOpenRead);
  std::string text;
  char buffer[65536];
  for (int64_t n; text.size() < Limit &&
                  (n = stream.Read(buffer, static_cast<int64_t>(std::min(sizeof buffer, Limit - text.size())))) > 0;)
    text.append(buffer, static_cast<size_t>(n));
  return text;
}

constexpr int KindRole = Qt::UserRole;
constexpr int PathRole = Qt::UserRole + 1;
constexpr int ReadRole = Qt::UserRole + 2;
constexpr int NameRole = Qt::UserRole + 3;  // list items: the name on disk or the entry's identifier
constexpr int TextRole = Qt::UserRole + 4;  // list items of entry views: the entry's text
constexpr int SizeRole = Qt::UserRole + 5;  // list items of the Folder view: the file's size in bytes
constexpr int ValueRole = Qt::UserRole + 6;  // the list item's second sort value (time or free space)
constexpr int ViewKindRole = Qt::UserRole + 7;
constexpr int FolderRole = Qt::UserRole + 8;  // list items of the Folder view that are folders
constexpr int CutRole = Qt::UserRole + 9;    // shown dimmed: the clipboard holds it cut
constexpr int PlainIconRole = Qt::UserRole + 10;  // a dimmed tree node's undimmed icon
constexpr int TypeRole = Qt::UserRole + 11;       // list items of entry views: the entry's file type index

// The list's property that says whether its items group by rating.
constexpr const char* GroupByRatingProperty = "groupByRating";

// A list item that sorts by what its column shows: folders first, sizes and times as numbers.
class TListItem final : public QTreeWidgetItem {
public:
  TListItem(QTreeWidget* list, const QStringList& texts, int viewKind) : QTreeWidgetItem(list, texts) {
    setData(0, ViewKindRole, viewKind);
  }
  bool operator<(const QTreeWidgetItem& other) const override {
    const int column = treeWidget() ? treeWidget()->sortColumn() : 0;
    const bool group = treeWidget() && treeWidget()->property(GroupByRatingProperty).toBool();
    return CompareListItems(data(0, ViewKindRole).toInt(), std::max(column, 0), true, Values(), Values(other), group) < 0;
  }

private:
  TVirtualListItem Values() const { return Values(*this); }
  static TVirtualListItem Values(const QTreeWidgetItem& item) {
    TVirtualListItem values;
    values.Caption = item.text(0).toStdString();
    values.ImageIndex = item.data(0, FolderRole).toBool() ? FolderImageIndex : 0;
    values.Value1 = item.data(0, SizeRole).toDouble();
    values.Value2 = item.data(0, ValueRole).toDouble();
    values.RatingGroup = ItemRatingGroup(&item);
    for (int column = 1; column < item.columnCount(); ++column) values.SubItems.push_back(item.text(column).toStdString());
    return values;
  }
};

// The View menus' items, by view style.
const char* const ViewStyleNames[] = {"&Thumbnails", "Lar&ge Icons", "S&mall Icons", "&List", "&Details"};

QStringList ColumnCaptions(int viewKind) {
  QStringList captions;
  for (const TListColumn& column : ListColumns(viewKind)) captions << QString::fromLatin1(column.Caption);
  return captions;
}

QString Text(const std::string& text) { return QString::fromUtf8(text.data(), static_cast<int>(text.size())); }
std::string Std(const QString& text) { return text.toUtf8().toStdString(); }

std::string WithoutTrailingSlash(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

// Whether the path lies in the folder, by whole components in exact case.
bool PathIsInside(const std::string& path, const std::string& folder) {
  if (folder == "/") return !path.empty() && path[0] == '/';
  return path == folder || (path.size() > folder.size() && path.compare(0, folder.size(), folder) == 0 &&
                            path[folder.size()] == '/');
}

// File systems that hold no user files.
bool IsPseudoFileSystem(const QByteArray& type) {
  static const char* const pseudo[] = {"proc",     "sysfs",    "devtmpfs",  "devpts",     "tmpfs",  "cgroup",
                                       "cgroup2",  "securityfs", "debugfs", "tracefs",    "pstore", "bpf",
                                       "mqueue",   "hugetlbfs", "configfs", "fusectl",    "autofs", "binfmt_misc",
                                       "efivarfs", "ramfs",    "nsfs",      "rpc_pipefs", "squashfs", "overlay"};
  return std::any_of(std::begin(pseudo), std::end(pseudo), [&](const char* name) { return type == name; });
}

struct TListedName {
  std::string Name;
  bool Folder = false;
  int64_t Size = 0;
  time_t Modified = 0;
};

// A folder's visible names; a link counts as what it points to.
std::vector<TListedName> ListNames(const std::string& folder) {
  std::vector<TListedName> names;
  std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(folder.c_str()), ::closedir);
  if (!dir) return names;
  while (dirent* item = ::readdir(dir.get())) {
    const std::string name = item->d_name;
    if (name.empty() || name[0] == '.') continue;
    struct stat info {};
    if (::stat(JoinPath(folder, name).c_str(), &info) != 0) continue;
    if (!S_ISDIR(info.st_mode) && !S_ISREG(info.st_mode)) continue;
    names.push_back({name, S_ISDIR(info.st_mode), static_cast<int64_t>(info.st_size), info.st_mtime});
  }
  return names;
}

std::string FormatTime(time_t time) {
  std::tm local {};
  localtime_r(&time, &local);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M", &local);
  return text;
}

// The file-type box's positions and the types they stand for (-1: all files).
constexpr int BoxTypes[] = {-1, ftFractal, ftParameter, ftGradient, ftTransformation, ftFormula, ftColoring,
                            ftClassLibrary};
const char* const BoxTexts[] = {"All Files",        "Fractal Files",    "Parameter Files",     "Gradient Files",
                                "Transformations", "Fractal Formulas", "Coloring Algorithms", "Classes"};

// The style's icons, loaded once: a folder of many files would decode them again for every row.
QIcon StyleIcon(QStyle::StandardPixmap kind) {
  static std::map<int, QIcon> icons;
  auto found = icons.find(kind);
  if (found == icons.end()) found = icons.emplace(kind, QApplication::style()->standardIcon(kind)).first;
  return found->second;
}

int BoxPosition(TFileType* type) {
  if (!type) return 0;
  const int root = type->RootType()->GetIndex();
  for (int i = 1; i < 8; ++i)
    if (BoxTypes[i] == root) return i;
  return 0;
}

}  // namespace

std::vector<TBrowseDrive> BrowseDrives() {
  std::vector<TBrowseDrive> drives = {{"/", "/", 10}};
  const std::string home = WithoutTrailingSlash(HomeFolder());
  if (!home.empty() && home != "/") drives.push_back({home, "Home", 10});
  for (const QStorageInfo& volume : QStorageInfo::mountedVolumes()) {
    if (!volume.isValid() || !volume.isReady() || IsPseudoFileSystem(volume.fileSystemType())) continue;
    const std::string path = WithoutTrailingSlash(Std(volume.rootPath()));
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) continue;
    if (PathIsInside(path, "/proc") || PathIsInside(path, "/sys") || PathIsInside(path, "/dev") ||
        PathIsInside(path, "/run") || PathIsInside(path, "/boot"))
      continue;
    if (std::any_of(drives.begin(), drives.end(), [&](const TBrowseDrive& d) { return d.Path == path; })) continue;
    const std::string name = Std(volume.displayName());
    const bool removable = PathIsInside(path, "/media") || PathIsInside(path, "/mnt");
    drives.push_back({path, name.empty() || name == path ? ExtractFileName(path) : name, removable ? 11 : 10});
  }
  return drives;
}

// ---- construction

TBrowserLayout ReadBrowserLayout() {
  TBrowserLayout layout;
  TSerializerRef reader = ConfigManager().OpenReader("Browser");
  TStructuredSerializer& settings = *reader;
  layout.VisibleFiles = ClampInt(settings.SerializeIntegerValue("VisibleFiles", 2, 2), 0, 7);
  layout.LibraryOnly = SerializeBooleanDefault(settings, "LibraryOnly", true, true);
  layout.TreeWidth = std::max(60, settings.SerializeIntegerValue("TreeWidth", 220, 220));
  layout.BottomHeight = std::max(30, settings.SerializeIntegerValue("BottomHeight", 110, 110));
  layout.ViewStyle = ClampInt(settings.SerializeIntegerValue("ViewStyleEx", 0, 0), vsThumbnails, vsDetails);
  layout.GroupByRating = SerializeBooleanDefault(settings, "GroupByRating", true, true);
  return layout;
}

TFileType* FileTypeAtBoxPosition(int position) {
  return position <= 0 || position > 7 ? nullptr : FileTypeList().GetFileType(BoxTypes[position]);
}

void TBrowseForm::WriteLayout() {
  TSerializerRef writer = ConfigManager().OpenWriter("Browser");
  TStructuredSerializer& settings = *writer;
  const QList<int> panes = static_cast<QSplitter*>(FTree->parentWidget())->sizes();
  const QList<int> rows = FMainSplitter->sizes();
  settings.SerializeIntegerValue("TreeWidth", panes.value(0), 220);
  settings.SerializeIntegerValue("BottomHeight", rows.value(1), 110);
  SerializeBooleanDefault(settings, "LibraryOnly", FLibraryOnly, true);
  settings.SerializeIntegerValue("VisibleFiles", BoxPosition(FFilter), 2);
  settings.Flush();
}

TBrowseForm::TBrowseForm(int mode, TFileType* filter, const std::string& startPath, const std::string& baseClass,
                         QWidget* parent, bool libraryOnly)
    : QWidget(parent), FMode(mode), FBaseClass(baseClass) {
  setObjectName(QStringLiteral("BrowseForm"));
  BuildControls();
  FClipboard = std::make_unique<TBrowseClipboard>([this] { UpdateCutMarks(); });
  FileManager().Subscribe(&TBrowseForm::FilesChanged, this);
  SetFileTypeFilter(filter);
  if (FMode == bmWindow) {
    FLibraryOnly = libraryOnly && filter != nullptr && !WithoutTrailingSlash(FLibraryFolder).empty();
    FLibraryButton->setChecked(FLibraryOnly);
    const TBrowserLayout layout = ReadBrowserLayout();
    static_cast<QSplitter*>(FTree->parentWidget())->setSizes({layout.TreeWidth, std::max(160, width() - layout.TreeWidth)});
    FMainSplitter->setSizes({std::max(100, height() - layout.BottomHeight), layout.BottomHeight});
  }
  FPreviews->SetViewStyle(ReadBrowserLayout().ViewStyle);
  FGroupByRating = ReadBrowserLayout().GroupByRating;
  FList->setProperty(GroupByRatingProperty, FGroupByRating);
  BuildTree();
  try {
    if (startPath.empty()) throw EBrowseException(startPath);
    GoToPath(startPath);
  } catch (const EBrowseException&) {
    NavigateToDefault();
  }
  FCreating = false;
  if (FMode == bmSave) FFileNameInput->setFocus();
  else ListView()->setFocus();
}

TBrowseForm::~TBrowseForm() {
  WriteColumnSettings();
  FileManager().Unsubscribe(&TBrowseForm::FilesChanged, this);
  if (FFindForm) FFindForm->DetachOwner();
}

void TBrowseForm::FilesChanged(void* self, TFileManager&, const std::vector<std::string>&) {
  // Files changed (here or in another window): the tree and the list are read again once, later, so a
  // change announced in the middle of an operation never rebuilds what the operation is using.
  // Announcements may come from any thread: the refresh is posted to the form's own.
  auto* form = static_cast<TBrowseForm*>(self);
  if (form->FRefreshPending.exchange(true)) return;
  QMetaObject::invokeMethod(
      form,
      [form] {
        form->FRefreshPending = false;
        // Only a change of what the list shows rebuilds it: a rebuild between the two clicks of a
        // double click would lose the item clicked.
        if (!form->FRenaming && TFileAge::Of(form->ShownSource()) != form->FShownAge) form->Refresh();
      },
      Qt::QueuedConnection);
}

void TBrowseForm::BuildControls() {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(4, 4, 4, 4);

  auto* top = new QHBoxLayout();
  FLocation = new QComboBox(this);
  FLocation->setObjectName(QStringLiteral("LocationInput"));
  FLocation->setEditable(true);
  FLocation->setInsertPolicy(QComboBox::NoInsert);
  FLocation->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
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
  FFileTypeBox = new QComboBox(this);
  FFileTypeBox->setObjectName(QStringLiteral("FileTypeBox"));
  for (const char* text : BoxTexts) FFileTypeBox->addItem(QString::fromLatin1(text));
  top->addWidget(FLocation, 1);
  top->addWidget(FUpButton);
  top->addWidget(FLibraryButton);
  top->addWidget(find);
  top->addWidget(FViewButton);
  top->addWidget(FFileTypeBox);
  layout->addLayout(top);

  FMainSplitter = new QSplitter(Qt::Vertical, this);
  auto* upper = new QSplitter(Qt::Horizontal, FMainSplitter);
  auto* tree = new TAdvTreeView(upper);
  FTree = tree;
  FTree->setObjectName(QStringLiteral("Tree"));
  FTree->setHeaderHidden(true);
  FTree->setRootIsDecorated(true);
  FTree->setMinimumWidth(120);
  auto* stack = new QStackedWidget(upper);
  auto* list = new TAdvTreeView(stack);
  FList = list;
  stack->addWidget(FList);
  FList->setObjectName(QStringLiteral("List"));
  FList->setRootIsDecorated(false);
  FList->setSelectionMode(QAbstractItemView::ExtendedSelection);
  FList->setSortingEnabled(false);
  FList->setMinimumWidth(160);
  // Items drag as the browser's drag object (an entry dropped on a fractal window opens there), and
  // items dropped on a folder or a document file are moved there, or copied with Ctrl held.
  const auto wire = [this](TAdvDragControl* control, QWidget* view, bool fromTree) {
    control->OnStartDrag = [this, fromTree](TAdvDragObject*& object) {
      TBrowseDragData data = DragData(fromTree);
      if (!data.Names.empty()) object = new TBrowseDragObject(std::move(data));
    };
    control->OnDragOver = [this, view](QObject* source, const QPoint& at, TDragState, bool& accept) {
      TBrowseDragObject* drag = BrowseDragObjectOf(source);
      accept = drag && !DropTarget(view, at, drag->Data()).empty();
    };
    control->OnDragDrop = [this, view](QObject* source, const QPoint& at) {
      TBrowseDragObject* drag = BrowseDragObjectOf(source);
      if (!drag) return;
      const std::string target = DropTarget(view, at, drag->Data());
      if (!target.empty())
        DropItemsOn(drag->Data(), target, QGuiApplication::keyboardModifiers().testFlag(Qt::ControlModifier));
    };
  };
  for (TAdvTreeView* view : {tree, list}) {
    view->SetAutoDrag(true);
    wire(view, view, view == tree);
  }
  upper->setStretchFactor(1, 1);
  upper->setSizes({220, 460});
  auto* lower = new QSplitter(Qt::Horizontal, FMainSplitter);
  FMemo = new QPlainTextEdit(lower);
  FMemo->setObjectName(QStringLiteral("Memo"));
  FMemo->setReadOnly(true);
  FMemo->setLineWrapMode(QPlainTextEdit::NoWrap);
  FPreviews = new TBrowsePreviews(FList, stack, lower);
  // The icon view drags what the details list drags: they share the items and the selection.
  wire(FPreviews->IconView(), FPreviews->IconView(), false);
  lower->addWidget(FPreviews->PreviewBox());
  lower->setStretchFactor(0, 1);
  FMainSplitter->setStretchFactor(0, 1);
  FMainSplitter->setSizes({320, 110});
  layout->addWidget(FMainSplitter, 1);
  FPreviews->ThumbnailRequest = [this](QTreeWidgetItem* item) { return PreviewRequestFor(item); };

  // The status bar's two panels.
  auto* status = new QHBoxLayout();
  FStatusItems = new QLabel(this);
  FStatusItems->setObjectName(QStringLiteral("StatusItems"));
  FStatusItems->setFrameShape(QFrame::StyledPanel);
  FStatusItems->setMinimumWidth(160);
  FStatusSize = new QLabel(this);
  FStatusSize->setObjectName(QStringLiteral("StatusSize"));
  FStatusSize->setFrameShape(QFrame::StyledPanel);
  FStatusSize->setMinimumWidth(240);
  status->addWidget(FStatusItems);
  status->addWidget(FStatusSize);
  status->addStretch(1);
  // The dialogs end with their buttons; only the browser window has a status bar.
  FStatusItems->setVisible(FMode == bmWindow);
  FStatusSize->setVisible(FMode == bmWindow);

  // The open dialog's panel.
  FOpenPanel = new QWidget(this);
  FOpenPanel->setObjectName(QStringLiteral("OpenPanel"));
  auto* open = new QHBoxLayout(FOpenPanel);
  open->setContentsMargins(0, 4, 0, 0);
  open->addStretch(1);
  FOpenButton = new QPushButton(QStringLiteral("&Open"), FOpenPanel);
  FOpenButton->setObjectName(QStringLiteral("OpenButton"));
  FOpenButton->setDefault(true);
  auto* openCancel = new QPushButton(QStringLiteral("Cancel"), FOpenPanel);
  openCancel->setObjectName(QStringLiteral("CancelButton"));
  auto* openHelp = new QPushButton(QStringLiteral("&Help"), FOpenPanel);
  openHelp->setObjectName(QStringLiteral("HelpButton"));
  open->addWidget(FOpenButton);
  open->addWidget(openCancel);
  open->addWidget(openHelp);
  layout->addWidget(FOpenPanel);

  // The save dialog's panel.
  FSavePanel = new QWidget(this);
  FSavePanel->setObjectName(QStringLiteral("SavePanel"));
  auto* save = new QGridLayout(FSavePanel);
  save->setContentsMargins(0, 4, 0, 0);
  FTitleInput = new QLineEdit(FSavePanel);
  FTitleInput->setObjectName(QStringLiteral("TitleInput"));
  FFileNameInput = new QLineEdit(FSavePanel);
  FFileNameInput->setObjectName(QStringLiteral("FileNameInput"));
  auto* titleLabel = new QLabel(QStringLiteral("&Title:"), FSavePanel);
  titleLabel->setBuddy(FTitleInput);
  auto* fileLabel = new QLabel(QStringLiteral("File &name:"), FSavePanel);
  fileLabel->setBuddy(FFileNameInput);
  FSaveFormulasCheck = new QCheckBox(QStringLiteral("Save &Formulas"), FSavePanel);
  FSaveFormulasCheck->setObjectName(QStringLiteral("SaveFormulasCheck"));
  FSaveColorCheck = new QCheckBox(QStringLiteral("Save &Color"), FSavePanel);
  FSaveColorCheck->setObjectName(QStringLiteral("SaveColorCheck"));
  FSaveColorCheck->setChecked(true);
  FSaveOpacityCheck = new QCheckBox(QStringLiteral("Save &Opacity"), FSavePanel);
  FSaveOpacityCheck->setObjectName(QStringLiteral("SaveOpacityCheck"));
  FSaveOpacityCheck->setChecked(true);
  FSaveButton = new QPushButton(QStringLiteral("Open"), FSavePanel);
  FSaveButton->setObjectName(QStringLiteral("SaveButton"));
  FSaveButton->setDefault(true);
  auto* saveCancel = new QPushButton(QStringLiteral("Cancel"), FSavePanel);
  saveCancel->setObjectName(QStringLiteral("CancelButton"));
  auto* checks = new QHBoxLayout();
  checks->addWidget(FSaveFormulasCheck);
  checks->addWidget(FSaveColorCheck);
  checks->addWidget(FSaveOpacityCheck);
  checks->addStretch(1);
  save->addWidget(titleLabel, 0, 0);
  save->addWidget(FTitleInput, 0, 1);
  save->addWidget(FSaveButton, 0, 2);
  save->addWidget(fileLabel, 1, 0);
  save->addWidget(FFileNameInput, 1, 1);
  save->addWidget(saveCancel, 1, 2);
  save->addLayout(checks, 2, 1);
  auto* saveHelp = new QPushButton(QStringLiteral("&Help"), FSavePanel);
  saveHelp->setObjectName(QStringLiteral("HelpButton"));
  save->addWidget(saveHelp, 2, 2);
  save->setColumnStretch(1, 1);
  layout->addWidget(FSavePanel);
  layout->addLayout(status);

  // The save panel's boxes, then its check boxes and buttons.
  QWidget::setTabOrder(FTitleInput, FFileNameInput);
  QWidget::setTabOrder(FFileNameInput, FSaveFormulasCheck);
  QWidget::setTabOrder(FSaveFormulasCheck, FSaveColorCheck);
  QWidget::setTabOrder(FSaveColorCheck, FSaveOpacityCheck);
  QWidget::setTabOrder(FSaveOpacityCheck, FSaveButton);
  QWidget::setTabOrder(FSaveButton, saveCancel);
  QWidget::setTabOrder(saveCancel, saveHelp);

  FOpenPanel->setVisible(FMode == bmOpen);
  FSavePanel->setVisible(FMode == bmSave);
  FFileTypeBox->setEnabled(FMode == bmWindow);

  connect(FTree, &QTreeWidget::itemExpanded, this, [this](QTreeWidgetItem* node) {
    if (node->data(0, ReadRole).toBool()) return;
    TWaitCursor wait;
    FillFolderNode(node);
  });
  connect(FTree, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem* node) {
    if (node && node != FShownNode && !FCreating) ShowNode(node);
  });
  connect(FList, &QTreeWidget::itemSelectionChanged, this, [this] { ListSelectionChanged(); });
  connect(FList, &QTreeWidget::itemActivated, this, [this] { DefaultAction(true); });
  FList->header()->setSortIndicatorShown(true);
  FList->header()->setSectionsClickable(true);
  connect(FList->header(), &QHeaderView::sectionClicked, this, [this](int column) { SortByColumn(column); });
  connect(FPreviews->IconView(), &QAbstractItemView::activated, this, [this] { DefaultAction(true); });
  connect(FUpButton, &QToolButton::clicked, this, [this] { GoUp(); });
  connect(FLibraryButton, &QToolButton::clicked, this, [this](bool checked) { SetLibraryOnly(checked); });
  connect(find, &QToolButton::clicked, this, [this] { ShowFindEntries(); });
  connect(FFileTypeBox, qOverload<int>(&QComboBox::activated), this, [this](int position) {
    SetFileTypeFilter(BoxTypes[position] < 0 ? nullptr : FileTypeList().GetFileType(BoxTypes[position]));
  });
  connect(FLocation, qOverload<int>(&QComboBox::activated), this, [this](int index) {
    const QString path = FLocation->itemData(index).toString();
    LocationChosen(Std(path.isEmpty() ? FLocation->currentText() : path));
  });
  // The box is its line edit's focus proxy: keys reach the box first.
  FLocation->installEventFilter(this);
  FLocation->lineEdit()->installEventFilter(this);
  FTree->installEventFilter(this);
  FList->installEventFilter(this);
  FPreviews->IconView()->installEventFilter(this);
  connect(FOpenButton, &QPushButton::clicked, this, [this] { DefaultAction(); });
  connect(FSaveButton, &QPushButton::clicked, this, [this] { DefaultAction(); });
  connect(openCancel, &QPushButton::clicked, this, [this] {
    if (OnReject) OnReject();
  });
  connect(saveCancel, &QPushButton::clicked, this, [this] {
    if (OnReject) OnReject();
  });
  connect(openHelp, &QPushButton::clicked, this, [] { ShowHelp(); });
  connect(saveHelp, &QPushButton::clicked, this, [] { ShowHelp(); });
  connect(FTitleInput, &QLineEdit::textChanged, this, [this](const QString& text) {
    FTitle = Std(text);
    UpdateSaveButton();
  });
  connect(FFileNameInput, &QLineEdit::textChanged, this, [this] { UpdateSaveButton(); });
  // Enter in the boxes presses the dialog's default button, Save.

  const auto shortcut = [this](const char* keys, const std::function<void()>& action) {
    auto* key = new QShortcut(QKeySequence(QString::fromLatin1(keys)), this);
    key->setContext(Qt::WidgetWithChildrenShortcut);
    connect(key, &QShortcut::activated, this, action);
  };
  shortcut("Ctrl+F", [this] { ShowFindEntries(); });
  shortcut("Ctrl+L", [this] { SetLibraryOnly(!FLibraryOnly); });
  shortcut("Ctrl+T", [this] {
    if (!FFileTypeBox->isEnabled()) return;
    FFileTypeBox->setFocus();
    FFileTypeBox->showPopup();
  });
  shortcut("F5", [this] { Refresh(); });
  shortcut("Ctrl+R", [this] { RenderToDisk(); });
  shortcut("Ctrl+C", [this] { CopyToClipboard(false); });
  shortcut("Ctrl+X", [this] { CopyToClipboard(true); });
  shortcut("Ctrl+V", [this] { Paste(); });
  FList->setContextMenuPolicy(Qt::CustomContextMenu);
  FTree->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(FList, &QWidget::customContextMenuRequested, this,
          [this](const QPoint& at) { ShowPopup(FList->viewport()->mapToGlobal(at)); });
  QListView* icons = FPreviews->IconView();
  icons->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(icons, &QWidget::customContextMenuRequested, this,
          [this, icons](const QPoint& at) { ShowPopup(icons->viewport()->mapToGlobal(at)); });
  auto* viewMenu = new QMenu(FViewButton);
  auto* styles = new QActionGroup(viewMenu);
  for (int style = vsThumbnails; style <= vsDetails; ++style) {
    QAction* action = viewMenu->addAction(QString::fromLatin1(ViewStyleNames[style]));
    action->setCheckable(true);
    action->setData(style);
    styles->addAction(action);
    connect(action, &QAction::triggered, this, [this, style] { SetViewStyle(style); });
  }
  viewMenu->addSeparator();
  QAction* grouping = viewMenu->addAction(QStringLiteral("&Group By Rating"));
  grouping->setCheckable(true);
  connect(grouping, &QAction::triggered, this, [this](bool on) { SetGroupByRating(on); });
  connect(viewMenu, &QMenu::aboutToShow, this, [this, styles, grouping] {
    for (QAction* action : styles->actions()) action->setChecked(action->data().toInt() == ViewStyle());
    grouping->setVisible(RatesFormulas());
    grouping->setChecked(FGroupByRating);
  });
  FViewButton->setMenu(viewMenu);
  connect(FTree, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
    if (QTreeWidgetItem* node = FTree->itemAt(at)) FTree->setCurrentItem(node);
    ShowPopup(FTree->viewport()->mapToGlobal(at));
  });
  FList->setEditTriggers(QAbstractItemView::NoEditTriggers);
  FTree->setEditTriggers(QAbstractItemView::NoEditTriggers);
  connect(FList, &QTreeWidget::itemChanged, this, [this](QTreeWidgetItem* item) { FinishRename(item); });
  connect(FTree, &QTreeWidget::itemChanged, this, [this](QTreeWidgetItem* item) { FinishRename(item); });
}

// ---- file and entry commands

std::vector<std::string> TBrowseForm::SelectedNames() const {
  std::vector<std::string> names;
  for (QTreeWidgetItem* item : FList->selectedItems()) names.push_back(Std(item->data(0, NameRole).toString()));
  return names;
}

bool TBrowseForm::TreeHasFocus() const { return FTree->hasFocus(); }

void TBrowseForm::CopyToClipboard(bool cut) {
  RunBrowseOperation([&] {
    if (TreeHasFocus()) {
      QTreeWidgetItem* node = FTree->currentItem();
      if (!node || (Kind(node) != nkFolder && Kind(node) != nkFile)) return;
      TBrowseClipboard::CopyFiles(CurrentSaveFolder(NodePath(node)), {Std(node->text(0))}, cut);
    } else if (FViewKind == vkFolder && !SelectedNames().empty()) {
      TBrowseClipboard::CopyFiles(FCurrentPath, SelectedNames(), cut);
    } else if (FViewKind >= vkParameters && !SelectedNames().empty()) {
      TBrowseClipboard::CopyEntries(FContainerFile, SelectedNames(), cut);
    }
  });
}

void TBrowseForm::Paste() {
  TMessageBoxQuestions questions;
  RunBrowseOperation([&] {
    if (FViewKind >= vkParameters && !TreeHasFocus()) {
      FClipboard->PasteEntries(FContainerFile, questions);
      return;
    }
    std::string target = FCurrentPath;
    if (TreeHasFocus() && FTree->currentItem()) {
      target = NodePath(FTree->currentItem());
    } else if (QTreeWidgetItem* item = FList->selectedItems().isEmpty() ? nullptr : FList->currentItem()) {
      const std::string path = JoinPath(FCurrentPath, Std(item->data(0, NameRole).toString()));
      // Entries go into the selected document file; files into the selected folder.
      if (item->data(0, KindRole).toInt() == nkFile) {
        if (FClipboard->PasteEntries(path, questions)) return;
      } else {
        target = path;
      }
    }
    if (!IsFolder(target)) return;
    if (!FClipboard->PasteFiles(target, questions) && FClipboard->Files().IsEmpty()) return;
  });
}

void TBrowseForm::DeleteSelection() {
  TMessageBoxQuestions questions;
  RunBrowseOperation([&] {
    if (TreeHasFocus()) {
      QTreeWidgetItem* node = FTree->currentItem();
      if (!node || (Kind(node) != nkFolder && Kind(node) != nkFile)) return;
      const std::string folder = CurrentSaveFolder(NodePath(node));
      if (!questions.Confirm(DeleteNodeQuestion(Std(node->text(0)), Kind(node) == nkFolder))) return;
      // The node goes: show its parent first.
      if (node == FShownNode || (FShownNode && PathIsInside(FCurrentPath, NodePath(node)))) GoToPath(folder);
      TScriptedQuestions yes("y");
      DeleteFiles(folder, {Std(node->text(0))}, yes);
    } else if (FViewKind == vkFolder && !SelectedNames().empty()) {
      DeleteFiles(FCurrentPath, SelectedNames(), questions);
    } else if (FViewKind >= vkParameters && !SelectedNames().empty() &&
               !TEntrySource::IsReadOnlyContainer(FContainerFile)) {
      if (!questions.Confirm(DeleteItemsQuestion(SelectedNames()))) return;
      TEntrySource source(FContainerFile);
      TEntryAccess access(source.Collection());
      DeleteEntries(source.Collection(), SelectedNames());
    }
  });
}

void TBrowseForm::BeginRename() {
  QTreeWidgetItem* item = nullptr;
  QTreeWidget* view = nullptr;
  if (TreeHasFocus()) {
    item = FTree->currentItem();
    if (!item || (Kind(item) != nkFolder && Kind(item) != nkFile)) return;
    view = FTree;
  } else {
    if (FList->selectedItems().isEmpty() || FViewKind < vkFolder) return;
    if (FViewKind >= vkParameters && TEntrySource::IsReadOnlyContainer(FContainerFile)) return;
    item = FList->currentItem();
    view = FList;
  }
  if (!item) return;
  FRenaming = item;
  {
    const QSignalBlocker blocker(view);
    item->setFlags(item->flags() | Qt::ItemIsEditable);
  }
  if (view == FList && ViewStyle() != vsDetails) {
    // The icon view edits the same item of the shared model.
    FPreviews->IconView()->edit(FList->model()->index(FList->indexOfTopLevelItem(item), 0));
    return;
  }
  view->editItem(item, 0);
}

void TBrowseForm::FinishRename(QTreeWidgetItem* item) {
  // Only the item being edited, never another that came to its address after a refresh.
  if (item != FRenaming || !item->flags().testFlag(Qt::ItemIsEditable)) return;
  FRenaming = nullptr;
  {
    const QSignalBlocker blocker(item->treeWidget());
    item->setFlags(item->flags() & ~Qt::ItemIsEditable);
  }
  const bool tree = item->treeWidget() == FTree;
  const std::string text = Std(item->text(0));
  TMessageBoxQuestions questions;
  RunBrowseOperation([&] {
    if (tree) {
      const std::string path = NodePath(item);
      const std::string name = EditedFileName(ExtractFileName(path), text, Kind(item) == nkFolder, questions);
      if (!name.empty()) RenameItem(CurrentSaveFolder(path), ExtractFileName(path), name);
    } else if (FViewKind == vkFolder) {
      const std::string old = Std(item->data(0, NameRole).toString());
      const std::string name = EditedFileName(old, text, item->data(0, KindRole).toInt() == nkFolder, questions);
      if (!name.empty()) RenameItem(FCurrentPath, old, name);
    } else {
      TEntrySource source(FContainerFile);
      TEntryAccess access(source.Collection());
      RetitleEntry(source.Collection(), Std(item->data(0, NameRole).toString()), text);
    }
  });
  // The tree and the list are read again, also after a refused name, which puts the old one back.
  QTimer::singleShot(0, this, [this] { Refresh(); });
}

std::string TBrowseForm::NewItemFolder() const {
  std::string folder;
  if (TreeHasFocus()) {
    QTreeWidgetItem* node = FTree->currentItem();
    if (!node || Kind(node) == nkComputer) return {};
    folder = NodePath(node);
  } else {
    folder = FCurrentPath;
  }
  return IsFolder(folder) ? folder : std::string();
}

void TBrowseForm::NewFolder() {
  const std::string folder = NewItemFolder();
  if (folder.empty()) return;
  const bool tree = TreeHasFocus();
  std::string name;
  if (!RunBrowseOperation([&] { name = zv::NewFolder(folder); })) return;
  RenameNewItem(folder, name, tree);
}

void TBrowseForm::NewFile(TFileType* type) {
  const std::string folder = NewItemFolder();
  const std::string defaultName = NewFileDefaultName(type);
  if (folder.empty() || defaultName.empty()) return;
  const bool tree = TreeHasFocus();
  // The new file must show: a filter that leaves it out gives way to its type's, or to none when the
  // library shown is not that type's.
  if (!FFilter || !AcceptsExtension(defaultName)) {
    TFileType* root = type->RootType();
    const bool otherLibrary = FLibraryOnly && WithoutTrailingSlash(FLibraryFolder) !=
                                                  WithoutTrailingSlash(ConfigManager().Folder->GetFolder(
                                                      root->GetDefaultFolderKind()));
    SetFileTypeFilter(otherLibrary ? nullptr : root);
  }
  std::string name;
  if (!RunBrowseOperation([&] { name = zv::NewFile(folder, defaultName); })) return;
  RenameNewItem(folder, name, tree);
}

void TBrowseForm::RenameNewItem(const std::string& folder, const std::string& name, bool inTree) {
  Refresh();
  if (inTree) {
    try {
      GoToPath(JoinPath(folder, name));
    } catch (const EBrowseException&) {
      return;  // outside what the tree shows
    }
    FTree->setFocus();
    BeginRename();
    return;
  }
  if (FCurrentPath != folder) return;
  for (int i = 0; i < FList->topLevelItemCount(); ++i)
    if (Std(FList->topLevelItem(i)->data(0, NameRole).toString()) == name) {
      ListView()->setFocus();
      FList->clearSelection();
      FList->setCurrentItem(FList->topLevelItem(i));
      FList->topLevelItem(i)->setSelected(true);
      BeginRename();
    }
}

bool TBrowseForm::IsShownCut(const QTreeWidgetItem* item) { return item->data(0, CutRole).toBool(); }

void TBrowseForm::MarkCut(QTreeWidgetItem* item, bool cut) {
  if (item->data(0, CutRole).toBool() == cut) return;
  // A change of looks is no edit of the name.
  const QSignalBlocker blocker(item->treeWidget());
  item->setData(0, CutRole, cut);
  for (int column = 0; column < item->columnCount(); ++column)
    item->setData(column, Qt::ForegroundRole,
                  cut ? QVariant(palette().brush(QPalette::Disabled, QPalette::Text)) : QVariant());
  // A tree node's icon is ghosted as well, the undimmed one kept to put back. The list's icons are
  // thumbnails that the preview thread replaces, so there the text alone shows it.
  if (item->treeWidget() != FTree) return;
  if (cut) {
    const QIcon icon = item->icon(0);
    item->setData(0, PlainIconRole, icon);
    QIcon ghost;
    for (const QSize& size : icon.availableSizes()) ghost.addPixmap(icon.pixmap(size, QIcon::Disabled));
    if (icon.availableSizes().isEmpty()) ghost.addPixmap(icon.pixmap(16, QIcon::Disabled));
    item->setIcon(0, ghost);
  } else {
    item->setIcon(0, item->data(0, PlainIconRole).value<QIcon>());
    item->setData(0, PlainIconRole, QVariant());
  }
}

void TBrowseForm::UpdateCutMarks() {
  if (!FClipboard) return;
  const TFilesClipboard& files = FClipboard->Files();
  std::function<void(QTreeWidgetItem*)> mark = [&](QTreeWidgetItem* node) {
    for (int i = 0; i < node->childCount(); ++i) {
      QTreeWidgetItem* child = node->child(i);
      if (Kind(child) == nkPlaceholder) continue;
      // Drives are never cut items themselves, but a folder below one may be.
      MarkCut(child, Kind(child) != nkDrive && IsCutPath(files, NodePath(child)));
      mark(child);
    }
  };
  // The root ("My Computer" or "Library") is never marked.
  if (QTreeWidgetItem* root = FTree->topLevelItem(0)) mark(root);
  // Folder view: each item by its path; entry views: every entry when its file is cut.
  const bool containerCut = FViewKind >= vkParameters && IsCutPath(files, FContainerFile);
  for (int i = 0; i < FList->topLevelItemCount(); ++i) {
    QTreeWidgetItem* item = FList->topLevelItem(i);
    const bool cut = FViewKind == vkFolder ? IsCutPath(files, JoinPath(FCurrentPath, Std(item->data(0, NameRole).toString())))
                                           : containerCut;
    MarkCut(item, cut);
  }
}

void TBrowseForm::ShowPopup(const QPoint& at) {
  QMenu menu(this);
  const bool entries = FViewKind >= vkParameters;
  const bool items = TreeHasFocus() ? FTree->currentItem() && (Kind(FTree->currentItem()) == nkFolder ||
                                                               Kind(FTree->currentItem()) == nkFile)
                                    : !FList->selectedItems().isEmpty() && FViewKind >= vkFolder;
  const bool writable = !entries || !TEntrySource::IsReadOnlyContainer(FContainerFile);
  menu.addAction(QStringLiteral("&Open"), this, [this] { DefaultAction(true); })->setEnabled(!TreeHasFocus());
  menu.addSeparator();
  menu.addAction(QStringLiteral("Cu&t"), this, [this] { CopyToClipboard(true); })->setEnabled(items && writable);
  menu.addAction(QStringLiteral("&Copy"), this, [this] { CopyToClipboard(false); })->setEnabled(items);
  menu.addAction(QStringLiteral("&Paste"), this, [this] { Paste(); });
  menu.addSeparator();
  menu.addAction(QStringLiteral("&Delete"), this, [this] { DeleteSelection(); })->setEnabled(items && writable);
  menu.addAction(QStringLiteral("Rena&me"), this, [this] { BeginRename(); })->setEnabled(items && writable);
  QMenu* newMenu = menu.addMenu(QStringLiteral("&New"));
  newMenu->setEnabled(!NewItemFolder().empty());
  newMenu->addAction(QStringLiteral("&Folder"), this, [this] { NewFolder(); });
  newMenu->addSeparator();
  static const std::pair<const char*, int> newFiles[] = {
      {"&Parameter File", ftParameter},         {"&Gradient File", ftGradient},
      {"&Transformation File", ftTransformation}, {"Fractal &Formula File", ftFormula},
      {"&Coloring Algorithm File", ftColoring},   {"Class &Library File", ftClassLibrary}};
  for (const auto& [caption, index] : newFiles)
    newMenu->addAction(QString::fromLatin1(caption), this,
                       [this, type = index] { NewFile(FileTypeList().GetFileType(type)); });
  menu.addSeparator();
  menu.addAction(QStringLiteral("&Refresh"), this, [this] { Refresh(); });
  menu.addAction(QStringLiteral("&Find Entries..."), this, [this] { ShowFindEntries(); });
  // The item commands.
  const std::vector<std::pair<std::string, std::string>> targets = CommandTargets();
  const bool tree = TreeHasFocus();
  if (FMode == bmWindow && !targets.empty()) {
    menu.addSeparator();
    menu.addAction(QStringLiteral("Open &as Text"), this, [this] { OpenAsText(); });
  }
  bool rated = !targets.empty();
  for (const auto& [file, entry] : targets) {
    TFileType* type = FileTypeList().FindByExtension(file);
    const int root = type ? type->RootType()->GetIndex() : -1;
    rated = rated && (root == ftTransformation || root == ftFormula || root == ftColoring || root == ftClassLibrary);
  }
  if (rated) {
    QMenu* rating = menu.addMenu(QStringLiteral("Rat&ing"));
    // The check follows the overlay the item shows (an entry's own rating counts); none for a selection
    // of several.
    QTreeWidgetItem* shown = tree ? FTree->currentItem() : FList->selectedItems().size() == 1 ? FList->selectedItems()[0] : nullptr;
    const int group = shown ? ItemRatingGroup(shown) : -2;
    static const char* const names[] = {"&Recommended", "&Average", "&Not Recommended"};
    static const int groups[] = {rgRecommended, rgNone, rgNotRecommended};
    for (int value = 0; value < 3; ++value) {
      QAction* action = rating->addAction(QString::fromLatin1(names[value]), this, [this, value] { SetRating(value); });
      action->setCheckable(true);
      action->setChecked(group == groups[value]);
    }
  }
  if (FMode == bmWindow && CanRenderToDisk(targets))
    menu.addAction(QStringLiteral("R&ender to Disk..."), this, [this] { RenderToDisk(); })
        ->setShortcut(QKeySequence(QStringLiteral("Ctrl+R")));
  if (!tree) {
    menu.addSeparator();
    QMenu* view = menu.addMenu(QStringLiteral("&View"));
    for (int style = vsThumbnails; style <= vsDetails; ++style) {
      QAction* action =
          view->addAction(QString::fromLatin1(ViewStyleNames[style]), this, [this, style] { SetViewStyle(style); });
      action->setCheckable(true);
      action->setChecked(style == ViewStyle());
    }
    if (RatesFormulas()) {
      QAction* grouping = view->addAction(QStringLiteral("&Group By Rating"), this, [this](bool on) { SetGroupByRating(on); });
      grouping->setCheckable(true);
      grouping->setChecked(FGroupByRating);
    }
    menu.addAction(QStringLiteral("Select &All"), this, [this] { SelectAll(); });
    menu.addAction(QStringLiteral("&Invert Selection"), this, [this] { InvertSelection(); });
  }
  menu.exec(at);
}

std::vector<std::pair<std::string, std::string>> TBrowseForm::CommandTargets() const {
  std::vector<std::pair<std::string, std::string>> targets;
  if (TreeHasFocus()) {
    QTreeWidgetItem* node = FTree->currentItem();
    if (node && Kind(node) == nkFile) targets.emplace_back(NodePath(node), std::string());
    return targets;
  }
  for (QTreeWidgetItem* item : FList->selectedItems()) {
    const std::string name = Std(item->data(0, NameRole).toString());
    if (FViewKind == vkFolder && item->data(0, KindRole).toInt() == nkFile)
      targets.emplace_back(JoinPath(FCurrentPath, name), std::string());
    else if (FViewKind >= vkParameters)
      targets.emplace_back(FContainerFile, name);
  }
  return targets;
}

bool TBrowseForm::CanRenderToDisk(const std::vector<std::pair<std::string, std::string>>& targets) {
  if (targets.empty()) return false;
  for (const auto& [file, entry] : targets) {
    TFileType* type = FileTypeList().FindByExtension(file);
    const int root = type ? type->RootType()->GetIndex() : -1;
    if (root != ftFractal && root != ftParameter) return false;
  }
  return true;
}

void TBrowseForm::OpenAsText() {
  const std::vector<std::pair<std::string, std::string>> targets = CommandTargets();
  if (targets.empty()) return;
  RunBrowseOperation([&] {
    const auto& [file, entry] = targets.front();
    Hooks().OpenTextDocument(file);
    if (!entry.empty() && (FViewKind == vkParameters || FViewKind == vkGradient) && Hooks().GoToEditorEntry.Installed())
      Hooks().GoToEditorEntry(file, entry);
  });
}

void TBrowseForm::SetRating(int rating) {
  const std::vector<std::pair<std::string, std::string>> targets = CommandTargets();
  RunBrowseOperation([&] {
    for (const auto& [file, entry] : targets) FormulaRatings().SetRating(rating, file, entry);
  });
  Refresh();
}

void TBrowseForm::RenderToDisk() {
  const std::vector<std::pair<std::string, std::string>> targets = CommandTargets();
  if (FMode != bmWindow || !CanRenderToDisk(targets)) return;
  RunBrowseOperation([&] {
    for (const auto& [file, entry] : targets) {
      const int root = FileTypeList().FindByExtension(file)->RootType()->GetIndex();
      if (root == ftFractal) Hooks().RenderFractalFile(file);
      else if (entry.empty()) Hooks().RenderParameterFile(file);
      else Hooks().RenderParameterEntry(entry, file);
    }
  });
}

void TBrowseForm::SelectAll() {
  ListView()->setFocus();
  FList->selectAll();
}

void TBrowseForm::InvertSelection() {
  ListView()->setFocus();
  const QSignalBlocker blocker(FList);
  for (int i = 0; i < FList->topLevelItemCount(); ++i)
    FList->topLevelItem(i)->setSelected(!FList->topLevelItem(i)->isSelected());
  ListSelectionChanged();
}

// ---- type filter and library

void TBrowseForm::SetFileTypeFilter(TFileType* type) {
  if (type == FFilter && !FCreating) return;
  const std::string back = FCreating ? std::string() : DefaultLocation();
  if (!type) FLibraryOnly = false;
  FFilter = type;
  FFileTypeBox->setCurrentIndex(BoxPosition(type));
  FLibraryFolder = type ? ConfigManager().Folder->GetFolder(type->GetDefaultFolderKind()) : std::string();
  FLibraryButton->setEnabled(type != nullptr);
  FLibraryButton->setChecked(FLibraryOnly);
  FSaveFormulasCheck->setVisible(type && type->GetIndex() == ftParameter);
  FSaveColorCheck->setVisible(type && type->GetIndex() == ftGradient);
  FSaveOpacityCheck->setVisible(type && type->GetIndex() == ftGradient);
  if (!FCreating) {
    BuildTree();
    FCurrentPath.clear();
    FShownNode = nullptr;
    try {
      GoToPath(back);
    } catch (const EBrowseException&) {
      NavigateToDefault();
    }
  }
  SetCaption();
}

void TBrowseForm::SetLibraryOnly(bool libraryOnly) {
  if (libraryOnly == FLibraryOnly) {
    FLibraryButton->setChecked(FLibraryOnly);
    return;
  }
  if (libraryOnly && !FFilter) {
    TFileType* type = FileTypeList().FindByExtension(FCurrentPath);
    SetFileTypeFilter(type ? type->RootType() : FileTypeList().GetFileType(ftParameter));
  }
  if (libraryOnly && WithoutTrailingSlash(FLibraryFolder).empty()) libraryOnly = false;
  FLibraryOnly = libraryOnly;
  FLibraryButton->setChecked(FLibraryOnly);
  const std::string back = DefaultLocation();
  BuildTree();
  FCurrentPath.clear();
  FShownNode = nullptr;
  if (FCreating) return;
  try {
    GoToPath(back);
  } catch (const EBrowseException&) {
    NavigateToDefault();
  }
}

bool TBrowseForm::IsInLibrary(const std::string& path) const {
  if (SameTextAscii(path, "Library")) return true;
  const std::string library = WithoutTrailingSlash(FLibraryFolder);
  return !library.empty() && PathIsInside(WithoutTrailingSlash(path), library);
}

bool TBrowseForm::AcceptsExtension(const std::string& fileName) const {
  TFileType* type = FileTypeList().FindByExtension(fileName);
  if (!type) return false;
  if (!FFilter) return true;
  TFileType* root = FFilter->RootType();
  return root->Includes(type) || root == type->RootType();
}

std::string TBrowseForm::DefaultLocation() const {
  if (FLibraryOnly && !IsInLibrary(FCurrentPath)) return FLibraryFolder;
  struct stat info {};
  const bool folder = ::stat(FCurrentPath.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
  if (!folder && !FCurrentPath.empty() && FCurrentPath[0] == '/' && !AcceptsExtension(FCurrentPath))
    return CurrentSaveFolder(FCurrentPath);
  return FCurrentPath;
}

void TBrowseForm::NavigateToDefault() {
  const int kind = FFilter ? FFilter->GetDefaultFolderKind() : fkOpen;
  // Without a folder of that kind the documents folder, then the home folder: a dialog never starts at
  // the computer's drives.
  const std::string folders[] = {WithoutTrailingSlash(ConfigManager().Folder->GetFolder(kind)),
                                 WithoutTrailingSlash(GetMyDocumentsFolder()), WithoutTrailingSlash(HomeFolder())};
  for (const std::string& folder : folders) {
    if (folder.empty()) continue;
    FCurrentPath.clear();
    FShownNode = nullptr;
    try {
      GoToPath(folder);
      return;
    } catch (const EBrowseException&) {
    }
  }
  FCurrentPath.clear();
  FShownNode = nullptr;
  GoToPath(std::string());
}

// ---- the tree

TBrowseForm::TNodeKind TBrowseForm::Kind(const QTreeWidgetItem* node) {
  return static_cast<TNodeKind>(node->data(0, KindRole).toInt());
}

std::string TBrowseForm::NodePath(const QTreeWidgetItem* node) { return Std(node->data(0, PathRole).toString()); }

QTreeWidgetItem* TBrowseForm::AddNode(QTreeWidgetItem* parent, int index, TNodeKind kind, const std::string& text,
                                      const std::string& path) {
  auto* node = new QTreeWidgetItem();
  parent->insertChild(index, node);
  node->setText(0, Text(text));
  node->setData(0, KindRole, kind);
  node->setData(0, PathRole, Text(path));
  QStyle::StandardPixmap icon = QStyle::SP_FileIcon;
  if (kind == nkDrive) icon = QStyle::SP_DriveHDIcon;
  if (kind == nkFolder) icon = QStyle::SP_DirIcon;
  node->setIcon(0, StyleIcon(icon));
  if (kind == nkFile) SetRatedIcon(node, StyleIcon(icon), RatingGroup(FormulaRatings().GetRating(path, "", 3)));
  if (kind == nkDrive || kind == nkFolder) {
    auto* placeholder = new QTreeWidgetItem(node);
    placeholder->setData(0, KindRole, nkPlaceholder);
  }
  return node;
}

void TBrowseForm::BuildTree() {
  TWaitCursor wait;
  const QSignalBlocker blocker(FTree);
  FTree->clear();
  FShownNode = nullptr;
  auto* root = new QTreeWidgetItem(FTree);
  if (FLibraryOnly && FFilter) {
    root->setText(0, QStringLiteral("Library"));
    root->setData(0, KindRole, nkLibrary);
    root->setData(0, PathRole, Text(WithoutTrailingSlash(FLibraryFolder)));
    root->setIcon(0, StyleIcon(QStyle::SP_DirHomeIcon));
    FillFolderNode(root);
  } else {
    root->setText(0, QStringLiteral("My Computer"));
    root->setData(0, KindRole, nkComputer);
    root->setData(0, PathRole, QStringLiteral("My Computer"));
    root->setIcon(0, StyleIcon(QStyle::SP_ComputerIcon));
    for (const TBrowseDrive& drive : BrowseDrives()) {
      QTreeWidgetItem* node = AddNode(root, root->childCount(), nkDrive, drive.Name, drive.Path);
      node->setToolTip(0, Text(drive.Path));
    }
    root->setData(0, ReadRole, true);
  }
  root->setExpanded(true);
}

void TBrowseForm::FillFolderNode(QTreeWidgetItem* node) {
  const std::string folder = NodePath(node);
  std::vector<TListedName> names = ListNames(folder);
  const bool group = FGroupByRating;
  // Folders first, then files by rating group (recommended, unrated and average, not recommended).
  const auto key = [&](const TListedName& name) {
    if (name.Folder) return std::string(" ");
    const int rating = group ? FormulaRatings().GetRating(JoinPath(folder, name.Name), "", 3) : 3;
    return std::string(rating == 0 ? "A" : rating == 2 ? "C" : "B");
  };
  names.erase(std::remove_if(names.begin(), names.end(),
                             [&](const TListedName& n) { return !n.Folder && !AcceptsExtension(n.Name); }),
              names.end());
  std::vector<std::pair<std::string, TListedName>> keyed;
  for (TListedName& name : names) keyed.emplace_back(key(name), std::move(name));
  std::sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) {
    if (a.first != b.first) return a.first < b.first;
    const std::string la = LowerAscii(a.second.Name), lb = LowerAscii(b.second.Name);
    return la != lb ? la < lb : a.second.Name < b.second.Name;
  });
  // The children that were read keep their place and their expansion: the new listing is merged in.
  QList<QTreeWidgetItem*> old = node->takeChildren();
  for (const auto& sorted : keyed) {
    const TListedName& name = sorted.second;
    const TNodeKind kind = name.Folder ? nkFolder : nkFile;
    auto found = std::find_if(old.begin(), old.end(), [&](QTreeWidgetItem* child) {
      return Kind(child) == kind && Std(child->text(0)) == name.Name;
    });
    if (found != old.end()) {
      QTreeWidgetItem* child = *found;
      old.erase(found);
      node->addChild(child);
      if (kind == nkFolder && child->data(0, ReadRole).toBool()) FillFolderNode(child);
      continue;
    }
    AddNode(node, node->childCount(), kind, name.Name, JoinPath(folder, name.Name));
  }
  for (QTreeWidgetItem* child : old) {
    if (child == FShownNode) FShownNode = nullptr;
    for (QTreeWidgetItem* up = FRenaming; up; up = up->parent())
      if (up == child) FRenaming = nullptr;
    delete child;
  }
  if (FClipboard)
    for (int i = 0; i < node->childCount(); ++i)
      MarkCut(node->child(i), IsCutPath(FClipboard->Files(), NodePath(node->child(i))));
  node->setData(0, ReadRole, true);
}

QTreeWidgetItem* TBrowseForm::FindChild(QTreeWidgetItem* node, const std::string& name) {
  if (!node->data(0, ReadRole).toBool()) FillFolderNode(node);
  QTreeWidgetItem* folded = nullptr;
  int foldedCount = 0;
  for (int i = 0; i < node->childCount(); ++i) {
    QTreeWidgetItem* child = node->child(i);
    const std::string text = Std(child->text(0));
    if (text == name) return child;
    if (SameTextAscii(text, name)) {
      folded = child;
      ++foldedCount;
    }
  }
  // Another spelling counts only when it is the one name that could be meant.
  return foldedCount == 1 ? folded : nullptr;
}

void TBrowseForm::GoToPath(const std::string& path) {
  const std::string expanded = WithoutTrailingSlash(ExpandFolder(path));
  if (FShownNode && expanded == FCurrentPath) return;
  QTreeWidgetItem* root = FTree->topLevelItem(0);
  QTreeWidgetItem* node = nullptr;
  std::string rest;
  if (Kind(root) == nkLibrary) {
    if (!SameTextAscii(expanded, "Library") && !IsInLibrary(expanded)) {
      SetLibraryOnly(false);
      GoToPath(expanded);
      return;
    }
    node = root;
    const std::string library = NodePath(root);
    if (!SameTextAscii(expanded, "Library")) rest = expanded.substr(library.size());
  } else if (expanded.empty() || SameTextAscii(expanded, "My Computer")) {
    node = root;
  } else {
    if (expanded[0] != '/') throw EBrowseException(path);
    // The drive that holds the path most closely.
    size_t best = 0;
    for (int i = 0; i < root->childCount(); ++i) {
      const std::string drive = NodePath(root->child(i));
      if (PathIsInside(expanded, drive) && (!node || drive.size() > best)) {
        node = root->child(i);
        best = drive.size();
      }
    }
    if (!node) throw EBrowseException(path);
    rest = expanded.substr(best == 1 ? 1 : best);
  }
  size_t start = 0;
  while (start < rest.size()) {
    size_t end = rest.find('/', start);
    if (end == std::string::npos) end = rest.size();
    const std::string component = rest.substr(start, end - start);
    start = end + 1;
    if (component.empty()) continue;
    if (Kind(node) == nkFile) throw EBrowseException(path);
    node = FindChild(node, component);
    if (!node) throw EBrowseException(path);
  }
  for (QTreeWidgetItem* parent = node->parent(); parent; parent = parent->parent()) parent->setExpanded(true);
  {
    const QSignalBlocker blocker(FTree);
    FTree->setCurrentItem(node);
  }
  FTree->scrollToItem(node);
  ShowNode(node);
}

void TBrowseForm::GoUp() {
  if (!FShownNode || !FShownNode->parent()) return;
  QTreeWidgetItem* parent = FShownNode->parent();
  {
    const QSignalBlocker blocker(FTree);
    FTree->setCurrentItem(parent);
  }
  FTree->scrollToItem(parent);
  ShowNode(parent);
}

void TBrowseForm::Refresh() {
  FormulaRatings().Reload();
  const std::string back = FCurrentPath;
  // The selection survives a refresh, without the title an entry's selection puts in the save panel.
  const std::vector<std::string> selected = SelectedNames();
  const std::string selectedFile = FSelectedFile, selectedEntry = FSelectedEntry;
  QTreeWidgetItem* root = FTree->topLevelItem(0);
  if (root && Kind(root) == nkLibrary) FillFolderNode(root);
  // Every read node is read again; the tree keeps what was expanded.
  std::function<void(QTreeWidgetItem*)> refresh = [&](QTreeWidgetItem* node) {
    for (int i = 0; i < node->childCount(); ++i) {
      QTreeWidgetItem* child = node->child(i);
      if (Kind(child) == nkDrive && child->data(0, ReadRole).toBool()) FillFolderNode(child);
    }
  };
  if (root && Kind(root) == nkComputer) refresh(root);
  FShownNode = nullptr;
  FCurrentPath.clear();
  try {
    GoToPath(back);
  } catch (const EBrowseException&) {
    NavigateToDefault();
    return;
  }
  const QSignalBlocker blocker(FList);
  for (int i = 0; i < FList->topLevelItemCount(); ++i) {
    QTreeWidgetItem* item = FList->topLevelItem(i);
    if (std::find(selected.begin(), selected.end(), Std(item->data(0, NameRole).toString())) == selected.end())
      continue;
    if (!item->isSelected() && FList->selectedItems().isEmpty()) FList->setCurrentItem(item);
    item->setSelected(true);
  }
  if (!FList->selectedItems().isEmpty()) {
    FSelectedFile = selectedFile;
    FSelectedEntry = selectedEntry;
  }
}

// ---- showing a node

std::string TBrowseForm::ShownSource() const { return FContainerFile.empty() ? FCurrentPath : FContainerFile; }

void TBrowseForm::ShowNode(QTreeWidgetItem* node) {
  FShownNode = node;
  FCurrentPath = Kind(node) == nkComputer ? std::string() : NodePath(node);
  if (Kind(node) == nkLibrary) FCurrentPath = WithoutTrailingSlash(FLibraryFolder);
  UpdateLocationBox(node);
  FillList(node);
  FShownAge = TFileAge::Of(ShownSource());
  SetCaption();
  if (FMode == bmWindow) ConfigManager().Browser->LastLocation = FCurrentPath;
}

void TBrowseForm::SetCaption() {
  QString caption;
  const std::string noun = FFilter ? FFilter->GetEntryNoun() : std::string("File");
  if (FMode == bmOpen) caption = Text("Select " + noun);
  else if (FMode == bmSave) caption = Text("Save " + noun);
  else caption = QStringLiteral("Browsing - ") + (FShownNode ? FShownNode->text(0) : QString());
  if (OnCaptionChanged) OnCaptionChanged(caption);
}

void TBrowseForm::UpdateLocationBox(QTreeWidgetItem* node) {
  const QSignalBlocker blocker(FLocation);
  FLocation->clear();
  std::vector<QTreeWidgetItem*> chain;
  for (QTreeWidgetItem* n = node; n; n = n->parent()) chain.insert(chain.begin(), n);
  QTreeWidgetItem* root = chain.front();
  int selected = 0;
  const auto add = [&](QTreeWidgetItem* item, int depth) {
    const std::string path = Kind(item) == nkComputer ? std::string("My Computer") : NodePath(item);
    FLocation->addItem(item->icon(0), QString(depth * 2, QLatin1Char(' ')) + Text(AbbreviateFolder(path)),
                       Text(path));
    if (item == node) selected = FLocation->count() - 1;
  };
  add(root, 0);
  if (Kind(root) == nkLibrary) {
    for (size_t i = 1; i < chain.size(); ++i) add(chain[i], static_cast<int>(i));
  } else {
    for (int i = 0; i < root->childCount(); ++i) {
      QTreeWidgetItem* drive = root->child(i);
      add(drive, 1);
      if (chain.size() > 1 && chain[1] == drive)
        for (size_t k = 2; k < chain.size(); ++k) add(chain[k], static_cast<int>(k));
    }
  }
  FLocation->setCurrentIndex(selected);
  FLocation->setEditText(Text(Kind(node) == nkComputer ? std::string("My Computer") : AbbreviateFolder(FCurrentPath)));
  FUpButton->setEnabled(node->parent() != nullptr);
}

void TBrowseForm::LocationChosen(const std::string& text) {
  std::string path = text;
  while (!path.empty() && path.front() == ' ') path.erase(0, 1);
  try {
    GoToPath(path);
  } catch (const EBrowseException& error) {
    FLocation->setEditText(Text(FShownNode && Kind(FShownNode) == nkComputer ? std::string("My Computer")
                                                                             : AbbreviateFolder(FCurrentPath)));
    ShowError(error.what());
  }
}

void TBrowseForm::ShowError(const std::string& text) {
  AdvMessageDlg(text, mtError, MsgDlgButtons({mbOK}), 0);
}

int TBrowseForm::ViewKindOf(const std::string& fileName) const {
  TFileType* type = FileTypeList().FindByExtension(fileName);
  if (!type) return vkNone;
  switch (type->RootType()->GetIndex()) {
    case ftFractal:
    case ftParameter:
      return vkParameters;
    case ftGradient:
      return vkGradient;
    case ftTransformation:
    case ftFormula:
    case ftColoring:
    case ftClassLibrary:
      return vkFormula;
    default:
      return vkNone;
  }
}

void TBrowseForm::FillList(QTreeWidgetItem* node) {
  const QSignalBlocker blocker(FList);
  const int kind = Kind(node) == nkComputer ? vkComputer : Kind(node) == nkFile ? ViewKindOf(NodePath(node)) : vkFolder;
  if (kind != FColumnsKind) WriteColumnSettings();
  if (FRenaming && FRenaming->treeWidget() == FList) FRenaming = nullptr;
  FList->clear();
  FMemo->clear();
  FContainerFile.clear();
  FContainerType = nullptr;
  FSelectedEntry.clear();
  switch (Kind(node)) {
    case nkComputer: {
      FViewKind = vkComputer;
      FList->setHeaderLabels(ColumnCaptions(vkComputer));
      for (int i = 0; i < node->childCount(); ++i) {
        const std::string path = NodePath(node->child(i));
        struct statvfs disk {};
        const bool known = ::statvfs(path.c_str(), &disk) == 0;
        const uint64_t total = known ? static_cast<uint64_t>(disk.f_blocks) * disk.f_frsize : 0;
        const uint64_t free = known ? static_cast<uint64_t>(disk.f_bavail) * disk.f_frsize : 0;
        auto* item = new TListItem(FList,
                                   {node->child(i)->text(0), QStringLiteral("Fixed Disk"),
                                    known ? Text(FormatSize(total)) : QString(), known ? Text(FormatSize(free)) : QString()},
                                   vkComputer);
        item->setIcon(0, node->child(i)->icon(0));
        item->setData(0, NameRole, Text(path));
        item->setData(0, SizeRole, static_cast<qulonglong>(total));
        item->setData(0, ValueRole, static_cast<qulonglong>(free));
        item->setToolTip(0, Text(path));
      }
      break;
    }
    case nkFile:
      FViewKind = ViewKindOf(NodePath(node));
      FillEntries(NodePath(node));
      if (FMode == bmSave) FFileNameInput->setText(Text(ExtractFileName(NodePath(node))));
      break;
    default: {
      FViewKind = vkFolder;
      FList->setHeaderLabels(ColumnCaptions(vkFolder));
      if (!node->data(0, ReadRole).toBool()) FillFolderNode(node);
      const std::string folder = NodePath(node);
      std::vector<TListedName> names = ListNames(folder);
      std::sort(names.begin(), names.end(), [](const TListedName& a, const TListedName& b) {
        if (a.Folder != b.Folder) return a.Folder;
        const std::string la = LowerAscii(a.Name), lb = LowerAscii(b.Name);
        return la != lb ? la < lb : a.Name < b.Name;
      });
      for (const TListedName& name : names) {
        if (!name.Folder && !AcceptsExtension(name.Name)) continue;
        TFileType* type = name.Folder ? nullptr : FileTypeList().FindByExtension(name.Name);
        const std::string typeText = name.Folder ? "Folder" : type->GetName().empty() ? type->GetParent()->GetName()
                                                                                       : type->GetName();
        auto* item = new TListItem(FList,
                                   {Text(name.Name), name.Folder ? QString() : Text(FormatKilobytes(name.Size)),
                                    Text(typeText), Text(FormatTime(name.Modified))},
                                   vkFolder);
        item->setTextAlignment(1, Qt::AlignRight | Qt::AlignVCenter);
        item->setData(0, ValueRole, static_cast<double>(name.Modified));
        SetRatedIcon(item, StyleIcon(name.Folder ? QStyle::SP_DirIcon : QStyle::SP_FileIcon),
                     name.Folder ? rgNone : RatingGroup(FormulaRatings().GetRating(JoinPath(folder, name.Name), "", 3)));
        item->setData(0, NameRole, Text(name.Name));
        item->setData(0, KindRole, name.Folder ? nkFolder : nkFile);
        item->setData(0, SizeRole, static_cast<qulonglong>(name.Folder ? 0 : name.Size));
        item->setData(0, FolderRole, name.Folder);
      }
      break;
    }
  }
  if (FViewKind != FColumnsKind) ReadColumnSettings();
  FList->sortItems(FSortColumn < FList->columnCount() ? FSortColumn : 0,
                   FSortAscending ? Qt::AscendingOrder : Qt::DescendingOrder);
  FList->header()->setSortIndicator(FList->sortColumn(), FSortAscending ? Qt::AscendingOrder : Qt::DescendingOrder);
  UpdateCutMarks();
  UpdateSaveButton();
  UpdateStatusBar();
  FPreviews->RestartThumbnails();
  FPreviews->ShowPreviewNow({});
}

void TBrowseForm::FillEntries(const std::string& fileName) {
  FContainerFile = fileName;
  FContainerType = FileTypeList().FindByExtension(fileName);
  // A file is of its root kind (a colouring file holds both sides), except a MAP palette, which is read
  // whole.
  if (FContainerType && FContainerType->GetIndex() != ftGradientVariant2) FContainerType = FContainerType->RootType();
  FList->setHeaderLabels(ColumnCaptions(FViewKind));
  if (!FContainerType) return;
  const int root = FContainerType->RootType()->GetIndex();
  const auto addEntry = [&](TEntryData& entry, TFileType* type, const std::string& typeName) {
    const std::string name = entry.GetName();
    const std::string body(entry.GetBody());
    QStringList texts{Text(entry.GetTitle()), Text(name),
                      Text(root == ftGradient ? GradientKindText(body) : typeName)};
    double date = 0;
    if (FViewKind == vkParameters) {
      date = entry.GetDate();
      texts << Text(entry.GetAuthor()) << (date > 0 ? Text(FormatDateLong(date)) : QString());
    }
    texts << Text(FlattenWhitespace(entry.GetDescription()));
    auto* item = new TListItem(FList, texts, FViewKind);
    item->setData(0, SizeRole, date);
    SetRatedIcon(item, StyleIcon(QStyle::SP_FileIcon),
                 FViewKind == vkFormula ? RatingGroup(FormulaRatings().GetRating(fileName, name, entry.GetRating()))
                                        : rgNone);
    item->setData(0, NameRole, Text(name));
    item->setData(0, TypeRole, type->GetIndex());
    item->setData(0, TextRole, Text(FormatEntryHeader(name, entry.GetParenthesizedText(), entry.IsClass()) + body + "}"));
  };
  try {
    if (root == ftFractal) {
      // A fractal file lists its parameters as one set.
      const std::unique_ptr<TEntryReader> reader = ReadFractalFileParameters(fileName);
      if (reader && reader->Count() > 0) addEntry(*reader->GetEntry(0), FContainerType, "Fractal");
      return;
    }
    if (FContainerType->GetIndex() == ftGradientVariant2) {
      // A MAP palette is one gradient, named after its file, with the texts beside its colours.
      const std::string text = ReadSmallTextFile(fileName);
      const std::string base = ExtractBaseName(fileName);
      auto* item = new TListItem(FList, {Text(base), Text(base), QStringLiteral("Color Gradient"),
                                         Text(MapPaletteComments(text))}, FViewKind);
      SetRatedIcon(item, StyleIcon(QStyle::SP_FileIcon), rgNone);
      item->setData(0, NameRole, Text(base));
      item->setData(0, TypeRole, FContainerType->GetIndex());
      item->setData(0, TextRole, Text(text));
      return;
    }
    TEntryFileHandle file = FileManager().OpenFileLoaded(fileName, false);
    TEntryAccess access(*file);
    for (int i = 0; i < file->Count(); ++i) {
      TEntryData& entry = *file->GetEntry(i);
      if (entry.IsComment()) continue;
      // Class entries are listed only in class libraries, and there only those of the base class.
      if (root == ftClassLibrary
              ? !entry.IsClass() || !EntryDerivesFrom(entry, fileName, FBaseClass, ConfigManager().Folder->GetSearchList())
              : entry.IsClass() && root != ftParameter && root != ftGradient)
        continue;
      const std::string name = entry.GetName();
      // Parameter files keep their embedded formulas as entries with ":" in the name: not sets.
      if (root == ftParameter && name.find(':') != std::string::npos) continue;
      TFileType* type = EntryType(entry);
      // Under an inside or outside colouring filter the other side's entries are left out.
      if (FFilter && (FFilter->GetIndex() == ftInsideColoring || FFilter->GetIndex() == ftOutsideColoring) &&
          type != FContainerType && type != FFilter)
        continue;
      addEntry(entry, type, type->GetName().empty() ? type->RootType()->GetName() : type->GetName());
    }
  } catch (const std::exception& error) {
    // A file that cannot be read lists nothing and says why below.
    FMemo->setPlainText(Text(error.what()));
  }
}

void TBrowseForm::SelectEntry(const std::string& name) {
  if (FViewKind < vkParameters || name.empty()) return;
  for (int i = 0; i < FList->topLevelItemCount(); ++i) {
    QTreeWidgetItem* item = FList->topLevelItem(i);
    if (SameTextAscii(Std(item->data(0, NameRole).toString()), name)) {
      FList->setCurrentItem(item);
      item->setSelected(true);
      FList->scrollToItem(item);
      return;
    }
  }
}

void TBrowseForm::SetTitle(const std::string& text) {
  FTitle = text;
  if (Std(FTitleInput->text()) != text) FTitleInput->setText(Text(text));
}

void TBrowseForm::SetSaveOptions(bool saveFormulas, bool saveColor, bool saveOpacity) {
  FSaveFormulasCheck->setChecked(saveFormulas);
  FSaveColorCheck->setChecked(saveColor);
  FSaveOpacityCheck->setChecked(saveOpacity);
}

void TBrowseForm::ListSelectionChanged() {
  const QList<QTreeWidgetItem*> selected = FList->selectedItems();
  QTreeWidgetItem* item = selected.isEmpty() ? nullptr : FList->currentItem();
  if (item && !item->isSelected()) item = selected.front();
  if (FViewKind >= vkParameters) {
    FMemo->setPlainText(item ? item->data(0, TextRole).toString() : QString());
    if (item) {
      FSelectedFile = FContainerFile;
      FSelectedEntry = Std(item->data(0, NameRole).toString());
      if (FMode == bmSave) SetTitle(Std(item->text(0)));
    }
  } else if (FViewKind == vkFolder) {
    if (item && FMode == bmSave && item->data(0, KindRole).toInt() == nkFile) FFileNameInput->setText(item->text(0));
    if (!ShowFileText(item)) {
      // A file that cannot be read shows nothing, not even a preview.
      UpdateSaveButton();
      UpdateStatusBar();
      FPreviews->ShowPreviewLater({});
      return;
    }
  }
  UpdateSaveButton();
  UpdateStatusBar();
  FPreviews->ShowPreviewLater(item ? PreviewRequestFor(item) : TPreviewRequest{});
}

bool TBrowseForm::ShowFileText(QTreeWidgetItem* item) {
  FMemo->clear();
  if (!item || item->data(0, KindRole).toInt() != nkFile) return true;
  const std::string path = JoinPath(FCurrentPath, Std(item->data(0, NameRole).toString()));
  TFileType* type = FileTypeList().FindByExtension(path);
  try {
    if (type && type->GetIndex() == ftFractal) {
      // A fractal file shows its parameter set as an entry.
      const std::unique_ptr<TEntryReader> reader = ReadFractalFileParameters(path);
      if (reader && reader->Count() > 0) {
        TEntryData& entry = *reader->GetEntry(0);
        FMemo->setPlainText(Text(FormatEntryHeader(entry.GetName(), entry.GetParenthesizedText(), entry.IsClass()) +
                                 std::string(entry.GetBody()) + "}"));
      }
    } else if (type && type->GetIndex() == ftGradientVariant2) {
      FMemo->setPlainText(Text(ReadSmallTextFile(path)));
    }
  } catch (const std::exception&) {
    return false;
  }
  return true;
}

// ---- drag and drop

TBrowseDragData TBrowseForm::DragData(bool fromTree) const {
  TBrowseDragData data;
  if (fromTree) {
    QTreeWidgetItem* node = FTree->currentItem();
    if (!node || (Kind(node) != nkFolder && Kind(node) != nkFile)) return data;
    const std::string path = NodePath(node);
    const size_t slash = path.find_last_of('/');
    data.SourcePath = slash == 0 ? "/" : path.substr(0, slash);
    data.Names = {ExtractFileName(path)};
    TFileType* type = Kind(node) == nkFile ? FileTypeList().FindByExtension(path) : nullptr;
    data.FileType = type ? type->GetIndex() : -1;
    return data;
  }
  data.Names = SelectedNames();
  if (FViewKind == vkFolder) {
    data.SourcePath = FCurrentPath;
    for (const std::string& name : data.Names) {
      TFileType* type = FileTypeList().FindByExtension(name);
      const int index = type ? type->GetIndex() : -1;
      data.FileType = &name == &data.Names.front() || data.FileType == index ? index : -1;
    }
  } else if (FViewKind >= vkParameters) {
    data.SourcePath = FContainerFile;
    data.FileType = FContainerType ? FContainerType->GetIndex() : -1;
    data.Entries = true;
    data.ReadOnly = TEntrySource::IsReadOnlyContainer(FContainerFile);
  } else {
    data.Names.clear();
  }
  return data;
}

QTreeWidgetItem* TBrowseForm::ListItemAt(QWidget* view, const QPoint& at) const {
  if (view == FList) return FList->itemAt(at);
  const QModelIndex index = FPreviews->IconView()->indexAt(at);
  // The list is flat: a row of the model is a top-level item.
  return index.isValid() ? FList->topLevelItem(index.row()) : nullptr;
}

std::string TBrowseForm::DropTarget(QWidget* view, const QPoint& at, const TBrowseDragData& data) const {
  std::string target;
  if (view == FTree) {
    QTreeWidgetItem* node = FTree->itemAt(at);
    if (node && (Kind(node) == nkFolder || Kind(node) == nkDrive || Kind(node) == nkLibrary ||
                 (Kind(node) == nkFile && data.Entries)))
      target = NodePath(node);
  } else if (FViewKind == vkFolder) {
    QTreeWidgetItem* item = ListItemAt(view, at);
    target = item && item->data(0, KindRole).toInt() == nkFolder ? JoinPath(FCurrentPath, Std(item->data(0, NameRole).toString()))
                                                                 : FCurrentPath;
  } else if (FViewKind >= vkParameters && data.Entries) {
    target = FContainerFile;
  }
  // Nothing drops onto where it already is.
  if (WithoutTrailingSlash(target) == WithoutTrailingSlash(data.SourcePath)) return {};
  return target;
}

bool TBrowseForm::DropItemsOn(const TBrowseDragData& data, const std::string& target, bool copy) {
  TMessageBoxQuestions questions;
  bool done = false;
  RunBrowseOperation([&] { done = DropItems(data, target, copy, questions); });
  Refresh();
  return done;
}

// ---- views, previews and the status bar

std::string TBrowseForm::ColumnKey(int viewKind, const std::string& suffix) const {
  static const char* const views[] = {"", "Computer", "Folder", "Parameters", "Gradient", "Formula"};
  static const char* const modes[] = {"", "Open", "Save"};
  return std::string("Column") + modes[std::clamp(FMode, 0, 2)] + views[std::clamp(viewKind, 0, 5)] + suffix;
}

void TBrowseForm::ReadColumnSettings() {
  FColumnsKind = FViewKind;
  const std::vector<TListColumn>& columns = ListColumns(FViewKind);
  TSerializerRef reader = ConfigManager().OpenReader("Browser");
  TStructuredSerializer& settings = *reader;
  for (size_t i = 0; i < columns.size() && static_cast<int>(i) < FList->columnCount(); ++i) {
    const int width = settings.SerializeIntegerValue(ColumnKey(FViewKind, std::to_string(i)), columns[i].Width,
                                                     columns[i].Width);
    FList->header()->resizeSection(static_cast<int>(i), std::clamp(width, 8, 2000));
  }
  FSortColumn = std::clamp(settings.SerializeIntegerValue(ColumnKey(FViewKind, "Sort"), 0, 0), 0,
                           std::max(static_cast<int>(columns.size()) - 1, 0));
  FSortAscending = SerializeBooleanDefault(settings, ColumnKey(FViewKind, "SortDir"), true, true);
}

void TBrowseForm::WriteColumnSettings() {
  if (FColumnsKind == vkNone) return;
  const std::vector<TListColumn>& columns = ListColumns(FColumnsKind);
  TSerializerRef writer = ConfigManager().OpenWriter("Browser");
  TStructuredSerializer& settings = *writer;
  for (size_t i = 0; i < columns.size() && static_cast<int>(i) < FList->columnCount(); ++i)
    settings.SerializeIntegerValue(ColumnKey(FColumnsKind, std::to_string(i)),
                                   FList->header()->sectionSize(static_cast<int>(i)), columns[i].Width);
  settings.SerializeIntegerValue(ColumnKey(FColumnsKind, "Sort"), FSortColumn, 0);
  SerializeBooleanDefault(settings, ColumnKey(FColumnsKind, "SortDir"), FSortAscending, true);
  settings.Flush();
}

void TBrowseForm::SortByColumn(int column) {
  FSortAscending = column == FSortColumn ? !FSortAscending : true;
  FSortColumn = column;
  const Qt::SortOrder order = FSortAscending ? Qt::AscendingOrder : Qt::DescendingOrder;
  FList->sortItems(column, order);
  FList->header()->setSortIndicator(column, order);
  if (QTreeWidgetItem* item = FList->currentItem()) FList->scrollToItem(item);
  WriteColumnSettings();
  // The run follows the list's order.
  FPreviews->RestartThumbnails();
}

QWidget* TBrowseForm::ListView() const { return FPreviews->CurrentView(); }

int TBrowseForm::ViewStyle() const { return FPreviews->ViewStyle(); }

bool TBrowseForm::RatesFormulas() const {
  const int root = FFilter ? FFilter->RootType()->GetIndex() : -1;
  return !FFilter || root == ftTransformation || root == ftFormula || root == ftColoring || root == ftClassLibrary;
}

void TBrowseForm::SetGroupByRating(bool on) {
  if (on == FGroupByRating) return;
  FGroupByRating = on;
  FList->setProperty(GroupByRatingProperty, on);
  {
    TSerializerRef writer = ConfigManager().OpenWriter("Browser");
    TStructuredSerializer& settings = *writer;
    SerializeBooleanDefault(settings, "GroupByRating", on, true);
    settings.Flush();
  }
  // The tree's order follows on a refresh; the list sorts again.
  Refresh();
}

void TBrowseForm::SetViewStyle(int style) {
  const int old = ViewStyle();
  FPreviews->SetViewStyle(style);
  if (ViewStyle() == old) return;
  {
    TSerializerRef writer = ConfigManager().OpenWriter("Browser");
    TStructuredSerializer& settings = *writer;
    settings.SerializeIntegerValue("ViewStyleEx", ViewStyle(), 0);
    settings.Flush();
  }
  // Thumbnails replace the icons: to or from them the list is filled again.
  if (!FCreating && (old == vsThumbnails || ViewStyle() == vsThumbnails)) Refresh();
}

TFileType* TBrowseForm::EntryType(const TEntryData& entry) const {
  // In a colouring file the entry's "(...)" text tells its side.
  if (FContainerType->RootType()->GetIndex() == ftColoring) {
    const std::string side = LowerAscii(entry.GetParenthesizedText());
    if (side == "outside") return FileTypeList().GetFileType(ftOutsideColoring);
    if (side == "inside") return FileTypeList().GetFileType(ftInsideColoring);
  }
  return FContainerType;
}

TPreviewRequest TBrowseForm::PreviewRequestFor(QTreeWidgetItem* item) const {
  TPreviewRequest request;
  if (!item) return request;
  const std::string name = Std(item->data(0, NameRole).toString());
  if (FViewKind == vkFolder && item->data(0, KindRole).toInt() == nkFile) {
    // Of whole files only fractal files and MAP palettes show a picture.
    TFileType* type = FileTypeList().FindByExtension(name);
    if (type && (type->GetIndex() == ftFractal || type->GetIndex() == ftGradientVariant2))
      request = {JoinPath(FCurrentPath, name), {}, type};
    return request;
  }
  if (FViewKind < vkParameters || !FContainerType) return request;
  if (FContainerType->GetIndex() == ftFractal || FContainerType->GetIndex() == ftGradientVariant2)
    return {FContainerFile, {}, FContainerType};
  TFileType* type = FileTypeList().GetFileType(item->data(0, TypeRole).toInt());
  switch (type->GetIndex()) {
    case ftParameter:
    case ftGradient:
    case ftFormula:
    case ftTransformation:
    case ftInsideColoring:
    case ftOutsideColoring:
      return {FContainerFile, name, type};
    case ftColoring:
      // A colouring for either side shows as the side the dialog asks for.
      return {FContainerFile, name,
              FileTypeList().GetFileType(FFilter && FFilter->GetIndex() == ftInsideColoring ? ftInsideColoring
                                                                                            : ftOutsideColoring)};
    default:
      return request;  // class entries have no preview
  }
}

void TBrowseForm::UpdateStatusBar() {
  const QList<QTreeWidgetItem*> selected = FList->selectedItems();
  FStatusItems->setText(Text(ItemCountText(FList->topLevelItemCount(), static_cast<int>(selected.size()))));
  if (FViewKind != vkFolder) {
    FStatusSize->clear();
    return;
  }
  uint64_t bytes = 0;
  if (selected.isEmpty()) {
    for (int i = 0; i < FList->topLevelItemCount(); ++i)
      bytes += FList->topLevelItem(i)->data(0, SizeRole).toULongLong();
  } else {
    for (QTreeWidgetItem* item : selected) bytes += item->data(0, SizeRole).toULongLong();
  }
  uint64_t freeBytes = 0;
  struct statvfs disk {};
  if (::statvfs(FCurrentPath.c_str(), &disk) == 0) freeBytes = static_cast<uint64_t>(disk.f_bavail) * disk.f_frsize;
  FStatusSize->setText(Text(FolderSizeText(!selected.isEmpty(), bytes, freeBytes)));
}

void TBrowseForm::UpdateSaveButton() {
  if (FMode != bmSave) return;
  const bool save = !FFileNameInput->text().isEmpty() && !FTitleInput->text().isEmpty();
  FSaveButton->setText(save ? QStringLiteral("Save") : QStringLiteral("Open"));
}

// ---- the default action

void TBrowseForm::DefaultAction(bool fromList) {
  QTreeWidgetItem* item = FList->selectedItems().isEmpty() ? nullptr : FList->currentItem();
  if (item && !item->isSelected()) item = FList->selectedItems().front();
  // In the save dialog a name typed over the selected file counts, not the selection.
  if (!fromList && item && FMode == bmSave && FViewKind == vkFolder && !FFileNameInput->text().isEmpty() &&
      FFileNameInput->text() != item->text(0))
    item = nullptr;
  if (!fromList && item && FMode == bmSave && FViewKind == vkFolder && item->data(0, KindRole).toInt() == nkFile &&
      !FTitleInput->text().isEmpty()) {
    // A file and a title: save into that file.
    item = nullptr;
  }
  try {
    if (item) {
      const std::string name = Std(item->data(0, NameRole).toString());
      switch (FViewKind) {
        case vkComputer:
          GoToPath(name);
          return;
        case vkFolder:
          GoToPath(JoinPath(FCurrentPath, name));
          return;
        default:
          break;
      }
      if (FViewKind < vkParameters) return;
      if (FMode == bmOpen) {
        if (OnAccept) OnAccept();
      } else if (FMode == bmSave) {
        if (ValidateSave() && OnAccept) OnAccept();
      } else if (OnOpenItem) {
        for (QTreeWidgetItem* selected : FList->selectedItems())
          OnOpenItem(FContainerFile, Std(selected->data(0, NameRole).toString()));
      }
      return;
    }
    if (FMode == bmWindow && FShownNode && Kind(FShownNode) == nkFile && FViewKind == vkParameters &&
        FList->topLevelItemCount() == 0 && OnOpenItem) {
      // A fractal file has no entries to pick: it opens as a whole.
      OnOpenItem(FContainerFile, {});
      return;
    }
    if (FMode != bmSave) return;
    std::string folder;
    switch (ClassifySaveName(FCurrentPath, Std(FFileNameInput->text()), folder)) {
      case ssNavigate:
        GoToPath(folder);
        return;
      case ssPickFile:
        AdvMessageDlg("Please click a file first, or type a file name.", mtWarning, MsgDlgButtons({mbOK}), 0);
        FFileNameInput->setFocus();
        return;
      case ssValidate:
        if (ValidateSave() && OnAccept) OnAccept();
        return;
    }
  } catch (const EBrowseException& error) {
    ShowError(error.what());
  }
}

bool TBrowseForm::ValidateSave() {
  TSaveInput input;
  input.Type = FFilter;
  input.CurrentPath = FCurrentPath;
  input.FileName = Std(FFileNameInput->text()).empty() && !FContainerFile.empty() ? ExtractFileName(FContainerFile)
                                                                                  : Std(FFileNameInput->text());
  input.Title = Std(FTitleInput->text());
  input.SaveFormulas = FSaveFormulasCheck->isChecked();
  input.SaveColor = FSaveColorCheck->isChecked();
  input.SaveOpacity = FSaveOpacityCheck->isChecked();
  TSaveOutcome outcome;
  try {
    outcome = zv::ValidateSave(input);
  } catch (const std::exception& error) {
    // A file that cannot be read shows its error and keeps the dialog open.
    ShowError(error.what());
    FFileNameInput->setFocus();
    return false;
  }
  if (!outcome.Accepted) {
    if (outcome.Focus == scFileName) FFileNameInput->setFocus();
    if (outcome.Focus == scTitle) FTitleInput->setFocus();
    if (outcome.Focus == scSaveColor) FSaveColorCheck->setFocus();
    return false;
  }
  FSelectedFile = outcome.SelectedFile;
  FSelectedEntry = outcome.SelectedEntry;
  FTitle = outcome.Title;
  FSaveFormulas = outcome.SaveFormulas;
  FSaveColor = outcome.SaveColor;
  FSaveOpacity = outcome.SaveOpacity;
  return true;
}

// ---- find entries

void TBrowseForm::ShowFindEntries() {
  if (!FFindForm) {
    FFindForm = new TFindEntriesForm(this);
    FFindForm->SetBrowserMode(true);
    if (FMode != bmWindow && FFilter) FFindForm->SetTypeFixed(true);
    FFindForm->SetSearchType(FFilter ? FFilter->RootType() : FileTypeList().GetFileType(ftParameter));
    FFindForm->SetBaseClass(FBaseClass);
    FFindForm->OnSelect = [this](const std::string& file, const std::string& entry) {
      try {
        GoToPath(file);
        SelectEntry(entry);
      } catch (const EBrowseException& error) {
        ShowError(error.what());
      }
    };
    FFindForm->OnClosed = [this] { FFindForm = nullptr; };
  }
  const std::string location = FShownNode && Kind(FShownNode) == nkFile ? CurrentSaveFolder(FCurrentPath)
                                                                          : FCurrentPath;
  FFindForm->SetLocation(location.empty() ? "/" : location);
  FFindForm->show();
  FFindForm->raise();
  FFindForm->activateWindow();
}

// ---- keys

void TBrowseForm::ShowHelp() { HelpViewer().ShowTopic(QString::fromLatin1(BrowserHelpTopic)); }

void TBrowseForm::keyPressEvent(QKeyEvent* event) {
  // The window leaves F1 to the main window's context help, which asks the window for its topic.
  if (event->key() == Qt::Key_F1 && event->modifiers() == Qt::NoModifier && FMode != bmWindow) {
    ShowHelp();
    return;
  }
  if (event->key() == Qt::Key_Escape && FMode != bmWindow) {
    if (OnReject) OnReject();
    return;
  }
  QWidget::keyPressEvent(event);
}

bool TBrowseForm::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() != QEvent::KeyPress) return QWidget::eventFilter(watched, event);
  auto* key = static_cast<QKeyEvent*>(event);
  if (key->modifiers() & (Qt::ControlModifier | Qt::AltModifier)) return false;
  const bool enter = key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter;
  if (watched == FLocation || watched == FLocation->lineEdit()) {
    if (!enter) return false;
    LocationChosen(Std(FLocation->currentText()));
    return true;
  }
  // An in-place edit has its own editor widget, so its keys never come here.
  if (key->key() == Qt::Key_Backspace) {
    GoUp();
    return true;
  }
  if (key->key() == Qt::Key_Delete) {
    DeleteSelection();
    return true;
  }
  if (key->key() == Qt::Key_F2) {
    BeginRename();
    return true;
  }
  if (enter) {
    if (watched == FTree && FMode != bmSave) {
      ListView()->setFocus();
      if (!FList->currentItem() && FList->topLevelItemCount() > 0) FList->setCurrentItem(FList->topLevelItem(0));
    } else {
      DefaultAction(watched == FList || watched == FPreviews->IconView());
    }
    return true;
  }
  return false;
}

}  // namespace zv
