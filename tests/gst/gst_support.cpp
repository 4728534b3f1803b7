#include "gst_support.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <sstream>

namespace gsttest {

namespace {

// This build's plugin and a registry of this build's own, for this process and the tools it
// starts, set before anything initialises GStreamer. The registry is scanned in the process
// that reads it, not in a helper: in the sanitizer build only processes that carry the
// sanitizer runtimes from their start can load the plugin.
struct GstEnvironment {
  GstEnvironment() {
    setenv("GST_PLUGIN_PATH", GST_TEST_PLUGIN_DIR, 1);
    setenv("GST_REGISTRY", GST_TEST_REGISTRY, 1);
    setenv("GST_REGISTRY_FORK", "no", 1);
  }
} const gstEnvironment;

// Sets a variable for the programs started while it lives.
class ScopedEnv {
public:
  ScopedEnv(const char *name, const char *value) : name_(name) {
    const char *old = std::getenv(name);
    had_ = old != nullptr;
    if (had_) old_ = old;
    setenv(name, value, 1);
  }
  ~ScopedEnv() {
    if (had_)
      setenv(name_, old_.c_str(), 1);
    else
      unsetenv(name_);
  }
  ScopedEnv(const ScopedEnv &) = delete;
  ScopedEnv &operator=(const ScopedEnv &) = delete;

private:
  const char *name_;
  bool had_ = false;
  std::string old_;
};

// In the sanitizer build the tools, built without the runtimes, get the address sanitizer's
// preloaded. GLib and GStreamer keep allocations until exit by design, so leaks are not
// looked for in them.
RunResult run_tool(const std::vector<std::string> &argv) {
  if (*GST_TOOL_PRELOAD == '\0') return e2e::run(argv);
  ScopedEnv preload("LD_PRELOAD", GST_TOOL_PRELOAD);
  ScopedEnv options("ASAN_OPTIONS", "detect_leaks=0:abort_on_error=1");
  return e2e::run(argv);
}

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
  return run_tool(argv);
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
