#pragma once
// The Options dialog's Mouse page: what each drag does, animated zooms, double-click zooming and
// what a switch takes from the window switched from.
#include <array>

#include "ui/options/OptionsPage.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QRadioButton;
class QTreeWidget;

namespace zv {

class TMouseOptionsPage : public TOptionsPage {
public:
  using TOptionsPage::TOptionsPage;
  const char* Name() const override { return "MouseTab"; }
  QString Caption() const override { return QStringLiteral("Mouse"); }
  void Create(QWidget* page) override;
  void Check(TOptionsChecks& checks) const override;
  void Apply() override;
  void Entered() override;

protected:
  void Fill() override;

private:
  void RowChanged();
  void UpdateControls();

  QTreeWidget* FMouseActionList = nullptr;
  QLabel* FMouseActionLabel = nullptr;
  QComboBox* FMouseActionInput = nullptr;
  // The working copy: left-drag actions by modifier slot, then right-drag ones.
  std::array<int, 12> FMouseActions{};
  std::array<QRadioButton*, 3> FAnimationRadios{};
  QCheckBox* FLimitSizeCheck = nullptr;
  QLineEdit* FAnimationWidthEdit = nullptr;
  QLineEdit* FAnimationHeightEdit = nullptr;
  QLineEdit* FDurationEdit = nullptr;
  std::array<QRadioButton*, 2> FZoomDestinationRadios{};
  QComboBox* FZoomFactorCombo = nullptr;
  QComboBox* FZoomShiftFactorCombo = nullptr;
  std::array<QRadioButton*, 2> FSwitchRadios{};
  QCheckBox* FSwitchSizeCheck = nullptr;
  QCheckBox* FSwitchGradientCheck = nullptr;
  QCheckBox* FSwitchColoringCheck = nullptr;
};

}  // namespace zv
