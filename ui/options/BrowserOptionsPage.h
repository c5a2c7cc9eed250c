#pragma once
// The Options dialog's Browser page: the parameter sets previews are drawn with, the entry font and
// the size of the previews and of their cache.
#include <QFont>
#include <string>
#include <vector>

#include "ui/options/OptionsPage.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTreeWidget;

namespace zv {

class TBrowserOptionsPage : public TOptionsPage {
public:
  using TOptionsPage::TOptionsPage;
  const char* Name() const override { return "BrowserTab"; }
  QString Caption() const override { return QStringLiteral("Browser"); }
  void Create(QWidget* page) override;
  void Check(TOptionsChecks& checks) const override;
  void Apply() override;
  void Entered() override;

protected:
  void Fill() override;

private:
  void RowChanged();
  void UpdateCacheNote();

  QTreeWidget* FBrowserParamList = nullptr;
  QLabel* FPreviewFileLabel = nullptr;
  QLabel* FPreviewEntryLabel = nullptr;
  QLineEdit* FPreviewFileEdit = nullptr;
  QLineEdit* FPreviewEntryEdit = nullptr;
  QPushButton* FPreviewBrowseButton = nullptr;
  QLabel* FEntryFontPanel = nullptr;
  QFont FEntryFont;
  QLineEdit* FPreviewWidthEdit = nullptr;
  QLineEdit* FPreviewHeightEdit = nullptr;
  QLineEdit* FCacheSizeEdit = nullptr;
  QComboBox* FCacheUsageCombo = nullptr;
  QLabel* FCacheNote = nullptr;
  // The working copies, by preview type position; the files expanded.
  std::vector<std::string> FPreviewFiles;
  std::vector<std::string> FPreviewEntries;
};

}  // namespace zv
