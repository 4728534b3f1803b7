/*
 * Exercises an allocator that carves blocks out of a buffer the caller owns, judging it by the
 * pointers it returns and by its used and peak counters. Each test lays its own arena over a
 * vector, which has to outlive the blocks.
 */
#include "arena.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

TEST(CoreArena, ServesAlignedBlocksAndMergesFreedNeighbours) {
  std::vector<uint8_t> memory(4096 + 8);
  Arena arena;
  // The odd offset forces the arena to align its start; 3 + 4096 still fits in the 4104 bytes.
  arena_init(&arena, memory.data() + 3, 4096);
  ASSERT_GT(arena.capacity, 4000u);
  void *a = arena_alloc(&arena, 100);
  void *b = arena_alloc(&arena, 200);
  void *c = arena_alloc(&arena, 300);
  ASSERT_TRUE(a && b && c);
  for (void *p : {a, b, c}) EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % ARENA_ALIGN, 0u);
  arena_free(&arena, a);
  arena_free(&arena, c);
  arena_free(&arena, b); // merges with both neighbours and the tail
  EXPECT_EQ(arena.used, 0u);
  // Such a request fits only when all the space is one block again.
  void *all = arena_alloc(&arena, arena.capacity - ARENA_HEADER);
  EXPECT_EQ(all, a) << "the freed blocks merged back into one";
}

TEST(CoreArena, RefusesWhatDoesNotFitAndIgnoresForeignPointers) {
  std::vector<uint8_t> memory(1024);
  Arena arena;
  arena_init(&arena, memory.data(), 1024);
  EXPECT_EQ(arena_alloc(&arena, 1024), nullptr);
  // Adding 16 to this size in 32 bits would wrap to 0.
  EXPECT_EQ(arena_alloc(&arena, 0xFFFFFFF0u), nullptr);
  void *a = arena_alloc(&arena, 500);
  ASSERT_NE(a, nullptr);
  uint32_t used = arena.used;
  int outside = 0;
  arena_free(&arena, &outside);
  // An address inside a live block is not its start.
  arena_free(&arena, static_cast<uint8_t *>(a) + 16);
  arena_free(&arena, nullptr);
  EXPECT_EQ(arena.used, used);
  arena_free(&arena, a);
  arena_free(&arena, a); // a second free of the same block changes nothing
  EXPECT_EQ(arena.used, 0u);
  EXPECT_EQ(arena.peak, used);
}

TEST(CoreArena, ReusesFreedSpaceFirstFit) {
  std::vector<uint8_t> memory(8192);
  Arena arena;
  arena_init(&arena, memory.data(), 8192);
  std::vector<void *> blocks;
  for (int i = 0; i < 10; ++i) blocks.push_back(arena_alloc(&arena, 400));
  arena_free(&arena, blocks[3]);
  // The hole lies before the unused tail, so first fit picks it.
  EXPECT_EQ(arena_alloc(&arena, 300), blocks[3]);
}

} // namespace
