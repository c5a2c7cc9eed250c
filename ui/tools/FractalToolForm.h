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
#include <optional>
#include <string>
#include <vector>

#include "foundation/GenUtils.h"
#include "ui/base/ToolWindows.h"
#include "ui/tools/AnimAdapters.h"
#include "ui/tools/core/LayerMove.h"

class QAction;
class QCheckBox;
class QComboBox;
class QLabel;
class QMenu;
class QPlainTextEdit;
class QPushButton;
class QSplitter;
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

// ---- image size arithmetic, in 64 bits

// Units of the size boxes and of the resolution box.
constexpr int puPixels = 0, puInch = 1, puCm = 2;
constexpr int rpPerInch = 0, rpPerCm = 1;

// A side in the unit, for the size boxes.
std::string ImageSideText(int32_t pixels, int unit, long double resolution);
// A typed side in pixels; nullopt for no number or a side outside 1 .. maximum.
std::optional<int32_t> ImageSideFromText(const std::string& text, int unit, long double resolution, int32_t maximum);
// The other side when one changes with the aspect kept: max(other x side div old, 1); nullopt when
// that lies beyond its maximum.
std::optional<int32_t> AspectKeptSide(int32_t side, int32_t oldSide, int32_t otherSide, int32_t otherMaximum);
// A typed resolution in pixels per inch; nullopt outside 1 .. 10000 pixels per inch.
std::optional<long double> ResolutionFromText(const std::string& text, int unit);
std::string ResolutionText(long double perInch, int unit);
// The memory the document's images take, "%.2f MB".
std::string ImageMemoryText(int32_t width, int32_t height, int32_t itemCount);

// ---- the layer list

// A drag started in the layer list.
inline constexpr const char* LayerDragFormat = "application/x-zarvex-layer-drag";

class TLayerListBox : public QListWidget {
  Q_OBJECT
public:
  explicit TLayerListBox(TFractalToolForm& form);
  // The width of the three button columns.
  static constexpr int Gutter = 54;
  static constexpr int ButtonWidth = 18;
  // The drop part at a point of a row.
  static TDropPart PartAt(const QRect& rowRect, int y);

protected:
  bool event(QEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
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
  // The end of an in-place rename the Rename command began: a non-empty text becomes the caption of
  // the item it began on, while that item is still the active one of the same document.
  void FinishRename(const QString& text);
  QTabWidget* Pages() const { return FPages; }
  TLayerListBox* LayerList() const { return FList; }
  TAnimationComboBox* MergeBox() const { return FMergeBox; }
  TAnimationTrackBar* OpacityBar() const { return FOpacityBar; }
  QComboBox* WidthBox() const { return FWidthBox; }
  QComboBox* HeightBox() const { return FHeightBox; }
  QComboBox* UnitBox() const { return FUnitBox; }
  QCheckBox* AspectCheck() const { return FAspectCheck; }
  QComboBox* ResolutionBox() const { return FResolutionBox; }
  QComboBox* ResolutionUnitBox() const { return FResolutionUnitBox; }
  QComboBox* GammaBox() const { return FGammaBox; }
  QLabel* MemoryLabel() const { return FMemoryLabel; }
  QListWidget* HistoryList() const { return FHistoryList; }
  QTreeWidget* CreditsList() const { return FCredits; }
  QPlainTextEdit* CommentsMemo() const { return FComments; }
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
  // Applies the image tab's boxes; a value out of range is refused and shown as it was.
  void ApplyWidth();
  void ApplyHeight();
  void ApplyResolution();
  void ApplyGamma();
  void ApplyComments();

protected:
  void ActiveDocumentChanged(const TFractalNotice& notice) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

private:
  QWidget* MakeLayersPage();
  QWidget* MakeImagePage();
  QWidget* MakeHistoryPage();
  QWidget* MakeCommentsPage();
  void FillLayers();
  void FillImage();
  void FillHistory();
  void FillComments();
  void PreviewTick();
  // The clipboard's kind changed: Paste follows it.
  void ClipboardChanged(TObject*);
  // The form settings: page, aspect, units and the credits panel's height.
  void ReadSettings();
  void WriteSettings();
  // Width (true) or height from its box, the other side kept or following the aspect.
  void ApplySide(bool isWidth);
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
  // Writes merge mode (false) or opacity (true) into every selected item that is no mask.
  void WriteSelected(bool opacity, int32_t value);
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
  QComboBox* FWidthBox = nullptr;
  QComboBox* FHeightBox = nullptr;
  QComboBox* FUnitBox = nullptr;
  QCheckBox* FAspectCheck = nullptr;
  QComboBox* FResolutionBox = nullptr;
  QComboBox* FResolutionUnitBox = nullptr;
  QComboBox* FGammaBox = nullptr;
  QLabel* FMemoryLabel = nullptr;
  QListWidget* FHistoryList = nullptr;
  QTreeWidget* FCredits = nullptr;
  QPushButton* FResetCredits = nullptr;
  QPlainTextEdit* FComments = nullptr;
  QPushButton* FInsertCopyright = nullptr;
  QPushButton* FResetComments = nullptr;
  QSplitter* FCommentsSplitter = nullptr;

  // The controls' subjects hold plain numbers, not the items' values: an item deleted by an undo
  // frees its values with it, and a counted reference kept past that would outlive their owner.
  TIntfRef<TAnimationOrdinalDirectAdapter> FMergeAdapter;
  TIntfRef<TAnimationOrdinalDirectAdapter> FOpacityAdapter;
  int32_t FMergeOffset = 0;
  std::string FMergeItemsText;
  TMoveTree FTree;
  std::vector<TMoveRow> FRows;
  // The document and its structure count when the rows were built.
  const void* FRowsDocument = nullptr;
  int32_t FRowsStructure = -1;
  int32_t FHistoryCount = -1;
  bool FFilling = false;
  QTimer FPreviewTimer;
};

// Registers the window under its class name, and its commands.
void InstallFractalPropertiesWindow();

}  // namespace zv
