/*
 * Keeps preview images in one locked file of fixed-size slots, found by the checksum of a key and
 * replaced from the least recently used end. Load takes the file and rebuilds the records in
 * memory; Lookup and Store then work on both under FLock, and each use writes a fresh stamp so the
 * order survives a restart. FRecords owns the records, while FByKey and the Older/Newer chain
 * point into it, so the three must change together. An FFile of -1 means the cache is off, and
 * lookups and stores then do nothing.
 */
#include "ui/browser/core/PreviewCache.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>

#include "foundation/GenUtils.h"
#include "framework/GenSetup.h"
#include "platform/UserFolders.h"

namespace zv {
namespace {

// The largest capacity the settings allow ("PreviewCacheSize").
constexpr int32_t MaxCapacity = 1000000;

// Numbers are stored low byte first whatever the machine's own order, and PutU32 must mirror this.
uint32_t GetU32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
         static_cast<uint32_t>(p[3]) << 24;
}

void PutU32(uint8_t* p, uint32_t value) {
  p[0] = static_cast<uint8_t>(value);
  p[1] = static_cast<uint8_t>(value >> 8);
  p[2] = static_cast<uint8_t>(value >> 16);
  p[3] = static_cast<uint8_t>(value >> 24);
}

}  // namespace

TPreviewCache::~TPreviewCache() { Close(); }

// The file holds this checksum and not the key text, so computing it differently would make the
// entries already stored unfindable.
uint32_t TPreviewCache::KeyOf(const std::string& key) { return UpdateCrc32(0, key.data(), key.size()); }

// Three bytes for each pixel plus 8 for the image's real width and height: 100 x 80 needs 24008
// bytes. The cast keeps the product in 64 bits.
int64_t TPreviewCache::SlotSize(int32_t width, int32_t height) {
  return static_cast<int64_t>(width) * height * 3 + 8;
}

// After the header the file repeats one index block followed by the images of GroupSlots slots.
// Every index entry takes 8 bytes, the key and then the stamp.
int64_t TPreviewCache::IndexOffset(int32_t slot, int32_t width, int32_t height) {
  return HeaderSize + (slot / GroupSlots) * (GroupSlots * SlotSize(width, height) + IndexBlockSize) +
         static_cast<int64_t>(slot % GroupSlots) * 8;
}

// The + 1 counts the index block of the slot's own group, which lies before its images. Slot 0
// thus starts at HeaderSize + IndexBlockSize, and slot GroupSlots has two blocks before it.
int64_t TPreviewCache::ImageOffset(int32_t slot, int32_t width, int32_t height) {
  return HeaderSize + slot * SlotSize(width, height) + static_cast<int64_t>(slot / GroupSlots + 1) * IndexBlockSize;
}

// Continues after interrupted and partial writes. On failure it leaves the cache on and the reason
// in FWriteError, so that Store can tell a full disk from other errors; a write of 0 bytes counts
// as a full disk.
bool TPreviewCache::TryWriteAt(int64_t offset, const void* data, size_t size) {
  const auto* p = static_cast<const uint8_t*>(data);
  while (size > 0) {
    const ssize_t n = pwrite(FFile, p, size, offset);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      FWriteError = n < 0 ? errno : ENOSPC;
      return false;
    }
    p += n;
    offset += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

// After false the cache is off and its records are freed, so callers must not touch a record they
// still hold.
bool TPreviewCache::WriteAt(int64_t offset, const void* data, size_t size) {
  if (TryWriteAt(offset, data, size)) return true;
  // A failing device: run without a cache rather than leave a half-written slot in use.
  TurnOff();
  return false;
}

// Reckons the last slot at full size. The real file may end earlier, because a smaller image fills
// just the start of its slot.
int64_t TPreviewCache::UsedSize() const {
  const auto count = static_cast<int32_t>(FRecords.size());
  return count == 0 ? HeaderSize : ImageOffset(count - 1, FWidth, FHeight) + SlotSize(FWidth, FHeight);
}

void TPreviewCache::GiveBackUnused() {
  struct stat status {};
  if (fstat(FFile, &status) == 0 && status.st_size > UsedSize()) {
    if (ftruncate(FFile, UsedSize()) != 0) TurnOff();
  }
}

bool TPreviewCache::ReadAt(int64_t offset, void* data, size_t size) const {
  auto* p = static_cast<uint8_t*>(data);
  while (size > 0) {
    const ssize_t n = pread(FFile, p, size, offset);
    if (n < 0 && errno == EINTR) continue;
    // End of file fails as well: a caller gets all the bytes it asked for or false.
    if (n <= 0) return false;
    p += n;
    offset += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

// Expects FLock to be held. It can be called again when the cache is already off.
void TPreviewCache::TurnOff() {
  if (FFile >= 0) close(FFile);  // closing also releases the lock
  FFile = -1;
  Forget();
}

// The chain and FByKey hold plain pointers into FRecords, so they are emptied with it. FRoomLimit
// is left to the callers.
void TPreviewCache::Forget() {
  FRecords.clear();
  FByKey.clear();
  FOldest = FNewest = nullptr;
  FNextStamp = 0;
}

// The count at byte 12 decides how many slots the next Load believes in; width and height follow
// because every offset depends on them.
bool TPreviewCache::WriteHeader() {
  uint8_t header[HeaderSize];
  std::memcpy(header, Magic, 12);
  PutU32(header + 12, static_cast<uint32_t>(FRecords.size()));
  PutU32(header + 16, static_cast<uint32_t>(FWidth));
  PutU32(header + 20, static_cast<uint32_t>(FHeight));
  return WriteAt(0, header, sizeof header);
}

void TPreviewCache::Load(const std::string& fileName, int32_t width, int32_t height, int32_t capacity) {
  std::lock_guard lock(FLock);
  if (FFile >= 0) close(FFile);
  FFile = -1;
  Forget();
  // Loading again after Close brings the cache back into use.
  FClosed = false;
  FWidth = std::max(width, 1);
  FHeight = std::max(height, 1);
  FCapacity = std::max(capacity, 0);
  FRoomLimit = INT32_MAX;
  if (fileName.empty()) return;
  // Never O_TRUNC: another instance may hold this file; only the lock decides who uses it.
  const int file = open(fileName.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (file < 0) return;
  struct stat status {};
  // The lock is tried without waiting: if another instance holds the file, this one runs without a
  // cache.
  if (fstat(file, &status) != 0 || !S_ISREG(status.st_mode) || flock(file, LOCK_EX | LOCK_NB) != 0) {
    close(file);
    return;
  }
  FFile = file;
  uint8_t header[HeaderSize];
  // A new, empty file fails the header read too, so this branch also writes the first header.
  // Another slot size would move every offset, hence the old content is dropped.
  if (!ReadAt(0, header, sizeof header) || std::memcmp(header, Magic, 12) != 0 ||
      GetU32(header + 16) != static_cast<uint32_t>(FWidth) || GetU32(header + 20) != static_cast<uint32_t>(FHeight)) {
    ClearLocked();
    return;
  }
  const uint32_t count = GetU32(header + 12);
  // The count must fit the file: every slot in use has its image, so the file reaches past the last one.
  // More slots than the capacity allows empty the cache, as a smaller capacity does; a capacity of 0 keeps
  // what the file holds, up to the largest capacity the settings allow.
  const int64_t fileSize = status.st_size;
  // With a capacity of 500 a file claiming 600 slots is emptied. The limit on count also keeps the
  // casts to int32_t below in range.
  const uint32_t slotLimit = static_cast<uint32_t>(FCapacity > 0 ? FCapacity : MaxCapacity);
  if (count > 0 && (count > slotLimit || count > static_cast<uint32_t>(INT32_MAX / 2) ||
                    ImageOffset(static_cast<int32_t>(count - 1), FWidth, FHeight) + 8 > fileSize)) {
    ClearLocked();
    return;
  }
  // The new elements are null until ReadIndex fills them; if it fails, ClearLocked drops them.
  FRecords.resize(count);
  if (!ReadIndex(fileSize)) {
    ClearLocked();
    return;
  }
  // A slot cut short by a full disk lies past the slots in use: its space goes back.
  if (FFile >= 0) GiveBackUnused();
}

// Rebuilds records, chain and key order from the index blocks. False means the index could not be
// read and the file should be emptied.
bool TPreviewCache::ReadIndex(int64_t fileSize) {
  const auto count = static_cast<int32_t>(FRecords.size());
  std::vector<uint8_t> block(IndexBlockSize);
  for (int32_t group = 0; group * GroupSlots < count; ++group) {
    const int64_t offset = IndexOffset(group * GroupSlots, FWidth, FHeight);
    if (offset + IndexBlockSize > fileSize || !ReadAt(offset, block.data(), block.size())) return false;
    const int32_t inGroup = std::min(count - group * GroupSlots, GroupSlots);
    for (int32_t i = 0; i < inGroup; ++i) {
      auto record = std::make_unique<TRecord>();
      record->Key = GetU32(&block[static_cast<size_t>(i) * 8]);
      record->Stamp = GetU32(&block[static_cast<size_t>(i) * 8 + 4]);
      record->Slot = group * GroupSlots + i;
      FRecords[static_cast<size_t>(record->Slot)] = std::move(record);
    }
  }
  std::vector<TRecord*> byStamp;
  byStamp.reserve(FRecords.size());
  for (const auto& record : FRecords) byStamp.push_back(record.get());
  // Only the order of the stamps matters, so they are renumbered from 0: stamps 40, 7 and 19 in
  // slots 0, 1 and 2 become 2, 0 and 1. Equal stamps keep their slot order.
  std::stable_sort(byStamp.begin(), byStamp.end(), [](const TRecord* a, const TRecord* b) { return a->Stamp < b->Stamp; });
  for (TRecord* record : byStamp) {
    record->Stamp = FNextStamp++;
    Append(record);
  }
  // The renumbered stamps go back to the file, a whole index block at a time.
  for (int32_t group = 0; group * GroupSlots < count; ++group) {
    std::fill(block.begin(), block.end(), 0);
    const int32_t inGroup = std::min(count - group * GroupSlots, GroupSlots);
    for (int32_t i = 0; i < inGroup; ++i) {
      const TRecord& record = *FRecords[static_cast<size_t>(group * GroupSlots + i)];
      PutU32(&block[static_cast<size_t>(i) * 8], record.Key);
      PutU32(&block[static_cast<size_t>(i) * 8 + 4], record.Stamp);
    }
    // A failed write has already turned the cache off and freed the records byStamp points to, so
    // it must not be used any more. True keeps Load from clearing on top of that; Load checks
    // FFile itself.
    if (!WriteAt(IndexOffset(group * GroupSlots, FWidth, FHeight), block.data(), block.size())) return true;
  }
  FByKey = byStamp;
  // FindKey searches by halves and relies on this order.
  std::stable_sort(FByKey.begin(), FByKey.end(), [](const TRecord* a, const TRecord* b) { return a->Key < b->Key; });
  return true;
}

void TPreviewCache::Clear() {
  std::lock_guard lock(FLock);
  ClearLocked();
}

// Expects FLock to be held. With no file open it just resets the memory state; otherwise the file
// shrinks to a header with a count of 0.
void TPreviewCache::ClearLocked() {
  Forget();
  FRoomLimit = INT32_MAX;
  if (FFile < 0) return;
  if (ftruncate(FFile, 0) != 0) {
    TurnOff();
    return;
  }
  WriteHeader();
}

// Returns the first record with the key or, when found is false, the place where inserting it
// keeps FByKey sorted.
size_t TPreviewCache::FindKey(uint32_t key, bool& found) const {
  const auto at = std::lower_bound(FByKey.begin(), FByKey.end(), key,
                                   [](const TRecord* record, uint32_t k) { return record->Key < k; });
  found = at != FByKey.end() && (*at)->Key == key;
  return static_cast<size_t>(at - FByKey.begin());
}

// A missing neighbour means the record is at that end of the chain, so FOldest or FNewest moves
// instead.
void TPreviewCache::Unlink(TRecord* record) {
  (record->Older ? record->Older->Newer : FOldest) = record->Newer;
  (record->Newer ? record->Newer->Older : FNewest) = record->Older;
  record->Older = record->Newer = nullptr;
}

// The record must not be in the chain any more, since its old links are overwritten.
void TPreviewCache::Append(TRecord* record) {
  record->Older = FNewest;
  record->Newer = nullptr;
  (FNewest ? FNewest->Newer : FOldest) = record;
  FNewest = record;
}

bool TPreviewCache::Touch(TRecord* record) {
  if (TryTouch(record)) return true;
  TurnOff();
  return false;
}

// Makes the record the newest in memory and then in its 8-byte index entry. Unlike Touch it leaves
// the cache on when the write fails, because Store may still recover.
bool TPreviewCache::TryTouch(TRecord* record) {
  Unlink(record);
  Append(record);
  record->Stamp = FNextStamp++;
  uint8_t entry[8];
  PutU32(entry, record->Key);
  PutU32(entry + 4, record->Stamp);
  return TryWriteAt(IndexOffset(record->Slot, FWidth, FHeight), entry, sizeof entry);
}

std::optional<TPreviewImage> TPreviewCache::Lookup(const std::string& key) {
  std::lock_guard lock(FLock);
  if (FFile < 0 || FClosed) return std::nullopt;
  bool found = false;
  const size_t at = FindKey(KeyOf(key), found);
  if (!found) return std::nullopt;
  TRecord* record = FByKey[at];
  const int64_t offset = ImageOffset(record->Slot, FWidth, FHeight);
  uint8_t size[8];
  TPreviewImage image;
  bool valid = ReadAt(offset, size, sizeof size);
  if (valid) {
    image.Width = static_cast<int32_t>(GetU32(size));
    image.Height = static_cast<int32_t>(GetU32(size + 4));
    // The size comes from the file: it must fit the slot before anything is allocated for it.
    valid = image.Width > 0 && image.Height > 0 && image.Width <= FWidth && image.Height <= FHeight;
  }
  if (valid) {
    image.Pixels.resize(static_cast<size_t>(image.Width) * static_cast<size_t>(image.Height) * 3);
    valid = ReadAt(offset + 8, image.Pixels.data(), image.Pixels.size());
  }
  // An unreadable image or an impossible size puts the whole file in doubt, so all of it is
  // emptied, not just this slot.
  if (!valid) {
    ClearLocked();
    return std::nullopt;
  }
  // A lookup counts as a use and therefore writes to the file. If that fails, the cache is off and
  // the image already read is not returned.
  if (!Touch(record)) return std::nullopt;
  return image;
}

bool TPreviewCache::Store(const std::string& key, int32_t width, int32_t height, const TRowSource& rows) {
  std::lock_guard lock(FLock);
  // A capacity of 0 stops new images, while Lookup still serves those the file already holds.
  if (FFile < 0 || FClosed || FCapacity <= 0 || width <= 0 || height <= 0 || width > FWidth || height > FHeight)
    return false;
  const uint32_t crc = KeyOf(key);
  bool found = false;
  const size_t at = FindKey(crc, found);
  TRecord* record = nullptr;
  bool added = false;
  if (found) {
    record = FByKey[at];
  } else if (static_cast<int64_t>(FRecords.size()) < std::min(FCapacity, FRoomLimit)) {
    // New slots are taken in order without gaps, so the slot number equals the record's index in
    // FRecords, and the count alone tells which slots are in use.
    auto fresh = std::make_unique<TRecord>();
    fresh->Key = crc;
    fresh->Slot = static_cast<int32_t>(FRecords.size());
    record = fresh.get();
    FRecords.push_back(std::move(fresh));
    FByKey.insert(FByKey.begin() + static_cast<std::ptrdiff_t>(at), record);
    Append(record);
    added = true;
  } else {
    record = FOldest;
    bool unused = false;
    const size_t old = FindKey(record->Key, unused);
    // Equal keys may stand side by side: find this very record among them.
    size_t position = old;
    while (FByKey[position] != record) ++position;
    // The record leaves FByKey before its key changes, or the list would be unsorted during the
    // next search. The new place is looked up afterwards because the removal shifts the positions.
    FByKey.erase(FByKey.begin() + static_cast<std::ptrdiff_t>(position));
    record->Key = crc;
    const size_t target = FindKey(crc, unused);
    FByKey.insert(FByKey.begin() + static_cast<std::ptrdiff_t>(target), record);
  }
  // The image goes in before its index entry, and a new slot counts only once both are written.
  const size_t rowBytes = static_cast<size_t>(width) * 3;
  // Rows are packed at the image's own width: 60 x 40 takes 7208 bytes of a 24008-byte slot. They
  // are produced under the lock, so other threads' calls wait until the last row is done.
  std::vector<uint8_t> image(8 + rowBytes * static_cast<size_t>(height));
  PutU32(image.data(), static_cast<uint32_t>(width));
  PutU32(image.data() + 4, static_cast<uint32_t>(height));
  for (int32_t y = 0; y < height; ++y) rows(y, image.data() + 8 + rowBytes * static_cast<size_t>(y));
  if (!TryWriteAt(ImageOffset(record->Slot, FWidth, FHeight), image.data(), image.size()) || !TryTouch(record)) {
    const bool noRoom = FWriteError == ENOSPC || FWriteError == EDQUOT || FWriteError == EFBIG;
    // Only a newly added slot can be taken back. A failure in a slot already in use may have
    // spoiled its old image, and errors other than lack of room say nothing good about the file,
    // so both turn the cache off.
    if (!added || !noRoom) {
      TurnOff();
      return false;
    }
    // The disk is full: the new slot goes with what it wrote, and from now on stores reuse the slots
    // there are, as at full capacity.
    Unlink(record);
    // The position found at the start is still right, as nothing has moved in FByKey since the
    // insertion. This must come before pop_back, which frees the record.
    FByKey.erase(FByKey.begin() + static_cast<std::ptrdiff_t>(at));
    FRecords.pop_back();
    FRoomLimit = static_cast<int32_t>(FRecords.size());
    GiveBackUnused();
    return false;
  }
  // A reused slot leaves the count unchanged and needs no new header.
  if (added && !WriteHeader()) return false;
  return true;
}

void TPreviewCache::ChangeSettings(int32_t width, int32_t height, int32_t capacity) {
  std::lock_guard lock(FLock);
  FCapacity = std::max(capacity, 0);
  width = std::max(width, 1);
  height = std::max(height, 1);
  // With 60 images stored, lowering the capacity to 80 keeps them and lowering it to 50 empties
  // the cache. A new size always empties it, because the slots move.
  if (static_cast<int64_t>(FRecords.size()) <= FCapacity && width == FWidth && height == FHeight) return;
  FWidth = width;
  FHeight = height;
  ClearLocked();
}

void TPreviewCache::Close() {
  std::lock_guard lock(FLock);
  FClosed = true;
  TurnOff();
}

bool TPreviewCache::IsOn() const {
  std::lock_guard lock(FLock);
  return FFile >= 0 && !FClosed;
}

int32_t TPreviewCache::Count() const {
  std::lock_guard lock(FLock);
  return static_cast<int32_t>(FRecords.size());
}

int32_t TPreviewCache::MaxWidth() const {
  std::lock_guard lock(FLock);
  return FWidth;
}

int32_t TPreviewCache::MaxHeight() const {
  std::lock_guard lock(FLock);
  return FHeight;
}

int32_t TPreviewCache::Capacity() const {
  std::lock_guard lock(FLock);
  return FCapacity;
}

// A copy of the chain from least to most recently used, so it stays valid after the lock is
// released.
std::vector<TPreviewCache::TSlotRecord> TPreviewCache::RecencyOrder() const {
  std::lock_guard lock(FLock);
  std::vector<TSlotRecord> order;
  for (const TRecord* record = FOldest; record; record = record->Newer)
    order.push_back({record->Key, record->Stamp, record->Slot});
  return order;
}

// Creates the folder if needed, with access for the user alone. An empty result makes Load leave
// the cache off.
std::string PreviewCacheFileName() {
  const std::string folder = XdgCacheHome() + "/zarvex-orbita";
  if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
    // The parent may be missing too (a fresh $XDG_CACHE_HOME).
    if (mkdir(XdgCacheHome().c_str(), 0700) != 0 && errno != EEXIST) return {};
    if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return {};
  }
  struct stat status {};
  // EEXIST is also reported when a plain file has the name, so the kind is checked separately.
  if (stat(folder.c_str(), &status) != 0 || !S_ISDIR(status.st_mode)) return {};
  return folder + "/Browser Preview Cache.dat";
}

namespace {

// Follows the browser settings: a new size empties the cache, a new capacity may.
struct TCacheSettingsListener {
  TPreviewCache* Cache;
  void Changed(TObject*) {
    const TBrowserConfiguration& browser = *ConfigManager().Browser;
    Cache->ChangeSettings(browser.PreviewWidth, browser.PreviewHeight, browser.PreviewCacheSize);
  }
};

// Stays null until the first PreviewCache call has finished loading, so LoadedPreviewCache can
// look without opening the file.
std::atomic<TPreviewCache*> LoadedCache{nullptr};

}  // namespace

TPreviewCache* LoadedPreviewCache() { return LoadedCache.load(); }

TPreviewCache& PreviewCache() {
  // Never freed: a preview thread still blocked on a slow file at exit may reach it after the last
  // window closed it.
  static TPreviewCache& cache = *new TPreviewCache;
  static std::once_flag loaded;
  std::call_once(loaded, [] {
    const TBrowserConfiguration& browser = *ConfigManager().Browser;
    cache.Load(PreviewCacheFileName(), browser.PreviewWidth, browser.PreviewHeight, browser.PreviewCacheSize);
    // Kept for the life of the process, because the configuration manager goes on holding a method
    // bound to it.
    static TCacheSettingsListener& listener = *new TCacheSettingsListener{&cache};
    ConfigManager().Add(MakeMethod<&TCacheSettingsListener::Changed>(&listener));
    // Published last, so whoever reads the pointer finds a loaded cache that already follows the
    // settings.
    LoadedCache = &cache;
  });
  return cache;
}

}  // namespace zv
