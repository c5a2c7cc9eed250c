#pragma once
// The Fractal Properties tool window: the active document's layer tree (flags, masks, merge mode and
// opacity, moved by menu, keys or drag and drop), its image size, resolution and gamma, its undo
// history as thumbnails, and its comments and credits. Every edit runs inside an update of the
// document, so each forms one undo step.
#include <QListWidget>
#include <QPointer>
#include <QStyledItemDelegate>
#include <QTimer>
#include <cstdint>
#include <string>
#include <vector>

#include "foundation/GenUtils.h"
#include "ui/base/FractalWindow.h"
#include "ui/base/ToolWindows.h"
#include "ui/tools/AnimAdapters.h"
#include "ui/tools/FractalToolPages.h"
#include "ui/tools/core/LayerMove.h"

class QAction;
class QCheckBox;
class QComboBox;
class QLabel;
class QMenu;
class QPlainTextEdit;
class QTabWidget;
class QToolButton;
class QTreeWidget;

namespace zv {

class TAnimationComboBox;
class TCommandSet;
class TAnimationTrackBar;
class TInteractiveFractal;
class TLayerItem;
class TFractalToolForm;

// ---- the layer list

class TLayerListBox : public QListWidget {
  Q_OBJECT
public:
  explicit TLayerListBox(TFractalToolForm& form);
  // The width of the three button columns.
  static constexpr int Gutter = 54;
  static constexpr int ButtonWidth = 18;
  // The drop part at a point of a row.
  static TDropPart PartAt(const QRect& rowRect, int y);

  // The group row whose expand button is under the mouse, from a point of the viewport: -1 for none.
  void TrackHotGroup(const QPoint& point);

protected:
  bool event(QEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  bool viewportEvent(QEvent* event) override;
  void startDrag(Qt::DropActions supportedActions) override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dragMoveEvent(QDragMoveEvent* event) override;
  void dropEvent(QDropEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;

private:
  // The target row (-1 below the rows) and part of a drop point; false when it is not ours.
  bool DropTarget(QDropEvent* event, int32_t& row, TDropPart& part) const;
  TFractalToolForm& FForm;
  QPoint FPressPos;
};

class TFractalToolForm : public TDocumentToolForm {
  Q_OBJECT
public:
  explicit TFractalToolForm(TToolPanel* panel);
  ~TFractalToolForm() override;

  // Runs the active tab's fill and sets the caption.
  void Refresh();

  // ---- what the list and the tests reach
  TInteractiveFractal* Document() const;
  const std::vector<TMoveRow>& Rows() const { return FRows; }
  // The document's item of a row while the row table is valid, else null.
  TLayerItem* RowItem(int row) const;
  // The group row whose expand button the mouse is over (drawn as a hot button), -1 for none.
  int HotGroupRow() const { return FHotGroupRow; }
  void SetHotGroupRow(int row);
  // The end of an in-place rename the Rename command began: a non-empty text becomes the caption of
  // the item it began on, while that item is still the active one of the same document.
  void FinishRename(const QString& text);
  QTabWidget* Pages() const { return FPages; }
  TLayerListBox* LayerList() const { return FList; }
  TAnimationComboBox* MergeBox() const { return FMergeBox; }
  TAnimationTrackBar* OpacityBar() const { return FOpacityBar; }
  // The pages besides the layers, and their controls.
  TFractalImagePage* ImagePage() const { return FImage; }
  TFractalHistoryPage* HistoryPage() const { return FHistory; }
  TFractalCommentsPage* CommentsPage() const { return FComments; }
  QComboBox* WidthBox() const { return FImage->WidthBox(); }
  QComboBox* HeightBox() const { return FImage->HeightBox(); }
  QComboBox* UnitBox() const { return FImage->UnitBox(); }
  QCheckBox* AspectCheck() const { return FImage->AspectCheck(); }
  QComboBox* ResolutionBox() const { return FImage->ResolutionBox(); }
  QComboBox* ResolutionUnitBox() const { return FImage->ResolutionUnitBox(); }
  QComboBox* GammaBox() const { return FImage->GammaBox(); }
  QLabel* MemoryLabel() const { return FImage->MemoryLabel(); }
  QListWidget* HistoryList() const { return FHistory->HistoryList(); }
  QTreeWidget* CreditsList() const { return FComments->CreditsList(); }
  QPlainTextEdit* CommentsMemo() const { return FComments->CommentsMemo(); }
  // True while the window fills its controls from the document: what they report then is no edit.
  bool Filling() const { return FFilling; }
  // The command of its name ("Duplicate", "NextItem") or its menu item's ("DuplicateItem", "MoveUpItem").
  QAction* Command(const char* name) const;
  QMenu* LayerMenu() const { return FLayerMenu; }
  // The Add button's menu: Duplicate, Duplicate as Mask, New Group and the layer presets.
  QMenu* AddMenu() const { return FAddMenu; }
  // Inserts the layer preset (the entry's index in the preset file) as one undo step with the caption.
  void AddPreset(int32_t tag, const std::string& caption);

  // ---- commands
  void ButtonClicked(int row, int button, bool shift);
  void ToggleExpanded(int row);
  void ListSelectionChanged();
  bool CanDrop(int32_t row, TDropPart part);
  void Drop(int32_t row, TDropPart part);
  // The selected layers as parameter text, as Copy puts them on the clipboard.
  std::string SelectedLayersText();
  void DeleteSelected();
  void ApplyComments() { FComments->ApplyComments(); }

protected:
  void ActiveDocumentChanged(const TFractalNotice& notice) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

private:
  QWidget* MakeLayersPage();
  void FillLayers();
  void PreviewTick();
  // The clipboard's kind changed: Paste follows it.
  void ClipboardChanged(TObject*);
  // Every edit and combo box of the window takes the input delay of the settings when it changes.
  void SettingsChanged(TObject*);
  // The form settings: the page and the pages' own.
  void ReadSettings();
  void WriteSettings();
  bool RowsValid() const;

  // The layer commands.
  void DuplicateClick();
  void DuplicateAsMaskClick();
  void NewGroupClick();
  void DeleteClick();
  void RenameClick();
  void MoveUpClick();
  void MoveDownClick();
  void VisibleClick();
  void EditableClick();
  void TransparentClick();
  void UseAsMaskClick();
  void ShowMaskOnlyClick();
  void CopyClick();
  void PasteClick();
  void PreviousItemClick();
  void NextItemClick();
  void SetOpacity(int32_t value, bool relative);
  void StepActiveItem(int direction);

  TCommandSet* FCommands;
  QTabWidget* FPages = nullptr;
  TLayerListBox* FList = nullptr;
  // The item an in-place rename began on, and its document; null when none is under way.
  TInteractiveFractal* FRenameDocument = nullptr;
  TLayerItem* FRenameItem = nullptr;
  QToolButton* FAddButton = nullptr;
  QToolButton* FGroupButton = nullptr;
  QToolButton* FDeleteButton = nullptr;
  QToolButton* FMaskButton = nullptr;
  QToolButton* FMaskOnlyButton = nullptr;
  TAnimationComboBox* FMergeBox = nullptr;
  TAnimationTrackBar* FOpacityBar = nullptr;
  QMenu* FLayerMenu = nullptr;
  QMenu* FAddMenu = nullptr;
  TFractalImagePage* FImage = nullptr;
  TFractalHistoryPage* FHistory = nullptr;
  TFractalCommentsPage* FComments = nullptr;

  // The controls' subjects hold plain numbers, not the items' values: an item deleted by an undo
  // frees its values with it, and a counted reference kept past that would outlive their owner.
  TIntfRef<TAnimationOrdinalAdapter> FMergeAdapter;
  TIntfRef<TAnimationOrdinalAdapter> FOpacityAdapter;
  int32_t FMergeOffset = 0;
  std::string FMergeItemsText;
  TMoveTree FTree;
  std::vector<TMoveRow> FRows;
  // The document and its structure count when the rows were built.
  const void* FRowsDocument = nullptr;
  int32_t FRowsStructure = -1;
  bool FFilling = false;
  int FHotGroupRow = -1;
  int FInputDelay = 0;
  QTimer FPreviewTimer;
};

// Registers the window under its class name, and its commands.
void InstallFractalPropertiesWindow();

}  // namespace zv
