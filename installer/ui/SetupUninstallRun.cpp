#include "installer/ui/SetupUninstallRun.h"

#include <unistd.h>

#include <filesystem>

#include "framework/AdvMessageHook.h"
#include "installer/SetupImage.h"
#include "installer/SetupLogic.h"
#include "platform/UserFolders.h"

namespace zv {

TSetupUninstaller::TSetupUninstaller() : FUninstallerPath(RunningImagePath()) {
  FUninstaller.SetStores(TSetupPlaces::ForRunningProcess().Stores);
}

TSetupUninstaller::TSetupUninstaller(const std::string& uninstallerFile, const TSetupStores& stores)
    : FUninstaller(uninstallerFile), FUninstallerPath(std::filesystem::absolute(uninstallerFile).string()) {
  FUninstaller.SetStores(stores);
}

bool TSetupUninstaller::HasUninstallRights() const {
  // Whoever may change the program folder may remove the installation.
  const std::string folder = std::filesystem::path(FUninstallerPath).parent_path().string();
  return ::access(folder.c_str(), W_OK) == 0;
}

bool TSetupUninstaller::Run() {
  const TUninstallData& data = FUninstaller.GetData();
  if (!HasUninstallRights()) {
    AdvMessageDlg("You must have root rights to uninstall " + data.ProductName +
                      ".\nPlease log on as a different user and try again.",
                  mtWarning, MsgDlgButtons({mbOK}), 0);
    return false;
  }
  const std::string name = data.Version.FMajor > 0 ? data.ProductName + " " + data.Version.ToString() : data.ProductName;
  if (AdvMessageDlg("Are you sure you want to completely remove " + name + "\nand all of its components?",
                    mtConfirmation, MsgDlgButtons({mbYes, mbNo}), 0) != mrYes)
    return false;
  // The program registered itself for its file types at its first start; the desktop would go on
  // offering a program that is gone. First, so that the folders the installation made can go empty.
  const std::string program = std::filesystem::path(FUninstallerPath).replace_filename("Zv5").string();
  DesktopRegistration().Unregister(program);
  // The menu entries listed the types too: the desktop's cache of them, refreshed once they are gone,
  // may have kept a folder the installation made.
  const bool removed = FUninstaller.Uninstall();
  DesktopRegistration().RefreshDesktop(program);
  if (!removed) FUninstaller.RetryFailedFolders();
  // What the program made while it ran: its data and cache folders; the documents stay.
  std::vector<std::string> failed = FUninstaller.GetFailedPaths();
  for (std::string& path : RemoveUserTraces({XdgConfigHome(), XdgDataHome(), XdgCacheHome()}))
    failed.push_back(std::move(path));
  AdvMessageDlg(UninstallCompletedMessage(data.ProductName, failed), mtInformation, MsgDlgButtons({mbOK}), 0);
  FUninstaller.RemoveSelf();
  return true;
}

}  // namespace zv
