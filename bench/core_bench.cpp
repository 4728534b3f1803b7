// Decodes the sample streams with the core and prints, per stream, the
// decode time per frame; the core's block size is printed once.
#include <chrono>
#include <cstdio>
#include <string>

#include "core_harness.h"

using namespace core_test;

namespace {

struct Case {
  const char *file;
  const char *what;
};

const Case kCases[] = {
    {"adts_lc_44k1_mono_speech_lena.aac", "LC mono 44.1 kHz"},
    {"adts_lc_48k_stereo_cbr_mp4parser.aac", "LC stereo 48 kHz"},
    {"derived_adts_lc_96k_mono_fdk.adts", "LC mono 96 kHz"},
    {"derived_adts_lc_16k_5.1_fdk.adts", "LC 5.1 16 kHz"},
    {"derived_adts_heaac_v1_implicit_11k025core_mono_fdk.adts", "HE-AAC v1 mono (SBR skipped)"},
    {"derived_adts_heaac_v2_implicit_11k025core_fdk.adts", "HE-AAC v2 (SBR+PS skipped)"},
};

void run(const Case &c, int repeats) {
  Bytes file = read_file(streams_dir() + "/" + c.file);
  if (file.empty()) {
    std::printf("%-32s missing\n", c.what);
    return;
  }
  CoreInstance core;
  if (core.start() != 0) return;
  auto begin = std::chrono::steady_clock::now();
  size_t frames = 0;
  Decoded decoded;
  for (int r = 0; r < repeats; ++r) {
    decoded = core.decode_adts_file(file);
    frames += decoded.results.size();
  }
  double us =
      std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - begin).count();
  std::printf("%-32s %2u ch %6u Hz  %7.1f us/frame\n", c.what, decoded.channels, decoded.sampleRate,
              frames ? us / frames : 0.0);
}

} // namespace

int main(int argc, char **argv) {
  int repeats = argc > 1 ? std::atoi(argv[1]) : 3;
  uint32_t block = 0;
  CoreConfig config{};
  aacd_query_dec_mem(&config);
  block = config.memRequests[0].size;
  std::printf("core block: %u bytes (%s)\n", block, aacd_decode_versionInfo());
  for (const Case &c : kCases) run(c, repeats);
  return 0;
}
