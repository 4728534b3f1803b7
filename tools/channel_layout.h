// Channel positions: the decoder's position codes, WAV order and WAV channel masks.
#ifndef AACDEC_CHANNEL_LAYOUT_H
#define AACDEC_CHANNEL_LAYOUT_H

#include "aacd_types.h"

#include <cstdint>
#include <string>
#include <vector>

namespace aacdec {

const uint32_t kMaxChannels = 8;

// The channels of a stream as written to the output.
struct ChannelLayout {
  uint32_t channels = 0;
  uint32_t wavMask = 0; // WAVEFORMATEXTENSIBLE dwChannelMask; 0 when unknown
  std::string names;    // e.g. "L R C LFE Ls Rs"
  // For each output channel, the index of the decoded channel it takes.
  std::vector<uint32_t> source;
  std::string describe() const; // "2 channels (L R)"
};

// The table handed to the decoder (parameter 8): for every channel count with a known
// layout, the position codes in WAV order.
LayoutTable wav_layout_table();

// How the channels of a decoded format reach WAV order. `format` is the record read through
// parameter 513 after a format change: with mapFromHost 1 the decoder delivers channelMap
// order, otherwise the core's own order for the channel count.
ChannelLayout wav_layout_for(const OutputFormat &format);

} // namespace aacdec

#endif
