#pragma once
// The Timeline tool window: the keys of every animatable value of the active fractal document, as a
// tree of the document's structure beside a key grid with its frame ruler, and below them the strip
// that edits the selection. Every change made here reaches the document inside its update, so it is
// one undo step (a drag of keys merges its steps into one).
#include <QIcon>
#include <QWidget>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <vector>

#include "ui/animation/core/TimelineNodes.h"
#include "ui/base/ToolWindows.h"

class QLabel;
class QMenu;
class QTreeWidget;
class QTreeWidgetItem;
class QToolButton;
class QSplitter;

namespace zv {

class TCommandSet;
class TTimelineBar;
class TTimelineRuler;
class TTimelineView;

// The image of a tree row by its node's image number (ImageIndex); a null icon for a number that has none.
QIcon TimelineRowIcon(int32_t imageIndex);

class TTimelineToolForm : public TDocumentToolForm {
  Q_OBJECT
public:
  explicit TTimelineToolForm(TToolPanel* panel);
  ~TTimelineToolForm() override;

  TTimelineView* View() const { return FView; }
  TTimelineBar* Bar() const { return FBar; }
  QTreeWidget* Tree() const { return FTree; }
  TFractalTimelineNode& Root() const { return *FRoot; }
  QToolButton* InsertButton() const { return FInsertButton; }
  QLabel* CaptionLabel() const { return FCaptionLabel; }
  // The pop-up's commands (Timeline.InsertKey, .DeleteSelection, .ZoomIn, .ZoomOut, .ResetView).
  const TCommandSet& CommandSet() const { return *FCommands; }
  QMenu* PopupMenu() const { return FPopupMenu; }
  // Follows the active window: binds the tree and the grid to its document, or empties them.
  void Update();
  // The tree item of a node, or null when the tree shows none.
  QTreeWidgetItem* ItemOf(TTimelineNode* node) const;

protected:
  void ActiveDocumentChanged(const TFractalNotice&) override { Update(); }
  void keyPressEvent(QKeyEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

private:
  void ReadSettings();
  void WriteSettings();
  void RebuildTree();
  void AddChildItems(QTreeWidgetItem* item);
  const QIcon& RowIcon(int32_t imageIndex);
  void UpdateRows();
  void SyncTreeToGrid();
  void TreeChanged(QTreeWidgetItem* item);
  void Collapsed(QTreeWidgetItem* item);
  // An edit of the grid or the bar: one update of the active document.
  void Apply(const std::function<void()>& edit);
  // The pop-up's commands: enabled with an active window, Insert Key checked in insert mode.
  void UpdateCommands();
  void ToggleInsert(bool on);
  void LayoutBottom();
  // The bold caption of the chosen row, ending in an ellipsis where it does not fit.
  void SetCaption(const QString& caption);
  void ElideCaption();
  // Gives the tree the width the user left it, as far as the grid keeps room.
  void KeepTreeWidth();
  // Forgets the open nodes that no longer exist (a rebinding freed them).
  void KeepExistingExpanded();
  // Keeps the tree's open nodes, chosen node and selection for the window that replaces this one in its
  // panel; TakeKeptTree opens them again, returns the chosen node and leaves the selection to FKeptSelection.
  void KeepTree();
  TTimelineNode* TakeKeptTree();

  std::unique_ptr<TFractalTimelineNode> FRoot;
  QWidget* FTopPanel;
  QToolButton* FInsertButton;
  QToolButton* FDeleteButton;
  QToolButton* FZoomInButton;
  QToolButton* FZoomOutButton;
  QToolButton* FResetViewButton;
  QSplitter* FSplitter;
  int FTreeWidth = 137;  // as the user left it
  QTreeWidget* FTree;
  TTimelineView* FView;
  TTimelineRuler* FRuler;
  QWidget* FBottomPanel;
  QLabel* FCaptionLabel;
  QString FCaption;
  TTimelineBar* FBar;
  TCommandSet* FCommands;
  QMenu* FPopupMenu;
  std::set<TTimelineNode*> FExpanded;  // compared only
  std::vector<std::pair<TTimelineNode*, std::string>> FShown;  // the tree as last built
  std::map<int32_t, QIcon> FRowIcons;  // made once per image number
  std::function<void()> FKeptSelection;  // puts back what KeepTree kept of the selection
  bool FSyncing = false;
  bool FParamsReplaced = false;
};

// Flips the Timeline panel of the main window's dock bar between expanded and collapsed.
void ToggleTimelinePanel();

}  // namespace zv
