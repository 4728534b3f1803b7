/* A host built against an installed aacd: decodes an ADTS file to a file of raw PCM through the
 * operations UniACodecQueryInterface hands out. */
#include "aacd_api.h"

#include <stdio.h>
#include <stdlib.h>

static void *host_alloc(uint32_t size) {
  return malloc(size);
}

static void host_release(void *block) {
  free(block);
}

/* Any result other than AACDEC_OK gives NULL, so main can test all its operations in one condition
   before calling them. */
static void *op(uint32_t id) {
  void *slot = NULL;
  return UniACodecQueryInterface(id, &slot) == AACDEC_OK ? slot : NULL;
}

/* Decodes one call; 0 at the end of the stream, -1 on a fatal result. */
static int step(AACDecFrameDecodeFn decode, AACDecInstance *dec, uint8_t *src, uint32_t len,
                uint32_t *consumed, FILE *pcmFile) {
  /* Sized in 32-bit words, while outLen counts bytes. The decoder gets the address of out, so the
     PCM is written from wherever out points after the call. */
  static int32_t pcm[AACD_OUTPUT_BUFFER_SIZE / 4];
  int32_t *out = pcm;
  uint32_t outLen = 0;
  int r = decode(dec, src, len, consumed, &out, &outLen);
  if (r == AACDEC_END_OF_STREAM) return 0;
  if (outLen != 0 && fwrite(out, 1, outLen, pcmFile) != outLen) return -1;
  /* Only these three results stop the run. Other errors return 1, so decoding goes on past a
     damaged frame. */
  if (r == AACDEC_ERR_NO_MEMORY || r == AACDEC_ERR_MEM_QUERY || r == AACDEC_ERR_CORE_INIT)
    return -1;
  return 1;
}

int main(int argc, char **argv) {
  AACDecCreateFn create = (AACDecCreateFn)op(API_CREATE);
  AACDecDeleteFn destroy = (AACDecDeleteFn)op(API_DELETE);
  AACDecSetParaFn setPara = (AACDecSetParaFn)op(API_SET_PARAMETER);
  AACDecFrameDecodeFn decode = (AACDecFrameDecodeFn)op(API_DECODE_FRAME);
  /* Exit status 2 means wrong arguments or a missing operation; failures after this point give 1. */
  if (argc != 3 || !create || !destroy || !setPara || !decode) return 2;
  FILE *in = fopen(argv[1], "rb");
  FILE *pcm = fopen(argv[2], "wb");
  if (in == NULL || pcm == NULL) return 1;
  MemoryOps memory = {NULL, host_alloc, host_release, NULL};
  AACDecInstance *dec = create(&memory);
  if (dec == NULL) return 1;
  uint32_t adts = STREAM_ADTS;
  setPara(dec, PARAM_STREAM_FORMAT, &adts);
  uint8_t buffer[4096];
  size_t n;
  int r = 1;
  /* The same buffer is passed again until consumed reaches n, as one read may hold several frames. */
  while (r > 0 && (n = fread(buffer, 1, sizeof buffer, in)) > 0) {
    uint32_t consumed = 0;
    while (r > 0 && consumed < n) r = step(decode, dec, buffer, (uint32_t)n, &consumed, pcm);
  }
  /* A NULL source of length 0 drains the decoder until it reports the end of the stream; skipped
     if r is already 0 or -1. */
  uint32_t consumed = 0;
  while (r > 0) r = step(decode, dec, NULL, 0, &consumed, pcm);
  destroy(dec);
  fclose(in);
  /* Buffered PCM may reach the disk only here, so a failed close counts as a failed run. */
  if (fclose(pcm) != 0) r = -1;
  return r < 0 ? 1 : 0;
}
