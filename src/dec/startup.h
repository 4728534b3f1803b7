/* Stream start-up: the core's memory and initialisation, and the classification of the stream
 * as ADTS, ADIF or raw, declared by the host or detected from the staged bytes. */
#ifndef AACD_DEC_STARTUP_H
#define AACD_DEC_STARTUP_H

#include "aacd_types.h"

/* Takes the rate and channels from the codec data, with at least 5 bytes staged classifies the
 * stream and, unless it is ADTS (whose first header does it), obtains and initialises the
 * core's blocks; sets dec->started. AACDEC_OK or the result code of the step that failed.
 * (Formerly initAACDec.) */
int start_up_stream(AACDecInstance *dec);

/* Once an ADTS header has given the stream's rate and channels (the first, or one that names
 * others): the core started again where it asks for other memory for them (its blocks are sized
 * by the channels, SBR state at low rates). AACDEC_OK or the result code of the start-up. */
int restart_core_for_header(AACDecInstance *dec);

/* An ADTS stream whose header is not found goes on as raw frames: the instance set up for them
 * and the core started again for what the settings say. AACDEC_OK or the start-up's code. */
int start_raw_fallback(AACDecInstance *dec);

/* Skips staged bytes up to the first ADTS syncword (counted in consumedThisCall): 0 when found,
 * -1 when none is staged. A 0xFF in the last staged byte stays. */
int seek_sync(AACDecInstance *dec);

/* Gives the header the configured rate and channels while it has none; 0. */
int get_samplerate_channel(AACDecInstance *dec, CoreConfig *config);

/* Sets the instance and its header up for raw frames. */
void setup_raw_stream(AACDecInstance *dec);

#endif
