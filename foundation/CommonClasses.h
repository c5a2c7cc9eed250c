#pragma once
// The root classes of the program's objects: owned, updated and locked objects, the hashed
// object list, byte buffers, folder enumeration, a millisecond stopwatch, the text log file and
// the program version. Threads and events have headers of their own (CommonThreads.h, CommonEvents.h).
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "platform/Exception.h"
#include "platform/Objects.h"

namespace zv {

class TStream;

// ---- owned and updated objects

// Answers the interface-query protocol without reference counting: its owner frees it.
class TOwnedObject : public TObject, public IInterface {
public:
  int32_t QueryInterface(const TGuid& iid, void** object) override;
  int32_t _AddRef() override { return -1; }
  int32_t _Release() override { return -1; }

protected:
  // The interfaces the class implements: the object cast to the interface asked for, or nullptr.
  virtual void* FindInterface(const TGuid&) { return nullptr; }
};

// Nested begin/end updates with one change report at the outermost end.
class TUpdatedObject : public TOwnedObject {
public:
  std::function<void(TObject* sender)> OnChange;

  void BeginUpdate() { ++FUpdateCount; }
  void EndUpdate();
  // Closes an update on a way out by exception: no report now, the change stays pending for the next end.
  void AbandonUpdate() noexcept {
    if (FUpdateCount > 0) --FUpdateCount;
  }
  void Changed();
  int GetUpdateCount() const { return FUpdateCount; }

protected:
  virtual void DoChange();

private:
  bool FChanging = false;
  bool FChangePending = false;
  int32_t FUpdateCount = 0;
};

// Holds an update of any object with BeginUpdate, EndUpdate and AbandonUpdate open for a scope. Commit ends it
// (with EndUpdate's arguments, a caption for one) and reports the change on the normal path, where a handler's
// exception reaches the caller; left without a commit (an exception on its way out) it only drops the count,
// so that no handler runs while unwinding and nothing can throw from the destructor.
template <class T>
class TUpdateBatch {
public:
  explicit TUpdateBatch(T& object) : FObject(&object) { object.BeginUpdate(); }
  TUpdateBatch(const TUpdateBatch&) = delete;
  TUpdateBatch& operator=(const TUpdateBatch&) = delete;
  ~TUpdateBatch() {
    if (FObject != nullptr) FObject->AbandonUpdate();
  }
  template <class... Args>
  void Commit(Args&&... args) {
    T* object = FObject;
    FObject = nullptr;
    if (object != nullptr) object->EndUpdate(std::forward<Args>(args)...);
  }

private:
  T* FObject;
};

// Gives a variable a value for a scope and its earlier value back on every way out: a flag or a nesting
// count set around work that may raise never stays set.
template <class T>
class TRestoreValue {
public:
  TRestoreValue(T& variable, T value) : FVariable(variable), FSaved(std::exchange(variable, std::move(value))) {}
  TRestoreValue(const TRestoreValue&) = delete;
  TRestoreValue& operator=(const TRestoreValue&) = delete;
  ~TRestoreValue() { FVariable = std::move(FSaved); }

private:
  T& FVariable;
  T FSaved;
};

// ---- locked objects: one re-entrant critical section each

class TLockedObject : public TObject {
public:
  void Lock() { FLock.lock(); }
  void Unlock() { FLock.unlock(); }

private:
  std::recursive_mutex FLock;
};

class TInterfacedLockedObject : public TInterfacedObject {
public:
  void Lock() { FLock.lock(); }
  void Unlock() { FLock.unlock(); }

private:
  std::recursive_mutex FLock;
};

class TOwnedLockedObject : public TOwnedObject {
public:
  void Lock() { FLock.lock(); }
  void Unlock() { FLock.unlock(); }

private:
  std::recursive_mutex FLock;
};

// Holds any object with Lock and Unlock for a scope.
template <class T>
class TLocker {
public:
  explicit TLocker(T& object) : FObject(object) { FObject.Lock(); }
  ~TLocker() { FObject.Unlock(); }
  TLocker(const TLocker&) = delete;
  TLocker& operator=(const TLocker&) = delete;

private:
  T& FObject;
};

// ---- the hashed object list

// An owning list of objects with an index from each item's key text (exact case) to its index.
class THashedObjectList : public TObject {
public:
  using TCompare = std::function<int(const TObject* a, const TObject* b)>;

  THashedObjectList();
  ~THashedObjectList() override;

  int Add(std::unique_ptr<TObject> item);
  void Delete(int index);
  int IndexOfKey(const std::string& key) const;
  void Sort(const TCompare& compare);
  virtual void Clear();

  int Count() const { return static_cast<int>(FItems.size()); }
  TObject* GetItem(int index) const { return FItems.at(static_cast<size_t>(index)).get(); }

protected:
  virtual std::string GetKey(const TObject* item) const = 0;

private:
  struct TKeyEntry {
    std::string Key;
    int Index;
  };
  static size_t Bucket(const std::string& key);
  void AddKey(const std::string& key, int index);
  void Rehash();

  std::vector<std::unique_ptr<TObject>> FItems;
  std::vector<std::vector<TKeyEntry>> FBuckets;
};

// The same list typed for one item class.
template <class T>
class THashedObjectListOf : public THashedObjectList {
public:
  T* Get(int index) const { return static_cast<T*>(GetItem(index)); }
  T* Find(const std::string& key) const {
    const int index = IndexOfKey(key);
    return index < 0 ? nullptr : Get(index);
  }
};

// Text of an exception for messages: what() or a generic text.
std::string ExceptionMessage(const std::exception_ptr& error);
std::string ExceptionClassName(const std::exception_ptr& error);

// ---- byte buffer

class TBinaryData : public TObject {
public:
  int GetSize() const { return static_cast<int>(FData.size()); }
  void SetSize(int size);
  void Clear() { FData.clear(); }
  uint8_t* GetBuffer() { return FData.empty() ? nullptr : FData.data(); }
  const uint8_t* GetBuffer() const { return FData.empty() ? nullptr : FData.data(); }
  void SetBuffer(const void* buffer, int length);
  void Assign(const TBinaryData& other) { FData = other.FData; }
  // Stream form: int32 length n, then n bytes. A length beyond the stream's end raises EReadError.
  void SaveToStream(TStream& stream) const;
  void LoadFromStream(TStream& stream);
  std::string SaveToHexText() const;
  // Raises EConvertError for a text that is not an even run of hexadecimal digits.
  void LoadFromHexText(const std::string& text);

private:
  std::vector<uint8_t> FData;
};

// ---- folder enumeration

// File attributes of the enumerator.
constexpr uint32_t faReadOnly = 0x01;
constexpr uint32_t faHidden = 0x02;
constexpr uint32_t faSysFile = 0x04;
constexpr uint32_t faVolumeID = 0x08;
constexpr uint32_t faDirectory = 0x10;
constexpr uint32_t faArchive = 0x20;
constexpr uint32_t faSymLink = 0x40;
constexpr uint32_t faAnyFile = 0x3F;

// Lists the entries of one folder that match a mask ("folder/*.zfr"). Directories are listed
// only when asked for with faDirectory, hidden entries (names starting with ".") with faHidden.
// A symbolic link is reported as a link (faSymLink), never as the folder or file it points to,
// so walks built on the enumerator never follow links. "*.*" matches every name; the mask
// compares ASCII letters without case.
class TFileEnumerator : public TObject {
public:
  TFileEnumerator(const std::string& mask, uint32_t attributes);
  ~TFileEnumerator() override;

  bool Next();
  std::string GetName() const;
  uint32_t GetSize() const;
  uint32_t GetTime() const;  // packed DOS date and time, local time
  uint32_t GetAttributes() const;
  bool HasAttribute(uint32_t mask) const;
  bool IsFile() const;
  bool IsSubfolder() const;

private:
  bool FindNextMatch();

  bool FFirstResultPending = true;
  bool FSearchOpen = false;
  struct TSearchRecord {
    uint32_t Time = 0;
    int64_t Size = 0;
    uint32_t Attributes = 0;
    std::string Name;
  } FRecord;
  int FLastResult = 1;
  std::string FFolder;
  std::string FPattern;
  uint32_t FAttributes;
  void* FDir = nullptr;
};

// True when the name matches the mask: "*" any run, "?" one character, ASCII case folded.
bool MatchesMask(const std::string& name, const std::string& mask);

// ---- stopwatch

// The millisecond counter (monotonic; wraps at 2^32).
uint32_t MillisecondCounter();
// The same counter read from the coarse clock: a few milliseconds of resolution, for code that reads it
// very often (a few nanoseconds a read where the precise one costs about thirty).
uint32_t CoarseMillisecondCounter();

class TIntervalTimer : public TObject {
public:
  TIntervalTimer() { Reset(); }
  void Reset() { FStart = MillisecondCounter(); }
  uint32_t Elapsed() const { return MillisecondCounter() - FStart; }

private:
  uint32_t FStart;
};

// ---- log file

class TLogFile : public TLockedObject {
public:
  explicit TLogFile(const std::string& fileName);

  bool FEnabled = true;
  bool FThreadPrefix = false;
  uint8_t FTimeStampMode = 0;  // 0 none, 1 date and time, 2 time of day with milliseconds

  void Add(const std::string& message);
  void AddFmt(const char* format, ...) __attribute__((format(printf, 2, 3)));
  void AddBlankLine();
  void Clear();
  const std::string& GetFileName() const { return FFileName; }

private:
  std::string FFileName;
};

// ---- program version

class EProgramVersionError : public Exception {
public:
  using Exception::Exception;
};

class TProgramVersion : public TObject {
public:
  TProgramVersion() = default;
  TProgramVersion(int major, int minor, int release, int beta = 0, bool pressPreview = false)
      : FBeta(beta), FPressPreview(pressPreview), FMajor(major), FMinor(minor), FRelease(release) {}

  int32_t FBeta = 0;
  bool FPressPreview = false;
  int32_t FMajor = 0;
  int32_t FMinor = 0;
  int32_t FRelease = 0;

  bool IsBeta() const { return FBeta > 0; }
  std::string ToString() const;
  void Parse(const std::string& text);
  void ReadFromStream(TStream& stream);
  void SaveToStream(TStream& stream) const;
  void Assign(const TProgramVersion& other) { *this = other; }
  // -1, 0 or 1: major, minor, release; then a release is newer than a beta, betas by number.
  static int Compare(const TProgramVersion& a, const TProgramVersion& b);
};

}  // namespace zv
