#pragma once
// The one region that holds all generated code and its constant pages. It is reserved once and handed out
// in page-sized chunks, so that any two addresses in it are less than 2 GiB apart and every rel32 and
// RIP-relative displacement between them reaches. No chunk is ever writable and executable at once.
#include <cstddef>
#include <cstdint>

namespace zv {

constexpr size_t ArenaSize = size_t{1} << 30;
constexpr size_t ArenaPageSize = 4096;

// Reserves the region (inaccessible, no memory committed); later calls do nothing. Chunks reserve it on
// first use as well.
void ReserveArena();

// A page-aligned, zero-filled, read-write chunk of bytes rounded up to whole pages. Raises EOutOfMemory
// when the region is exhausted, so that generation fails at compile time rather than later.
void* AllocateArenaChunk(size_t bytes);
// Makes the chunk inaccessible again and returns its memory; null is ignored.
void FreeArenaChunk(void* chunk, size_t bytes);

// Protection changes of a whole chunk; a failure raises EOSError.
void ProtectArenaReadWrite(void* chunk, size_t bytes);
void ProtectArenaReadExecute(void* chunk, size_t bytes);

// Whether the address lies in the region. Reads two words and takes no lock: safe in a signal handler.
bool IsArenaAddress(uintptr_t address) noexcept;

// Pages handed out and not freed (for tests).
size_t ArenaPagesInUse();
// Protection changes of arena chunks since the start, by any thread (for tests and benchmarks).
size_t ArenaProtectionChanges();

}  // namespace zv
