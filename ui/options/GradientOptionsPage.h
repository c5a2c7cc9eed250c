#pragma once
// The Options dialog's Gradient page: the default gradient of new fractals.
#include "ui/options/OptionsPage.h"

class QLineEdit;

namespace zv {

class TGradientOptionsPage : public TOptionsPage {
public:
  using TOptionsPage::TOptionsPage;
  const char* Name() const override { return "GradientTab"; }
  QString Caption() const override { return QStringLiteral("Gradient"); }
  void Create(QWidget* page) override;
  void Apply() override;

protected:
  void Fill() override;

private:
  QLineEdit* FGradientFileEdit = nullptr;
  QLineEdit* FGradientEntryEdit = nullptr;
};

}  // namespace zv
