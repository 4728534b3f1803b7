#include "options.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace aacdec {

namespace {

const char kUsage[] =
    "usage: aacdec [options] INPUT OUTPUT\n"
    "\n"
    "Decodes an AAC-LC stream (ADTS, ADIF or raw) with libaacd_wrap.so.\n"
    "\n"
    "  INPUT    an AAC file, or a directory of raw frames (one frame per file, taken in\n"
    "           natural name order: 0.aac, 1.aac, ..., 10.aac; implies --framed)\n"
    "  OUTPUT   NAME.wav  WAV file (WAVE_FORMAT_EXTENSIBLE with a channel mask for more\n"
    "                     than two channels or more than 16 bits), channels in WAV order\n"
    "           NAME.flac FLAC file (--depth 16 or 24)\n"
    "           -         raw interleaved little-endian PCM on standard output\n"
    "\n"
    "options:\n"
    "  --format adts|adif|raw|auto  stream format; auto (default) finds the first ADTS or\n"
    "                     ADIF header past any leading ID3v2 tags or other bytes and skips\n"
    "                     those. A raw stream must be declared, or is assumed when\n"
    "                     --codec-data, --rate or --channels is given or INPUT is a directory.\n"
    "  --codec-data HEX   AudioSpecificConfig of a raw stream, e.g. 1210 (LC, 44.1 kHz,\n"
    "                     stereo)\n"
    "  --rate HZ          sample rate of a raw stream without --codec-data (default 44100)\n"
    "  --channels N       channel count of a raw stream without --codec-data: 1-6 or 8\n"
    "                     (default 2)\n"
    "  --framed           INPUT is a directory of frames; each file is handed to the decoder\n"
    "                     as one buffer holding one whole frame\n"
    "  --chunk BYTES      size of the input buffers handed to the decoder (default 4096;\n"
    "                     a frame directory hands over one file per buffer)\n"
    "  --depth 16|24|32   bits per output sample (default 16)\n"
    "  --lib PATH         libaacd_wrap.so to load (default: the library folder beside this\n"
    "                     program's folder)\n"
    "  --quiet            no report on standard error, only errors\n"
    "  --help             this text\n"
    "\n"
    "A WAV or FLAC file cannot change its sample rate or channels. When the stream changes\n"
    "format, the current file is finished and decoding goes on in a new numbered file:\n"
    "out.wav, then out-2.wav, out-3.wav, ... Raw PCM on standard output goes on in the new\n"
    "format, with a warning.\n"
    "\n"
    "The report on standard error counts frames decoded, frames without samples (an\n"
    "error concealed before the decoder knew the stream's layout), failed frames and\n"
    "frames of another profile than LC. Errors the decoder conceals with silence come out\n"
    "as decoded frames: the decoder does not tell them apart.\n"
    "\n"
    "Exit status: 0 when at least one frame was decoded, 1 when the input was unusable or\n"
    "decoding failed, 2 on a usage error.\n";

bool parse_u32(const char *text, uint32_t &value) {
  if (*text < '0' || *text > '9') return false;
  errno = 0;
  char *end = nullptr;
  unsigned long parsed = std::strtoul(text, &end, 10);
  if (errno != 0 || *end != '\0' || parsed > 0xFFFFFFFFul) return false;
  value = static_cast<uint32_t>(parsed);
  return true;
}

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool parse_hex(const std::string &text, std::vector<uint8_t> &bytes) {
  if (text.empty() || text.size() % 2 != 0) return false;
  bytes.clear();
  for (size_t i = 0; i < text.size(); i += 2) {
    int high = hex_digit(text[i]);
    int low = hex_digit(text[i + 1]);
    if (high < 0 || low < 0) return false;
    bytes.push_back(static_cast<uint8_t>(high << 4 | low));
  }
  return true;
}

bool parse_format(const std::string &text, DeclaredFormat &format) {
  static const struct {
    const char *name;
    DeclaredFormat format;
  } kFormats[] = {{"auto", DeclaredFormat::Auto},
                  {"adts", DeclaredFormat::Adts},
                  {"adif", DeclaredFormat::Adif},
                  {"raw", DeclaredFormat::Raw}};
  for (const auto &entry : kFormats) {
    if (text == entry.name) {
      format = entry.format;
      return true;
    }
  }
  return false;
}

// Applies one option that takes a value; false with `error` set when the value is bad.
bool apply_valued(const std::string &name, const std::string &value, Options &options,
                  std::string &error) {
  bool ok = true;
  if (name == "--format") {
    ok = parse_format(value, options.format);
  } else if (name == "--codec-data") {
    ok = parse_hex(value, options.codecData) && options.codecData.size() >= 2;
  } else if (name == "--rate") {
    ok = parse_u32(value.c_str(), options.rate) && options.rate > 0;
  } else if (name == "--channels") {
    ok = parse_u32(value.c_str(), options.channels) && options.channels >= 1 &&
         options.channels <= 8 && options.channels != 7;
  } else if (name == "--chunk") {
    ok = parse_u32(value.c_str(), options.chunk) && options.chunk > 0;
  } else if (name == "--depth") {
    ok = parse_u32(value.c_str(), options.depth) &&
         (options.depth == 16 || options.depth == 24 || options.depth == 32);
  } else if (name == "--lib") {
    ok = !value.empty();
    options.library = value;
  }
  if (!ok) error = "invalid value '" + value + "' for " + name;
  return ok;
}

bool takes_value(const std::string &name) {
  static const char *const kValued[] = {"--format", "--codec-data", "--rate", "--channels",
                                        "--chunk",  "--depth",      "--lib"};
  for (const char *valued : kValued) {
    if (name == valued) return true;
  }
  return false;
}

} // namespace

const char *usage_text() {
  return kUsage;
}

bool parse_options(int argc, char **argv, Options &options, std::string &error) {
  std::vector<std::string> positional;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "-" || arg[0] != '-') {
      positional.push_back(arg);
      continue;
    }
    std::string name = arg;
    std::string value;
    bool hasValue = false;
    size_t equals = arg.find('=');
    if (equals != std::string::npos) {
      name = arg.substr(0, equals);
      value = arg.substr(equals + 1);
      hasValue = true;
    }
    if (takes_value(name)) {
      if (!hasValue) {
        if (i + 1 >= argc) {
          error = name + " needs a value";
          return false;
        }
        value = argv[++i];
      }
      if (!apply_valued(name, value, options, error)) return false;
    } else if (hasValue) {
      error = name + " takes no value";
      return false;
    } else if (name == "--framed") {
      options.framed = true;
    } else if (name == "--quiet") {
      options.quiet = true;
    } else if (name == "--help") {
      options.help = true;
    } else {
      error = "unknown option " + name;
      return false;
    }
  }
  if (options.help) return true;
  if (positional.size() != 2) {
    error = "expected INPUT and OUTPUT";
    return false;
  }
  options.input = positional[0];
  options.output = positional[1];
  return true;
}

} // namespace aacdec
