/*
 * What FAAD2 reaches outside itself, redirected at link time (--wrap): its
 * heap goes to the arena of the instance being served, its diagnostics go
 * nowhere, its SBR stage neither reads SBR payloads nor changes the output
 * rate, and its noise substitution is kept inside the spectrum it fills.
 */
#ifndef AACD_CORE_FAAD_HOOKS_H
#define AACD_CORE_FAAD_HOOKS_H

#include "arena.h"

enum SbrPolicy : uint32_t {
  /* The decoder was set up for plain LC: SBR data in a fill element is
     refused and recorded in sbrSeen, so that the caller can set up again. */
  SBR_REFUSE = 0,
  /* The decoder was set up with SBR at the core rate: SBR payloads are
     passed over unparsed and the SBR synthesis is skipped, which leaves the
     LC core's samples. */
  SBR_SKIP = 1,
};

enum { MAX_SBR_ELEMENTS = 4 }; /* SBR states allowed per set-up (5.1 has four elements) */

struct FaadContext {
  Arena arena;
  uint32_t sbrPolicy;
  uint32_t sbrSeen;
  uint32_t sbrElements;
  /* Set when a frame's noise bands reached past its spectrum; they were left
     unfilled, and the frame is to be refused. */
  uint32_t noiseRefused;
};

/* Makes context the one FAAD2's calls are served from on this thread until
   the scope ends. */
class FaadScope {
public:
  explicit FaadScope(FaadContext *context);
  ~FaadScope();
  FaadScope(const FaadScope &) = delete;
  FaadScope &operator=(const FaadScope &) = delete;
};

#endif
