/* The syntax of raw_data_block (14496-3, 4.4.2): channel elements read into
   Element records, the other elements passed over. Every count read from
   the stream is checked against the limits of AAC-LC before it is used. */
#ifndef AACD_CORE_SYNTAX_H
#define AACD_CORE_SYNTAX_H

#include <stdint.h>

#include "aac/decoder.h"
#include "aacd_stream_facts.h"
#include "bits.h"

/* Reads a single channel or LFE element (channels 1) or a channel pair
   element (channels 2), from its element_instance_tag on. Returns 0 or a
   core error code. */
int syntax_channel_element(Bits *bits, uint32_t samplingIndex, uint32_t channels, Element *element);

/* Pass over a data stream, fill or program config element, from its
   element_instance_tag (or count) on. Returns 0 or a core error code. */
int syntax_skip_data_stream(Bits *bits);
int syntax_skip_fill(Bits *bits);
int syntax_skip_program_config(Bits *bits);

#endif
