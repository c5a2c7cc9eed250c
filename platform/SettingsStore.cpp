#include "platform/SettingsStore.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <map>
#include <string_view>
#include <utility>

#include "platform/AsciiText.h"
#include "platform/FileDescriptor.h"
#include "platform/FilePaths.h"
#include "platform/Hook.h"
#include "platform/UserFolders.h"

namespace zv {

namespace {

// File layout: the magic, a 32-bit key count, then per key its path, a 32-bit value count and the
// values (kind byte, name, then a 32-bit integer or a length-prefixed byte string), then the end mark.
// Numbers are little-endian; texts are a 32-bit length followed by the bytes.
constexpr char kMagic[8] = {'Z', 'V', 'R', 'E', 'G', 'S', 'T', '1'};
constexpr char kEndMark[4] = {'E', 'N', 'D', '.'};
// Far beyond any file the program or its installer writes (tens of kilobytes): a larger one is read as
// damaged and set aside.
constexpr std::uint64_t kMaxFileSize = 16u << 20;
// Deeper than any key the program or its installer writes; a file with a deeper key is damaged.
constexpr std::size_t kMaxKeyDepth = 32;
// What a key and a value cost in memory besides their names and data (map node, strings, value). A file
// whose tree would hold more than a few times its size, as tiny keys in their millions would, is damaged.
// The floor holds the largest file the program writes itself: the render queue's 65,536 jobs, three
// short values each, take about 25 MB from a file of under 5 MB.
constexpr std::size_t kKeyCost = 160;
constexpr std::size_t kValueCost = 112;
constexpr std::size_t kHeldPerFileByte = 4;
constexpr std::size_t kHeldFloor = 32u << 20;

// What the keys of a file of fileSize bytes may hold in memory before the file counts as damaged.
std::size_t HeldBudget(std::size_t fileSize) { return kHeldPerFileByte * fileSize + kHeldFloor; }
std::size_t KeyHeld(std::string_view name) { return kKeyCost + name.size(); }
std::size_t ValueHeld(std::string_view name) { return kValueCost + name.size(); }

// Orders names as the store compares them: ASCII case folded.
struct TFoldedLess {
  using is_transparent = void;
  bool operator()(std::string_view a, std::string_view b) const {
    const std::size_t n = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < n; ++i) {
      const char x = LowerAscii(a[i]), y = LowerAscii(b[i]);
      if (x != y) return static_cast<unsigned char>(x) < static_cast<unsigned char>(y);
    }
    return a.size() < b.size();
  }
};

// Collapses separator runs and trims them at both ends, keeping the spelling.
std::string TidyKey(std::string_view key) {
  std::string result;
  for (char c : key) {
    if (c == '\\') {
      if (!result.empty() && result.back() != '\\') result += c;
    } else {
      result += c;
    }
  }
  if (!result.empty() && result.back() == '\\') result.pop_back();
  return result;
}

// Calls visit with each part of a tidy key, from the root down.
template <class TVisit>
void ForEachPart(std::string_view tidyKey, TVisit visit) {
  while (!tidyKey.empty()) {
    const auto slash = tidyKey.find('\\');
    visit(tidyKey.substr(0, slash));
    tidyKey = slash == std::string_view::npos ? std::string_view() : tidyKey.substr(slash + 1);
  }
}

std::size_t KeyDepth(const std::string& tidyKey) {
  return tidyKey.empty() ? 0 : 1 + static_cast<std::size_t>(std::count(tidyKey.begin(), tidyKey.end(), '\\'));
}

std::string ErrnoText(int error) { return std::strerror(error); }

class TConsoleReporter final : public ISettingsReporter {
public:
  void ReportProblem(const std::string& message) override { std::fprintf(stderr, "%s\n", message.c_str()); }
};

ISettingsReporter& ConsoleReporter() {
  static TConsoleReporter reporter;
  return reporter;
}

constinit THook<ISettingsReporter> reporterHook{&ConsoleReporter};

bool WriteAll(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    ssize_t written = ::write(fd, data, size);
    if (written < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data += written;
    size -= static_cast<std::size_t>(written);
  }
  return true;
}

// Creates the folder and its missing parents; the parents we create and the store's own folder are 0700.
void MakeFolder(const std::string& folder) {
  if (folder.empty()) return;
  struct stat info {};
  if (::stat(folder.c_str(), &info) == 0) {
    if (!S_ISDIR(info.st_mode)) throw ESettingsStoreError("Could not create the settings folder '" + folder + "'.");
    return;
  }
  auto slash = folder.rfind('/');
  if (slash != std::string::npos && slash > 0) MakeFolder(folder.substr(0, slash));
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
    throw ESettingsStoreError("Could not create the settings folder '" + folder + "': " + ErrnoText(errno) + ".");
}

}  // namespace

struct TSettingsStore::TTree {
  // Each level keeps its own name once, in its stored spelling: a copy of the whole path per level made
  // a long key cost its length times its depth.
  struct TKey;
  using TValues = std::map<std::string, TSettingValue, TFoldedLess>;
  using TChildren = std::map<std::string, TKey, TFoldedLess>;
  struct TKey {
    TChildren Children;
    TValues Values;
  };
  TKey Root;

  // Adds the key and its missing ancestors; adds what they hold to held when given.
  TKey& Create(std::string_view tidyKey, std::size_t* held = nullptr) {
    TKey* key = &Root;
    ForEachPart(tidyKey, [&](std::string_view part) {
      auto it = key->Children.find(part);
      if (it == key->Children.end()) {
        it = key->Children.emplace(std::string(part), TKey()).first;
        if (held) *held += KeyHeld(part);
      }
      key = &it->second;
    });
    return *key;
  }

  TKey* Find(std::string_view tidyKey) {
    TKey* key = &Root;
    ForEachPart(tidyKey, [&](std::string_view part) {
      if (!key) return;
      auto it = key->Children.find(part);
      key = it == key->Children.end() ? nullptr : &it->second;
    });
    return key;
  }

  void Delete(std::string_view tidyKey) {
    if (tidyKey.empty()) {
      Root = TKey();
      return;
    }
    const auto slash = tidyKey.rfind('\\');
    TKey* parent = slash == std::string_view::npos ? &Root : Find(tidyKey.substr(0, slash));
    if (!parent) return;
    auto it = parent->Children.find(tidyKey.substr(slash == std::string_view::npos ? 0 : slash + 1));
    if (it != parent->Children.end()) parent->Children.erase(it);
  }

  bool IsEmpty() const { return Root.Children.empty() && Root.Values.empty(); }

  // The file's bytes; held receives what reading them back would hold (as Parse counts it).
  std::string Serialize(std::size_t& held) const {
    held = 0;
    std::string out(kMagic, sizeof kMagic);
    auto putU32 = [&out](std::uint32_t v) {
      for (int i = 0; i < 4; ++i) out += static_cast<char>((v >> (8 * i)) & 0xFF);
    };
    auto putText = [&](std::string_view text) {
      putU32(static_cast<std::uint32_t>(text.size()));
      out += text;
    };
    auto putKey = [&](const std::string& path, const TKey& key) {
      putText(path);
      putU32(static_cast<std::uint32_t>(key.Values.size()));
      for (const auto& [name, value] : key.Values) {
        held += ValueHeld(name) + value.Bytes.size();
        out += static_cast<char>(value.Kind);
        putText(name);
        if (value.Kind == TSettingKind::skInteger)
          putU32(static_cast<std::uint32_t>(value.Integer));
        else
          putText(value.Bytes);
      }
    };
    const std::size_t countAt = out.size();
    putU32(0);
    std::uint32_t count = 0;
    if (!Root.Values.empty()) {
      putKey(std::string(), Root);
      ++count;
    }
    // Depth first without recursion; the path grows and shrinks with the walk.
    struct TLevel {
      TChildren::const_iterator Next, End;
      std::size_t PathSize;
    };
    std::string path;
    std::vector<TLevel> stack{{Root.Children.begin(), Root.Children.end(), 0}};
    while (!stack.empty()) {
      TLevel& level = stack.back();
      if (level.Next == level.End) {
        stack.pop_back();
        continue;
      }
      const auto& [name, key] = *level.Next++;
      path.resize(level.PathSize);
      if (!path.empty()) path += '\\';
      path += name;
      held += KeyHeld(name);
      putKey(path, key);
      ++count;
      stack.push_back({key.Children.begin(), key.Children.end(), path.size()});
    }
    for (int i = 0; i < 4; ++i) out[countAt + i] = static_cast<char>((count >> (8 * i)) & 0xFF);
    out.append(kEndMark, sizeof kEndMark);
    return out;
  }

  // False when the bytes are no store file, or when holding them would take far more memory than the
  // file's size; every length is checked against the bytes present.
  bool Parse(const std::string& data) {
    std::size_t held = 0;
    const std::size_t budget = HeldBudget(data.size());
    std::size_t pos = 0;
    auto take = [&](std::size_t n, const char*& p) {
      if (data.size() - pos < n) return false;
      p = data.data() + pos;
      pos += n;
      return true;
    };
    auto getU32 = [&](std::uint32_t& v) {
      const char* p;
      if (!take(4, p)) return false;
      v = 0;
      for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(p[i]);
      return true;
    };
    auto getText = [&](std::string_view& text) {
      std::uint32_t size;
      const char* p;
      if (!getU32(size) || !take(size, p)) return false;
      text = std::string_view(p, size);
      return true;
    };
    const char* p;
    if (!take(sizeof kMagic, p) || std::memcmp(p, kMagic, sizeof kMagic) != 0) return false;
    std::uint32_t keyCount;
    if (!getU32(keyCount)) return false;
    std::string path;
    for (std::uint32_t k = 0; k < keyCount; ++k) {
      std::string_view rawPath;
      std::uint32_t valueCount;
      if (!getText(rawPath) || !getU32(valueCount)) return false;
      path = TidyKey(rawPath);
      if (KeyDepth(path) > kMaxKeyDepth) return false;
      TKey& key = Create(path, &held);
      if (held > budget) return false;
      for (std::uint32_t v = 0; v < valueCount; ++v) {
        const char* kind;
        std::string_view name;
        TSettingValue value;
        if (!take(1, kind) || !getText(name)) return false;
        value.Kind = static_cast<TSettingKind>(*kind);
        if (value.Kind == TSettingKind::skInteger) {
          std::uint32_t raw;
          if (!getU32(raw)) return false;
          value.Integer = static_cast<std::int32_t>(raw);
        } else if (value.Kind == TSettingKind::skString || value.Kind == TSettingKind::skBinary) {
          std::string_view bytes;
          if (!getText(bytes)) return false;
          value.Bytes = bytes;
        } else {
          return false;
        }
        auto [it, added] = key.Values.try_emplace(std::string(name));
        if (added) held += ValueHeld(name);
        held += value.Bytes.size();
        if (held > budget) return false;
        it->second = std::move(value);
      }
    }
    return take(sizeof kEndMark, p) && std::memcmp(p, kEndMark, sizeof kEndMark) == 0 && pos == data.size();
  }
};

struct TSettingsStore::TChange {
  enum TKind { ckCreateKey, ckSetValue, ckDeleteValue, ckDeleteKey } Kind;
  std::string Key;  // tidied
  std::string Name;
  TSettingValue Value;

  void ApplyTo(TTree& tree) const {
    switch (Kind) {
      case ckCreateKey:
        tree.Create(Key);
        break;
      case ckSetValue: {
        // The first spelling of a name stays.
        tree.Create(Key).Values.try_emplace(Name).first->second = Value;
        break;
      }
      case ckDeleteValue:
        if (TTree::TKey* key = tree.Find(Key)) {
          auto it = key->Values.find(Name);
          if (it != key->Values.end()) key->Values.erase(it);
        }
        break;
      case ckDeleteKey:
        tree.Delete(Key);
        break;
    }
  }
};

namespace {

enum class TLoadResult { lrMissing, lrLoaded, lrDamaged };

struct TFileState {
  bool Exists = false;
  struct stat Info {};
};

TFileState StatFile(const std::string& fileName) {
  TFileState state;
  state.Exists = ::stat(fileName.c_str(), &state.Info) == 0;
  return state;
}

// Reads the whole file into data; a file that cannot be read counts as damaged, a missing one as missing.
TLoadResult ReadStoreFile(const std::string& fileName, std::string& data) {
  data.clear();
  // A link to the store is followed (dotfile managers keep such links); O_NONBLOCK keeps a FIFO put
  // in its place from blocking, and the type check below refuses it.
  TFileDescriptor fd(::open(fileName.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (fd.Get() < 0) return errno == ENOENT ? TLoadResult::lrMissing : TLoadResult::lrDamaged;
  struct stat info {};
  if (::fstat(fd.Get(), &info) != 0 || !S_ISREG(info.st_mode)) return TLoadResult::lrDamaged;
  if (static_cast<std::uint64_t>(info.st_size) > kMaxFileSize) return TLoadResult::lrDamaged;
  data.resize(static_cast<std::size_t>(info.st_size));
  std::size_t done = 0;
  while (done < data.size()) {
    ssize_t got = ::read(fd.Get(), data.data() + done, data.size() - done);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return TLoadResult::lrDamaged;
    done += static_cast<std::size_t>(got);
  }
  return TLoadResult::lrLoaded;
}

// The file a save replaces: the store's name with its links followed (dotfile managers keep the store as a
// link), so the link stays and its target gets the new contents. A missing target is made where the last
// link points.
std::string SaveTarget(const std::string& fileName) {
  std::string path = fileName;
  for (int links = 0; links < 40; ++links) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) return path;
    std::string target(PATH_MAX, '\0');
    const ssize_t size = ::readlink(path.c_str(), target.data(), target.size());
    if (size <= 0 || static_cast<std::size_t>(size) >= target.size())
      throw ESettingsStoreError("Could not save the settings to '" + fileName + "': " + ErrnoText(errno) + ".");
    target.resize(static_cast<std::size_t>(size));
    path = target.front() == '/' ? target : FolderOf(path) + "/" + target;
  }
  throw ESettingsStoreError("Could not save the settings to '" + fileName + "': " + ErrnoText(ELOOP) + ".");
}

}  // namespace

TSettingsStore::TSettingsStore(std::string fileName) : FFileName(std::move(fileName)), FTree(new TTree) {}

TSettingsStore::~TSettingsStore() = default;

std::string TSettingsStore::DefaultFileName() { return XdgConfigHome() + "/zarvex-orbita/registry"; }

TSettingsStore& TSettingsStore::Default() {
  // Stores are never freed: serializers may still hold one when the environment names another file.
  static std::mutex lock;
  static std::vector<std::unique_ptr<TSettingsStore>> stores;
  std::lock_guard<std::mutex> guard(lock);
  std::string fileName = DefaultFileName();
  for (const auto& store : stores)
    if (store->FileName() == fileName) return *store;
  stores.push_back(std::make_unique<TSettingsStore>(fileName));
  return *stores.back();
}

ISettingsReporter* InstallSettingsReporter(ISettingsReporter* reporter) { return reporterHook.Install(reporter); }

void TSettingsStore::ReportProblem(const std::string& message) { reporterHook.Get().ReportProblem(message); }

std::string TSettingsStore::NormalizeKey(const std::string& key) { return LowerAscii(TidyKey(key)); }

// Brings the tree up to the file's current contents when the file changed since it was last read.
void TSettingsStore::Refresh() {
  TFileState state = StatFile(FFileName);
  bool same = state.Exists == FFileSeen &&
              (!state.Exists || (static_cast<std::uint64_t>(state.Info.st_dev) == FFileDevice &&
                                 static_cast<std::uint64_t>(state.Info.st_ino) == FFileInode &&
                                 static_cast<std::uint64_t>(state.Info.st_size) == FFileSize &&
                                 state.Info.st_mtim.tv_sec == FFileTimeSec &&
                                 state.Info.st_mtim.tv_nsec == FFileTimeNsec));
  if (same && FTree) return;
  FTree.reset();  // never two trees at once
  auto tree = std::make_unique<TTree>();
  std::string data;
  TLoadResult result = ReadStoreFile(FFileName, data);
  if (result == TLoadResult::lrLoaded && !tree->Parse(data)) result = TLoadResult::lrDamaged;
  if (result == TLoadResult::lrDamaged) {
    tree = std::make_unique<TTree>();
    if (!FDamageReported) {
      FDamageReported = true;
      ReportProblem("The settings file '" + FFileName +
             "' could not be read; the default settings are used, and the file is set aside when settings are "
             "next saved.");
    }
  }
  for (const TChange& change : FPending) change.ApplyTo(*tree);
  FTree = std::move(tree);
  FFileSeen = state.Exists;
  FFileDevice = static_cast<std::uint64_t>(state.Info.st_dev);
  FFileInode = static_cast<std::uint64_t>(state.Info.st_ino);
  FFileSize = static_cast<std::uint64_t>(state.Info.st_size);
  FFileTimeSec = state.Info.st_mtim.tv_sec;
  FFileTimeNsec = state.Info.st_mtim.tv_nsec;
}

bool TSettingsStore::KeyExists(const std::string& key) {
  std::lock_guard<std::recursive_mutex> guard(FLock);
  Refresh();
  std::string tidy = TidyKey(key);
  return tidy.empty() || FTree->Find(tidy) != nullptr;
}

bool TSettingsStore::ValueExists(const std::string& key, const std::string& name) {
  return ReadValue(key, name).has_value();
}

std::optional<TSettingValue> TSettingsStore::ReadValue(const std::string& key, const std::string& name) {
  std::lock_guard<std::recursive_mutex> guard(FLock);
  Refresh();
  TTree::TKey* node = FTree->Find(TidyKey(key));
  if (!node) return std::nullopt;
  auto it = node->Values.find(name);
  if (it == node->Values.end()) return std::nullopt;
  return it->second;
}

std::optional<std::int32_t> TSettingsStore::ReadInteger(const std::string& key, const std::string& name) {
  auto value = ReadValue(key, name);
  if (!value || value->Kind != TSettingKind::skInteger) return std::nullopt;
  return value->Integer;
}

std::optional<std::string> TSettingsStore::ReadString(const std::string& key, const std::string& name) {
  auto value = ReadValue(key, name);
  if (!value || value->Kind != TSettingKind::skString) return std::nullopt;
  return value->Bytes;
}

std::optional<std::string> TSettingsStore::ReadBinary(const std::string& key, const std::string& name) {
  auto value = ReadValue(key, name);
  if (!value || value->Kind != TSettingKind::skBinary) return std::nullopt;
  return value->Bytes;
}

std::vector<std::string> TSettingsStore::GetSubKeyNames(const std::string& key) {
  std::lock_guard<std::recursive_mutex> guard(FLock);
  Refresh();
  std::vector<std::string> names;
  if (TTree::TKey* node = FTree->Find(TidyKey(key)))
    for (const auto& entry : node->Children) names.push_back(entry.first);
  return names;
}

std::vector<std::string> TSettingsStore::GetValueNames(const std::string& key) {
  std::lock_guard<std::recursive_mutex> guard(FLock);
  Refresh();
  std::vector<std::string> names;
  if (TTree::TKey* node = FTree->Find(TidyKey(key)))
    for (const auto& entry : node->Values) names.push_back(entry.first);
  return names;
}

void TSettingsStore::Record(TChange change) {
  if (KeyDepth(change.Key) > kMaxKeyDepth)
    throw ESettingsStoreError("The settings key '" + change.Key + "' is nested too deeply.");
  std::lock_guard<std::recursive_mutex> guard(FLock);
  Refresh();
  change.ApplyTo(*FTree);
  FPending.push_back(std::move(change));
  if (FUpdateCount == 0) CommitLocked();
}

void TSettingsStore::CreateKey(const std::string& key) {
  Record({TChange::ckCreateKey, TidyKey(key), {}, {}});
}

void TSettingsStore::WriteInteger(const std::string& key, const std::string& name, std::int32_t value) {
  Record({TChange::ckSetValue, TidyKey(key), name, {TSettingKind::skInteger, value, {}}});
}

void TSettingsStore::WriteString(const std::string& key, const std::string& name, const std::string& value) {
  Record({TChange::ckSetValue, TidyKey(key), name, {TSettingKind::skString, 0, value}});
}

void TSettingsStore::WriteBinary(const std::string& key, const std::string& name, const std::string& value) {
  Record({TChange::ckSetValue, TidyKey(key), name, {TSettingKind::skBinary, 0, value}});
}

void TSettingsStore::DeleteValue(const std::string& key, const std::string& name) {
  Record({TChange::ckDeleteValue, TidyKey(key), name, {}});
}

void TSettingsStore::DeleteKey(const std::string& key) { Record({TChange::ckDeleteKey, TidyKey(key), {}, {}}); }

void TSettingsStore::BeginUpdate() {
  std::lock_guard<std::recursive_mutex> guard(FLock);
  ++FUpdateCount;
}

void TSettingsStore::EndUpdate() {
  std::lock_guard<std::recursive_mutex> guard(FLock);
  if (FUpdateCount > 0 && --FUpdateCount == 0) CommitLocked();
}

void TSettingsStore::AbandonUpdate() noexcept {
  std::lock_guard<std::recursive_mutex> guard(FLock);
  if (FUpdateCount > 0) --FUpdateCount;
}

void TSettingsStore::Commit() {
  std::lock_guard<std::recursive_mutex> guard(FLock);
  CommitLocked();
}

bool TSettingsStore::RemoveFileIfEmpty() {
  std::lock_guard<std::recursive_mutex> guard(FLock);
  CommitLocked();
  struct stat info {};
  if (::lstat(FFileName.c_str(), &info) != 0) return errno == ENOENT;
  if (!S_ISREG(info.st_mode)) return false;
  const std::string lockName = FFileName + ".lock";
  TFileDescriptor lockFd(::open(lockName.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
  if (lockFd.Get() < 0) return false;
  while (::flock(lockFd.Get(), LOCK_EX) != 0)
    if (errno != EINTR) return false;
  TTree tree;
  std::string data;
  if (ReadStoreFile(FFileName, data) != TLoadResult::lrLoaded || !tree.Parse(data)) return false;
  if (!tree.IsEmpty()) return false;
  if (::unlink(FFileName.c_str()) != 0) return false;
  ::unlink(lockName.c_str());
  ::rmdir(FolderOf(FFileName).c_str());
  FFileSeen = false;
  FFileInode = 0;
  FTree.reset();
  return true;
}

void TSettingsStore::CommitLocked() {
  if (FPending.empty()) return;
  std::vector<TChange> changes = std::move(FPending);
  FPending.clear();
  // Whatever happens below, the next read starts again from the file.
  FFileSeen = false;
  FFileInode = 0;
  FTree.reset();

  // A folder that exists keeps the rights its owner gave it; one we make is private.
  MakeFolder(FolderOf(FFileName));

  // The lock lives in its own file: the store file itself is replaced by every commit.
  const std::string lockName = FFileName + ".lock";
  TFileDescriptor lockFd(::open(lockName.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
  if (lockFd.Get() < 0)
    throw ESettingsStoreError("Could not save the settings to '" + FFileName + "': " + ErrnoText(errno) + ".");
  while (::flock(lockFd.Get(), LOCK_EX) != 0) {
    if (errno != EINTR)
      throw ESettingsStoreError("Could not lock the settings file '" + FFileName + "': " + ErrnoText(errno) + ".");
  }

  const std::string target = SaveTarget(FFileName);
  const std::string folder = FolderOf(target);
  TTree tree;
  std::string data;
  TLoadResult result = ReadStoreFile(target, data);
  if (result == TLoadResult::lrLoaded && !tree.Parse(data)) result = TLoadResult::lrDamaged;
  if (result == TLoadResult::lrDamaged) tree = TTree();
  for (const TChange& change : changes) change.ApplyTo(tree);
  std::size_t held = 0;
  const std::string bytes = tree.Serialize(held);
  // A file the store would read as damaged is never written: the next commit would set it aside and
  // start from nothing, losing every other setting with it.
  if (bytes.size() > kMaxFileSize || held > HeldBudget(bytes.size())) {
    const std::string why = bytes.size() > kMaxFileSize ? "grow past the " + std::to_string(kMaxFileSize >> 20) + " MiB"
                                                        : "hold more keys than";
    throw ESettingsStoreError("Could not save the settings to '" + FFileName + "': the file would " + why +
                              " the program reads back; it is left as it was.");
  }
  if (result == TLoadResult::lrDamaged) {
    // A file we cannot read may still hold the user's settings: keep it under another name.
    char stamp[32];
    std::time_t now = std::time(nullptr);
    std::tm parts {};
    ::gmtime_r(&now, &parts);
    std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &parts);
    std::string aside;
    for (int n = 0;; ++n) {
      aside = target + ".damaged-" + stamp + (n ? "-" + std::to_string(n) : std::string());
      struct stat info {};
      if (::lstat(aside.c_str(), &info) != 0) break;
    }
    if (::rename(target.c_str(), aside.c_str()) != 0)
      throw ESettingsStoreError("Could not set aside the damaged settings file '" + target + "': " +
                                ErrnoText(errno) + ".");
    ReportProblem("The settings file '" + target + "' could not be read and was set aside as '" + aside + "'.");
  }

  const std::string tempName = target + ".new";
  ::unlink(tempName.c_str());  // a leftover of a crashed save; we hold the lock, so nobody else writes it
  TFileDescriptor out(::open(tempName.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600));
  if (out.Get() < 0)
    throw ESettingsStoreError("Could not save the settings to '" + FFileName + "': " + ErrnoText(errno) + ".");
  bool ok = ::fchmod(out.Get(), 0600) == 0 && WriteAll(out.Get(), bytes.data(), bytes.size()) &&
            ::fsync(out.Get()) == 0;
  int error = errno;
  if (::close(out.Release()) != 0 && ok) {
    ok = false;
    error = errno;
  }
  if (ok && ::rename(tempName.c_str(), target.c_str()) != 0) {
    ok = false;
    error = errno;
  }
  if (!ok) {
    ::unlink(tempName.c_str());
    throw ESettingsStoreError("Could not save the settings to '" + FFileName + "': " + ErrnoText(error) + ".");
  }
  TFileDescriptor dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir.Get() >= 0) ::fsync(dir.Get());
}

}  // namespace zv
