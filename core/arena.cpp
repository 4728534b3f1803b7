/*
 * Carves one region into adjoining blocks, each led by an ArenaBlock header whose size locates the
 * end of the block. arena_init aligns the region and arena_reset turns it into a single free
 * block. arena_alloc then unlinks blocks from the free list, splitting large ones, and arena_free
 * links them back by address and joins those that touch.
 */
#include "arena.h"

/* A block starts with this header; payload follows at ARENA_HEADER bytes. */
struct ArenaBlock {
  uint32_t size;    /* whole block, header included */
  uint32_t tag;     /* kLive while allocated */
  ArenaBlock *next; /* next free block by address, while free */
  uint32_t pad;
};
static_assert(sizeof(ArenaBlock) <= ARENA_HEADER, "header fits");

static const uint32_t kLive = 0xA11C0DE5u;
static const uint32_t kFree = 0xF4EEB10Cu;
// A split must leave room for a header and 16 payload bytes; a smaller remainder stays with the
// allocated block.
static const uint32_t kMinSplit = 2 * ARENA_HEADER;

static uint32_t align_up(uint32_t value) {
  return (value + (ARENA_ALIGN - 1)) & ~static_cast<uint32_t>(ARENA_ALIGN - 1);
}

static uint8_t *block_end(ArenaBlock *block) {
  return reinterpret_cast<uint8_t *>(block) + block->size;
}

void arena_init(Arena *arena, void *memory, uint32_t size) {
  uint8_t *start = static_cast<uint8_t *>(memory);
  // Distance to the next 16-byte boundary: an address ending in 8 skips 8, and a size of 100 then
  // gives 92, rounded down to 80.
  uint32_t skip = static_cast<uint32_t>(-reinterpret_cast<uintptr_t>(start) & (ARENA_ALIGN - 1));
  arena->base = start + skip;
  arena->capacity = size > skip ? (size - skip) & ~static_cast<uint32_t>(ARENA_ALIGN - 1) : 0;
  arena->peak = 0;
  arena_reset(arena);
}

void arena_reset(Arena *arena) {
  arena->used = 0;
  arena->freeList = nullptr;
  if (arena->capacity < kMinSplit) return;
  ArenaBlock *all = reinterpret_cast<ArenaBlock *>(arena->base);
  all->size = arena->capacity;
  all->tag = kFree;
  all->next = nullptr;
  arena->freeList = all;
}

void *arena_alloc(Arena *arena, uint32_t size) {
  if (size > arena->capacity) return nullptr;
  uint32_t need = align_up(size + ARENA_HEADER);
  // link is the pointer that leads to the candidate, so the list head and a middle block are
  // replaced alike.
  ArenaBlock **link = &arena->freeList;
  while (*link && (*link)->size < need) link = &(*link)->next;
  ArenaBlock *block = *link;
  if (!block) return nullptr;
  // A request of 20 needs 48: a free block of 80 splits off 32, one of 64 is given whole.
  if (block->size - need >= kMinSplit) {
    ArenaBlock *rest = reinterpret_cast<ArenaBlock *>(reinterpret_cast<uint8_t *>(block) + need);
    rest->size = block->size - need;
    rest->tag = kFree;
    rest->next = block->next;
    block->size = need;
    *link = rest;
  } else {
    *link = block->next;
  }
  block->tag = kLive;
  block->next = nullptr;
  arena->used += block->size;
  if (arena->used > arena->peak) arena->peak = arena->used;
  return reinterpret_cast<uint8_t *>(block) + ARENA_HEADER;
}

static bool is_live_block(const Arena *arena, const uint8_t *pointer) {
  if (pointer < arena->base + ARENA_HEADER || pointer >= arena->base + arena->capacity)
    return false;
  if ((pointer - arena->base) % ARENA_ALIGN != 0) return false;
  const ArenaBlock *block = reinterpret_cast<const ArenaBlock *>(pointer - ARENA_HEADER);
  return block->tag == kLive;
}

void arena_free(Arena *arena, void *pointer) {
  uint8_t *bytes = static_cast<uint8_t *>(pointer);
  if (!bytes || !is_live_block(arena, bytes)) return;
  ArenaBlock *block = reinterpret_cast<ArenaBlock *>(bytes - ARENA_HEADER);
  // Must precede the merging, while size is still what arena_alloc added.
  arena->used -= block->size;
  block->tag = kFree;

  ArenaBlock *prev = nullptr;
  ArenaBlock *next = arena->freeList;
  while (next && next < block) {
    prev = next;
    next = next->next;
  }
  block->next = next;
  // The following block is absorbed first, so that a merge into prev carries both sizes. Absorbed
  // headers lose their tag.
  if (next && block_end(block) == reinterpret_cast<uint8_t *>(next)) {
    block->size += next->size;
    block->next = next->next;
    next->tag = 0;
  }
  if (prev && block_end(prev) == reinterpret_cast<uint8_t *>(block)) {
    prev->size += block->size;
    prev->next = block->next;
    block->tag = 0;
  } else if (prev) {
    prev->next = block;
  } else {
    arena->freeList = block;
  }
}
