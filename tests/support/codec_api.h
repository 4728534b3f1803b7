// The library as a host sees it: operations fetched through UniACodecQueryInterface, and an
// instance created and deleted through the counting host memory.
#ifndef CODEC_API_H
#define CODEC_API_H

#include "aacd_host.h"
#include "fake_core.h"
#include "host_memory.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace codec_api {

// The operations through the shared host binding; every one of them is handed out.
inline const AacdHostOps &api() {
  static AacdHostOps ops = {};
  static const unsigned found = aacd_host_query(UniACodecQueryInterface, &ops);
  EXPECT_EQ(found, unsigned(AACD_HOST_ALL_OPS));
  return ops;
}

// Creates an instance with stdout captured; *printed receives what creation printed.
inline AACDecInstance *createQuiet(MemoryOps *ops, std::string *printed = nullptr) {
  testing::internal::CaptureStdout();
  AACDecInstance *dec = api().create(ops);
  fflush(stdout);
  std::string out = testing::internal::GetCapturedStdout();
  if (printed != nullptr) *printed = out;
  return dec;
}

inline uint32_t getWord(AACDecInstance *dec, uint32_t id) {
  uint32_t v = 0xDEADBEEF;
  EXPECT_EQ(api().getPara(dec, id, &v), AACDEC_OK);
  return v;
}

inline int setWord(AACDecInstance *dec, uint32_t id, uint32_t v) {
  return api().setPara(dec, id, &v);
}

inline OutputFormat outputFormat(AACDecInstance *dec) {
  OutputFormat f;
  EXPECT_EQ(api().getPara(dec, PARAM_OUTPUT_FORMAT, &f), AACDEC_OK);
  return f;
}

// Every test starts with a clean scripted core and host memory, and ends with every block the
// library owned given back exactly once, and no call through the unused slots.
class ContractTest : public testing::Test {
protected:
  void SetUp() override {
    fake_core::reset();
    host_memory::reset();
  }
  void TearDown() override {
    if (dec_ != nullptr) {
      EXPECT_EQ(api().destroy(dec_), AACDEC_OK);
    }
    dec_ = nullptr;
    for (int32_t *buffer : hostBuffers_) host_memory::ops()->release(buffer);
    EXPECT_EQ(host_memory::liveBlocks(), 0u) << "blocks left after delete";
    EXPECT_EQ(host_memory::badReleases(), 0) << "double, foreign or NULL releases";
    EXPECT_EQ(host_memory::slotCalls(), 0);
  }

  AACDecInstance *create() {
    dec_ = createQuiet(host_memory::ops());
    EXPECT_NE(dec_, nullptr);
    return dec_;
  }

  // Output buffers the library handed over belong to the host, which releases them at the end.
  void keep(int32_t *buffer) {
    if (buffer != nullptr) hostBuffers_.push_back(buffer);
  }

  AACDecInstance *dec_ = nullptr;
  std::vector<int32_t *> hostBuffers_;
};

} // namespace codec_api

#endif
