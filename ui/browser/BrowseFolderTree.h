#pragma once
// The browser's folder tree: "My Computer" with its drives, or the library alone, and below them the
// folders and the document files the filter shows. It owns the tree view and knows its nodes; what a
// folder holds is read by the form (through OnReadNode), which knows the filter and the cut marks.
#include <QIcon>
#include <QString>
#include <functional>
#include <string>
#include <vector>

class QTreeWidget;
class QTreeWidgetItem;
class QWidget;

namespace zv {

class TAdvTreeView;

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
  };
  std::vector<TLocationItem> LocationItems(QTreeWidgetItem* node, int& selected) const;
  // Makes the node current without announcing it, with its parents expanded and the node in view.
  void Select(QTreeWidgetItem* node);

  // Reads a folder node's children.
  std::function<void(QTreeWidgetItem* node)> OnReadNode;

private:
  TAdvTreeView* FView;
};

}  // namespace zv
