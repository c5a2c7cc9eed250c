/*
 * Hands out page-aligned chunks from one address range that is reserved once without access,
 * taking them from a list of freed ranges first and then from pages never used before. A chunk
 * starts read-write, its owner switches it to read-execute and back, and on release it loses its
 * contents and access before its range rejoins the list. A lock guards the bookkeeping, while the
 * bounds are atomics so that an address can be tested without it. No size is recorded per chunk,
 * so the caller must release it with the size it asked for.
 */
#include "platform/ExecutableMemory.h"

#include <sys/mman.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <iterator>
#include <map>
#include <mutex>
#include <string>

#include "platform/Exception.h"

namespace zv {
namespace {

// Written once, before any chunk exists and before the fault handler can look at them.
std::atomic<uintptr_t> ArenaStart{0};
std::atomic<uintptr_t> ArenaEnd{0};

struct TArena {
  std::mutex Lock;
  size_t Used = 0;                   // pages below this offset were handed out at least once
  std::map<size_t, size_t> Free;     // freed ranges: offset -> bytes, never adjacent
  size_t PagesInUse = 0;
};

TArena& Arena() {
  static TArena arena;
  return arena;
}

std::once_flag ReserveOnce;

std::atomic<size_t> ProtectionChanges{0};

void DoReserve() {
  void* start = ::mmap(nullptr, ArenaSize, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (start == MAP_FAILED) throw EOSError(std::string("Could not reserve code memory: ") + std::strerror(errno));
  const auto address = reinterpret_cast<uintptr_t>(start);
  // The end is stored before the start: a reader that sees a nonzero start with acquire order also
  // sees the end.
  ArenaEnd.store(address + ArenaSize, std::memory_order_release);
  ArenaStart.store(address, std::memory_order_release);
}

// 4097 becomes 8192, but 0 stays 0, which is why allocation and release turn a zero size into 1
// first.
size_t RoundToPages(size_t bytes) { return (bytes + ArenaPageSize - 1) / ArenaPageSize * ArenaPageSize; }

void Protect(void* chunk, size_t bytes, int protection) {
  // Counted before the call, so failed changes and those made by allocation and release count too.
  ProtectionChanges.fetch_add(1, std::memory_order_relaxed);
  if (::mprotect(chunk, RoundToPages(bytes), protection) != 0)
    throw EOSError(std::string("Could not change the protection of code memory: ") + std::strerror(errno));
}

}  // namespace

// When DoReserve throws, the flag stays unset and the next call tries again.
void ReserveArena() { std::call_once(ReserveOnce, DoReserve); }

void* AllocateArenaChunk(size_t bytes) {
  ReserveArena();
  const size_t size = RoundToPages(bytes == 0 ? 1 : bytes);
  TArena& arena = Arena();
  std::lock_guard<std::mutex> guard(arena.Lock);
  // ArenaSize stands for "no freed range fits", since real offsets lie below it.
  size_t offset = ArenaSize;
  for (auto it = arena.Free.begin(); it != arena.Free.end(); ++it) {
    // First fit, lowest offset first. One page taken from a three-page range at 0 leaves 8192
    // bytes at offset 4096.
    if (it->second < size) continue;
    offset = it->first;
    const size_t rest = it->second - size;
    arena.Free.erase(it);
    if (rest > 0) arena.Free.emplace(offset + size, rest);
    break;
  }
  if (offset == ArenaSize) {
    // Subtracting from the space left cannot wrap, as Used + size could for a huge request.
    if (size > ArenaSize - arena.Used) throw EOutOfMemory();
    offset = arena.Used;
    arena.Used += size;
  }
  void* chunk = reinterpret_cast<void*>(ArenaStart.load(std::memory_order_relaxed) + offset);
  try {
    Protect(chunk, size, PROT_READ | PROT_WRITE);
  } catch (...) {
    arena.Free.emplace(offset, size);
    throw;
  }
  arena.PagesInUse += size / ArenaPageSize;
  return chunk;
}

void FreeArenaChunk(void* chunk, size_t bytes) {
  if (chunk == nullptr) return;
  const size_t size = RoundToPages(bytes == 0 ? 1 : bytes);
  // The pages go back to the system and read as zero when handed out again.
  ::madvise(chunk, size, MADV_DONTNEED);
  // Must come before the range is listed as free; otherwise another thread could be given it and
  // then lose access. If this throws, the range stays off the list and still counts as in use.
  Protect(chunk, size, PROT_NONE);
  TArena& arena = Arena();
  std::lock_guard<std::mutex> guard(arena.Lock);
  size_t offset = reinterpret_cast<uintptr_t>(chunk) - ArenaStart.load(std::memory_order_relaxed);
  size_t length = size;
  // Merges with the free neighbours on both sides: releasing 4096..8192 between free 0..4096 and
  // 8192..12288 leaves one entry, 0 with 12288 bytes.
  auto next = arena.Free.lower_bound(offset);
  if (next != arena.Free.end() && next->first == offset + length) {
    length += next->second;
    next = arena.Free.erase(next);
  }
  if (next != arena.Free.begin()) {
    auto previous = std::prev(next);
    if (previous->first + previous->second == offset) {
      offset = previous->first;
      length += previous->second;
      arena.Free.erase(previous);
    }
  }
  arena.Free.emplace(offset, length);
  arena.PagesInUse -= size / ArenaPageSize;
}

void ProtectArenaReadWrite(void* chunk, size_t bytes) { Protect(chunk, bytes, PROT_READ | PROT_WRITE); }

void ProtectArenaReadExecute(void* chunk, size_t bytes) { Protect(chunk, bytes, PROT_READ | PROT_EXEC); }

bool IsArenaAddress(uintptr_t address) noexcept {
  const uintptr_t start = ArenaStart.load(std::memory_order_acquire);
  return start != 0 && address >= start && address < ArenaEnd.load(std::memory_order_relaxed);
}

size_t ArenaPagesInUse() {
  TArena& arena = Arena();
  std::lock_guard<std::mutex> guard(arena.Lock);
  return arena.PagesInUse;
}

size_t ArenaProtectionChanges() { return ProtectionChanges.load(std::memory_order_relaxed); }

}  // namespace zv
