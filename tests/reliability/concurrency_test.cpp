// Instances on separate threads share nothing but constants: many streams decoded at once
// give, byte for byte, what each gives when decoded alone.
#include "aacd_api.h"
#include "stream_runs.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <cstdlib>
#include <map>
#include <mutex>
#include <thread>

namespace {

using stream_runs::Decoded;
using stream_runs::Input;

// A host allocator that several threads may call at once; it counts what is still held.
class SharedMemory {
public:
  static MemoryOps *ops() {
    static MemoryOps table = {nullptr, alloc, release, nullptr};
    return &table;
  }
  static size_t liveBlocks() {
    std::lock_guard<std::mutex> lock(mutex());
    return live().size();
  }
  static int badReleases() {
    std::lock_guard<std::mutex> lock(mutex());
    return bad();
  }

private:
  static void *alloc(uint32_t size) {
    void *block = std::malloc(size ? size : 1);
    std::lock_guard<std::mutex> lock(mutex());
    live()[block] = size;
    return block;
  }
  static void release(void *block) {
    {
      std::lock_guard<std::mutex> lock(mutex());
      if (live().erase(block) == 0) {
        bad()++;
        return;
      }
    }
    std::free(block);
  }
  static std::mutex &mutex() {
    static std::mutex m;
    return m;
  }
  static std::map<void *, uint32_t> &live() {
    static std::map<void *, uint32_t> m;
    return m;
  }
  static int &bad() {
    static int n = 0;
    return n;
  }
};

// Streams of up to 20000 bytes each (past any leading tag) keep the run short under helgrind.
constexpr size_t kStreamBytes = 20000;
constexpr size_t kMinThreads = 8;

Decoded decodeAlone(const Input &input) {
  AACDecInstance *dec = AACDecCreate(SharedMemory::ops());
  stream_runs::configure(dec, input);
  Decoded run = stream_runs::decode(dec, input, SharedMemory::ops());
  AACDecDelete(dec);
  return run;
}

// Holds every thread until all have started, so that the decodes overlap.
class StartLine {
public:
  explicit StartLine(size_t count) : waiting_(count) {}
  void arriveAndWait() {
    std::unique_lock<std::mutex> lock(mutex_);
    if (--waiting_ == 0) open_.notify_all();
    open_.wait(lock, [this] { return waiting_ == 0; });
  }

private:
  std::mutex mutex_;
  std::condition_variable open_;
  size_t waiting_;
};

TEST(Concurrency, InstancesOnSeparateThreadsDecodeAsAlone) {
  std::vector<Input> inputs;
  for (const std::string &name : stream_runs::inputNames())
    inputs.push_back(stream_runs::namedInput(name, kStreamBytes));
  ASSERT_FALSE(inputs.empty());

  std::vector<Decoded> alone;
  size_t pcmBytes = 0;
  for (const Input &input : inputs) {
    alone.push_back(decodeAlone(input));
    pcmBytes += alone.back().pcm.size();
  }
  ASSERT_GT(pcmBytes, 0u);

  // One thread per input, and at least kMinThreads: with fewer inputs some are decoded twice.
  const size_t threadCount = std::max(inputs.size(), kMinThreads);
  std::vector<Decoded> together(threadCount);
  StartLine start(threadCount);
  std::vector<std::thread> threads;
  for (size_t i = 0; i < threadCount; i++) {
    threads.emplace_back([&, i] {
      start.arriveAndWait();
      together[i] = decodeAlone(inputs[i % inputs.size()]);
    });
  }
  for (std::thread &t : threads) t.join();

  for (size_t i = 0; i < threadCount; i++) {
    const size_t k = i % inputs.size();
    SCOPED_TRACE(inputs[k].name);
    EXPECT_TRUE(alone[k].ended);
    EXPECT_EQ(together[i].results, alone[k].results);
    EXPECT_TRUE(together[i].pcm == alone[k].pcm);
  }
  EXPECT_EQ(SharedMemory::liveBlocks(), 0u);
  EXPECT_EQ(SharedMemory::badReleases(), 0);
}

} // namespace
