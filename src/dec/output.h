/* The PCM output: the default channel layouts, the output format announced to the host and its
 * channel map, and the packing of the core's words into samples of that format. */
#ifndef AACD_DEC_OUTPUT_H
#define AACD_DEC_OUTPUT_H

#include "aacd_types.h"

/* The most channels a frame may have: OutputFormat.channelMap holds eight. */
enum { AACD_MAX_OUTPUT_CHANNELS = 8 };

/* Position codes of each channel count in the order the core delivers them; NULL for 0 and 7. */
extern const uint32_t *const aacd_channel_layouts[AACD_MAX_OUTPUT_CHANNELS + 1];

/* Whether n channels have a default layout, as every count a host may set has. */
bool has_default_layout(uint32_t n);

/* Compares the decoded frame's format (dec->frameInfo, dec->depth, the channel map) with the one
 * announced last: AACDEC_FORMAT_CHANGED with the new one in dec->outputFormat, AACDEC_OK when
 * unchanged, AACDEC_ERR_FRAME when the host's layout table does not cover the channel count.
 * For frames of at most AACD_MAX_OUTPUT_CHANNELS channels. */
int track_output_format(AACDecInstance *dec);

/* Whether `depth` is the width and depth announced last. */
bool depth_announced(const OutputFormat *format, uint32_t depth);

/* Announces `depth` as the width and depth. */
void announce_depth(OutputFormat *format, uint32_t depth);

/* Processor features the packing uses, found with cpuid once for each instance at its creation
 * (AACDecInstance.cpuFeatures). */
enum { AACD_CPU_SSE2 = 1u << 0 };
uint32_t pack_cpu_features(void);

/* Packs the core's words, of coreConfig.pcmBits significant bits, into little-endian samples of
 * dec->depth bits (16, 24 or 32), in place when output == input, in the host's channel order
 * while its map is in force, with the instructions dec->cpuFeatures allows. (Formerly
 * sample_32_to_16, from when it packed to 16 bits only.) */
void pack_samples(AACDecInstance *dec, const int32_t *input, void *output, int samples,
                  int channels);

#endif
