/*
 * Lets the user choose a formula download, runs it on a worker thread and installs the result. OK
 * leads through accept to StartDownload, which starts the thread and a timer; Poll then reads the
 * thread's state on each tick until it is done or has failed. Success goes on to Install, which
 * closes the dialog with QDialog::accept, while failure shows a message and rejects. Each way of
 * closing passes through done, which stops the thread and saves the placement. FThread is set only
 * while a download runs, and accept relies on that.
 */
#include "ui/update/UpdateFormulasForm.h"

#include <QApplication>
#include <QDesktopServices>
#include <QKeyEvent>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>
#include <QUrl>
#include <algorithm>
#include <cmath>

#include "foundation/CommonUtils.h"
#include "foundation/GenUtils.h"
#include "framework/AdvMessageHook.h"
#include "framework/controls/AdvHelp.h"
#include "framework/GenSetup.h"
#include "framework/controls/QtStrings.h"
#include "update/FormulaDownload.h"
#include "update/FormulaInstaller.h"
#include "update/FormulaUpdate.h"

namespace zv {
namespace {

constexpr int FormWidth = 400;

}  // namespace

TUpdateFormulasForm::TUpdateFormulasForm(QWidget* parent) : QDialog(parent) {
  setObjectName("UpdateFormulasForm");
  setWindowTitle("Update Public Formulas");
  FInfo = new QLabel(
      "Formulas are downloaded from the formula collection's server on the Internet to your folder for public "
      "formulas. Update them regularly, for example every week.",
      this);
  FInfo->setWordWrap(true);
  FQuestion = new QLabel("What do you want to download?", this);
  // The position of a choice is its download mode: RebuildChoices and StartDownload index FChoices
  // by mode, so the order here must match the dm constants. The last caption is empty because it
  // depends on the file name.
  const char* const captions[] = {"&Full formula collection", "&Monthly update", "&Weekly update", ""};
  const int helpContexts[] = {3603, 3602, 3601, 3600};
  for (size_t i = 0; i < FChoices.size(); ++i) {
    FChoices[i] = new QRadioButton(captions[i], this);
    FChoices[i]->setProperty(HelpContextProperty, helpContexts[i]);
  }
  FStatus = new QLabel("Downloading formulas...", this);
  FProgress = new QProgressBar(this);
  FProgress->setRange(0, 100);
  FProgress->setTextVisible(false);
  FProgress->hide();
  FOk = new QPushButton("OK", this);
  FOk->setDefault(true);
  FCancel = new QPushButton("Cancel", this);
  FProgress->setProperty(HelpContextProperty, 3604);
  FOk->setProperty(HelpContextProperty, 3605);
  FCancel->setProperty(HelpContextProperty, 3606);
  // Because accept is virtual, this reaches the override below, which starts the download instead
  // of closing the dialog.
  connect(FOk, &QPushButton::clicked, this, &QDialog::accept);
  connect(FCancel, &QPushButton::clicked, this, &QDialog::reject);
  FTimer = new QTimer(this);
  FTimer->setInterval(750);
  connect(FTimer, &QTimer::timeout, this, &TUpdateFormulasForm::Poll);
  // Once the choices are laid out: a first open is centred for the dialog's real size.
  RebuildChoices();
  ConfigManager().LoadFormPlacement(static_cast<QWidget*>(this));
}

// The timer is a child widget object that Qt deletes only after this body, so StopThread can still
// use it here.
TUpdateFormulasForm::~TUpdateFormulasForm() { StopThread(); }

// The help key is tried first; other keys go on to QDialog, which handles Enter and Escape.
void TUpdateFormulasForm::keyPressEvent(QKeyEvent* event) {
  if (!HandleContextHelpKey(this, event)) QDialog::keyPressEvent(event);
}

// Belongs before the download: a new name runs RebuildChoices, which would undo the status text
// and position set by StartDownload.
void TUpdateFormulasForm::SetFileName(const std::string& fileName) {
  if (fileName == FFileName) return;
  FFileName = fileName;
  RebuildChoices();
}

// Sets the texts, the preselected choice and all positions, and can be run again when the file
// name changes. A file name takes precedence over the choice suggested by the days since the last
// update.
void TUpdateFormulasForm::RebuildChoices() {
  const int days = DaysSinceFormulaUpdate(TodayDate(), ConfigManager().General->LastFormulaUpdate);
  FStatus->setText(ToQString(LastFormulaUpdateText(days)));
  FChoices[static_cast<size_t>(PreselectedDownloadMode(days))]->setChecked(true);
  QRadioButton* single = FChoices[dmSingleFile];
  single->setVisible(!FFileName.empty());
  if (!FFileName.empty()) {
    // "&" in a file name is no mnemonic.
    single->setText(ToQString("&Only the file '" + FFileName + "'").replace("&", "&&").replace(0, 2, "&"));
    single->setChecked(true);
  }
  const int width = ScaleForDpi(FormWidth), left = ScaleForDpi(8), inner = width - 2 * left;
  const int row = ScaleForDpi(20), line = ScaleForDpi(17);
  // A larger font than the layout was made for moves the rest down rather than cutting the text off.
  const int infoHeight = std::max(ScaleForDpi(44), FInfo->heightForWidth(inner));
  // The file choice needs one more row of 20, hence 108 instead of 88. Unscaled and with an info
  // height of 44, the question stays at 64 in both cases (88 - 24 or 108 - 44). An info height of
  // 60 moves everything below it down by 16.
  const int weekly = ScaleForDpi(FFileName.empty() ? 88 : 108) + infoHeight - ScaleForDpi(44);
  const int full = weekly + 2 * row;
  FInfo->setGeometry(left, ScaleForDpi(8), inner, infoHeight);
  FQuestion->setGeometry(left, weekly - ScaleForDpi(FFileName.empty() ? 24 : 44), inner, line);
  single->setGeometry(left + ScaleForDpi(8), weekly - row, inner - ScaleForDpi(8), line);
  FChoices[dmWeekly]->setGeometry(left + ScaleForDpi(8), weekly, inner - ScaleForDpi(8), line);
  FChoices[dmMonthly]->setGeometry(left + ScaleForDpi(8), weekly + row, inner - ScaleForDpi(8), line);
  FChoices[dmFull]->setGeometry(left + ScaleForDpi(8), full, inner - ScaleForDpi(8), line);
  FStatus->setGeometry(left, full + ScaleForDpi(40), inner, line);
  FProgress->setGeometry(left, full + ScaleForDpi(48), inner, ScaleForDpi(16));
  const int buttons = full + ScaleForDpi(76), buttonWidth = ScaleForDpi(75), buttonHeight = ScaleForDpi(25);
  FCancel->setGeometry(width - left - buttonWidth, buttons, buttonWidth, buttonHeight);
  FOk->setGeometry(width - left - 2 * buttonWidth - ScaleForDpi(6), buttons, buttonWidth, buttonHeight);
  setFixedSize(width, buttons + ScaleForDpi(33));
}

// Ignored while a thread exists, so a second confirmation can't start a second download.
void TUpdateFormulasForm::accept() {
  if (!FThread) StartDownload();
}

void TUpdateFormulasForm::StartDownload() {
  FMode = dmFull;
  for (int mode = 0; mode < static_cast<int>(FChoices.size()); ++mode)
    if (FChoices[static_cast<size_t>(mode)]->isChecked() && FChoices[static_cast<size_t>(mode)]->isVisibleTo(this))
      FMode = mode;
  FQuestion->setEnabled(false);
  for (QRadioButton* choice : FChoices) choice->setEnabled(false);
  // The status normally sits 40 below the last choice, where the progress bar at 48 would overlap
  // it. At 28 its 17 units end at 45, just above the bar.
  FStatus->move(FStatus->x(), FChoices[dmFull]->y() + ScaleForDpi(28));
  FProgress->setValue(0);
  FProgress->show();
  FOk->hide();
  FThread = MakeThread<TDownloadFormulasThread>(ConfigManager().General->FormulaServer, FMode,
                                                FMode == dmSingleFile ? FFileName : std::string(),
                                                FormulaDownloadFolder());
  FThread->Start();
  FTimer->start();
  // Shows the first state at once instead of after the timer's 750 ms.
  Poll();
}

void TUpdateFormulasForm::Poll() {
  if (!FThread) return;
  const int state = FThread->State();
  // Progress is a fraction and the bar runs from 0 to 100, so 0.426 shows as 43.
  FProgress->setValue(static_cast<int>(std::lround(FThread->Progress() * 100)));
  switch (state) {
    case dsConnecting:
      FStatus->setText("Connecting...");
      break;
    case dsDownloading:
      FStatus->setText(ToQString(DownloadingStatusText(FThread->ElapsedMs(), FThread->Progress())));
      break;
    case dsDone:
      FTimer->stop();
      Install();
      break;
    case dsFileNotFound:
      // Timer and thread are stopped before the message appears, so no tick can start the same
      // handling again while it is open.
      FTimer->stop();
      StopThread();
      AdvMessageDlg("The file '" + FFileName + "' does not exist in the online formula library.", mtWarning,
                    MsgDlgButtons({mbOK}), 0);
      reject();
      break;
    default: {
      FTimer->stop();
      // Copied before StopThread, which frees the thread that holds the message.
      const std::string message = FThread->ErrorMessage();
      StopThread();
      AdvMessageDlg("An error occurred while updating the formulas.\rPlease try again later.\r\r" + message, mtWarning,
                    MsgDlgButtons({mbOK}), 0);
      reject();
    }
  }
}

void TUpdateFormulasForm::Install() {
  // The download is taken out of the thread before StopThread frees it, as the temporary file
  // would otherwise be lost. The local pointer then keeps it until the installation has finished.
  std::unique_ptr<TPrivateTempFile> download = FThread->TakeDownload();
  StopThread();
  FStatus->setText("Installing formulas...");
  // Painted immediately, because the installation below runs on this thread and holds up normal
  // repainting.
  FStatus->repaint();
  try {
    // Declared inside the try block, so it is already destroyed when the handler shows its
    // message.
    TWaitCursor wait;
    TFormulaInstaller installer;
    installer.OnShowLog = [](const std::string& fileName) {
      QDesktopServices::openUrl(QUrl::fromLocalFile(ToQString(fileName)));
    };
    InstallFormulaDownload(installer, FMode, download->GetFileName(), FFileName);
  } catch (const Exception& error) {
    // The dialog stays open on "Installing formulas..." until the user cancels it.
    AdvMessageDlg(error.Message(), mtError, MsgDlgButtons({mbOK}), 0);
    return;
  }
  // The base version is called by name. The override would find no thread any more and start
  // another download.
  QDialog::accept();
}

// Can be called repeatedly, and is: Poll or Install, done and the destructor may all run it for
// the same download.
void TUpdateFormulasForm::StopThread() {
  if (FTimer) FTimer->stop();
  // Freeing terminates the thread and waits for it; its temporary file goes with it.
  FThread.reset();
}

// QDialog's accept and reject both end here, so cancelling during a download also stops the thread
// before the dialog closes.
void TUpdateFormulasForm::done(int result) {
  StopThread();
  ConfigManager().SaveFormPlacement(static_cast<QWidget*>(this));
  QDialog::done(result);
}

// Blocks until the dialog is closed. An empty file name leaves the single file choice hidden.
void ShowUpdateFormulasForm(const std::string& fileName) {
  TUpdateFormulasForm form(QApplication::activeWindow());
  form.SetFileName(fileName);
  form.exec();
}

}  // namespace zv
