/*
 * First-fit allocator over one caller-owned memory region. Free blocks are
 * kept in an address-ordered list so that a freed block merges with both
 * neighbours; FAAD2 allocates mostly at open and on the first frames, so the
 * list stays short.
 */
#ifndef AACD_CORE_ARENA_H
#define AACD_CORE_ARENA_H

#include <stddef.h>
#include <stdint.h>

struct ArenaBlock;

struct Arena {
  uint8_t *base;
  uint32_t capacity; /* bytes usable from base, a multiple of the alignment */
  ArenaBlock *freeList;
  uint32_t used; /* bytes in live blocks, headers included */
  uint32_t peak; /* largest value of used since arena_init */
};

enum { ARENA_ALIGN = 16, ARENA_HEADER = 16 };

/* Takes over [memory, memory + size); the region is not touched beyond that. */
void arena_init(Arena *arena, void *memory, uint32_t size);
/* Forgets every block; the peak is kept. */
void arena_reset(Arena *arena);
/* NULL when no free block is large enough. */
void *arena_alloc(Arena *arena, uint32_t size);
/* Ignores NULL and pointers that are not live blocks of this arena. */
void arena_free(Arena *arena, void *pointer);

#endif
