#pragma once
// The undo and redo list: states of a caption and the object's full parameter text. A document's
// list also keeps, for every state, one stream of calculated data per layer. Consecutive states
// share their data until one of them is written, and all history data of the process stays within
// one memory budget, dropping the least recently used held data first. Main thread only.
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <string>
#include <vector>

#include "foundation/CommonClasses.h"
#include "platform/Exception.h"
#include "platform/Stream.h"

namespace zv {

class EHistoryError : public Exception {
public:
  using Exception::Exception;
};

// ---- history data and its manager

// States of history data.
constexpr uint8_t hdInUse = 0;
constexpr uint8_t hdHeld = 1;     // idle: may be dropped
constexpr uint8_t hdDropped = 2;  // no memory

class THistoryDataManager;

class THistoryData {
public:
  // Puts the data in use (a dropped data comes back empty: its content is lost).
  void Lock();
  void Unlock();
  // 0 when dropped, else the stream's size.
  int64_t Size() const;
  uint8_t GetState() const { return FState; }
  int32_t GetUseCount() const { return FUseCount; }
  // The memory stream; only while locked.
  TMemoryStream& Stream() { return *FStream; }

private:
  friend class THistoryDataManager;
  explicit THistoryData(THistoryDataManager& manager) : FManager(manager) {}
  void Drop();

  THistoryDataManager& FManager;
  std::list<std::unique_ptr<THistoryData>>::iterator FPlace;  // in the manager's list
  int32_t FUseCount = 0;
  std::unique_ptr<TMemoryStream> FStream;
  uint8_t FState = hdDropped;
};

class THistoryDataManager {
public:
  explicit THistoryDataManager(int64_t budget) : FBudget(budget) {}
  THistoryDataManager(const THistoryDataManager&) = delete;
  THistoryDataManager& operator=(const THistoryDataManager&) = delete;

  // A new data (dropped, unused) and its release.
  THistoryData* Acquire();
  void Release(THistoryData* data);
  // Moves the data to the front (most recently used), then keeps the budget.
  void Touch(THistoryData* data);
  // Drops held data from the least recently used on while the held total exceeds the budget.
  void Enforce();

  int64_t GetBudget() const { return FBudget; }
  void SetBudget(int64_t budget) { FBudget = budget; }
  // The sizes of all held data.
  int64_t HeldTotal() const { return FHeldTotal; }
  int Count() const { return static_cast<int>(FData.size()); }

private:
  friend class THistoryData;
  int64_t FBudget;
  int64_t FHeldTotal = 0;
  std::list<std::unique_ptr<THistoryData>> FData;  // most recently used first
};

// One eighth of the memory this process may use: the physical memory, or the control group's
// limit when that is lower.
int64_t DefaultHistoryBudget();
// The process-wide manager, created on first use with the default budget.
THistoryDataManager& HistoryDataManager();

// ---- streams of one state

// One layer's data in one state. Reads go to the stream that holds the content: a later state's
// stream that took it over (the successor), else an earlier state's stream it shares (the source),
// else its own data. Writing makes the content the stream's own.
class THistoryDataStream : public TStream {
public:
  explicit THistoryDataStream(THistoryDataManager& manager);
  ~THistoryDataStream() override;

  int64_t Read(void* buffer, int64_t count) override;
  int64_t Write(const void* buffer, int64_t count) override;
  int64_t Seek(int64_t offset, TSeekOrigin origin) override;
  void SetSize(int64_t newSize) override;

  // No links, not written: the layer's data is to be written anew.
  void Clear();
  bool IsWritten() const { return FWritten; }
  THistoryDataStream* GetSource() const { return FSource; }
  THistoryDataStream* GetSuccessor() const { return FSuccessor; }
  THistoryData& Data() { return *FData; }

  // Links of a new state's stream to the previous state's.
  void FollowPrevious(THistoryDataStream& previous);
  // Copies the content reached through the links into the own data and forgets them; with
  // flag 1 when it reads through its source, with flag 2 when it has a successor. An unwritten
  // stream just forgets its source (1) and its successor (2).
  void Detach(uint8_t flags);
  void Lock() { FData->Lock(); }
  void Unlock() { FData->Unlock(); }

private:
  // The stream whose own data holds this stream's content.
  THistoryDataStream& Holder();
  void MakeOwn();
  void CopyContentToOwn();
  void SetSource(THistoryDataStream* source);
  void SetSuccessor(THistoryDataStream* successor);

  THistoryDataManager& FManager;
  THistoryData* FData;
  THistoryDataStream* FSuccessor = nullptr;
  THistoryDataStream* FSource = nullptr;
  // The streams that point here, so that none keeps a link to a freed stream.
  THistoryDataStream* FSuccessorOf = nullptr;
  THistoryDataStream* FSourceOf = nullptr;
  bool FWritten = false;
};

// A state's preview picture: 32-bit pixels, blue, green, red, alpha; empty when created.
struct THistoryPicture {
  int32_t Width = 0;
  int32_t Height = 0;
  std::vector<uint32_t> Pixels;
};

// The data of one state: one stream per layer in layer order, the elapsed calculation time and
// the preview picture (both the owner's).
class THistoryDataList {
public:
  explicit THistoryDataList(THistoryDataManager& manager) : FManager(manager) {}
  // A new state's data that shares the previous state's streams.
  THistoryDataList(THistoryDataManager& manager, THistoryDataList& previous);

  int Count() const { return static_cast<int>(FStreams.size()); }
  THistoryDataStream& GetStream(int index);
  THistoryDataStream& InsertStream(int index);
  void DeleteStream(int index);
  void MoveStream(int from, int to);
  void Detach(uint8_t flags);
  // The data of the current state is locked: held in memory, never dropped. A stream inserted
  // meanwhile is locked too.
  void LockAll();
  void UnlockAll();

  double Time = 0;
  THistoryPicture Picture;

private:
  void CheckIndex(int index, int count) const;

  THistoryDataManager& FManager;
  std::vector<std::unique_ptr<THistoryDataStream>> FStreams;
  int32_t FLockCount = 0;
};

// ---- the list

class THistoryItem {
public:
  std::string Caption;
  std::unique_ptr<THistoryDataList> Data;  // only in a list with data
  std::string Text;
};

class THistoryList : public TObject {
public:
  // Without a manager the process-wide one keeps the data.
  THistoryList(int32_t capacity, bool withData, THistoryDataManager* manager = nullptr);
  ~THistoryList() override;

  // A new state after the current one; the states after the current one are dropped first.
  // Nothing while disabled.
  void Add(const std::string& caption, const std::string& text);
  void Undo();
  void Redo();
  // Makes a state current and fires the change event; "History list index out of range".
  void GoTo(int32_t index);
  bool CanUndo() const { return FCurrent > 0; }
  bool CanRedo() const { return FCurrent < Count() - 1; }
  // "No items in history list" when empty.
  int32_t Current() const;
  int32_t Count() const { return static_cast<int32_t>(FItems.size()); }
  THistoryItem& Items(int32_t index);
  void KeepCurrentOnly();
  void DeleteRedoItems();
  void Clear();

  int32_t GetCapacity() const { return FCapacity; }
  bool IsWithData() const { return FWithData; }
  bool GetEnabled() const { return FEnabled; }
  void SetEnabled(bool on) { FEnabled = on; }

  std::function<void(TObject* sender)> OnChange;

private:
  void LockCurrent();
  void UnlockCurrent();

  int32_t FCurrent = -1;
  int32_t FCapacity;
  bool FWithData;
  THistoryDataManager& FManager;
  std::vector<std::unique_ptr<THistoryItem>> FItems;
  bool FEnabled = true;
};

}  // namespace zv
