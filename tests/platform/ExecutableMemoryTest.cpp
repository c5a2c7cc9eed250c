/*
 * Checks an arena that hands out executable memory in whole pages from one bounded region. A chunk
 * comes out writable and zeroed, can be switched to read-execute and back, and is freed with the
 * size it was requested with. Page and protection counters are compared with a starting value,
 * since the arena is shared by the whole process.
 */
#include "platform/ExecutableMemory.h"

#include <gtest/gtest.h>

#include <cstring>

#include "platform/Exception.h"

namespace zv {
namespace {

TEST(ExecutableMemory, ChunksAreWholeZeroedPagesInsideTheRegion) {
  const size_t before = ArenaPagesInUse();
  // 5000 bytes round up to two 4096-byte pages, so all 8192 bytes are usable, offset 8191 is the
  // last of them and the page count rises by 2.
  auto* chunk = static_cast<uint8_t*>(AllocateArenaChunk(5000));
  EXPECT_EQ(reinterpret_cast<uintptr_t>(chunk) % ArenaPageSize, 0u);
  EXPECT_TRUE(IsArenaAddress(reinterpret_cast<uintptr_t>(chunk)));
  EXPECT_TRUE(IsArenaAddress(reinterpret_cast<uintptr_t>(chunk) + 8191));
  EXPECT_EQ(ArenaPagesInUse(), before + 2);
  for (size_t i = 0; i < 8192; ++i) ASSERT_EQ(chunk[i], 0);
  // Dirties both pages so that a reused page shows a missing clear below.
  std::memset(chunk, 0xAB, 8192);
  FreeArenaChunk(chunk, 5000);
  EXPECT_EQ(ArenaPagesInUse(), before);
  // Freed pages come back, zeroed again.
  auto* again = static_cast<uint8_t*>(AllocateArenaChunk(4096));
  EXPECT_EQ(again[0], 0);
  FreeArenaChunk(again, 4096);
  FreeArenaChunk(nullptr, 4096);
  EXPECT_FALSE(IsArenaAddress(reinterpret_cast<uintptr_t>(&before)));
}

TEST(ExecutableMemory, FreedNeighboursJoinIntoOneRange) {
  void* a = AllocateArenaChunk(4096);
  void* b = AllocateArenaChunk(4096);
  void* c = AllocateArenaChunk(4096);
  FreeArenaChunk(a, 4096);
  FreeArenaChunk(c, 4096);
  // The middle page goes last, when both neighbours are already free, so it has to join on both
  // sides.
  FreeArenaChunk(b, 4096);
  // Three pages fit where the three single pages were, or in a range freed before them.
  void* joined = AllocateArenaChunk(3 * 4096);
  EXPECT_LE(reinterpret_cast<uintptr_t>(joined), reinterpret_cast<uintptr_t>(a));
  FreeArenaChunk(joined, 3 * 4096);
}

TEST(ExecutableMemory, ARequestBeyondTheRegionIsOutOfMemory) {
  EXPECT_THROW(AllocateArenaChunk(ArenaSize + 1), EOutOfMemory);
  void* chunk = AllocateArenaChunk(1);
  EXPECT_NE(chunk, nullptr);
  FreeArenaChunk(chunk, 1);
}

// Handing out, switching and freeing a chunk each change its protection once.
TEST(ExecutableMemory, ProtectionChangesAreCounted) {
  const size_t before = ArenaProtectionChanges();
  void* chunk = AllocateArenaChunk(4096);
  ProtectArenaReadExecute(chunk, 4096);
  ProtectArenaReadWrite(chunk, 4096);
  FreeArenaChunk(chunk, 4096);
  EXPECT_EQ(ArenaProtectionChanges() - before, 4u);
}

TEST(ExecutableMemoryDeathTest, ReadExecuteChunksCannotBeWritten) {
  auto* chunk = static_cast<volatile uint8_t*>(AllocateArenaChunk(4096));
  chunk[0] = 0xC3;
  ProtectArenaReadExecute(const_cast<uint8_t*>(chunk), 4096);
  EXPECT_EQ(chunk[0], 0xC3);
  // The write runs in the child process of the death test, so this process still has 0xC3 in a
  // read-execute page afterwards.
  EXPECT_DEATH(chunk[0] = 0x90, "");
  ProtectArenaReadWrite(const_cast<uint8_t*>(chunk), 4096);
  chunk[0] = 0x90;
  FreeArenaChunk(const_cast<uint8_t*>(chunk), 4096);
}

}  // namespace
}  // namespace zv
