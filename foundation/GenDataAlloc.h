#pragma once
// Zero-filled, 16-byte aligned data blocks with a tagged header, for layer images and compiled
// formula data. Blocks up to 64 KiB come from the heap; larger ones straight from the page
// allocator, so large images do not fragment the heap.
#include <cstddef>

namespace zv {

// nullptr for size 0. Raises EOutOfMemory when no memory is left.
void* AllocData(size_t size);
// nullptr is ignored. Raises EOSError when the pages cannot be returned.
void FreeData(void* data);
// Bytes taken from the memory source for a block of the given size.
size_t DataBlockSize(size_t size);
// The size a block was allocated with (from its header).
size_t DataSize(const void* data);

}  // namespace zv
