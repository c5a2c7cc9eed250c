#pragma once
// The Options dialog's Defaults page: what a new fractal starts with, the default image, the default
// parameter set and the comments and copyright of new parameter sets.
#include <array>

#include "ui/options/OptionsPage.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QRadioButton;

namespace zv {

class TDefaultsOptionsPage : public TOptionsPage {
public:
  using TOptionsPage::TOptionsPage;
  const char* Name() const override { return "DefaultsTab"; }
  QString Caption() const override { return QStringLiteral("Defaults"); }
  void Create(QWidget* page) override;
  void Check(TOptionsChecks& checks) const override;
  void Apply() override;

protected:
  void Fill() override;

private:
  void UpdateControls();

  std::array<QRadioButton*, 2> FNewActionRadios{};
  QLineEdit* FDefaultWidthEdit = nullptr;
  QLineEdit* FDefaultHeightEdit = nullptr;
  QCheckBox* FSizeOverrideCheck = nullptr;
  QCheckBox* FKeepAspectCheck = nullptr;
  QLineEdit* FResolutionEdit = nullptr;
  QCheckBox* FResolutionOverrideCheck = nullptr;
  QLineEdit* FGammaEdit = nullptr;
  QCheckBox* FGammaOverrideCheck = nullptr;
  QLineEdit* FDefaultFileEdit = nullptr;
  QLineEdit* FDefaultEntryEdit = nullptr;
  QPlainTextEdit* FCommentsMemo = nullptr;
  QLineEdit* FCopyrightEdit = nullptr;
  QLabel* FCopyrightSample = nullptr;
};

}  // namespace zv
