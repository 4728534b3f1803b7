// The interface query, version text, creation, deletion, reset and last-error names, seen
// from a host against the scripted core.
#include "codec_api.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cstring>
#include <regex>
#include <set>
#include <string>

namespace {

using codec_api::api;
using codec_api::ContractTest;
using codec_api::getWord;
using codec_api::setWord;

// Each known identifier is compared with the address of the exported function. The set then needs
// eight different addresses, so two identifiers that share one function would fail here even if
// the table above listed it twice.
TEST(Query, HandsOutEightDistinctOperations) {
  const struct {
    uint32_t id;
    void *exported;
  } known[] = {
      {API_VERSION_INFO, reinterpret_cast<void *>(&AACDecVersionInfo)},
      {API_CREATE, reinterpret_cast<void *>(&AACDecCreate)},
      {API_DELETE, reinterpret_cast<void *>(&AACDecDelete)},
      {API_RESET, reinterpret_cast<void *>(&AACDecReset)},
      {API_SET_PARAMETER, reinterpret_cast<void *>(&AACDecSetPara)},
      {API_GET_PARAMETER, reinterpret_cast<void *>(&AACDecGetPara)},
      {API_DECODE_FRAME, reinterpret_cast<void *>(&AACDecFrameDecode)},
      {API_LAST_ERROR, reinterpret_cast<void *>(&AACDecLastErr)},
  };
  std::set<void *> seen;
  for (const auto &k : known) {
    SCOPED_TRACE(k.id);
    // Starts as null, so a query that returns AACDEC_OK without writing the slot fails the
    // comparison below.
    void *op = nullptr;
    EXPECT_EQ(UniACodecQueryInterface(k.id, &op), AACDEC_OK);
    EXPECT_EQ(op, k.exported);
    seen.insert(op);
  }
  EXPECT_EQ(seen.size(), 8u);
}

TEST(Query, UnknownIdentifiersGiveNullAndNullSlotIsRefused) {
  for (uint32_t id : {4u, 15u, 33u, 4095u, 4097u, 0xFFFFFFFFu}) {
    SCOPED_TRACE(id);
    // The slot is preloaded with a real function address. Finding null afterwards proves that the
    // query overwrote it for an unknown identifier instead of leaving it alone.
    void *op = reinterpret_cast<void *>(&AACDecCreate);
    EXPECT_EQ(UniACodecQueryInterface(id, &op), AACDEC_OK);
    EXPECT_EQ(op, nullptr);
  }
  // Identifier 4 returned AACDEC_OK above when it had a slot. With a null slot it returns 2, so
  // the slot is checked whether or not the identifier is known.
  for (uint32_t id : {0u, 0x20u, 4u}) EXPECT_EQ(UniACodecQueryInterface(id, nullptr), 2);
}

// Compares function addresses, so it must look at the copy of the library that the test already
// uses. dladdr returns 0 on failure and otherwise gives the path of the object that holds the
// query function.
TEST(Query, EntrySymbolReturnsTheQueryFunction) {
  Dl_info info;
  ASSERT_NE(dladdr(reinterpret_cast<void *>(&UniACodecQueryInterface), &info), 0);
  // RTLD_NOLOAD gives a handle to the library already in memory and fails rather than loading it.
  // The handle counts as one more reference, which dlclose gives back at the end.
  void *lib = dlopen(info.dli_fname, RTLD_NOW | RTLD_NOLOAD);
  ASSERT_NE(lib, nullptr) << info.dli_fname;
  auto entry = reinterpret_cast<void *(*)()>(dlsym(lib, "_start"));
  ASSERT_NE(entry, nullptr);
  EXPECT_EQ(entry(), reinterpret_cast<void *>(&UniACodecQueryInterface));
  dlclose(lib);
}

TEST(Version, StableTextOfTheBuild) {
  const char *first = api().versionInfo();
  ASSERT_NE(first, nullptr);
  // regex_match has to cover the whole text, so extra characters at either end fail. The day may
  // start with a space because one-digit days are padded: day 5 appears as " 5".
  EXPECT_TRUE(std::regex_match(
      first, std::regex("AAC decoder Wrapper  build on [A-Z][a-z]{2} [ 0-9][0-9] [0-9]{4} "
                        "[0-9]{2}:[0-9]{2}:[0-9]{2}")))
      << first;
  // Compares the pointers, not the characters: a second call must return the same storage, so a
  // host may keep the pointer.
  EXPECT_EQ(api().versionInfo(), first);
}

// Adds a short way to get past start-up, which creation leaves undone. Tests that destroy the
// instance themselves set dec_ to nullptr afterwards, so that the fixture holds no pointer to a
// released block.
class Lifecycle : public ContractTest {
protected:
  // Framed raw input of a few bytes makes the next decode call run start-up.
  int startStream(AACDecInstance *dec) {
    // Framing matters here: with default settings a call with 1000 bytes is merely staged and
    // returns 0x100, as the test of reset before start-up shows, so 16 unframed bytes would not
    // get this far.
    setWord(dec, PARAM_FRAMED_INPUT, 1);
    setWord(dec, PARAM_STREAM_FORMAT, STREAM_RAW);
    uint8_t bytes[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    uint32_t consumed = 0, outLen = 0;
    int32_t *out = nullptr;
    int r = api().decode(dec, bytes, sizeof bytes, &consumed, &out, &outLen);
    keep(out);
    return r;
  }
};

TEST_F(Lifecycle, CreationAllocatesTwoBlocksAndPrintsTheCoreVersion) {
  std::string printed;
  dec_ = codec_api::createQuiet(host_memory::ops(), &printed);
  ASSERT_NE(dec_, nullptr);
  EXPECT_EQ(printed, "\033[1;33mCODEC: fake core 1.0.\n\033[0m");
  // Stops the test here if the count is wrong, because the lines below index the first two events.
  // Event 0 is the instance and event 1 the staging buffer, an order other tests here rely on.
  ASSERT_EQ(host_memory::allocCalls(), 2);
  EXPECT_EQ(host_memory::events()[0].size, 1112u);
  EXPECT_EQ(host_memory::events()[0].block, static_cast<void *>(dec_));
  EXPECT_EQ(host_memory::events()[1].size, 18432u);
  EXPECT_EQ(host_memory::releaseCalls(), 0);
  // Creation must not touch the core's memory query or initialisation; both wait for a decode
  // call. The counts cannot be negative, so a sum of 0 means that both are 0.
  EXPECT_EQ(fake_core::queryCalls() + fake_core::initCalls(), 0);
}

TEST_F(Lifecycle, Defaults) {
  create();
  const struct {
    uint32_t id;
    uint32_t value;
  } defaults[] = {{PARAM_SAMPLE_RATE, 44100},
                  {PARAM_CHANNELS, 2},
                  {PARAM_DEPTH, 16},
                  {PARAM_BITRATE, 0},
                  {PARAM_CONSUMED_BYTES, 0},
                  {PARAM_OUTPUT_BUFFER_SIZE, 24576},
                  {9, 16},
                  {PARAM_FRAMED_INPUT, 16}};
  for (const auto &d : defaults) EXPECT_EQ(getWord(dec_, d.id), d.value) << "parameter " << d.id;

  // The parameter yields a pointer to a string pointer, so the getter receives the address of a
  // char ** and the text is reached with one more dereference.
  char **description = nullptr;
  EXPECT_EQ(api().getPara(dec_, PARAM_DESCRIPTION, &description), AACDEC_OK);
  ASSERT_NE(description, nullptr);
  EXPECT_STREQ(*description, "AAC decoder");
  OutputFormat zero;
  // Clearing with memset zeroes padding as well as fields, which the byte comparison below needs.
  // That comparison also covers fields added to the struct later.
  std::memset(&zero, 0, sizeof zero);
  OutputFormat format = codec_api::outputFormat(dec_);
  EXPECT_EQ(std::memcmp(&format, &zero, sizeof zero), 0);
  EXPECT_STREQ(api().lastError(dec_), "AACD_ERROR_NO_ERROR");
}

TEST_F(Lifecycle, UnusableMemoryTablesCreateNothing) {
  // Works on copies of the host's table, each with one function removed, so the shared table stays
  // usable for other tests.
  MemoryOps noAlloc = *host_memory::ops();
  noAlloc.alloc = nullptr;
  MemoryOps noRelease = *host_memory::ops();
  noRelease.release = nullptr;
  // The cast gives all three list entries the same type, which a braced list in a range-for needs.
  // The allocation count of 0 after the loop shows that a missing release function is noticed
  // before anything is allocated.
  for (MemoryOps *ops : {static_cast<MemoryOps *>(nullptr), &noAlloc, &noRelease}) {
    std::string printed;
    EXPECT_EQ(codec_api::createQuiet(ops, &printed), nullptr);
    EXPECT_EQ(printed, "");
  }
  EXPECT_EQ(host_memory::allocCalls(), 0);
}

TEST_F(Lifecycle, AllocationFailureAtCreation) {
  for (int failing : {1, 2}) {
    SCOPED_TRACE(failing);
    // Clears the event list and counters left by the previous round, so that the n-th allocation
    // is counted from this creation.
    host_memory::reset();
    host_memory::failAt(failing);
    std::string printed;
    EXPECT_EQ(codec_api::createQuiet(host_memory::ops(), &printed), nullptr);
    EXPECT_EQ(printed, "");
    EXPECT_EQ(host_memory::allocCalls(), failing);
    // Failing the first allocation leaves nothing to release; failing the second leaves the
    // instance block, so one release is due. The check must stop the test on a mismatch because
    // event 2 is read below.
    ASSERT_EQ(host_memory::releaseCalls(), failing - 1);
    if (failing == 2) {
      // The failed request is recorded too: event 0 is the instance allocation, event 1 the
      // refused staging buffer and event 2 the release of the instance, with its full size passed
      // back.
      EXPECT_EQ(host_memory::events()[2].block, host_memory::events()[0].block);
      EXPECT_EQ(host_memory::events()[2].size, 1112u);
    }
  }
}

TEST_F(Lifecycle, DeleteOfACreatedInstanceReleasesStagingThenInstance) {
  AACDecInstance *dec = create();
  void *staging = host_memory::events()[1].block;
  EXPECT_EQ(api().destroy(dec), AACDEC_OK);
  dec_ = nullptr;
  const auto &ev = host_memory::events();
  // Two allocations from creation plus two releases from deletion. Any further block or a missing
  // release changes the total.
  ASSERT_EQ(ev.size(), 4u);
  EXPECT_FALSE(ev[2].isAlloc);
  EXPECT_EQ(ev[2].block, staging);
  EXPECT_FALSE(ev[3].isAlloc);
  EXPECT_EQ(ev[3].block, static_cast<void *>(dec));
  EXPECT_EQ(api().destroy(nullptr), 2);
}

TEST_F(Lifecycle, DeleteAfterStartUpReleasesCoreBlocksInOrderAndSkipsEmptyRequests) {
  // Five requests, two of them empty, so three core blocks are expected. Their sizes differ from
  // each other and from the 1112 and 18432 bytes taken at creation, which lets the loop below
  // recognise them by size.
  fake_core::script().memSizes = {4096, 0, 1024, 0, 16};
  AACDecInstance *dec = create();
  void *staging = host_memory::events()[1].block;
  EXPECT_EQ(startStream(dec), AACDEC_OK);
  ASSERT_EQ(fake_core::initCalls(), 1);
  std::vector<void *> coreBlocks;
  for (const auto &e : host_memory::events()) {
    EXPECT_NE(e.size, 0u) << "an empty request reached alloc";
    if (e.isAlloc && (e.size == 4096 || e.size == 1024 || e.size == 16))
      coreBlocks.push_back(e.block);
  }
  ASSERT_EQ(coreBlocks.size(), 3u);

  // Marks where deletion starts in the event list, so the loop below collects just what destroy
  // adds.
  size_t before = host_memory::events().size();
  EXPECT_EQ(api().destroy(dec), AACDEC_OK);
  dec_ = nullptr;
  std::vector<void *> released;
  for (size_t i = before; i < host_memory::events().size(); i++)
    released.push_back(host_memory::events()[i].block);
  // Staging buffer, three core blocks and the instance make five. An output buffer already handed
  // to the host must not be among them.
  ASSERT_EQ(released.size(), 5u);
  EXPECT_EQ(released[0], staging);
  EXPECT_EQ(std::vector<void *>(released.begin() + 1, released.end() - 1), coreBlocks);
  EXPECT_EQ(released.back(), static_cast<void *>(dec));
}

TEST_F(Lifecycle, DeleteAfterFailedStartUpReleasesEveryRecordedBlockOnce) {
  const struct {
    const char *name;
    int queryResult, initResult, failAlloc; // failAlloc: n-th alloc of the decode call fails
    int expected;
  } cases[] = {
      {"memory query fails", 51, 0, 0, AACDEC_ERR_MEM_QUERY},
      {"second core block fails", 0, 0, 2, AACDEC_ERR_NO_MEMORY},
      {"core initialisation fails", 0, 51, 0, AACDEC_ERR_CORE_INIT},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    fake_core::reset();
    host_memory::reset();
    fake_core::script().memSizes = {4096, 0, 1024};
    // Two results are scripted because each case starts the stream twice, and the retry must meet
    // the same failure.
    if (c.queryResult) fake_core::script().queryResults = {c.queryResult, c.queryResult};
    if (c.initResult) fake_core::script().initResults = {c.initResult, c.initResult};
    AACDecInstance *dec = create();
    // Armed after creation, so the count starts with the decode call. The empty request takes no
    // allocation, which makes the 1024-byte block the second one.
    if (c.failAlloc) host_memory::failAt(c.failAlloc);
    EXPECT_EQ(startStream(dec), c.expected);
    if (c.failAlloc) host_memory::failAt(c.failAlloc); // a retry fails the same way
    EXPECT_EQ(startStream(dec), c.expected);
    EXPECT_EQ(api().destroy(dec), AACDEC_OK);
    dec_ = nullptr;
    // The blocks still live must match the host's own buffers, so neither attempt may leak. The
    // bad-release count catches the opposite mistake, such as releasing a block twice.
    EXPECT_EQ(host_memory::liveBlocks(), hostBuffers_.size());
    EXPECT_EQ(host_memory::badReleases(), 0);
  }
}

TEST_F(Lifecycle, ResetBeforeStartUpOnlyEmptiesTheStagingBuffer) {
  AACDecInstance *dec = create();
  std::vector<uint8_t> bytes(4000, 0x11);
  uint32_t consumed = 0, outLen = 0;
  int32_t *out = nullptr;
  // 1000 bytes stay below the threshold of 4608 (1000 + 3608), so they are staged, the call
  // returns 0x100 and the core is not started.
  EXPECT_EQ(api().decode(dec, bytes.data(), 1000, &consumed, &out, &outLen), 0x100);
  EXPECT_EQ(api().reset(dec), AACDEC_OK);
  EXPECT_EQ(fake_core::queryCalls() + fake_core::initCalls(), 0);
  // 1000 + 3608 would reach the threshold; after the reset only 3608 are staged.
  consumed = 0;
  EXPECT_EQ(api().decode(dec, bytes.data(), 3608, &consumed, &out, &outLen), 0x100);
  EXPECT_EQ(consumed, 3608u);
  // Had the reset kept the first 1000 bytes, this call would have reached 4608 and started the
  // core, and the query count would no longer be 0.
  EXPECT_EQ(fake_core::queryCalls(), 0);
}

TEST_F(Lifecycle, ResetAfterStartUpZeroesCoreBlocksAndInitialisesAgain) {
  fake_core::script().memSizes = {64, 0, 32};
  AACDecInstance *dec = create();
  ASSERT_EQ(startStream(dec), AACDEC_OK);
  CoreConfig *config = fake_core::initConfigs().at(0);
  // The configuration passed to the core sits at the very start of the instance, so both have the
  // same address.
  EXPECT_EQ(static_cast<void *>(config), static_cast<void *>(dec));
  // Dirties both blocks so that the zeros found later must come from a reset. Request 1 has size 0
  // and is left out.
  std::memset(config->memRequests[0].base, 0xAB, 64);
  std::memset(config->memRequests[2].base, 0xCD, 32);

  for (int round = 1; round <= 2; round++) {
    EXPECT_EQ(api().reset(dec), AACDEC_OK);
    // Initialisation runs once more per reset, giving 2 and then 3, while the memory query stays
    // at 1: the blocks from start-up are used again.
    EXPECT_EQ(fake_core::initCalls(), 1 + round);
    EXPECT_EQ(fake_core::queryCalls(), 1);
  }
  EXPECT_EQ(std::vector<uint8_t>(64, 0),
            std::vector<uint8_t>(static_cast<uint8_t *>(config->memRequests[0].base),
                                 static_cast<uint8_t *>(config->memRequests[0].base) + 64));
  EXPECT_EQ(std::vector<uint8_t>(32, 0),
            std::vector<uint8_t>(static_cast<uint8_t *>(config->memRequests[2].base),
                                 static_cast<uint8_t *>(config->memRequests[2].base) + 32));
  EXPECT_STREQ(api().lastError(dec), "AACD_ERROR_NO_ERROR");
}

TEST_F(Lifecycle, FailedReinitialisationNamesTheCoreError) {
  const struct {
    int code;
    const char *name; // nullptr: not a known core code
  } codes[] = {{1, "AACD_ERROR_EOF"},
               {31, "AACD_ERROR_START_BLOCK"},
               {38, "AACD_ERROR_HEADER_TYPES"},
               {49, "AACPD_ERROR_SBRD_CONCEAL"},
               {51, "AACD_ERROR_INIT"},
               {54, "AACPD_ERROR_MEMALLOC"},
               {2, nullptr},
               {30, nullptr},
               {55, nullptr},
               {-1, nullptr}};
  AACDecInstance *dec = create();
  ASSERT_EQ(startStream(dec), AACDEC_OK);
  for (const auto &c : codes) {
    SCOPED_TRACE(c.code);
    // One result is scripted per round and used up by the reset that follows, so the final reset
    // after the loop meets no scripted error and succeeds.
    fake_core::script().initResults = {c.code};
    EXPECT_EQ(api().reset(dec), AACDEC_ERR_CORE_INIT);
    const char *name = api().lastError(dec);
    if (c.name == nullptr) {
      // A code without a name gives a null pointer, so a host must check the result before
      // printing it.
      EXPECT_EQ(name, nullptr);
    } else {
      EXPECT_STREQ(name, c.name);
      EXPECT_EQ(api().lastError(dec), name); // the same constant text every time
    }
  }
  EXPECT_EQ(api().reset(dec), AACDEC_OK);
}

// Passes otherwise usable arguments, so the null instance alone causes the refusal. Calls that
// return a status give 2, while lastError has no status to return and gives null.
TEST_F(Lifecycle, NullInstanceIsRefusedEverywhere) {
  uint32_t value = 0, consumed = 0, outLen = 0;
  int32_t *out = nullptr;
  uint8_t byte = 0;
  EXPECT_EQ(api().reset(nullptr), 2);
  EXPECT_EQ(api().lastError(nullptr), nullptr);
  EXPECT_EQ(api().setPara(nullptr, PARAM_DEPTH, &value), 2);
  EXPECT_EQ(api().getPara(nullptr, PARAM_DEPTH, &value), 2);
  EXPECT_EQ(api().decode(nullptr, &byte, 1, &consumed, &out, &outLen), 2);
  EXPECT_EQ(consumed, 0u);
  EXPECT_EQ(host_memory::allocCalls(), 0);
}

} // namespace
