#pragma once
// The Options dialog's Editor page: how the formula editor edits, its font, and the templates that
// Complete Template offers, edited on a working copy.
#include <QFont>

#include "framework/GenEditorTemplates.h"
#include "ui/options/OptionsPage.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QTreeWidget;

namespace zv {

class TEditorOptionsPage : public TOptionsPage {
  Q_OBJECT
public:
  using TOptionsPage::TOptionsPage;
  const char* Name() const override { return "EditorTab"; }
  QString Caption() const override { return QStringLiteral("Editor"); }
  void Create(QWidget* page) override;
  void Check(TOptionsChecks& checks) const override;
  void Apply() override;
  void Entered() override;

signals:
  // The editor font shown, when the page is filled and when the user chose another; the Syntax
  // page's sample follows it.
  void FontChosen(const QFont& font);

protected:
  void Fill() override;
  bool eventFilter(QObject* watched, QEvent* event) override;

private:
  void RowChanged();

  QLineEdit* FTabSizeEdit = nullptr;
  QCheckBox* FTabCharactersCheck = nullptr;
  QLabel* FEditorFontPanel = nullptr;
  QCheckBox* FAutoIndentCheck = nullptr;
  QCheckBox* FSmartTabCheck = nullptr;
  QCheckBox* FSmartHomeCheck = nullptr;
  QCheckBox* FLineNumbersCheck = nullptr;
  QTreeWidget* FTemplateList = nullptr;
  QPushButton* FAddTemplateButton = nullptr;
  QPushButton* FDeleteTemplateButton = nullptr;
  QLineEdit* FPatternEdit = nullptr;
  QLineEdit* FDescriptionEdit = nullptr;
  QPlainTextEdit* FTemplateMemo = nullptr;
  TEditorTemplateList FTemplates;
  QFont FEditorFont;
};

}  // namespace zv
