#pragma once
// The browser's folder tree: "My Computer" with its drives, or the library alone, and below them the
// folders and the document files the filter shows. It owns the tree view, knows its nodes, reads its
// folders and reads again those that reported changes touch; the form tells it what the filter shows,
// whether files group by rating and which paths are cut, and hears which nodes go.
#include <QIcon>
#include <QString>
#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

class QTreeWidget;
class QTreeWidgetItem;
class QWidget;

namespace zv {

class TAdvTreeView;
class TFileType;

class TBrowseFolderTree {
public:
  enum TNodeKind { nkComputer, nkLibrary, nkDrive, nkFolder, nkFile, nkPlaceholder };

  // The view is made as a child of the parent (a splitter) and named "Tree".
  explicit TBrowseFolderTree(QWidget* parent);
  TAdvTreeView* View() const { return FView; }
  QTreeWidgetItem* Root() const;

  static TNodeKind Kind(const QTreeWidgetItem* node);
  static std::string NodePath(const QTreeWidgetItem* node);

  // Clears the tree and makes its root: the library's folder, or "My Computer" with the drives (read).
  QTreeWidgetItem* Reset(bool library, const std::string& libraryFolder);
  // A child node; drives and folders get a placeholder until they are read.
  QTreeWidgetItem* AddNode(QTreeWidgetItem* parent, int index, TNodeKind kind, const std::string& text,
                           const std::string& path);
  // A child moves among its siblings keeping what is expanded below it, and the current node.
  void MoveNode(QTreeWidgetItem* parent, int from, int to);
  // The child of that name; another spelling counts only when it is the one name that could be meant.
  // A node not read yet is read first.
  QTreeWidgetItem* FindChild(QTreeWidgetItem* node, const std::string& name);
  // The node of an absolute path below the root (or the root for "", "My Computer" and "Library");
  // nullptr when there is none.
  QTreeWidgetItem* NodeForPath(const std::string& path);
  // Whether the node is still in the tree.
  bool Holds(const QTreeWidgetItem* node) const;
  // The read folder nodes that a change of these paths touches (the path itself, or the folder it lies
  // in), outer nodes first.
  std::vector<QTreeWidgetItem*> TouchedNodes(const std::vector<std::string>& paths) const;
  // The location box's items for a node: the root, then each drive (or, in the library, the folders
  // down to the node) with the node's chain below its drive, indented by depth; selected is the node's.
  struct TLocationItem {
    QIcon Icon;
    QString Text;
    QString Path;
    int Level = 0;  // the line's indent, in steps below the root
  };
  std::vector<TLocationItem> LocationItems(QTreeWidgetItem* node, int& selected) const;
  // Makes the node current without announcing it, with its parents expanded and the node in view.
  void Select(QTreeWidgetItem* node);

  // Reads a folder node's children: the folders and the files the filter shows, by rating group. The
  // listing is merged into the children in place, so what was expanded below them stays so.
  void ReadFolder(QTreeWidgetItem* node);
  // Reads again every drive of "My Computer" that was read, and with it every folder read below it.
  void ReadDrivesAgain();
  // Files or folders changed (reported from any thread): the read folders they touch are read again
  // once, later, on the view's thread, so a change announced in the middle of an operation never
  // rebuilds what the operation is using.
  void PathsChanged(const std::vector<std::string>& paths);
  // Whether changes wait to be applied.
  bool ChangesPending() const { return FChangesPending; }
  // Reads again what the changes reported since the last time touched, unless MayApplyChanges says
  // wait (the changes stay pending); the current node stays current without being announced.
  void ApplyChanges();

  // Reads a folder node's children (ReadFolder; a test may list folders itself).
  std::function<void(QTreeWidgetItem* node)> OnReadNode;
  // What reading a folder asks of the form: the file-type filter (none: every document file), whether
  // files group by rating, whether the clipboard holds a path cut, and how a node shows cut.
  std::function<TFileType*()> Filter;
  std::function<bool()> GroupByRating;
  std::function<bool(const std::string& path)> IsCut;
  std::function<void(QTreeWidgetItem* node, bool cut)> MarkCut;
  // A node is about to go, with everything below it.
  std::function<void(QTreeWidgetItem* node)> OnNodeGoing;
  // Whether the pending changes may be applied now (not while a name is edited in place).
  std::function<bool()> MayApplyChanges;
  // The changes were applied; currentGone: the current node went with them.
  std::function<void(bool currentGone)> OnChangesApplied;

private:
  // A child goes, with what lies below it.
  void DeleteNode(QTreeWidgetItem* node);

  TAdvTreeView* FView;
  std::atomic<bool> FChangesPending{false};
  // The paths reported since the last time the changes were applied (from any thread).
  std::mutex FChangedLock;
  std::vector<std::string> FChangedPaths;
};

// A node's kind and path, for the commands and lists that act on the tree's nodes.
inline TBrowseFolderTree::TNodeKind NodeKind(const QTreeWidgetItem* node) { return TBrowseFolderTree::Kind(node); }
inline std::string NodePath(const QTreeWidgetItem* node) { return TBrowseFolderTree::NodePath(node); }

}  // namespace zv
