#pragma once
// The browser's file and entry commands: Cut, Copy, Paste, Delete and Rename (in place) on the focused
// tree node or the list's selection, New folders and files, Open as Text, ratings, Render to Disk,
// Select All and Invert Selection, the pop-up menu, the cut marks of the tree and the list, and drag and
// drop. They act on what the form shows, through its public face; the form binds them to its commands.
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "ui/browser/core/BrowseClipboard.h"
#include "ui/browser/core/PasteTargets.h"

class QAction;
class QMenu;
class QPoint;
class QTreeWidget;
class QTreeWidgetItem;
class QWidget;

namespace zv {

class TBrowseClipboard;
class TBrowseForm;
class TFileType;

class TBrowseEditCommands {
public:
  // Reads the clipboard and follows its changes from now on, marking cut items and setting the states.
  explicit TBrowseEditCommands(TBrowseForm& form);
  ~TBrowseEditCommands();
  TBrowseEditCommands(const TBrowseEditCommands&) = delete;
  TBrowseEditCommands& operator=(const TBrowseEditCommands&) = delete;

  // The edit commands now: where Paste goes (empty: nowhere), whether Cut, Delete and Rename are
  // possible, and whether Copy is; from the focused tree node or the list's selection.
  struct TEditState {
    std::string PasteTarget;
    bool Cut = false;
    bool Copy = false;
  };
  TEditState PasteTarget() const;
  // Sets the commands' states from the focused tree node or the list's selection: the edit commands
  // (the window's Edit menu, the tool buttons, the pop-up), Open and the item commands.
  void UpdateEditCommands();
  enum TEditCommand { ecCut, ecCopy, ecPaste, ecDelete, ecRename };
  QAction* EditAction(TEditCommand command) const;

  // The file and entry commands on the focused tree node or the list's selection.
  void CopyToClipboard(bool cut);
  void Paste();
  void DeleteSelection();
  void BeginRename();
  // The "New" submenu: a folder, or an empty document file of a type ("New Parameter File.zpr", ...),
  // under a name no item has yet, made in the popup's tree node or the shown folder and then renamed
  // in place. Nothing without such a folder.
  void NewFolder();
  void NewFile(TFileType* type);
  // The folder the New commands make their item in; empty when there is none.
  std::string NewItemFolder() const;
  // The item commands on the focused tree node or the list's selection, each on the items that take it:
  // the editor (the current item), the rating of formula files and entries, and the render dialog for
  // fractal files, parameter files and sets.
  void OpenAsText();
  void SetRating(int rating);
  void RenderToDisk();
  void SelectAll();
  void InvertSelection();

  // The pop-up's items for the tree (its selected node) or the list, with the node or item under the
  // mouse (none: the background); ShowPopup shows it at a position of the view (the tree, the list or the
  // icon view). Open as Text, Rating and Render to Disk show when that node or item takes them.
  void BuildPopup(QMenu& menu, bool fromTree, QTreeWidgetItem* underMouse);
  void ShowPopup(QWidget* view, const QPoint& at);
  // The "File Types" items: one per position of the file-type box, the filter's checked.
  void AddFileTypeItems(QMenu* menu);
  // The View items: the five view styles, Group By Rating (shown where ratings apply) and Library Only;
  // the window's View menu also has its File Types and Refresh.
  void AddViewItems(QMenu* menu, bool windowMenu);

  // Whether a tree node or list item is shown cut (dimmed): a cut file or folder, or inside one.
  static bool IsShownCut(const QTreeWidgetItem* item);
  // Whether the clipboard holds the path cut, or a folder it lies in.
  bool IsCut(const std::string& path) const;
  // Dims an item shown cut, or undims it.
  void MarkCut(QTreeWidgetItem* item, bool cut);
  // Dims the tree nodes and list items that the clipboard holds cut, and undims the others.
  void UpdateCutMarks();

  // Rename in place: the edited item's new name, taken once its editor has closed; the end of an edit
  // (also one given up with Escape). The item cannot be edited again until the next Rename.
  void FinishRename(QTreeWidgetItem* item);
  void EndRename();
  bool IsRenaming() const { return FRenaming != nullptr; }
  // Whether an in-place editor of the tree or the list has the focus.
  bool IsEditingLabel() const;
  // Items go: a tree node with what lies below it, or every item of the list. The rename forgets its
  // item among them.
  void NodeGoing(const QTreeWidgetItem* node);
  void ViewClearing(const QTreeWidget* view);

  // Find Entries: the dialog searches what the browser shows; a result chosen in it shows its file
  // (under the found type's filter) and selects it.
  void ShowFindEntries();
  void FindSelectionChanged(const std::string& file, const std::string& entry);
  // Runs when an edit in place has ended, so that what waited for it (file changes) goes on.
  std::function<void()> OnRenameEnded;

  // Drag and drop: what a drag of the tree's node or of the list's selection carries, and a drop of
  // such items on a folder or document file (moved, or copied with copy set). False when cancelled.
  TBrowseDragData DragData(bool fromTree) const;
  bool DropItemsOn(const TBrowseDragData& data, const std::string& target, bool copy);
  // The folder or file a drop at the position of the view (the tree, the list or the icon view) goes
  // into, copied when copy is set; empty when it cannot take the dragged items.
  std::string DropTarget(QWidget* view, const QPoint& at, const TBrowseDragData& data, bool copy) const;
  static bool CopyKeyHeld();

private:
  class TFindEntriesForm* FFindForm = nullptr;
  // The form's tree and its list.
  QTreeWidget* Tree() const;
  QTreeWidget* List() const;
  bool TreeHasFocus() const;
  // After a New command: selects the new item where the command was given and edits its name.
  void RenameNewItem(const std::string& folder, const std::string& name, bool inTree);
  // The item commands, and what one acts on: a file and an entry (empty for a whole file).
  enum TItemCommand { icOpenAsText, icRating, icRenderToDisk };
  using TItemTarget = std::pair<std::string, std::string>;
  static std::optional<TItemTarget> NodeCommandTarget(const QTreeWidgetItem* node);
  std::optional<TItemTarget> ListCommandTarget(const QTreeWidgetItem* item) const;
  // Whether the command takes the target: Open as Text documents the editor can show (parameter,
  // gradient and formula files), ratings formula, colouring, transformation and class files and their
  // entries, Render to Disk fractal and parameter files and sets; the window alone opens and renders.
  bool Takes(TItemCommand command, const TItemTarget& target) const;
  // The targets the command takes, of the focused tree node or the list's selection (its current item
  // first).
  std::vector<TItemTarget> CommandTargets(TItemCommand command) const;
  // What the clipboard brings, and where a paste of it goes from the focused tree node or the list's
  // selected item (empty: nowhere).
  TTransfer ClipboardTransferNow() const;
  std::string PasteTargetFor(const TTransfer& transfer) const;
  static TTargetItem NodeTarget(const QTreeWidgetItem* node);
  TTargetItem ListItemTarget(const QTreeWidgetItem* item) const;
  TListState ListStateNow() const;
  const TFileType* FilterRootType() const;
  // The list item at a position of the details list or the icon view.
  QTreeWidgetItem* ListItemAt(QWidget* view, const QPoint& at) const;

  TBrowseForm& FForm;
  std::unique_ptr<TBrowseClipboard> FClipboard;
  // The item being edited in place, and its text when the edit began.
  QTreeWidgetItem* FRenaming = nullptr;
  QString FRenamingText;
  // The place of the tree's node while its pop-up shows.
  std::string FPopupPath;
};

}  // namespace zv
