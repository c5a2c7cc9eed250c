#pragma once
// The Layer Properties tool window: the location, the transformations, the fractal formula and the
// inside and outside colourings of the selected layers of the active fractal window. Every command
// works on the active layer and then on each other selected layer, as one undo step of the document;
// each of the last four tabs ends in the parameter panel of its slot.
#include <QPointer>
#include <array>
#include <functional>
#include <string>
#include <vector>

#include "ui/base/ToolWindows.h"
#include "ui/tools/AnimAdapters.h"
#include "ui/tools/core/LayerProps.h"

class QAction;
class QCheckBox;
class QLabel;
class QListWidget;
class QMenu;
class QMimeData;
class QSplitter;
class QTabWidget;
class QToolButton;

namespace zv {

class TAbstractFormula;
class TAnimationComboBox;
class TAnimationCheckBox;
class TAnimationColorSelector;
class TAnimationEdit;
class TCommandSet;
class TCustomFractal;
class TFormulaInterface;
class TLayerEngine;

// The tabs, in order.
constexpr int ltLocation = 0;
constexpr int ltMapping = 1;
constexpr int ltFormula = 2;
constexpr int ltInside = 3;
constexpr int ltOutside = 4;

class TLayerToolForm : public TDocumentToolForm {
  Q_OBJECT
public:
  explicit TLayerToolForm(TToolPanel* panel);
  ~TLayerToolForm() override;

  int ActiveTab() const;
  void SetActiveTab(int tab);
  // The parameter panel of tabs 1-4.
  TFormulaInterface* Panel(int tab) const;
  // Reads the active document anew: caption, rows, panels, headers and bound values.
  void UpdateForm();

  // ---- the commands of the active tab (the buttons, menu items and Ctrl+Alt keys)
  void Browse();
  void Edit();
  void TraceError();
  void Reload();
  void ShowHelp();
  void Copy();
  void Paste();
  void ResetParameters();
  // Location tab.
  void CopyLocation();
  void PasteLocation();
  void ResetLocation();
  // Mapping tab.
  void AddTransformation();
  void BrowseTransformation();
  void DeleteTransformations();
  void ToggleEnabled();
  // The button at the start of a row: switches its transformations on or off, or, when they do not
  // compile, opens the editor at the error.
  void RowButtonClicked(int row);
  void MoveUp();
  void MoveDown();
  // Each layer's selected transformations move from its transformation of one row to that of another.
  void MoveTransforms(int fromRow, int toRow);
  // Opens the in-place editor of the focused row; a non-empty caption typed there renames the row's
  // transformation in every layer.
  void StartRename();
  void RenameTransformation(int row, const std::string& caption);
  // Answers a drag of the browser over the list, and on drop adds its entries to every layer; false when
  // it carries no transformation entries.
  bool DropTransformEntries(const QMimeData* data, bool drop);
  const TTransformRows& TransformRows() const { return FRows; }
  QListWidget* TransformList() const { return FList; }
  // Where preset menus of a tab's Add and Browse buttons attach their sections.
  QMenu* PresetMenu(int tab) const;
  // The height of the transformation list's panel, kept between sessions.
  int MappingListHeight() const;
  void SetMappingListHeight(int height);

protected:
  void ActiveDocumentChanged(const TFractalNotice& notice) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

private:
  struct TTab {
    QWidget* Page = nullptr;
    QString Prefix;
    QLabel* Title = nullptr;
    QToolButton* ErrorButton = nullptr;
    QToolButton* BrowseButton = nullptr;
    QToolButton* ReloadButton = nullptr;
    QToolButton* EditButton = nullptr;
    QToolButton* HelpButton = nullptr;
    QToolButton* MenuButton = nullptr;
    QMenu* More = nullptr;
    // The More menu's items that stand in for header buttons, shown only where those are not.
    QAction *ReloadItem = nullptr, *EditItem = nullptr, *EditDivider = nullptr;
    QAction *HelpDivider = nullptr, *HelpItem = nullptr;
    // The commands of the More menu and the Browse or Add menu, by id: CommandPrefix + name.
    TCommandSet* Commands = nullptr;
    std::string CommandPrefix;
    QMenu* Presets = nullptr;
    TFormulaInterface* Panel = nullptr;
    TIntfRef<TAnimationAdapterGroup> Group;
    TAbstractFormula* First = nullptr;
  };
  QWidget* MakeHeader(TTab& tab);
  // Hangs the preset section of the tab's slot in the menu, which PresetMenu then answers.
  void AddPresets(TTab& tab, QMenu& menu);
  void MakeLocationTab();
  void MakeMappingTab();
  void MakeFormulaTab();
  void MakeColoringTab(int index);
  void AddShortcuts();
  void ReadSettings();
  void WriteSettings();
  void TraceErrorOf(const TAbstractFormula& formula);
  void ApplyMappingListHeight();
  void RefreshTab(int index);
  void RefreshHeader(int index);
  void RefreshMoreMenu(int index);
  void RefreshMappingList();
  void RefreshPasteStates();
  void BindValues(int index);
  void SelectionFromList();
  void ClipboardChanged(TObject* sender);

  TCustomFractal* Document() const;
  std::vector<TLayerEngine*> TargetLayers() const;
  // The targets of the tab: its slot of every target layer; on the Mapping tab every selected
  // transformation, the current one of each layer first.
  std::vector<TAbstractFormula*> TargetFormulas(int tab) const;
  // The panel's list: each target layer's slot while they all name one entry, else empty.
  std::vector<TAbstractFormula*> CommonFormulas(int tab) const;
  // Runs the work as one update of the active document closed with the caption; a failure is shown.
  void Command(const std::string& caption, const std::function<void()>& work);
  static int FileKind(int tab);
  static std::string LongName(int tab);

  QTabWidget* FPages = nullptr;
  std::array<TTab, 5> FTabs;
  TTransformRows FRows;
  QListWidget* FList = nullptr;
  QSplitter* FMappingSplitter = nullptr;
  int FMappingListHeight = 82;
  QToolButton* FAddButton = nullptr;
  QToolButton* FDeleteButton = nullptr;
  QMenu* FListMenu = nullptr;
  TCommandSet* FListCommands = nullptr;
  QToolButton *FCopyLocation = nullptr, *FPasteLocation = nullptr, *FResetLocation = nullptr;
  QLabel* FDirectLabel[2] = {nullptr, nullptr};
  TIntfRef<TAnimationComplexAdapter> FCenter;
  TIntfRef<TAnimationFloatAdapter> FMagnification, FAngle, FStretch, FSkew;
  // Left top, right top and right bottom of the view.
  TIntfRef<TAnimationComplexAdapter> FCorners[3];
  TIntfRef<TAnimationColorAdapter> FTransformSolid;
  TIntfRef<TAnimationOrdinalAdapter> FMethod, FPrecision, FPeriodicity, FMaxIter;
  QPointer<QCheckBox> FAdjust;
  TIntfRef<TAnimationFloatAdapter> FDensity[2];
  TIntfRef<TAnimationOrdinalAdapter> FTransfer[2], FOffset[2], FRepeat[2];
  TIntfRef<TAnimationColorAdapter> FSolid[2];
  bool FUpdating = false;
  bool FListChanging = false;
};

void InstallLayerToolWindow();

}  // namespace zv
