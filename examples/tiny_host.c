/* The smallest host of libaacd_wrap.so: decodes an ADTS file to raw PCM on standard output
 * (16-bit little-endian samples, channels interleaved) through the operations that
 * UniACodecQueryInterface hands out, held as aacd_host.h binds them.
 *   tiny_host IN.aac > OUT.pcm */
#define _POSIX_C_SOURCE 200809L
#include "aacd_host.h"

#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

static void *host_alloc(uint32_t size) {
  return malloc(size);
}

static void host_release(void *block) {
  free(block);
}

/* The library prints one line on standard output when it creates an instance. It goes to
 * standard error here, so that standard output carries nothing but PCM. */
static AACDecInstance *create_quietly(AACDecCreateFn create, MemoryOps *memory) {
  fflush(stdout);
  int saved = dup(STDOUT_FILENO);
  if (saved < 0 || dup2(STDERR_FILENO, STDOUT_FILENO) < 0) return NULL;
  AACDecInstance *dec = create(memory);
  fflush(stdout); /* the line ends in a colour reset after its newline, still buffered */
  dup2(saved, STDOUT_FILENO);
  close(saved);
  return dec;
}

/* One decode call and its PCM written out: 1 to go on, 0 at the end of the stream, -1 on a
 * failure that ends decoding. A frame that fails (AACDEC_ERR_FRAME) is passed over. */
static int step(AACDecFrameDecodeFn decode, AACDecInstance *dec, uint8_t *src, uint32_t len,
                uint32_t *consumed, int32_t *pcm) {
  int32_t *out = pcm;
  uint32_t outLen = 0;
  int r = decode(dec, src, len, consumed, &out, &outLen);
  if (r == AACDEC_END_OF_STREAM) return 0;
  if (outLen != 0 && fwrite(out, 1, outLen, stdout) != outLen) return -1;
  if (r == AACDEC_ERR_NO_MEMORY || r == AACDEC_ERR_MEM_QUERY || r == AACDEC_ERR_CORE_INIT)
    return -1;
  return 1;
}

int main(int argc, char **argv) {
  AacdHostOps ops;
  unsigned found = aacd_host_query(UniACodecQueryInterface, &ops);
  if (argc != 2 || (found & AACD_HOST_DECODER_OPS) != AACD_HOST_DECODER_OPS) return 2;
  FILE *in = fopen(argv[1], "rb");
  if (in == NULL) return 1;
  MemoryOps memory = {NULL, host_alloc, host_release, NULL};
  AACDecInstance *dec = create_quietly(ops.create, &memory);
  if (dec == NULL) return 1;
  uint32_t adts = STREAM_ADTS;
  ops.setPara(dec, PARAM_STREAM_FORMAT, &adts);

  static int32_t pcm[AACD_OUTPUT_BUFFER_SIZE / 4]; /* room for the largest frame */
  uint8_t buffer[4096];
  size_t n;
  int r = 1;
  while (r > 0 && (n = fread(buffer, 1, sizeof buffer, in)) > 0) {
    uint32_t consumed = 0; /* the library advances it; the same buffer until all is taken */
    while (r > 0 && consumed < n) r = step(ops.decode, dec, buffer, (uint32_t)n, &consumed, pcm);
  }
  uint32_t consumed = 0;
  while (r > 0) r = step(ops.decode, dec, NULL, 0, &consumed, pcm); /* the frames still staged */
  ops.destroy(dec);
  fclose(in);
  if (fflush(stdout) != 0) r = -1;
  return r < 0 ? 1 : 0;
}
