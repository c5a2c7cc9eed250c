#pragma once
// The uninstaller half of the setup engine: reads the uninstall data the installer appended to
// the uninstaller and undoes the log from its last line to its first.
#include <string>
#include <vector>

#include "foundation/CommonClasses.h"
#include "installer/SetupData.h"
#include "installer/SetupStores.h"

namespace zv {

class TUninstaller : public TObject {
public:
  // The running program's appended uninstall data, else "Uninstall.dat" in the program's folder.
  // Data in a file that belongs to another user, or that others may write, is refused
  // (ESetupError) before anything is deleted, as is a log that names relative paths, ".."
  // components or keys outside the program's settings.
  TUninstaller();
  // The uninstall data of an uninstaller file, or of a bare data file; that file stands for the
  // running uninstaller.
  explicit TUninstaller(const std::string& uninstallerFile);

  // Undoes the log from the last line to the first. True when every counted item is gone (an item
  // already gone, removed by hand or by another run, counts as removed); else false, and the paths of
  // the items that failed are kept, the first failure first. Folders that were there before the
  // installation are never touched.
  bool Uninstall();
  // Tries the folders that failed again, deepest first, once what kept them busy is gone; those
  // removed now, or gone meanwhile, leave the failed paths. True when no failure is left.
  bool RetryFailedFolders();
  // Ends the uninstallation: leaves the uninstaller's folder, deletes the uninstaller's file and
  // then the folders that were deferred because they held it, in the order they were deferred.
  void RemoveSelf();

  const TUninstallData& GetData() const { return FData; }
  const std::string& GetFailedPath() const { return FFailedPath; }
  const std::vector<std::string>& GetFailedPaths() const { return FFailedPaths; }
  const std::vector<std::string>& GetDeferredFolders() const { return FDeferredFolders; }
  void SetStores(const TSetupStores& stores) { FStores = stores; }

private:
  // Removes the folder, or defers it when it holds the uninstaller. A failure counts unless the
  // folder is one other programs share.
  void RemoveFolder(const std::string& path, bool counts = true);
  void Failed(const std::string& path);
  // Deletes the key with its subkeys, then each key above it that is left empty.
  void DeleteKeyAndEmptyParents(TSettingsStore& store, const std::string& key);

  TUninstallData FData;
  std::string FUninstallerPath;
  bool FFailed = false;
  std::string FFailedPath;
  std::vector<std::string> FFailedPaths;
  std::vector<std::string> FDeferredFolders;
  TSetupStores FStores;
};

// The user's folders the program keeps its own files in while it runs (XDG configuration, data and
// cache homes).
struct TUserTraceFolders {
  std::string ConfigHome;
  std::string DataHome;
  std::string CacheHome;
};

// Removes what the program made for the user while it ran, beyond the installation's log: its data
// folder (presets, the render queue's System folder, the server log), its cache folder (previews,
// crash reports), the desktop entries' folder when it is left empty, and Qt's file-dialog settings
// file when it holds nothing else. Never follows a link
// out of these folders; the user's documents (in the documents folder) stay. Returns the paths that
// could not be removed.
std::vector<std::string> RemoveUserTraces(const TUserTraceFolders& folders);

// What the uninstaller tells the user at the end: success, or the items that could not be removed,
// named one a line (the first ones when there are many).
std::string UninstallCompletedMessage(const std::string& productName, const std::vector<std::string>& failedPaths);

// What the installed program registered with the desktop by itself at its first start (its file
// associations), which the installation's records do not list. The uninstaller takes it back through
// this hook; the Setup program installs the implementation at start-up, and without one nothing is
// taken back.
class IDesktopRegistration {
public:
  virtual ~IDesktopRegistration() = default;
  // Before the installation's files go: the program's registration, for the program file given.
  virtual void Unregister(const std::string& programPath) = 0;
  // After they went: the desktop's caches of what the registration listed.
  virtual void RefreshDesktop(const std::string& programPath) = 0;
};
IDesktopRegistration& DesktopRegistration();
// Returns the implementation it replaces; the installer keeps its object alive until it is replaced.
IDesktopRegistration* InstallDesktopRegistration(IDesktopRegistration* registration);

}  // namespace zv
