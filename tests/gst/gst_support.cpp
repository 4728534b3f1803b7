#include "gst_support.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <sstream>

namespace gsttest {

namespace {

// Sets LD_PRELOAD for the programs started while it lives.
class Preload {
public:
  Preload() {
    const char *old = std::getenv("LD_PRELOAD");
    had_ = old != nullptr;
    if (had_) old_ = old;
    if (*GST_TOOL_PRELOAD != '\0') setenv("LD_PRELOAD", GST_TOOL_PRELOAD, 1);
  }
  ~Preload() {
    if (had_)
      setenv("LD_PRELOAD", old_.c_str(), 1);
    else
      unsetenv("LD_PRELOAD");
  }

private:
  bool had_ = false;
  std::string old_;
};

std::vector<std::string> words(const std::string &text) {
  std::istringstream in(text);
  std::vector<std::string> out;
  for (std::string word; in >> word;) out.push_back(word);
  return out;
}

} // namespace

RunResult gst_tool(const std::string &tool, const std::vector<std::string> &args) {
  std::vector<std::string> argv = {tool};
  argv.insert(argv.end(), args.begin(), args.end());
  Preload preload;
  return e2e::run(argv);
}

RunResult gst_launch(const std::string &pipeline, bool verbose) {
  std::vector<std::string> args = {verbose ? "-v" : "-q"};
  for (const std::string &word : words(pipeline)) args.push_back(word);
  return gst_tool(GST_LAUNCH_EXE, args);
}

std::vector<std::string> source_caps(const std::string &verboseOutput) {
  const std::string marker = "GstAacdDec:aacddec0.GstPad:src: caps = ";
  std::vector<std::string> caps;
  std::istringstream in(verboseOutput);
  for (std::string line; std::getline(in, line);) {
    const size_t at = line.find(marker);
    if (at != std::string::npos) caps.push_back(line.substr(at + marker.size()));
  }
  return caps;
}

std::string caps_field(const std::string &caps, const std::string &field) {
  const size_t at = caps.find(" " + field + "=");
  if (at == std::string::npos) return "";
  size_t value = caps.find(')', at);
  if (value == std::string::npos) return "";
  ++value;
  const size_t end = caps.find_first_of(",;", value);
  return caps.substr(value, end == std::string::npos ? std::string::npos : end - value);
}

std::string remux_to_mp4(const std::string &adtsPath, const std::string &mp4Path) {
  RunResult r = e2e::run(
      {FFMPEG_EXE, "-v", "error", "-y", "-i", adtsPath, "-c:a", "copy", "-f", "mp4", mp4Path});
  return r.exitCode == 0 ? mp4Path : "";
}

long container_samples(const std::string &path) {
  RunResult r = e2e::run({FFPROBE_EXE, "-v", "error", "-select_streams", "a:0", "-show_entries",
                          "stream=duration_ts", "-of", "default=nw=1:nk=1", path});
  const std::string text(r.out.begin(), r.out.end());
  return r.exitCode == 0 && !text.empty() ? std::atol(text.c_str()) : -1;
}

void expect_matches(const std::vector<int16_t> &ours, const std::vector<int16_t> &ref,
                    uint32_t channels, const std::string &what) {
  ASSERT_FALSE(ref.empty()) << what << ": no reference";
  const e2e::ExactComparison c = e2e::compare_exact(ours, ref, channels);
  std::printf("[figures] %s: %zu/%zu sample frames, max diff %d LSB\n", what.c_str(), c.oursFrames,
              c.refFrames, c.maxDiff);
  EXPECT_EQ(c.oursFrames, c.refFrames) << what;
  EXPECT_LE(c.maxDiff, 1) << what << ", first at sample frame " << c.worstFrame;
}

} // namespace gsttest
