#pragma once
// The Layer Properties tool window: the location, the transformations, the fractal formula and the
// inside and outside colourings of the selected layers of the active fractal window. Every command
// works on the active layer and then on each other selected layer, as one undo step of the document;
// each of the last four tabs ends in the parameter panel of its slot. The window composes one page class
// per tab (ui/tools/LayerPages.h, LayerMappingPage.h), finds their targets and runs their commands.
#include <array>
#include <functional>
#include <string>
#include <vector>

#include "ui/base/ToolWindows.h"
#include "ui/tools/core/LayerProps.h"

class QListWidget;
class QMenu;
class QTabWidget;

namespace zv {

class TAbstractFormula;
class TCustomFractal;
class TFormulaInterface;
class TLayerColoringPage;
class TLayerEngine;
class TLayerFormulaPage;
class TLayerLocationPage;
class TLayerMappingPage;
class TLayerPage;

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
  // How often the shown tab was read anew from the document.
  int Refreshes() const { return FRefreshes; }

  // ---- the commands of the active tab (the buttons, menu items and Ctrl+Alt keys)
  void Browse();
  void Edit();
  void TraceError();
  void Reload();
  void ShowHelp();
  void Copy();
  void Paste();
  void ResetParameters();
  // The Location and Mapping tabs' own commands and parts (TLayerLocationPage, TLayerMappingPage).
  void CopyLocation();
  void PasteLocation();
  void ResetLocation();
  void AddTransformation();
  void DeleteTransformations();
  void ToggleEnabled();
  void MoveUp();
  void MoveDown();
  void StartRename();
  const TTransformRows& TransformRows() const;
  QListWidget* TransformList() const;
  int MappingListHeight() const;
  void SetMappingListHeight(int height);
  // Where preset menus of a tab's Add and Browse buttons attach their sections.
  QMenu* PresetMenu(int tab) const;

  // ---- what the pages ask of the window
  TCustomFractal* Document() const;
  std::vector<TLayerEngine*> TargetLayers() const;
  // The targets of the tab: its slot of every target layer; on the Mapping tab every selected
  // transformation, the current one of each layer first.
  std::vector<TAbstractFormula*> TargetFormulas(int tab) const;
  // Runs the work as one update of the active document closed with the caption; a failure is shown.
  void Command(const std::string& caption, const std::function<void()>& work);
  // Runs a change the window does not hear while it is made; the caller refreshes afterwards.
  void WhileUnheard(const std::function<void()>& change);
  bool Updating() const { return FUpdating; }
  void RefreshTab(int index);
  void TraceErrorOf(const TAbstractFormula& formula);
  static TFileTypeIndex FileKind(int tab);

protected:
  void ActiveDocumentChanged(const TFractalNotice& notice) override;

private:
  void AddShortcuts();
  void ReadSettings();
  void WriteSettings();
  void RefreshPasteStates();
  void ClipboardChanged(TObject* sender);
  // Every edit and combo box of the window takes the input delay of the settings when it changes.
  void SettingsChanged(TObject* sender);
  // The panel's list: each target layer's slot while they all name one entry, else empty.
  std::vector<TAbstractFormula*> CommonFormulas(int tab) const;
  static std::string LongName(int tab);

  QTabWidget* FPages = nullptr;
  TLayerLocationPage* FLocation = nullptr;
  TLayerMappingPage* FMapping = nullptr;
  // Every page by its tab.
  std::array<TLayerPage*, 5> FTabs{};
  bool FUpdating = false;
  int FRefreshes = 0;
  int FInputDelay = 0;
};

void InstallLayerToolWindow();

}  // namespace zv
