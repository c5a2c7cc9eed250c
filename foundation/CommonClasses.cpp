/*
 * Implements the shared base pieces of the program: change reporting, an owning list with a key
 * index, byte buffers, mask-based folder listing, clocks, an append-only text log and version
 * numbers. Most parts stand alone. In the log, each object's own lock covers its file work, while
 * a map guarded by a separate mutex holds the size limit and the failure flag for each file name,
 * so objects writing to one name share them. The loaders for byte buffers and versions build a
 * complete new value before replacing the old one, so input that raises leaves the object as it
 * was.
 */
#include "foundation/CommonClasses.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <map>
#include <mutex>
#include <cxxabi.h>
#include <typeinfo>

#include "foundation/CommonThreads.h"
#include "foundation/CommonUtils.h"
#include "foundation/LogFileLimit.h"
#include "platform/Stream.h"

namespace zv {

// ---- TOwnedObject, TUpdatedObject

int32_t TOwnedObject::QueryInterface(const TGuid& iid, void** object) {
  *object = FindInterface(iid);
  // The pointer is handed out without counting a reference, so it is good only as long as the
  // object's owner keeps the object.
  return *object ? S_OK : E_NOINTERFACE;
}

// Only the outermost end reports: after two begins, a change and two ends, the count goes 2, 1, 0
// and the handler runs once, at 0. An end without a begin is ignored, so the count can't go
// negative and block later reports.
void TUpdatedObject::EndUpdate() {
  if (FUpdateCount <= 0) return;
  if (--FUpdateCount == 0 && FChangePending) {
    // Cleared before the report, so a handler that raises doesn't leave an already reported change
    // pending for the next update.
    FChangePending = false;
    Changed();
  }
}

void TUpdatedObject::Changed() {
  if (FUpdateCount != 0) {
    FChangePending = true;
    return;
  }
  // A change reported from inside the handler is dropped, not repeated.
  if (FChanging) return;
  // Restored on every way out; if the flag stayed set after a handler raised, all later changes
  // would be dropped.
  const TRestoreValue changing(FChanging, true);
  DoChange();
}

void TUpdatedObject::DoChange() {
  if (OnChange) OnChange(this);
}

// ---- THashedObjectList

THashedObjectList::THashedObjectList() : FBuckets(256) {}

THashedObjectList::~THashedObjectList() = default;

// Multiplies by 33 and adds each byte, then folds the higher bytes into the lowest. "AB" gives 65
// * 33 + 66 = 2211 (0x8A3), and 0xA3 ^ 0x08 = 171. The mask 0xFF must fit the 256 buckets made in
// the constructor. Bytes are taken as unsigned so that the result doesn't depend on the sign of
// char.
size_t THashedObjectList::Bucket(const std::string& key) {
  uint32_t hash = 0;
  for (const unsigned char c : key) hash = (hash << 5) + hash + c;
  return (hash ^ (hash >> 8) ^ (hash >> 16)) & 0xFF;
}

void THashedObjectList::AddKey(const std::string& key, int index) {
  auto& bucket = FBuckets[Bucket(key)];
  // The newest entry goes first, so a shared key finds the item added last.
  bucket.insert(bucket.begin(), TKeyEntry{key, index});
}

// Takes ownership. The index keeps a copy of the key as it is now; if the item's key changes
// later, lookups still use the old text until the list is sorted.
int THashedObjectList::Add(std::unique_ptr<TObject> item) {
  const int index = Count();
  const std::string key = GetKey(item.get());
  FItems.push_back(std::move(item));
  AddKey(key, index);
  return index;
}

void THashedObjectList::Delete(int index) {
  if (index < 0 || index >= Count()) throw Exception("List index out of bounds (" + std::to_string(index) + ")");
  // The index entry goes before the item, because the item is still needed to compute its key and
  // so its likely bucket.
  auto removeFrom = [&](std::vector<TKeyEntry>& bucket) {
    const auto found = std::find_if(bucket.begin(), bucket.end(), [&](const TKeyEntry& e) { return e.Index == index; });
    if (found == bucket.end()) return false;
    bucket.erase(found);
    return true;
  };
  // An item whose key changed since it was added is found by its index in any bucket.
  if (!removeFrom(FBuckets[Bucket(GetKey(GetItem(index)))]))
    for (auto& bucket : FBuckets)
      if (removeFrom(bucket)) break;
  FItems.erase(FItems.begin() + index);
  // Items behind the gap moved down by one, so their entries must follow: after deleting 2 from 0
  // to 4, the entries 3 and 4 become 2 and 3. This visits every bucket, so a deletion costs time
  // in proportion to the whole list.
  for (auto& entries : FBuckets)
    for (auto& entry : entries)
      if (entry.Index > index) --entry.Index;
}

// Different keys can share a bucket, so the full text is compared. Returns -1 when no entry has
// the key.
int THashedObjectList::IndexOfKey(const std::string& key) const {
  for (const auto& entry : FBuckets[Bucket(key)])
    if (entry.Key == key) return entry.Index;
  return -1;
}

// Adds in ascending order, so among items with the same key the one with the highest index is
// found. After a sort that is the last in sort order, not necessarily the last added.
void THashedObjectList::Rehash() {
  for (auto& bucket : FBuckets) bucket.clear();
  for (int i = 0; i < Count(); ++i) AddKey(GetKey(GetItem(i)), i);
}

// A negative result puts a before b, and items that compare equal keep their order. The index
// holds positions, so it has to be rebuilt afterwards.
void THashedObjectList::Sort(const TCompare& compare) {
  std::stable_sort(FItems.begin(), FItems.end(),
                   [&](const auto& a, const auto& b) { return compare(a.get(), b.get()) < 0; });
  Rehash();
}

void THashedObjectList::Clear() {
  for (auto& bucket : FBuckets) bucket.clear();
  FItems.clear();
}

// ---- exceptions

std::string ExceptionMessage(const std::exception_ptr& error) {
  try {
    // Rethrowing is the way to reach the object behind the pointer. A null pointer must not be
    // rethrown; it falls through to the generic text, as does an exception not derived from
    // std::exception.
    if (error) std::rethrow_exception(error);
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
  }
  return "Unknown exception";
}

std::string ExceptionClassName(const std::exception_ptr& error) {
  try {
    if (error) std::rethrow_exception(error);
  } catch (const std::exception& e) {
    int status = 0;
    char* demangled = abi::__cxa_demangle(typeid(e).name(), nullptr, nullptr, &status);
    std::string name = status == 0 && demangled ? demangled : typeid(e).name();
    // The demangler allocates its result with malloc, so it is freed here; after a failure the
    // pointer is null, which free accepts.
    std::free(demangled);
    return name;
  } catch (...) {
  }
  return "unknown";
}

// ---- TBinaryData

void TBinaryData::SetSize(int size) { FData.resize(static_cast<size_t>(std::max(size, 0))); }

void TBinaryData::SetBuffer(const void* buffer, int length) {
  if (!buffer || length <= 0) {
    FData.clear();
    return;
  }
  const auto* bytes = static_cast<const uint8_t*>(buffer);
  FData.assign(bytes, bytes + length);
}

void TBinaryData::SaveToStream(TStream& stream) const {
  stream.WriteInt32(GetSize());
  stream.WriteBuffer(FData.data(), GetSize());
}

void TBinaryData::LoadFromStream(TStream& stream) {
  const int32_t length = stream.ReadInt32();
  if (length <= 0) {
    FData.clear();
    return;
  }
  // The length comes from outside: check it against the bytes present before allocating.
  if (length > stream.GetSize() - stream.GetPosition()) throw EReadError();
  // Read into a local buffer first, so a read that raises leaves the earlier contents in place.
  std::vector<uint8_t> data(static_cast<size_t>(length));
  stream.ReadBuffer(data.data(), length);
  FData = std::move(data);
}

std::string TBinaryData::SaveToHexText() const {
  static const char digits[] = "0123456789ABCDEF";
  std::string text;
  text.reserve(FData.size() * 2);
  for (const uint8_t b : FData) {
    text += digits[b >> 4];
    text += digits[b & 15];
  }
  return text;
}

// Accepts both letter cases, high digit first: "1f" becomes 1 << 4 | 15 = 31. An empty text gives
// an empty buffer.
void TBinaryData::LoadFromHexText(const std::string& text) {
  auto nibble = [&](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    throw EConvertError("'" + text + "' is not a valid hexadecimal text");
  };
  if (text.size() % 2 != 0) throw EConvertError("'" + text + "' is not a valid hexadecimal text");
  std::vector<uint8_t> data(text.size() / 2);
  for (size_t i = 0; i < data.size(); ++i)
    data[i] = static_cast<uint8_t>(nibble(text[2 * i]) << 4 | nibble(text[2 * i + 1]));
  FData = std::move(data);
}

// ---- TFileEnumerator

bool MatchesMask(const std::string& name, const std::string& mask) {
  // Handled apart because the general matching below would demand a dot for "*.*", and names
  // without one have to match too.
  if (mask == "*.*" || mask == "*") return true;
  auto fold = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
  // Iterative glob with one backtrack point for the last "*".
  size_t n = 0, m = 0, starM = std::string::npos, starN = 0;
  // On a mismatch the last "*" takes one more character and matching resumes behind it. For "aab"
  // against "*ab", the first "a" matches, the second fails against "b", so the star takes one "a"
  // and the remaining "ab" matches.
  while (n < name.size()) {
    if (m < mask.size() && (mask[m] == '?' || fold(mask[m]) == fold(name[n]))) {
      ++n;
      ++m;
    } else if (m < mask.size() && mask[m] == '*') {
      starM = m++;
      starN = n;
    } else if (starM != std::string::npos) {
      m = starM + 1;
      n = ++starN;
    } else {
      return false;
    }
  }
  while (m < mask.size() && mask[m] == '*') ++m;
  return m == mask.size();
}

namespace {

// Date in the high half, time in the low half, so later times compare greater. 2024-03-15 10:30:20
// gives 44 << 9 | 3 << 5 | 15 = 22639 and 10 << 11 | 30 << 5 | 10 = 21450. Seconds are halved,
// losing the odd one; times before 1980 have no form and give 0.
uint32_t PackDosDateTime(time_t time) {
  struct tm local;
  if (!localtime_r(&time, &local) || local.tm_year < 80) return 0;
  const uint32_t date = ((local.tm_year - 80) << 9) | ((local.tm_mon + 1) << 5) | local.tm_mday;
  const uint32_t clock = (local.tm_hour << 11) | (local.tm_min << 5) | (local.tm_sec / 2);
  return date << 16 | clock;
}

}  // namespace

TFileEnumerator::TFileEnumerator(const std::string& mask, uint32_t attributes) : FAttributes(attributes) {
  const size_t slash = mask.find_last_of('/');
  FFolder = slash == std::string::npos ? "." : mask.substr(0, slash == 0 ? 1 : slash);
  FPattern = slash == std::string::npos ? mask : mask.substr(slash + 1);
  FDir = ::opendir(FFolder.c_str());
  FSearchOpen = FDir != nullptr;
  FLastResult = FSearchOpen && FindNextMatch() ? 0 : 1;
}

TFileEnumerator::~TFileEnumerator() {
  if (FSearchOpen) ::closedir(static_cast<DIR*>(FDir));
}

bool TFileEnumerator::FindNextMatch() {
  while (dirent* entry = ::readdir(static_cast<DIR*>(FDir))) {
    const std::string name = entry->d_name;
    if (!MatchesMask(name, FPattern)) continue;
    struct stat info;
    const std::string path = (FFolder == "/" ? "" : FFolder) + "/" + name;
    // An entry that can't be examined, such as one deleted since it was read, is skipped. lstat
    // describes a link itself rather than its target.
    if (::lstat(path.c_str(), &info) != 0) continue;
    uint32_t attributes = 0;
    if (S_ISLNK(info.st_mode))
      attributes |= faSymLink;
    else if (S_ISDIR(info.st_mode))
      attributes |= faDirectory;
    else if (!S_ISREG(info.st_mode))
      attributes |= faSysFile;
    // The two dot entries don't count as hidden, so asking for directories alone lists them. A
    // directory such as ".cache" needs both faDirectory and faHidden.
    const bool dots = name == "." || name == "..";
    if (name[0] == '.' && !dots) attributes |= faHidden;
    if (!(info.st_mode & S_IWUSR)) attributes |= faReadOnly;
    // As on the original platform, plain files always match; the rest only when asked for.
    if ((attributes & (faDirectory | faHidden | faSysFile) & ~FAttributes) != 0) continue;
    FRecord.Name = name;
    FRecord.Size = info.st_size;
    FRecord.Attributes = attributes;
    FRecord.Time = PackDosDateTime(info.st_mtime);
    return true;
  }
  return false;
}

// The first call only hands over the match found by the constructor, so a loop on Next sees it
// too. Once the search has ended, later calls keep returning false.
bool TFileEnumerator::Next() {
  if (FFirstResultPending) {
    FFirstResultPending = false;
    return FLastResult == 0;
  }
  if (FLastResult != 0) return false;
  FLastResult = FindNextMatch() ? 0 : 1;
  return FLastResult == 0;
}

std::string TFileEnumerator::GetName() const { return FLastResult == 0 ? FRecord.Name : std::string(); }
uint32_t TFileEnumerator::GetSize() const { return FLastResult == 0 ? static_cast<uint32_t>(FRecord.Size) : 0; }
uint32_t TFileEnumerator::GetTime() const { return FLastResult == 0 ? FRecord.Time : 0; }
uint32_t TFileEnumerator::GetAttributes() const { return FLastResult == 0 ? FRecord.Attributes : 0; }
bool TFileEnumerator::HasAttribute(uint32_t mask) const { return FLastResult == 0 && (FRecord.Attributes & mask); }
// A link is neither a file here nor a subfolder below, so a recursive walk using these two tests
// passes it by.
bool TFileEnumerator::IsFile() const {
  return FLastResult == 0 && (FRecord.Attributes & (faDirectory | faVolumeID | faSymLink)) == 0;
}
bool TFileEnumerator::IsSubfolder() const {
  return FLastResult == 0 && (FRecord.Attributes & faDirectory) && FRecord.Name != "." && FRecord.Name != "..";
}

// ---- stopwatch

namespace {

uint32_t ClockMilliseconds(clockid_t clock) {
  timespec now;
  clock_gettime(clock, &now);
  // Computed in 64 bits and then cut to 32, so the counter wraps after about 49.7 days. Unsigned
  // differences stay right across one wrap: from 4294967290 to 4 is 10.
  return static_cast<uint32_t>(static_cast<uint64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000);
}

}  // namespace

uint32_t MillisecondCounter() { return ClockMilliseconds(CLOCK_MONOTONIC); }

uint32_t CoarseMillisecondCounter() { return ClockMilliseconds(CLOCK_MONOTONIC_COARSE); }

// ---- TLogFile

TLogFile::TLogFile(const std::string& fileName) : FFileName(fileName) {}

namespace {

// Per log file name: whether its failure was told, and the size at which it rolls over.
struct TLogFileState {
  bool Reported = false;
  // Zero means no limit, which is also what a name without an entry gets.
  int64_t Limit = 0;
};
std::mutex gLogFileStateLock;
std::map<std::string, TLogFileState> gLogFileStates;  // guarded by gLogFileStateLock

int64_t LogFileLimit(const std::string& fileName) {
  std::lock_guard lock(gLogFileStateLock);
  const auto found = gLogFileStates.find(fileName);
  return found == gLogFileStates.end() ? 0 : found->second.Limit;
}

// The flag is set under the lock but the message is printed after releasing it, so a slow stderr
// doesn't hold up other threads.
void ReportLogFailure(const std::string& fileName, const std::string& reason) {
  {
    std::lock_guard lock(gLogFileStateLock);
    TLogFileState& state = gLogFileStates[fileName];
    if (state.Reported) return;
    state.Reported = true;
  }
  std::fprintf(stderr, "Zv5: cannot write the log file %s: %s\n", fileName.c_str(), reason.c_str());
  std::fflush(stderr);
}

// The file open for appending, or -1 (told once). create: make the file and its folder if missing.
int OpenLogForAppend(const std::string& fileName, bool create) {
  // O_NONBLOCK: opening a FIFO without a reader would wait for one.
  const int flags = O_WRONLY | O_APPEND | O_CLOEXEC | O_NONBLOCK | (create ? O_CREAT : 0);
  int fd = ::open(fileName.c_str(), flags, 0644);
  if (fd < 0 && errno == ENOENT && create) {
    // A fresh profile has no data folder yet.
    std::error_code error;
    const std::filesystem::path folder = std::filesystem::path(fileName).parent_path();
    // A failure here isn't raised; the second open then fails and its errno supplies the reason.
    if (!folder.empty()) std::filesystem::create_directories(folder, error);
    fd = ::open(fileName.c_str(), flags, 0644);
  }
  if (fd < 0) {
    // Without create a missing file is no failure: the next line makes it.
    if (create || errno != ENOENT) ReportLogFailure(fileName, std::strerror(errno));
    return -1;
  }
  struct stat info {};
  // Checked on the open descriptor, so it concerns the very file that would be written. A FIFO
  // that has a reader does open and is refused here.
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    ::close(fd);
    ReportLogFailure(fileName, "not a regular file");
    return -1;
  }
  return fd;
}

// Appends the text under the log's lock; a text that would take the file beyond its limit first moves
// the file to the name with ".1" appended (replacing the one before).
void AppendToLog(const std::string& fileName, const std::string& text, bool create) {
  int fd = OpenLogForAppend(fileName, create);
  if (fd < 0) return;
  const int64_t limit = LogFileLimit(fileName);
  struct stat info {};
  // With a limit of 1000 and a file of 990 bytes, 10 more still fit and 20 roll it over. An empty
  // file isn't rolled, so a text longer than the limit is still written whole.
  if (limit > 0 && ::fstat(fd, &info) == 0 && info.st_size > 0 &&
      info.st_size + static_cast<int64_t>(text.size()) > limit) {
    ::close(fd);
    if (::rename(fileName.c_str(), (fileName + ".1").c_str()) != 0) {
      ReportLogFailure(fileName, std::string("cannot roll it over: ") + std::strerror(errno));
      return;
    }
    // The old file has just been moved away, so a new one must be created even when the caller
    // asked for none.
    fd = OpenLogForAppend(fileName, true);
    if (fd < 0) return;
  }
  size_t done = 0;
  // A write may take only part of the text, so the loop continues from what was accepted. An
  // interrupted call is repeated; another failure drops the rest.
  while (done < text.size()) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ReportLogFailure(fileName, n < 0 ? std::strerror(errno) : "nothing was written");
      break;
    }
    done += static_cast<size_t>(n);
  }
  ::close(fd);
}

}  // namespace

// The limit belongs to the exact name text, so another spelling of the same path has its own
// entry. A failure already reported stays marked.
void SetLogFileSizeLimit(const std::string& fileName, int64_t bytes) {
  std::lock_guard lock(gLogFileStateLock);
  gLogFileStates[fileName].Limit = bytes;
}

void TLogFile::Add(const std::string& message) {
  if (!FEnabled || FFileName.empty()) return;
  std::string line = message + "\r\n";
  // Prefixes are put in front one after another, so the last one added comes first: "9:05:07.042:
  // Thread 12: Done".
  if (FThreadPrefix) line = "Thread " + std::to_string(CurrentThreadId()) + ": " + line;
  if (FTimeStampMode == 1 || FTimeStampMode == 2) {
    timespec now;
    clock_gettime(CLOCK_REALTIME, &now);
    struct tm local;
    localtime_r(&now.tv_sec, &local);
    char stamp[64];
    // Fixed forms, the same in every locale.
    if (FTimeStampMode == 1)
      std::snprintf(stamp, sizeof stamp, "%d/%d/%04d %d:%02d:%02d", local.tm_mon + 1, local.tm_mday,
                    local.tm_year + 1900, local.tm_hour, local.tm_min, local.tm_sec);
    else
      std::snprintf(stamp, sizeof stamp, "%d:%02d:%02d.%03d", local.tm_hour, local.tm_min, local.tm_sec,
                    static_cast<int>(now.tv_nsec / 1000000));
    line = std::string(stamp) + ": " + line;
  }
  // The lock covers only the file work. Time stamps are taken before it, so lines from several
  // threads can land slightly out of time order.
  TLocker locker(*this);
  AppendToLog(FFileName, line, true);
}

void TLogFile::AddFmt(const char* format, ...) {
  va_list args;
  va_start(args, format);
  va_list copy;
  va_copy(copy, args);
  // The first pass only measures. It works on a copy, because formatting uses up an argument list
  // and the second pass needs it intact.
  const int length = std::vsnprintf(nullptr, 0, format, copy);
  va_end(copy);
  std::string text(length > 0 ? static_cast<size_t>(length) : 0, '\0');
  if (length > 0) std::vsnprintf(text.data(), text.size() + 1, format, args);
  va_end(args);
  Add(text);
}

void TLogFile::AddBlankLine() {
  if (!FEnabled || FFileName.empty()) return;
  TLocker locker(*this);
  // A blank line does not create the file.
  AppendToLog(FFileName, "\r\n", false);
}

// Removes the current file only; a rolled-over ".1" file stays, and the next Add creates the log
// anew.
void TLogFile::Clear() {
  if (!FEnabled || FFileName.empty()) return;
  TLocker locker(*this);
  ::unlink(FFileName.c_str());
}

// ---- TProgramVersion

namespace {

// A whole decimal integer, optionally signed, with leading blanks allowed; false otherwise.
bool ReadWholeInteger(const std::string& text, int& value) {
  size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  if (i >= text.size()) return false;
  int64_t result = 0;
  for (; i < text.size(); ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
    result = result * 10 + (text[i] - '0');
    // Tested after each digit, so the 64-bit sum can't overflow however long the text. 2147483648
    // passes here because it is valid after a minus sign; without one it is refused below.
    if (result > 2147483648LL) return false;
  }
  if (negative) result = -result;
  if (result > 2147483647LL) return false;
  value = static_cast<int>(result);
  return true;
}

int IntegerOrDefault(const std::string& text, int fallback) {
  int value;
  return ReadWholeInteger(text, value) ? value : fallback;
}


}  // namespace

std::string TProgramVersion::ToString() const {
  // The release follows the minor number without a separator: 5, 1, 2 is written "5.12". Parse
  // relies on this and reads one digit for each.
  std::string text = std::to_string(FMajor) + "." + std::to_string(FMinor) + std::to_string(FRelease);
  if (IsBeta()) text += " beta " + std::to_string(FBeta);
  if (FPressPreview) text += " (press preview)";
  return text;
}

// "5.12 beta 3" gives major 5, minor 1, release 2 and beta 3, and "5.1" gives release 0. A dot
// without a digit after it raises. Without a dot the whole text must be a number, so "5" is
// accepted and "5 beta 3" is not. The fields are set only after the check.
void TProgramVersion::Parse(const std::string& text) {
  int major, minor, release = 0, beta = 0;
  const size_t dot = text.find('.');
  if (dot != std::string::npos) {
    major = IntegerOrDefault(text.substr(0, dot), -1);
    minor = dot + 1 < text.size() && IsDigit(text[dot + 1]) ? text[dot + 1] - '0' : -1;
    release = dot + 2 < text.size() && IsDigit(text[dot + 2]) ? text[dot + 2] - '0' : 0;
  } else {
    major = IntegerOrDefault(text, -1);
    minor = 0;
  }
  const size_t betaAt = text.find("beta ");
  if (betaAt != std::string::npos) beta = IntegerOrDefault(text.substr(betaAt + 5, 2), 0);
  if (major < 0 || minor < 0) throw EProgramVersionError("'" + text + "' is not a valid version number");
  FMajor = major;
  FMinor = minor;
  FRelease = release;
  FBeta = beta;
  FPressPreview = text.find("press") != std::string::npos;
}

void TProgramVersion::ReadFromStream(TStream& stream) {
  const int32_t mark = stream.ReadInt32();
  const int32_t recordVersion = stream.ReadInt32();
  if (mark != -100 || recordVersion != 1) throw EProgramVersionError("Invalid version number on stream");
  // Filled completely before being assigned, so a stream that ends early doesn't leave a mix of
  // old and new fields.
  TProgramVersion read;
  read.FMajor = stream.ReadInt32();
  read.FMinor = stream.ReadInt32();
  read.FRelease = stream.ReadInt32();
  read.FBeta = stream.ReadInt32();
  read.FPressPreview = stream.ReadByte() != 0;
  Assign(read);
}

// The mark, the record version and the field order must agree with ReadFromStream, which refuses a
// record with other leading values.
void TProgramVersion::SaveToStream(TStream& stream) const {
  stream.WriteInt32(-100);
  stream.WriteInt32(1);
  stream.WriteInt32(FMajor);
  stream.WriteInt32(FMinor);
  stream.WriteInt32(FRelease);
  stream.WriteInt32(FBeta);
  stream.WriteByte(FPressPreview ? 1 : 0);
}

int TProgramVersion::Compare(const TProgramVersion& a, const TProgramVersion& b) {
  // Differences are taken in 64 bits because two distant 32-bit values could overflow. The press
  // preview flag isn't compared, so versions differing only in it count as equal.
  auto sign = [](int64_t d) { return d < 0 ? -1 : d > 0 ? 1 : 0; };
  if (a.FMajor != b.FMajor) return sign(int64_t{a.FMajor} - b.FMajor);
  if (a.FMinor != b.FMinor) return sign(int64_t{a.FMinor} - b.FMinor);
  if (a.FRelease != b.FRelease) return sign(int64_t{a.FRelease} - b.FRelease);
  if (a.IsBeta() != b.IsBeta()) return a.IsBeta() ? -1 : 1;
  if (a.IsBeta()) return sign(int64_t{a.FBeta} - b.FBeta);
  return 0;
}

}  // namespace zv
