/* The frame decode driver: AACDecFrameDecode (declared in aacd_api.h), from the host's input
 * buffer through staging, start-up and the core to the packed PCM. */
#ifndef AACD_WRAP_DRIVER_H
#define AACD_WRAP_DRIVER_H

#include "aacd_api.h"

#endif
