// aacdec: decodes an AAC file to WAV, FLAC or raw PCM through libaacd_wrap.so, loaded and
// driven the way a media player drives a codec library.
#include "codec_library.h"
#include "decode_loop.h"
#include "input.h"
#include "options.h"
#include "pcm_sink.h"

#include <chrono>
#include <cstdio>
#include <string>
#include <unistd.h>

using namespace aacdec;

namespace {

const int kExitFailure = 1;
const int kExitUsage = 2;
const size_t kProbeBytes = 65536;

int fail(const std::string &message, int status = kExitFailure) {
  std::fprintf(stderr, "aacdec: %s\n", message.c_str());
  return status;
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
    double seconds = stats.sampleRate ? double(stats.samples) / stats.sampleRate : 0.0;
    unsigned percent = total ? unsigned(done * 100 / total) : 0;
    std::fprintf(stderr, "\raacdec: %3u%% of the input, %.1f s decoded", percent, seconds);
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
  return DeclaredFormat::Auto;
}

// What the input is and what the decoder is told about it.
struct InputPlan {
  StreamSettings settings;
  DeclaredFormat shownFormat = DeclaredFormat::Auto; // for the report
  std::string how;                                   // "detected", "declared", "assumed"
  uint64_t skipBytes = 0; // skipped here before the first byte handed to the decoder
};

bool probe_input(InputSource &input, const std::string &path, Probe &probe, std::string &error) {
  std::vector<uint8_t> head;
  if (!input.peek(0, kProbeBytes, head, error)) return false;
  if (head.empty()) {
    error = path + " is empty";
    return false;
  }
  probe = probe_stream(head.data(), head.size());
  if (probe.format == ProbedFormat::Unknown && probe.tagBytes >= head.size() &&
      !input.isDirectory()) {
    // Tags longer than the first look: probe what follows them.
    if (!input.peek(probe.tagBytes, kProbeBytes, head, error)) return false;
    Probe rest = probe_stream(head.data(), head.size());
    probe.format = rest.format;
    probe.tagBytes += rest.tagBytes;
    probe.skipBytes = rest.skipBytes;
  }
  return true;
}

bool plan_input(const Options &options, InputSource &input, InputPlan &plan, std::string &error) {
  Probe probe;
  if (!probe_input(input, options.input, probe, error)) return false;
  StreamSettings &s = plan.settings;
  s.codecData = options.codecData;
  s.rate = options.rate;
  s.channels = options.channels;
  s.depth = options.depth;
  s.framed = input.isDirectory();
  const bool headered =
      options.format == DeclaredFormat::Adts || options.format == DeclaredFormat::Adif;
  // A declared ADTS or ADIF stream gets no tag search in the decoder.
  if (headered) plan.skipBytes = probe.tagBytes;
  const bool rawHints = !options.codecData.empty() || options.rate || options.channels;
  if (options.format != DeclaredFormat::Auto) {
    s.format = options.format;
    plan.shownFormat = options.format;
    plan.how = "declared";
  } else if (probe.format != ProbedFormat::Unknown) {
    // Declared, not left to the decoder's detection: a detected ADTS stream falls back to raw
    // for good at the first frame whose header the decoder cannot find, losing the rest, and
    // the decoder's detection takes bytes before the first header for a raw stream. A
    // declared stream gets no tag search in the decoder, so the tags are skipped here.
    s.format = from_probe(probe.format);
    plan.shownFormat = s.format;
    plan.skipBytes = probe.tagBytes + probe.skipBytes;
    plan.how = probe.skipBytes
                   ? "detected after " + std::to_string(probe.skipBytes) + " other bytes"
                   : "detected";
  } else if (rawHints || input.isDirectory()) {
    s.format = DeclaredFormat::Raw;
    plan.shownFormat = DeclaredFormat::Raw;
    plan.how = "assumed";
  } else {
    error = options.input + ": no ADTS or ADIF header found; for raw AAC give --format raw with "
                            "--codec-data HEX (or --rate and --channels)";
    return false;
  }
  return true;
}

// The core's error for the last failed frame; empty when the library recorded none.
std::string core_error_text(const DecodeStats &stats) {
  return stats.lastError == "AACD_ERROR_NO_ERROR" ? std::string() : stats.lastError;
}

void report(const InputPlan &plan, const Options &options, const DecodeStats &stats,
            const PcmSink &sink) {
  std::fprintf(stderr, "aacdec: %s: %s (%s)\n", options.input.c_str(),
               format_name(plan.shownFormat), plan.how.c_str());
  const std::string lastError = core_error_text(stats);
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
  const std::string lastError = core_error_text(stats);
  if (!lastError.empty()) text += (text.empty() ? " (" : ", ") + ("last core error " + lastError);
  return text.empty() ? text : text + ")";
}

void remove_outputs(const PcmSink &sink) {
  for (const auto &file : sink.files()) unlink(file.c_str());
}

int run(const Options &options) {
  if (sink_kind_for(options.output) == SinkKind::Flac && options.depth == 32)
    return fail("FLAC output takes --depth 16 or 24", kExitUsage);
  std::string error;
  InputSource input;
  if (!input.open(options.input, options.chunk, error)) return fail(error);
  if (options.framed && !input.isDirectory())
    return fail("--framed needs a directory of frame files as INPUT", kExitUsage);
  InputPlan plan;
  if (!plan_input(options, input, plan, error)) return fail(error);
  if (!input.skip(plan.skipBytes, error)) return fail(error);

  CodecLibrary library;
  const std::string libraryPath =
      options.library.empty() ? default_library_path() : options.library;
  if (!library.load(libraryPath, error)) return fail(error);
  Decoder decoder(library.ops());
  std::string coreVersion;
  if (!decoder.create(coreVersion)) return fail("cannot create a decoder instance");
  if (!options.quiet)
    std::fprintf(stderr, "aacdec: %s; core: %s\n", library.ops().versionInfo(),
                 coreVersion.c_str());

  PcmSink sink(options.output, options.depth);
  DecodeLoop loop(decoder, sink);
  if (!loop.configure(plan.settings, error)) return fail(error);

  ProgressLine progress(!options.quiet && isatty(STDERR_FILENO));
  std::vector<uint8_t> buffer;
  bool ok = true;
  while (ok && (ok = input.next(buffer, error)) && !buffer.empty()) {
    ok = loop.feed(buffer.data(), uint32_t(buffer.size()), error);
    progress.update(input.bytesRead(), input.totalBytes(), loop.stats());
  }
  ok = ok && loop.drain(error);
  progress.clear();
  std::string finishError;
  bool finished = sink.finish(finishError);
  if (!ok) return fail(error);
  if (!finished) return fail(finishError);

  const DecodeStats &stats = loop.stats();
  if (stats.frames == 0) {
    remove_outputs(sink);
    return fail(options.input + ": no frame decoded" + failure_summary(stats));
  }
  if (!options.quiet) report(plan, options, stats, sink);
  return 0;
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
  return run(options);
}
