#pragma once
// The two small dialogs of the formula editor: New Formula asks for the title and options of a new
// entry; Matching Templates lets the user pick one of the templates whose pattern starts with the
// word before the caret.
#include <QDialog>
#include <string>

#include "framework/controls/GenFormConfig.h"
#include "ui/editor/core/EditorText.h"

class QCheckBox;
class QComboBox;
class QLineEdit;
class QPlainTextEdit;
class QRadioButton;
class QSplitter;
class QTreeWidget;

namespace zv {

// Both dialogs come back where the user left them, with their own settings.
class TNewFormulaForm : public QDialog, public IFormSettings {
  Q_OBJECT
public:
  explicit TNewFormulaForm(QWidget* parent = nullptr);
  ~TNewFormulaForm() override;

  // Enables the usage buttons for colouring files (5) and the symmetry for formula files (4).
  void SetFileType(TFileTypeIndex fileType);
  // Title, comments, global section and the qualifier the controls give.
  TNewEntryOptions Options() const;

  QLineEdit* TitleInput() const { return FTitleInput; }
  QComboBox* SymmetryInput() const { return FSymmetryInput; }
  QRadioButton* InsideRadio() const { return FInside; }
  QRadioButton* OutsideRadio() const { return FOutside; }
  QRadioButton* BothRadio() const { return FBoth; }
  QCheckBox* GlobalCheck() const { return FGlobal; }
  QCheckBox* CommentsCheck() const { return FComments; }

  void accept() override;
  // "InsertComments" and "GlobalSection".
  void SerializeSettings(TStructuredSerializer& serializer) override;

private:
  TFileTypeIndex FFileType = TFileTypeIndex::ftFormula;
  QLineEdit* FTitleInput;
  QComboBox* FSymmetryInput;
  QRadioButton *FInside, *FOutside, *FBoth;
  QCheckBox *FGlobal, *FComments;
};

class TTemplatesForm : public QDialog, public IFormSettings {
  Q_OBJECT
public:
  explicit TTemplatesForm(QWidget* parent = nullptr);
  ~TTemplatesForm() override;

  // Lists the templates of the Editor settings whose pattern starts with the word, sorted.
  void SetPattern(const std::string& word);
  std::string ChosenTemplate() const { return FChosen; }
  QTreeWidget* List() const { return FList; }
  QPlainTextEdit* Memo() const { return FMemo; }
  // How often the list was filled (a repeated word fills it once).
  int FillCount() const { return FFillCount; }
  // Sorts by a column; a second click on the sort column turns the direction.
  void SortBy(int column);
  // "PatternWidth", "DescriptionWidth" and "BottomHeight" (the memo's height).
  void SerializeSettings(TStructuredSerializer& serializer) override;
  static constexpr int DefaultBottomHeight = 120;
  // OK and Cancel stand right of the list: their width, the gap before them and the margin after.
  static constexpr int ButtonWidth = 75, ButtonGap = 10, ButtonMargin = 4;

protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

private:
  void Sort();
  void SelectionChanged();
  void ApplyBottomHeight();

  QTreeWidget* FList;
  QPlainTextEdit* FMemo;
  QSplitter* FSplitter;
  std::string FPattern;
  bool FPatternSet = false;
  std::string FChosen;
  int FSortColumn = 0;
  bool FDescending = false;
  int FFillCount = 0;
  // The memo's height: stored, applied once the splitter is laid out, then as the user leaves it.
  int FBottomHeight = DefaultBottomHeight;
  bool FBottomApplied = false;
};

}  // namespace zv
