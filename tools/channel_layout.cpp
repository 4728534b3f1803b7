#include "channel_layout.h"

namespace aacdec {

namespace {

// Position codes of the decoder, and the order in which the core delivers the channels of
// each count (count 7 has no default layout):
//   1: C              7
//   2: L R            1 2
//   3: C L R          7 1 2
//   4: C L R Cs       7 8 9 3        (8/9: front left/right of a C + L/R + Cs layout)
//   5: C L R Ls Rs    7 1 2 4 5
//   6: C L R Ls Rs LFE            7 1 2 4 5 6
//   8: C Lc Rc L R Ls Rs LFE      7 8 9 10 11 4 5 6   (8/9: left/right of centre,
//                                                      10/11: front left/right)
// WAV order follows the bit order of the channel mask. Each row below lists, in WAV order,
// the position code and the WAV speaker bit:
//   1: C 7 (FC 0x4)
//   2: L 1 (FL 0x1), R 2 (FR 0x2)                                           mask 0x3
//   3: L 1, R 2, C 7 (FC 0x4)                                               mask 0x7
//   4: L 8, R 9, C 7, Cs 3 (BC 0x100)                                       mask 0x107
//   5: L 1, R 2, C 7, Ls 4 (BL 0x10), Rs 5 (BR 0x20)                        mask 0x37
//   6: L 1, R 2, C 7, LFE 6 (LFE 0x8), Ls 4, Rs 5                           mask 0x3F
//   8: L 10, R 11, C 7, LFE 6, Ls 4, Rs 5, Lc 8 (FLC 0x40), Rc 9 (FRC 0x80)  mask 0xFF
// These masks are the ones FFmpeg gives AAC channel configurations 1-7 (5.0 and 5.1 with
// back surrounds, 7.1 wide).
struct Speaker {
  uint32_t code;
  uint32_t bit;
  const char *name;
};

struct WavLayout {
  uint32_t channels;
  uint32_t delivery[kMaxChannels]; // the core's order, as position codes
  Speaker wav[kMaxChannels];       // WAV order
};

constexpr Speaker kL = {1, 0x1, "L"};
constexpr Speaker kR = {2, 0x2, "R"};
constexpr Speaker kC = {7, 0x4, "C"};
constexpr Speaker kLfe = {6, 0x8, "LFE"};
constexpr Speaker kLs = {4, 0x10, "Ls"};
constexpr Speaker kRs = {5, 0x20, "Rs"};
constexpr Speaker kCs = {3, 0x100, "Cs"};

constexpr WavLayout kWavLayouts[] = {
    {1, {7}, {kC}},
    {2, {1, 2}, {kL, kR}},
    {3, {7, 1, 2}, {kL, kR, kC}},
    {4, {7, 8, 9, 3}, {{8, 0x1, "L"}, {9, 0x2, "R"}, kC, kCs}},
    {5, {7, 1, 2, 4, 5}, {kL, kR, kC, kLs, kRs}},
    {6, {7, 1, 2, 4, 5, 6}, {kL, kR, kC, kLfe, kLs, kRs}},
    {8,
     {7, 8, 9, 10, 11, 4, 5, 6},
     {{10, 0x1, "L"}, {11, 0x2, "R"}, kC, kLfe, kLs, kRs, {8, 0x40, "Lc"}, {9, 0x80, "Rc"}}},
};

// Position codes in WAV order, indexed by channel count; static so the decoder may keep
// pointers into them for as long as it decodes.
struct WavCodes {
  uint32_t codes[kMaxChannels + 1][kMaxChannels] = {};
  WavCodes() {
    for (const auto &layout : kWavLayouts) {
      for (uint32_t i = 0; i < layout.channels; ++i) codes[layout.channels][i] = layout.wav[i].code;
    }
  }
};

const WavCodes &wav_codes() {
  static const WavCodes codes;
  return codes;
}

const WavLayout *find_layout(uint32_t channels) {
  for (const auto &layout : kWavLayouts) {
    if (layout.channels == channels) return &layout;
  }
  return nullptr;
}

int index_of(const uint32_t *codes, uint32_t count, uint32_t code) {
  for (uint32_t i = 0; i < count; ++i) {
    if (codes[i] == code) return int(i);
  }
  return -1;
}

ChannelLayout unknown_layout(uint32_t channels) {
  ChannelLayout layout;
  layout.channels = channels;
  for (uint32_t i = 0; i < channels; ++i) {
    layout.source.push_back(i);
    layout.names += (i ? " " : "") + std::to_string(i + 1);
  }
  return layout;
}

} // namespace

std::string ChannelLayout::describe() const {
  return std::to_string(channels) + (channels == 1 ? " channel (" : " channels (") + names + ")";
}

LayoutTable wav_layout_table() {
  LayoutTable table = {};
  table.maxChannels = kMaxChannels;
  for (const auto &layout : kWavLayouts)
    table.layouts[layout.channels] = wav_codes().codes[layout.channels];
  return table;
}

ChannelLayout wav_layout_for(const OutputFormat &format) {
  const uint32_t n = format.channels;
  const WavLayout *wav = find_layout(n);
  if (wav == nullptr) return unknown_layout(n);
  const uint32_t *delivered = format.mapFromHost == 1 ? format.channelMap : wav->delivery;
  ChannelLayout layout;
  layout.channels = n;
  for (uint32_t i = 0; i < n; ++i) {
    int from = index_of(delivered, n, wav->wav[i].code);
    if (from < 0) return unknown_layout(n);
    layout.source.push_back(uint32_t(from));
    layout.wavMask |= wav->wav[i].bit;
    layout.names += std::string(i ? " " : "") + wav->wav[i].name;
  }
  return layout;
}

} // namespace aacdec
