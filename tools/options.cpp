/*
 * Turns the command line into an Options value, or into one message about the first argument that
 * does not fit. parse_options walks the arguments, splits --name=value and hands each option that
 * takes a value to apply_valued, which picks the parser for it; flags are set on the spot, and
 * what remains must be INPUT and OUTPUT. The small parsers only return false for bad text, and the
 * callers word the message. Options are judged one at a time: whether they agree with each other
 * is not checked here.
 */
#include "options.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace aacdec {

namespace {

// The channel configurations 1 to 6 name the channels of 1 to 6; more do not fit the output.
const uint32_t kMaxRawChannels = 6;

// The literals join into one string, so each line needs its own \n. The text repeats values kept
// elsewhere, which must change together with it: 1-6 is kMaxRawChannels, 4096 and 16 are the
// initial chunk and depth in Options, and the option names are those of takes_value and
// parse_options.
const char kUsage[] =
    "usage: aacdec [options] INPUT OUTPUT\n"
    "       aacdec -h | --help | --version\n"
    "\n"
    "Decodes AAC-LC audio with libaacd_wrap.so: ADTS, ADIF, LOAS (LATM) or raw streams, and\n"
    "the AAC stream of an MP4/M4A/MOV, MPEG-TS or Matroska file (demuxed with libavformat).\n"
    "\n"
    "  INPUT    an AAC or container file; - for standard input (a pipe works as well);\n"
    "           or, with --framed, --format raw or --codec-data, a directory of raw\n"
    "           frames (one frame per file, taken in natural name order: 0.aac, 1.aac,\n"
    "           ..., 10.aac); another directory is refused\n"
    "  OUTPUT   NAME.wav  WAV file (WAVE_FORMAT_EXTENSIBLE with a channel mask for more\n"
    "                     than two channels or more than 16 bits), channels in WAV order\n"
    "           NAME.flac FLAC file (--depth 16 or 24)\n"
    "           -         standard output: raw interleaved little-endian PCM, or\n"
    "                     what --output-format names\n"
    "           Any other name needs --output-format. A file is written under a\n"
    "           temporary name in its folder and renamed when complete; a FIFO or a\n"
    "           device is written directly (WAV unless --output-format says otherwise).\n"
    "           WAV that cannot seek (a pipe, a FIFO) has its sizes set to 0xFFFFFFFF,\n"
    "           as FFmpeg writes them; FLAC there leaves its length unset. OUTPUT may not\n"
    "           be INPUT.\n"
    "\n"
    "options:\n"
    "  --format adts|adif|raw|auto  stream format; auto (default) takes a container that\n"
    "                     libavformat recognises, or finds the first ADTS, ADIF or LOAS\n"
    "                     header past any leading ID3v2 tags or other bytes and skips those.\n"
    "                     A raw stream must be declared, or is assumed when --codec-data,\n"
    "                     --rate or --channels is given or INPUT is a directory.\n"
    "  --codec-data HEX   AudioSpecificConfig of a raw stream, e.g. 1210 (LC, 44.1 kHz,\n"
    "                     stereo)\n"
    "  --rate HZ          sample rate of a raw stream without --codec-data (default 44100)\n"
    "  --channels N       channel count of a raw stream without --codec-data: 1-6\n"
    "                     (default 2)\n"
    "  --framed           INPUT is a directory of frames; each file is handed to the decoder\n"
    "                     as one buffer holding one whole frame (also with --format raw,\n"
    "                     --codec-data, --rate or --channels)\n"
    "  --chunk BYTES      size of the input buffers handed to the decoder (default 4096;\n"
    "                     a frame directory or a container hands over one frame per buffer)\n"
    "  --depth 16|24|32   bits per output sample (default 16; FLAC takes 16 or 24)\n"
    "  --output-format wav|flac|raw  what to write, whatever OUTPUT's name\n"
    "  --start TIME       skip TIME of the output first (seconds, m:s or h:m:s, e.g.\n"
    "                     1:30.5); MP4 and Matroska files seek, other input is decoded\n"
    "                     and dropped\n"
    "  --duration TIME    write at most TIME of output\n"
    "  --no-trim          keep the encoder delay and padding that the container marks\n"
    "                     (MP4 edit list, iTunSMPB); by default they are dropped as FFmpeg\n"
    "                     drops them\n"
    "  --lib PATH         libaacd_wrap.so to load (default: $AACDEC_LIB, else the installed\n"
    "                     library folder, ../lib/ or the folder of this program, else the\n"
    "                     system's library path)\n"
    "  --quiet            no report on standard error, and no log of libavformat:\n"
    "                     aacdec's warnings and errors only\n"
    "  -h, --help         this text\n"
    "  --version          versions of aacdec, the library, its core and libavformat\n"
    "\n"
    "A WAV or FLAC file cannot change its sample rate or channels. When the stream changes\n"
    "format, the current file is finished and decoding goes on in a new numbered file:\n"
    "out.wav, then out-2.wav, out-3.wav, ... Raw PCM goes on in the new format, with a\n"
    "warning. WAV or FLAC on standard output, a FIFO or a device cannot: decoding stops\n"
    "there with an error.\n"
    "\n"
    "The report on standard error names the input format before decoding and counts the\n"
    "frames at the end. A warning line (\"aacdec: warning: ...\") tells of frames lost (not\n"
    "decoded, of another profile than LC, or concealed with silence), a last frame cut\n"
    "short, HE-AAC of which only the AAC-LC core is decoded (with the rate and channels a\n"
    "full decoder gives), and an interruption. SIGINT or SIGTERM stops decoding; the\n"
    "output written so far is finished and kept.\n"
    "\n"
    "Exit status: 0 when decoded (warnings may have been given); 1 when the input was\n"
    "unusable or decoding failed (no output is left); 2 on a usage error; 3 when more than\n"
    "half of the frames were lost, or --start lies past the end (the output is kept); 130\n"
    "or 143 when interrupted by SIGINT or SIGTERM.\n";

// Decimal digits only, up to 4294967295; `value` is left alone on failure. The first character is
// tested because strtoul itself skips blanks and takes a sign: "-1" would come back as a huge
// positive number.
bool parse_u32(const char *text, uint32_t &value) {
  if (*text < '0' || *text > '9') return false;
  errno = 0;
  char *end = nullptr;
  unsigned long parsed = std::strtoul(text, &end, 10);
  // Overflow is caught twice: errno reports a number too large for unsigned long, and the
  // comparison catches 4294967296 and above where unsigned long has 64 bits. The test of *end
  // refuses trailing text such as "48k".
  if (errno != 0 || *end != '\0' || parsed > 0xFFFFFFFFul) return false;
  value = static_cast<uint32_t>(parsed);
  return true;
}

// The value 0 to 15 of a digit in either case, or -1, which parse_hex tests before it combines two
// digits.
int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Two digits make a byte, high half first: "1210" gives 0x12, 0x10. Empty text and an odd number
// of digits are refused. A bad digit further on leaves the bytes before it in `bytes`, so the
// result counts only when this returns true.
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

// The name must match exactly, in lower case; `format` keeps its value when none does.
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

// ByName has no entry here: it is the initial value in Options and stays when --output-format is
// not given.
bool parse_output_format(const std::string &text, OutputFormatChoice &format) {
  static const struct {
    const char *name;
    OutputFormatChoice format;
  } kFormats[] = {{"wav", OutputFormatChoice::Wav},
                  {"flac", OutputFormatChoice::Flac},
                  {"raw", OutputFormatChoice::Raw}};
  for (const auto &entry : kFormats) {
    if (text == entry.name) {
      format = entry.format;
      return true;
    }
  }
  return false;
}

// A non-negative decimal number, digits with an optional fraction.
bool parse_decimal(const std::string &text, double &value) {
  // Only digits and one point get through, so strtod never sees a sign, an exponent, "inf" or a
  // hexadecimal number, all of which it would accept. The length limit keeps the value finite.
  if (text.empty() || text.size() > 20) return false;
  bool digits = false, point = false;
  for (char c : text) {
    if (c >= '0' && c <= '9') {
      digits = true;
    } else if (c == '.' && !point) {
      point = true;
    } else {
      return false;
    }
  }
  // A lone "." passes the loop but holds no number; ".5" and "5." are both accepted.
  if (!digits) return false;
  value = std::strtod(text.c_str(), nullptr);
  return true;
}

// Applies one option that takes a value; false with `error` set when the value is bad.
bool apply_valued(const std::string &name, const std::string &value, Options &options,
                  std::string &error) {
  // The parsers write straight into `options`, so a refused value can stay there: --depth 20
  // stores 20 and then fails the test. Options is therefore usable only if parsing succeeds as a
  // whole. An option given twice keeps its last value.
  bool ok = true;
  if (name == "--format") {
    ok = parse_format(value, options.format);
  } else if (name == "--codec-data") {
    // An AudioSpecificConfig takes at least two bytes, so "12" is refused although it is valid
    // hex.
    ok = parse_hex(value, options.codecData) && options.codecData.size() >= 2;
  } else if (name == "--rate") {
    ok = parse_u32(value.c_str(), options.rate) && options.rate > 0;
  } else if (name == "--channels") {
    ok = parse_u32(value.c_str(), options.channels) && options.channels >= 1 &&
         options.channels <= kMaxRawChannels;
  } else if (name == "--chunk") {
    ok = parse_u32(value.c_str(), options.chunk) && options.chunk > 0;
  } else if (name == "--depth") {
    ok = parse_u32(value.c_str(), options.depth) &&
         (options.depth == 16 || options.depth == 24 || options.depth == 32);
  } else if (name == "--lib") {
    ok = !value.empty();
    options.library = value;
  } else if (name == "--output-format") {
    ok = parse_output_format(value, options.outputFormat);
  } else if (name == "--start") {
    ok = parse_time(value, options.start);
  } else if (name == "--duration") {
    ok = parse_time(value, options.duration);
  }
  if (!ok) error = "invalid value '" + value + "' for " + name;
  return ok;
}

// Must list the same names as the branches of apply_valued. A name listed only here would be
// accepted with its value ignored, since `ok` starts as true; a name with a branch only there
// would never reach it and would be reported as an unknown option or as one that takes no value.
bool takes_value(const std::string &name) {
  static const char *const kValued[] = {
      "--format", "--codec-data",    "--rate",  "--channels", "--chunk",
      "--depth",  "--output-format", "--start", "--duration", "--lib"};
  for (const char *valued : kValued) {
    if (name == valued) return true;
  }
  return false;
}

} // namespace

// Each field multiplies the total so far by 60 and adds itself: "1:02:03.25" goes 1, 62, 3723.25.
// `seconds` is written only on success.
bool parse_time(const std::string &text, double &seconds) {
  // Up to three fields: [[h:]m:]s, where only the last may have a fraction.
  std::vector<std::string> fields;
  size_t from = 0;
  for (;;) {
    const size_t colon = text.find(':', from);
    // Without a further colon the count is npos, which takes the rest of the text. An empty field,
    // as in "1:" or "::5", is kept here and refused by parse_decimal.
    fields.push_back(text.substr(from, colon == std::string::npos ? colon : colon - from));
    if (colon == std::string::npos) break;
    from = colon + 1;
  }
  if (fields.size() > 3) return false;
  double total = 0;
  for (size_t i = 0; i < fields.size(); ++i) {
    double value = 0;
    const bool last = i + 1 == fields.size();
    if (!parse_decimal(fields[i], value)) return false;
    if (!last && fields[i].find('.') != std::string::npos) return false;
    // The first field has no such limit: "90:00" is 5400 seconds and "90" alone is 90, but "1:75"
    // is refused.
    if (i > 0 && value >= 60) return false; // minutes and seconds after a colon
    total = total * 60 + value;
  }
  seconds = total;
  return true;
}

const char *usage_text() {
  return kUsage;
}

// Options and names may come in any order. The first error ends the walk, with `options` partly
// filled.
bool parse_options(int argc, char **argv, Options &options, std::string &error) {
  std::vector<std::string> positional;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    // A lone "-" stands for standard input or output, so it counts as a name. An empty argument
    // also lands here, because arg[0] of an empty string is the null character. A file whose name
    // starts with a dash has to be written as ./-name.
    if (arg == "-" || arg[0] != '-') {
      positional.push_back(arg);
      continue;
    }
    std::string name = arg;
    std::string value;
    bool hasValue = false;
    // Only the first '=' splits, so --lib=/a=b keeps "/a=b" as its value. hasValue tells "--lib=",
    // with an empty value that apply_valued refuses, from "--lib", which takes the next argument.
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
        // The next argument is taken whatever it looks like: in "--chunk --quiet" the value is
        // "--quiet", which then fails as a number. The increment keeps the loop from reading it
        // again as an argument of its own.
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
    } else if (name == "--help" || name == "-h") {
      options.help = true;
    } else if (name == "--version") {
      options.version = true;
    } else if (name == "--no-trim") {
      options.noTrim = true;
    } else {
      error = "unknown option " + name;
      return false;
    }
  }
  // Help and version need no file names, so input and output stay empty here and the caller must
  // look at these two flags first. The test comes after the loop: a bad option beside --help is
  // still an error.
  if (options.help || options.version) return true;
  if (positional.size() != 2) {
    error = "expected INPUT and OUTPUT";
    return false;
  }
  options.input = positional[0];
  options.output = positional[1];
  return true;
}

} // namespace aacdec
