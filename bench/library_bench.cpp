// Decodes one ADTS stream in-process three ways and prints each throughput as a multiple of
// real time: through libaacd_wrap.so, reached as a host reaches it (dlopen and the query
// interface, 4096-byte input buffers, its own output buffer); through the core alone, its
// frames delimited beforehand; and through FAAD2 directly. Library against FAAD2 is what a
// host gains or loses by the library; library against the core is the library's own cost
// (staging, headers, packing), measured on the same copy of FAAD2.
//
//   library_bench [--lib PATH] [--repeats N] [STREAM.aac]   (N passes each, default 15; the
//   best pass of each counts, which keeps out most of what else runs on the machine)
//
// Without a stream it encodes three minutes of stereo at 44.1 kHz, 128 kb/s, with FFmpeg.
#include "aacd_api.h"
#include "core_harness.h"

#include <neaacdec.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <string>
#include <vector>

namespace {

using core_test::Bytes;
using core_test::read_file;
using Clock = std::chrono::steady_clock;

const uint32_t kHostBufferBytes = 4096;

struct Pass {
  double seconds = 0;
  uint64_t samples = 0; // per channel
  uint32_t rate = 0;
  uint64_t checksum = 0; // keeps the output observable
};

uint64_t sum_pcm(const void *pcm, uint32_t bytes) {
  uint64_t sum = 0;
  const uint8_t *p = static_cast<const uint8_t *>(pcm);
  for (uint32_t i = 0; i < bytes; i += 64) sum += p[i];
  return sum;
}

void *host_alloc(uint32_t size) {
  return std::malloc(size);
}

void host_release(void *block) {
  std::free(block);
}

struct Library {
  void *handle = nullptr;
  AACDecCreateFn create = nullptr;
  AACDecDeleteFn destroy = nullptr;
  AACDecSetParaFn setPara = nullptr;
  AACDecGetParaFn getPara = nullptr;
  AACDecFrameDecodeFn decode = nullptr;

  bool load(const std::string &path) {
    handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
      std::fprintf(stderr, "library_bench: %s\n", dlerror());
      return false;
    }
    auto query =
        reinterpret_cast<UniACodecQueryInterfaceFn>(dlsym(handle, "UniACodecQueryInterface"));
    return query && query_op(query, API_CREATE, create) && query_op(query, API_DELETE, destroy) &&
           query_op(query, API_SET_PARAMETER, setPara) &&
           query_op(query, API_GET_PARAMETER, getPara) && query_op(query, API_DECODE_FRAME, decode);
  }

  template <typename Fn>
  static bool query_op(UniACodecQueryInterfaceFn query, uint32_t id, Fn &fn) {
    void *slot = nullptr;
    if (query(id, &slot) != AACDEC_OK || !slot) return false;
    fn = reinterpret_cast<Fn>(slot);
    return true;
  }
};

// One decode of the whole stream through the library, the way a host feeds it.
Pass decode_with_library(const Library &lib, const Bytes &stream) {
  Pass pass;
  MemoryOps ops = {nullptr, host_alloc, host_release, nullptr};
  const auto begin = Clock::now();
  AACDecInstance *dec = lib.create(&ops);
  if (!dec) return pass;
  uint32_t format = STREAM_ADTS, outputBytes = 0;
  lib.setPara(dec, PARAM_STREAM_FORMAT, &format);
  lib.getPara(dec, PARAM_OUTPUT_BUFFER_SIZE, &outputBytes);
  std::vector<int32_t> output(outputBytes / 4 + 1);
  uint32_t channels = 0;
  uint64_t pcmBytes = 0;
  for (size_t at = 0;;) {
    const uint32_t len = uint32_t(std::min<size_t>(kHostBufferBytes, stream.size() - at));
    uint8_t *src = len ? const_cast<uint8_t *>(stream.data() + at) : nullptr;
    uint32_t consumed = 0;
    int result = 0;
    do {
      int32_t *out = output.data();
      uint32_t outLen = 0;
      result = lib.decode(dec, src, len, &consumed, &out, &outLen);
      if (result != AACDEC_END_OF_STREAM && (result & AACDEC_FORMAT_CHANGED)) {
        OutputFormat f;
        lib.getPara(dec, PARAM_OUTPUT_FORMAT, &f);
        pass.rate = f.sampleRate;
        channels = f.channels;
      }
      pcmBytes += outLen;
      pass.checksum += sum_pcm(out, outLen);
    } while (src ? consumed < len : result != AACDEC_END_OF_STREAM);
    if (!src) break;
    at += len;
  }
  lib.destroy(dec);
  pass.seconds = std::chrono::duration<double>(Clock::now() - begin).count();
  pass.samples = channels ? pcmBytes / 2 / channels : 0;
  return pass;
}

// One decode of the whole stream by the core, as the library drives it, over frames found
// beforehand.
Pass decode_with_core(const Bytes &stream, const std::vector<core_test::AdtsFrame> &frames) {
  Pass pass;
  const auto begin = Clock::now();
  core_test::CoreInstance core;
  if (core.start() != 0) return pass;
  for (const core_test::AdtsFrame &frame : frames) {
    if (core.decode_adts(stream, frame, nullptr) != 0) continue;
    pass.samples += core.info.frameSamples;
    pass.rate = core.info.sampleRate;
    pass.checksum += sum_pcm(core.output.data(), core.info.frameSamples * core.info.channels * 4);
  }
  pass.seconds = std::chrono::duration<double>(Clock::now() - begin).count();
  return pass;
}

// One decode of the whole stream with FAAD2 itself, frame by frame from memory.
Pass decode_with_faad(const Bytes &stream) {
  Pass pass;
  const auto begin = Clock::now();
  NeAACDecHandle faad = NeAACDecOpen();
  NeAACDecConfigurationPtr config = NeAACDecGetCurrentConfiguration(faad);
  config->outputFormat = FAAD_FMT_16BIT;
  NeAACDecSetConfiguration(faad, config);
  unsigned long rate = 0;
  unsigned char channels = 0;
  long skipped = NeAACDecInit(faad, const_cast<uint8_t *>(stream.data()),
                              static_cast<unsigned long>(stream.size()), &rate, &channels);
  if (skipped < 0) {
    NeAACDecClose(faad);
    return pass;
  }
  uint64_t samples = 0;
  for (size_t at = size_t(skipped); at < stream.size();) {
    NeAACDecFrameInfo info;
    void *pcm = NeAACDecDecode(faad, &info, const_cast<uint8_t *>(stream.data() + at),
                               static_cast<unsigned long>(stream.size() - at));
    if (info.bytesconsumed == 0) break;
    at += info.bytesconsumed;
    if (info.error == 0 && pcm) {
      samples += info.samples;
      pass.checksum += sum_pcm(pcm, uint32_t(info.samples * 2));
    }
  }
  NeAACDecClose(faad);
  pass.seconds = std::chrono::duration<double>(Clock::now() - begin).count();
  pass.rate = uint32_t(rate);
  pass.samples = channels ? samples / channels : 0;
  return pass;
}

std::string default_stream(const char *argv0) {
  std::string dir = argv0;
  dir = dir.find('/') == std::string::npos ? "." : dir.substr(0, dir.find_last_of('/'));
  const std::string path = dir + "/library_bench_stereo44k_128k.aac";
  if (!read_file(path).empty()) return path;
  const std::string command =
      "ffmpeg -v error -y -f lavfi -i "
      "'aevalsrc=0.2*sin(2*PI*220*t)*(1+0.5*sin(2*PI*0.3*t))+0.1*sin(2*PI*1375*t)+"
      "0.05*sin(2*PI*5210*t)|0.2*sin(2*PI*330*t)+0.1*sin(2*PI*2475*t)*(1+sin(2*PI*0.7*t))+"
      "0.05*sin(2*PI*7100*t):c=stereo:s=44100:d=180' -c:a aac -b:a 128k -f adts '" +
      path + "'";
  std::printf("encoding %s with FFmpeg\n", path.c_str());
  return std::system(command.c_str()) == 0 ? path : "";
}

// Seconds of audio decoded per second.
double real_time_factor(const Pass &pass) {
  return pass.rate ? double(pass.samples) / pass.rate / pass.seconds : 0;
}

void print_pass(const char *what, const Pass &best) {
  std::printf("%-8s best %8.3f s for %.1f s of audio: %7.1f x real time\n", what, best.seconds,
              best.rate ? double(best.samples) / best.rate : 0, real_time_factor(best));
}

} // namespace

int main(int argc, char **argv) {
  std::string libPath = AACD_WRAP_LIBRARY, streamPath;
  int repeats = 15;
  for (int i = 1; i < argc; ++i) {
    if (!std::strcmp(argv[i], "--lib") && i + 1 < argc)
      libPath = argv[++i];
    else if (!std::strcmp(argv[i], "--repeats") && i + 1 < argc)
      repeats = std::max(1, std::atoi(argv[++i]));
    else
      streamPath = argv[i];
  }
  if (streamPath.empty()) streamPath = default_stream(argv[0]);
  const Bytes stream = read_file(streamPath);
  Library lib;
  if (stream.empty() || !lib.load(libPath)) {
    std::fprintf(stderr, "library_bench: cannot read %s or load %s\n", streamPath.c_str(),
                 libPath.c_str());
    return 1;
  }
  const std::vector<core_test::AdtsFrame> frames = core_test::adts_frames(stream);
  std::printf("%s: %zu bytes, %zu frames, %d passes each, alternating\n", streamPath.c_str(),
              stream.size(), frames.size(), repeats);
  Pass best[3];
  const char *names[3] = {"library", "core", "FAAD2"};
  for (Pass &b : best) b.seconds = 1e30;
  for (int r = 0; r < repeats; ++r) {
    const Pass passes[3] = {decode_with_library(lib, stream), decode_with_core(stream, frames),
                            decode_with_faad(stream)};
    for (int k = 0; k < 3; ++k)
      if (passes[k].seconds < best[k].seconds) best[k] = passes[k];
  }
  for (int k = 0; k < 3; ++k) {
    if (!best[k].samples) {
      std::fprintf(stderr, "library_bench: %s gave no samples through %s\n", streamPath.c_str(),
                   names[k]);
      return 1;
    }
  }
  for (int k = 0; k < 3; ++k) print_pass(names[k], best[k]);
  for (int k = 1; k < 3; ++k) {
    if (best[0].samples != best[k].samples)
      std::printf("note: the library delivered %llu samples per channel, %s %llu\n",
                  static_cast<unsigned long long>(best[0].samples), names[k],
                  static_cast<unsigned long long>(best[k].samples));
  }
  const double overFaad = real_time_factor(best[0]) / real_time_factor(best[2]);
  const double overCore = real_time_factor(best[0]) / real_time_factor(best[1]);
  std::printf("ratio library / FAAD2: %.3f\n", overFaad);
  std::printf("ratio library / core:  %.3f (the library's own cost %.1f%% of the decode)\n",
              overCore, (1 / overCore - 1) * 100);
  return 0;
}
