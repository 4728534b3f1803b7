// Channel positions: the library's position codes and GStreamer's positions.
#ifndef GST_AACD_CHANNELS_H
#define GST_AACD_CHANNELS_H

#include "aacd_types.h"

#include <gst/audio/audio.h>

G_BEGIN_DECLS

// The most channels the library decodes (channel configurations 1 to 6).
#define AACD_GST_MAX_CHANNELS 6

// The table handed to the library (parameter 8): for every channel count the core decodes, the
// position codes in GStreamer's channel order, so that the samples need no reordering.
LayoutTable aacd_gst_layout_table(void);

// The audio info of the PCM the library delivers for `format` at `depth` bits. When the
// library's order is not GStreamer's, *reorder is TRUE and from/to give the positions for
// gst_audio_reorder_channels; channels without a known position come out unpositioned.
gboolean aacd_gst_audio_info(const OutputFormat *format, guint depth, GstAudioInfo *info,
                             gboolean *reorder, GstAudioChannelPosition *from,
                             GstAudioChannelPosition *to);

G_END_DECLS

#endif
