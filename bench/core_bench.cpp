// Decodes the sample streams with the core (with SBR where they carry it) and prints, per stream,
// the decode time per frame and the memory per instance, then for AAC-LC the time per frame of each
// decoding stage. The stages are timed by running them one by one the way the core's frame loop
// does, over the same frames; the words they give are checked against the core's, so that the
// figures are those of the decode the core does.
//
//   core_bench [REPEATS] [STREAM.aac ...]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core_harness.h"

#include "dsp/dsp.h"
#include "staged_decoder.h"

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
    {"derived_adts_heaac_v1_implicit_11k025core_mono_fdk.adts", "HE-AAC v1 mono 22.05 kHz"},
    {"derived_adts_heaac_v2_implicit_11k025core_fdk.adts", "HE-AAC v2 22.05 kHz"},
    {"heaac/he1_44k1_stereo_64k.aac", "HE-AAC v1 stereo 44.1 kHz"},
    {"heaac/he1_48k_stereo_48k.aac", "HE-AAC v1 stereo 48 kHz"},
    {"heaac/he1_44k1_mono_32k.aac", "HE-AAC v1 mono 44.1 kHz"},
    {"heaac/he2_48k_24k.aac", "HE-AAC v2 48 kHz"},
    {"heaac/he2_44k1_32k.aac", "HE-AAC v2 44.1 kHz"},
};

/* What the library asks the host for besides the core's blocks: the instance and its staging
   block. */
constexpr uint32_t kLibraryBytes = AACD_INSTANCE_SIZE + AACD_STAGING_CAPACITY;

/* The core's blocks as it asked for them. */
uint32_t core_bytes(const CoreConfig &config) {
  uint32_t bytes = 0;
  for (uint32_t i = 0; i < config.numMemRequests; ++i) bytes += config.memRequests[i].size;
  return bytes;
}

void run(const Case &c, int repeats) {
  Bytes file = read_file(c.file);
  std::vector<AdtsFrame> frames = adts_frames(file);
  if (frames.empty()) {
    std::printf("%-32s missing\n", c.what.c_str());
    return;
  }
  CoreInstance core;
  if (core.start_for(file) != 0) return;
  const Decoded decoded = core.decode_adts_file(file);
  auto begin = Clock::now();
  for (int r = 0; r < repeats; ++r) {
    core.reset();
    for (const AdtsFrame &frame : frames) core.decode_adts(file, frame, nullptr);
  }
  const double frameCount = double(frames.size()) * repeats;
  const double us = std::chrono::duration<double, std::micro>(Clock::now() - begin).count();
  std::printf("%-32s %2u ch %6u Hz  %7.1f us/frame  memory %6u B core, %6u B instance\n",
              c.what.c_str(), decoded.channels, decoded.sampleRate, us / frameCount,
              core_bytes(core.config), kLibraryBytes + core_bytes(core.config));

  /* The stages are those of the AAC-LC core: with SBR the frames are the core's and more. */
  if (decoded.frameSamples.empty() || decoded.frameSamples[0] != kFrameLength) return;
  Dsp dsp;
  dsp_init(&dsp);
  StagedDecoder staged(dsp, true);
  const uint32_t channels = decoded.channels;
  std::vector<int32_t> out(kFrameLength * channels);
  size_t mismatched = 0, refused = 0;
  for (int r = 0; r < repeats; ++r) {
    if (!staged.start(frames[0].channelConfig) || staged.channels() != channels) return;
    size_t at = 0; /* the frame's first word in the core's decode */
    for (size_t f = 0; f < frames.size(); ++f, at += out.size()) {
      const AdtsFrame &frame = frames[f];
      if (decoded.results[f] != 0) {
        at -= decoded.results[f] == 1 ? 0 : out.size();
        continue;
      }
      if (!staged.frame(&file[frame.payloadOffset], uint32_t(frame.payloadBytes),
                        uint32_t(frame.samplingIndex), out.data())) {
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
  std::printf("%s; memory per instance: the core's blocks for the stream's first header, and with "
              "the library's %u B\n",
              aacd_decode_versionInfo(), kLibraryBytes);
  std::printf("core blocks without a header (the most channels): %u B\n", core_bytes(config));
  if (argc > 2) {
    for (int i = 2; i < argc; ++i) run({argv[i], argv[i]}, repeats);
    return 0;
  }
  for (const Case &c : kCases) run({streams_dir() + "/" + c.file, c.what}, repeats);
  return 0;
}
