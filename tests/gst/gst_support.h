// Helpers of the GStreamer tests: the i386 GStreamer tools with this build's plugin, streams in
// the containers GStreamer reads, and comparison with FFmpeg's decode.
#ifndef GST_SUPPORT_H
#define GST_SUPPORT_H

#include "e2e_support.h"

#include <string>
#include <vector>

namespace gsttest {

using e2e::Bytes;
using e2e::RunResult;

// Runs gst-launch-1.0 with `pipeline` (elements and properties separated by spaces, no spaces
// inside a value), or another GStreamer tool with its arguments, with this build's plugin; in
// the sanitizer build the sanitizer runtime is preloaded, since the plugin and the library it
// loads are built with it.
RunResult gst_launch(const std::string &pipeline, bool verbose = false);
RunResult gst_tool(const std::string &tool, const std::vector<std::string> &args);

// The caps aacddec's source pad took, in order, from the output of gst-launch-1.0 -v.
std::vector<std::string> source_caps(const std::string &verboseOutput);
// A field of a caps string, e.g. "channel-mask" in "..., channel-mask=(bitmask)0x3": "0x3";
// empty when absent.
std::string caps_field(const std::string &caps, const std::string &field);

// The ADTS stream's frames in an MP4 file written by FFmpeg (no edit list: the stream has no
// priming to cut); empty on failure.
std::string remux_to_mp4(const std::string &adtsPath, const std::string &mp4Path);
// The duration of the first audio stream of a file in samples, as its container gives it.
long container_samples(const std::string &path);

// Ours against FFmpeg's decode: the same number of sample frames, within 1 LSB.
void expect_matches(const std::vector<int16_t> &ours, const std::vector<int16_t> &ref,
                    uint32_t channels, const std::string &what);

} // namespace gsttest

#endif
