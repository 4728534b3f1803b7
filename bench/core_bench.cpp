// Decodes the sample streams with the core and prints, per stream, the decode time per frame,
// then the time per frame of each decoding stage. The stages are timed by running them one by
// one the way the core's frame loop does, over the same frames; the words they give are checked
// against the core's, so that the figures are those of the decode the core does.
//
//   core_bench [REPEATS] [STREAM.aac ...]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core_harness.h"

#include "bits.h"
#include "decoder.h"
#include "dsp.h"
#include "filterbank.h"
#include "noise.h"
#include "quant.h"
#include "syntax.h"
#include "tns.h"

using namespace core_test;
using Clock = std::chrono::steady_clock;

namespace {

struct Case {
  std::string file;
  std::string what;
};

const Case kCases[] = {
    {"adts_lc_44k1_mono_speech_lena.aac", "LC mono 44.1 kHz"},
    {"adts_lc_48k_stereo_cbr_mp4parser.aac", "LC stereo 48 kHz"},
    {"derived_adts_lc_96k_mono_fdk.adts", "LC mono 96 kHz"},
    {"derived_adts_lc_16k_5.1_fdk.adts", "LC 5.1 16 kHz"},
    {"derived_adts_heaac_v1_implicit_11k025core_mono_fdk.adts", "HE-AAC v1 mono (SBR skipped)"},
    {"derived_adts_heaac_v2_implicit_11k025core_fdk.adts", "HE-AAC v2 (SBR+PS skipped)"},
};

enum Stage { SYNTAX, DEQUANT, NOISE, STEREO, TNS, FILTERBANK, STAGES };
const char *const kStageNames[STAGES] = {"syntax+Huffman", "inv.quant", "noise",
                                         "M/S+IS",         "TNS",       "filterbank+output"};

const uint32_t kNoiseSeed = 0x2545f491u; /* the core's first noise state */

/* The elements of channel configurations 1 to 6. */
bool config_elements(int32_t config, std::vector<uint32_t> *elements) {
  static const std::vector<uint32_t> kElements[7] = {{},
                                                     {ID_SCE},
                                                     {ID_CPE},
                                                     {ID_SCE, ID_CPE},
                                                     {ID_SCE, ID_CPE, ID_SCE},
                                                     {ID_SCE, ID_CPE, ID_CPE},
                                                     {ID_SCE, ID_CPE, ID_CPE, ID_LFE}};
  if (config < 1 || config > 6) return false;
  *elements = kElements[config];
  return true;
}

/* The core's stages over one stream, each call timed. */
struct StagedDecoder {
  double seconds[STAGES] = {};
  std::unique_ptr<Element> element = std::make_unique<Element>();
  std::vector<float> overlap = std::vector<float>(8 * kFrameLength);
  std::vector<uint32_t> shapes = std::vector<uint32_t>(8);
  std::vector<float> time = std::vector<float>(2 * kFrameLength);
  std::vector<float> pairTime = std::vector<float>(2 * kFrameLength);
  uint32_t seed = kNoiseSeed;
  Dsp dsp;
  StagedDecoder() {
    dsp_init(&dsp);
  }

  template <typename Fn> void timed(Stage stage, Fn fn) {
    const auto begin = Clock::now();
    fn();
    seconds[stage] += std::chrono::duration<double>(Clock::now() - begin).count();
  }

  /* One frame's raw_data_block into out (channels words per sample frame); false when the
     frame has anything the core would refuse or the stages do not cover here. */
  bool frame(const uint8_t *data, uint32_t bytes, uint32_t samplingIndex,
             const std::vector<uint32_t> &elements, uint32_t channels, int32_t *out) {
    Bits bits;
    bits_init(&bits, data, bytes);
    uint32_t next = 0, first = 0;
    for (;;) {
      const uint32_t id = bits_read(&bits, 3);
      if (bits_overrun(&bits)) return false;
      if (id == ID_END) return next == elements.size();
      if (id == ID_FIL) {
        if (syntax_skip_fill(&bits)) return false;
        continue;
      }
      if (id == ID_DSE) {
        if (syntax_skip_data_stream(&bits)) return false;
        continue;
      }
      if (next >= elements.size() || elements[next] != id) return false;
      const uint32_t count = id == ID_CPE ? 2 : 1;
      int error = 0;
      timed(SYNTAX,
            [&] { error = syntax_channel_element(&bits, samplingIndex, count, &*element); });
      if (error) return false;
      render(first, channels, out);
      first += count;
      ++next;
    }
  }

  void render(uint32_t first, uint32_t channels, int32_t *out) {
    Element *e = element.get();
    timed(DEQUANT, [&] {
      for (uint32_t c = 0; c < e->channels; ++c) quant_dequantise(&dsp, &e->ch[c]);
    });
    timed(NOISE, [&] { noise_fill(e, &seed); });
    if (e->channels == 2) {
      timed(STEREO, [&] {
        stereo_mid_side(&dsp, e);
        stereo_intensity(e);
      });
    }
    /* As the core does: a pair's words written together once both channels are done. */
    const bool pair = e->channels == 2;
    for (uint32_t c = 0; c < e->channels; ++c) {
      Channel *ch = &e->ch[c];
      timed(TNS, [&] { tns_apply(ch); });
      float *ov = &overlap[(first + c) * kFrameLength];
      const PcmOut pcm = {out + first + c, channels, 16};
      timed(FILTERBANK, [&] {
        filterbank(&dsp, ch->spec, ov, c == 0 && pair ? pairTime.data() : time.data(),
                   ch->ics.windowSequence, ch->ics.windowShape, shapes[first + c],
                   pair ? nullptr : &pcm);
      });
      shapes[first + c] = ch->ics.windowShape;
    }
    if (pair) {
      timed(FILTERBANK, [&] {
        dsp.pair_words(out + first, channels, pairTime.data(), time.data(), kFrameLength, 16);
      });
    }
  }
};

void run(const Case &c, int repeats) {
  Bytes file =
      read_file(c.file.find('/') == std::string::npos ? streams_dir() + "/" + c.file : c.file);
  std::vector<AdtsFrame> frames = adts_frames(file);
  if (frames.empty()) {
    std::printf("%-32s missing\n", c.what.c_str());
    return;
  }
  CoreInstance core;
  if (core.start() != 0) return;
  const Decoded decoded = core.decode_adts_file(file);
  auto begin = Clock::now();
  for (int r = 0; r < repeats; ++r) {
    core.reset();
    for (const AdtsFrame &frame : frames) core.decode_adts(file, frame, nullptr);
  }
  const double frameCount = double(frames.size()) * repeats;
  const double us = std::chrono::duration<double, std::micro>(Clock::now() - begin).count();
  std::printf("%-32s %2u ch %6u Hz  %7.1f us/frame\n", c.what.c_str(), decoded.channels,
              decoded.sampleRate, us / frameCount);

  std::vector<uint32_t> elements;
  if (!config_elements(frames[0].channelConfig, &elements)) return;
  const uint32_t channels = decoded.channels;
  std::vector<int32_t> out(kFrameLength * channels);
  StagedDecoder staged;
  size_t mismatched = 0, refused = 0;
  for (int r = 0; r < repeats; ++r) {
    staged.seed = kNoiseSeed;
    std::fill(staged.overlap.begin(), staged.overlap.end(), 0.0f);
    std::fill(staged.shapes.begin(), staged.shapes.end(), 0u);
    size_t at = 0; /* the frame's first word in the core's decode */
    for (size_t f = 0; f < frames.size(); ++f, at += out.size()) {
      const AdtsFrame &frame = frames[f];
      if (decoded.results[f] != 0) {
        at -= decoded.results[f] == 1 ? 0 : out.size();
        continue;
      }
      if (!staged.frame(&file[frame.payloadOffset], uint32_t(frame.payloadBytes),
                        uint32_t(frame.samplingIndex), elements, channels, out.data())) {
        ++refused;
        continue;
      }
      mismatched += std::memcmp(out.data(), &decoded.words[at], out.size() * sizeof(int32_t)) != 0;
    }
  }
  std::printf("  per frame:");
  double total = 0;
  for (int s = 0; s < STAGES; ++s) {
    const double stageUs = staged.seconds[s] * 1e6 / frameCount;
    total += stageUs;
    std::printf(" %s %.2f,", kStageNames[s], stageUs);
  }
  std::printf(" sum %.1f us\n", total);
  if (mismatched || refused)
    std::printf("  note: %zu frames decoded unlike the core, %zu passed over\n", mismatched,
                refused);
}

} // namespace

int main(int argc, char **argv) {
  int repeats = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
  CoreConfig config{};
  aacd_query_dec_mem(&config);
  std::printf("core block: %u bytes (%s)\n", config.memRequests[0].size, aacd_decode_versionInfo());
  if (argc > 2) {
    for (int i = 2; i < argc; ++i) run({argv[i], argv[i]}, repeats);
    return 0;
  }
  for (const Case &c : kCases) run(c, repeats);
  return 0;
}
