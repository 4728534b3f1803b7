// Parameters: what the setter accepts, refuses and ignores, and what the getter reads back.
#include "codec_api.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

using codec_api::api;
using codec_api::getWord;
using codec_api::setWord;

// Each test starts with a decoder already created in dec_. The base set-up runs first, because
// create() builds on what it prepares.
class Params : public codec_api::ContractTest {
protected:
  void SetUp() override {
    ContractTest::SetUp();
    create();
  }
};

// The rows run in order on one decoder, so each expected read-back depends on the rows above it.
// Channels 7 is refused and still reads 8 from the earlier row, and an unknown id reads 32 because
// that was the last depth stored.
TEST_F(Params, SetThenGet) {
  const struct {
    const char *name;
    uint32_t id;
    uint32_t value;
    int result;
    uint32_t readBack; // getter of the same id afterwards
  } cases[] = {
      {"rate", PARAM_SAMPLE_RATE, 48000, 0, 48000},
      {"rate 0 is stored", PARAM_SAMPLE_RATE, 0, 0, 0},
      {"8 channels", PARAM_CHANNELS, 8, 0, 8},
      {"7 channels refused", PARAM_CHANNELS, 7, 2, 8},
      {"0 channels refused", PARAM_CHANNELS, 0, 2, 8},
      {"9 channels refused", PARAM_CHANNELS, 9, 2, 8},
      {"largest u32 refused", PARAM_CHANNELS, 0xFFFFFFFFu, 2, 8},
      {"1 channel", PARAM_CHANNELS, 1, 0, 1},
      {"depth 24", PARAM_DEPTH, 24, 0, 24},
      {"depth 20 refused", PARAM_DEPTH, 20, 2, 24},
      {"depth 32", PARAM_DEPTH, 32, 0, 32},
      {"framed input reads as depth", PARAM_FRAMED_INPUT, 1, 0, 32},
      {"bit rate is ignored", PARAM_BITRATE, 128000, 0, 0},
      {"reserved setting reads as depth", PARAM_RESERVED_SETTING, 5, 0, 32},
      {"stream format 9 is stored", PARAM_STREAM_FORMAT, 9, 0, 32},
      {"consumed bytes are ignored", PARAM_CONSUMED_BYTES, 77, 0, 0},
      {"buffer size is ignored", PARAM_OUTPUT_BUFFER_SIZE, 5, 0, 24576},
      {"unknown id", 9, 5, 0, 32},
      {"depth 16", PARAM_DEPTH, 16, 0, 16},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(setWord(dec_, c.id, c.value), c.result);
    EXPECT_EQ(getWord(dec_, c.id), c.readBack);
  }
}

TEST_F(Params, IgnoredIdentifiersReadNoValue) {
  // A null value shows whether the setter looks at it: these ids succeed without one.
  for (uint32_t id : {5u, 512u, 514u, 515u, 9u, 0x1000u})
    EXPECT_EQ(api().setPara(dec_, id, nullptr), AACDEC_OK) << id;
  // These ids need a value or a place to put one, so null is refused in both directions.
  for (uint32_t id : {0u, 1u, 3u, 4u, 8u, 513u}) {
    EXPECT_EQ(api().setPara(dec_, id, nullptr), AACDEC_ERR_INVALID) << id;
    EXPECT_EQ(api().getPara(dec_, id, nullptr), AACDEC_ERR_INVALID) << id;
  }
  // The refused calls left the rate as it was.
  EXPECT_EQ(getWord(dec_, PARAM_SAMPLE_RATE), 44100u);
}

TEST_F(Params, DescriptionIsTheAddressOfAPointerToTheText) {
  char **where = nullptr;
  ASSERT_EQ(api().getPara(dec_, PARAM_DESCRIPTION, &where), 0);
  // The range check shows that the getter hands out an address within the instance, not a copy.
  const uint8_t *instance = reinterpret_cast<const uint8_t *>(dec_);
  const uint8_t *field = reinterpret_cast<const uint8_t *>(where);
  ASSERT_GE(field, instance);
  ASSERT_LT(field, instance + AACD_INSTANCE_SIZE);
  EXPECT_STREQ(*where, "AAC decoder");
  // Starting from 1 keeps the variable's own initial value from passing for a copied 0.
  uint32_t bitRate = 1;
  std::memcpy(&bitRate, field + sizeof(char *), sizeof bitRate); // the word after it
  EXPECT_EQ(bitRate, getWord(dec_, PARAM_BITRATE));
}

TEST_F(Params, OutputFormatRoundTrip) {
  OutputFormat f;
  uint32_t words[19];
  // Distinct values, 0x100 to 0x112, expose a swapped or dropped word. The array must cover
  // OutputFormat, whose size sets both the copy and the comparison.
  for (uint32_t i = 0; i < 19; i++) words[i] = 0x100 + i;
  std::memcpy(&f, words, sizeof f);
  ASSERT_EQ(api().setPara(dec_, PARAM_OUTPUT_FORMAT, &f), 0);
  OutputFormat back = codec_api::outputFormat(dec_);
  EXPECT_EQ(std::memcmp(&back, words, sizeof back), 0);
}

} // namespace
