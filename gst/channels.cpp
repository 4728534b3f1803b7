#include "channels.h"

namespace {

// Position codes of the library and, for each channel count, the codes in GStreamer's order
// (the order of GstAudioChannelPosition, which is also WAV's):
//   1: C (mono)
//   2: L 1, R 2
//   3: L 1, R 2, C 7
//   4: L 8, R 9, C 7, Cs 3                 (8/9 are the front pair of a C + L/R + Cs layout)
//   5: L 1, R 2, C 7, Ls 4, Rs 5
//   6: L 1, R 2, C 7, LFE 6, Ls 4, Rs 5
const uint32_t kMono[] = {7};
const uint32_t kStereo[] = {1, 2};
const uint32_t kThree[] = {1, 2, 7};
const uint32_t kFour[] = {8, 9, 7, 3};
const uint32_t kFive[] = {1, 2, 7, 4, 5};
const uint32_t kSix[] = {1, 2, 7, 6, 4, 5};

GstAudioChannelPosition position_of(uint32_t code, guint channels) {
  switch (code) {
  case 1:
  case 8:
    return GST_AUDIO_CHANNEL_POSITION_FRONT_LEFT;
  case 2:
  case 9:
    return GST_AUDIO_CHANNEL_POSITION_FRONT_RIGHT;
  case 3:
    return GST_AUDIO_CHANNEL_POSITION_REAR_CENTER;
  case 4:
    return GST_AUDIO_CHANNEL_POSITION_REAR_LEFT;
  case 5:
    return GST_AUDIO_CHANNEL_POSITION_REAR_RIGHT;
  case 6:
    return GST_AUDIO_CHANNEL_POSITION_LFE1;
  case 7:
    return channels == 1 ? GST_AUDIO_CHANNEL_POSITION_MONO
                         : GST_AUDIO_CHANNEL_POSITION_FRONT_CENTER;
  default:
    return GST_AUDIO_CHANNEL_POSITION_INVALID;
  }
}

GstAudioFormat format_for(guint depth) {
  switch (depth) {
  case 24:
    return GST_AUDIO_FORMAT_S24LE;
  case 32:
    return GST_AUDIO_FORMAT_S32LE;
  default:
    return GST_AUDIO_FORMAT_S16LE;
  }
}

} // namespace

LayoutTable aacd_gst_layout_table(void) {
  LayoutTable table = {};
  table.maxChannels = AACD_GST_MAX_CHANNELS;
  table.layouts[1] = kMono;
  table.layouts[2] = kStereo;
  table.layouts[3] = kThree;
  table.layouts[4] = kFour;
  table.layouts[5] = kFive;
  table.layouts[6] = kSix;
  return table;
}

gboolean aacd_gst_audio_info(const OutputFormat *format, guint depth, GstAudioInfo *info,
                             gboolean *reorder, GstAudioChannelPosition *from,
                             GstAudioChannelPosition *to) {
  const guint channels = format->channels;
  *reorder = FALSE;
  if (channels == 0 || channels > AACD_GST_MAX_CHANNELS || format->sampleRate == 0) return FALSE;
  // Without our layout in force the library delivers the channels of 1 and 2 in the order of
  // the table above and announces its own order for more.
  const uint32_t *codes = format->mapFromHost == 1 || channels > 2
                              ? format->channelMap
                              : aacd_gst_layout_table().layouts[channels];
  guint64 seen = 0;
  gboolean known = TRUE;
  for (guint i = 0; i < channels; ++i) {
    from[i] = position_of(codes[i], channels);
    const guint64 bit = from[i] >= 0 ? 1ull << from[i] : from[i] == GST_AUDIO_CHANNEL_POSITION_MONO;
    if (bit == 0 || (seen & bit) != 0) known = FALSE;
    seen |= bit;
  }
  gst_audio_info_init(info);
  if (!known) {
    gst_audio_info_set_format(info, format_for(depth), format->sampleRate, channels, NULL);
    for (guint i = 0; i < channels; ++i) info->position[i] = GST_AUDIO_CHANNEL_POSITION_NONE;
    info->flags = GstAudioFlags(info->flags | GST_AUDIO_FLAG_UNPOSITIONED);
    return TRUE;
  }
  for (guint i = 0; i < channels; ++i) to[i] = from[i];
  gst_audio_channel_positions_to_valid_order(to, channels);
  for (guint i = 0; i < channels; ++i) *reorder = *reorder || to[i] != from[i];
  gst_audio_info_set_format(info, format_for(depth), format->sampleRate, channels, to);
  return TRUE;
}
