#pragma once
// The wizard of Setup: a fixed-size window with the package's picture on the left, a notebook of up
// to ten pages and the Back, Next and Cancel buttons. It leads the user through the pages the
// package's settings ask for and then runs the installation, showing its progress.
#include <QDialog>
#include <array>
#include <functional>
#include <string>

#include "installer/SetupLogic.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QSpacerItem;
class QStackedWidget;
class QVBoxLayout;

namespace zv {

class TSetupMainForm : public QDialog, public ISetupProgress {
  Q_OBJECT
public:
  enum TPage : int {
    pgWelcome, pgLicense, pgBundleItems, pgVstPlugins, pgDigiPlugins, pgDest, pgPersonalize, pgIcon, pgCopy,
    pgReady, PageCount
  };

  // Raises when the package's picture cannot be read.
  explicit TSetupMainForm(TSetupInstaller& installer, QWidget* parent = nullptr);

  // Shows the wizard and returns when it has closed: 0, or 1 when Setup ended on an error.
  int Execute();
  int GetExitCode() const { return FExitCode; }

  // ISetupProgress
  void SetProgress(int value) override;
  void SetStatus(const std::string& text) override;

  int CurrentPage() const;
  bool IsPageShown(int page) const;
  // The last page shown before the copying, whose Next button starts the installation.
  int InstallPage() const { return FInstallPage; }
  // How long each status line stays before the installation goes on (500 ms).
  void SetStatusPause(int milliseconds) { FStatusPause = milliseconds; }

protected:
  bool event(QEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  // Escape closes the form, with its question.
  void reject() override;

private:
  QString Text(const std::string& text) const;
  QLabel* AddLabel(QVBoxLayout* layout, const std::string& text, bool heading = false);
  // A caption, a folder edit and its Browse button; returns the caption.
  QLabel* AddFolderRow(QVBoxLayout* layout, const std::string& caption, const std::string& browseTitle,
                       const std::string& folder, QLineEdit*& edit);
  // A plug-in switch with the folder it installs to.
  void AddPluginSwitch(QVBoxLayout* layout, const std::string& switchText, const std::string& caption,
                       const std::string& browseTitle, bool on, const std::string& folder,
                       std::function<void(bool)> setSwitch, QCheckBox*& box, QLineEdit*& edit);
  void BuildPicture();
  void BuildPages();
  // Moves "Click Install..." down to its place on the destination page when that page installs.
  void PlaceInstallLabel();
  // Centres the window with its frame, as far as the frame is known yet.
  void CentreOnScreen();
  void ShowPage(int page);
  bool ValidatePage(int page);
  bool ValidatePluginFolder(QLineEdit* edit, bool& on, QCheckBox* box);
  void NextClick();
  void BackClick();
  void RunCopy();
  void Finish();
  // Ends Setup after an error has been shown.
  void EndSetup();
  bool CanClose();

  TSetupInstaller& FInstaller;
  std::string FPluginDescription;
  QStackedWidget* FNotebook = nullptr;
  std::array<QWidget*, PageCount> FPages{};
  QPushButton* FBackButton = nullptr;
  QPushButton* FNextButton = nullptr;
  QPushButton* FCancelButton = nullptr;
  int FInstallPage = pgDest;

  QLineEdit* FVstFolderEdit = nullptr;
  QCheckBox* FVstBox = nullptr;
  QCheckBox* FVst3Box = nullptr;
  QLineEdit* FDigiFolderEdit = nullptr;
  QCheckBox* FDigiBox = nullptr;
  QLineEdit* FDestEdit = nullptr;
  QLineEdit* FNameEdit = nullptr;
  QCheckBox* FStartMenuBox = nullptr;
  QCheckBox* FDesktopBox = nullptr;
  QLabel* FInstallLabel = nullptr;
  QSpacerItem* FInstallGap = nullptr;  // above the install label
  QLabel* FStatusLabel = nullptr;
  QProgressBar* FProgressBar = nullptr;
  QCheckBox* FReadmeBox = nullptr;
  QCheckBox* FStartBox = nullptr;

  int FStatusPause = 500;
  QPoint FPlacedAt;       // where the window's frame was put
  bool FCentred = false;  // with the window manager's frame
  bool FEnding = false;
  int FExitCode = 0;
};

}  // namespace zv
