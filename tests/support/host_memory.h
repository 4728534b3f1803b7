// A host's MemoryOps that records every alloc and release, fails the Nth
// allocation on request, and reports leaks and double or foreign releases.
#ifndef HOST_MEMORY_H
#define HOST_MEMORY_H

#include "aacd_types.h"

#include <cstdint>
#include <vector>

namespace host_memory {

struct Event {
  bool isAlloc;
  uint32_t size; // alloc: requested size; release: size of the block released (0 if unknown)
  void *block;   // NULL for a failed alloc
};

// Clears all records; `failAt` > 0 makes the failAt-th alloc from now return NULL
// (1 = the next one). `failFrom` > 0 makes every alloc from that one on fail.
void reset();
void failAt(int n);
void failFrom(int n);

// The table a host would pass to AACDecCreate.
MemoryOps *ops();

const std::vector<Event> &events();
int allocCalls();
int releaseCalls();
size_t liveBlocks();          // allocated and not yet released
uint32_t sizeOf(void *block); // 0 when the block is not live
int badReleases();            // releases of pointers that are not live (double, foreign, NULL)
int slotCalls();              // calls through slot0 or slot3

// Releases every live block (for blocks the host owns, such as output buffers).
void releaseAll();

} // namespace host_memory

#endif
