#include "update/FormulaInstaller.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <map>
#include <memory>
#include <set>

#include "foundation/CommonUtils.h"
#include "foundation/GenClasses.h"
#include "foundation/entries/GenFormulaRatings.h"
#include "framework/AdvMessageHook.h"
#include "framework/GenSetup.h"
#include "installer/SetupData.h"
#include "platform/AsciiText.h"
#include "platform/FileDescriptor.h"
#include "update/FormulaInstallJournal.h"
#include "update/FormulaZip.h"

namespace zv {
namespace {

constexpr const char* LogFileName = "Update.log";
constexpr int MaxScanDepth = 64;

[[noreturn]] void RaiseFileError(const std::string& what, const std::string& path, int error) {
  throw EWriteError(what + " '" + path + "'. " + SystemErrorText(error));
}

void WriteAll(int fd, const uint8_t* data, size_t size, const std::string& path) {
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) RaiseFileError("Could not write", path, n < 0 ? errno : ENOSPC);
    data += n;
    size -= static_cast<size_t>(n);
  }
}

std::string FoldedName(const std::string& name) { return LowerAscii(name); }

std::string ReplaceControlCharacters(std::string text) {
  for (char& c : text)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
  return text;
}

}  // namespace

bool IsFormulaFileName(const std::string& name) {
  if (name.empty() || name == "." || name == ".." || name.size() > 255) return false;
  for (const char c : name)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F || c == '/' || c == '\\') return false;
  const size_t dot = name.rfind('.');
  if (dot == std::string::npos) return false;
  const std::string extension = name.substr(dot);
  for (const char* known : {".zfm", ".zcl", ".zxf", ".zlb"})
    if (SameTextAscii(extension, known)) return true;
  return false;
}

std::string FormatDateTimeText(TDateTime date) {
  const int64_t seconds = static_cast<int64_t>((date - static_cast<int64_t>(date)) * 86400.0 + 0.5) % 86400;
  char time[32];
  std::snprintf(time, sizeof time, " %d:%02d:%02d", static_cast<int>(seconds / 3600),
                static_cast<int>(seconds / 60 % 60), static_cast<int>(seconds % 60));
  return FormatDateNumeric(date) + time;
}

namespace {

// A file written beside its target under a private temporary name, then put in the target's place;
// until Finish it can be taken back, with the file it replaced.
class TStagedFile {
public:
  TStagedFile(const std::string& folder, const std::string& name)
      : FName(name), FTarget(JoinPath(folder, name)), FDir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {
    if (FDir.Get() < 0) RaiseFileError("Could not open the folder", folder, errno);
  }
  ~TStagedFile() {
    if (!FTempName.empty()) ::unlinkat(FDir.Get(), FTempName.c_str(), 0);
  }
  TStagedFile(const TStagedFile&) = delete;
  TStagedFile& operator=(const TStagedFile&) = delete;

  // The new file keeps the permissions of a regular file it replaces; an added one gets 0644.
  void Write(int64_t modificationTime, const std::function<void(int fd)>& write) {
    struct stat old;
    FReplaces = ::fstatat(FDir.Get(), FName.c_str(), &old, AT_SYMLINK_NOFOLLOW) == 0;
    const mode_t mode = FReplaces && S_ISREG(old.st_mode) ? (old.st_mode & 0777) : 0644;
    int fd = -1;
    for (int attempt = 0; fd < 0; ++attempt) {
      FTempName = MakeStagingFileName(".tmp");
      fd = ::openat(FDir.Get(), FTempName.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
      if (fd < 0 && (errno != EEXIST || attempt >= 100)) {
        FTempName.clear();
        RaiseFileError("Could not create", FTarget, errno);
      }
    }
    FStagedName = FTempName;
    FPlannedBackup = MakeStagingFileName(".old");
    TFileDescriptor file(fd);
    write(fd);
    if (modificationTime > 0) {
      const timespec times[2] = {{0, UTIME_NOW}, {static_cast<time_t>(modificationTime), 0}};
      ::futimens(fd, times);
    }
    if (::fchmod(fd, mode) != 0 || ::fsync(fd) != 0) RaiseFileError("Could not write", FTarget, errno);
  }

  // Puts the written file in the target's place; with keepOld the file it replaces stays under a second
  // link until Finish, so that Undo can put it back.
  void Commit(bool keepOld) {
    if (keepOld) {
      if (::linkat(FDir.Get(), FName.c_str(), FDir.Get(), FPlannedBackup.c_str(), 0) == 0)
        FBackupName = FPlannedBackup;
      else if (errno != ENOENT)
        RaiseFileError("Could not create", FTarget, errno);
    }
    // rename replaces a link at the target itself, never the file it points to.
    if (::renameat(FDir.Get(), FTempName.c_str(), FDir.Get(), FName.c_str()) != 0) {
      const int error = errno;
      if (!FBackupName.empty()) ::unlinkat(FDir.Get(), FBackupName.c_str(), 0);
      FBackupName.clear();
      RaiseFileError("Could not create", FTarget, error);
    }
    FTempName.clear();
    FCommitted = true;
  }

  // Takes a commit back: the replaced file returns, an added one goes.
  void Undo() {
    if (!FCommitted) return;
    if (!FBackupName.empty())
      ::renameat(FDir.Get(), FBackupName.c_str(), FDir.Get(), FName.c_str());
    else
      ::unlinkat(FDir.Get(), FName.c_str(), 0);
    FBackupName.clear();
    FCommitted = false;
  }

  void Finish() {
    if (!FBackupName.empty()) ::unlinkat(FDir.Get(), FBackupName.c_str(), 0);
    FBackupName.clear();
    ::fsync(FDir.Get());
  }

  // What a journal needs to finish or take back the commit of this file.
  TInstallJournalRecord JournalRecord(const std::string& folder) const {
    return {folder, FName, FStagedName, FPlannedBackup, FReplaces};
  }

private:
  std::string FName;
  std::string FTarget;
  TFileDescriptor FDir;
  std::string FTempName;       // written, not yet in place
  std::string FStagedName;     // the name it was written under
  std::string FPlannedBackup;  // the name the replaced file gets while the commit runs
  std::string FBackupName;     // the replaced file, until Finish
  bool FReplaces = false;
  bool FCommitted = false;
};

}  // namespace

void WriteFileInFolder(const std::string& folder, const std::string& name, int64_t modificationTime,
                       const std::function<void(int fd)>& write) {
  TStagedFile file(folder, name);
  file.Write(modificationTime, write);
  file.Commit(false);
  file.Finish();
}

// ---- TFormulaInstaller

TFormulaInstaller::TFormulaInstaller()
    : TFormulaInstaller(ConfigManager().Folder->GetFolder(fkFormula), ConfigManager().Folder->GetFolder(fkFormulaPublic)) {}

TFormulaInstaller::TFormulaInstaller(const std::string& formulaFolder, const std::string& publicFolder)
    : FFormulaFolder(formulaFolder.empty() ? std::string() : AddTrailingDelimiter(formulaFolder)),
      FPublicFolder(publicFolder.empty() ? std::string() : AddTrailingDelimiter(publicFolder)),
      FLog(FPublicFolder.empty() ? std::string() : FPublicFolder + LogFileName) {
  if (FPublicFolder.empty()) throw Exception("The folder for public formulas is not set.");
  {
    // An installation killed part-way is settled before the files are looked at.
    const TInstallFolderLock lock(FPublicFolder);
    RecoverInterruptedInstall(lock);
  }
  ScanFolders();
}

void TFormulaInstaller::ScanFolders() {
  FPublicFiles.clear();
  FOtherFiles.clear();
  if (!FFormulaFolder.empty()) Scan(FFormulaFolder, FFormulaFolder == FPublicFolder, 0);
  // A public folder outside the formula tree holds public files all the same.
  if (FFormulaFolder.empty() || FPublicFolder.compare(0, FFormulaFolder.size(), FFormulaFolder) != 0)
    Scan(FPublicFolder, true, 0);
  std::sort(FOtherFiles.begin(), FOtherFiles.end(),
            [](const std::string& a, const std::string& b) { return FoldedName(a) < FoldedName(b); });
}

std::unique_ptr<TInstallFolderLock> TFormulaInstaller::LockPublicFolder() {
  std::filesystem::create_directories(FPublicFolder);
  auto lock = std::make_unique<TInstallFolderLock>(FPublicFolder);
  if (lock->Folder() < 0) RaiseFileError("Could not open the folder", FPublicFolder, errno);
  if (!lock->Held()) throw Exception("Another update of the public formulas is running.");
  // Another program may have been killed installing since this installer looked.
  if (RecoverInterruptedInstall(*lock)) ScanFolders();
  return lock;
}

void (*TFormulaInstaller::AfterInstallStep)(int step) = nullptr;

std::string TFormulaInstaller::GetLogFileName() const { return FLog.GetFileName(); }

void TFormulaInstaller::Scan(const std::string& folder, bool isPublic, int depth) {
  if (depth > MaxScanDepth) return;
  std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(folder.c_str()), &::closedir);
  if (!dir) return;
  while (dirent* item = ::readdir(dir.get())) {
    const std::string name = item->d_name;
    // Hidden names are not seen, as "." and ".." are not.
    if (name.empty() || name[0] == '.') continue;
    struct stat info;
    if (::fstatat(::dirfd(dir.get()), name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (S_ISDIR(info.st_mode)) {
      const std::string sub = folder + name + "/";
      Scan(sub, isPublic || sub == FPublicFolder, depth + 1);
    } else if (S_ISREG(info.st_mode)) {
      if (isPublic)
        FPublicFiles.push_back({name, folder});
      else
        FOtherFiles.push_back(name);
    }
  }
}

const TFormulaInstaller::TPublicFile* TFormulaInstaller::FindPublic(const std::string& name) const {
  const TPublicFile* found = nullptr;
  int folded = 0;
  for (const TPublicFile& file : FPublicFiles) {
    if (file.Name == name) return &file;
    if (SameTextAscii(file.Name, name) && folded++ == 0) found = &file;
  }
  return folded == 1 ? found : nullptr;
}

bool TFormulaInstaller::IsOtherFile(const std::string& name) const {
  const std::string key = FoldedName(name);
  const auto [first, last] = std::equal_range(
      FOtherFiles.begin(), FOtherFiles.end(), key,
      [](const std::string& a, const std::string& b) { return FoldedName(a) < FoldedName(b); });
  if (first == last) return false;
  // Several spellings that fold alike count only when one is exact.
  return last - first == 1 || std::find(first, last, name) != last;
}

bool TFormulaInstaller::AskReplace(const std::string& localPath, const TZipEntry& entry) {
  if (FAnswer == TAnswer::ReplaceAll) return true;
  if (FAnswer == TAnswer::SkipAll) return false;
  struct stat info{};
  ::lstat(localPath.c_str(), &info);
  const std::string text =
      "A formula file on your computer is newer than the corresponding file\rfrom the online formula library.\r\r"
      "Do you want to replace your file\r\r" +
      AbbreviateFolder(localPath) + "\r" + std::to_string(info.st_size) + " bytes\r" +
      FormatDateTimeText(UnixTimeToDateTime(info.st_mtime)) + "\r\rwith this file from the online formula library?\r\r" +
      entry.GetFileName() + "\r" + std::to_string(entry.GetSize()) + " bytes\r" + FormatDateTimeText(entry.GetDate());
  switch (AdvMessageDlg(text, mtConfirmation, MsgDlgButtons({mbYes, mbNo, mbNoToAll, mbYesToAll}), 0)) {
    case mrYesToAll:
      FAnswer = TAnswer::ReplaceAll;
      return true;
    case mrYes:
      return true;
    case mrNoToAll:
      FAnswer = TAnswer::SkipAll;
      return false;
    default:
      return false;
  }
}

void TFormulaInstaller::InstallArchive(const std::string& archivePath) {
  FLog.Clear();
  FLog.Add("; Formula update log on " + FormatDateTimeText(UnixTimeToDateTime(std::time(nullptr))) + ":");
  FLog.AddBlankLine();
  FReplaced = FAdded = FSkipped = 0;
  FAnswer = TAnswer::None;
  FNotUpdated.clear();

  const std::unique_ptr<TInstallFolderLock> lock = LockPublicFolder();
  TFileStream archive(archivePath, WithShareDenyWrite(fmOpenRead));
  TZipReader reader(archive);
  reader.CheckAll();

  // Every entry is decided first, each target once: a later entry of the same name only brings its data.
  struct TPlanned {
    const TZipEntry* Entry;
    std::string Folder;
    std::string Name;
    bool Replaces;
  };
  std::vector<TPlanned> installs;
  std::vector<std::string> logLines;
  std::map<std::string, int> decided;  // target path -> index in installs, -1 when skipped
  std::set<std::string> others;         // folded names found outside the public folder
  for (int i = 0; i < reader.Count(); ++i) {
    const TZipEntry& entry = reader.Entries(i);
    if (entry.IsFolder()) continue;
    const std::string& name = entry.GetFileName();
    if (IsOtherFile(name)) {
      if (others.insert(FoldedName(name)).second) {
        FNotUpdated.push_back(name);
        ++FSkipped;
      }
      continue;
    }
    const TPublicFile* local = FindPublic(name);
    const std::string folder = local ? local->Folder : FPublicFolder;
    const std::string target = local ? local->Folder + local->Name : FPublicFolder + name;
    if (const auto seen = decided.find(target); seen != decided.end()) {
      if (seen->second >= 0) installs[static_cast<size_t>(seen->second)].Entry = &entry;
      continue;
    }
    bool install = true;
    if (target == GetLogFileName()) {
      install = false;  // the log of this installation is never replaced
    } else if (local && IsReadOnlyFile(target)) {
      // As the editor treats it: a file the user made read-only is not replaced.
      decided.emplace(target, -1);
      logLines.push_back(name + " [skipped] " + ReadOnlyFileMessage(target));
      ++FSkipped;
      continue;
    } else if (local) {
      struct stat info{};
      const bool newer = ::lstat(target.c_str(), &info) == 0 && info.st_mtime > DateTimeToUnixTime(entry.GetDate());
      install = !newer || AskReplace(target, entry);
    }
    if (!install) {
      decided.emplace(target, -1);
      logLines.push_back(name + " [skipped]");
      ++FSkipped;
      continue;
    }
    decided.emplace(target, static_cast<int>(installs.size()));
    installs.push_back({&entry, folder, local ? local->Name : name, local != nullptr});
    logLines.push_back(name + (local ? " [replaced]" : " [added]"));
    ++(local ? FReplaced : FAdded);
  }

  // All files are written beside their targets before any replaces one; a failure puts back what was
  // replaced, so the archive installs whole or not at all. The journal written in between lets the next
  // installer finish the commit when this process dies during it.
  std::vector<std::unique_ptr<TStagedFile>> staged;
  const TPlanned* current = nullptr;
  std::vector<TInstallJournalRecord> records;
  bool journaled = false;
  int step = 0;
  try {
    for (const TPlanned& planned : installs) {
      current = &planned;
      const std::string path = JoinPath(planned.Folder, planned.Name);
      staged.push_back(std::make_unique<TStagedFile>(planned.Folder, planned.Name));
      staged.back()->Write(DateTimeToUnixTime(planned.Entry->GetDate()), [&](int fd) {
        planned.Entry->Extract([&](const uint8_t* data, size_t size) { WriteAll(fd, data, size, path); });
      });
      if (AfterInstallStep) AfterInstallStep(++step);
    }
    for (size_t i = 0; i < staged.size(); ++i)
      records.push_back(staged[i]->JournalRecord(installs[i].Folder.substr(FPublicFolder.size())));
    WriteInstallJournal(*lock, TInstallDirection::Forward, records);
    journaled = true;
    for (size_t i = 0; i < staged.size(); ++i) {
      current = &installs[i];
      staged[i]->Commit(true);
      if (AfterInstallStep) AfterInstallStep(++step);
    }
  } catch (const std::exception& error) {
    if (journaled) {
      // Killed while undoing, the next installer goes on undoing.
      try {
        WriteInstallJournal(*lock, TInstallDirection::Back, records);
      } catch (const std::exception&) {
      }
    }
    for (auto file = staged.rbegin(); file != staged.rend(); ++file) (*file)->Undo();
    if (journaled) RemoveInstallJournal(*lock);
    FReplaced = FAdded = FSkipped = 0;
    FNotUpdated.clear();
    FLog.Add(current->Entry->GetFileName() + " [not installed] " + error.what());
    FLog.AddBlankLine();
    FLog.Add("; No file was installed.");
    throw;
  }
  for (const auto& file : staged) file->Finish();
  if (journaled) RemoveInstallJournal(*lock);

  for (const std::string& line : logLines) FLog.Add(line);
  if (!FNotUpdated.empty()) {
    FLog.AddBlankLine();
    FLog.Add("; Files not updated because they are already installed, but not in the public formula folder:");
    for (const std::string& name : FNotUpdated) FLog.Add(ReplaceControlCharacters(name));
  }
  const std::string summary = "Your formulas have been updated successfully.\r\rReplaced: " + std::to_string(FReplaced) +
                              " files\rAdded: " + std::to_string(FAdded) + " files\rSkipped: " +
                              std::to_string(FSkipped) + " files\r\rWould you like to see a detailed log file?";
  if (AdvMessageDlg(summary, mtConfirmation, MsgDlgButtons({mbYes, mbNo}), 0) == mrYes && OnShowLog)
    OnShowLog(GetLogFileName());
  // The shared "Ratings.txt" may have come with the archive.
  FormulaRatings().Reload();
}

void TFormulaInstaller::InstallSingleFile(const std::string& downloadedPath, const std::string& fileName) {
  if (!IsFormulaFileName(fileName)) throw Exception("Invalid formula file name '" + ReplaceControlCharacters(fileName) + "'.");
  if (IsOtherFile(fileName)) {
    AdvMessageDlg("The file '" + fileName + "' could not be updated because it is\r" +
                      "already installed, but not in the public formula folder.",
                  mtWarning, MsgDlgButtons({mbOK}), 0);
    return;
  }
  const std::unique_ptr<TInstallFolderLock> lock = LockPublicFolder();
  std::string folder = FPublicFolder, name = fileName;
  if (const TPublicFile* local = FindPublic(fileName)) {
    folder = local->Folder;
    name = local->Name;
  }
  // As the editor treats it: a file the user made read-only is not replaced.
  if (IsReadOnlyFile(JoinPath(folder, name))) throw ESafeSaveError(ReadOnlyFileMessage(JoinPath(folder, name)));
  TFileDescriptor source(::open(downloadedPath.c_str(), O_RDONLY | O_CLOEXEC));
  if (source.Get() < 0) throw EFOpenError("Cannot open file \"" + downloadedPath + "\". " + SystemErrorText(errno));
  const std::string path = JoinPath(folder, name);
  WriteFileInFolder(folder, name, 0, [&](int fd) {
    uint8_t buffer[65536];
    for (;;) {
      const ssize_t n = ::read(source.Get(), buffer, sizeof buffer);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) RaiseFileError("Could not read", downloadedPath, errno);
      if (n == 0) break;
      WriteAll(fd, buffer, static_cast<size_t>(n), path);
    }
  });
  AdvMessageDlg("The file '" + fileName + "' has been installed successfully.", mtInformation, MsgDlgButtons({mbOK}), 0);
}

}  // namespace zv
