#pragma once
// The Missing Formula dialog: the user decides what to do about a formula file or entry that a
// parameter set names and that cannot be found. It searches the formula folders for files that hold
// the entry while it shows, and remembers the last choice with its layout.
#include <QDialog>
#include <array>
#include <cstdint>
#include <string>

#include "framework/controls/GenFormConfig.h"

class QLabel;
class QRadioButton;
class QTreeWidget;

namespace zv {

class TMissingFormulaForm : public QDialog, public IFormSettings {
  Q_OBJECT
public:
  TMissingFormulaForm(const std::string& fileName, const std::string& entryName, QWidget* parent = nullptr);
  ~TMissingFormulaForm() override;

  void SerializeSettings(TStructuredSerializer& serializer) override;

  // After the dialog closed: the answer (mfUseMatch .. mfCancel) and, with mfUseMatch, the full path.
  int ResultCode() const { return FResultCode; }
  const std::string& MatchFile() const { return FMatchFile; }

  // For tests: the search ran or was never started.
  bool SearchFinished() const { return FSearchFinished; }
  QLabel* StatusLabel() const { return FStatus; }
  QTreeWidget* Matches() const { return FMatches; }
  QRadioButton* Choice(int code) const { return FChoices.at(static_cast<size_t>(code)); }
  // Searches the formula folders; called once the dialog shows.
  void Search();

  void accept() override;
  void done(int result) override;

private:
  std::string FFileName;
  std::string FEntryName;
  bool FIsClass = false;
  QLabel* FStatus = nullptr;
  QTreeWidget* FMatches = nullptr;
  std::array<QRadioButton*, 4> FChoices{};
  int32_t FAction = 0;  // the remembered choice
  int32_t FFormulaWidth = 150;
  int32_t FFileWidth = 250;
  int FResultCode = 4;
  std::string FMatchFile;
  bool FClosing = false;
  bool FSearchFinished = false;
  bool FSearching = false;
};

// Shows the dialog modally: the answer, and with mfUseMatch the chosen file.
int ShowMissingFormulaForm(const std::string& fileName, const std::string& entryName, std::string& matchFile);

}  // namespace zv
