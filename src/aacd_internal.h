/* Functions shared between the library's units; none is exported. */
#ifndef AACD_INTERNAL_H
#define AACD_INTERNAL_H

#include "aacd_codes.h"
#include "aacd_types.h"

/* buf: staging of host input. */
uint32_t InputBufHandle(InnerBuf *inner, const uint8_t *src, uint32_t len, uint32_t *consumed,
                        uint32_t framed);
int ResetInnerBuf(InnerBuf *inner, uint32_t capacity, uint32_t threshold);

/* dec: bit reader over staged bytes. */
void bs_readinit(AACDecInstance *dec, const uint8_t *start, uint32_t length);
uint32_t bs_look_bits(AACDecInstance *dec, int n);
uint32_t bs_read_bits(AACDecInstance *dec, int n);
int bs_byte_align(AACDecInstance *dec);

/* dec: header parsers. Negative on rejection. */
enum {
  /* No acceptable header within the search limits. */
  AACD_ADTS_NOT_FOUND = -1,
  /* A syncword whose header (7 bytes, 9 with crc_check) runs past the staged bytes: the frame
   * has not fully arrived. headerBits / 8 is then the offset of that syncword's first byte;
   * the bytes before it may be consumed, the syncword and what follows must stay staged. */
  AACD_ADTS_CUT_OFF = -2,
  /* The ADIF program config array could not be allocated. */
  AACD_ADIF_NO_MEMORY = -3,
};
int get_adts_header(AACDecInstance *dec, HeaderInfo *header);
int get_adif_header(AACDecInstance *dec, HeaderInfo *header);
int get_prog_config(AACDecInstance *dec, ProgConfig *config);
void get_ele_list(AACDecInstance *dec, EleList *list, int withFlags);

/* dec: stream start-up and format detection. */
int initAACDec(AACDecInstance *dec);
int seek_sync(AACDecInstance *dec);
int get_samplerate_channel(AACDecInstance *dec, CoreConfig *config);
void setup_raw_stream(AACDecInstance *dec);

/* dec: default channel layouts by channel count, and PCM packing. */
extern const uint32_t *const aacd_channel_layouts[9];
/* Packs the core's words into samples of dec->depth bits, in place when output == input. */
void sample_32_to_16(AACDecInstance *dec, const int32_t *input, void *output, int samples,
                     int channels);

/* wrap: output-format tracking. */
int track_output_format(AACDecInstance *dec);

#endif
