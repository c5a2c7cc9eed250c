#pragma once
// The installer half of the setup engine: opens a package, extracts its components into
// destination folders, creates folders and shortcuts, and records everything it creates in an
// uninstall log, which it finally writes into an uninstaller.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/CommonClasses.h"
#include "foundation/GenUtils.h"
#include "installer/SetupPackage.h"
#include "installer/SetupStores.h"

namespace zv {

class TInstaller : public TObject {
public:
  // Called for every file before it is written; it may change the path or empty it to skip the file.
  using TFileEvent = std::function<void(TInstaller& installer, std::string& path)>;

  // The running program's appended data, else "Setup.dat" in the program's folder when that file
  // and its folder belong to the effective user and nobody else may write them.
  TInstaller();
  // A package from any source: a block the program carries, or a package file.
  explicit TInstaller(TDataSource source);

  // Extracts the tree of the top-level folder of that name (exact, else without regard to ASCII
  // case) into the destination; date 0 stands for the package date. Every file is checked before
  // the first is written. Without a destination nothing is written and the result is the sum of
  // the component's file sizes; with one the result is 0, as it is for a missing component.
  int64_t ExtractComponent(std::string_view name, const std::string& destination, TDateTime date);
  int64_t ComponentSize(std::string_view name) { return ExtractComponent(name, std::string(), 0); }
  // Extracts the whole top-level list into the destination, the same way.
  void ExtractPackage(const std::string& destination, TDateTime date);
  // The top-level file of that name, inflated, at position 0; nullptr when there is none.
  std::unique_ptr<TMemoryStream> ExtractToMemory(std::string_view fileName);

  // Creates the folder and its missing parents. Logs D for each folder created (T for the folder
  // itself when forced) and E for the first parent that was there (or for the folder itself when
  // it was there and not forced; T when forced). Returns whether the folder exists.
  bool ForceLoggedDirectories(const std::string& folder, bool forced);
  // Creates the folder and its missing parents in a place other programs share, and logs S for each
  // folder it created and nothing for those that were there. Returns whether the folder exists.
  bool ForceSharedDirectories(const std::string& folder);
  // Logs S for a folder something else is about to make for the installation (the settings' folder).
  void LogSharedFolder(const std::string& folder) { Log(ulSharedFolder, folder); }
  // Puts the lines of the folders an earlier installation made (D and S) that this log does not name
  // at its start, so that the uninstaller still removes them. Folders that were there before it (E)
  // are not taken: no installation made them.
  void KeepEarlierFolders(const std::vector<std::string>& earlierLog);
  // Logs C, U or M for the classes root, current user and local machine; other roots are not logged.
  void LogRegistryKey(TRegistryRoot root, const std::string& key);
  // Writes a desktop entry that starts the target, with the icon, menu categories and MIME types given
  // (with types it takes a file), and logs it; false when it could not be written.
  bool CreateLoggedShortcut(const std::string& linkFile, const std::string& target, const std::string& iconName = {},
                            const std::string& categories = {}, const std::string& mimeTypes = {});
  // Logs the uninstaller's settings key, writes the uninstaller (a copy of the running program with
  // the uninstall data appended) and records it under the program's settings root; errors of the
  // settings are ignored.
  void RegisterUninstaller(const std::string& uninstallerPath, const std::string& keyName,
                           const std::string& displayName, const std::string& productName);

  bool GetOverwrite() const { return FOverwrite; }
  void SetOverwrite(bool overwrite) { FOverwrite = overwrite; }
  const TProgramVersion& GetVersion() const { return FPackage->GetVersion(); }
  TDateTime GetDefaultDate() const { return FPackage->GetHeader().Date; }
  const std::vector<std::string>& GetLog() const { return FLog; }
  TSetupPackage& GetPackage() { return *FPackage; }
  void SetStores(const TSetupStores& stores) { FStores = stores; }

  TFileEvent OnFile;

private:
  void ExtractTree(size_t first, size_t last, const std::string& destination, TDateTime date);
  void Log(char kind, const std::string& path) { FLog.push_back(kind + path); }

  std::unique_ptr<TSetupPackage> FPackage;
  bool FOverwrite = true;
  std::vector<std::string> FLog;
  TSetupStores FStores;
};

}  // namespace zv
