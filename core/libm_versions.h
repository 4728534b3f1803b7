/* libm's exp2f, log and pow at their first symbol versions. glibc 2.27 and 2.29 brought new
   versions of them; bound to those, the core would load only on a glibc from 2.29 on, where
   the rest of it needs 2.0 (i386) or 2.4 (ARM). Included by every file that calls them. */
#ifndef AACD_CORE_LIBM_VERSIONS_H
#define AACD_CORE_LIBM_VERSIONS_H

#include <math.h>

#if defined(__i386__)
__asm__(".symver exp2f,exp2f@GLIBC_2.1");
__asm__(".symver log,log@GLIBC_2.0");
__asm__(".symver pow,pow@GLIBC_2.0");
#elif defined(__arm__)
__asm__(".symver exp2f,exp2f@GLIBC_2.4");
__asm__(".symver log,log@GLIBC_2.4");
__asm__(".symver pow,pow@GLIBC_2.4");
#endif

#endif
