// The core's decoding stages run one by one over ADTS frames, as the core's frame loop runs
// them, with a chosen set of signal loops (Dsp) and, on request, the time of each stage: for
// tests of the whole decode with every version of the loops, and for core_bench.
#ifndef AACD_TESTS_CORE_STAGED_DECODER_H
#define AACD_TESTS_CORE_STAGED_DECODER_H

#include <stdint.h>

#include <memory>
#include <vector>

#include "aac/decoder.h"
#include "dsp/dsp.h"

enum Stage {
  STAGE_SYNTAX,
  STAGE_DEQUANT,
  STAGE_NOISE,
  STAGE_STEREO,
  STAGE_TNS,
  STAGE_FILTERBANK,
  STAGES
};
extern const char *const kStageNames[STAGES];

class StagedDecoder {
public:
  StagedDecoder(const Dsp &dsp, bool timing);
  /* Channel configuration 1 to 6; false for any other. Starts from silence, as the core does. */
  bool start(int32_t channelConfig);
  /* One frame's raw_data_block into out (16-bit words, channels per sample frame); false when
     the frame has anything the core would refuse or the stages do not cover here. */
  bool frame(const uint8_t *data, uint32_t bytes, uint32_t samplingIndex, int32_t *out);
  uint32_t channels() const {
    return channels_;
  }
  double seconds[STAGES] = {};

private:
  template <typename Fn> void timed(Stage stage, Fn fn);
  void render(uint32_t first, int32_t *out);
  Dsp dsp_;
  bool timing_;
  std::vector<uint32_t> elements_;
  uint32_t channels_ = 0;
  std::unique_ptr<Element> element_ = std::make_unique<Element>();
  std::vector<float> overlap_ = std::vector<float>(8 * kFrameLength);
  std::vector<uint32_t> shapes_ = std::vector<uint32_t>(8);
  std::vector<float> time_ = std::vector<float>(2 * kFrameLength);
  std::vector<float> pairTime_ = std::vector<float>(2 * kFrameLength);
  uint32_t seed_ = 0;
};

#endif
