/*
 * Implements the host's allocation table on malloc and free while recording what passes through
 * it. Allocation enters a block in the live map and release takes it out, so whatever remains is a
 * leak and a pointer not found there is a bad release. Records and failure settings share one
 * State, which reset replaces.
 */
#include "host_memory.h"

#include <cstdlib>
#include <map>

namespace host_memory {
namespace {

struct State {
  std::vector<Event> events;
  std::map<void *, uint32_t> live;
  int allocCalls = 0;
  int releaseCalls = 0;
  int badReleases = 0;
  int slotCalls = 0;
  int failAt = 0;   // alloc number (1-based, counted from reset) that fails
  int failFrom = 0; // first alloc number from which all fail
};

State &state() {
  static State s;
  return s;
}

void *hostAlloc(uint32_t size) {
  State &s = state();
  int n = ++s.allocCalls;
  void *block = nullptr;
  bool fail = (s.failAt > 0 && n == s.failAt) || (s.failFrom > 0 && n >= s.failFrom);
  if (!fail) {
    // A zero-size request still gets a block of its own, since malloc(0) may return NULL and look
    // like a failure.
    block = std::malloc(size ? size : 1);
    s.live[block] = size;
  }
  s.events.push_back({true, size, block});
  return block;
}

void hostRelease(void *block) {
  State &s = state();
  s.releaseCalls++;
  auto it = s.live.find(block);
  uint32_t size = 0;
  if (it == s.live.end()) {
    // Only counted, not freed, so a double release leaves the heap intact and the test can go on
    // to report it.
    s.badReleases++;
  } else {
    size = it->second;
    s.live.erase(it);
    std::free(block);
  }
  s.events.push_back({false, size, block});
}

void hostSlot() {
  state().slotCalls++;
}

MemoryOps table = {hostSlot, hostAlloc, hostRelease, hostSlot};

} // namespace

void reset() {
  // Must come first: replacing the State drops the only list of live blocks.
  releaseAll();
  state() = State();
}

void failAt(int n) {
  // Stored as an absolute number: after three allocations, failAt(1) stores 4.
  state().failAt = state().allocCalls + n;
}
void failFrom(int n) {
  state().failFrom = state().allocCalls + n;
}
MemoryOps *ops() {
  return &table;
}
const std::vector<Event> &events() {
  return state().events;
}
int allocCalls() {
  return state().allocCalls;
}
int releaseCalls() {
  return state().releaseCalls;
}
size_t liveBlocks() {
  return state().live.size();
}
int badReleases() {
  return state().badReleases;
}
int slotCalls() {
  return state().slotCalls;
}

uint32_t sizeOf(void *block) {
  auto it = state().live.find(block);
  return it == state().live.end() ? 0 : it->second;
}

void releaseAll() {
  for (auto &entry : state().live) std::free(entry.first);
  state().live.clear();
}

} // namespace host_memory
