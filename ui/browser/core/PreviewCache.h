#pragma once
// The preview cache: one file of rendered previews of at most W x H pixels, kept in slots that the least
// recently used one gives up when the file is full.
//
// Layout (integers 32-bit little-endian; SlotSize = W x H x 3 + 8): a 24-byte header (magic
// "ZVPRVCACHE/2", slots in use N, W, H), then groups of 1024 slots, each an index block of 1024 entries
// (CRC-32 of the key text, use stamp) followed by 1024 slot areas (w, h, then h rows top first of w
// pixels blue, green, red).
//
// The file is opened without truncation and then locked: another instance that holds it keeps it, and
// this one runs without a cache. Any corruption found empties the cache. A new slot that finds no room
// on the disk is given back (the file shrinks to the slots in use) and the cache goes on at the size it
// has, reusing its slots; any other write failure turns it off.
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace zv {

// A cached image: width x height pixels of 3 bytes (blue, green, red), rows top first.
struct TPreviewImage {
  int32_t Width = 0;
  int32_t Height = 0;
  std::vector<uint8_t> Pixels;
};

class TPreviewCache {
public:
  static constexpr const char* Magic = "ZVPRVCACHE/2";
  static constexpr int32_t HeaderSize = 24;
  static constexpr int32_t GroupSlots = 1024;
  static constexpr int32_t IndexBlockSize = GroupSlots * 8;

  // Fills one row of 3-byte pixels (blue, green, red), width x 3 bytes.
  using TRowSource = std::function<void(int32_t row, uint8_t* pixels)>;

  struct TSlotRecord {
    uint32_t Key = 0;
    uint32_t Stamp = 0;
    int32_t Slot = 0;
  };

  TPreviewCache() = default;
  ~TPreviewCache();
  TPreviewCache(const TPreviewCache&) = delete;
  TPreviewCache& operator=(const TPreviewCache&) = delete;

  // Opens or creates the file and reads its index; the cache stays off when the file cannot be opened,
  // locked or written.
  void Load(const std::string& fileName, int32_t width, int32_t height, int32_t capacity);
  // The image stored under the key text; a hit becomes the most recently used.
  std::optional<TPreviewImage> Lookup(const std::string& key);
  // Stores the image under the key text; nothing when off, at capacity 0, or larger than W x H.
  bool Store(const std::string& key, int32_t width, int32_t height, const TRowSource& rows);
  // Empties the file and forgets every slot.
  void Clear();
  // A larger or equal capacity with the same size keeps everything; anything else empties the cache.
  void ChangeSettings(int32_t width, int32_t height, int32_t capacity);
  // From now on lookups miss and stores do nothing; the file is closed.
  void Close();

  bool IsOn() const;
  int32_t Count() const;
  int32_t MaxWidth() const;
  int32_t MaxHeight() const;
  int32_t Capacity() const;
  // The records from the least to the most recently used.
  std::vector<TSlotRecord> RecencyOrder() const;

  // The key of a key text: CRC-32 started from 0.
  static uint32_t KeyOf(const std::string& key);
  static int64_t SlotSize(int32_t width, int32_t height);
  static int64_t IndexOffset(int32_t slot, int32_t width, int32_t height);
  static int64_t ImageOffset(int32_t slot, int32_t width, int32_t height);

private:
  struct TRecord {
    uint32_t Key = 0;
    uint32_t Stamp = 0;
    int32_t Slot = 0;
    TRecord* Older = nullptr;
    TRecord* Newer = nullptr;
  };

  void ClearLocked();
  void Forget();
  void TurnOff();
  bool ReadIndex(int64_t fileSize);
  size_t FindKey(uint32_t key, bool& found) const;
  void Unlink(TRecord* record);
  void Append(TRecord* record);
  bool Touch(TRecord* record);
  bool TryTouch(TRecord* record);
  bool WriteHeader();
  // Turns the cache off when the write fails.
  bool WriteAt(int64_t offset, const void* data, size_t size);
  // Leaves the failure's errno in FWriteError.
  bool TryWriteAt(int64_t offset, const void* data, size_t size);
  // The end of the last slot in use: the size the file needs.
  int64_t UsedSize() const;
  // Shrinks a file that reaches past the slots in use.
  void GiveBackUnused();
  bool ReadAt(int64_t offset, void* data, size_t size) const;

  mutable std::mutex FLock;  // guards everything below
  int FFile = -1;            // -1: off
  bool FClosed = false;
  int32_t FWidth = 0;
  int32_t FHeight = 0;
  int32_t FCapacity = 0;
  int32_t FRoomLimit = INT32_MAX;  // the slots the disk had room for, once a new one found none
  int FWriteError = 0;
  uint32_t FNextStamp = 0;
  std::vector<std::unique_ptr<TRecord>> FRecords;  // by slot number
  std::vector<TRecord*> FByKey;                    // sorted by key
  TRecord* FOldest = nullptr;
  TRecord* FNewest = nullptr;
};

// The file of the program's cache: "Browser Preview Cache.dat" in $XDG_CACHE_HOME/zarvex-orbita; empty
// when that folder cannot be made.
std::string PreviewCacheFileName();

// The program's cache, loaded on first use with the browser settings and the file above.
TPreviewCache& PreviewCache();
// The program's cache once something used it, else nullptr (the end of a program that never browsed
// makes no cache file).
TPreviewCache* LoadedPreviewCache();

}  // namespace zv
