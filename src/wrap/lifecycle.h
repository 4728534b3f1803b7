/* The interface query and the instance lifecycle: UniACodecQueryInterface, _start,
 * AACDecVersionInfo, AACDecCreate, AACDecDelete, AACDecReset and AACDecLastErr (declared in
 * aacd_api.h), and what the other operations share of the instance's set-up and ownership. */
#ifndef AACD_WRAP_LIFECYCLE_H
#define AACD_WRAP_LIFECYCLE_H

#include "aacd_types.h"

/* The operations are the library's only exports. */
#define AACD_EXPORT __attribute__((visibility("default")))

/* The settings and header fields of a new instance: 16 bits, two channels at 44100 Hz, no
 * sampling index or channel configuration yet. Staging is not touched. */
void set_instance_defaults(AACDecInstance *dec);

/* Gives a block back through the host's release function and forgets it. */
template <typename T> void release_block(AACDecInstance *dec, T **block) {
  if (*block == NULL) return;
  dec->memOps->release(*block);
  *block = NULL;
}

#endif
