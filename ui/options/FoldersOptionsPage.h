#pragma once
// The Options dialog's Folders page: the program's ten folders, the formula search paths and which
// folders remember the last location, edited on a working copy.
#include "ui/options/OptionsPage.h"
#include "ui/options/OptionsRules.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTreeWidget;

namespace zv {

class TFoldersOptionsPage : public TOptionsPage {
public:
  using TOptionsPage::TOptionsPage;
  const char* Name() const override { return "FoldersTab"; }
  QString Caption() const override { return QStringLiteral("Folders"); }
  void Create(QWidget* page) override;
  void Check(TOptionsChecks& checks) const override;
  void Apply() override;
  void Entered() override;

protected:
  void Fill() override;

private:
  void RowChanged();

  QTreeWidget* FFolderList = nullptr;
  QLabel* FFolderLabel = nullptr;
  QLineEdit* FFolderEdit = nullptr;
  QPushButton* FFolderSelectButton = nullptr;
  QCheckBox* FRememberCheck = nullptr;
  QLabel* FFolderNote = nullptr;
  TFolderPageValues FFolders;
};

}  // namespace zv
