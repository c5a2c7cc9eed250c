#pragma once
// What makes an archive installation whole even when the process is killed: the files are written beside
// their targets under hidden staging names, a journal listing them is put in the public folder before the
// first one replaces its target, and the next installer finishes the commit the journal describes (or
// takes it back, when the journal says the commit was being undone) and removes every staging file left.
// One installer at a time works on a public folder: it holds the folder's lock.
#include <string>
#include <vector>

namespace zv {

struct TInstallJournalRecord {
  std::string Folder;      // relative to the public folder: "" or "Sub/Deeper/"
  std::string Name;        // the target's name in that folder
  std::string TempName;    // the staged file
  std::string BackupName;  // the replaced file's second name while the commit runs
  bool Replaces = false;   // the target existed when the file was staged
};

// The direction an interrupted commit goes at recovery.
enum class TInstallDirection : char { Forward = 'F', Back = 'B' };

// ".Zvdb-" with eight digits or lower-case letters, then ".tmp" (a staged file) or ".old" (a backup).
bool IsStagingFileName(const std::string& name);
std::string MakeStagingFileName(const char* extension);

// The public folder opened and locked for one installer; Held is false when another holds it or the
// folder cannot be opened.
class TInstallFolderLock {
public:
  explicit TInstallFolderLock(const std::string& publicFolder);
  ~TInstallFolderLock();
  TInstallFolderLock(const TInstallFolderLock&) = delete;
  TInstallFolderLock& operator=(const TInstallFolderLock&) = delete;
  bool Held() const { return FHeld; }
  int Folder() const { return FFolder; }

private:
  int FFolder = -1;
  bool FHeld = false;
};

// Replaces the journal as a whole (written aside, synced, renamed); raises EWriteError.
void WriteInstallJournal(const TInstallFolderLock& lock, TInstallDirection direction,
                         const std::vector<TInstallJournalRecord>& records);
void RemoveInstallJournal(const TInstallFolderLock& lock);

// Under the lock: completes or undoes the commit a journal describes, then removes the staging files of
// this user in the public folder tree (never through a link) and the journal. True when it changed
// anything.
bool RecoverInterruptedInstall(const TInstallFolderLock& lock);

}  // namespace zv
