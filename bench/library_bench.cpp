// Decodes ADTS streams in-process three ways and prints, per stream, the CPU time of each as a
// multiple of real time: through libaacd_wrap.so, reached as a host reaches it (dlopen and the
// query interface, 4096-byte input buffers, its own output buffer, 16-bit words); through the
// core alone, its frames delimited beforehand; and through FFmpeg's AAC decoder (libavcodec),
// fed the same 4096-byte buffers through its ADTS parser, twice: its frames left as the planar
// floats it decodes to, and converted by FFmpeg's libswresample into the interleaved 16-bit
// samples the library delivers. The first is the stricter comparison. Beside them the same two
// through FFmpeg built for amd64 (ffmpeg_decode64, a 64-bit program of its own, started here and
// asked for one pass at a time), and whole processes: one of library_once decoding the stream
// once against one of ffmpeg_decode64, in CPU time from wait4.
//
//   library_bench [--lib PATH] [--repeats N] [--cpu C] [STREAM.aac ...]
//
// N passes of each decoder per stream (default 15), alternating, N pairs of processes; the best
// of each counts, which keeps out most of what else runs on the machine. Everything runs on one
// core (C, default the last one allowed), the programs started here inheriting it. Without streams
// it encodes three with FFmpeg on first use, beside the program: stereo at 44.1 kHz, 128 kb/s; 5.1
// at 48 kHz; stereo whose attacks make the encoder switch to short windows in most frames.
#include "library_decode.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/log.h>
#include <libswresample/swresample.h>
}

#include "aac/decoder.h"
#include "aac/filterbank.h"
#include "aac/syntax.h"
#include "bits.h"

#include <fcntl.h>
#include <sched.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

extern char **environ;

namespace {

using core_test::AdtsFrame;
using core_test::Bytes;
using core_test::read_file;

// One decode of the whole stream by the core, as the library drives it, over frames found
// beforehand.
Pass decode_with_core(const Bytes &stream, const std::vector<AdtsFrame> &frames) {
  Pass pass;
  const double begin = cpu_seconds();
  core_test::CoreInstance core;
  if (core.start_for(stream) != 0) return pass;
  for (const AdtsFrame &frame : frames) {
    if (core.decode_adts(stream, frame, nullptr) != 0) continue;
    pass.samples += core.info.frameSamples;
    pass.rate = core.info.sampleRate;
    pass.channels = core.info.channels;
    pass.checksum += sum_bytes(core.output.data(), core.info.frameSamples * core.info.channels * 4);
  }
  pass.seconds = cpu_seconds() - begin;
  return pass;
}

// One decode of the whole stream by FFmpeg: its ADTS parser over the host's buffers, then its
// decoder, one thread.
struct Ffmpeg {
  const AVCodec *codec = avcodec_find_decoder(AV_CODEC_ID_AAC);
  AVCodecParserContext *parser = nullptr;
  AVCodecContext *context = nullptr;
  AVPacket *packet = av_packet_alloc();
  AVFrame *frame = av_frame_alloc();
  bool toWords;
  SwrContext *swr = nullptr; /* set up at the first frame */
  std::vector<int16_t> words;
  explicit Ffmpeg(bool convert) : toWords(convert) {}
  ~Ffmpeg() {
    swr_free(&swr);
    av_parser_close(parser);
    avcodec_free_context(&context);
    av_packet_free(&packet);
    av_frame_free(&frame);
  }
  bool open() {
    parser = av_parser_init(AV_CODEC_ID_AAC);
    context = codec ? avcodec_alloc_context3(codec) : nullptr;
    if (!parser || !context || !packet || !frame) return false;
    context->thread_count = 1;
    return avcodec_open2(context, codec, nullptr) == 0;
  }
  void decode(AVPacket *pkt, Pass *pass) {
    if (avcodec_send_packet(context, pkt) != 0) return;
    while (avcodec_receive_frame(context, frame) == 0) {
      pass->samples += uint64_t(frame->nb_samples);
      pass->rate = uint32_t(frame->sample_rate);
      pass->channels = uint32_t(frame->ch_layout.nb_channels);
      if (toWords) {
        convert(pass);
        continue;
      }
      for (int c = 0; c < frame->ch_layout.nb_channels && c < AV_NUM_DATA_POINTERS; ++c)
        pass->checksum += sum_bytes(frame->data[c], uint32_t(frame->nb_samples) * 4);
    }
  }
  void convert(Pass *pass) {
    if (!swr && (swr_alloc_set_opts2(&swr, &frame->ch_layout, AV_SAMPLE_FMT_S16, frame->sample_rate,
                                     &frame->ch_layout, AVSampleFormat(frame->format),
                                     frame->sample_rate, 0, nullptr) < 0 ||
                 swr_init(swr) < 0)) {
      swr_free(&swr);
      return;
    }
    words.resize(size_t(frame->nb_samples) * pass->channels);
    uint8_t *out = reinterpret_cast<uint8_t *>(words.data());
    const int got =
        swr_convert(swr, &out, frame->nb_samples,
                    const_cast<const uint8_t **>(frame->extended_data), frame->nb_samples);
    if (got > 0) pass->checksum += sum_bytes(out, uint32_t(got) * pass->channels * 2);
  }
};

Pass decode_with_ffmpeg(const Bytes &stream, bool toWords) {
  Pass pass;
  const double begin = cpu_seconds();
  Ffmpeg ff(toWords);
  if (!ff.open()) return pass;
  std::vector<uint8_t> buffer(kHostBufferBytes + AV_INPUT_BUFFER_PADDING_SIZE, 0);
  for (size_t at = 0;;) {
    const size_t len = std::min<size_t>(kHostBufferBytes, stream.size() - at);
    std::memcpy(buffer.data(), stream.data() + at, len);
    std::memset(buffer.data() + len, 0, AV_INPUT_BUFFER_PADDING_SIZE);
    const uint8_t *data = buffer.data();
    int left = int(len);
    do { // with no input left, one call hands out the last frame
      int used = av_parser_parse2(ff.parser, ff.context, &ff.packet->data, &ff.packet->size, data,
                                  left, AV_NOPTS_VALUE, AV_NOPTS_VALUE, 0);
      if (used < 0) break;
      data += used;
      left -= used;
      if (ff.packet->size) ff.decode(ff.packet, &pass);
    } while (left > 0);
    if (len == 0) break;
    at += len;
  }
  ff.decode(nullptr, &pass);
  pass.seconds = cpu_seconds() - begin;
  return pass;
}

// A program started with its standard input and output on pipes of ours.
struct Child {
  pid_t pid = -1;
  FILE *in = nullptr;  // its standard input
  FILE *out = nullptr; // its standard output

  bool start(const std::vector<std::string> &args) {
    int toChild[2], fromChild[2];
    if (pipe(toChild) != 0) return false;
    if (pipe(fromChild) != 0) {
      close(toChild[0]);
      close(toChild[1]);
      return false;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, toChild[0], 0);
    posix_spawn_file_actions_adddup2(&actions, fromChild[1], 1);
    for (int fd : {toChild[0], toChild[1], fromChild[0], fromChild[1]})
      posix_spawn_file_actions_addclose(&actions, fd);
    std::vector<char *> argv;
    for (const std::string &a : args) argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    const int failed = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(toChild[0]);
    close(fromChild[1]);
    in = fdopen(toChild[1], "w");
    out = fdopen(fromChild[0], "r");
    if (failed) pid = -1;
    return !failed && in && out;
  }

  // The next line of its output that holds `prefix`, read into a pass; false at its end.
  bool read_pass(const char *prefix, Pass *pass) {
    char line[256];
    while (out && std::fgets(line, sizeof line, out)) {
      const char *at = std::strstr(line, prefix); // the library's banner may come first
      if (!at) continue;
      unsigned long long samples = 0, checksum = 0;
      if (std::sscanf(at,
                      "%*s output=%*s seconds=%lf samples=%llu channels=%u rate=%u "
                      "checksum=%llu",
                      &pass->seconds, &samples, &pass->channels, &pass->rate, &checksum) != 5)
        return false;
      pass->samples = samples;
      pass->checksum = checksum;
      return true;
    }
    return false;
  }

  // Closes its input, reads its output to the end and waits for it: its CPU seconds, user and
  // system, as wait4 gives them; negative when it failed.
  double finish() {
    if (in) std::fclose(in);
    in = nullptr;
    if (out) {
      char line[256];
      while (std::fgets(line, sizeof line, out)) {
      }
      std::fclose(out);
      out = nullptr;
    }
    if (pid < 0) return -1;
    int status = 0;
    rusage usage;
    const pid_t waited = wait4(pid, &status, 0, &usage);
    pid = -1;
    if (waited < 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) * 1e-6;
  }

  ~Child() {
    finish();
  }
};

// One process decoding the stream once: its line's figures, its seconds the whole process's.
Pass whole_process(const std::vector<std::string> &args, const char *prefix) {
  Pass pass;
  Child child;
  if (!child.start(args) || !child.read_pass(prefix, &pass)) pass = Pass();
  const double seconds = child.finish();
  if (seconds < 0) return Pass();
  pass.seconds = seconds;
  return pass;
}

#ifdef FFMPEG_DECODE64
const char *const kDriver64 = FFMPEG_DECODE64;
#else
const char *const kDriver64 = nullptr;
#endif

struct Stream {
  const char *what;
  const char *file;
  const char *encode; // FFmpeg's arguments between "ffmpeg" and the output file
};

const Stream kStreams[] = {
    {"stereo 44.1 kHz 128 kb/s", "library_bench_stereo_44k1_128k.aac",
     "-f lavfi -i 'aevalsrc=0.2*sin(2*PI*220*t)*(1+0.5*sin(2*PI*0.3*t))+0.1*sin(2*PI*1375*t)+"
     "0.05*sin(2*PI*5210*t)+0.02*(random(0)-0.5)|0.2*sin(2*PI*330*t)+0.1*sin(2*PI*2475*t)*"
     "(1+sin(2*PI*0.7*t))+0.05*sin(2*PI*7100*t)+0.02*(random(0)-0.5):c=stereo:s=44100:d=180' "
     "-c:a aac -b:a 128k"},
    {"5.1 48 kHz 320 kb/s", "library_bench_5.1_48k_320k.aac",
     "-f lavfi -i 'aevalsrc=0.2*sin(2*PI*220*t)+0.03*(random(0)-0.5)|"
     "0.2*sin(2*PI*277*t)*(1+0.5*sin(2*PI*0.4*t))+0.03*(random(0)-0.5)|"
     "0.2*sin(2*PI*330*t)+0.05*sin(2*PI*3300*t)|0.3*sin(2*PI*55*t)|"
     "0.1*sin(2*PI*440*t)+0.05*(random(0)-0.5)|0.1*sin(2*PI*554*t)+0.05*(random(0)-0.5)"
     ":c=5.1:s=48000:d=60' -c:a aac -b:a 320k"},
    {"stereo 44.1 kHz, short windows", "library_bench_stereo_44k1_attacks.aac",
     "-f lavfi -i 'aevalsrc=lt(mod(t\\,0.07)\\,0.012)*(0.4*sin(2*PI*660*t)+0.3*(random(0)-0.5))+"
     "0.05*sin(2*PI*220*t)|lt(mod(t+0.03\\,0.07)\\,0.012)*(0.4*sin(2*PI*990*t)+"
     "0.3*(random(0)-0.5))+0.05*sin(2*PI*330*t):c=stereo:s=44100:d=60' -c:a aac -b:a 128k"},
};

/* HE-AAC v1 and v2 streams of the shared test streams (FFmpeg encodes no HE-AAC), where
 * present. */
const char *const kHeAacStreams[] = {
    "heaac/he1_44k1_stereo_64k.aac",  "heaac/he1_48k_stereo_48k.aac",
    "heaac/he2_48k_24k.aac",          "heaac/he2_44k1_32k.aac",
    "heaac/he1_22k05_stereo_24k.aac", "heaac/he1_44k1_mono_32k.aac"};

std::string program_dir(const char *argv0) {
  std::string dir = argv0;
  return dir.find('/') == std::string::npos ? "." : dir.substr(0, dir.find_last_of('/'));
}

std::string encoded(const std::string &dir, const Stream &s) {
  const std::string path = dir + "/" + s.file;
  if (!read_file(path).empty()) return path;
  std::printf("encoding %s with FFmpeg\n", path.c_str());
  std::fflush(stdout);
  const std::string command = std::string("ffmpeg -nostdin -v error -y ") + s.encode +
                              " -f adts '" + path + ".part' && mv '" + path + ".part' '" + path +
                              "'";
  return std::system(command.c_str()) == 0 ? path : "";
}

// Share of the frames whose first channel has eight short windows.
double short_window_share(const Bytes &stream, const std::vector<AdtsFrame> &frames) {
  auto element = std::make_unique<Element>();
  size_t shortFrames = 0;
  for (const AdtsFrame &frame : frames) {
    Bits bits;
    bits_init(&bits, &stream[frame.payloadOffset], uint32_t(frame.payloadBytes));
    const uint32_t id = bits_read(&bits, 3);
    if (id != AAC_ID_SCE && id != AAC_ID_CPE && id != AAC_ID_LFE) continue;
    if (syntax_channel_element(&bits, uint32_t(frame.samplingIndex), id == AAC_ID_CPE ? 2 : 1,
                               element.get()) != 0)
      continue;
    shortFrames += element->ch[0].ics.windowSequence == EIGHT_SHORT_SEQUENCE;
  }
  return frames.empty() ? 0 : 100.0 * shortFrames / frames.size();
}

// Seconds of audio decoded per second of CPU time.
double real_time_factor(const Pass &pass) {
  return pass.rate ? double(pass.samples) / pass.rate / pass.seconds : 0;
}

void print_pass(const char *what, const Pass &best) {
  std::printf("  %-12s best %7.3f s CPU for %5.1f s of audio: %7.1f x real time\n", what,
              best.seconds, best.rate ? double(best.samples) / best.rate : 0,
              real_time_factor(best));
}

// The library prints its core's version at every creation; out of the figures.
struct QuietStdout {
  int saved = -1;
  QuietStdout() {
    std::fflush(stdout);
    saved = dup(1);
    int null = open("/dev/null", O_WRONLY);
    if (null >= 0) {
      dup2(null, 1);
      close(null);
    }
  }
  ~QuietStdout() {
    std::fflush(stdout);
    if (saved >= 0) {
      dup2(saved, 1);
      close(saved);
    }
  }
};

struct Result {
  std::string what;
  double overFfmpeg = 0, overWords = 0;
  double over64 = 0, overWords64 = 0; // 0 without the amd64 driver
  double processOverWords64 = 0;
};

// CPU time per second of audio of the library over that of another: below 1 the library needs
// less.
double cpu_ratio(const Pass &library, const Pass &other) {
  return real_time_factor(other) / real_time_factor(library);
}

struct Programs {
  std::string libPath;
  std::string once;     // library_once
  std::string driver64; // ffmpeg_decode64, empty when not built
};

// Whole processes, each decoding the stream once, alternating: library_once against
// ffmpeg_decode64 to 16-bit words and to floats, best of `pairs` rounds.
bool bench_processes(const Programs &programs, const std::string &path, int pairs, Result *result) {
  enum { LIBRARY, WORDS64, FLOATS64, PROCESSES };
  const char *names[PROCESSES] = {"library_once", "ffmpeg_decode64 --s16", "ffmpeg_decode64"};
  const std::vector<std::string> args[PROCESSES] = {
      {programs.once, "--lib", programs.libPath, path},
      {programs.driver64, "--s16", path},
      {programs.driver64, path}};
  Pass best[PROCESSES];
  for (int r = 0; r < pairs; ++r) {
    for (int k = 0; k < PROCESSES; ++k) {
      const Pass pass = whole_process(args[k], k == LIBRARY ? "library_once " : "ffmpeg_decode64 ");
      if (!pass.samples) {
        std::fprintf(stderr, "library_bench: %s on %s failed\n", names[k], path.c_str());
        return false;
      }
      if (pass.seconds < best[k].seconds) best[k] = pass;
    }
  }
  std::printf("  whole processes, decoding once, best of %d:\n", pairs);
  for (int k = 0; k < PROCESSES; ++k)
    std::printf("    %-22s %7.3f s CPU for %llu samples per channel\n", names[k], best[k].seconds,
                static_cast<unsigned long long>(best[k].samples));
  result->processOverWords64 = cpu_ratio(best[LIBRARY], best[WORDS64]);
  std::printf("  CPU time library process / FFmpeg64+s16 process: %.3f (/ FFmpeg64: %.3f)\n",
              result->processOverWords64, cpu_ratio(best[LIBRARY], best[FLOATS64]));
  return true;
}

// Returns false when a decoder gives no samples.
bool bench(const Library &lib, const Programs &programs, const std::string &what,
           const std::string &path, int repeats, std::vector<Result> *results) {
  const Bytes stream = read_file(path);
  const std::vector<AdtsFrame> frames = core_test::adts_frames(stream);
  if (frames.empty()) {
    std::fprintf(stderr, "library_bench: no ADTS frames in %s\n", path.c_str());
    return false;
  }
  std::printf("%s: %s, %zu bytes, %zu frames, eight short windows in %.0f%% of them\n",
              what.c_str(), path.c_str(), stream.size(), frames.size(),
              short_window_share(stream, frames));
  enum { LIBRARY, CORE, FFMPEG, FFMPEG_WORDS, FFMPEG64, FFMPEG64_WORDS, DECODERS };
  Pass best[DECODERS];
  const char *names[DECODERS] = {"library",    "core",     "FFmpeg",
                                 "FFmpeg+s16", "FFmpeg64", "FFmpeg64+s16"};
  const bool with64 = !programs.driver64.empty();
  const int decoders = with64 ? DECODERS : FFMPEG64;
  {
    QuietStdout quiet;
    Child driver;
    if (with64 && !driver.start({programs.driver64, "--serve", path})) {
      std::fprintf(stderr, "library_bench: cannot start %s\n", programs.driver64.c_str());
      return false;
    }
    for (int r = 0; r < repeats; ++r) {
      Pass passes[DECODERS] = {decode_with_library(lib, stream), decode_with_core(stream, frames),
                               decode_with_ffmpeg(stream, false), decode_with_ffmpeg(stream, true)};
      for (int k = FFMPEG64; k < decoders; ++k) {
        std::fputs(k == FFMPEG64 ? "float\n" : "s16\n", driver.in);
        std::fflush(driver.in);
        if (!driver.read_pass("ffmpeg_decode64 ", &passes[k])) passes[k] = Pass();
      }
      for (int k = 0; k < decoders; ++k)
        if (passes[k].seconds < best[k].seconds) best[k] = passes[k];
    }
  }
  for (int k = 0; k < decoders; ++k) {
    if (!best[k].samples) {
      std::fprintf(stderr, "library_bench: %s gave no samples through %s\n", path.c_str(),
                   names[k]);
      return false;
    }
  }
  std::printf("  %u channels, %u Hz\n", best[0].channels, best[0].rate);
  for (int k = 0; k < decoders; ++k) print_pass(names[k], best[k]);
  for (int k = 1; k < decoders; ++k) {
    if (best[0].samples != best[k].samples)
      std::printf("  note: the library delivered %llu samples per channel, %s %llu\n",
                  static_cast<unsigned long long>(best[0].samples), names[k],
                  static_cast<unsigned long long>(best[k].samples));
  }
  Result result;
  result.what = what;
  result.overFfmpeg = cpu_ratio(best[LIBRARY], best[FFMPEG]);
  result.overWords = cpu_ratio(best[LIBRARY], best[FFMPEG_WORDS]);
  const double overCore = cpu_ratio(best[LIBRARY], best[CORE]);
  std::printf("  CPU time library / FFmpeg:       %.3f\n", result.overFfmpeg);
  std::printf("  CPU time library / FFmpeg+s16:   %.3f\n", result.overWords);
  if (with64) {
    result.over64 = cpu_ratio(best[LIBRARY], best[FFMPEG64]);
    result.overWords64 = cpu_ratio(best[LIBRARY], best[FFMPEG64_WORDS]);
    std::printf("  CPU time library / FFmpeg64:     %.3f\n", result.over64);
    std::printf("  CPU time library / FFmpeg64+s16: %.3f\n", result.overWords64);
  }
  std::printf(
      "  CPU time library / core:         %.3f (the library's own cost %.1f%% of the decode)\n",
      overCore, (overCore - 1) * 100);
  if (with64 && !bench_processes(programs, path, repeats, &result)) return false;
  results->push_back(result);
  return true;
}

// Random bytes through the library in every stream format and way of feeding it, against the
// bytes per second of the good stream: a host should not pay more for garbage than for audio.
void bench_random(const Library &lib, const std::string &goodPath, int repeats) {
  const Bytes good = read_file(goodPath);
  Bytes noise(1u << 21);
  std::mt19937 rng(2024);
  for (uint8_t &b : noise) b = uint8_t(rng());
  struct Case {
    const char *what;
    Feed feed;
  };
  Feed adts, adif, raw, framed, automatic;
  adif.format = STREAM_ADIF;
  raw.format = framed.format = STREAM_RAW;
  raw.codecData = framed.codecData = {0x12, 0x10}; /* AAC-LC, 44.1 kHz, stereo */
  framed.framed = true;
  framed.chunk = 371; /* about a frame of the good stream */
  automatic.format = STREAM_AUTO;
  const Case cases[] = {
      {"ADTS", adts}, {"ADIF", adif}, {"raw", raw}, {"raw framed", framed}, {"auto", automatic}};
  double goodSeconds = 1e30;
  std::vector<double> seconds(sizeof cases / sizeof cases[0], 1e30);
  {
    QuietStdout quiet;
    for (int r = 0; r < repeats; ++r) {
      goodSeconds = std::min(goodSeconds, decode_with_library(lib, good).seconds);
      for (size_t k = 0; k < seconds.size(); ++k)
        seconds[k] = std::min(seconds[k], decode_with_library(lib, noise, cases[k].feed).seconds);
    }
  }
  const double goodRate = good.size() / goodSeconds;
  std::printf("random bytes through the library, %zu bytes; the good stream at %.1f MB/s:\n",
              noise.size(), goodRate / 1e6);
  for (size_t k = 0; k < seconds.size(); ++k)
    std::printf("  %-10s (%4u-byte buffers) %7.1f MB/s, %.1f times the good stream's\n",
                cases[k].what, cases[k].feed.chunk, noise.size() / seconds[k] / 1e6,
                noise.size() / seconds[k] / goodRate);
}

} // namespace

int main(int argc, char **argv) {
  std::string libPath = AACD_WRAP_LIBRARY;
  std::vector<std::string> paths;
  int repeats = 15, cpu = -1;
  for (int i = 1; i < argc; ++i) {
    if (!std::strcmp(argv[i], "--lib") && i + 1 < argc)
      libPath = argv[++i];
    else if (!std::strcmp(argv[i], "--repeats") && i + 1 < argc)
      repeats = std::max(1, std::atoi(argv[++i]));
    else if (!std::strcmp(argv[i], "--cpu") && i + 1 < argc)
      cpu = std::atoi(argv[++i]);
    else
      paths.push_back(argv[i]);
  }
  Library lib;
  if (!lib.load(libPath)) {
    std::fprintf(stderr, "library_bench: cannot load %s\n", libPath.c_str());
    return 1;
  }
  av_log_set_level(AV_LOG_ERROR);
  cpu_set_t cpus;
  const int allowed = sched_getaffinity(0, sizeof cpus, &cpus) == 0 ? CPU_COUNT(&cpus) : 0;
  for (int c = CPU_SETSIZE - 1; cpu < 0 && c >= 0 && allowed; --c)
    if (CPU_ISSET(c, &cpus)) cpu = c;
  cpu_set_t one;
  CPU_ZERO(&one);
  CPU_SET(cpu, &one);
  if (cpu < 0 || cpu >= CPU_SETSIZE || sched_setaffinity(0, sizeof one, &one) != 0) {
    std::fprintf(stderr, "library_bench: cannot run on core %d\n", cpu);
    return 1;
  }
  std::printf("%u cores, %d allowed to this process, all on core %d; %d passes each, "
              "alternating; %s (i386)\n",
              std::thread::hardware_concurrency(), allowed, cpu, repeats, LIBAVCODEC_IDENT);
  Programs programs = {libPath, LIBRARY_ONCE, kDriver64 ? kDriver64 : ""};
  if (!kDriver64)
    std::printf("no amd64 FFmpeg driver (built only with the amd64 libavcodec-dev, "
                "libavutil-dev and libswresample-dev): the i386 figures only\n");

  std::vector<Result> results;
  if (paths.empty()) {
    const std::string dir = program_dir(argv[0]);
    std::string first;
    for (const Stream &s : kStreams) {
      const std::string path = encoded(dir, s);
      if (path.empty() || !bench(lib, programs, s.what, path, repeats, &results)) return 1;
      if (first.empty()) first = path;
    }
    for (const char *name : kHeAacStreams) {
      const std::string path = core_test::streams_dir() + "/" + name;
      if (access(path.c_str(), R_OK) == 0 && !bench(lib, programs, name, path, repeats, &results))
        return 1;
    }
    bench_random(lib, first, std::max(1, repeats / 3));
  } else {
    for (const std::string &path : paths)
      if (!bench(lib, programs, path, path, repeats, &results)) return 1;
  }
  std::printf("CPU time library / FFmpeg (/ FFmpeg+s16):");
  for (const Result &r : results)
    std::printf("  %s %.3f (%.3f);", r.what.c_str(), r.overFfmpeg, r.overWords);
  std::printf("\n");
  if (kDriver64) {
    std::printf("CPU time library / FFmpeg64 (/ FFmpeg64+s16) [whole process / FFmpeg64+s16]:");
    for (const Result &r : results)
      std::printf("  %s %.3f (%.3f) [%.3f];", r.what.c_str(), r.over64, r.overWords64,
                  r.processOverWords64);
    std::printf("\n");
  }
  return 0;
}
