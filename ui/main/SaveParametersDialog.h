#pragma once
// "Save Parameters": a parameter file, the entries it holds, the title of the new entry and whether the
// formulas go with it. Until the browser's save dialog exists, this one takes its place.
#include <QDialog>
#include <string>

class QCheckBox;
class QLineEdit;
class QListWidget;
class QPushButton;

namespace zv {

class TSaveParametersForm : public QDialog {
  Q_OBJECT
public:
  TSaveParametersForm(const std::string& fileName, const std::string& entry, const std::string& title,
                      bool saveFormulas, QWidget* parent = nullptr);

  const std::string& SelectedFile() const { return FFile; }
  const std::string& SelectedEntry() const { return FEntry; }
  const std::string& Title() const { return FTitle; }
  bool SaveFormulas() const { return FSaveFormulas; }

  void done(int result) override;

private:
  // The entries of the file in the box, by title.
  void ListEntries();
  void BrowseFile();
  // The save validation; false keeps the dialog open with the focus on the box to mend.
  bool Validate();

  std::string FFile, FEntry, FTitle;
  bool FSaveFormulas;
  QLineEdit* FFileInput = nullptr;
  QListWidget* FEntryList = nullptr;
  QLineEdit* FTitleInput = nullptr;
  QCheckBox* FFormulasCheck = nullptr;
  QPushButton* FSaveButton = nullptr;
};

// The save dialog for a parameter set; true on Save with all four written back. An empty file name
// starts from the last parameter file.
bool BrowseForSaveParameters(std::string& fileName, std::string& entry, std::string& title, bool& saveFormulas,
                             QWidget* parent);

}  // namespace zv
