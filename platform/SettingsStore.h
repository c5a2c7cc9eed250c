#pragma once
// The program's settings store: a tree of keys holding named 32-bit integer, string and binary values,
// kept in one private file. It takes the place of the per-user registry.
//
// Keys are paths with "\" separators; key paths and value names compare without case (ASCII only)
// and keep the spelling they were created with. Writes are collected while an update is open and are
// committed at its outermost end (a write outside any update commits at once): the commit takes an
// advisory lock, re-reads the file, replays this store's changes on top of it, writes a temporary
// file, syncs it and renames it over the store (over its target, when the store is a symbolic link). Two
// processes that change different values therefore keep each other's changes. Reading never writes
// anything; a folder that exists keeps its rights, one the store makes is private. A file far beyond what
// the program writes (above 16 MiB, or keys that would take more than a few times its size in memory) is
// read as damaged, and set aside at the next commit; a commit that would write such a file is refused and
// leaves the file as it was.
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/Exception.h"

namespace zv {

class ESettingsStoreError : public Exception {
public:
  using Exception::Exception;
};

enum class TSettingKind : std::uint8_t { skInteger = 1, skString = 2, skBinary = 3 };

struct TSettingValue {
  TSettingKind Kind = TSettingKind::skInteger;
  std::int32_t Integer = 0;
  std::string Bytes;  // string or binary data
};

// Where the stores report a problem the user should hear of (a damaged file set aside, a failed save);
// without one installed a line goes to standard error. Called from any thread.
class ISettingsReporter {
public:
  virtual ~ISettingsReporter() = default;
  virtual void ReportProblem(const std::string& message) = 0;
};

// Returns the reporter it replaces; the installer keeps its object alive until it is replaced.
ISettingsReporter* InstallSettingsReporter(ISettingsReporter* reporter);

class TSettingsStore {
public:
  explicit TSettingsStore(std::string fileName);
  ~TSettingsStore();
  TSettingsStore(const TSettingsStore&) = delete;
  TSettingsStore& operator=(const TSettingsStore&) = delete;

  // $XDG_CONFIG_HOME/zarvex-orbita/registry, with $HOME/.config when the variable is unset or relative.
  static std::string DefaultFileName();
  // The process-wide store on DefaultFileName(); it follows the environment when that name changes.
  static TSettingsStore& Default();
  // Passes a problem with the settings to the installed reporter.
  static void ReportProblem(const std::string& message);

  const std::string& FileName() const { return FFileName; }

  // Reads see the file's current contents together with this store's uncommitted changes.
  bool KeyExists(const std::string& key);
  bool ValueExists(const std::string& key, const std::string& name);
  std::optional<TSettingValue> ReadValue(const std::string& key, const std::string& name);
  // Empty when the value is missing or of another kind.
  std::optional<std::int32_t> ReadInteger(const std::string& key, const std::string& name);
  std::optional<std::string> ReadString(const std::string& key, const std::string& name);
  std::optional<std::string> ReadBinary(const std::string& key, const std::string& name);
  std::vector<std::string> GetSubKeyNames(const std::string& key);   // direct children, stored spelling
  std::vector<std::string> GetValueNames(const std::string& key);

  // Writes create the key and its parents. Each raises ESettingsStoreError when it commits and fails (also
  // when the file would become one the store reads as damaged), or when the key is nested deeper than 32
  // levels (a file holding such a key is read as damaged).
  void CreateKey(const std::string& key);
  void WriteInteger(const std::string& key, const std::string& name, std::int32_t value);
  void WriteString(const std::string& key, const std::string& name, const std::string& value);
  void WriteBinary(const std::string& key, const std::string& name, const std::string& value);
  void DeleteValue(const std::string& key, const std::string& name);
  void DeleteKey(const std::string& key);  // with all its subkeys

  // Removes the file, its lock file and, when that leaves it empty, its folder, once the file holds
  // no key at all (changes not yet committed are committed first). A store kept as a link stays.
  // Returns whether the file is gone.
  bool RemoveFileIfEmpty();

  // Updates nest; the outermost EndUpdate commits. A failed commit raises and drops the changes.
  void BeginUpdate();
  void EndUpdate();
  // Closes an update on a way out by exception: its changes stay pending for the next commit.
  void AbandonUpdate() noexcept;
  void Commit();

  // Folds a key path: ASCII lower case, "\" runs collapsed, no leading or trailing "\".
  static std::string NormalizeKey(const std::string& key);

private:
  struct TTree;
  struct TChange;

  void Refresh();
  void Record(TChange change);
  void CommitLocked();

  std::string FFileName;
  std::recursive_mutex FLock;  // guards everything below
  std::unique_ptr<TTree> FTree;  // file contents + pending changes
  std::vector<TChange> FPending;
  int FUpdateCount = 0;
  bool FFileSeen = false;  // identity of the file the tree was read from
  std::uint64_t FFileDevice = 0, FFileInode = 0, FFileSize = 0;
  std::int64_t FFileTimeSec = 0, FFileTimeNsec = 0;
  bool FDamageReported = false;
};

}  // namespace zv
