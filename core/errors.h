/* Translation of FAAD2's frame errors into the core's error codes. */
#ifndef AACD_CORE_ERRORS_H
#define AACD_CORE_ERRORS_H

#include <stdint.h>

int core_error_from_faad(uint8_t faadError);

#endif
