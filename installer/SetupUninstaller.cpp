#include "installer/SetupUninstaller.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <memory>

#include "foundation/CommonUtils.h"
#include "installer/SetupImage.h"
#include "platform/Hook.h"

namespace zv {
namespace {

std::string WithTrailingDelimiter(const std::string& path) {
  return !path.empty() && path.back() == PathDelim ? path : path + PathDelim;
}

// Whether the removal that just failed found nothing to remove: an item already gone (removed by hand,
// or by another uninstaller run at the same time) is not a failure.
bool Gone() { return errno == ENOENT; }

// Deletes every entry of the folder that is not a folder (files and links, never what a link
// points to). A folder that is now a link is left alone.
void DeleteFilesIn(const std::string& folder) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return;
  const std::unique_ptr<DIR, int (*)(DIR*)> dir(::fdopendir(fd), ::closedir);
  if (!dir) {
    ::close(fd);
    return;
  }
  std::vector<std::string> names;
  while (const dirent* item = ::readdir(dir.get())) {
    const std::string name = item->d_name;
    struct stat info;
    if (name != "." && name != ".." && ::fstatat(fd, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 &&
        !S_ISDIR(info.st_mode))
      names.push_back(name);
  }
  for (const std::string& name : names) ::unlinkat(fd, name.c_str(), 0);
}

}  // namespace

TUninstaller::TUninstaller() {
  FUninstallerPath = RunningImagePath();
  TDataSource source = OpenRunningImageData();
  if (source.Size > 0) {
    CheckOwnedFile(static_cast<const TFileStream&>(*source.Stream), false);
  } else {
    auto file = OpenRegularFile(GetProgramFolder() + "Uninstall.dat");
    CheckOwnedFile(*file, true);
    source.Size = file->GetSize();
    source.Start = 0;
    source.Stream = std::move(file);
  }
  source.Stream->SetPosition(source.Start);
  FData.Read(*source.Stream, source.Size);
}

TUninstaller::TUninstaller(const std::string& uninstallerFile)
    : FUninstallerPath(std::filesystem::absolute(uninstallerFile).lexically_normal().string()) {
  TDataSource source = OpenDataFile(uninstallerFile);
  // A program file is checked alone; a bare data file with its folder, as a file beside the
  // program would be.
  CheckOwnedFile(static_cast<const TFileStream&>(*source.Stream), source.Start == 0);
  source.Stream->SetPosition(source.Start);
  FData.Read(*source.Stream, source.Size);
}

bool TUninstaller::Uninstall() {
  FFailed = false;
  FFailedPath.clear();
  FFailedPaths.clear();
  for (auto it = FData.Log.rbegin(); it != FData.Log.rend(); ++it) {
    const std::string& line = *it;
    if (line.empty()) continue;
    const std::string path = line.substr(1);
    switch (line[0]) {
      case ulFile:
        // Unlinking removes a link itself, never what it points to.
        if (::unlink(path.c_str()) != 0 && !Gone()) Failed(path);
        break;
      case ulFolder: RemoveFolder(path); break;
      // The installation did not make it (the home among them): it stays, empty or not.
      case ulExistingFolder: break;
      case ulSharedFolder: RemoveFolder(path, false); break;
      case ulFilesFolder:
        DeleteFilesIn(path);
        RemoveFolder(path);
        break;
      case ulUserKey:
      case ulClassesKey:
      case ulMachineKey:
        try {
          TSettingsStore& store = line[0] == ulUserKey ? FStores.User() : FStores.Machine();
          DeleteKeyAndEmptyParents(store, path);
          // Earlier versions kept one window's layout at the top of the settings, outside the
          // program's key.
          if (line[0] == ulUserKey) DeleteKeyAndEmptyParents(store, "Forms\\TTimelineToolForm");
          // A settings file left with nothing in it goes as well, with its folder, before the
          // folders logged ahead of the keys are removed.
          store.RemoveFileIfEmpty();
        } catch (const Exception&) {
          // A key that cannot be deleted does not count.
        }
        break;
      default: break;
    }
  }
  return !FFailed;
}

bool TUninstaller::RetryFailedFolders() {
  std::vector<std::string> left;
  for (const std::string& path : FFailedPaths) {
    struct stat info;
    // The paths failed in the order the log was undone, so a folder comes before its parent.
    if (::lstat(path.c_str(), &info) != 0 ? Gone() : S_ISDIR(info.st_mode) && (::rmdir(path.c_str()) == 0 || Gone()))
      continue;
    left.push_back(path);
  }
  FFailedPaths = std::move(left);
  FFailed = !FFailedPaths.empty();
  FFailedPath = FFailed ? FFailedPaths.front() : std::string();
  return !FFailed;
}

void TUninstaller::Failed(const std::string& path) {
  if (!FFailed) FFailedPath = path;
  FFailed = true;
  FFailedPaths.push_back(path);
}

void TUninstaller::DeleteKeyAndEmptyParents(TSettingsStore& store, const std::string& key) {
  // A key logged twice (the user's and the machine's in one store) is gone the second time: deleting it
  // again would write the store, and make its file and folder again after they went.
  if (!store.KeyExists(key)) return;
  store.DeleteKey(key);
  // The keys above it were made for it when nothing else is in them.
  for (std::string parent = key; !parent.empty();) {
    const size_t slash = parent.find_last_of('\\');
    parent = slash == std::string::npos ? std::string() : parent.substr(0, slash);
    if (TSettingsStore::NormalizeKey(parent).empty() || !store.GetSubKeyNames(parent).empty() ||
        !store.GetValueNames(parent).empty())
      break;
    store.DeleteKey(parent);
  }
}

void TUninstaller::RemoveFolder(const std::string& path, bool counts) {
  // Only a folder that holds the uninstaller is deferred: the separator keeps "/opt/Zv" from
  // counting as a start of "/opt/Zv 5/".
  struct stat info;
  if (::lstat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode) &&
      ExtractFilePath(FUninstallerPath).starts_with(WithTrailingDelimiter(path))) {
    FDeferredFolders.push_back(path);
    return;
  }
  if (::rmdir(path.c_str()) != 0 && !Gone() && counts) Failed(path);
}

void TUninstaller::RemoveSelf() {
  // Nothing may keep a folder of the installation busy.
  [[maybe_unused]] const int ignored = ::chdir("/");
  ::unlink(FUninstallerPath.c_str());
  for (const std::string& folder : FDeferredFolders) ::rmdir(folder.c_str());
}

namespace {

// Removes a folder with everything in it; a link is removed itself, never what it points to.
void RemoveTree(const std::string& path, std::vector<std::string>& failed) {
  std::error_code error;
  const std::filesystem::file_status status = std::filesystem::symlink_status(path, error);
  if (error || !std::filesystem::exists(status)) return;
  std::filesystem::remove_all(path, error);
  if (error) failed.push_back(path);
}

// Qt's file dialogs keep their last folder and history in "QtProject.conf", under [FileDialog]; a file
// with any other group holds another program's settings and stays.
bool HoldsOnlyFileDialogSettings(const std::string& fileName) {
  std::string text;
  try {
    auto file = OpenRegularFile(fileName);
    const std::int64_t size = file->GetSize();
    if (size > (1 << 20)) return false;
    text.assign(static_cast<size_t>(size), '\0');
    file->ReadBuffer(text.data(), size);
  } catch (const std::exception&) {
    return false;
  }
  bool any = false;
  for (size_t start = 0; start < text.size();) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    start = end + 1;
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
    if (line.empty() || line.front() != '[') continue;
    if (line != "[FileDialog]") return false;
    any = true;
  }
  return any;
}

}  // namespace

std::vector<std::string> RemoveUserTraces(const TUserTraceFolders& folders) {
  std::vector<std::string> failed;
  if (!folders.DataHome.empty()) {
    RemoveTree(folders.DataHome + "/zarvex-orbita", failed);
    // The desktop entries' folder the program's file types and menu entry went into, once it is empty.
    ::rmdir((folders.DataHome + "/applications").c_str());
  }
  if (!folders.CacheHome.empty()) RemoveTree(folders.CacheHome + "/zarvex-orbita", failed);
  if (!folders.ConfigHome.empty()) {
    const std::string qtSettings = folders.ConfigHome + "/QtProject.conf";
    if (HoldsOnlyFileDialogSettings(qtSettings)) ::unlink(qtSettings.c_str());
  }
  return failed;
}

std::string UninstallCompletedMessage(const std::string& productName, const std::vector<std::string>& failedPaths) {
  std::string message = "Uninstallation successfully completed.";
  if (failedPaths.empty()) return message;
  message += "\n\nSome items could not be removed. You should manually \nremove items related to " + productName + ".\n";
  // A box taller than the screen would hide its button: the rest is counted.
  constexpr size_t shown = 12;
  for (size_t i = 0; i < failedPaths.size() && i < shown; ++i) message += "\n" + failedPaths[i];
  if (failedPaths.size() > shown) message += "\n... and " + std::to_string(failedPaths.size() - shown) + " more";
  return message;
}

namespace {

class TNoDesktopRegistration : public IDesktopRegistration {
public:
  void Unregister(const std::string&) override {}
  void RefreshDesktop(const std::string&) override {}
};

IDesktopRegistration& NoDesktopRegistration() {
  static TNoDesktopRegistration registration;
  return registration;
}

constinit THook<IDesktopRegistration> desktopRegistrationHook{&NoDesktopRegistration};

}  // namespace

IDesktopRegistration& DesktopRegistration() { return desktopRegistrationHook.Get(); }

IDesktopRegistration* InstallDesktopRegistration(IDesktopRegistration* registration) {
  return desktopRegistrationHook.Install(registration);
}

}  // namespace zv
