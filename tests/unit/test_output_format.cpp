// Output-format tracking: announcements, default and host channel maps, rejections, one frame
// after another on the same instance.
#include "dec/output.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

using Map = std::vector<uint32_t>;

const uint32_t kSwapped[] = {2, 1};
const uint32_t kMono[] = {7};
const uint32_t kSixHost[] = {1, 2, 7, 6, 4, 5};

// One call and its outcome: 0x200 announces a new format, 0 means nothing to announce, 1 rejects
// the frame. For a rejection map and host go unchecked, since the whole record is compared with
// its earlier copy instead.
struct Frame {
  uint32_t rate, channels;
  int result;    // expected
  Map map;       // expected outputFormat.channelMap[0..channels)
  uint32_t host; // expected mapFromHost
};

struct Script {
  const char *name;
  LayoutTable table;
  std::vector<Frame> frames;
};

// maxChannels is kept apart from the layouts, so a test can cover a count and still give no layout
// for it. With maxChannels 6 and an entry for 2, six channels find no host layout and fall back to
// the default; with maxChannels 2 they are rejected. The table stores the pointers, so the arrays
// must outlive it.
LayoutTable table(uint32_t maxChannels, std::initializer_list<std::pair<int, const uint32_t *>> l) {
  LayoutTable t = {maxChannels, {}};
  for (const auto &entry : l) t.layouts[entry.first] = entry.second;
  return t;
}

TEST(TrackOutputFormat, Scripts) {
  const Script scripts[] = {
      {"stereo, then the same again",
       table(0, {}),
       {{44100, 2, 0x200, {0, 0}, 0}, {44100, 2, 0, {0, 0}, 0}}},
      {"six channels get the default layout, stereo keeps its first two codes",
       table(0, {}),
       {{48000, 6, 0x200, {7, 1, 2, 4, 5, 6}, 0}, {48000, 2, 0x200, {7, 1}, 0}}},
      {"seven channels keep the map", table(0, {}), {{48000, 7, 0x200, {0, 0, 0, 0, 0, 0, 0}, 0}}},
      {"rate change alone",
       table(0, {}),
       {{44100, 6, 0x200, {7, 1, 2, 4, 5, 6}, 0}, {32000, 6, 0x200, {7, 1, 2, 4, 5, 6}, 0}}},
      {"no channels: never announced", table(0, {}), {{8000, 0, 0, {}, 0}}},
      {"host layout for stereo",
       table(2, {{2, kSwapped}}),
       {{44100, 2, 0x200, {2, 1}, 1}, {44100, 2, 0, {2, 1}, 1}}},
      {"more channels than the table covers", table(2, {{2, kSwapped}}), {{44100, 6, 1, {}, 0}}},
      // A host map in force describes its channel count only: a new count consults the table.
      {"new count beyond the table while a host map is in force",
       table(2, {{2, kSwapped}}),
       {{44100, 2, 0x200, {2, 1}, 1}, {44100, 6, 1, {2, 1}, 1}}},
      {"new count with a host layout",
       table(2, {{1, kMono}, {2, kSwapped}}),
       {{48000, 2, 0x200, {2, 1}, 1}, {44100, 1, 0x200, {7}, 1}}},
      {"new count without a host layout falls back to the default",
       table(6, {{2, kSwapped}}),
       {{48000, 2, 0x200, {2, 1}, 1}, {48000, 6, 0x200, {7, 1, 2, 4, 5, 6}, 0}}},
      {"table without a six-channel layout",
       table(6, {}),
       {{48000, 6, 0x200, {7, 1, 2, 4, 5, 6}, 0}}},
      {"host six-channel layout",
       table(8, {{6, kSixHost}}),
       {{48000, 6, 0x200, {1, 2, 7, 6, 4, 5}, 1}}},
      {"table above nine channels is bounded by the frame",
       table(0xFFFFFFFFu, {{2, kSwapped}}),
       {{44100, 8, 0x200, {7, 8, 9, 10, 11, 4, 5, 6}, 0}, {44100, 2, 0x200, {2, 1}, 1}}},
  };
  // Each script has one instance for all its frames, starting from zero, so a frame is judged
  // against the format the earlier ones left. In the first script 44100 Hz stereo differs from the
  // zeroed record and is announced; the repeat is not.
  for (const Script &s : scripts) {
    SCOPED_TRACE(s.name);
    AACDecInstance dec;
    std::memset(&dec, 0, sizeof dec);
    dec.depth = 16;
    dec.hostLayouts = s.table;
    for (size_t i = 0; i < s.frames.size(); i++) {
      const Frame &f = s.frames[i];
      SCOPED_TRACE(i);
      // Copied before the call so that a rejection can be compared byte for byte, map and host
      // flag included.
      const OutputFormat before = dec.outputFormat;
      dec.frameInfo.sampleRate = f.rate;
      dec.frameInfo.channels = f.channels;
      EXPECT_EQ(track_output_format(&dec), f.result);
      const OutputFormat &o = dec.outputFormat;
      if (f.result == 1) {
        EXPECT_EQ(std::memcmp(&before, &o, sizeof o), 0) << "a rejection changes nothing";
        continue;
      }
      // Holds for frames that announce nothing too. Stereo without a host layout writes no codes,
      // so after six channels it shows the leftover {7, 1}.
      EXPECT_EQ(Map(o.channelMap, o.channelMap + f.channels), f.map);
      EXPECT_EQ(o.mapFromHost, f.host);
      if (f.result == 0x200) {
        EXPECT_EQ(o.sampleRate, f.rate);
        EXPECT_EQ(o.channels, f.channels);
        EXPECT_EQ(o.width, 16u);
        EXPECT_EQ(o.depth, 16u);
        EXPECT_EQ(o.marker, 1u);
        // announcedMap has to match the map the record now holds, for as many entries as the frame
        // has channels.
        EXPECT_EQ(Map(dec.announcedMap, dec.announcedMap + f.channels), f.map);
      }
    }
  }
}

TEST(TrackOutputFormat, HostRecordAndDepth) {
  AACDecInstance dec;
  std::memset(&dec, 0, sizeof dec);
  dec.depth = 16;
  dec.frameInfo.sampleRate = 48000;
  dec.frameInfo.channels = 6;
  ASSERT_EQ(track_output_format(&dec), 0x200);
  // The record as read back announces nothing; a different host map does, and the default
  // layout replaces it while no reorder is asked for.
  const OutputFormat read = dec.outputFormat;
  EXPECT_EQ(track_output_format(&dec), 0);
  // Channel 0 held 7, so 3 differs from the announced map and triggers an announcement; with
  // mapFromHost 0 the call puts 7 back, which the memcmp confirms.
  dec.outputFormat.channelMap[0] = 3;
  EXPECT_EQ(track_output_format(&dec), 0x200);
  EXPECT_EQ(std::memcmp(&dec.outputFormat, &read, sizeof read), 0);
  // The depth delivered is part of the format.
  dec.depth = 24;
  EXPECT_EQ(track_output_format(&dec), 0x200);
  EXPECT_EQ(dec.outputFormat.width, 24u);
  EXPECT_EQ(dec.outputFormat.depth, 24u);
  EXPECT_EQ(track_output_format(&dec), 0);
  // Fields the stage does not own are left alone.
  dec.outputFormat.reserved = 0xABCD;
  dec.outputFormat.tail[3] = 0x1234;
  // The rate change makes the stage rewrite the record; without it the call would announce nothing
  // and the two fields would prove little.
  dec.frameInfo.sampleRate = 44100;
  EXPECT_EQ(track_output_format(&dec), 0x200);
  EXPECT_EQ(dec.outputFormat.reserved, 0xABCDu);
  EXPECT_EQ(dec.outputFormat.tail[3], 0x1234u);
}

} // namespace
