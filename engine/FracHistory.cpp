/*
 * Keeps an undo history whose items can carry data streams, within a memory budget. Each new
 * item's streams read through those of the item before, so unchanged data is stored once, and
 * links are cut by copying the content when a neighbour goes away. The bytes lie in THistoryData,
 * kept by the manager in order of last use; data that nobody has locked may be dropped when the
 * budget is exceeded. THistoryList locks the current item's streams and must unlock them before
 * the current index changes.
 */
#include "engine/FracHistory.h"

#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <fstream>
#include <sstream>

namespace zv {

// ---- THistoryData

void THistoryData::Lock() {
  // Locks are counted, and each needs its Unlock. The size leaves the held total while the state
  // still says held, since the stream may change its size during use.
  ++FUseCount;
  if (FState == hdHeld) FManager.FHeldTotal -= Size();
  // Dropped data comes back as an empty stream; its former content is gone.
  if (FState == hdDropped) FStream = std::make_unique<TMemoryStream>();
  // Must precede Touch, whose budget check drops held data and would otherwise be able to take
  // this one.
  FState = hdInUse;
  FManager.Touch(this);
}

void THistoryData::Unlock() {
  // Surplus calls are ignored. Only the last unlock makes the data held again and counts its
  // present size; the budget is checked at the next Lock, through Touch.
  if (FUseCount > 0 && --FUseCount == 0 && FState == hdInUse) {
    FState = hdHeld;
    FManager.FHeldTotal += Size();
  }
}

int64_t THistoryData::Size() const { return FState == hdDropped || !FStream ? 0 : FStream->GetSize(); }

void THistoryData::Drop() {
  // Subtracted before the stream goes, as Size is 0 afterwards.
  if (FState == hdHeld) FManager.FHeldTotal -= Size();
  FStream.reset();
  FState = hdDropped;
}

// ---- THistoryDataManager

THistoryData* THistoryDataManager::Acquire() {
  FData.push_front(std::unique_ptr<THistoryData>(new THistoryData(*this)));
  // The data remembers its own place in the list, so that Touch and Release find it without
  // searching. Moving it with splice keeps this iterator valid.
  FData.front()->FPlace = FData.begin();
  return FData.front().get();
}

void THistoryDataManager::Release(THistoryData* data) {
  if (!data) return;
  // Takes the size out of the held total before the data is destroyed.
  data->Drop();
  FData.erase(data->FPlace);
}

void THistoryDataManager::Touch(THistoryData* data) {
  FData.splice(FData.begin(), FData, data->FPlace);
  Enforce();
}

// Starts at the back, with the data unused for longest, and stops as soon as the total fits. With
// a budget of 100 and 60, 50 and 30 held from the back, dropping the 60 leaves 80 and the rest
// stays. Data in use is passed over, even if the budget stays exceeded.
void THistoryDataManager::Enforce() {
  // Held data does not change its size, so the total is kept as data comes and goes.
  for (auto it = FData.rbegin(); it != FData.rend() && FBudget < FHeldTotal; ++it)
    if ((*it)->FState == hdHeld) (*it)->Drop();
}

namespace {

// A number from the first line of a file; -1 when the file or the number is missing ("max").
int64_t ReadLimitFile(const std::string& path) {
  std::ifstream in(path);
  std::string line;
  if (!in || !std::getline(in, line)) return -1;
  int64_t value = -1;
  const auto [ptr, ec] = std::from_chars(line.data(), line.data() + line.size(), value);
  return ec == std::errc() && ptr != line.data() ? value : -1;
}

// The memory limit of the process's control group (version 2, else version 1), -1 when none.
int64_t ControlGroupMemoryLimit() {
  std::ifstream groups("/proc/self/cgroup");
  std::string line;
  int64_t limit = -1;
  while (std::getline(groups, line)) {
    // "hierarchy:controllers:path"
    const size_t first = line.find(':');
    const size_t second = first == std::string::npos ? first : line.find(':', first + 1);
    if (second == std::string::npos) continue;
    const std::string controllers = line.substr(first + 1, second - first - 1);
    const std::string path = line.substr(second + 1);
    if (path.find("..") != std::string::npos) continue;
    int64_t value = -1;
    // Version 2 lines name no controllers: "0::/app" leads to /sys/fs/cgroup/app/memory.max. For
    // version 1 the added commas make "memory" match as a whole name in a list such as
    // "cpu,memory".
    if (controllers.empty())
      value = ReadLimitFile("/sys/fs/cgroup" + path + "/memory.max");
    else if (("," + controllers + ",").find(",memory,") != std::string::npos)
      value = ReadLimitFile("/sys/fs/cgroup/memory" + path + "/memory.limit_in_bytes");
    // The smallest positive limit of all lines wins; -1 for an unreadable one does not count.
    if (value > 0 && (limit < 0 || value < limit)) limit = value;
  }
  return limit;
}

}  // namespace

int64_t DefaultHistoryBudget() {
  const long pages = sysconf(_SC_PHYS_PAGES);
  const long pageSize = sysconf(_SC_PAGESIZE);
  // Widened before multiplying, so that the product does not overflow a 32-bit long. One GiB is
  // assumed when the system gives no figures.
  int64_t memory = pages > 0 && pageSize > 0 ? static_cast<int64_t>(pages) * pageSize : int64_t{1} << 30;
  const int64_t limit = ControlGroupMemoryLimit();
  if (limit > 0 && limit < memory) memory = limit;
  // An eighth of the smaller of physical memory and group limit: 16 GiB with a limit of 4 GiB
  // gives 512 MiB.
  return memory / 8;
}

THistoryDataManager& HistoryDataManager() {
  // Built at the first call, so the budget is worked out once and later changes of the limits are
  // not noticed.
  static THistoryDataManager manager(DefaultHistoryBudget());
  return manager;
}

// ---- THistoryDataStream

THistoryDataStream::THistoryDataStream(THistoryDataManager& manager)
    : FManager(manager), FData(manager.Acquire()) {}

THistoryDataStream::~THistoryDataStream() {
  // A stream that reads through this one keeps the content it would have read.
  if (FSuccessorOf) FSuccessorOf->Detach(2);
  if (FSourceOf) FSourceOf->Detach(1);
  SetSource(nullptr);
  SetSuccessor(nullptr);
  FManager.Release(FData);
}

// Keeps both ends of the link in step. A stream can be the source of only one other, so a former
// reader loses its link here, without a copy of the content.
void THistoryDataStream::SetSource(THistoryDataStream* source) {
  if (FSource) FSource->FSourceOf = nullptr;
  FSource = source;
  if (FSource) {
    if (FSource->FSourceOf) FSource->FSourceOf->FSource = nullptr;
    FSource->FSourceOf = this;
  }
}

void THistoryDataStream::SetSuccessor(THistoryDataStream* successor) {
  if (FSuccessor) FSuccessor->FSuccessorOf = nullptr;
  FSuccessor = successor;
  if (FSuccessor) {
    if (FSuccessor->FSuccessorOf) FSuccessor->FSuccessorOf->FSuccessor = nullptr;
    FSuccessor->FSuccessorOf = this;
  }
}

// Finds the stream whose own data holds the content, trying the successor before the source. Ask
// only when FWritten is set: an unwritten stream and its follower point at each other, and the
// loop would not end.
THistoryDataStream& THistoryDataStream::Holder() {
  // Followed in a loop, not by recursion: the chain is as long as the history.
  THistoryDataStream* stream = this;
  for (;;) {
    if (stream->FSuccessor)
      stream = stream->FSuccessor;
    else if (stream->FSource)
      stream = stream->FSource;
    else
      return *stream;
  }
}

int64_t THistoryDataStream::Read(void* buffer, int64_t count) {
  if (!FWritten) throw EHistoryError("History stream is still empty");
  THistoryDataStream& holder = Holder();
  holder.Lock();
  // The position belongs to the holder's data, so all streams that read through it share one
  // position.
  const int64_t result = holder.FData->Stream().Read(buffer, count);
  holder.Unlock();
  return result;
}

int64_t THistoryDataStream::Seek(int64_t offset, TSeekOrigin origin) {
  if (!FWritten) throw EHistoryError("History stream is still empty");
  THistoryDataStream& holder = Holder();
  holder.Lock();
  const int64_t result = holder.FData->Stream().Seek(offset, origin);
  holder.Unlock();
  return result;
}

// Readies the stream for its own content without copying what it read before. On a first write the
// unwritten streams before it are marked as written too, because they read through this one as
// their successor.
void THistoryDataStream::MakeOwn() {
  if (!FWritten)
    for (THistoryDataStream* stream = this; stream; stream = stream->FSource) stream->FWritten = true;
  SetSuccessor(nullptr);
  SetSource(nullptr);
}

int64_t THistoryDataStream::Write(const void* buffer, int64_t count) {
  MakeOwn();
  Lock();
  const int64_t result = FData->Stream().Write(buffer, count);
  Unlock();
  return result;
}

void THistoryDataStream::SetSize(int64_t newSize) {
  MakeOwn();
  Lock();
  FData->Stream().SetSize(newSize);
  Unlock();
}

// Back to the unwritten state: Read and Seek raise an error until the stream gets content again.
void THistoryDataStream::Clear() {
  SetSuccessor(nullptr);
  SetSource(nullptr);
  FWritten = false;
  Lock();
  FData->Stream().Clear();
  Unlock();
}

// Copies nothing. If the previous stream has content, this one reads it there. If not, the
// previous one is set to read from here, so that a later first write serves both.
void THistoryDataStream::FollowPrevious(THistoryDataStream& previous) {
  SetSource(&previous);
  if (previous.FWritten)
    FWritten = true;
  else
    previous.SetSuccessor(this);
}

void THistoryDataStream::CopyContentToOwn() {
  THistoryDataStream& holder = Holder();
  if (&holder == this) return;
  // The content passes through a temporary because locking the own data may enforce the budget,
  // which can drop the holder's data once that is unlocked.
  TMemoryStream content;
  holder.Lock();
  TMemoryStream& source = holder.FData->Stream();
  const int64_t position = source.GetPosition();
  source.SetPosition(0);
  content.CopyFrom(source, source.GetSize());
  source.SetPosition(position);
  holder.Unlock();
  Lock();
  TMemoryStream& own = FData->Stream();
  own.SetSize(0);
  content.SetPosition(0);
  if (content.GetSize() > 0) own.CopyFrom(content, content.GetSize());
  own.SetPosition(position);
  Unlock();
}

// Bit 1 cuts the link to the source, bit 2 the one to the successor. The content is copied only if
// the cut link is the one it comes through: with a successor present, cutting the source needs no
// copy.
void THistoryDataStream::Detach(uint8_t flags) {
  const bool readsThroughSource = !FSuccessor && FSource;
  if (FWritten && (((flags & 1) && readsThroughSource) || ((flags & 2) && FSuccessor))) {
    // The content is now the stream's own: it needs neither link.
    CopyContentToOwn();
    SetSource(nullptr);
    SetSuccessor(nullptr);
    return;
  }
  if (flags & 1) SetSource(nullptr);
  if (flags & 2) SetSuccessor(nullptr);
}

// ---- THistoryDataList

THistoryDataList::THistoryDataList(THistoryDataManager& manager, THistoryDataList& previous) : FManager(manager) {
  for (const auto& stream : previous.FStreams) {
    FStreams.push_back(std::make_unique<THistoryDataStream>(manager));
    FStreams.back()->FollowPrevious(*stream);
  }
}

void THistoryDataList::CheckIndex(int index, int count) const {
  if (index < 0 || index >= count) throw EHistoryError("History list index out of range");
}

THistoryDataStream& THistoryDataList::GetStream(int index) {
  CheckIndex(index, Count());
  return *FStreams[static_cast<size_t>(index)];
}

THistoryDataStream& THistoryDataList::InsertStream(int index) {
  // One more than Count, so that a stream can also be added at the end.
  CheckIndex(index, Count() + 1);
  auto stream = std::make_unique<THistoryDataStream>(FManager);
  // Brings the new stream to the lock count of the others, so that later UnlockAll calls balance.
  for (int32_t i = 0; i < FLockCount; ++i) stream->Lock();
  THistoryDataStream& result = *stream;
  FStreams.insert(FStreams.begin() + index, std::move(stream));
  return result;
}

void THistoryDataList::DeleteStream(int index) {
  CheckIndex(index, Count());
  FStreams.erase(FStreams.begin() + index);
}

// The target is the index after the removal: moving 0 to 2 in A, B, C gives B, C, A.
void THistoryDataList::MoveStream(int from, int to) {
  CheckIndex(from, Count());
  CheckIndex(to, Count());
  auto stream = std::move(FStreams[static_cast<size_t>(from)]);
  FStreams.erase(FStreams.begin() + from);
  FStreams.insert(FStreams.begin() + to, std::move(stream));
}

void THistoryDataList::Detach(uint8_t flags) {
  for (auto& stream : FStreams) stream->Detach(flags);
}

void THistoryDataList::LockAll() {
  ++FLockCount;
  for (auto& stream : FStreams) stream->Lock();
}

void THistoryDataList::UnlockAll() {
  if (FLockCount == 0) return;
  --FLockCount;
  for (auto& stream : FStreams) stream->Unlock();
}

// ---- THistoryList

THistoryList::THistoryList(int32_t capacity, bool withData, THistoryDataManager* manager)
    : FCapacity(std::max(capacity, 1)), FWithData(withData), FManager(manager ? *manager : HistoryDataManager()) {}

THistoryList::~THistoryList() { Clear(); }

void THistoryList::Clear() {
  UnlockCurrent();
  // Newest first, so that no stream is freed while a later one still reads through it.
  while (!FItems.empty()) FItems.pop_back();
  FCurrent = -1;
}

// Keeps the current item's own data in use, which Enforce does not drop.
void THistoryList::LockCurrent() {
  if (FWithData && FCurrent >= 0) FItems[static_cast<size_t>(FCurrent)]->Data->LockAll();
}

void THistoryList::UnlockCurrent() {
  if (FWithData && FCurrent >= 0) FItems[static_cast<size_t>(FCurrent)]->Data->UnlockAll();
}

void THistoryList::Add(const std::string& caption, const std::string& text) {
  if (!FEnabled) return;
  // Must come first, while FCurrent still names the item that was locked.
  UnlockCurrent();
  DeleteRedoItems();
  if (Count() >= FCapacity) {
    // The second item becomes the oldest and must own its content before the first is freed. With
    // a capacity of 3 and items 0 to 2, item 0 goes and the new one takes index 2.
    if (FWithData && Count() > 1) FItems[1]->Data->Detach(1);
    FItems.erase(FItems.begin());
    --FCurrent;
  }
  auto item = std::make_unique<THistoryItem>();
  item->Caption = caption;
  if (FWithData)
    item->Data = FItems.empty() ? std::make_unique<THistoryDataList>(FManager)
                                : std::make_unique<THistoryDataList>(FManager, *FItems.back()->Data);
  item->Text = text;
  FItems.push_back(std::move(item));
  FCurrent = Count() - 1;
  LockCurrent();
}

void THistoryList::GoTo(int32_t index) {
  if (index < 0 || index >= Count()) throw EHistoryError("History list index out of range");
  // Going to the current item does nothing, and OnChange is not called.
  if (index == FCurrent) return;
  UnlockCurrent();
  FCurrent = index;
  LockCurrent();
  if (OnChange) OnChange(this);
}

void THistoryList::Undo() {
  if (CanUndo()) GoTo(FCurrent - 1);
}

void THistoryList::Redo() {
  if (CanRedo()) GoTo(FCurrent + 1);
}

int32_t THistoryList::Current() const {
  if (FItems.empty()) throw EHistoryError("No items in history list");
  return FCurrent;
}

THistoryItem& THistoryList::Items(int32_t index) {
  if (index < 0 || index >= Count()) throw EHistoryError("History list index out of range");
  return *FItems[static_cast<size_t>(index)];
}

void THistoryList::DeleteRedoItems() {
  if (FCurrent < 0) return;
  // The current item may read through a later one, so it takes its own copy before those are
  // freed.
  if (FWithData) FItems[static_cast<size_t>(FCurrent)]->Data->Detach(2);
  while (Count() - 1 > FCurrent) FItems.pop_back();
}

void THistoryList::KeepCurrentOnly() {
  if (FCurrent < 0) return;
  // Cuts both directions, since items on either side are about to go. The current item is then
  // moved out of the list and keeps its locks, so no new locking is needed.
  if (FWithData) FItems[static_cast<size_t>(FCurrent)]->Data->Detach(3);
  auto current = std::move(FItems[static_cast<size_t>(FCurrent)]);
  while (!FItems.empty()) FItems.pop_back();
  FItems.push_back(std::move(current));
  FCurrent = 0;
}

}  // namespace zv
