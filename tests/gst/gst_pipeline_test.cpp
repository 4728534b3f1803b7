// aacddec driven from a program through the GStreamer API: seeking in an MP4 file, the caps of
// a stream that changes format, flushing unframed input, LOAS, the caps of HE-AAC, and failed
// frames under the base class's error policy. Each pipeline ends in an appsink that keeps every
// buffer with its caps and segment.
#include "gst_support.h"

#include <gst/app/gstappsink.h>
#include <gst/app/gstappsrc.h>
#include <gst/check/gstharness.h>
#include <gst/gst.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>

using namespace e2e;
using namespace gsttest;

namespace {

// No pipeline here runs this long, even under the sanitizers.
const auto kPipelineTimeout = std::chrono::seconds(120);
const uint32_t kFrameSamples = 1024;

struct Chunk {
  std::string caps;
  GstClockTime streamTime; // of the buffer's first sample
  std::vector<int16_t> samples;
};

struct Outcome {
  std::vector<Chunk> chunks;
  std::vector<std::string> warnings, errors;
  bool eos = false;
};

class Pipeline {
public:
  explicit Pipeline(const std::string &description) {
    gst_init(nullptr, nullptr);
    GError *error = nullptr;
    pipeline_ = gst_parse_launch(description.c_str(), &error);
    if (error != nullptr) {
      ADD_FAILURE() << description << ": " << error->message;
      g_error_free(error);
    }
    if (pipeline_ != nullptr) sink_ = gst_bin_get_by_name(GST_BIN(pipeline_), "sink");
  }
  ~Pipeline() {
    if (pipeline_ != nullptr) gst_element_set_state(pipeline_, GST_STATE_NULL);
    if (sink_ != nullptr) gst_object_unref(sink_);
    if (pipeline_ != nullptr) gst_object_unref(pipeline_);
  }
  Pipeline(const Pipeline &) = delete;
  Pipeline &operator=(const Pipeline &) = delete;

  bool ok() const {
    return pipeline_ != nullptr && sink_ != nullptr;
  }
  GstElement *element(const char *name) const {
    return gst_bin_get_by_name(GST_BIN(pipeline_), name);
  }
  // Sets the state without waiting for it.
  bool start() {
    return gst_element_set_state(pipeline_, GST_STATE_PLAYING) != GST_STATE_CHANGE_FAILURE;
  }
  bool set_state(GstState state) {
    if (gst_element_set_state(pipeline_, state) == GST_STATE_CHANGE_FAILURE) return false;
    return gst_element_get_state(pipeline_, nullptr, nullptr, 60 * GST_SECOND) ==
           GST_STATE_CHANGE_SUCCESS;
  }
  bool seek(GstClockTime position) {
    const auto flags = GstSeekFlags(GST_SEEK_FLAG_FLUSH | GST_SEEK_FLAG_ACCURATE);
    return gst_element_seek_simple(pipeline_, GST_FORMAT_TIME, flags, gint64(position)) &&
           gst_element_get_state(pipeline_, nullptr, nullptr, 60 * GST_SECOND) ==
               GST_STATE_CHANGE_SUCCESS;
  }

  // Takes every buffer until the end of the stream or an error, with the bus messages.
  Outcome collect() {
    Outcome outcome;
    GstBus *bus = gst_element_get_bus(pipeline_);
    const auto deadline = std::chrono::steady_clock::now() + kPipelineTimeout;
    while (!outcome.eos && outcome.errors.empty() && std::chrono::steady_clock::now() < deadline) {
      GstSample *sample = gst_app_sink_try_pull_sample(GST_APP_SINK(sink_), 20 * GST_MSECOND);
      if (sample != nullptr) {
        outcome.chunks.push_back(chunk_of(sample));
        gst_sample_unref(sample);
      } else {
        outcome.eos = gst_app_sink_is_eos(GST_APP_SINK(sink_));
      }
      take_messages(bus, outcome);
    }
    take_messages(bus, outcome);
    gst_object_unref(bus);
    return outcome;
  }

private:
  static Chunk chunk_of(GstSample *sample) {
    Chunk chunk;
    char *caps = gst_caps_to_string(gst_sample_get_caps(sample));
    chunk.caps = caps;
    g_free(caps);
    GstBuffer *buffer = gst_sample_get_buffer(sample);
    chunk.streamTime = gst_segment_to_stream_time(gst_sample_get_segment(sample), GST_FORMAT_TIME,
                                                  GST_BUFFER_PTS(buffer));
    GstMapInfo map;
    if (gst_buffer_map(buffer, &map, GST_MAP_READ)) {
      chunk.samples = as_s16(Bytes(map.data, map.data + map.size));
      gst_buffer_unmap(buffer, &map);
    }
    return chunk;
  }

  static void take_messages(GstBus *bus, Outcome &outcome) {
    const auto types = GstMessageType(GST_MESSAGE_ERROR | GST_MESSAGE_WARNING);
    while (GstMessage *message = gst_bus_pop_filtered(bus, types)) {
      GError *error = nullptr;
      char *debug = nullptr;
      const bool isError = GST_MESSAGE_TYPE(message) == GST_MESSAGE_ERROR;
      if (isError)
        gst_message_parse_error(message, &error, &debug);
      else
        gst_message_parse_warning(message, &error, &debug);
      const std::string text = std::string(error->message) + " (" + (debug ? debug : "") + ")";
      (isError ? outcome.errors : outcome.warnings).push_back(text);
      g_error_free(error);
      g_free(debug);
      gst_message_unref(message);
    }
  }

  GstElement *pipeline_ = nullptr;
  GstElement *sink_ = nullptr;
};

std::vector<int16_t> all_samples(const std::vector<Chunk> &chunks) {
  std::vector<int16_t> all;
  for (const Chunk &c : chunks) all.insert(all.end(), c.samples.begin(), c.samples.end());
  return all;
}

std::string text_of(const std::vector<std::string> &messages) {
  std::string text;
  for (const std::string &m : messages) text += m + "\n";
  return text;
}

// Encodes `source` with FFmpeg's AAC encoder into an MP4 file, priming and edit list included.
std::string encode_mp4(const std::string &source, const std::string &path) {
  RunResult r = run({FFMPEG_EXE, "-v", "error", "-y", "-f", "lavfi", "-i", source, "-c:a", "aac",
                     "-b:a", "128k", "-aac_pns", "0", "-f", "mp4", path});
  return r.exitCode == 0 ? path : "";
}

// --- Seek --------------------------------------------------------------------------------------

// A chirp on each channel: every position has a sound of its own, so PCM from the wrong time
// cannot match.
const char kChirp[] = "aevalsrc=0.3*sin(2*PI*(200+300*t)*t)|0.3*sin(2*PI*(900-150*t)*t):"
                      "c=stereo:s=48000:d=4";

// A flushing seek resets the instance; qtdemux starts a frame early so that the first frame
// at the new position has its overlap, and the decoder base class cuts what lies before it.
// From the new position on the PCM is FFmpeg's at the same time.
TEST(Seek, DecodingResumesAtTheSeekPosition) {
  TempDir tmp;
  const std::string mp4 = encode_mp4(kChirp, tmp.path("chirp.m4a"));
  ASSERT_FALSE(mp4.empty());
  const std::vector<int16_t> ref = ffmpeg_decode(mp4);
  const uint32_t rate = 48000, channels = 2;
  Pipeline p("filesrc location=" + mp4 + " ! qtdemux ! aacddec ! appsink name=sink sync=false");
  ASSERT_TRUE(p.ok());
  ASSERT_TRUE(p.set_state(GST_STATE_PAUSED));
  const GstClockTime target = 1500 * GST_MSECOND;
  ASSERT_TRUE(p.seek(target));
  ASSERT_TRUE(p.set_state(GST_STATE_PLAYING));
  const Outcome o = p.collect();
  EXPECT_TRUE(o.eos);
  EXPECT_TRUE(o.errors.empty()) << text_of(o.errors);
  EXPECT_TRUE(o.warnings.empty()) << text_of(o.warnings);
  ASSERT_FALSE(o.chunks.empty());

  const GstClockTime start = o.chunks.front().streamTime;
  EXPECT_LE(std::llabs(GstClockTimeDiff(start - target)), GstClockTimeDiff(GST_SECOND / rate))
      << "resumed at " << start << " ns";
  const size_t first = size_t(std::llround(double(start) * rate / GST_SECOND)) * channels;
  ASSERT_LT(first, ref.size());
  const std::vector<int16_t> ours = all_samples(o.chunks);
  const std::vector<int16_t> refAfter(ref.begin() + long(first), ref.end());
  // qtdemux passes over the last access unit of FFmpeg's files, which ends in the padding.
  ASSERT_GE(ours.size() + kFrameSamples * channels, refAfter.size());
  const ExactComparison c = compare_exact(ours, refAfter, channels);
  std::printf("[figures] resumed at %.6f s, %zu sample frames, max diff %d LSB\n",
              double(start) / GST_SECOND, c.oursFrames, c.maxDiff);
  EXPECT_LE(c.maxDiff, 1) << "first at sample frame " << c.worstFrame << " after the seek";
}

// --- Format change -----------------------------------------------------------------------------

// The caps change before the first buffer of the new format: every buffer comes with the caps
// of its own samples, and each part is FFmpeg's decode of it alone.
TEST(FormatChange, NewCapsComeBeforeTheFirstBufferOfTheNewFormat) {
  const EncodedStream first = tone_stream(48000, 2, "128k", 1),
                      second = tone_stream(22050, 1, "64k", 1);
  const std::string a = encoded(first), b = encoded(second);
  ASSERT_FALSE(a.empty() || b.empty());
  TempDir tmp;
  const std::string joined = tmp.path("joined.aac");
  write_file(joined, concat({read_file(a), read_file(b)}));
  Pipeline p("filesrc location=" + joined + " ! aacparse ! aacddec ! appsink name=sink sync=false");
  ASSERT_TRUE(p.ok());
  ASSERT_TRUE(p.set_state(GST_STATE_PLAYING));
  const Outcome o = p.collect();
  EXPECT_TRUE(o.eos);
  EXPECT_TRUE(o.errors.empty()) << text_of(o.errors);
  std::vector<std::vector<Chunk>> parts;
  for (const Chunk &c : o.chunks) {
    if (parts.empty() || parts.back().back().caps != c.caps) parts.emplace_back();
    parts.back().push_back(c);
  }
  ASSERT_EQ(parts.size(), 2u);
  const EncodedStream *streams[] = {&first, &second};
  for (size_t i = 0; i < 2; ++i) {
    const std::string &caps = parts[i].front().caps;
    EXPECT_NE(caps.find("rate=(int)" + std::to_string(streams[i]->rate)), std::string::npos)
        << caps;
    EXPECT_NE(caps.find("channels=(int)" + std::to_string(streams[i]->channels)), std::string::npos)
        << caps;
    expect_matches(all_samples(parts[i]), ffmpeg_decode(encoded(*streams[i])), streams[i]->channels,
                   streams[i]->name);
  }
}

// --- Unframed input and flushing -----------------------------------------------------------

// The element alone between the test's pads: ADTS as a transport stream demuxer hands it over,
// in chunks that do not keep to the frames. The library stages them and decodes once enough
// are in; what is left comes out at the end of the stream.
const char kUnframedAdts[] =
    "audio/mpeg, mpegversion=(int)4, stream-format=(string)adts, framed=(boolean)false";

class Harness {
public:
  explicit Harness(const std::string &caps = kUnframedAdts) {
    gst_init(nullptr, nullptr);
    h_ = gst_harness_new("aacddec");
    set_caps(caps);
  }
  ~Harness() {
    gst_harness_teardown(h_);
  }
  Harness(const Harness &) = delete;
  Harness &operator=(const Harness &) = delete;

  void set_caps(const std::string &caps) {
    gst_harness_set_src_caps_str(h_, caps.c_str());
  }
  void push(const Bytes &bytes, size_t chunk) {
    for (size_t at = 0; at < bytes.size(); at += chunk) {
      const size_t n = std::min(chunk, bytes.size() - at);
      ASSERT_EQ(gst_harness_push(h_, gst_buffer_new_memdup(bytes.data() + at, n)), GST_FLOW_OK);
    }
  }
  void flush() {
    ASSERT_TRUE(gst_harness_push_event(h_, gst_event_new_flush_start()));
    ASSERT_TRUE(gst_harness_push_event(h_, gst_event_new_flush_stop(TRUE)));
    GstSegment segment;
    gst_segment_init(&segment, GST_FORMAT_TIME);
    ASSERT_TRUE(gst_harness_push_event(h_, gst_event_new_segment(&segment)));
  }
  void end() {
    ASSERT_TRUE(gst_harness_push_event(h_, gst_event_new_eos()));
  }
  // The PCM pushed out so far.
  Bytes take() {
    Bytes pcm;
    while (GstBuffer *buffer = gst_harness_try_pull(h_)) {
      GstMapInfo map;
      if (gst_buffer_map(buffer, &map, GST_MAP_READ)) {
        pcm.insert(pcm.end(), map.data, map.data + map.size);
        gst_buffer_unmap(buffer, &map);
      }
      gst_buffer_unref(buffer);
    }
    return pcm;
  }

private:
  GstHarness *h_;
};

TEST(Unframed, ChunksOfAnyLengthGiveEveryFrame) {
  const std::string adts = encoded(kStereo48);
  ASSERT_FALSE(adts.empty());
  for (size_t chunk : {size_t(1), size_t(1000), size_t(6000)}) {
    SCOPED_TRACE(std::to_string(chunk) + "-byte chunks");
    Harness h;
    h.push(read_file(adts), chunk);
    h.end();
    expect_matches(as_s16(h.take()), ffmpeg_decode(adts), kStereo48.channels, adts);
  }
}

// A flush drops the bytes staged before it and the overlap of the frames decoded before it:
// what follows is what a new decoder gives for the frames pushed after it.
TEST(Flush, StartsAfreshWithTheInputAfterIt) {
  const std::string adts = encoded(kStereo48);
  ASSERT_FALSE(adts.empty());
  const std::vector<Bytes> frames = adts_frames(read_file(adts));
  const size_t resume = frames.size() / 2;
  ASSERT_GT(resume, 30u);
  TempDir tmp;
  const std::string rest = tmp.path("rest.aac");
  write_file(rest, concat(std::vector<Bytes>(frames.begin() + long(resume), frames.end())));
  RunResult fresh = run_aacdec({"--quiet", rest, "-"});
  ASSERT_EQ(fresh.exitCode, 0) << fresh.err;

  Harness h;
  // Enough for some frames to come out and for others to stay staged.
  h.push(concat(std::vector<Bytes>(frames.begin(), frames.begin() + 20)), 500);
  EXPECT_FALSE(h.take().empty());
  h.flush();
  h.push(read_file(rest), 1000);
  h.end();
  const Bytes after = h.take();
  EXPECT_EQ(after.size(), fresh.out.size());
  EXPECT_TRUE(after == fresh.out);
}

// Raw access units under caps whose codec data changes: the element sets up a new instance for
// the new stream once the old one is drained, and each comes out as FFmpeg decodes it.
TEST(RawCaps, NewCodecDataStartsANewStream) {
  const EncodedStream *streams[] = {&kStereo48, &kMono44};
  Harness h("audio/mpeg, mpegversion=(int)4, stream-format=(string)raw, codec_data=(buffer)" +
            codec_data_hex(adts_frames(read_file(encoded(kStereo48))).at(0)));
  std::vector<Bytes> outputs;
  for (const EncodedStream *stream : streams) {
    const std::vector<Bytes> frames = adts_frames(read_file(encoded(*stream)));
    ASSERT_FALSE(frames.empty());
    h.set_caps("audio/mpeg, mpegversion=(int)4, stream-format=(string)raw, codec_data=(buffer)" +
               codec_data_hex(frames[0]));
    for (const Bytes &frame : frames) {
      const Bytes unit = adts_payload(frame);
      h.push(unit, unit.size());
    }
    outputs.push_back(h.take());
  }
  h.end();
  outputs.back() = concat({outputs.back(), h.take()});
  for (size_t i = 0; i < 2; ++i)
    expect_matches(as_s16(outputs[i]), ffmpeg_decode(encoded(*streams[i])), streams[i]->channels,
                   streams[i]->name);
}

// --- LOAS ------------------------------------------------------------------------------------

const char kLoasCaps[] = "audio/mpeg, mpegversion=(int)4, stream-format=(string)loas";

std::string loas_of(const EncodedStream &stream) {
  return encoded_in(stream, "latm", "loas");
}

// LOAS as typefind or a demuxer hands it over, in chunks that do not keep to the frames: every
// frame comes out, as FFmpeg decodes the file.
TEST(Loas, ChunksOfAnyLengthGiveEveryFrame) {
  const std::string loas = loas_of(kStereo48);
  ASSERT_FALSE(loas.empty());
  for (size_t chunk : {size_t(1), size_t(700), size_t(9000)}) {
    SCOPED_TRACE(std::to_string(chunk) + "-byte chunks");
    Harness h(kLoasCaps);
    h.push(read_file(loas), chunk);
    h.end();
    expect_matches(as_s16(h.take()), ffmpeg_decode(loas), kStereo48.channels, loas);
  }
}

// Caps that upstream sends again within a stream, as a parser does once it knows the rate and
// channels, keep the configuration of the frames seen: no frame is lost waiting for the next
// StreamMuxConfig (FFmpeg's muxer writes one every 20 frames).
TEST(Loas, CapsSentAgainKeepTheStreamsConfiguration) {
  const std::string loas = loas_of(kStereo48);
  ASSERT_FALSE(loas.empty());
  const Bytes bytes = read_file(loas);
  ASSERT_GT(bytes.size(), 10000u);
  Harness h(kLoasCaps);
  h.push(Bytes(bytes.begin(), bytes.begin() + 5000), 5000);
  h.set_caps(std::string(kLoasCaps) + ", rate=(int)48000, channels=(int)2, framed=(boolean)true");
  h.push(Bytes(bytes.begin() + 5000, bytes.end()), 1000);
  h.end();
  expect_matches(as_s16(h.take()), ffmpeg_decode(loas), kStereo48.channels, loas);
}

// Pushes `buffers` into the appsrc named "src", then the end of the stream.
void push_all(const Pipeline &p, const std::vector<Bytes> &buffers) {
  GstElement *src = p.element("src");
  for (const Bytes &b : buffers)
    gst_app_src_push_buffer(GST_APP_SRC(src), gst_buffer_new_memdup(b.data(), b.size()));
  gst_app_src_end_of_stream(GST_APP_SRC(src));
  gst_object_unref(src);
}

// Runs `caps` buffers through appsrc ! aacddec ! appsink.
Outcome decode_buffers(const std::string &caps, const std::vector<Bytes> &buffers) {
  Pipeline p("appsrc name=src format=time caps=" + caps +
             " ! aacddec ! appsink name=sink sync=false");
  if (!p.ok() || !p.start()) {
    ADD_FAILURE() << "cannot start the pipeline for " << caps;
    return Outcome();
  }
  push_all(p, buffers);
  return p.collect();
}

struct ChangeCase {
  const char *name;
  const char *caps;
  std::string (*file)(const EncodedStream &);
  size_t chunk; // bytes per input buffer
};

void PrintTo(const ChangeCase &c, std::ostream *os) {
  *os << c.name;
}

class FormatChangeInBuffer : public ::testing::TestWithParam<ChangeCase> {};

// Two streams back to back in input buffers that do not keep to the frames, so that PCM of both
// formats comes from one buffer: new caps come before the first buffer of the new format, and
// each part is FFmpeg's decode of it alone. In LOAS the new AudioSpecificConfig sets up a new
// instance once the old one is drained; in ADTS the library follows the headers.
TEST_P(FormatChangeInBuffer, NewCapsComeBeforeTheNewFormat) {
  const ChangeCase &c = GetParam();
  const EncodedStream *streams[] = {&kStereo48, &kMono44};
  const Bytes joined = concat({read_file(c.file(*streams[0])), read_file(c.file(*streams[1]))});
  ASSERT_FALSE(joined.empty());
  std::vector<Bytes> chunks;
  for (size_t at = 0; at < joined.size(); at += c.chunk)
    chunks.emplace_back(joined.begin() + long(at),
                        joined.begin() + long(std::min(joined.size(), at + c.chunk)));
  const Outcome o = decode_buffers(c.caps, chunks);
  EXPECT_TRUE(o.eos);
  EXPECT_TRUE(o.errors.empty()) << text_of(o.errors);
  std::vector<std::vector<Chunk>> parts;
  for (const Chunk &chunk : o.chunks) {
    if (parts.empty() || parts.back().back().caps != chunk.caps) parts.emplace_back();
    parts.back().push_back(chunk);
  }
  ASSERT_EQ(parts.size(), 2u);
  for (size_t i = 0; i < 2; ++i) {
    const std::string &caps = parts[i].front().caps;
    EXPECT_NE(caps.find("rate=(int)" + std::to_string(streams[i]->rate)), std::string::npos)
        << caps;
    EXPECT_NE(caps.find("channels=(int)" + std::to_string(streams[i]->channels)), std::string::npos)
        << caps;
    expect_matches(all_samples(parts[i]), ffmpeg_decode(c.file(*streams[i])), streams[i]->channels,
                   streams[i]->name);
  }
}

const char kLoasAppsrcCaps[] = "audio/mpeg,mpegversion=(int)4,stream-format=(string)loas";
const char kAdtsAppsrcCaps[] =
    "audio/mpeg,mpegversion=(int)4,stream-format=(string)adts,framed=(boolean)false";

INSTANTIATE_TEST_SUITE_P(
    Streams, FormatChangeInBuffer,
    ::testing::Values(ChangeCase{"loas_1500", kLoasAppsrcCaps, loas_of, 1500},
                      ChangeCase{"loas_whole", kLoasAppsrcCaps, loas_of, 1 << 20},
                      ChangeCase{"adts_1500", kAdtsAppsrcCaps, encoded, 1500},
                      ChangeCase{"adts_whole", kAdtsAppsrcCaps, encoded, 1 << 20}),
    [](const auto &info) { return std::string(info.param.name); });

// A configuration of two programs cannot be decoded: an error that names it, no output.
TEST(Loas, TwoProgramsAreAnErrorNamingThem) {
  const AccessUnits u = access_units_of(encoded(kStereo48));
  ASSERT_GT(u.units.size(), 10u);
  LoasLayout layout{"programs"};
  layout.programs = 2;
  const Bytes loas =
      loas_stream(std::vector<Bytes>(u.units.begin(), u.units.begin() + 10), u.asc, 16, layout);
  const Outcome o = decode_buffers(kLoasAppsrcCaps, {loas});
  ASSERT_FALSE(o.errors.empty());
  EXPECT_NE(o.errors.front().find("LATM with 2 programs is not supported"), std::string::npos)
      << text_of(o.errors);
  EXPECT_TRUE(o.chunks.empty());
}

// --- HE-AAC caps ------------------------------------------------------------------------------

struct HeCase {
  const char *name;
  const char *folder;   // raw access units with asc.hex
  const char *upstream; // rate and channels in the caps from upstream: the core's or the full
};

void PrintTo(const HeCase &c, std::ostream *os) {
  *os << c.name;
}

class HeAacCaps : public ::testing::TestWithParam<HeCase> {};

// Raw access units with an HE-AAC AudioSpecificConfig (object type 5 or 29 first, or a sync
// extension), whatever rate and channels upstream states: the source caps are the format the
// library announces, which aacdec writes into its WAV header, and the samples are aacdec's.
TEST_P(HeAacCaps, AreTheLibrarysFormatWhateverUpstreamSays) {
  if (streams_dir().empty()) GTEST_SKIP() << "no shared streams folder";
  const HeCase &c = GetParam();
  const std::string dir = stream_path(c.folder);
  const Bytes hexText = read_file(dir + "/asc.hex");
  std::string hex(hexText.begin(), hexText.end());
  hex.erase(hex.find_last_not_of(" \n") + 1);
  std::vector<Bytes> units;
  for (int i = 0; file_exists(dir + "/" + std::to_string(i) + ".aac"); ++i)
    units.push_back(read_file(dir + "/" + std::to_string(i) + ".aac"));
  ASSERT_GT(units.size(), 10u);
  TempDir tmp;
  RunResult ref = run_aacdec({"--quiet", "--codec-data", hex, dir, tmp.path("ref.wav")});
  ASSERT_EQ(ref.exitCode, 0) << ref.err;
  WavInfo expected;
  ASSERT_TRUE(parse_wav(read_file(tmp.path("ref.wav")), expected));

  const Outcome o = decode_buffers("audio/mpeg,mpegversion=(int)4,stream-format=(string)raw,"
                                   "codec_data=(buffer)" +
                                       hex + "," + c.upstream,
                                   units);
  EXPECT_TRUE(o.eos);
  EXPECT_TRUE(o.errors.empty()) << text_of(o.errors);
  ASSERT_FALSE(o.chunks.empty());
  for (const Chunk &chunk : o.chunks) {
    EXPECT_EQ(caps_field(chunk.caps, "rate"), std::to_string(expected.rate)) << chunk.caps;
    EXPECT_EQ(caps_field(chunk.caps, "channels"), std::to_string(expected.channels)) << chunk.caps;
  }
  EXPECT_EQ(all_samples(o.chunks), as_s16(expected.data));
}

INSTANTIATE_TEST_SUITE_P(
    Shared, HeAacCaps,
    ::testing::Values(
        HeCase{"type5_full_caps", "heaac/he1_48k_stereo_48k.raw2",
               "rate=(int)48000,channels=(int)2"},
        HeCase{"type5_core_caps", "heaac/he1_48k_stereo_48k.raw2",
               "rate=(int)24000,channels=(int)2"},
        HeCase{"type5_mono", "heaac/he1_44k1_mono_32k.raw2", "rate=(int)44100,channels=(int)1"},
        HeCase{"sync_extension_ps_full_caps", "heaac/he2_44k1_32k.raw1",
               "rate=(int)44100,channels=(int)2"},
        HeCase{"sync_extension_ps_core_caps", "heaac/he2_44k1_32k.raw1",
               "rate=(int)22050,channels=(int)1"},
        HeCase{"type29_core_caps", "heaac/he2_48k_24k.raw2", "rate=(int)24000,channels=(int)1"}),
    [](const auto &info) { return std::string(info.param.name); });

// --- Errors --------------------------------------------------------------------------------

// Frames whose first element is a coupling channel element, which the core refuses.
Bytes with_refused_frames(const Bytes &adts, const std::vector<size_t> &which) {
  std::vector<Bytes> frames = adts_frames(adts);
  for (size_t i : which) {
    Bytes &frame = frames.at(i);
    const size_t header = (frame[1] & 1) ? 7 : 9;
    frame[header] = uint8_t((frame[header] & 0x1F) | 2 << 5);
  }
  return concat(frames);
}

// In raw streams a refused frame fails: it is counted and reported to the base class, whose
// max-errors limits the failures in a row (below it they are logged only); decoding goes on
// without the frame.
TEST(FailedFrames, AreCountedAndLimitedByMaxErrors) {
  const std::string adts = encoded(kStereo48);
  ASSERT_FALSE(adts.empty());
  TempDir tmp;
  const std::vector<size_t> refused = {5, 6, 20}; // two in a row
  write_file(tmp.path("damaged.aac"), with_refused_frames(read_file(adts), refused));
  const std::string mp4 = remux_to_mp4(tmp.path("damaged.aac"), tmp.path("damaged.m4a"));
  ASSERT_FALSE(mp4.empty());
  const size_t frames = adts_frames(read_file(adts)).size();
  const struct {
    int maxErrors;
    bool completes;
  } cases[] = {{-1, true}, {2, true}, {1, false}};
  for (const auto &c : cases) {
    SCOPED_TRACE("max-errors=" + std::to_string(c.maxErrors));
    Pipeline p("filesrc location=" + mp4 + " ! qtdemux ! aacddec name=dec max-errors=" +
               std::to_string(c.maxErrors) + " ! appsink name=sink sync=false");
    ASSERT_TRUE(p.ok());
    // The error may come before the pipeline has reached the state.
    ASSERT_TRUE(p.start());
    const Outcome o = p.collect();
    EXPECT_EQ(o.errors.empty(), c.completes) << text_of(o.errors);
    if (!c.completes) continue;
    EXPECT_TRUE(o.eos);
    GstElement *dec = p.element("dec");
    guint64 failed = 0;
    g_object_get(dec, "failed-frames", &failed, nullptr);
    gst_object_unref(dec);
    EXPECT_EQ(failed, refused.size());
    EXPECT_EQ(all_samples(o.chunks).size(),
              (frames - refused.size()) * kFrameSamples * kStereo48.channels);
  }
}

// Raw access units cannot be decoded without their AudioSpecificConfig: such caps are refused.
TEST(RawCaps, WithoutCodecDataAreRefused) {
  Pipeline p("appsrc name=src format=time caps=audio/mpeg,mpegversion=(int)4,"
             "stream-format=(string)raw,rate=(int)48000,channels=(int)2 ! aacddec ! "
             "appsink name=sink sync=false");
  ASSERT_TRUE(p.ok());
  GstElement *src = p.element("src");
  ASSERT_TRUE(p.start());
  const uint8_t unit[8] = {};
  gst_app_src_push_buffer(GST_APP_SRC(src), gst_buffer_new_memdup(unit, sizeof unit));
  gst_app_src_end_of_stream(GST_APP_SRC(src));
  gst_object_unref(src);
  const Outcome o = p.collect();
  ASSERT_FALSE(o.errors.empty());
  EXPECT_NE(o.errors.front().find("not-negotiated"), std::string::npos) << text_of(o.errors);
  EXPECT_TRUE(o.chunks.empty());
}

} // namespace
