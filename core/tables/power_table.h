/* The power law of inverse quantisation, defined in power_table.cpp (written by
 * core/tables/gen/gen_aac_tables.py). */
#ifndef AACD_CORE_TABLES_POWER_TABLE_H
#define AACD_CORE_TABLES_POWER_TABLE_H

/* Hidden, as all the core's tables (see huffman_tables.h). */
#pragma GCC visibility push(hidden)

/* kPow43[i] = i^(4/3) rounded to float: escapes reach 8191, pulses add up to 15. */
extern const float kPow43[8208];

#pragma GCC visibility pop

#endif
