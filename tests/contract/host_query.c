/* aacd_host.h from C: the query fills every operation with what the library exports, and the
 * bits it returns name exactly the operations a query hands out. */
#include "aacd_host.h"

#include <stdio.h>

/* Hands out the library's operations but for the one id it withholds. */
static uint32_t withheld;
static int query_without_one(uint32_t id, void **slot) {
  int r = UniACodecQueryInterface(id, slot);
  if (id == withheld) *slot = NULL;
  return r;
}

static int failures;
static void check(int ok, const char *what) {
  if (!ok) {
    fprintf(stderr, "host_query: %s\n", what);
    ++failures;
  }
}

int main(void) {
  static const struct {
    uint32_t id;
    unsigned bit;
  } kOps[] = {{API_VERSION_INFO, AACD_HOST_VERSION_INFO},
              {API_CREATE, AACD_HOST_CREATE},
              {API_DELETE, AACD_HOST_DELETE},
              {API_RESET, AACD_HOST_RESET},
              {API_SET_PARAMETER, AACD_HOST_SET_PARAMETER},
              {API_GET_PARAMETER, AACD_HOST_GET_PARAMETER},
              {API_DECODE_FRAME, AACD_HOST_DECODE_FRAME},
              {API_LAST_ERROR, AACD_HOST_LAST_ERROR}};
  AacdHostOps ops;
  unsigned i;
  check(aacd_host_query(UniACodecQueryInterface, &ops) == AACD_HOST_ALL_OPS, "not every operation");
  check(ops.versionInfo == AACDecVersionInfo && ops.create == AACDecCreate &&
            ops.destroy == AACDecDelete && ops.reset == AACDecReset &&
            ops.setPara == AACDecSetPara && ops.getPara == AACDecGetPara &&
            ops.decode == AACDecFrameDecode && ops.lastError == AACDecLastErr,
        "an operation in the wrong slot");
  for (i = 0; i < sizeof kOps / sizeof kOps[0]; ++i) {
    withheld = kOps[i].id;
    check(aacd_host_query(query_without_one, &ops) == (AACD_HOST_ALL_OPS & ~kOps[i].bit),
          "the bits of a withheld operation");
  }
  check(ops.lastError == NULL && ops.decode == AACDecFrameDecode, "the withheld slot not NULL");
  return failures == 0 ? 0 : 1;
}
