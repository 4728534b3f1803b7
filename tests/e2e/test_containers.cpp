// aacdec on the files people have: containers demuxed by libavformat, standard input and
// pipes, the containers' delay marks, --start and --duration, output files that are never
// spoilt, warnings and exit status, the command line and its man page.
#include "e2e_support.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <regex>
#include <set>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char **environ;

using namespace e2e;

namespace {

namespace fs = std::filesystem;

const int kMaxLsbDiff = 1;

struct Container {
  const char *name;
  const char *muxer;
  const char *extension;
  std::vector<std::string> options;
  const char *label; // as aacdec names it
};

const Container kM4a = {"m4a", "ipod", "m4a", {}, "MP4"};
const Container kMp4 = {"mp4", "mp4", "mp4", {}, "MP4"};
const Container kMov = {"mov", "mov", "mov", {}, "MP4"};
const Container kFaststart = {"m4a_faststart", "ipod", "m4a", {"-movflags", "+faststart"}, "MP4"};
const Container kNoEditList = {"mp4_no_edit_list", "mp4", "mp4", {"-use_editlist", "0"}, "MP4"};
const Container kTs = {"ts", "mpegts", "ts", {}, "MPEG-TS"};
const Container kMkv = {"mkv", "matroska", "mkv", {}, "Matroska"};

std::string in_container(const EncodedStream &stream, const Container &c) {
  return encoded_in(stream, c.muxer, c.extension, c.options);
}

// Lengths that are no multiple of a frame, so that the padding at the end shows.
const EncodedStream kStereo = tone_stream(44100, 2, "128k", 2.01);
const EncodedStream kMono = tone_stream(48000, 1, "64k", 1.5);
const EncodedStream kSurround = tone_stream(48000, 6, "384k", 1.01);

RunResult decode(const std::vector<std::string> &args) {
  RunResult r = run_aacdec(args);
  EXPECT_FALSE(has_sanitizer_report(r.err)) << r.err;
  return r;
}

void expect_matches_ffmpeg(const Bytes &ours, const std::string &path, uint32_t channels) {
  const std::vector<int16_t> ref = ffmpeg_decode(path);
  ASSERT_FALSE(ref.empty()) << path;
  const ExactComparison c = compare_exact(as_s16(ours), ref, channels);
  std::printf("[figures] %s: %zu/%zu sample frames, max diff %d LSB\n", path.c_str(), c.oursFrames,
              c.refFrames, c.maxDiff);
  EXPECT_EQ(c.oursFrames, c.refFrames) << path;
  EXPECT_LE(c.maxDiff, kMaxLsbDiff) << path << ", first at sample frame " << c.worstFrame;
}

// The number in "decoded N frames" of the report.
long decoded_frames(const std::string &err) {
  const size_t at = err.find("decoded ");
  return at == std::string::npos ? -1 : std::atol(err.c_str() + at + 8);
}

bool contains(const std::string &text, const std::string &part) {
  return text.find(part) != std::string::npos;
}

// --- Containers against FFmpeg ------------------------------------------------------------

struct ContainerCase {
  const EncodedStream *stream;
  const Container *container;
};

void PrintTo(const ContainerCase &c, std::ostream *os) {
  *os << c.stream->name << " " << c.container->name;
}

class Containers : public ::testing::TestWithParam<ContainerCase> {};

// FFmpeg drops the encoder delay the MP4 edit list marks and keeps the rest: the sample
// counts must be FFmpeg's exactly, which they are not with the delay kept.
TEST_P(Containers, MatchFfmpegInLengthAndWithinOneLsb) {
  const ContainerCase &c = GetParam();
  const std::string path = in_container(*c.stream, *c.container);
  ASSERT_FALSE(path.empty()) << "FFmpeg could not write " << c.container->name;
  RunResult r = decode({path, "-"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_TRUE(contains(r.err, std::string(": ") + c.container->label + " (")) << r.err;
  EXPECT_FALSE(contains(r.err, "warning")) << r.err;
  expect_matches_ffmpeg(r.out, path, c.stream->channels);
}

std::vector<ContainerCase> container_cases() {
  std::vector<ContainerCase> cases;
  for (const EncodedStream *s : {&kStereo, &kMono, &kSurround})
    for (const Container *c : {&kM4a, &kMp4, &kMov, &kTs, &kMkv}) cases.push_back({s, c});
  for (const Container *c : {&kFaststart, &kNoEditList}) cases.push_back({&kStereo, c});
  return cases;
}

INSTANTIATE_TEST_SUITE_P(Ffmpeg, Containers, ::testing::ValuesIn(container_cases()),
                         [](const auto &info) {
                           return test_name(info.param.stream->name) + "_" +
                                  info.param.container->name;
                         });

uint32_t be32(const Bytes &b, size_t at) {
  return uint32_t(b[at]) << 24 | uint32_t(b[at + 1]) << 16 | uint32_t(b[at + 2]) << 8 | b[at + 3];
}

Bytes box(const char *type, const Bytes &body) {
  const uint32_t size = uint32_t(body.size() + 8);
  Bytes b(size, 0);
  for (int i = 0; i < 4; ++i) {
    b[size_t(i)] = uint8_t(size >> (24 - 8 * i));
    b[size_t(4 + i)] = uint8_t(type[i]);
  }
  std::copy(body.begin(), body.end(), b.begin() + 8);
  return b;
}

Bytes text(const std::string &s) {
  return Bytes(s.begin(), s.end());
}

// The MP4 file with an iTunes gapless tag (iTunSMPB) in a udta box appended to its moov box,
// which must be the last box, so that no chunk offset moves.
Bytes with_itunsmpb(const Bytes &mp4, uint32_t priming, uint32_t padding, uint64_t samples) {
  size_t moov = std::string::npos;
  for (size_t pos = 0; pos + 8 <= mp4.size(); pos += be32(mp4, pos))
    if (std::memcmp(&mp4[pos + 4], "moov", 4) == 0) moov = pos;
  if (moov == std::string::npos || moov + be32(mp4, moov) != mp4.size()) return {};
  char value[160];
  std::snprintf(value, sizeof value, " 00000000 %08X %08X %016llX 00000000 00000000", priming,
                padding, (unsigned long long)samples);
  const Bytes zero4 = {0, 0, 0, 0};
  const Bytes freeform =
      box("----", concat({box("mean", concat({zero4, text("com.apple.iTunes")})),
                          box("name", concat({zero4, text("iTunSMPB")})),
                          box("data", concat({{0, 0, 0, 1}, zero4, text(value)}))}));
  const Bytes handler = box("hdlr", concat({zero4, zero4, text("mdirappl"), Bytes(9, 0)}));
  const Bytes udta = box("udta", box("meta", concat({zero4, handler, box("ilst", freeform)})));
  Bytes out = concat({mp4, udta});
  const uint32_t size = be32(mp4, moov) + uint32_t(udta.size());
  for (int i = 0; i < 4; ++i) out[moov + size_t(i)] = uint8_t(size >> (24 - 8 * i));
  return out;
}

// An iTunSMPB tag, and an edit list that starts inside a frame (an excerpt copied by FFmpeg):
// both trimmed as FFmpeg trims them, and kept with --no-trim.
TEST(GaplessMarks, ITunSmpbAndAnEditListInsideAFrameTrimAsFfmpegDoes) {
  TempDir tmp;
  const std::string plain = in_container(kStereo, kNoEditList);
  const std::string m4a = in_container(kStereo, kM4a);
  ASSERT_FALSE(plain.empty() || m4a.empty());
  const Bytes tagged = with_itunsmpb(read_file(plain), 2112, 500, 88000);
  ASSERT_FALSE(tagged.empty()) << "the moov box is not the last one";
  write_file(tmp.path("tagged.m4a"), tagged);
  RunResult cut =
      run({FFMPEG_EXE, "-v", "error", "-ss", "0.5", "-i", m4a, "-c", "copy", tmp.path("cut.m4a")});
  ASSERT_EQ(cut.exitCode, 0) << cut.err;
  const size_t frameBytes = 2 * 2;
  const Bytes all = decode({"--no-trim", plain, "-"}).out; // no marks at all
  for (const std::string name : {"tagged.m4a", "cut.m4a"}) {
    const std::string path = tmp.path(name);
    RunResult trimmed = decode({path, "-"});
    ASSERT_EQ(trimmed.exitCode, 0) << trimmed.err;
    expect_matches_ffmpeg(trimmed.out, path, 2);
    RunResult kept = decode({"--no-trim", path, "-"});
    ASSERT_EQ(kept.exitCode, 0) << kept.err;
    ASSERT_GT(kept.out.size(), trimmed.out.size()) << name;
    // What is trimmed is the start of the decode.
    EXPECT_TRUE(std::equal(trimmed.out.begin(), trimmed.out.end(),
                           kept.out.end() - long(trimmed.out.size())))
        << name;
    if (name == "tagged.m4a") {
      EXPECT_EQ(kept.out, all);
      EXPECT_EQ(kept.out.size() - trimmed.out.size(), 2112 * frameBytes);
      EXPECT_TRUE(contains(trimmed.err, "trimmed 2112 samples")) << trimmed.err;
    }
  }
}

TEST(GaplessMarks, NoTrimKeepsTheEncoderDelayOfAnEditList) {
  const std::string m4a = in_container(kMono, kM4a), mkv = in_container(kMono, kMkv);
  ASSERT_FALSE(m4a.empty() || mkv.empty());
  const Bytes trimmed = decode({m4a, "-"}).out, kept = decode({"--no-trim", m4a, "-"}).out;
  EXPECT_EQ(kept.size(), trimmed.size() + 1024 * 2);
  // Matroska from FFmpeg marks nothing: the same frames, every sample.
  EXPECT_EQ(kept, decode({mkv, "-"}).out);
}

// --- Standard input and pipes ---------------------------------------------------------------

// Standard input redirected from the file, and a pipe (an MP4 file is copied aside first).
TEST(StandardInput, FileAndPipeGiveTheFilesOutput) {
  const std::vector<std::string> inputs = {encoded(kStereo), in_container(kStereo, kM4a),
                                           in_container(kStereo, kTs), in_container(kStereo, kMkv),
                                           in_container(kSurround, kMp4)};
  for (const std::string &input : inputs) {
    ASSERT_FALSE(input.empty());
    const RunResult reference = decode({input, "-"});
    ASSERT_EQ(reference.exitCode, 0) << reference.err;
    ASSERT_FALSE(reference.out.empty());
    const RunResult redirected = run_with_input({AACDEC_EXE, "-", "-"}, input);
    EXPECT_EQ(redirected.exitCode, 0) << redirected.err;
    EXPECT_EQ(redirected.out, reference.out) << input;
    const RunResult piped =
        run({"/bin/sh", "-c", "cat '" + input + "' | '" + AACDEC_EXE + "' --chunk 1000 - -"});
    EXPECT_EQ(piped.exitCode, 0) << piped.err;
    EXPECT_EQ(piped.out, reference.out) << input;
    EXPECT_TRUE(contains(piped.err, "standard input")) << piped.err;
  }
}

// --- --start and --duration ----------------------------------------------------------------

struct WindowCase {
  const char *what;
  std::string input; // "" for ADTS
  const char *start;
  const char *duration;
  double startSeconds, durationSeconds;
  bool seeks;
  int exitCode = 0; // 3 for a start past the end, which writes nothing
};

// The window is the same stretch of what a decode without it writes; MP4 and Matroska get
// there by seeking, the others by decoding from the start.
TEST(Window, StartAndDurationCutTheFullDecode) {
  const uint32_t rate = 44100, frameBytes = 2 * 2;
  const WindowCase cases[] = {
      {"m4a", in_container(kStereo, kM4a), "1.25", "0.5", 1.25, 0.5, true},
      {"m4a near the start", in_container(kStereo, kM4a), "0.01", "0:00.1", 0.01, 0.1, false},
      {"m4a past the end", in_container(kStereo, kM4a), "1:1.9", "5", 61.9, 5, true, 3},
      {"m4a up to the end", in_container(kStereo, kM4a), "1.9", "5", 1.9, 5, true},
      {"mkv", in_container(kStereo, kMkv), "0:00:01.25", "0.5", 1.25, 0.5, true},
      {"ts", in_container(kStereo, kTs), "1.25", "0.5", 1.25, 0.5, false},
      {"adts", encoded(kStereo), "0:01.25", "0.5", 1.25, 0.5, false},
      {"adts duration only", encoded(kStereo), "0", "0.3", 0, 0.3, false},
  };
  for (const WindowCase &c : cases) {
    ASSERT_FALSE(c.input.empty()) << c.what;
    const RunResult full = decode({c.input, "-"});
    ASSERT_EQ(full.exitCode, 0) << full.err;
    const RunResult part = decode({"--start", c.start, "--duration", c.duration, c.input, "-"});
    ASSERT_EQ(part.exitCode, c.exitCode) << c.what << ": " << part.err;
    const size_t from =
        std::min(full.out.size(), size_t(std::llround(c.startSeconds * rate)) * frameBytes);
    const size_t length = size_t(std::llround(c.durationSeconds * rate)) * frameBytes;
    const Bytes expected(full.out.begin() + long(from),
                         full.out.begin() + long(std::min(full.out.size(), from + length)));
    EXPECT_EQ(part.out.size(), expected.size()) << c.what;
    EXPECT_TRUE(part.out == expected) << c.what;
    if (c.seeks) {
      EXPECT_LT(decoded_frames(part.err), decoded_frames(full.err) / 2) << c.what << part.err;
    }
  }
}

TEST(Window, BadTimesAreUsageErrors) {
  const std::string input = encoded(kMono);
  for (const char *bad : {"-1", "1:60", "1.5:00", "x", "1:2:3:4", ""}) {
    RunResult r = run_aacdec({"--start", bad, input, "-"});
    EXPECT_EQ(r.exitCode, 2) << bad;
    EXPECT_TRUE(contains(r.err, "--start")) << r.err;
  }
}

// --- Output files ---------------------------------------------------------------------------

std::set<std::string> names_in(const std::string &dir) {
  std::set<std::string> names;
  for (const auto &entry : fs::directory_iterator(dir)) names.insert(entry.path().filename());
  return names;
}

// INPUT as OUTPUT under its name, a link's or through standard input, and names that say
// nothing of WAV or FLAC: refused with exit status 2, nothing written.
TEST(OutputSafety, RefusalsLeaveEveryFileAsItWas) {
  TempDir tmp;
  const std::string source = in_container(kMono, kM4a);
  ASSERT_FALSE(source.empty());
  const Bytes original = read_file(source);
  const std::string input = tmp.path("song.m4a"), disguised = tmp.path("song.wav");
  write_file(input, original);
  write_file(disguised, original);
  fs::create_hard_link(input, tmp.path("hard.wav"));
  fs::create_symlink(input, tmp.path("soft.flac"));
  struct {
    std::vector<std::string> args;
    std::string stdinFile;
    const char *message;
  } cases[] = {
      {{"--output-format", "raw", input, input}, "/dev/null", "same file"},
      {{input, tmp.path("hard.wav")}, "/dev/null", "same file"},
      {{input, tmp.path("soft.flac")}, "/dev/null", "same file"},
      {{"-", disguised}, disguised, "same file"},
      {{input, tmp.path("song.mp3")}, "/dev/null", "neither .wav nor .flac"},
      {{input, tmp.path("song")}, "/dev/null", "--output-format"},
  };
  const std::set<std::string> before = names_in(tmp.path(""));
  for (const auto &c : cases) {
    std::vector<std::string> argv = {AACDEC_EXE};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    RunResult r = run_with_input(argv, c.stdinFile);
    EXPECT_EQ(r.exitCode, 2) << c.args.back() << ": " << r.err;
    EXPECT_TRUE(contains(r.err, c.message)) << r.err;
  }
  EXPECT_EQ(names_in(tmp.path("")), before);
  EXPECT_EQ(read_file(input), original);
  EXPECT_EQ(read_file(disguised), original);
}

// --output-format names what any file gets; a device takes WAV.
TEST(OutputSafety, OutputFormatOverridesTheName) {
  TempDir tmp;
  const std::string input = encoded(kMono);
  const Bytes pcm = decode({input, "-"}).out;
  ASSERT_EQ(decode({"--output-format", "raw", input, tmp.path("out.pcm")}).exitCode, 0);
  EXPECT_EQ(read_file(tmp.path("out.pcm")), pcm);
  ASSERT_EQ(decode({"--output-format", "wav", input, tmp.path("out.mp3")}).exitCode, 0);
  WavInfo wav;
  ASSERT_TRUE(parse_wav(read_file(tmp.path("out.mp3")), wav));
  EXPECT_EQ(wav.data, pcm);
  RunResult flac = decode({"--output-format", "flac", input, tmp.path("out.audio")});
  ASSERT_EQ(flac.exitCode, 0) << flac.err;
  EXPECT_EQ(run({FFMPEG_EXE, "-v", "error", "-i", tmp.path("out.audio"), "-f", "s16le", "-"}).out,
            pcm);
  EXPECT_EQ(decode({input, "/dev/null"}).exitCode, 0);
  EXPECT_EQ(names_in(tmp.path("")), (std::set<std::string>{"out.audio", "out.mp3", "out.pcm"}));
}

// A decode that fails leaves the file that was there, and no temporary file beside it; one
// that succeeds replaces it.
TEST(OutputSafety, AFailedDecodeKeepsTheOldOutput) {
  TempDir tmp;
  const std::string out = tmp.path("out.wav");
  const Bytes old = text("the previous output");
  write_file(out, old);
  write_file(tmp.path("notes.aac"), text("not an AAC stream at all, nor a container\n"));
  RunResult r = run_aacdec({tmp.path("notes.aac"), out});
  EXPECT_EQ(r.exitCode, 1) << r.err;
  EXPECT_EQ(read_file(out), old);
  EXPECT_EQ(names_in(tmp.path("")), (std::set<std::string>{"notes.aac", "out.wav"}));
  ASSERT_EQ(run_aacdec({encoded(kMono), out}).exitCode, 0);
  WavInfo wav;
  EXPECT_TRUE(parse_wav(read_file(out), wav));
  EXPECT_EQ(names_in(tmp.path("")), (std::set<std::string>{"notes.aac", "out.wav"}));
}

// The sizes in the header of a WAV file match what it holds.
bool consistent_wav(const Bytes &file, WavInfo &info) {
  if (!parse_wav(file, info) || file.size() < 12) return false;
  const uint32_t riff = uint32_t(file[4]) | uint32_t(file[5]) << 8 | uint32_t(file[6]) << 16 |
                        uint32_t(file[7]) << 24;
  return riff + 8 == file.size();
}

class Interrupt : public ::testing::TestWithParam<int> {};

// A decode stopped by a signal while it waits for input finishes the file it was writing
// under its name, with the header matching the data, and exits with 128 + the signal.
TEST_P(Interrupt, FinishesTheOutputWrittenSoFar) {
  const int signal = GetParam();
  TempDir tmp;
  const std::string input = encoded(kStereo), out = tmp.path("out.wav");
  const Bytes stream = read_file(input);
  const Bytes full = decode({input, "-"}).out;
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[0], STDIN_FILENO);
  posix_spawn_file_actions_addclose(&actions, fds[1]);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, tmp.path("err").c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0644);
  const std::string exe = AACDEC_EXE, dash = "-";
  char *argv[] = {const_cast<char *>(exe.c_str()), const_cast<char *>(dash.c_str()),
                  const_cast<char *>(out.c_str()), nullptr};
  pid_t pid;
  ASSERT_EQ(posix_spawn(&pid, argv[0], &actions, nullptr, argv, environ), 0);
  posix_spawn_file_actions_destroy(&actions);
  close(fds[0]);
  const size_t half = stream.size() / 2;
  ASSERT_EQ(write(fds[1], stream.data(), half), ssize_t(half));
  // Until the decoder has written the first half's PCM and waits for more input.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  auto temporary_size = [&]() -> uintmax_t {
    for (const auto &entry : fs::directory_iterator(tmp.path("")))
      if (entry.path().filename().string().rfind(".out.wav.aacdec-", 0) == 0)
        return fs::file_size(entry.path());
    return 0;
  };
  while (temporary_size() < full.size() / 4 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  kill(pid, signal);
  int status = 0;
  waitpid(pid, &status, 0);
  close(fds[1]);
  const Bytes errBytes = read_file(tmp.path("err"));
  const std::string err(errBytes.begin(), errBytes.end());
  ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 128 + signal) << err;
  EXPECT_TRUE(contains(err, signal == SIGINT ? "interrupted by SIGINT" : "interrupted by SIGTERM"))
      << err;
  WavInfo wav;
  ASSERT_TRUE(consistent_wav(read_file(out), wav)) << err;
  EXPECT_GE(wav.data.size(), full.size() / 4);
  EXPECT_LT(wav.data.size(), full.size());
  EXPECT_TRUE(std::equal(wav.data.begin(), wav.data.end(), full.begin()));
  EXPECT_EQ(names_in(tmp.path("")), (std::set<std::string>{"err", "out.wav"}));
}

INSTANTIATE_TEST_SUITE_P(Signals, Interrupt, ::testing::Values(SIGINT, SIGTERM),
                         [](const auto &info) {
                           return std::string(info.param == SIGINT ? "SIGINT" : "SIGTERM");
                         });

// --- Warnings and exit status ---------------------------------------------------------------

// The frames of a stream with the ADTS profile of every frame from `from` on, every `every`-th,
// set to AAC Main.
Bytes with_main_profile(const std::vector<Bytes> &frames, size_t from, size_t every) {
  std::vector<Bytes> out = frames;
  for (size_t i = from; i < out.size(); i += every) out[i][2] &= 0x3F;
  return concat(out);
}

Bytes with_bit_errors(const std::vector<Bytes> &frames, size_t every) {
  std::vector<Bytes> out = frames;
  uint32_t state = 99;
  for (size_t i = 3; i < out.size(); i += every)
    for (int b = 0; b < 40; ++b) {
      state = state * 1664525u + 1013904223u;
      out[i][7 + (state >> 8) % (out[i].size() - 7)] ^= uint8_t(1 << (state >> 4) % 8);
    }
  return concat(out);
}

struct WarningCase {
  const char *what;
  std::vector<std::string> args; // before INPUT; INPUT is tmp "input" unless given in `input`
  Bytes contents;
  std::string input;
  int exitCode;
  const char *warning; // "" for none at all
};

TEST(Warnings, EachLossIsToldAndMostFramesLostExitWithThree) {
  TempDir tmp;
  const std::string adts = encoded(kStereo);
  ASSERT_FALSE(adts.empty());
  const std::vector<Bytes> frames = adts_frames(read_file(adts));
  ASSERT_GT(frames.size(), 40u);
  const Bytes cut = concat({concat(std::vector<Bytes>(frames.begin(), frames.begin() + 30)),
                            Bytes(frames[30].begin(), frames[30].begin() + 50)});
  // Raw frames, most of them garbage.
  const std::string dir = tmp.path("frames");
  fs::create_directory(dir);
  for (size_t i = 0; i < frames.size(); ++i) {
    Bytes payload = adts_payload(frames[i]);
    if (i % 4 != 0) std::fill(payload.begin(), payload.end(), uint8_t(0xE7));
    write_file(dir + "/" + std::to_string(i) + ".aac", payload);
  }
  const WarningCase cases[] = {
      {"clean ADTS", {}, {}, adts, 0, ""},
      {"clean MP4", {}, {}, in_container(kStereo, kM4a), 0, ""},
      {"last frame cut", {}, cut, "", 0, "the input ends inside a frame: 50 of its"},
      {"a few concealed", {}, with_bit_errors(frames, 9), "", 0, "(concealed errors)"},
      {"most concealed", {}, with_bit_errors(frames, 1), "", 3, "most frames were lost"},
      {"a few Main profile",
       {},
       with_main_profile(frames, 10, 10),
       "",
       0,
       "of another profile than LC were skipped"},
      {"most Main profile", {}, with_main_profile(frames, 5, 1), "", 3, "most frames were lost"},
      {"most raw frames fail",
       {"--codec-data", codec_data_hex(frames[0])},
       {},
       dir,
       3,
       "could not be decoded"},
      {"MPEG-TS read as ADTS",
       {"--format", "adts"},
       {},
       in_container(kStereo, kTs),
       3,
       "came out as silence"},
  };
  for (const WarningCase &c : cases) {
    std::string input = c.input;
    if (input.empty()) {
      input = tmp.path("input.aac");
      write_file(input, c.contents);
    }
    std::vector<std::string> args = c.args;
    args.insert(args.end(), {"--quiet", input, tmp.path("out.wav")});
    fs::remove(tmp.path("out.wav"));
    RunResult r = decode(args);
    EXPECT_EQ(r.exitCode, c.exitCode) << c.what << ": " << r.err;
    if (*c.warning)
      EXPECT_TRUE(contains(r.err, "aacdec: warning: ") && contains(r.err, c.warning))
          << c.what << ": " << r.err;
    else
      EXPECT_EQ(r.err, "") << c.what;
    // The output is kept whatever was lost.
    WavInfo wav;
    EXPECT_TRUE(parse_wav(read_file(tmp.path("out.wav")), wav)) << c.what;
  }
}

// HE-AAC, signalled in the frames (ADTS, implicit) or in the AudioSpecificConfig (MP4), that
// the library decodes in full (SBR up to three channels, parametric stereo), and LC streams:
// no warning of what a full decoder would give.
TEST(Warnings, HeAacDecodedInFullHasNoWarning) {
  if (streams_dir().empty()) GTEST_SKIP() << "no shared streams folder";
  for (const char *full : {"derived_sources/aac_hev2_sr22k_br32k_2c_16b_libfdk_aac.m4a",
                           "derived_adts_heaac_v2_implicit_11k025core_fdk.adts",
                           "derived_adts_heaac_v1_implicit_11k025core_mono_fdk.adts",
                           "derived_sources/aac_he_sr22k_br64k_1c_16b_libfdk_aac.m4a",
                           "derived_adts_lc_16k_5.1_fdk.adts", "adts_lc_44k1_mono_exoplayer.adts",
                           "adts_lc_48k_stereo_cbr_mp4parser.aac"}) {
    RunResult r = decode({"--quiet", stream_path(full), "-"});
    EXPECT_FALSE(contains(r.err, "HE-AAC")) << full << ": " << r.err;
  }
}

TEST(Containers, WithoutAnAacStreamAreRefused) {
  TempDir tmp;
  const std::string mkv = tmp.path("flac.mkv");
  ASSERT_EQ(run({FFMPEG_EXE, "-v", "error", "-f", "lavfi", "-i", "sine=d=0.5", "-c:a", "flac", mkv})
                .exitCode,
            0);
  RunResult r = run_aacdec({mkv, tmp.path("out.wav")});
  EXPECT_EQ(r.exitCode, 1) << r.err;
  EXPECT_TRUE(contains(r.err, "Matroska file without an AAC audio stream (audio: flac)")) << r.err;
  EXPECT_FALSE(file_exists(tmp.path("out.wav")));
}

// --- Command line, library search, man page -------------------------------------------------

TEST(CommandLine, HelpVersionAndTheManPageAgree) {
  RunResult h = run_aacdec({"-h"}), help = run_aacdec({"--help"});
  EXPECT_EQ(h.exitCode, 0);
  EXPECT_EQ(h.out, help.out);
  const std::string usage(help.out.begin(), help.out.end());
  RunResult version = run_aacdec({"--version"});
  EXPECT_EQ(version.exitCode, 0) << version.err;
  const std::string versions(version.out.begin(), version.out.end());
  for (const char *part :
       {"aacdec 1.", "library: AAC decoder Wrapper", "core: AAC-LC core", "libavformat 59."})
    EXPECT_TRUE(contains(versions, part)) << versions;

  const Bytes page = read_file(AACDEC_MAN_PAGE);
  std::string man(page.begin(), page.end());
  // The options named in the usage text's option list, and those of the man page's.
  auto options_of = [](const std::string &text, const std::regex &pattern) {
    std::set<std::string> names;
    for (auto it = std::sregex_iterator(text.begin(), text.end(), pattern);
         it != std::sregex_iterator(); ++it)
      names.insert(std::regex_replace((*it)[1].str(), std::regex("\\\\"), ""));
    return names;
  };
  const std::set<std::string> fromUsage = options_of(usage, std::regex("\n  (-h|--[a-z-]+)[ ,]"));
  const std::set<std::string> fromMan =
      options_of(man, std::regex("\n\\.TP\n\\\\fB(\\\\-h|\\\\-\\\\-[a-z\\\\-]+)\\\\fR"));
  EXPECT_GE(fromUsage.size(), 15u);
  EXPECT_EQ(fromUsage, fromMan);
  // The version in the page's header is the program's.
  const size_t at = versions.find("aacdec ");
  const std::string own = versions.substr(at, versions.find('\n', at) - at);
  EXPECT_TRUE(contains(man, "\"" + own + "\"")) << own;
}

// A copied aacdec without its library says how to give it one; an installed layout (bin/ and
// lib/ side by side) and AACDEC_LIB find it.
TEST(CommandLine, TheLibraryIsFoundOrAskedFor) {
#ifdef E2E_EMULATED
  GTEST_SKIP() << "aacdec runs through the emulator's script, which names the built binary";
#endif
  TempDir tmp;
  const std::string input = encoded(kMono);
  fs::create_directory(tmp.path("bin"));
  fs::copy_file(AACDEC_EXE, tmp.path("bin/aacdec"));
  fs::permissions(tmp.path("bin/aacdec"), fs::perms::owner_all);
  RunResult alone = run({tmp.path("bin/aacdec"), input, "-"});
  EXPECT_EQ(alone.exitCode, 1);
  EXPECT_TRUE(contains(alone.err, "cannot find libaacd_wrap.so") &&
              contains(alone.err, "--lib PATH or in AACDEC_LIB"))
      << alone.err;
  const std::string library = fs::path(AACDEC_EXE).parent_path().parent_path() / "lib";
  const Bytes expected = decode({input, "-"}).out;
  const RunResult fromEnvironment =
      run({"/usr/bin/env", "AACDEC_LIB=" + library + "/libaacd_wrap.so", tmp.path("bin/aacdec"),
           input, "-"});
  EXPECT_EQ(fromEnvironment.exitCode, 0) << fromEnvironment.err;
  EXPECT_EQ(fromEnvironment.out, expected);
  fs::create_directory_symlink(library, tmp.path("lib"));
  const RunResult installed = run({tmp.path("bin/aacdec"), input, "-"});
  EXPECT_EQ(installed.exitCode, 0) << installed.err;
  EXPECT_EQ(installed.out, expected);
}

#ifdef E2E_VALGRIND_CHECK
// memcheck over aacdec demuxing: no error, no leak.
TEST(Containers, DemuxWithoutMemoryErrorsOrLeaks) {
  for (const Container *c : {&kM4a, &kTs, &kMkv}) {
    const std::string input = in_container(kMono, *c);
    ASSERT_FALSE(input.empty());
    TempDir tmp;
    const RunResult r = run({E2E_VALGRIND_CHECK, "memcheck", AACDEC_EXE, "--quiet", "--start",
                             "0.5", input, tmp.path("out.wav")},
                            600);
    EXPECT_EQ(r.exitCode, 0) << c->name << ": " << r.err;
  }
}
#endif

} // namespace
