/*
 * Declares the Fractal page, which holds most settings in its widgets and the sound paths in
 * strings between Fill and Apply. The widget pointers are null until Create has run, so Fill,
 * Check and Apply must come after it.
 */
#pragma once
// The Options dialog's Fractal page: fractal windows, calculation and the sounds of finished work.
#include <array>
#include <string>

#include "ui/options/OptionsPage.h"

class QCheckBox;
class QLineEdit;
class QPushButton;
class QRadioButton;

namespace zv {

// Declared inside the namespace, unlike the Qt classes above, because it belongs to zv.
class TAdvColorBox;

class TFractalOptionsPage : public TOptionsPage {
public:
  using TOptionsPage::TOptionsPage;
  const char* Name() const override { return "FractalTab"; }
  QString Caption() const override { return QStringLiteral("Fractal"); }
  void Create(QWidget* page) override;
  void Check(TOptionsChecks& checks) const override;
  void Apply() override;

protected:
  void Fill() override;
  bool eventFilter(QObject* watched, QEvent* event) override;

private:
  void UpdateControls();

  QLineEdit* FMaxWidthEdit = nullptr;
  QLineEdit* FMaxHeightEdit = nullptr;
  TAdvColorBox* FBackgroundBox = nullptr;
  QCheckBox* FCrosshairCheck = nullptr;
  QCheckBox* FSaveWhenClosingCheck = nullptr;
  QCheckBox* FCompressCheck = nullptr;
  QLineEdit* FMinThreadsEdit = nullptr;
  QLineEdit* FMaxThreadsEdit = nullptr;
  QLineEdit* FPreviewSpeedEdit = nullptr;
  // The fractal window's sound, then the render job's.
  std::array<QCheckBox*, 2> FSoundChecks{};
  std::array<QPushButton*, 2> FSoundTestButtons{};
  std::array<QPushButton*, 2> FSoundSelectButtons{};
  // Changed by the Select buttons and used by the Test buttons before Apply stores it.
  std::array<std::string, 2> FSoundFiles;
  // The position equals the stored precision setting, 0 to 2.
  std::array<QRadioButton*, 3> FArbitraryRadios{};
};

}  // namespace zv
