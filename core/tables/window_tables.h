/* The filter bank's windows, defined in window_tables.cpp (written by
 * core/tables/gen/gen_filterbank_tables.py). */
#ifndef AACD_CORE_TABLES_WINDOW_TABLES_H
#define AACD_CORE_TABLES_WINDOW_TABLES_H

/* Hidden, as all the core's tables (see huffman_tables.h). */
#pragma GCC visibility push(hidden)

/* Rising halves of the windows; the falling half is the same read backwards. */
extern const float kWindowSineLong[1024];
extern const float kWindowKbdLong[1024];
extern const float kWindowSineShort[128];
extern const float kWindowKbdShort[128];
/* The rising half of the long stop window: zeros, the short rise, ones; read backwards, the
   falling half of the long start window. */
extern const float kWindowSineLongStop[1024];
extern const float kWindowKbdLongStop[1024];

#pragma GCC visibility pop

#endif
