#pragma once
// Installs a downloaded formula archive or single formula file into the public formula folder. The
// formula folder tree is scanned once when the installer is made: files at or below the public folder
// may be replaced, files elsewhere in the tree never are (they are listed in the log instead).
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "foundation/CommonClasses.h"
#include "foundation/GenUtils.h"

namespace zv {

class TInstallFolderLock;
class TZipEntry;

class TFormulaInstaller {
public:
  // The folders of the settings (Formula and FormulaPublic).
  TFormulaInstaller();
  // An installation that a killed process left part-way is finished or taken back first.
  TFormulaInstaller(const std::string& formulaFolder, const std::string& publicFolder);

  // Unpacks the archive by the fixed rules, logging each file in "Update.log" of the public folder, and
  // offers the log. An archive that cannot be read whole installs nothing (EZipError), and neither does
  // one with an entry that cannot be written (EWriteError, the files it would have replaced stay). A
  // read-only file is not replaced: it counts as skipped, with the reason in the log. A replaced file
  // keeps its permissions.
  void InstallArchive(const std::string& archivePath);
  // Copies the downloaded file into place under the name, which must be a plain formula file name; a
  // read-only file there is not replaced (ESafeSaveError).
  void InstallSingleFile(const std::string& downloadedPath, const std::string& fileName);

  int GetReplaced() const { return FReplaced; }
  int GetAdded() const { return FAdded; }
  int GetSkipped() const { return FSkipped; }
  std::string GetLogFileName() const;

  // Opens the log for the user when asked to; unset, nothing opens.
  std::function<void(const std::string& logFileName)> OnShowLog;

  // Tests only: called after each file of an archive is written aside (steps 1 to n) and after each is put
  // in its target's place (steps n + 1 to 2n).
  static void (*AfterInstallStep)(int step);

private:
  struct TPublicFile {
    std::string Name;    // as on disk
    std::string Folder;  // with its trailing delimiter
  };
  enum class TAnswer { None, ReplaceAll, SkipAll };

  void ScanFolders();
  void Scan(const std::string& folder, bool isPublic, int depth);
  // Makes the public folder, takes its lock (raising when another installer holds it) and settles what a
  // killed installation left.
  std::unique_ptr<TInstallFolderLock> LockPublicFolder();
  // Exact match first, then a unique match that ignores ASCII case; null when neither.
  const TPublicFile* FindPublic(const std::string& name) const;
  bool IsOtherFile(const std::string& name) const;
  bool AskReplace(const std::string& localPath, const TZipEntry& entry);

  std::string FFormulaFolder;
  std::string FPublicFolder;
  std::vector<TPublicFile> FPublicFiles;
  std::vector<std::string> FOtherFiles;  // sorted by their ASCII-folded form
  std::vector<std::string> FNotUpdated;
  int FReplaced = 0;
  int FAdded = 0;
  int FSkipped = 0;
  TAnswer FAnswer = TAnswer::None;
  TLogFile FLog;
};

// A plain name with a formula file extension (".zfm", ".zcl", ".zxf", ".zlb"): no separator, no control
// character, not "." or "..".
bool IsFormulaFileName(const std::string& name);

// Writes a file through a private temporary file in the folder (O_EXCL, 0600) that replaces the target
// only once complete and synced; a link at the target is replaced, never followed. The writer gets the
// descriptor; a failure removes the temporary file and leaves the target as it was. A modification time
// (seconds since the epoch) of 0 or less leaves the time of writing.
void WriteFileInFolder(const std::string& folder, const std::string& name, int64_t modificationTime,
                       const std::function<void(int fd)>& write);

// "%d/%d/%04d %d:%02d:%02d" of a date-time.
std::string FormatDateTimeText(TDateTime date);

}  // namespace zv
