#pragma once
// "Find Entries": finds entries of one type by title, comments, identifier and, for parameter sets,
// author and formulas, in a folder (browser mode) or in the editor's text. Non-modal and on top; a
// selected result goes to the owner through OnSelect. Its parent is the owner's window, so it takes
// input above a modal dialog and goes with it; the owner detaches itself when it goes, and a dialog
// closed while it searches closes once the search has stopped.
#include <QDialog>
#include <functional>
#include <string>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;

namespace zv {

class TAdvStatusBar;
class TFileType;

class TFindEntriesForm : public QDialog {
  Q_OBJECT
public:
  explicit TFindEntriesForm(QWidget* owner);
  ~TFindEntriesForm() override;

  void SetBrowserMode(bool browserMode);
  void SetSearchType(TFileType* type);
  void SetTypeFixed(bool fixed);
  // A folder searches it and its subfolders; a file searches that file.
  void SetLocation(const std::string& path);
  void SetBaseClass(const std::string& baseClass) { FBaseClass = baseClass; }
  void SetEditorText(const std::string& text) { FEditorText = text; }
  // The owner goes: no more calls to it.
  void DetachOwner();

  void FindNow();
  void Stop() { FStopRequested = true; }
  bool Searching() const { return FSearching; }
  QTreeWidget* Results() const { return FResults; }
  TFileType* SearchType() const { return FSearchType; }

  std::function<void(const std::string& fileName, const std::string& entry)> OnSelect;
  std::function<void()> OnClosed;

  // Close, Escape, a double click on a result and the owner close the dialog this way; while it
  // searches, the search stops first.
  void reject() override;

protected:
  void closeEvent(QCloseEvent* event) override;

private:
  void RebuildLayout();
  void ResultSelected(QTreeWidgetItem* item);
  void SortBy(int column);
  void EnableControls(bool enabled);
  // " N parameter set(s) found" in the status bar's first panel, widened to show it whole.
  void ShowFoundCount(int count);
  // The smallest size that shows every control whole, and never below the dialog's own minimum.
  void UpdateMinimumSize();
  // The results' column widths under the form's key, per mode and column.
  std::string ColumnName(int column) const;
  void ReadColumnWidths();
  void WriteColumnWidths();

  TFileType* FSearchType;
  bool FTypeFixed = false;
  bool FBrowserMode = true;
  std::string FEditorText;
  std::string FBaseClass;
  std::string FResultFile, FResultEntry;
  std::string FTypeWord;
  bool FSearching = false;
  bool FStopRequested = false;
  bool FCloseRequested = false;
  int FSortColumn = -1;
  bool FSortAscending = true;

  QLineEdit* FTitle = nullptr;
  QLineEdit* FComments = nullptr;
  QLineEdit* FIdentifier = nullptr;
  QLineEdit* FAuthor = nullptr;
  QLineEdit* FFormulas = nullptr;
  QLineEdit* FFormulaFile = nullptr;
  QLabel* FAuthorLabel = nullptr;
  QLabel* FFormulasLabel = nullptr;
  QLabel* FInLabel = nullptr;
  QLineEdit* FFiles = nullptr;
  QComboBox* FTypeBox = nullptr;
  QLineEdit* FLocatedIn = nullptr;
  QPushButton* FBrowse = nullptr;
  QCheckBox* FSubfolders = nullptr;
  QWidget* FLocationPanel = nullptr;
  QPushButton* FFindButton = nullptr;
  QPushButton* FStopButton = nullptr;
  QPushButton* FCloseButton = nullptr;
  QTreeWidget* FResults = nullptr;
  TAdvStatusBar* FStatusBar = nullptr;
};

}  // namespace zv
