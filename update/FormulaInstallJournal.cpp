/*
 * Keeps a commit of several files recoverable after the process dies. WriteInstallJournal stores a
 * direction and one record per file. RecoverInterruptedInstall later reads them back, replays each
 * record through Replay, sweeps the folder tree for leftover staging files and removes the journal
 * last. Both work through the descriptor of a TInstallFolderLock, so the caller must hold that
 * lock for the whole sequence. The disk is the only state shared between runs: Replay decides what
 * to do from which staging names still exist.
 */
#include "update/FormulaInstallJournal.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <memory>

#include "platform/FileDescriptor.h"
#include "platform/Stream.h"

namespace zv {
namespace {

// Thirteen characters long, so IsStagingFileName, which wants eighteen, does not match it and
// Sweep leaves the journal alone.
constexpr const char* JournalName = ".Zvdb-journal";
constexpr const char* JournalTempName = ".Zvdb-journal.new";
constexpr char JournalMagic[4] = {'Z', 'V', 'J', '1'};
// Written last, so a journal cut short is recognised by its missing end.
constexpr char JournalEnd[4] = {'E', 'N', 'D', '.'};
// Far beyond a journal of the largest archive; a larger one is not read.
constexpr off_t MaxJournalSize = off_t{64} << 20;
constexpr int MaxSweepDepth = 64;
constexpr size_t StagingDigits = 8;

bool IsPlainName(const std::string& name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
         name.find('\0') == std::string::npos;
}

// Length first as four bytes, lowest first, then the raw text: a length of 300 (0x012C) is written
// as 2C 01 00 00.
void PutText(std::string& out, const std::string& text) {
  const auto size = static_cast<uint32_t>(text.size());
  for (int i = 0; i < 4; ++i) out += static_cast<char>((size >> (8 * i)) & 0xFF);
  out += text;
}

bool GetText(const std::string& data, size_t& pos, std::string& text) {
  // Callers keep pos at or below data.size(), so this subtraction cannot wrap. Comparing what is
  // left, rather than adding size to pos, also keeps a huge stored length from overflowing.
  if (data.size() - pos < 4) return false;
  uint32_t size = 0;
  // Reads from the highest byte down: 2C 01 00 00 gives 0, 0, 1 and then 1 * 256 + 44 = 300.
  for (int i = 3; i >= 0; --i) size = (size << 8) | static_cast<unsigned char>(data[pos + static_cast<size_t>(i)]);
  pos += 4;
  if (data.size() - pos < size) return false;
  text.assign(data, pos, size);
  pos += size;
  return true;
}

std::string EncodeJournal(TInstallDirection direction, const std::vector<TInstallJournalRecord>& records) {
  std::string out(JournalMagic, sizeof JournalMagic);
  out += static_cast<char>(direction);
  for (const TInstallJournalRecord& record : records) {
    out += record.Replaces ? 'R' : 'A';
    PutText(out, record.Folder);
    PutText(out, record.Name);
    PutText(out, record.TempName);
    PutText(out, record.BackupName);
  }
  out.append(JournalEnd, sizeof JournalEnd);
  return out;
}

// False for anything but a whole journal whose names are all plain and whose staging names are ours.
bool DecodeJournal(const std::string& data, TInstallDirection& direction, std::vector<TInstallJournalRecord>& records) {
  // The shortest journal is 4 + 1 + 4 = 9 bytes; it holds no records and decodes successfully.
  if (data.size() < sizeof JournalMagic + 1 + sizeof JournalEnd ||
      std::memcmp(data.data(), JournalMagic, sizeof JournalMagic) != 0)
    return false;
  const char mark = data[sizeof JournalMagic];
  if (mark != static_cast<char>(TInstallDirection::Forward) && mark != static_cast<char>(TInstallDirection::Back))
    return false;
  direction = static_cast<TInstallDirection>(mark);
  size_t pos = sizeof JournalMagic + 1;
  const size_t end = data.size() - sizeof JournalEnd;
  if (std::memcmp(data.data() + end, JournalEnd, sizeof JournalEnd) != 0) return false;
  // The end marker is cut off so that a text with a wrong length cannot run into it.
  const std::string body = data.substr(0, end);
  while (pos < end) {
    TInstallJournalRecord record;
    const char kind = body[pos++];
    if ((kind != 'R' && kind != 'A') || !GetText(body, pos, record.Folder) || !GetText(body, pos, record.Name) ||
        !GetText(body, pos, record.TempName) || !GetText(body, pos, record.BackupName))
      return false;
    record.Replaces = kind == 'R';
    // Folder may hold several parts, so it is not checked here; OpenSubfolder checks it part by
    // part. When this returns false, records may already hold earlier entries, which the caller
    // must ignore.
    if (!IsPlainName(record.Name) || !IsStagingFileName(record.TempName) || !IsStagingFileName(record.BackupName))
      return false;
    records.push_back(std::move(record));
  }
  return true;
}

// The folder below the public folder, each step opened without following a link; -1 when it is gone or
// the path is not one an installer writes.
int OpenSubfolder(int publicFolder, const std::string& relative) {
  // A duplicate, because the loop closes each folder it leaves and the caller's descriptor must
  // stay open. An empty path returns this duplicate itself.
  int current = ::fcntl(publicFolder, F_DUPFD_CLOEXEC, 0);
  size_t start = 0;
  while (current >= 0 && start < relative.size()) {
    const size_t slash = relative.find('/', start);
    if (slash == std::string::npos) {
      ::close(current);
      return -1;  // always written with its trailing delimiter
    }
    // "Sub/Deeper/" gives "Sub" (start 0, slash 3), then "Deeper" (start 4, slash 10); start
    // becomes 11, the length, and the loop ends.
    const std::string part = relative.substr(start, slash - start);
    int next = -1;
    if (IsPlainName(part)) next = ::openat(current, part.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    ::close(current);
    current = next;
    start = slash + 1;
  }
  return current;
}

// Looks at the name itself, so a link with a missing target still counts as existing. A failed
// lookup for whatever reason counts as absent.
bool Exists(int folder, const std::string& name) {
  struct stat info;
  return ::fstatat(folder, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0;
}

// Replays one record in the journal's direction; true when it moved a file.
bool Replay(int publicFolder, TInstallDirection direction, const TInstallJournalRecord& record) {
  const TFileDescriptor folder(OpenSubfolder(publicFolder, record.Folder));
  if (folder.Get() < 0) return false;
  const int fd = folder.Get();
  bool changed = false;
  if (direction == TInstallDirection::Forward) {
    // Staged files are complete and synced before the journal is written; one still there was not yet
    // put in place.
    if (Exists(fd, record.TempName))
      changed = ::renameat(fd, record.TempName.c_str(), fd, record.Name.c_str()) == 0;
  } else if (Exists(fd, record.BackupName)) {
    // If the process died between linking the backup and renaming the staged file, both names are
    // the same file. rename then succeeds without doing anything, and the backup name is left for
    // Sweep.
    changed = ::renameat(fd, record.BackupName.c_str(), fd, record.Name.c_str()) == 0;
  } else if (!record.Replaces && !Exists(fd, record.TempName)) {
    // An added file that was put in place goes again.
    changed = ::unlinkat(fd, record.Name.c_str(), 0) == 0;
  }
  ::fsync(fd);
  return changed;
}

// Removes this user's staging files from the folder and its subfolders; links are neither followed nor
// removed.
bool Sweep(int folder, int depth) {
  if (depth > MaxSweepDepth) return false;
  // Opened anew rather than duplicated: a duplicate would share its read position with the
  // caller's descriptor. closedir closes this one and leaves folder open.
  const int copy = ::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (copy < 0) return false;
  std::unique_ptr<DIR, int (*)(DIR*)> dir(::fdopendir(copy), &::closedir);
  if (!dir) {
    ::close(copy);
    return false;
  }
  bool changed = false;
  while (const dirent* item = ::readdir(dir.get())) {
    const std::string name = item->d_name;
    if (name == "." || name == "..") continue;
    struct stat info;
    if (::fstatat(folder, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (S_ISDIR(info.st_mode)) {
      // O_NOFOLLOW also refuses a folder that was exchanged for a link after the check above.
      const TFileDescriptor sub(::openat(folder, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
      if (sub.Get() >= 0 && Sweep(sub.Get(), depth + 1)) changed = true;
    } else if (S_ISREG(info.st_mode) && info.st_uid == ::geteuid() &&
               (IsStagingFileName(name) || (depth == 0 && name == JournalTempName))) {
      if (::unlinkat(folder, name.c_str(), 0) == 0) changed = true;
    }
  }
  if (changed) ::fsync(folder);
  return changed;
}

}  // namespace

bool IsStagingFileName(const std::string& name) {
  constexpr size_t prefix = 6;  // ".Zvdb-"
  // 6 + 8 + 4 = 18 characters. Checking the length first keeps the indexing below in range.
  if (name.size() != prefix + StagingDigits + 4 || name.compare(0, prefix, ".Zvdb-") != 0) return false;
  for (size_t i = prefix; i < prefix + StagingDigits; ++i)
    if (!((name[i] >= '0' && name[i] <= '9') || (name[i] >= 'a' && name[i] <= 'z'))) return false;
  const std::string extension = name.substr(prefix + StagingDigits);
  return extension == ".tmp" || extension == ".old";
}

// The extension must be ".tmp" or ".old", otherwise IsStagingFileName rejects the name and neither
// recovery nor the sweep will accept it.
std::string MakeStagingFileName(const char* extension) {
  static const char digits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
  uint8_t bytes[StagingDigits] = {};
  if (::getrandom(bytes, sizeof bytes, 0) != static_cast<ssize_t>(sizeof bytes)) {
    // Only the name's uniqueness rests on these bytes; O_EXCL keeps the file private all the same.
    const uint64_t fallback = static_cast<uint64_t>(std::time(nullptr)) ^ static_cast<uint64_t>(::getpid()) << 20;
    std::memcpy(bytes, &fallback, sizeof bytes);
  }
  std::string name = ".Zvdb-";
  // The remainder picks the digit: byte 46 gives 46 - 36 = 10, an "a".
  for (const uint8_t b : bytes) name += digits[b % 36];
  return name + extension;
}

TInstallFolderLock::TInstallFolderLock(const std::string& publicFolder)
    : FFolder(::open(publicFolder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {
  // LOCK_NB makes a second installer fail at once instead of waiting. The folder stays open even
  // then, so a caller can tell a busy folder from one that could not be opened.
  FHeld = FFolder >= 0 && ::flock(FFolder, LOCK_EX | LOCK_NB) == 0;
}

TInstallFolderLock::~TInstallFolderLock() {
  if (FFolder >= 0) ::close(FFolder);  // closing releases the lock
}

void WriteInstallJournal(const TInstallFolderLock& lock, TInstallDirection direction,
                         const std::vector<TInstallJournalRecord>& records) {
  const std::string bytes = EncodeJournal(direction, records);
  const int folder = lock.Folder();
  ::unlinkat(folder, JournalTempName, 0);
  const TFileDescriptor file(
      ::openat(folder, JournalTempName, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  // Takes the error as an argument because the unlink may change errno. A journal already in place
  // is untouched, since only the new file is removed.
  auto fail = [&](int error) {
    ::unlinkat(folder, JournalTempName, 0);
    throw EWriteError("Could not write '" + std::string(JournalName) + "'. " + SystemErrorText(error));
  };
  if (file.Get() < 0) fail(errno);
  for (size_t done = 0; done < bytes.size();) {
    const ssize_t n = ::write(file.Get(), bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    // A write that makes no progress is reported as a full disk instead of looping forever.
    if (n <= 0) fail(n < 0 ? errno : ENOSPC);
    done += static_cast<size_t>(n);
  }
  // The content must reach the disk before the rename, or a crash could leave the journal's name
  // on an incomplete file. The rename swaps old for new in one step, so turning Forward into Back
  // never leaves a moment without a journal.
  if (::fsync(file.Get()) != 0) fail(errno);
  if (::renameat(folder, JournalTempName, folder, JournalName) != 0) fail(errno);
  ::fsync(folder);
}

// Call this only once the targets are settled, since afterwards nothing tells the next installer
// how to go on. A journal that does not exist is no error.
void RemoveInstallJournal(const TInstallFolderLock& lock) {
  ::unlinkat(lock.Folder(), JournalName, 0);
  ::fsync(lock.Folder());
}

bool RecoverInterruptedInstall(const TInstallFolderLock& lock) {
  if (!lock.Held()) return false;
  const int folder = lock.Folder();
  bool changed = false;
  // O_NONBLOCK keeps the open from hanging on a pipe of this name; the S_ISREG check then leaves
  // its data unread.
  const TFileDescriptor journal(::openat(folder, JournalName, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (journal.Get() >= 0) {
    struct stat info;
    std::string data;
    if (::fstat(journal.Get(), &info) == 0 && S_ISREG(info.st_mode) && info.st_size <= MaxJournalSize) {
      data.resize(static_cast<size_t>(info.st_size));
      size_t done = 0;
      while (done < data.size()) {
        const ssize_t n = ::read(journal.Get(), data.data() + done, data.size() - done);
        if (n < 0 && errno == EINTR) continue;
        // A read that stops early keeps what arrived, and DecodeJournal judges whether it is
        // whole.
        if (n <= 0) break;
        done += static_cast<size_t>(n);
      }
      data.resize(done);
    }
    TInstallDirection direction = TInstallDirection::Forward;
    std::vector<TInstallJournalRecord> records;
    // A journal that cannot be read leaves the targets as they are; the sweep still clears the rest.
    if (DecodeJournal(data, direction, records))
      for (const TInstallJournalRecord& record : records)
        if (Replay(folder, direction, record)) changed = true;
  }
  // Every target is settled before the staging files and then the journal go.
  if (Sweep(folder, 0)) changed = true;
  // Removed last, so a process killed during the replay or the sweep leaves the journal for the
  // next run. One that could not be decoded goes as well.
  if (journal.Get() >= 0) {
    RemoveInstallJournal(lock);
    changed = true;
  }
  return changed;
}

}  // namespace zv
