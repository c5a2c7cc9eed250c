#pragma once
// The pages of the Layer Properties window. Each owns its widgets and adapters and binds them to the
// target layers; the window composes them in its page control, finds the targets and runs the commands.
#include <QPointer>
#include <QString>
#include <string>
#include <vector>

#include "ui/tools/AnimAdapters.h"

class QCheckBox;
class QLabel;
class QMenu;
class QToolButton;

namespace zv {

class TAbstractFormula;
class TCommandSet;
class TFormulaInterface;
class TLayerEngine;
class TLayerSlotHeader;
class TLayerToolForm;

class TLayerPage : public QWidget {
  Q_OBJECT
public:
  // The commands of the slot pages' menus are named prefix + command (see LayerCommandPrefix).
  TLayerPage(TLayerToolForm& form, int tab, const QString& prefix, QWidget* parent);

  int Tab() const { return FTab; }
  const QString& Prefix() const { return FPrefix; }
  TLayerToolForm& Form() const { return FForm; }
  // Binds the page's values to the target layers; the window brackets it with the group's update.
  virtual void Bind(const std::vector<TLayerEngine*>& layers) = 0;
  TAnimationAdapterGroup& Group() const { return *FGroup.Get(); }

  // ---- the slot pages (Mapping, Formula, Inside, Outside); null or empty on the Location page
  TLayerSlotHeader* Header() const { return FHeader; }
  TFormulaInterface* Panel() const { return FPanel; }
  TCommandSet* Commands() const { return FCommands; }
  const std::string& CommandPrefix() const { return FCommandPrefix; }
  // The first formula of the panel's list, which the header shows.
  TAbstractFormula* First() const { return FFirst; }
  void SetFirst(TAbstractFormula* first) { FFirst = first; }
  // Hangs the preset section of the page's slot in the menu, which PresetMenu then answers.
  void AddPresets(QMenu& menu);
  QMenu* PresetMenu() const { return FPresets; }

protected:
  // A new adapter group, made the current one: the adapters made next belong to the page.
  void StartAdapterGroup();
  void MakeHeader();
  void MakePanel(const QString& name);

  TLayerToolForm& FForm;
  TLayerSlotHeader* FHeader = nullptr;
  TFormulaInterface* FPanel = nullptr;

private:
  int FTab;
  QString FPrefix;
  TCommandSet* FCommands = nullptr;
  std::string FCommandPrefix;
  QMenu* FPresets = nullptr;
  TAbstractFormula* FFirst = nullptr;
  TIntfRef<TAnimationAdapterGroup> FGroup;
};

// The view of the layers: centre, magnification, angles, stretch and the corners, and the commands that
// copy, paste and reset the location.
class TLayerLocationPage final : public TLayerPage {
  Q_OBJECT
public:
  TLayerLocationPage(TLayerToolForm& form, QWidget* parent);
  void Bind(const std::vector<TLayerEngine*>& layers) override;
  void SetPasteEnabled(bool enabled);

  void CopyLocation();
  void PasteLocation();
  void ResetLocation();

private:
  TIntfRef<TAnimationComplexAdapter> FCenter;
  TIntfRef<TAnimationFloatAdapter> FMagnification, FAngle, FStretch, FSkew;
  // Left top, right top and right bottom of the view.
  TIntfRef<TAnimationComplexAdapter> FCorners[3];
  QToolButton *FCopyLocation = nullptr, *FPasteLocation = nullptr, *FResetLocation = nullptr;
};

// The fractal formula and the drawing settings of the layers.
class TLayerFormulaPage final : public TLayerPage {
  Q_OBJECT
public:
  TLayerFormulaPage(TLayerToolForm& form, QWidget* parent);
  void Bind(const std::vector<TLayerEngine*>& layers) override;

private:
  TIntfRef<TAnimationOrdinalAdapter> FMethod, FPrecision, FPeriodicity, FMaxIter;
  QPointer<QCheckBox> FAdjust;
};

// The inside or the outside colouring algorithm and its settings.
class TLayerColoringPage final : public TLayerPage {
  Q_OBJECT
public:
  TLayerColoringPage(TLayerToolForm& form, int tab, const QString& prefix, QWidget* parent);
  void Bind(const std::vector<TLayerEngine*>& layers) override;

private:
  QLabel* FDirectLabel = nullptr;
  TIntfRef<TAnimationFloatAdapter> FDensity;
  TIntfRef<TAnimationOrdinalAdapter> FTransfer, FOffset, FRepeat;
  TIntfRef<TAnimationColorAdapter> FSolid;
};

}  // namespace zv
