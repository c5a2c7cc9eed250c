#pragma once
// The Update Public Formulas dialog: the user picks a full download, a monthly or weekly update or one
// missing file; the dialog runs the download thread, polls it from a timer and installs the download.
// The dialog owns the thread and ends it (and removes the temporary file) whenever it closes.
#include <QDialog>
#include <array>
#include <memory>
#include <string>

#include "foundation/CommonThreads.h"

class QLabel;
class QProgressBar;
class QPushButton;
class QRadioButton;
class QTimer;

namespace zv {

class TDownloadFormulasThread;

class TUpdateFormulasForm : public QDialog {
  Q_OBJECT
public:
  explicit TUpdateFormulasForm(QWidget* parent = nullptr);
  ~TUpdateFormulasForm() override;

  // Shows the single-file choice for the name (hidden for an empty one) and rebuilds the choices.
  void SetFileName(const std::string& fileName);

  // For tests: the choice of a download mode, the status and the progress.
  QRadioButton* Choice(int mode) const { return FChoices.at(static_cast<size_t>(mode)); }
  QLabel* StatusLabel() const { return FStatus; }
  QProgressBar* ProgressBar() const { return FProgress; }
  QPushButton* OkButton() const { return FOk; }
  bool IsDownloading() const { return FThread != nullptr; }

  void accept() override;
  void done(int result) override;

protected:
  void keyPressEvent(QKeyEvent* event) override;

private:
  void RebuildChoices();
  void StartDownload();
  void Poll();
  void Install();
  void StopThread();

  std::string FFileName;
  QLabel* FInfo = nullptr;
  QLabel* FQuestion = nullptr;
  // By download mode: full, monthly, weekly, single file.
  std::array<QRadioButton*, 4> FChoices{};
  QLabel* FStatus = nullptr;
  QProgressBar* FProgress = nullptr;
  QPushButton* FOk = nullptr;
  QPushButton* FCancel = nullptr;
  QTimer* FTimer = nullptr;
  int FMode = 0;
  TThreadPtr<TDownloadFormulasThread> FThread;
};

// The dialog, modal; a file name offers that one file.
void ShowUpdateFormulasForm(const std::string& fileName = std::string());

}  // namespace zv
