// Command line of aacdec.
#ifndef AACDEC_OPTIONS_H
#define AACDEC_OPTIONS_H

#include <cstdint>
#include <string>
#include <vector>

namespace aacdec {

enum class DeclaredFormat { Auto, Adts, Adif, Raw };
// What is written: named by --output-format, or by the output's extension.
enum class OutputFormatChoice { ByName, Wav, Flac, Raw };

struct Options {
  std::string input;   // "-" reads standard input
  std::string output;  // "-" writes raw PCM to standard output
  std::string library; // empty: the library folder beside the executable's
  DeclaredFormat format = DeclaredFormat::Auto;
  std::vector<uint8_t> codecData; // AudioSpecificConfig for raw streams
  uint32_t rate = 0;              // 0: not given
  uint32_t channels = 0;          // 0: not given
  bool framed = false;
  uint32_t chunk = 4096;
  uint32_t depth = 16;
  OutputFormatChoice outputFormat = OutputFormatChoice::ByName;
  double start = 0;     // seconds of output skipped
  double duration = -1; // seconds of output written; negative: all
  bool noTrim = false;  // keep the samples the container marks as encoder delay
  bool quiet = false;
  bool help = false;
  bool version = false;
};

// Seconds from "90", "1.5", "1:30" or "1:02:03.25"; false when the text is none of these.
bool parse_time(const std::string &text, double &seconds);

// Fills `options` from argv. On a usage error returns false with a message in `error`.
bool parse_options(int argc, char **argv, Options &options, std::string &error);

const char *usage_text();

} // namespace aacdec

#endif
