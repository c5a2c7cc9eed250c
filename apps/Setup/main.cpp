// Setup: the installer of Zarvex Orbita, one program file with its package appended. A copy of it
// marked as uninstaller ("Uninst" in the program folder) carries the uninstall data instead and
// removes the installation.
#include <QApplication>
#include <cstdlib>
#include <exception>
#include <memory>

#include "firststart/FileAssociations.h"
#include "framework/controls/AdvArtwork.h"
#include "framework/controls/AdvDlgs.h"
#include "framework/controls/GuiHooksQt.h"
#include "installer/SetupImage.h"
#include "installer/SetupLogic.h"
#include "installer/ui/SetupMainForm.h"
#include "installer/ui/SetupQtState.h"
#include "installer/ui/SetupUninstallRun.h"

int main(int argc, char** argv) {
  // The wizard places its own window, which needs X11 (XWayland on a Wayland desktop).
  if (!std::getenv("QT_QPA_PLATFORM")) ::setenv("QT_QPA_PLATFORM", "xcb", 1);
  // Outlives the application, so Qt's state files go with it.
  const zv::TQtStateScope qtState;
  QApplication application(argc, argv);
  zv::InstallProgramHooks();
  zv::InstallAssociationRemoval();
  zv::SetApplicationIcon();
  try {
    if (zv::IsUninstallerExe()) {
      zv::TSetupUninstaller uninstaller;
      QApplication::setApplicationDisplayName(QString::fromStdString(uninstaller.GetProductName() + " Uninstaller"));
      uninstaller.Run();
      return 0;
    }
    QApplication::setApplicationDisplayName("Setup");
    zv::TSetupInstaller installer(std::make_unique<zv::TInstaller>(), zv::TSetupPlaces::ForRunningProcess());
    zv::TSetupMainForm form(installer);
    return form.Execute();
  } catch (const std::exception& error) {
    zv::ShowHandlerException(error);
    return 1;
  }
}
