// Damaged input: aacdec conceals or resynchronises and goes on, within a time bound, with
// nothing leaked or touched out of bounds (the sanitizer build runs the same tests).
#include "e2e_support.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

using namespace e2e;

namespace {

// A damaged decode of a short stream ends within this many seconds, or it stalled.
const int kDamageTimeoutSeconds = 60;

// Deterministic damage: the same bytes on every run.
class Lcg {
public:
  explicit Lcg(uint32_t seed) : state_(seed) {}
  uint32_t next(uint32_t bound) {
    state_ = state_ * 1664525u + 1013904223u;
    return (state_ >> 8) % bound;
  }

private:
  uint32_t state_;
};

struct Damaged {
  Bytes stream;
  size_t firstFrame; // frames before it are intact
  size_t lastFrame;  // frames after it are intact
};

using Damage = std::function<Damaged(const std::vector<Bytes> &frames, Lcg &rng)>;

// Flips `bits` random bits in the payload of every `every`-th frame from `from` on.
Damage bit_errors(size_t from, size_t every, uint32_t bits) {
  return [=](const std::vector<Bytes> &frames, Lcg &rng) {
    std::vector<Bytes> out = frames;
    size_t last = from;
    for (size_t i = from; i + 4 < out.size(); i += every) {
      Bytes &f = out[i];
      for (uint32_t b = 0; b < bits; ++b)
        f[7 + rng.next(uint32_t(f.size() - 7))] ^= 1 << rng.next(8);
      last = i;
    }
    return Damaged{concat(out), from, last};
  };
}

// Random bytes between frames, starting with a false ADTS sync word or free of 0xFF bytes.
Damage garbage_between(size_t from, size_t every, uint32_t bytes, bool falseSync) {
  return [=](const std::vector<Bytes> &frames, Lcg &rng) {
    std::vector<Bytes> out;
    size_t last = from;
    for (size_t i = 0; i < frames.size(); ++i) {
      out.push_back(frames[i]);
      if (i < from || (i - from) % every != 0 || i + 4 >= frames.size()) continue;
      Bytes junk(bytes);
      for (auto &b : junk) b = uint8_t(rng.next(255));
      if (falseSync) {
        junk[0] = 0xFF;
        junk[1] = 0xF1;
      }
      out.push_back(junk);
      last = i + 1;
    }
    return Damaged{concat(out), from, last};
  };
}

// A run of bytes overwritten across frame boundaries, headers included.
Damage overwritten(size_t frame, uint8_t value, size_t length) {
  return [=](const std::vector<Bytes> &frames, Lcg &) {
    Bytes out = concat(frames);
    size_t at = 0;
    for (size_t i = 0; i < frame; ++i) at += frames[i].size();
    at += frames[frame].size() / 2;
    const size_t end = std::min(at + length, out.size());
    std::fill(out.begin() + long(at), out.begin() + long(end), value);
    size_t last = frame, lastEnd = at - frames[frame].size() / 2 + frames[frame].size();
    while (lastEnd < end) lastEnd += frames[++last].size();
    return Damaged{out, frame, last};
  };
}

// Frame headers with a wrong frame_length: the next header is not where it says.
Damage bad_lengths(size_t from, size_t every) {
  return [=](const std::vector<Bytes> &frames, Lcg &rng) {
    std::vector<Bytes> out = frames;
    size_t last = from;
    for (size_t i = from; i + 4 < out.size(); i += every) {
      Bytes &h = out[i];
      const uint32_t length = 7 + rng.next(2000);
      h[3] = uint8_t((h[3] & 0xFC) | length >> 11);
      h[4] = uint8_t(length >> 3);
      h[5] = uint8_t((length & 7) << 5 | (h[5] & 0x1F));
      last = i;
    }
    return Damaged{concat(out), from, last};
  };
}

// The stream cut off inside a frame, after `keep` whole frames and `extra` bytes more.
Damage cut_after(size_t keep, size_t extra) {
  return [=](const std::vector<Bytes> &frames, Lcg &) {
    std::vector<Bytes> out(frames.begin(), frames.begin() + long(keep));
    out.emplace_back(frames[keep].begin(), frames[keep].begin() + long(extra));
    return Damaged{concat(out), keep, frames.size()};
  };
}

struct DamageCase {
  const char *what;
  Damage damage;
  bool ownsTail;         // the frames after the damage must come out as in the clean decode
  bool lossless = false; // every frame is intact: the whole clean decode must come out
  int exitCode = 0;      // 3 where most frames are lost
};

void PrintTo(const DamageCase &c, std::ostream *os) {
  *os << c.what;
}

void expect_survives(const RunResult &r) {
  EXPECT_FALSE(r.timedOut) << "no end within " << kDamageTimeoutSeconds << " s";
  EXPECT_EQ(r.signal, 0) << "killed by signal " << r.signal;
  EXPECT_FALSE(has_sanitizer_report(r.err)) << r.err;
}

class DamagedStreams : public ::testing::TestWithParam<DamageCase> {};

// The frames before the damage decode as in the clean stream; those after it, once the
// decoder has found its way back, too. Only the damaged region may differ.
TEST_P(DamagedStreams, DecodingGoesOnAroundTheDamage) {
  const DamageCase &c = GetParam();
  const EncodedStream source = tone_stream(44100, 2, "128k", 1);
  const std::string clean = encoded(source);
  ASSERT_FALSE(clean.empty());
  const std::vector<Bytes> frames = adts_frames(read_file(clean));
  ASSERT_GT(frames.size(), 30u);
  Lcg rng(12345);
  const Damaged d = c.damage(frames, rng);
  TempDir tmp;
  write_file(tmp.path("damaged.aac"), d.stream);
  const Bytes reference = run_aacdec({clean, "-"}).out;
  RunResult r = run_aacdec({tmp.path("damaged.aac"), "-"}, kDamageTimeoutSeconds);
  expect_survives(r);
  ASSERT_EQ(r.exitCode, c.exitCode) << r.err;
  const size_t frameBytes = 1024 * source.channels * 2;
  // The frame before the damage shares its overlap with the first damaged one.
  const size_t intactHead = d.firstFrame > 0 ? (d.firstFrame - 1) * frameBytes : 0;
  ASSERT_GE(r.out.size(), intactHead);
  EXPECT_TRUE(std::equal(r.out.begin(), r.out.begin() + long(intactHead), reference.begin()));
  if (c.lossless) {
    EXPECT_EQ(r.out, reference) << "frames were lost";
  }
  if (c.ownsTail) {
    // Past two frames after the damage the decoder's state is whole again.
    const size_t tail = (frames.size() - d.lastFrame - 3) * frameBytes;
    ASSERT_GE(r.out.size(), tail);
    EXPECT_TRUE(std::equal(r.out.end() - long(tail), r.out.end(), reference.end() - long(tail)))
        << "the end of the stream differs from the clean decode";
  }
}

INSTANTIATE_TEST_SUITE_P(
    Adts, DamagedStreams,
    ::testing::Values(DamageCase{"one_bit_every_7th_frame", bit_errors(5, 7, 1), true},
                      DamageCase{"many_bits_every_3rd_frame", bit_errors(4, 3, 40), true},
                      DamageCase{"bits_in_every_frame", bit_errors(3, 1, 8), true, false, 3},
                      DamageCase{"garbage_between_frames", garbage_between(6, 5, 37, false), true,
                                 true},
                      DamageCase{"long_garbage", garbage_between(10, 12, 5000, false), true, true},
                      DamageCase{"false_sync_garbage", garbage_between(6, 5, 37, true), false},
                      DamageCase{"zeros_across_frames", overwritten(8, 0x00, 2000), true},
                      DamageCase{"ones_across_frames", overwritten(8, 0xFF, 1500), true},
                      DamageCase{"wrong_frame_lengths", bad_lengths(5, 6), true},
                      DamageCase{"cut_in_header", cut_after(20, 4), false},
                      DamageCase{"cut_in_payload", cut_after(20, 100), false}),
    [](const auto &info) { return std::string(info.param.what); });

// Bit errors in the raw data blocks of the other containers. Frames handed over one per
// buffer resynchronise at the next buffer; in an unframed raw or ADIF stream nothing marks
// where the next frame starts, so only the frames before the damage are owed.
TEST(DamagedContainers, BitErrorsInRawDataBlocks) {
  const std::string clean = encoded(tone_stream(48000, 6, "320k", 1));
  ASSERT_FALSE(clean.empty());
  const std::vector<Bytes> frames = adts_frames(read_file(clean));
  ASSERT_GT(frames.size(), 20u);
  const size_t firstDamaged = 7, every = 4;
  Lcg rng(777);
  TempDir tmp;
  const std::string dir = tmp.path("frames");
  std::filesystem::create_directory(dir);
  Bytes raw;
  for (size_t i = 0; i < frames.size(); ++i) {
    Bytes payload = adts_payload(frames[i]);
    if (i >= firstDamaged && (i - firstDamaged) % every == 0 && i + 3 < frames.size())
      for (int b = 0; b < 16; ++b) payload[rng.next(uint32_t(payload.size()))] ^= 1 << rng.next(8);
    write_file(dir + "/" + std::to_string(i) + ".aac", payload);
    raw.insert(raw.end(), payload.begin(), payload.end());
  }
  write_file(tmp.path("damaged.adif"), concat({adif_header_for(frames[0]), raw}));
  write_file(tmp.path("damaged.raw"), raw);
  const std::string asc = codec_data_hex(frames[0]);
  const Bytes reference = run_aacdec({clean, "-"}).out;
  const size_t frameBytes = 1024 * 6 * 2;
  // Past the first damaged frame most of the unframed streams is lost: exit status 3.
  const struct {
    std::vector<std::string> args;
    bool resyncs;
    int exitCode;
  } runs[] = {{{"--codec-data", asc, dir, "-"}, true, 0},
              {{tmp.path("damaged.adif"), "-"}, false, 3},
              {{"--format", "raw", "--codec-data", asc, tmp.path("damaged.raw"), "-"}, false, 3}};
  for (const auto &run : runs) {
    const std::string &what = run.args[run.args.size() - 2];
    RunResult r = run_aacdec(run.args, kDamageTimeoutSeconds);
    expect_survives(r);
    EXPECT_EQ(r.exitCode, run.exitCode) << r.err;
    const size_t head = (firstDamaged - 1) * frameBytes;
    ASSERT_GE(r.out.size(), head) << what;
    EXPECT_TRUE(std::equal(r.out.begin(), r.out.begin() + long(head), reference.begin())) << what;
    if (run.resyncs) {
      // Every damaged frame may be lost, no intact one.
      const size_t damaged = (frames.size() - 3 - firstDamaged + every - 1) / every;
      EXPECT_GE(r.out.size(), (frames.size() - damaged) * frameBytes) << what << r.err;
      const size_t tail = 2 * frameBytes; // the last two frames are intact
      EXPECT_TRUE(std::equal(r.out.end() - long(tail), r.out.end(), reference.end() - long(tail)))
          << what;
    }
  }
}

// The damaged third-party streams: decoded as far as they allow, or refused, never more.
class SharedDamagedStreams : public ::testing::TestWithParam<const char *> {};

TEST_P(SharedDamagedStreams, EndWithoutCrashOrStall) {
  if (streams_dir().empty()) GTEST_SKIP() << "no shared streams folder";
  for (const char *chunk : {"4096", "1021"}) {
    RunResult r =
        run_aacdec({"--chunk", chunk, stream_path(GetParam()), "-"}, kDamageTimeoutSeconds);
    expect_survives(r);
    EXPECT_TRUE(r.exitCode == 0 || r.exitCode == 1 || r.exitCode == 3)
        << r.exitCode << ": " << r.err;
  }
}

INSTANTIATE_TEST_SUITE_P(Files, SharedDamagedStreams,
                         ::testing::Values("bad_heaacv2_adts_24k_corrupt_core_faad_poc.aac",
                                           "bad_heaacv2_adts_24k_corrupt_ps_faad_poc.aac",
                                           "bad_garbage_31bytes_faad_poc.bin",
                                           "bad_adts_sf_index_15_escape.aac",
                                           "adts_lc_16k_mono_faac128_cut_midframe.aac",
                                           "adts_lc_44k1_stereo_mpeg2_faac1235_cut_midframe.aac",
                                           "adts_lc_44k1_mono_last_frame_truncated_exoplayer.adts",
                                           "id3v24_at_start_and_midstream_adts_lc_44k1_mono.adts",
                                           "adts_lc_44k1_stereo_apev2_tail.aac",
                                           "not_aac_mp3_behind_id3v23_tika.mp3"),
                         [](const auto &info) { return test_name(info.param); });

} // namespace
