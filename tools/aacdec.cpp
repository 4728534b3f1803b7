// aacdec: decodes an AAC file to WAV, FLAC or raw PCM through libaacd_wrap.so, loaded and
// driven the way a media player drives a codec library.
#include "av_library.h"
#include "codec_library.h"
#include "core_errors.h"
#include "decode_loop.h"
#include "demux.h"
#include "input.h"
#include "interrupt.h"
#include "latm.h"
#include "options.h"
#include "pcm_sink.h"
#include "stream_info.h"

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

extern "C" {
#include <libavformat/version.h>
}

using namespace aacdec;

namespace {

const char kAacdecVersion[] = AACD_VERSION;
const int kExitFailure = 1;
const int kExitUsage = 2;
const int kExitMostlyLost = 3;
const size_t kProbeBytes = 65536;
const uint32_t kFrameSamples = 1024;
// Frames decoded ahead of --start after a seek: the first frame after it lacks its overlap.
const int64_t kPrerollFrames = 2;
// The library decodes the SBR of at most this many channels (more come as their AAC-LC core),
// and takes implicit SBR from the frames at core rates up to kSbrMaxCoreRate.
const uint32_t kSbrMaxChannels = 3;
const uint32_t kSbrMaxCoreRate = 24000;

int fail(const std::string &message, int status = kExitFailure) {
  std::fprintf(stderr, "aacdec: %s\n", message.c_str());
  return status;
}

void warn(const std::string &message) {
  std::fprintf(stderr, "aacdec: warning: %s\n", message.c_str());
}

// A one-line progress display, only on a terminal and only for inputs that take a while.
class ProgressLine {
public:
  explicit ProgressLine(bool enabled) : enabled_(enabled), start_(Clock::now()), last_(start_) {}

  void update(uint64_t done, uint64_t total, const DecodeStats &stats) {
    if (!enabled_) return;
    Clock::time_point now = Clock::now();
    if (now - start_ < std::chrono::milliseconds(500) ||
        now - last_ < std::chrono::milliseconds(200))
      return;
    last_ = now;
    shown_ = true;
    const double seconds = stats.sampleRate ? double(stats.samples) / stats.sampleRate : 0.0;
    const double wall = std::chrono::duration<double>(now - start_).count();
    const double speed = wall > 0 ? seconds / wall : 0;
    if (total != 0)
      std::fprintf(stderr, "\raacdec: %3u%% of the input, %.1f s decoded, %.0fx real time\033[K",
                   unsigned(done * 100 / total), seconds, speed);
    else
      std::fprintf(stderr, "\raacdec: %.1f s decoded, %.0fx real time\033[K", seconds, speed);
  }

  void clear() {
    if (shown_) std::fprintf(stderr, "\r\033[K");
    shown_ = false;
  }

private:
  using Clock = std::chrono::steady_clock;
  bool enabled_;
  bool shown_ = false;
  Clock::time_point start_;
  Clock::time_point last_;
};

const char *format_name(DeclaredFormat format) {
  switch (format) {
  case DeclaredFormat::Adts:
    return "ADTS";
  case DeclaredFormat::Adif:
    return "ADIF";
  case DeclaredFormat::Raw:
    return "raw";
  case DeclaredFormat::Auto:
    break;
  }
  return "auto";
}

DeclaredFormat from_probe(ProbedFormat probed) {
  if (probed == ProbedFormat::Adts) return DeclaredFormat::Adts;
  if (probed == ProbedFormat::Adif) return DeclaredFormat::Adif;
  if (probed == ProbedFormat::Loas) return DeclaredFormat::Raw; // access units taken out here
  return DeclaredFormat::Auto;
}

// What the input is and what the decoder is told about it.
struct InputPlan {
  StreamSettings settings;
  bool container = false;                            // demuxed with libavformat
  bool latm = false;                                 // LOAS, read here into access units
  DeclaredFormat shownFormat = DeclaredFormat::Auto; // for the report
  std::string how;                                   // "detected", "declared", "assumed"
  uint64_t skipBytes = 0; // skipped here before the first byte handed to the decoder
};

bool probe_input(InputSource &input, Probe &probe, std::vector<uint8_t> &head, std::string &error) {
  if (!input.peek(0, kProbeBytes, head, error)) return false;
  if (head.empty()) {
    error = input.name() + " is empty";
    return false;
  }
  probe = probe_stream(head.data(), head.size());
  if (probe.format == ProbedFormat::Unknown && probe.tagBytes >= head.size() &&
      !input.is_directory()) {
    // Tags longer than the first look: probe what follows them.
    std::vector<uint8_t> rest;
    if (!input.peek(probe.tagBytes, kProbeBytes, rest, error)) return false;
    Probe behind = probe_stream(rest.data(), rest.size());
    probe.format = behind.format;
    probe.tagBytes += behind.tagBytes;
    probe.skipBytes = behind.skipBytes;
  }
  return true;
}

// A directory is read as raw frames, one per file, only when the command line says the input
// is raw: a folder of ordinary AAC files would otherwise decode as one mixed stream.
bool frames_asked_for(const Options &options) {
  return options.framed || options.format == DeclaredFormat::Raw || !options.codecData.empty() ||
         options.rate != 0 || options.channels != 0;
}

// The message for input that is neither AAC nor a container of AAC.
std::string not_aac_text(const InputSource &input, const ContainerProbe &probe) {
  // libavformat's "aac" and "loas" are AAC that aacdec found no frames of.
  if (!probe.confident || probe.format == "aac" || probe.format == "loas")
    return input.name() + ": neither a container that libavformat recognises nor an ADTS or "
                          "ADIF header found, nor a LOAS stream; for raw AAC give --format raw "
                          "with --codec-data HEX (or --rate and --channels)";
  return input.name() + ": " + probe.formatLong +
         (probe.audio.empty() ? std::string() : " with " + probe.audio + " audio") +
         ", not AAC; aacdec decodes AAC only (ADTS, ADIF, LOAS or raw, or in MP4, "
         "MPEG-TS or Matroska)";
}

bool plan_input(const Options &options, InputSource &input, InputPlan &plan, std::string &error) {
  Probe probe;
  std::vector<uint8_t> head;
  if (!probe_input(input, probe, head, error)) return false;
  StreamSettings &s = plan.settings;
  s.codecData = options.codecData;
  s.rate = options.rate;
  s.channels = options.channels;
  s.depth = options.depth;
  s.framed = input.is_directory();
  const bool headered =
      options.format == DeclaredFormat::Adts || options.format == DeclaredFormat::Adif;
  // A declared ADTS or ADIF stream gets no tag search in the decoder.
  if (headered) plan.skipBytes = probe.tagBytes;
  const bool rawHints = !options.codecData.empty() || options.rate || options.channels;
  if (options.format != DeclaredFormat::Auto) {
    s.format = options.format;
    plan.shownFormat = options.format;
    plan.how = "declared";
    return true;
  }
  ContainerProbe container;
  if ((probe.format == ProbedFormat::Unknown || probe.skipBytes != 0) && !input.is_directory()) {
    if (!probe_container(head, container, error)) return false;
    // An ADTS header deeper in is likelier part of a container's packets than a stream.
    if (container.demuxed) {
      plan.container = true;
      return true;
    }
  }
  if (probe.format != ProbedFormat::Unknown) {
    // Declared, not left to the decoder's detection: a detected ADTS stream falls back to raw
    // for good at the first frame whose header the decoder cannot find, losing the rest, and
    // the decoder's detection takes bytes before the first header for a raw stream. A
    // declared stream gets no tag search in the decoder, so the tags are skipped here.
    s.format = from_probe(probe.format);
    plan.shownFormat = s.format;
    plan.skipBytes = probe.tagBytes + probe.skipBytes;
    plan.how = probe.skipBytes == 0
                   ? "detected"
                   : "detected after " + std::to_string(probe.skipBytes) + " other bytes";
  } else if (rawHints || input.is_directory()) {
    s.format = DeclaredFormat::Raw;
    plan.shownFormat = DeclaredFormat::Raw;
    plan.how = "assumed";
  } else {
    error = not_aac_text(input, container);
    return false;
  }
  plan.latm = probe.format == ProbedFormat::Loas;
  s.framed = s.framed || plan.latm;
  return true;
}

// The core's error for the last failed frame; empty when the library recorded none.
std::string last_core_error(const DecodeStats &stats) {
  return stats.lastError == "AACD_ERROR_NO_ERROR" ? std::string()
                                                  : core_error_text(stats.lastError);
}

std::string hex_text(const std::vector<uint8_t> &bytes) {
  static const char kDigits[] = "0123456789ABCDEF";
  std::string text;
  for (uint8_t b : bytes) {
    text += kDigits[b >> 4];
    text += kDigits[b & 15];
  }
  return text;
}

std::string channels_text(uint32_t n) {
  return std::to_string(n) + (n == 1 ? " channel" : " channels");
}

// What a full decoder would make of HE-AAC, in the words of the warning.
struct HeAac {
  bool found = false;
  bool explicitSignal = false; // in the AudioSpecificConfig
  bool ps = false;
  uint32_t rate = 0; // with SBR decoded
};

void report(const Options &options, const DecodeStats &stats, const PcmSink &sink) {
  const std::string lastError = last_core_error(stats);
  std::fprintf(stderr,
               "aacdec: decoded %llu frames; without samples %llu, failed %llu%s, non-LC "
               "skipped %llu, format changes %u\n",
               (unsigned long long)stats.frames, (unsigned long long)stats.emptyFrames,
               (unsigned long long)stats.failedFrames,
               lastError.empty() ? "" : (" (last " + lastError + ")").c_str(),
               (unsigned long long)stats.unsupported, stats.formatChanges);
  if (stats.badHeaders || stats.droppedFrames || stats.resyncs)
    std::fprintf(stderr,
                 "aacdec: skipped %llu bad header bytes, %llu frames before any format, "
                 "%llu undecodable staged runs\n",
                 (unsigned long long)stats.badHeaders, (unsigned long long)stats.droppedFrames,
                 (unsigned long long)stats.resyncs);
  if (stats.trimmed)
    std::fprintf(stderr, "aacdec: trimmed %llu samples per channel as the container marks them\n",
                 (unsigned long long)stats.trimmed);
  for (const auto &segment : sink.segments()) {
    const double seconds = double(segment.frames) / segment.sampleRate;
    std::fprintf(stderr, "aacdec: wrote %s: %u Hz, %s, %u-bit, %llu samples per channel (%.3f s)\n",
                 segment.name.c_str(), segment.sampleRate, segment.layout.describe().c_str(),
                 options.depth, (unsigned long long)segment.frames, seconds);
  }
}

// What went wrong when nothing was decoded, e.g. " (3 failed, last core error AACD_ERROR_...)".
std::string failure_summary(const DecodeStats &stats) {
  std::string text;
  auto add = [&text](uint64_t count, const char *what) {
    if (count) text += (text.empty() ? " (" : ", ") + std::to_string(count) + " " + what;
  };
  add(stats.failedFrames, "failed");
  add(stats.unsupported, "of another profile than LC");
  add(stats.badHeaders, "refused headers");
  add(stats.emptyFrames, "without samples");
  const std::string lastError = last_core_error(stats);
  if (!lastError.empty()) text += (text.empty() ? " (" : ", ") + ("last core error " + lastError);
  return text.empty() ? text : text + ")";
}

uint64_t lost_frames(const DecodeStats &stats) {
  return stats.failedFrames + stats.unsupported + stats.emptyFrames + stats.droppedFrames +
         stats.concealed;
}

uint64_t all_frames(const DecodeStats &stats) {
  return stats.frames + stats.failedFrames + stats.unsupported + stats.emptyFrames +
         stats.droppedFrames;
}

void warn_lost(const DecodeStats &stats) {
  const uint64_t lost = lost_frames(stats);
  if (lost == 0) return;
  std::string parts;
  auto add = [&parts](uint64_t count, const std::string &what) {
    if (count) parts += (parts.empty() ? "" : ", ") + std::to_string(count) + " " + what;
  };
  const std::string lastError = last_core_error(stats);
  add(stats.failedFrames,
      "could not be decoded" + (lastError.empty() ? std::string() : " (last " + lastError + ")"));
  add(stats.concealed, "came out as silence where sound was going on (concealed errors)");
  add(stats.unsupported, "of another profile than LC were skipped");
  add(stats.emptyFrames + stats.droppedFrames, "gave no samples");
  warn(std::to_string(lost) + " of " + std::to_string(all_frames(stats)) +
       " frames lost: " + parts);
}

void warn_he_aac(const HeAac &he, const DecodeStats &stats) {
  if (!he.found || stats.sampleRate == 0) return;
  const uint32_t channels = stats.layout.channels;
  if (stats.sampleRate == he.rate) {
    /* Decoded with SBR: only parametric stereo may be missing. */
    if (he.ps && channels == 1)
      warn(std::string("HE-AAC (SBR and parametric stereo, signalled ") +
           (he.explicitSignal ? "in the AudioSpecificConfig" : "in the frames") +
           "): SBR is decoded, parametric stereo is not: " + std::to_string(stats.sampleRate) +
           " Hz, 1 channel; a full HE-AAC decoder gives 2 channels");
    return;
  }
  std::string full = std::to_string(he.rate) + " Hz, ";
  if (he.ps || (he.explicitSignal && channels != 1))
    full += channels_text(he.ps ? 2 : channels);
  else if (he.explicitSignal)
    full += channels_text(1);
  else
    full += channels_text(channels) + (channels == 1 ? " (2 if it carries parametric stereo)" : "");
  warn(std::string("HE-AAC (SBR") + (he.ps ? " and parametric stereo" : "") + ", signalled " +
       (he.explicitSignal ? "in the AudioSpecificConfig" : "in the frames") +
       "): only its AAC-LC core is decoded, at " + std::to_string(stats.sampleRate) + " Hz, " +
       channels_text(channels) + "; a full HE-AAC decoder gives " + full);
}

HeAac he_from_config(const AudioConfig &config) {
  HeAac he;
  if (!config.valid || !config.sbr) return he;
  he.found = true;
  he.explicitSignal = true;
  he.ps = config.ps;
  he.rate = config.sbrRate;
  return he;
}

HeAac he_from_frames(uint32_t sbrFrames, uint32_t sampled, uint32_t coreRate) {
  HeAac he;
  if (!SbrSampler::likely(sbrFrames, sampled)) return he;
  he.found = true;
  he.rate = coreRate <= kSbrMaxCoreRate ? 2 * coreRate : coreRate;
  return he;
}

bool load_library(const Options &options, CodecLibrary &library, std::string &error) {
  if (!options.library.empty()) return library.load(options.library, error);
  const std::vector<std::string> paths = default_library_paths();
  std::string tried;
  for (size_t i = 0; i < paths.size(); ++i) {
    const bool last = i + 1 == paths.size();
    const bool fromEnvironment = i == 0 && std::getenv("AACDEC_LIB") && *std::getenv("AACDEC_LIB");
    if (!last && !fromEnvironment && access(paths[i].c_str(), F_OK) != 0) {
      tried += (tried.empty() ? "" : ", ") + paths[i];
      continue;
    }
    if (library.load(paths[i], error)) return true;
    if (fromEnvironment) return false;
    tried += (tried.empty() ? "" : ", ") + paths[i];
  }
  error = "cannot find libaacd_wrap.so (looked at " + tried +
          "); give its path with --lib PATH or in AACDEC_LIB";
  return false;
}

int show_version(const Options &options) {
  std::printf("aacdec %s\n", kAacdecVersion);
  std::printf("libavformat %s (demuxing only)\n", AV_STRINGIFY(LIBAVFORMAT_VERSION));
  CodecLibrary library;
  std::string error;
  if (!load_library(options, library, error)) {
    std::fflush(stdout);
    return fail(error);
  }
  Decoder decoder(library.ops());
  std::string coreVersion;
  if (!decoder.create(coreVersion)) return fail("cannot create a decoder instance");
  std::printf("library: %s\ncore: %s\n", library.ops().versionInfo(), coreVersion.c_str());
  return 0;
}

struct Session {
  const Options &options;
  InputSource &input;
  DecodeLoop &loop;
  ProgressLine &progress;
  AdtsTracker tracker;
  LoasReader latm;
  HeAac he;
  bool endOfInput = false; // the input was read to its end
};

bool decode_bytes(Session &s, const InputPlan &plan, std::string &error) {
  const bool adts = plan.settings.format == DeclaredFormat::Adts;
  if (!plan.container && plan.settings.format == DeclaredFormat::Raw) {
    const AudioConfig config =
        parse_audio_specific_config(plan.settings.codecData.data(), plan.settings.codecData.size());
    s.he = he_from_config(config);
  }
  std::vector<uint8_t> buffer;
  for (;;) {
    if (interrupt_signal() != 0 || s.loop.window_done()) return true;
    if (!s.input.next(buffer, error)) return false;
    if (buffer.empty()) break;
    if (adts) s.tracker.feed(buffer.data(), buffer.size());
    if (!s.loop.feed(buffer.data(), uint32_t(buffer.size()), error)) return false;
    s.progress.update(s.input.bytes_read(), s.input.total_bytes(), s.loop.stats());
  }
  s.endOfInput = interrupt_signal() == 0;
  return true;
}

bool decode_container(Session &s, Demuxer &demux, const AudioConfig &config, std::string &error) {
  const ContainerStream &stream = demux.stream();
  // The container counts samples at the rate a full decoder gives, twice the core's with SBR:
  // where the library decodes only the core (more than kSbrMaxChannels), they are halved.
  const bool sbr = config.valid && config.sbr && config.sbrRate != 0;
  const bool coreOnly =
      sbr && !(config.channelConfig >= 1 && config.channelConfig <= kSbrMaxChannels);
  const double scale = coreOnly && stream.rate == config.sbrRate && config.coreRate != 0
                           ? double(config.coreRate) / config.sbrRate
                           : 1.0;
  auto scaled = [scale](uint32_t samples) { return uint32_t(samples * scale + 0.5); };
  const uint64_t initialSkip = s.options.noTrim ? 0 : scaled(demux.initial_skip());
  bool sought = false;
  if (s.options.start > 0 && stream.canSeek && config.valid) {
    // Frames of the core's 1024 samples; the delay counted as if at twice the core's rate
    // where SBR may come (its frames have twice the samples), which seeks early rather than
    // late.
    const uint64_t target = uint64_t(s.options.start * config.coreRate + 0.5);
    const uint32_t skipFrameSamples =
        config.coreRate <= kSbrMaxCoreRate ? 2 * kFrameSamples : kFrameSamples;
    const int64_t frame =
        int64_t(target / kFrameSamples + initialSkip / skipFrameSamples) - kPrerollFrames;
    if (frame > 0) sought = demux.seek_to_frame(frame);
  }
  SbrSampler sampler;
  bool first = true;
  bool applyStartMarks = !sought;
  ContainerPacket packet;
  for (;;) {
    if (interrupt_signal() != 0 || s.loop.window_done()) return true;
    bool end = false;
    if (!demux.next(packet, end, error)) return false;
    if (end) break;
    if (first && sought) {
      // Decoding starts at this packet: the output before it is not decoded at all.
      if (packet.frameIndex <= 0) {
        applyStartMarks = true;
      } else {
        s.loop.start_at_frame(packet.frameIndex, initialSkip);
      }
    }
    first = false;
    PacketTrim trim;
    if (!s.options.noTrim) {
      trim.skipEnd = scaled(packet.skipEnd);
      if (applyStartMarks) {
        trim.skipStart = scaled(packet.skipStart);
        trim.discard = packet.discard;
      }
    }
    s.loop.set_packet_trim(trim);
    if (stream.adts)
      s.tracker.feed(packet.data, packet.size);
    else
      sampler.add(packet.data, packet.size);
    if (!s.loop.feed(packet.data, packet.size, error)) return false;
    s.progress.update(demux.bytes_read(), demux.total_bytes(), s.loop.stats());
  }
  s.endOfInput = interrupt_signal() == 0;
  if (!s.he.found && !stream.adts && config.valid)
    s.he = he_from_frames(sampler.sbr_frames(), sampler.sampled(), config.coreRate);
  return true;
}

// LOAS from the input, or in a container's packets: the access units go to the decoder one per
// buffer under the AudioSpecificConfig of their StreamMuxConfig; another one restarts it.
bool decode_latm(Session &s, Demuxer *demux, std::string &error) {
  std::vector<uint8_t> buffer, codecData;
  SbrSampler sampler;
  AudioConfig config;
  for (bool end = false; !end;) {
    if (interrupt_signal() != 0 || s.loop.window_done()) return true;
    ContainerPacket packet;
    if (demux != nullptr) {
      if (!demux->next(packet, end, error)) return false;
    } else {
      if (!s.input.next(buffer, error)) return false;
      end = buffer.empty();
      packet.data = buffer.data();
      packet.size = uint32_t(buffer.size());
    }
    if (!end) s.latm.feed(packet.data, packet.size);
    if (end) s.latm.finish();
    LatmUnit unit;
    while (s.latm.next(unit)) {
      if (unit.configChanged && s.latm.parser().config().codecData != codecData) {
        codecData = s.latm.parser().config().codecData;
        if (!s.loop.restart(codecData, error)) return false;
        config = parse_audio_specific_config(codecData.data(), codecData.size());
        s.he = he_from_config(config);
        if (!s.options.quiet)
          std::fprintf(stderr, "aacdec: LATM configuration: AudioSpecificConfig %s\n",
                       hex_text(codecData).c_str());
      }
      sampler.add(unit.data, unit.size);
      if (unit.size != 0 && !s.loop.feed(unit.data, uint32_t(unit.size), error)) return false;
    }
    if (!s.latm.parser().have_config() && s.latm.refused_frames() != 0) {
      error = s.input.name() + ": " + s.latm.parser().refusal();
      return false;
    }
    if (demux != nullptr)
      s.progress.update(demux->bytes_read(), demux->total_bytes(), s.loop.stats());
    else
      s.progress.update(s.input.bytes_read(), s.input.total_bytes(), s.loop.stats());
  }
  s.endOfInput = interrupt_signal() == 0;
  if (!s.he.found && config.valid)
    s.he = he_from_frames(sampler.sbr_frames(), sampler.sampled(), config.coreRate);
  return true;
}

void warn_latm(const LoasReader &latm) {
  std::string parts;
  auto add = [&parts](uint64_t count, const std::string &what) {
    if (count) parts += (parts.empty() ? "" : ", ") + std::to_string(count) + " " + what;
  };
  add(latm.damaged_frames(), "damaged frames");
  add(latm.unconfigured_frames(), "frames before the first configuration");
  add(latm.refused_frames(), "frames refused (" + latm.parser().refusal() + ")");
  if (latm.skipped_bytes() != 0)
    warn("LOAS: " + std::to_string(latm.skipped_bytes()) + " bytes passed over" +
         (parts.empty() ? "" : ": " + parts));
  if (latm.left_bytes() != 0)
    warn("the input ends inside a LOAS frame: its " + std::to_string(latm.left_bytes()) +
         " bytes are lost");
}

void print_format_line(const InputSource &input, const InputPlan &plan, const Demuxer *demux,
                       const AudioConfig &config) {
  if (demux == nullptr) {
    std::fprintf(stderr, "aacdec: %s: %s (%s)\n", input.name().c_str(),
                 plan.latm ? "LOAS" : format_name(plan.shownFormat), plan.how.c_str());
    return;
  }
  const ContainerStream &stream = demux->stream();
  std::string what = stream.latm   ? "LOAS frames"
                     : stream.adts ? "ADTS frames"
                                   : "AudioSpecificConfig " + hex_text(stream.codecData);
  if (config.valid && config.sbr) what += config.ps ? ", HE-AAC v2" : ", HE-AAC";
  // The container may not say the rate and channels of a LATM stream: its frames do.
  const std::string format = stream.rate == 0 ? std::string()
                                              : std::to_string(stream.rate) + " Hz, " +
                                                    channels_text(stream.channels) + ", ";
  std::fprintf(stderr, "aacdec: %s: %s (%s), AAC stream #%d: %s%s\n", input.name().c_str(),
               stream.label.c_str(), stream.formatLong.c_str(), stream.index, format.c_str(),
               what.c_str());
}

// A step that could not be done: what to say, and the exit status.
struct Failure {
  std::string message;
  int status = kExitFailure;
};

bool failed(Failure &failure, const std::string &message, int status = kExitFailure) {
  failure.message = message;
  failure.status = status;
  return false;
}

// The output's kind, the input opened, and the two told apart: usage errors before anything
// is read.
bool open_ends(const Options &options, InputSource &input, std::unique_ptr<PcmSink> &sink,
               Failure &failure) {
  SinkKind kind = SinkKind::Wav;
  if (!sink_kind_for(options.output, options.outputFormat, kind))
    return failed(failure,
                  options.output + ": the name ends in neither .wav nor .flac; say what to "
                                   "write there with --output-format wav, flac or raw",
                  kExitUsage);
  if (kind == SinkKind::Flac && options.depth == 32)
    return failed(failure, "FLAC output takes --depth 16 or 24", kExitUsage);
  if (!input.open(options.input, options.chunk, failure.message)) return false;
  if (options.framed && !input.is_directory())
    return failed(failure, "--framed needs a directory of frame files as INPUT", kExitUsage);
  if (input.is_directory() && !frames_asked_for(options))
    return failed(failure,
                  options.input + " is a directory: it is read as raw frames, one per file, "
                                  "only with --framed, --format raw or --codec-data HEX",
                  kExitUsage);
  sink.reset(new PcmSink(options.output, kind, options.depth));
  uint64_t device = 0, inode = 0;
  if (!input.is_directory() && input.identity(device, inode)) sink->protect(device, inode);
  // OUTPUT is not INPUT under another name either.
  std::string error;
  if (!sink->to_stdout() && !sink->check_target(options.output, error))
    return failed(failure, "INPUT and OUTPUT are the same file: " + error, kExitUsage);
  return true;
}

// A container's AAC stream found and the decoder's settings taken from it; other input is
// positioned at its first byte for the decoder.
bool open_stream(InputSource &input, InputPlan &plan, std::unique_ptr<Demuxer> &demux,
                 AudioConfig &config, std::string &error) {
  if (!plan.container) return input.skip(plan.skipBytes, error);
  demux.reset(new Demuxer);
  if (!demux->open(input, error)) return false;
  const ContainerStream &stream = demux->stream();
  plan.settings.format = stream.adts ? DeclaredFormat::Adts : DeclaredFormat::Raw;
  plan.settings.framed = !stream.adts;
  plan.settings.codecData = stream.adts ? std::vector<uint8_t>() : stream.codecData;
  plan.settings.rate = 0;
  plan.settings.channels = 0;
  if (!stream.adts)
    config = parse_audio_specific_config(stream.codecData.data(), stream.codecData.size());
  return true;
}

bool create_decoder(const Options &options, CodecLibrary &library,
                    std::unique_ptr<Decoder> &decoder, std::string &coreVersion,
                    std::string &error) {
  if (!load_library(options, library, error)) return false;
  decoder.reset(new Decoder(library.ops()));
  if (decoder->create(coreVersion)) return true;
  error = "cannot create a decoder instance";
  return false;
}

// Everything decoded and the output finished, whether decoding failed or not.
bool decode_all(Session &s, const InputPlan &plan, Demuxer *demux, const AudioConfig &config,
                PcmSink &sink, std::string &error) {
  s.input.on_wait([&sink] {
    std::string ignored; // a failed write fails again at the next one
    sink.flush(ignored);
  });
  catch_interrupts();
  if (demux != nullptr) s.he = he_from_config(config);
  const bool latm = plan.latm || (demux != nullptr && demux->stream().latm);
  bool ok = latm    ? decode_latm(s, demux, error)
            : demux ? decode_container(s, *demux, config, error)
                    : decode_bytes(s, plan, error);
  ok = ok && s.loop.drain(error);
  s.progress.clear();
  std::string finishError;
  const bool finished = sink.finish(finishError);
  if (ok && !finished) error = finishError;
  return ok && finished;
}

// The warnings that follow the report.
void warn_at_end(Session &s, const InputPlan &plan) {
  const DecodeStats &stats = s.loop.stats();
  s.tracker.finish();
  /* Only where the library leaves SBR undecoded (the output then has the core's rate). */
  if (!s.he.found && plan.settings.format == DeclaredFormat::Adts &&
      stats.layout.channels > kSbrMaxChannels)
    s.he = he_from_frames(s.tracker.sbr_frames(), s.tracker.sampled_frames(), stats.sampleRate);
  warn_lost(stats);
  warn_latm(s.latm);
  if (s.endOfInput && s.tracker.truncated_bytes() != 0) {
    const uint32_t length = s.tracker.truncated_length();
    warn("the input ends inside a frame: " + std::to_string(s.tracker.truncated_bytes()) +
         (length ? " of its " + std::to_string(length) : std::string()) +
         " bytes are there; that frame is lost");
  }
  warn_he_aac(s.he, stats);
}

// The exit status of a decode that wrote its output, with the warning that explains it.
int exit_status(const Session &s) {
  const DecodeStats &stats = s.loop.stats();
  const int stopSignal = interrupt_signal();
  if (stopSignal != 0) {
    warn(std::string("interrupted by ") + (stopSignal == SIGINT ? "SIGINT" : "SIGTERM") +
         ": the output holds what was decoded until then");
    return 128 + stopSignal;
  }
  if (s.options.start > 0 && stats.samples == 0 && stats.sampleRate != 0) {
    char text[160];
    std::snprintf(text, sizeof text,
                  "--start %.3f s lies past the end of the output (%.3f s long): nothing "
                  "written (exit status 3)",
                  s.options.start, double(s.loop.position()) / stats.sampleRate);
    warn(text);
    return kExitMostlyLost;
  }
  if (lost_frames(stats) * 2 > all_frames(stats)) {
    warn("most frames were lost (exit status 3)");
    return kExitMostlyLost;
  }
  return 0;
}

int run(const Options &options) {
  set_av_log_quiet(options.quiet);
  Failure failure;
  InputSource input;
  std::unique_ptr<PcmSink> sink;
  if (!open_ends(options, input, sink, failure)) return fail(failure.message, failure.status);
  std::string error;
  InputPlan plan;
  std::unique_ptr<Demuxer> demux;
  AudioConfig config;
  if (!plan_input(options, input, plan, error) || !open_stream(input, plan, demux, config, error))
    return fail(error);
  CodecLibrary library;
  std::unique_ptr<Decoder> decoder;
  std::string coreVersion;
  if (!create_decoder(options, library, decoder, coreVersion, error)) return fail(error);
  if (!options.quiet) {
    std::fprintf(stderr, "aacdec: %s; core: %s\n", library.ops().versionInfo(),
                 coreVersion.c_str());
    print_format_line(input, plan, demux.get(), config);
  }

  DecodeLoop loop(*decoder, *sink);
  if (!loop.configure(plan.settings, error)) return fail(error);
  if (options.start > 0 || options.duration >= 0) loop.set_window(options.start, options.duration);
  ProgressLine progress(!options.quiet && isatty(STDERR_FILENO));
  Session session{options, input, loop, progress, AdtsTracker(), LoasReader(), HeAac(), false};
  if (!decode_all(session, plan, demux.get(), config, *sink, error)) return fail(error);

  const DecodeStats &stats = loop.stats();
  if (stats.frames == 0) {
    const int stopSignal = interrupt_signal();
    if (stopSignal != 0) return fail("interrupted before any frame was decoded", 128 + stopSignal);
    return fail(input.name() + ": no frame decoded" + failure_summary(stats));
  }
  if (!sink->commit(error)) return fail(error);
  if (!options.quiet) report(options, stats, *sink);
  warn_at_end(session, plan);
  return exit_status(session);
}

} // namespace

int main(int argc, char **argv) {
  Options options;
  std::string error;
  if (!parse_options(argc, argv, options, error)) {
    std::fprintf(stderr, "aacdec: %s (see aacdec --help)\n", error.c_str());
    return kExitUsage;
  }
  if (options.help) {
    std::fputs(usage_text(), stdout);
    return 0;
  }
  if (options.version) return show_version(options);
  return run(options);
}
