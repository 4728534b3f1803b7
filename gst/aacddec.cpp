// aacddec: decodes ADTS, ADIF, raw AAC (with its codec_data) and LOAS to interleaved PCM
// through libaacd_wrap.so, following the library's host contract: host buffers in, one frame per
// call, the consumed counter, calls without input to drain, the output format read back whenever
// it changes. LOAS is read here (aacdec's reader) into access units and their configuration.
#include "aacddec.h"

#include "channels.h"
#include "latm.h"

#include <string.h>

GST_DEBUG_CATEGORY_STATIC(aacddec_debug);
#define GST_CAT_DEFAULT aacddec_debug

namespace {

const char kDefaultLibrary[] = "libaacd_wrap.so";
const guint kDefaultDepth = 16;
// Calls in a row that neither take input, use staged bytes nor give PCM before the instance is
// taken to be stuck on bytes it cannot use and is reset; such calls repeat exactly.
const guint kStallLimit = 2;
// Stall resets for one input buffer or one drain beyond which the library is taken not to keep
// its contract: each reset leaves nothing staged, so new bytes always go in after one.
const guint kResetLimit = 2;

enum { PROP_0, PROP_DEPTH, PROP_LIBRARY, PROP_FAILED_FRAMES, PROP_CONCEALED_FRAMES };

enum class Step { Go, End, Stop };

} // namespace

struct _GstAacdDec {
  GstAudioDecoder parent;

  guint depthSetting; // property; read when the stream is set up
  char *library;      // property; read when the element opens

  AacdCodec codec;
  AACDecInstance *instance;

  // The stream the instance was set up for. The instance points at the codec data.
  uint32_t streamFormat;
  gboolean framed;
  guint depth;
  GBytes *codecData;
  aacdec::LoasReader *loas; // LOAS input: the access units and their configuration
  LayoutTable layouts;
  guint8 *output;
  guint outputSize;

  gboolean announced;  // the library has announced a format
  gboolean haveFormat; // `format` and `info` describe the PCM last delivered
  OutputFormat format; // as last read from the library
  GstAudioInfo info;   // what that PCM is in GStreamer terms
  gboolean reorder;    // the library's channel order is not GStreamer's
  GstAudioChannelPosition from[8], to[8];
  gboolean haveNegotiated;
  GstAudioInfo negotiated; // the output format last set on the source pad

  // Decoded PCM of one format not yet pushed. It finishes the input buffers taken so far at the
  // end of the current one: unframed input may give several frames or none for a buffer.
  GstBuffer *held;
  GstAudioInfo heldInfo;
  guint pending; // input buffers not yet finished

  guint stalled;
  guint resets; // stall resets within one input buffer or drain
  guint invalidRun;
  guint64 failedFrames;    // frames the library could not decode or does not support
  guint64 concealedFrames; // frames it decoded to no samples
};

G_DEFINE_TYPE(GstAacdDec, gst_aacd_dec, GST_TYPE_AUDIO_DECODER);
GST_ELEMENT_REGISTER_DEFINE(aacddec, "aacddec", GST_RANK_NONE, GST_TYPE_AACD_DEC);

static GstStaticPadTemplate sink_template =
    GST_STATIC_PAD_TEMPLATE("sink", GST_PAD_SINK, GST_PAD_ALWAYS,
                            GST_STATIC_CAPS("audio/mpeg, mpegversion = (int) { 2, 4 }, "
                                            "stream-format = (string) { adts, adif, raw, loas }"));

static GstStaticPadTemplate src_template = GST_STATIC_PAD_TEMPLATE(
    "src", GST_PAD_SRC, GST_PAD_ALWAYS,
    GST_STATIC_CAPS("audio/x-raw, format = (string) { S16LE, S24LE, S32LE }, "
                    "layout = (string) interleaved, rate = (int) [ 7350, 96000 ], "
                    "channels = (int) [ 1, " G_STRINGIFY(AACD_GST_MAX_CHANNELS) " ]"));

namespace {

void drop_held(GstAacdDec *self) {
  gst_clear_buffer(&self->held);
}

void release_instance(GstAacdDec *self) {
  if (self->instance != NULL) self->codec.destroy(self->instance);
  self->instance = NULL;
  g_clear_pointer(&self->output, g_free);
}

void destroy_instance(GstAacdDec *self) {
  drop_held(self);
  release_instance(self);
  g_clear_pointer(&self->codecData, g_bytes_unref);
  delete self->loas;
  self->loas = NULL;
}

void count(GstAacdDec *self, guint64 *counter) {
  GST_OBJECT_LOCK(self);
  ++*counter;
  GST_OBJECT_UNLOCK(self);
}

// Creates the instance and hands it the stream's settings; FALSE with an element error posted.
gboolean create_instance(GstAacdDec *self) {
  char *line = NULL;
  self->instance = aacd_codec_create(&self->codec, &line);
  if (line != NULL && *line != '\0') GST_INFO_OBJECT(self, "library: %s", line);
  g_free(line);
  if (self->instance == NULL) {
    GST_ELEMENT_ERROR(self, LIBRARY, INIT, (NULL), ("the library could not create a decoder"));
    return FALSE;
  }
  uint32_t size = 0;
  self->codec.getPara(self->instance, PARAM_OUTPUT_BUFFER_SIZE, &size);
  self->outputSize = MAX(size, (uint32_t)AACD_OUTPUT_BUFFER_SIZE);
  self->output = static_cast<guint8 *>(g_malloc0(self->outputSize));

  GST_OBJECT_LOCK(self);
  self->depth = self->depthSetting;
  GST_OBJECT_UNLOCK(self);
  uint32_t format = self->streamFormat, framed = self->framed ? 1 : 0, depth = self->depth;
  self->layouts = aacd_gst_layout_table();
  AACDecInstance *dec = self->instance;
  gboolean ok = self->codec.setPara(dec, PARAM_STREAM_FORMAT, &format) == AACDEC_OK &&
                self->codec.setPara(dec, PARAM_FRAMED_INPUT, &framed) == AACDEC_OK &&
                self->codec.setPara(dec, PARAM_LAYOUT_TABLE, &self->layouts) == AACDEC_OK &&
                self->codec.setPara(dec, PARAM_DEPTH, &depth) == AACDEC_OK;
  if (ok && self->codecData != NULL) {
    gsize bytes = 0;
    struct {
      uint32_t size;
      const void *bytes;
    } codecData;
    codecData.bytes = g_bytes_get_data(self->codecData, &bytes);
    codecData.size = uint32_t(bytes);
    ok = self->codec.setPara(dec, PARAM_CODEC_DATA, &codecData) == AACDEC_OK;
  }
  if (!ok) {
    GST_ELEMENT_ERROR(self, LIBRARY, SETTINGS, (NULL),
                      ("the library refuses the stream's settings (depth %u)", self->depth));
    return FALSE;
  }
  self->announced = FALSE;
  self->haveFormat = FALSE;
  self->stalled = 0;
  self->invalidRun = 0;
  return TRUE;
}

// Drops the bytes staged in the instance; one whose reset fails is made anew.
gboolean reset_instance(GstAacdDec *self) {
  self->stalled = 0;
  self->invalidRun = 0;
  if (self->instance == NULL || self->codec.reset(self->instance) == AACDEC_OK) return TRUE;
  GST_WARNING_OBJECT(self, "reset failed; making a new decoder");
  release_instance(self);
  return create_instance(self);
}

GstFlowReturn push_held(GstAacdDec *self, gboolean lastOfInput) {
  GstAudioDecoder *dec = GST_AUDIO_DECODER(self);
  if (!self->haveNegotiated || !gst_audio_info_is_equal(&self->heldInfo, &self->negotiated)) {
    GST_DEBUG_OBJECT(self, "output format %d Hz, %d channels, %d bits",
                     GST_AUDIO_INFO_RATE(&self->heldInfo), GST_AUDIO_INFO_CHANNELS(&self->heldInfo),
                     GST_AUDIO_INFO_WIDTH(&self->heldInfo));
    // Negotiated at once: left to the base class, the new caps would follow the first buffer
    // of the new format when PCM of the old one went out from the same input buffer.
    if (!gst_audio_decoder_set_output_format(dec, &self->heldInfo) ||
        !gst_audio_decoder_negotiate(dec)) {
      drop_held(self);
      return GST_FLOW_NOT_NEGOTIATED;
    }
    self->negotiated = self->heldInfo;
    self->haveNegotiated = TRUE;
  }
  GstBuffer *buffer = self->held;
  self->held = NULL;
  // PCM of another format follows from the same input: this part goes out on its own.
  if (!lastOfInput && self->pending > 0) return gst_audio_decoder_finish_subframe(dec, buffer);
  const guint frames = MAX(self->pending, 1u);
  self->pending = 0;
  return gst_audio_decoder_finish_frame(dec, buffer, frames);
}

// Takes one block of PCM: the output format is read before each, since whether the library
// delivers our layout is settled when it packs a frame, which may come after the announcement.
GstFlowReturn take_pcm(GstAacdDec *self, const guint8 *pcm, uint32_t length) {
  OutputFormat format = {};
  self->codec.getPara(self->instance, PARAM_OUTPUT_FORMAT, &format);
  if (!self->haveFormat || memcmp(&format, &self->format, sizeof format) != 0) {
    self->format = format;
    self->haveFormat = aacd_gst_audio_info(&format, self->depth, &self->info, &self->reorder,
                                           self->from, self->to);
    if (!self->haveFormat) {
      GST_ELEMENT_ERROR(
          self, STREAM, DECODE, (NULL),
          ("unusable output format: %u Hz, %u channels", format.sampleRate, format.channels));
      return GST_FLOW_ERROR;
    }
  }
  const guint frameBytes = GST_AUDIO_INFO_BPF(&self->info);
  if (length % frameBytes != 0) {
    GST_WARNING_OBJECT(self, "dropping %u bytes of PCM: not whole sample frames", length);
    return GST_FLOW_OK;
  }
  GstBuffer *buffer = gst_buffer_new_allocate(NULL, length, NULL);
  gst_buffer_fill(buffer, 0, pcm, length);
  if (self->reorder)
    gst_audio_buffer_reorder_channels(buffer, GST_AUDIO_INFO_FORMAT(&self->info),
                                      GST_AUDIO_INFO_CHANNELS(&self->info), self->from, self->to);
  if (self->held != NULL && gst_audio_info_is_equal(&self->info, &self->heldInfo)) {
    self->held = gst_buffer_append(self->held, buffer);
    return GST_FLOW_OK;
  }
  GstFlowReturn flow = GST_FLOW_OK;
  if (self->held != NULL) flow = push_held(self, FALSE);
  if (flow != GST_FLOW_OK) {
    gst_buffer_unref(buffer);
    return flow;
  }
  self->held = buffer;
  self->heldInfo = self->info;
  return GST_FLOW_OK;
}

// A frame that gave no PCM, under the base class's error policy (max-errors).
GstFlowReturn report_frame(GstAacdDec *self, guint64 *counter, const char *what) {
  count(self, counter);
  const char *name = self->codec.lastError ? self->codec.lastError(self->instance) : NULL;
  GstFlowReturn flow = GST_FLOW_OK;
  GST_AUDIO_DECODER_ERROR(self, 1, STREAM, DECODE, (NULL),
                          ("%s%s%s", what, name ? ": " : "", name ? name : ""), flow);
  return flow;
}

gboolean note_progress(GstAacdDec *self, gboolean progressed) {
  if (progressed) {
    self->stalled = 0;
    return TRUE;
  }
  if (++self->stalled < kStallLimit) return TRUE;
  GST_DEBUG_OBJECT(self, "no progress: dropping the staged bytes");
  if (++self->resets > kResetLimit) return FALSE;
  return reset_instance(self);
}

// One decode call. *flow carries what the downstream push or the error policy said.
Step call(GstAacdDec *self, const guint8 *src, uint32_t len, uint32_t *consumed,
          GstFlowReturn *flow) {
  int32_t *out = reinterpret_cast<int32_t *>(self->output);
  uint32_t outLen = 0;
  const uint32_t before = *consumed;
  const int result =
      self->codec.decode(self->instance, const_cast<guint8 *>(src), len, consumed, &out, &outLen);
  uint32_t usedStaged = 0;
  self->codec.getPara(self->instance, PARAM_CONSUMED_BYTES, &usedStaged);
  gboolean progressed = *consumed != before || usedStaged != 0 || outLen != 0;
  if (result != AACDEC_ERR_INVALID) self->invalidRun = 0;

  if (result == AACDEC_END_OF_STREAM) return Step::End;
  if (result == AACDEC_OK || result == AACDEC_FORMAT_CHANGED) {
    self->announced = self->announced || result == AACDEC_FORMAT_CHANGED;
    if (outLen == 0)
      *flow = report_frame(self, &self->concealedFrames, "frame decoded to no samples");
    else if (!self->announced || out == NULL || outLen > self->outputSize)
      GST_DEBUG_OBJECT(self, "dropping PCM before any announced format");
    else
      *flow = take_pcm(self, reinterpret_cast<const guint8 *>(out), outLen);
  } else if (result == AACDEC_ERR_FRAME) {
    *flow = report_frame(self, &self->failedFrames, "frame failed to decode");
  } else if (result == AACDEC_ERR_UNSUPPORTED) {
    *flow = report_frame(self, &self->failedFrames, "frame of another profile than LC");
  } else if (result == AACDEC_ERR_INVALID) {
    // A refused ADTS header skips one staged byte without counting it: progress, but never
    // for longer than the staged bytes.
    progressed = ++self->invalidRun <= AACD_STAGING_THRESHOLD;
  } else if (result != AACDEC_NEED_MORE_DATA) {
    const char *name = self->codec.lastError ? self->codec.lastError(self->instance) : NULL;
    GST_ELEMENT_ERROR(
        self, LIBRARY, FAILED, (NULL),
        ("decode failed with result %d%s%s", result, name ? ": " : "", name ? name : ""));
    *flow = GST_FLOW_ERROR;
    return Step::Stop;
  }
  if (*flow != GST_FLOW_OK) return Step::Stop;
  if (note_progress(self, progressed)) return Step::Go;
  GST_ELEMENT_ERROR(self, LIBRARY, FAILED, (NULL), ("the decoder makes no progress"));
  *flow = GST_FLOW_ERROR;
  return Step::Stop;
}

// Calls the library without input until it reports the end of the stream; the PCM is held.
GstFlowReturn drain_instance(GstAacdDec *self) {
  GstFlowReturn flow = GST_FLOW_OK;
  uint32_t consumed = 0;
  self->resets = 0;
  // Each call that goes on uses up staged bytes, of which there are never more than this.
  for (guint calls = 0; self->instance != NULL && calls <= AACD_STAGING_CAPACITY; ++calls) {
    const Step step = call(self, NULL, 0, &consumed, &flow);
    if (step != Step::Go) break;
  }
  return flow;
}

gboolean same_codec_data(GBytes *held, const std::vector<uint8_t> &bytes) {
  gsize size = 0;
  const void *data = held != NULL ? g_bytes_get_data(held, &size) : NULL;
  return data != NULL && size == bytes.size() && memcmp(data, bytes.data(), size) == 0;
}

// A new instance for another AudioSpecificConfig, once the one before has given all it holds.
GstFlowReturn set_up_for(GstAacdDec *self, const std::vector<uint8_t> &codecData) {
  const GstFlowReturn flow = drain_instance(self);
  release_instance(self);
  if (flow != GST_FLOW_OK) return flow;
  g_clear_pointer(&self->codecData, g_bytes_unref);
  self->codecData = g_bytes_new(codecData.data(), codecData.size());
  GST_INFO_OBJECT(self, "LATM configuration with an AudioSpecificConfig of %u bytes",
                  guint(codecData.size()));
  return create_instance(self) ? GST_FLOW_OK : GST_FLOW_ERROR;
}

// LOAS: each access unit goes to the library on its own, under the AudioSpecificConfig of the
// StreamMuxConfig before it.
GstFlowReturn decode_loas(GstAacdDec *self, const guint8 *data, gsize size) {
  aacdec::LoasReader &reader = *self->loas;
  reader.feed(data, size);
  GstFlowReturn flow = GST_FLOW_OK;
  aacdec::LatmUnit unit;
  while (flow == GST_FLOW_OK && reader.next(unit)) {
    const std::vector<uint8_t> &codecData = reader.parser().config().codecData;
    if (unit.configChanged && !same_codec_data(self->codecData, codecData))
      flow = set_up_for(self, codecData);
    if (self->instance == NULL) continue;
    self->resets = 0;
    uint32_t consumed = 0;
    const uint32_t len = uint32_t(unit.size);
    while (flow == GST_FLOW_OK && consumed < len &&
           call(self, unit.data, len, &consumed, &flow) == Step::Go) {
    }
  }
  if (flow == GST_FLOW_OK && !reader.parser().have_config() && reader.refused_frames() != 0) {
    GST_ELEMENT_ERROR(self, STREAM, CODEC_NOT_FOUND, (NULL),
                      ("%s", reader.parser().refusal().c_str()));
    return GST_FLOW_ERROR;
  }
  return flow;
}

GstFlowReturn drain(GstAacdDec *self) {
  GstFlowReturn flow = GST_FLOW_OK;
  if (self->loas != NULL) {
    self->loas->finish();
    flow = decode_loas(self, NULL, 0);
  }
  if (flow == GST_FLOW_OK) flow = drain_instance(self);
  if (flow != GST_FLOW_OK) return flow;
  if (self->held != NULL) return push_held(self, TRUE);
  if (self->pending != 0) {
    const guint frames = self->pending;
    self->pending = 0;
    return gst_audio_decoder_finish_frame(GST_AUDIO_DECODER(self), NULL, frames);
  }
  return GST_FLOW_OK;
}

uint32_t stream_format_code(const char *name) {
  if (g_strcmp0(name, "adts") == 0) return STREAM_ADTS;
  if (g_strcmp0(name, "adif") == 0) return STREAM_ADIF;
  if (g_strcmp0(name, "raw") == 0) return STREAM_RAW;
  return STREAM_AUTO;
}

} // namespace

static gboolean gst_aacd_dec_open(GstAudioDecoder *dec) {
  GstAacdDec *self = GST_AACD_DEC(dec);
  GST_OBJECT_LOCK(self);
  char *path = g_strdup(self->library != NULL ? self->library : kDefaultLibrary);
  GST_OBJECT_UNLOCK(self);
  char *error = NULL;
  const gboolean ok = aacd_codec_load(&self->codec, path, &error);
  if (ok && self->codec.versionInfo != NULL)
    GST_INFO_OBJECT(self, "%s: %s", path, self->codec.versionInfo());
  if (!ok) GST_ELEMENT_ERROR(self, LIBRARY, INIT, ("%s", error), (NULL));
  g_free(error);
  g_free(path);
  return ok;
}

static gboolean gst_aacd_dec_close(GstAudioDecoder *dec) {
  aacd_codec_unload(&GST_AACD_DEC(dec)->codec);
  return TRUE;
}

static gboolean gst_aacd_dec_start(GstAudioDecoder *dec) {
  GstAacdDec *self = GST_AACD_DEC(dec);
  self->haveNegotiated = FALSE;
  self->pending = 0;
  GST_OBJECT_LOCK(self);
  self->failedFrames = 0;
  self->concealedFrames = 0;
  GST_OBJECT_UNLOCK(self);
  return TRUE;
}

static gboolean gst_aacd_dec_stop(GstAudioDecoder *dec) {
  GstAacdDec *self = GST_AACD_DEC(dec);
  GST_INFO_OBJECT(self, "%" G_GUINT64_FORMAT " failed frames, %" G_GUINT64_FORMAT " concealed",
                  self->failedFrames, self->concealedFrames);
  if (self->loas != NULL)
    GST_INFO_OBJECT(self,
                    "LOAS: %" G_GUINT64_FORMAT " frames, %" G_GUINT64_FORMAT
                    " bytes passed over, %" G_GUINT64_FORMAT " damaged frames",
                    self->loas->frames(), self->loas->skipped_bytes(),
                    self->loas->damaged_frames());
  destroy_instance(self);
  return TRUE;
}

static gboolean gst_aacd_dec_set_format(GstAudioDecoder *dec, GstCaps *caps) {
  GstAacdDec *self = GST_AACD_DEC(dec);
  const GstStructure *s = gst_caps_get_structure(caps, 0);
  const char *formatName = gst_structure_get_string(s, "stream-format");
  // LOAS is raw access units to the library, with the configuration the stream carries.
  const gboolean loas = g_strcmp0(formatName, "loas") == 0;
  const uint32_t format = loas ? uint32_t(STREAM_RAW) : stream_format_code(formatName);
  gboolean framed = FALSE;
  gst_structure_get_boolean(s, "framed", &framed);
  GBytes *codecData = NULL;
  const GValue *value = gst_structure_get_value(s, "codec_data");
  if (value != NULL && G_VALUE_HOLDS(value, GST_TYPE_BUFFER)) {
    GstBuffer *buffer = gst_value_get_buffer(value);
    GstMapInfo map;
    if (buffer != NULL && gst_buffer_map(buffer, &map, GST_MAP_READ)) {
      if (map.size != 0) codecData = g_bytes_new(map.data, map.size);
      gst_buffer_unmap(buffer, &map);
    }
  }
  if (loas) g_clear_pointer(&codecData, g_bytes_unref);
  if (format == STREAM_AUTO || (format == STREAM_RAW && codecData == NULL && !loas)) {
    GST_WARNING_OBJECT(self, "refusing %" GST_PTR_FORMAT ": raw AAC needs codec_data", caps);
    if (codecData != NULL) g_bytes_unref(codecData);
    return FALSE;
  }
  // Raw access units arrive one per buffer: the library must not wait for more bytes. ADIF has
  // no frame boundaries a parser could keep to: the library stages it whatever it is told.
  if (format == STREAM_RAW) framed = TRUE;
  if (format == STREAM_ADIF) framed = FALSE;

  // LOAS keeps the configuration of its own frames, whatever the caps say.
  const gboolean sameCodecData =
      loas || (codecData == NULL && self->codecData == NULL) ||
      (codecData != NULL && self->codecData != NULL && g_bytes_equal(codecData, self->codecData));
  const gboolean live = self->instance != NULL || self->loas != NULL;
  if (live && format == self->streamFormat && framed == self->framed && sameCodecData &&
      loas == (self->loas != NULL)) {
    // A new rate or channel count in ADTS caps: the library follows the headers itself.
    if (codecData != NULL) g_bytes_unref(codecData);
    return TRUE;
  }
  GST_INFO_OBJECT(self, "setting up for %" GST_PTR_FORMAT, caps);
  if (live && drain(self) != GST_FLOW_OK)
    GST_DEBUG_OBJECT(self, "draining the previous stream did not complete");
  destroy_instance(self);
  self->streamFormat = format;
  self->framed = framed;
  self->codecData = codecData;
  self->pending = 0;
  // The instance for LOAS waits for the stream's first configuration.
  if (loas) self->loas = new aacdec::LoasReader();
  return loas || create_instance(self);
}

static GstFlowReturn gst_aacd_dec_handle_frame(GstAudioDecoder *dec, GstBuffer *buffer) {
  GstAacdDec *self = GST_AACD_DEC(dec);
  if (self->instance == NULL && self->loas == NULL) return GST_FLOW_NOT_NEGOTIATED;
  if (buffer == NULL) return drain(self);

  GstMapInfo map;
  if (!gst_buffer_map(buffer, &map, GST_MAP_READ)) {
    GST_ELEMENT_ERROR(self, STREAM, DECODE, (NULL), ("cannot map the input buffer"));
    return GST_FLOW_ERROR;
  }
  ++self->pending;
  self->resets = 0;
  GstFlowReturn flow = GST_FLOW_OK;
  if (self->loas != NULL) {
    flow = decode_loas(self, map.data, map.size);
  } else {
    uint32_t consumed = 0;
    const uint32_t len = uint32_t(MIN(map.size, (gsize)G_MAXUINT32));
    while (consumed < len && call(self, map.data, len, &consumed, &flow) == Step::Go) {
    }
  }
  gst_buffer_unmap(buffer, &map);
  if (flow != GST_FLOW_OK) return flow;

  if (self->held != NULL) return push_held(self, TRUE);
  // Framed input: every buffer is one frame, and one that gave nothing is dropped now, so
  // that the timestamps of the next stay their own. Unframed input, and LOAS, whose frames may
  // wait for the next to be trusted, wait for more bytes.
  if (!self->framed || self->loas != NULL) return GST_FLOW_OK;
  const guint frames = self->pending;
  self->pending = 0;
  return gst_audio_decoder_finish_frame(dec, NULL, frames);
}

static void gst_aacd_dec_flush(GstAudioDecoder *dec, gboolean hard) {
  GstAacdDec *self = GST_AACD_DEC(dec);
  GST_DEBUG_OBJECT(self, "%s flush", hard ? "hard" : "soft");
  drop_held(self);
  self->pending = 0;
  if (self->loas != NULL) self->loas->flush();
  reset_instance(self);
}

static void gst_aacd_dec_set_property(GObject *object, guint id, const GValue *value,
                                      GParamSpec *pspec) {
  GstAacdDec *self = GST_AACD_DEC(object);
  GST_OBJECT_LOCK(self);
  switch (id) {
  case PROP_DEPTH: {
    const guint depth = g_value_get_uint(value);
    if (depth == 16 || depth == 24 || depth == 32)
      self->depthSetting = depth;
    else
      g_warning("aacddec: depth %u is not one of 16, 24, 32", depth);
    break;
  }
  case PROP_LIBRARY:
    g_free(self->library);
    self->library = g_value_dup_string(value);
    break;
  default:
    G_OBJECT_WARN_INVALID_PROPERTY_ID(object, id, pspec);
    break;
  }
  GST_OBJECT_UNLOCK(self);
}

static void gst_aacd_dec_get_property(GObject *object, guint id, GValue *value, GParamSpec *pspec) {
  GstAacdDec *self = GST_AACD_DEC(object);
  GST_OBJECT_LOCK(self);
  switch (id) {
  case PROP_DEPTH:
    g_value_set_uint(value, self->depthSetting);
    break;
  case PROP_LIBRARY:
    g_value_set_string(value, self->library != NULL ? self->library : kDefaultLibrary);
    break;
  case PROP_FAILED_FRAMES:
    g_value_set_uint64(value, self->failedFrames);
    break;
  case PROP_CONCEALED_FRAMES:
    g_value_set_uint64(value, self->concealedFrames);
    break;
  default:
    G_OBJECT_WARN_INVALID_PROPERTY_ID(object, id, pspec);
    break;
  }
  GST_OBJECT_UNLOCK(self);
}

static void gst_aacd_dec_finalize(GObject *object) {
  GstAacdDec *self = GST_AACD_DEC(object);
  destroy_instance(self);
  g_free(self->library);
  G_OBJECT_CLASS(gst_aacd_dec_parent_class)->finalize(object);
}

static void gst_aacd_dec_class_init(GstAacdDecClass *klass) {
  GObjectClass *object = G_OBJECT_CLASS(klass);
  GstElementClass *element = GST_ELEMENT_CLASS(klass);
  GstAudioDecoderClass *decoder = GST_AUDIO_DECODER_CLASS(klass);
  GST_DEBUG_CATEGORY_INIT(aacddec_debug, "aacddec", 0, "AAC decoder over libaacd_wrap");

  object->set_property = gst_aacd_dec_set_property;
  object->get_property = gst_aacd_dec_get_property;
  object->finalize = gst_aacd_dec_finalize;
  const GParamFlags readWrite = GParamFlags(G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS);
  g_object_class_install_property(
      object, PROP_DEPTH,
      g_param_spec_uint("depth", "Depth", "Bits per output sample: 16, 24 or 32", 16, 32,
                        kDefaultDepth, GParamFlags(readWrite | GST_PARAM_MUTABLE_READY)));
  g_object_class_install_property(
      object, PROP_LIBRARY,
      g_param_spec_string("library", "Library",
                          "The codec library to load: a path, or a file name looked up along the "
                          "plugin's run path and the loader's",
                          kDefaultLibrary, readWrite));
  const GParamFlags readOnly = GParamFlags(G_PARAM_READABLE | G_PARAM_STATIC_STRINGS);
  g_object_class_install_property(
      object, PROP_FAILED_FRAMES,
      g_param_spec_uint64("failed-frames", "Failed frames",
                          "Frames the library could not decode or does not support", 0, G_MAXUINT64,
                          0, readOnly));
  g_object_class_install_property(object, PROP_CONCEALED_FRAMES,
                                  g_param_spec_uint64("concealed-frames", "Concealed frames",
                                                      "Frames the library decoded to no samples", 0,
                                                      G_MAXUINT64, 0, readOnly));

  gst_element_class_add_static_pad_template(element, &sink_template);
  gst_element_class_add_static_pad_template(element, &src_template);
  gst_element_class_set_static_metadata(
      element, "AAC-LC decoder (aacd)", "Codec/Decoder/Audio",
      "Decodes MPEG-2 and MPEG-4 AAC-LC (ADTS, ADIF, raw, LOAS) with libaacd_wrap",
      "aacd developers");

  decoder->open = gst_aacd_dec_open;
  decoder->close = gst_aacd_dec_close;
  decoder->start = gst_aacd_dec_start;
  decoder->stop = gst_aacd_dec_stop;
  decoder->set_format = gst_aacd_dec_set_format;
  decoder->handle_frame = gst_aacd_dec_handle_frame;
  decoder->flush = gst_aacd_dec_flush;
}

static void gst_aacd_dec_init(GstAacdDec *self) {
  self->depthSetting = kDefaultDepth;
  GstAudioDecoder *dec = GST_AUDIO_DECODER(self);
  gst_audio_decoder_set_needs_format(dec, TRUE);
  gst_audio_decoder_set_drainable(dec, TRUE);
  GST_PAD_SET_ACCEPT_TEMPLATE(GST_AUDIO_DECODER_SINK_PAD(dec));
}
