/* The parameters: AACDecSetPara and AACDecGetPara (declared in aacd_api.h), which read and
 * write fields of the instance only. */
#ifndef AACD_WRAP_PARAMS_H
#define AACD_WRAP_PARAMS_H

#include "aacd_api.h"

#endif
