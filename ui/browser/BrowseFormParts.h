#pragma once
// What the files of the browser's form share: the item roles, the file-type box's positions, path and
// text helpers, the folder listing and the list's sortable item. For the form's own files only.
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QAction>
#include <QActionGroup>
#include <QGuiApplication>
#include <QDateTime>
#include <QLineEdit>
#include <QLocale>
#include <QListView>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollBar>
#include <QScrollArea>
#include <QShortcut>
#include <QSplitter>
#include <QStackedWidget>
#include <QStyledItemDelegate>
#include <QPainter>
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
#include <set>
#include <ctime>
#include <memory>
#include <mutex>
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
#include "framework/controls/QtStrings.h"
#include "framework/controls/WrapRowLayout.h"
#include "platform/AsciiText.h"
#include "platform/Stream.h"
#include "platform/UserFolders.h"
#include "framework/controls/Commands.h"
#include "ui/base/Hooks.h"
#include "ui/base/SettingsFonts.h"
#include "ui/browser/BrowseEditCommands.h"
#include "ui/browser/BrowsePanels.h"
#include "ui/browser/BrowsePreviews.h"
#include "ui/browser/FileOperations.h"
#include "ui/browser/FindEntriesForm.h"
#include "ui/browser/core/BrowseDrives.h"
#include "ui/browser/core/BrowseKinds.h"
#include "ui/browser/core/FindEntries.h"
#include "ui/browser/core/PreviewThread.h"
#include "ui/browser/core/SaveValidation.h"

#include "ui/browser/BrowseForm.h"
#include "ui/browser/BrowseItemList.h"

namespace zv::browseform {

// The text of a small file such as a MAP palette, at most its first megabyte. The file stream
// refuses what is not a regular file (a pipe would hang the window), and memory follows what arrives.
inline std::string ReadSmallTextFile(const std::string& fileName) {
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
constexpr int TypeRole = Qt::UserRole + 11;       // list items of entry views: the entry's kind (KindNumber)
constexpr int DriveKindRole = Qt::UserRole + 12;  // drive nodes and Computer-view items: dkFixed and the others
constexpr int LocationLevelRole = Qt::UserRole + 13;  // the location box's lines: the indent in levels

// The list's property that says whether its items group by rating.
constexpr const char* GroupByRatingProperty = "groupByRating";

// A list item that sorts by what its column shows: folders first, sizes and times as numbers.
class TListItem final : public QTreeWidgetItem {
public:
  TListItem(QTreeWidget* list, const QStringList& texts, int viewKind) : QTreeWidgetItem(list, texts) {
    setData(0, ViewKindRole, viewKind);
    // Sizes stand right-aligned under their right-aligned captions.
    const std::vector<TListColumn>& columns = ListColumns(viewKind);
    for (size_t column = 0; column < columns.size(); ++column)
      if (columns[column].RightAligned) setTextAlignment(static_cast<int>(column), Qt::AlignRight | Qt::AlignVCenter);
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
const char* const ViewStyleNames[] = {"&Thumbnails", "L&arge Icons", "S&mall Icons", "&List", "&Details"};
const char* const ViewStyleIds[] = {"Browser.View.Thumbnails", "Browser.View.LargeIcons", "Browser.View.SmallIcons",
                                    "Browser.View.List", "Browser.View.Details"};

// The commands' ids: the edit commands by TBrowseEditCommands::TEditCommand, the ratings by value, the
// File Types items by position of the file-type box, and the New submenu's file kinds.
const char* const EditCommandIds[] = {"Browser.Cut", "Browser.Copy", "Browser.Paste", "Browser.Delete",
                                      "Browser.Rename"};
const char* const RatingIds[] = {"Browser.Rating.Recommended", "Browser.Rating.Average",
                                 "Browser.Rating.NotRecommended"};
const char* const FileTypeIds[] = {"Browser.FileType.All",         "Browser.FileType.Fractal",
                                   "Browser.FileType.Parameter",   "Browser.FileType.Gradient",
                                   "Browser.FileType.Transformation", "Browser.FileType.Formula",
                                   "Browser.FileType.Coloring",    "Browser.FileType.Class"};
struct TNewFileCommand {
  const char* Id;
  const char* Caption;
  TFileTypeIndex Type;
};
const TNewFileCommand NewFileCommands[] = {{"Browser.New.Parameter", "&Parameter File", TFileTypeIndex::ftParameter},
                                           {"Browser.New.Gradient", "&Gradient File", TFileTypeIndex::ftGradient},
                                           {"Browser.New.Transformation", "&Transformation File", TFileTypeIndex::ftTransformation},
                                           {"Browser.New.Formula", "Fractal &Formula File", TFileTypeIndex::ftFormula},
                                           {"Browser.New.Coloring", "&Coloring Algorithm File", TFileTypeIndex::ftColoring},
                                           {"Browser.New.Library", "Class &Library File", TFileTypeIndex::ftClassLibrary}};

inline QStringList ColumnCaptions(int viewKind) {
  QStringList captions;
  for (const TListColumn& column : ListColumns(viewKind)) captions << QString::fromLatin1(column.Caption);
  return captions;
}


// The folder a file or folder lies in ("/" for the root's items).
inline std::string ParentFolder(const std::string& path) {
  const std::string plain = WithoutTrailingDelimiter(path);
  const size_t slash = plain.find_last_of('/');
  if (slash == std::string::npos) return {};
  return slash == 0 ? "/" : plain.substr(0, slash);
}

// Whether the path lies in the folder, by whole components in exact case.
inline bool PathIsInside(const std::string& path, const std::string& folder) {
  if (folder == "/") return !path.empty() && path[0] == '/';
  return path == folder || (path.size() > folder.size() && path.compare(0, folder.size(), folder) == 0 &&
                            path[folder.size()] == '/');
}

// File systems that hold no user files.
inline bool IsPseudoFileSystem(const QByteArray& type) {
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
inline std::vector<TListedName> ListNames(const std::string& folder) {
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

// A file's time as the user's locale writes a short date and a short time.
inline QString FormatTime(time_t time) {
  return QLocale::system().toString(QDateTime::fromSecsSinceEpoch(static_cast<qint64>(time)), QLocale::ShortFormat);
}

// The names edited in place in the tree, the list and the icon view: the editor is filled once, when it
// opens. Qt fills it again on every change of the item, and a thumbnail or a mark arriving while the
// name is typed (or between Enter and the view taking the text) would put the old name back.
class TNameEditDelegate final : public QStyledItemDelegate {
public:
  using QStyledItemDelegate::QStyledItemDelegate;
  void setEditorData(QWidget* editor, const QModelIndex& index) const override {
    if (editor->property(FilledProperty).toBool()) return;
    editor->setProperty(FilledProperty, true);
    QStyledItemDelegate::setEditorData(editor, index);
  }

private:
  static constexpr const char* FilledProperty = "zvNameFilled";
};

// The lines of the location box and the file-type box, each with its image and text: the location
// box's lines 16 pixels high (more for a taller font) with the node's image 4 pixels and the text 24
// pixels from the line's indent of 10 pixels a level; the file-type box's text 20 pixels from the left
// edge. Image and text are centred; a selected line's image is half blended with the selection colour.
class TImageLineDelegate final : public QStyledItemDelegate {
public:
  TImageLineDelegate(QObject* parent, int imageOffset, int textOffset, int lineHeight)
      : QStyledItemDelegate(parent), FImageOffset(imageOffset), FTextOffset(textOffset), FLineHeight(lineHeight) {}
  static constexpr int LevelIndent = 10;
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    const QSize natural = QStyledItemDelegate::sizeHint(option, index);
    return {natural.width() + FTextOffset, FLineHeight > 0 ? std::max(FLineHeight, option.fontMetrics.height())
                                                           : natural.height()};
  }
  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    QStyleOptionViewItem line(option);
    initStyleOption(&line, index);
    const bool selected = line.state & QStyle::State_Selected;
    painter->fillRect(line.rect, selected ? line.palette.highlight() : line.palette.base());
    const int indent = line.rect.left() + LevelIndent * index.data(LocationLevelRole).toInt();
    QPixmap image = line.icon.pixmap(16, 16);
    if (selected && !image.isNull()) {
      QPainter blend(&image);
      blend.setCompositionMode(QPainter::CompositionMode_SourceAtop);
      blend.setOpacity(0.5);
      blend.fillRect(image.rect(), line.palette.highlight());
    }
    painter->drawPixmap(QRect(indent + FImageOffset, line.rect.top() + (line.rect.height() - 16) / 2, 16, 16), image);
    const QRect text(indent + FTextOffset, line.rect.top(), std::max(0, line.rect.right() - indent - FTextOffset),
                     line.rect.height());
    painter->setPen(line.palette.color(selected ? QPalette::HighlightedText : QPalette::Text));
    painter->drawText(text, Qt::AlignLeft | Qt::AlignVCenter,
                      line.fontMetrics.elidedText(line.text, Qt::ElideMiddle, text.width()));
  }

private:
  int FImageOffset, FTextOffset, FLineHeight;
};

// The file-type box's positions and the types they stand for (ftNoType: all files).
constexpr TFileTypeIndex BoxTypes[] = {ftNoType,
                                       TFileTypeIndex::ftFractal,
                                       TFileTypeIndex::ftParameter,
                                       TFileTypeIndex::ftGradient,
                                       TFileTypeIndex::ftTransformation,
                                       TFileTypeIndex::ftFormula,
                                       TFileTypeIndex::ftColoring,
                                       TFileTypeIndex::ftClassLibrary};
const char* const BoxTexts[] = {"All Files",        "Fractal Files",    "Parameter Files",     "Gradient Files",
                                "Transformations", "Fractal Formulas", "Coloring Algorithms", "Classes"};
// How near the top or bottom edge of the tree or the list a drag scrolls it, in pixels; how far a view
// that scrolls by pixels goes each time; how often a drag resting there scrolls again, in milliseconds.
constexpr int DragScrollMargin = 24;
constexpr int DragScrollStep = 16;
constexpr int DragScrollInterval = 200;

// Scrolls the view a drag is over while the pointer is near its top or bottom edge: on every move, and
// on every tick of a timer that runs from the drag's entry until it leaves or drops, so that a pointer
// resting there keeps scrolling. The browser's drags are routed past the item views' own drag handling,
// whose automatic scrolling therefore never starts.
class TBrowseDragScroller : public QObject {
public:
  explicit TBrowseDragScroller(QObject* parent) : QObject(parent) {
    FTimer.setInterval(DragScrollInterval);
    connect(&FTimer, &QTimer::timeout, this, [this] { Scroll(); });
  }
  // A drag's entry, move or leaving at AT, in the coordinates of VIEW's viewport.
  void Follow(QAbstractItemView* view, const QPoint& at, TDragState state) {
    if (state == dsDragLeave || !view) return Stop();
    FView = view;
    FAt = at;
    if (!FTimer.isActive()) FTimer.start();
    Scroll();
  }
  void Stop() {
    FTimer.stop();
    FView = nullptr;
  }

private:
  void Scroll() {
    if (!FView) return Stop();
    const int height = FView->viewport()->height();
    const int direction = FAt.y() < DragScrollMargin ? -1 : FAt.y() >= height - DragScrollMargin ? 1 : 0;
    if (direction == 0) return;
    // A view that scrolls by items moves by one (the tree to the previous or next visible node).
    const int step = FView->verticalScrollMode() == QAbstractItemView::ScrollPerPixel ? DragScrollStep : 1;
    QScrollBar* bar = FView->verticalScrollBar();
    bar->setValue(bar->value() + direction * step);
  }

  QTimer FTimer;
  QPointer<QAbstractItemView> FView;
  QPoint FAt;
};
// How long a node chosen in the tree must stay chosen before the list shows it, in milliseconds.
constexpr int TreeChangeDelay = 150;
// The characters the location box keeps room for however narrow the window.
constexpr int LocationMinimumLength = 7;

// The style's icons, loaded once: a folder of many files would decode them again for every row.
inline QIcon StyleIcon(QStyle::StandardPixmap kind) {
  static std::map<int, QIcon> icons;
  auto found = icons.find(kind);
  if (found == icons.end()) found = icons.emplace(kind, QApplication::style()->standardIcon(kind)).first;
  return found->second;
}

// Whether a filter (nullptr: all files) shows files of that name's extension.
inline bool FilterAcceptsFile(TFileType* filter, const std::string& fileName) {
  TFileType* type = FileTypeList().FindByExtension(fileName);
  if (!type) return false;
  if (!filter) return true;
  TFileType* root = filter->RootType();
  return root->Includes(type) || root == type->RootType();
}

inline int BoxPosition(TFileType* type) {
  if (!type) return 0;
  const TFileTypeIndex root = type->RootType()->GetKind();
  for (int i = 1; i < 8; ++i)
    if (BoxTypes[i] == root) return i;
  return 0;
}


}  // namespace zv::browseform
