#include "installer/SetupInstaller.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <set>

#include "foundation/CommonUtils.h"
#include "foundation/GenClasses.h"
#include "foundation/ShellUtils.h"
#include "installer/SetupImage.h"

namespace zv {
namespace {

// The key below the program's settings root that lists installed products and their uninstallers.
const std::string uninstallKey = std::string(SetupSettingsRoot) + "\\Uninstall\\";
// The longest path the log may hold: longer ones could not be removed again by name.
constexpr size_t maxPathLength = 4095;

[[noreturn]] void RaiseFileError(const std::string& what, const std::string& path, int error) {
  throw ESetupError(what + " '" + path + "'. " + SystemErrorText(error));
}

// A folder opened for the *at calls, closed when it goes.
class TFolderHandle {
public:
  TFolderHandle() = default;
  explicit TFolderHandle(int fd) : FFd(fd) {}
  TFolderHandle(TFolderHandle&& other) noexcept : FFd(other.FFd) { other.FFd = -1; }
  TFolderHandle& operator=(TFolderHandle&& other) noexcept {
    std::swap(FFd, other.FFd);
    return *this;
  }
  ~TFolderHandle() {
    if (FFd >= 0) ::close(FFd);
  }
  int Get() const { return FFd; }

private:
  int FFd = -1;
};

// An absolute, lexically normal form of a folder the caller names, so the log holds absolute
// paths without "." or ".." components.
std::string AbsoluteFolder(const std::string& folder) {
  std::error_code error;
  const std::filesystem::path absolute = std::filesystem::absolute(folder, error);
  if (error) RaiseFileError("Could not create the folder", folder, error.value());
  return WithoutTrailingDelimiter(absolute.lexically_normal().string());
}

std::string LastName(const std::string& path) {
  const size_t slash = path.find_last_of(PathDelim);
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string ParentFolder(const std::string& path) {
  const size_t slash = path.find_last_of(PathDelim);
  if (slash == std::string::npos) return std::string();
  return slash == 0 ? "/" : path.substr(0, slash);
}

// Gives a program the execute bits that match its read bits, so the umask still decides who may run it.
void MakeExecutable(int fd) {
  struct stat info;
  if (::fstat(fd, &info) == 0) ::fchmod(fd, (info.st_mode & 07777) | (info.st_mode & 0444) >> 2);
}

bool LooksLikeProgram(const uint8_t* data, size_t length) {
  return (length >= 4 && std::memcmp(data, "\x7F" "ELF", 4) == 0) || (length >= 2 && std::memcmp(data, "#!", 2) == 0);
}

// The temporary name a file is written under before it replaces its target: the extension
// becomes ".$" and two hexadecimal digits.
std::string TemporaryName(const std::string& name, int index) {
  const size_t dot = name.find_last_of('.');
  char suffix[8];
  std::snprintf(suffix, sizeof suffix, ".$%.2X", index);
  return (dot == std::string::npos || dot == 0 ? name : name.substr(0, dot)) + suffix;
}

// A file written under a temporary name beside its target and renamed over it at the end: a
// link at the target is replaced, never written through, and an old file stays whole until the
// new one is complete. Left unfinished, the temporary file is removed.
class TReplacingFile {
public:
  TReplacingFile(int folder, const std::string& name, const std::string& path) : FFolder(folder), FPath(path) {
    for (int n = 0; n < 256 && FFd < 0; ++n) {
      FTemporary = TemporaryName(name, n);
      FFd = ::openat(folder, FTemporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
      if (FFd < 0 && errno != EEXIST) RaiseFileError("Could not create", path, errno);
    }
    if (FFd < 0) RaiseFileError("Could not create", path, EEXIST);
  }
  ~TReplacingFile() {
    if (FFd >= 0) ::close(FFd);
    if (!FDone) ::unlinkat(FFolder, FTemporary.c_str(), 0);
  }
  TReplacingFile(const TReplacingFile&) = delete;
  TReplacingFile& operator=(const TReplacingFile&) = delete;

  int Handle() const { return FFd; }
  void Write(const uint8_t* data, size_t length) {
    for (size_t done = 0; done < length;) {
      const ssize_t n = ::write(FFd, data + done, length - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) RaiseFileError("Could not write", FPath, n < 0 ? errno : EIO);
      done += static_cast<size_t>(n);
    }
  }
  // Renames the file over the target; synced first when it replaces a file, which must never be
  // left empty by a crash.
  void Replace(const std::string& name) {
    struct stat info;
    const bool replacing = ::fstatat(FFolder, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(info.st_mode);
    if (replacing && ::fsync(FFd) != 0) RaiseFileError("Could not write", FPath, errno);
    const int fd = FFd;
    FFd = -1;
    if (::close(fd) != 0) RaiseFileError("Could not write", FPath, errno);
    if (::renameat(FFolder, FTemporary.c_str(), FFolder, name.c_str()) != 0)
      RaiseFileError("Could not create", FPath, errno);
    FDone = true;
  }

private:
  int FFolder;
  std::string FPath;
  std::string FTemporary;
  int FFd = -1;
  bool FDone = false;
};

// Writes the bytes a producer hands on into the folder under the name, programs with execute
// bits, dated to the time.
void WriteFileAt(int folder, const std::string& name, const std::string& path,
                 const std::function<void(const TSetupPackage::TSink&)>& produce, time_t time) {
  TReplacingFile file(folder, name, path);
  bool program = false, atStart = true;
  produce([&](const uint8_t* data, size_t length) {
    if (atStart) program = LooksLikeProgram(data, length);
    atStart = false;
    file.Write(data, length);
  });
  if (program) MakeExecutable(file.Handle());
  const struct timespec times[2] = {{time, 0}, {time, 0}};
  ::futimens(file.Handle(), times);
  file.Replace(name);
}

}  // namespace

// ---- opening

TInstaller::TInstaller() {
  TDataSource source = OpenRunningImageData();
  if (source.Size == 0) {
    // Data beside the program is taken only from a file nobody else could have put there.
    auto file = OpenRegularFile(GetProgramFolder() + "Setup.dat");
    CheckOwnedFile(*file, true);
    source.Size = file->GetSize();
    source.Start = 0;
    source.Stream = std::move(file);
  }
  FPackage = std::make_unique<TSetupPackage>(std::move(source));
}

TInstaller::TInstaller(TDataSource source) : FPackage(std::make_unique<TSetupPackage>(std::move(source))) {}

// ---- extraction

int64_t TInstaller::ExtractComponent(std::string_view name, const std::string& destination, TDateTime date) {
  const int index = FPackage->FindTopLevel(name, true);
  if (index < 0) return 0;
  const auto& entries = FPackage->GetEntries();
  const size_t first = static_cast<size_t>(index) + 1, last = entries[static_cast<size_t>(index)].SubtreeEnd;
  if (!destination.empty()) {
    ExtractTree(first, last, destination, date);
    return 0;
  }
  int64_t total = 0;
  for (size_t i = first; i < last; ++i)
    if (!entries[i].IsFolder()) total += entries[i].Size;
  return total;
}

void TInstaller::ExtractPackage(const std::string& destination, TDateTime date) {
  ExtractTree(0, FPackage->GetEntries().size(), destination, date);
}

std::unique_ptr<TMemoryStream> TInstaller::ExtractToMemory(std::string_view fileName) {
  const int index = FPackage->FindTopLevel(fileName, false);
  if (index < 0) return nullptr;
  auto memory = std::make_unique<TMemoryStream>();
  // The stream grows with the bytes that inflate, never to a size the record claims up front.
  FPackage->Inflate(FPackage->GetEntries()[static_cast<size_t>(index)],
                    [&](const uint8_t* data, size_t length) { memory->WriteBuffer(data, static_cast<int64_t>(length)); });
  memory->SetPosition(0);
  return memory;
}

namespace {

// One folder of the destination tree, open while its entries are extracted.
struct TOpenFolder {
  TFolderHandle Handle;
  std::string Path;  // with a trailing delimiter
  size_t End;        // index after the folder's last entry
};

}  // namespace

void TInstaller::ExtractTree(size_t first, size_t last, const std::string& destination, TDateTime date) {
  const auto& entries = FPackage->GetEntries();
  const std::string root = AddTrailingDelimiter(AbsoluteFolder(destination));
  const time_t fileTime = DateTimeToUnixTime(date != 0 ? date : FPackage->GetHeader().Date);

  // Everything is checked before the first byte is written: every stream, and every path's length.
  FPackage->CheckFiles(first, last);
  {
    std::vector<size_t> lengths{root.size()};
    std::vector<size_t> ends{last};
    for (size_t i = first; i < last; ++i) {
      while (i >= ends.back()) {
        ends.pop_back();
        lengths.pop_back();
      }
      const size_t length = lengths.back() + entries[i].Name.size() + (entries[i].IsFolder() ? 1 : 0);
      if (length > maxPathLength) throw ESetupError("The path of '" + entries[i].Name + "' is too long");
      if (entries[i].IsFolder()) {
        lengths.push_back(length);
        ends.push_back(entries[i].SubtreeEnd);
      }
    }
  }

  ForceLoggedDirectories(root, false);
  std::vector<TOpenFolder> folders;
  {
    // The destination is the caller's choice and may be reached through links; below it, no
    // name from the package is ever followed.
    const int fd = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) RaiseFileError("Could not create the folder", root, errno);
    folders.push_back({TFolderHandle(fd), root, last});
  }
  for (size_t i = first; i < last; ++i) {
    while (i >= folders.back().End) folders.pop_back();
    const TSetupEntry& entry = entries[i];
    const TOpenFolder& folder = folders.back();
    const int parent = folder.Handle.Get();
    const std::string path = folder.Path + entry.Name;

    if (entry.IsFolder()) {
      bool created = ::mkdirat(parent, entry.Name.c_str(), 0777) == 0;
      if (!created) {
        struct stat info;
        if (errno != EEXIST || ::fstatat(parent, entry.Name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0)
          RaiseFileError("Could not create the folder", path, errno);
        if (S_ISLNK(info.st_mode)) {
          // A link where a folder belongs is replaced, never followed.
          if (::unlinkat(parent, entry.Name.c_str(), 0) != 0 || ::mkdirat(parent, entry.Name.c_str(), 0777) != 0)
            RaiseFileError("Could not create the folder", path, errno);
          created = true;
        } else if (!S_ISDIR(info.st_mode)) {
          RaiseFileError("Could not create the folder", path, EEXIST);
        }
      }
      const int fd = ::openat(parent, entry.Name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      if (fd < 0) RaiseFileError("Could not open the folder", path, errno);
      Log(created ? ulFolder : ulExistingFolder, path);
      folders.push_back({TFolderHandle(fd), path + PathDelim, entry.SubtreeEnd});
      continue;
    }

    std::string target = path;
    if (OnFile) OnFile(*this, target);
    if (target.empty()) continue;
    // A handler may move the file into another folder; that folder is its choice and is opened by name.
    const std::string targetFolder = ParentFolder(target);
    const std::string targetName = LastName(target);
    if (targetName.empty() || targetName == "." || targetName == "..")
      RaiseFileError("Could not create", target, EINVAL);
    TFolderHandle other;
    int dir = parent;
    if (targetFolder + PathDelim != folder.Path) {
      other = TFolderHandle(::open(targetFolder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
      if (other.Get() < 0) RaiseFileError("Could not open the folder", targetFolder, errno);
      dir = other.Get();
    }
    struct stat info;
    if (!FOverwrite && ::fstatat(dir, targetName.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0) continue;

    WriteFileAt(dir, targetName, target, [&](const TSetupPackage::TSink& sink) { FPackage->Inflate(entry, sink); }, fileTime);
    Log(ulFile, target);
  }
  // New files were not synced one by one; one pass makes the whole extraction durable.
  ::syncfs(folders.front().Handle.Get());
}

// ---- folders, keys, shortcuts

namespace {

// The folders of the path that are missing, the innermost first, and the first that exists.
std::vector<std::string> MissingFolders(const std::string& path, std::string& existing) {
  std::vector<std::string> missing;
  existing = path;
  while (!IsFolder(existing)) {
    missing.push_back(existing);
    const std::string parent = ParentFolder(existing);
    if (parent.empty() || parent == existing) {
      existing.clear();
      break;
    }
    existing = parent;
  }
  return missing;
}

bool MakeFolder(const std::string& path) { return ::mkdir(path.c_str(), 0777) == 0 || (errno == EEXIST && IsFolder(path)); }

}  // namespace

bool TInstaller::ForceLoggedDirectories(const std::string& folder, bool forced) {
  if (folder.empty()) return false;
  const std::string path = AbsoluteFolder(folder);
  std::string existing;
  const std::vector<std::string> missing = MissingFolders(path, existing);
  if (missing.empty()) {
    Log(forced ? ulFilesFolder : ulExistingFolder, path);
    return true;
  }
  if (!existing.empty()) Log(ulExistingFolder, existing);
  for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
    if (!MakeFolder(*it)) return false;
    Log(forced && *it == path ? ulFilesFolder : ulFolder, *it);
  }
  return true;
}

bool TInstaller::ForceSharedDirectories(const std::string& folder) {
  if (folder.empty()) return false;
  std::string existing;
  const std::vector<std::string> missing = MissingFolders(AbsoluteFolder(folder), existing);
  for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
    if (!MakeFolder(*it)) return false;
    Log(ulSharedFolder, *it);
  }
  return true;
}

void TInstaller::LogRegistryKey(TRegistryRoot root, const std::string& key) {
  const std::string path = !key.empty() && key[0] == '\\' ? key : "\\" + key;
  switch (root) {
    case TRegistryRoot::rrClassesRoot: Log(ulClassesKey, path); break;
    case TRegistryRoot::rrCurrentUser: Log(ulUserKey, path); break;
    case TRegistryRoot::rrLocalMachine: Log(ulMachineKey, path); break;
    default: break;
  }
}

void TInstaller::KeepEarlierFolders(const std::vector<std::string>& earlierLog) {
  // A folder the earlier installation made is there now, so this one logged it as existing: it is
  // still the installation's own, and goes with it.
  std::map<std::string, std::string*> named;
  for (std::string& line : FLog)
    if (!line.empty()) named.emplace(line.substr(1), &line);
  std::vector<std::string> kept;
  for (const std::string& line : earlierLog) {
    if (line.empty() || (line[0] != ulFolder && line[0] != ulSharedFolder)) continue;
    const auto [found, added] = named.emplace(line.substr(1), nullptr);
    if (added)
      kept.push_back(line);
    else if (found->second && (*found->second)[0] == ulExistingFolder)
      (*found->second)[0] = line[0];
  }
  FLog.insert(FLog.begin(), kept.begin(), kept.end());
}

bool TInstaller::CreateLoggedShortcut(const std::string& linkFile, const std::string& target,
                                      const std::string& iconName, const std::string& categories,
                                      const std::string& mimeTypes) {
  if (!CreateShellLink(linkFile, target, iconName, categories, mimeTypes)) return false;
  Log(ulFile, linkFile);
  return true;
}

// ---- the uninstaller

void TInstaller::RegisterUninstaller(const std::string& uninstallerPath, const std::string& keyName,
                                     const std::string& displayName, const std::string& productName) {
  // A key name that would leave the uninstall key is not recorded; the uninstaller still works.
  const std::string key = uninstallKey + keyName;
  const bool keyUsable = !keyName.empty() && IsAcceptableUninstallLine(std::string(1, ulMachineKey) + key);
  if (keyUsable) Log(ulMachineKey, key);

  {
    auto image = OpenRegularFile("/proc/self/exe");
    TSafeFileStream target(uninstallerPath, fmCreate);
    CopyImageForData(*image, target, true);
    TUninstallData data;
    data.Version = FPackage->GetVersion();
    data.Log = FLog;
    data.ProductName = productName;
    data.Write(target);
    MakeExecutable(target.GetHandle());
    target.Commit();
  }

  if (!keyUsable) return;
  try {
    TSettingsStore& store = FStores.Machine();
    const std::string parent = uninstallKey.substr(0, uninstallKey.size() - 1);
    for (const std::string& name : store.GetSubKeyNames(parent)) {
      const auto command = store.ReadString(parent + "\\" + name, "UninstallString");
      if (command && *command == uninstallerPath) store.DeleteKey(parent + "\\" + name);
    }
    store.WriteString(key, "DisplayName", displayName);
    store.WriteString(key, "UninstallString", uninstallerPath);
  } catch (const Exception&) {
    // The settings only list the product; the uninstaller is complete without them.
  }
}

}  // namespace zv
