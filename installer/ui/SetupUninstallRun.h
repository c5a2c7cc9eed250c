#pragma once
// The uninstaller side of Setup: reads the uninstall data its own program file carries, asks the
// user, undoes the installation and then removes itself with the folders that held it.
#include <string>

#include "installer/SetupUninstaller.h"

namespace zv {

class TSetupUninstaller {
public:
  // The running uninstaller, with the stores of this user (or of the machine, as root). Raises
  // ESetupError for bad uninstall data and for data that another user could have written.
  TSetupUninstaller();
  // An uninstaller file and the stores it undoes keys in.
  TSetupUninstaller(const std::string& uninstallerFile, const TSetupStores& stores);

  const std::string& GetProductName() const { return FUninstaller.GetData().ProductName; }
  // Asks, uninstalls, reports and removes the uninstaller. False when the user declined or may not
  // uninstall.
  bool Run();

private:
  bool HasUninstallRights() const;

  TUninstaller FUninstaller;
  std::string FUninstallerPath;
};

}  // namespace zv
