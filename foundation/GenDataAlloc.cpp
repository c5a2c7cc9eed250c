#include "foundation/GenDataAlloc.h"

#include <sys/mman.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "platform/Exception.h"
#include "platform/Stream.h"

namespace zv {
namespace {

// Header from the start of the allocation: the tag "QKDA", the requested size (64-bit), then
// padding up to the first 16-byte aligned address at or after start + 20, whose last 8 bytes
// hold the allocation's start address.
constexpr size_t headerFixed = 4 + 8;
constexpr size_t headerMinimum = headerFixed + 8;
constexpr size_t heapLimit = 65536;

}  // namespace

size_t DataBlockSize(size_t size) { return size + headerMinimum + 15; }

void* AllocData(size_t size) {
  if (size == 0) return nullptr;
  if (size > SIZE_MAX - headerMinimum - 15) throw EOutOfMemory();
  const size_t total = DataBlockSize(size);
  void* start;
  if (size <= heapLimit) {
    start = std::calloc(1, total);
    if (!start) throw EOutOfMemory();
  } else {
    start = ::mmap(nullptr, total, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (start == MAP_FAILED) throw EOutOfMemory();
  }
  auto* base = static_cast<uint8_t*>(start);
  const uintptr_t aligned = (reinterpret_cast<uintptr_t>(base) + headerMinimum + 15) & ~uintptr_t{15};
  auto* data = reinterpret_cast<uint8_t*>(aligned);
  const uint64_t size64 = size;
  std::memcpy(base, "QKDA", 4);
  std::memcpy(base + 4, &size64, 8);
  std::memcpy(data - 8, &start, 8);
  return data;
}

size_t DataSize(const void* data) {
  if (!data) return 0;
  void* start;
  std::memcpy(&start, static_cast<const uint8_t*>(data) - 8, 8);
  uint64_t size;
  std::memcpy(&size, static_cast<uint8_t*>(start) + 4, 8);
  return static_cast<size_t>(size);
}

void FreeData(void* data) {
  if (!data) return;
  void* start;
  std::memcpy(&start, static_cast<uint8_t*>(data) - 8, 8);
  const size_t size = DataSize(data);
  std::memset(start, 0, 4);  // the tag
  if (size <= heapLimit) {
    std::free(start);
  } else if (::munmap(start, DataBlockSize(size)) != 0) {
    throw EOSError("Could not release a data block: " + SystemErrorText(errno));
  }
}

}  // namespace zv
