// aacddec: an audio decoder element over libaacd_wrap.so.
#ifndef GST_AACDDEC_H
#define GST_AACDDEC_H

#include "codec.h"

#include <gst/audio/gstaudiodecoder.h>
#include <gst/gst.h>

G_BEGIN_DECLS

#define GST_TYPE_AACD_DEC (gst_aacd_dec_get_type())
G_DECLARE_FINAL_TYPE(GstAacdDec, gst_aacd_dec, GST, AACD_DEC, GstAudioDecoder)

GST_ELEMENT_REGISTER_DECLARE(aacddec);

G_END_DECLS

#endif
