#pragma once
// The Options dialog's Syntax page: the formula editor's colours and styles per token kind, edited on
// a working copy and shown on a sample formula.
#include <QFont>

#include "framework/UiFormulaHighlighter.h"
#include "ui/options/OptionsPage.h"

class QCheckBox;
class QPlainTextEdit;
class QTreeWidget;

namespace zv {

class TAdvColorBox;
class TFormulaSyntaxHighlighter;

class TSyntaxOptionsPage : public TOptionsPage {
public:
  using TOptionsPage::TOptionsPage;
  const char* Name() const override { return "SyntaxTab"; }
  QString Caption() const override { return QStringLiteral("Syntax"); }
  void Create(QWidget* page) override;
  void Apply() override;
  // The sample is shown in the editor font chosen on the Editor page.
  void SetSampleFont(const QFont& font);

protected:
  void Fill() override;
  bool eventFilter(QObject* watched, QEvent* event) override;

private:
  void ShowAttribute();
  void AttributeEdited();
  void SelectRowAtCaret();

  QTreeWidget* FSyntaxList = nullptr;
  QCheckBox* FBoldCheck = nullptr;
  QCheckBox* FItalicCheck = nullptr;
  QCheckBox* FUnderlineCheck = nullptr;
  TAdvColorBox* FForegroundBox = nullptr;
  TAdvColorBox* FBackgroundColorBox = nullptr;
  QCheckBox* FDefaultForegroundCheck = nullptr;
  QCheckBox* FDefaultBackgroundCheck = nullptr;
  QPlainTextEdit* FSyntaxEdit = nullptr;
  TFormulaSyntaxHighlighter* FSampleHighlighter = nullptr;
  TSynZarvexOrbitaAttributes FAttributes;
};

}  // namespace zv
