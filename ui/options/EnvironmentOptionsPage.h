/*
 * Declares the Environment page, whose settings mostly live in their widgets while the dialog is
 * open. Create has to run before the other overrides, as the widget pointers are null until then;
 * Fill, Check and Apply then load, test and store the values.
 */
#pragma once
// The Options dialog's Environment page: the compiler's messages, what happens at start-up, the main
// window's wallpaper and general settings of the user interface.
#include <QFont>
#include <array>
#include <string>

#include "ui/options/OptionsPage.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;

namespace zv {

class TEnvironmentOptionsPage : public TOptionsPage {
public:
  using TOptionsPage::TOptionsPage;
  const char* Name() const override { return "EnvironmentTab"; }
  QString Caption() const override { return QStringLiteral("Environment"); }
  void Create(QWidget* page) override;
  void Check(TOptionsChecks& checks) const override;
  void Apply() override;

protected:
  void Fill() override;
  bool eventFilter(QObject* watched, QEvent* event) override;

private:
  void UpdatePreview();

  QLineEdit* FMessageLimitEdit = nullptr;
  QCheckBox* FWarningsCheck = nullptr;
  QCheckBox* FHideMessagesCheck = nullptr;
  QCheckBox* FMessagePositionCheck = nullptr;
  QComboBox* FStartupActionCombo = nullptr;
  QCheckBox* FCheckAssocCheck = nullptr;
  // Indexed by wallpaper mode: off, tile, center.
  std::array<QRadioButton*, 3> FWallpaperRadios{};
  QCheckBox* FWallpaperColorsCheck = nullptr;
  QLabel* FWallpaperPreview = nullptr;
  QPushButton* FWallpaperSelectButton = nullptr;
  // The chosen image, which may differ from the stored one until Apply.
  std::string FWallpaperFile;
  QComboBox* FInputDelayCombo = nullptr;
  QLineEdit* FHistorySizeEdit = nullptr;
  QLabel* FUIFontPanel = nullptr;
  // The font last filled in or chosen; FUIFontPanel just displays it.
  QFont FUIFont;
  QLineEdit* FOwnerEdit = nullptr;
};

}  // namespace zv
