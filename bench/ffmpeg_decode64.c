/* FFmpeg's AAC decoder built for amd64, timed the way library_bench times the i386 one: the
 * stream fed in 4096-byte buffers through its ADTS parser, one thread, the frames left as the
 * planar floats it decodes to or converted by libswresample into interleaved 16-bit samples.
 * A pass is one decode of the whole stream, from the decoder's creation to its release, in CPU
 * time of the thread. library_bench starts it and sets the core it runs on.
 *
 *   ffmpeg_decode64 [--passes N] [--s16] STREAM.aac    N passes, then the best one's line
 *   ffmpeg_decode64 --serve STREAM.aac                 a pass per line read, "float" or "s16",
 *                                                      and its line at once
 *
 * A line: "ffmpeg_decode64 output=float seconds=S samples=N channels=C rate=R checksum=K", N per
 * channel. */
#include <libavcodec/avcodec.h>
#include <libavutil/log.h>
#include <libswresample/swresample.h>

#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

enum { HOST_BUFFER_BYTES = 4096 };

typedef struct Pass {
  double seconds;
  uint64_t samples; /* per channel */
  uint32_t channels, rate;
  uint64_t checksum; /* keeps the output observable */
} Pass;

static double cpu_seconds(void) {
  struct timespec t;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return (double)t.tv_sec + t.tv_nsec * 1e-9;
}

static uint64_t sum_bytes(const uint8_t *p, size_t bytes) {
  uint64_t sum = 0;
  for (size_t i = 0; i < bytes; i += 64) sum += p[i];
  return sum;
}

typedef struct Decoder {
  AVCodecParserContext *parser;
  AVCodecContext *context;
  AVPacket *packet;
  AVFrame *frame;
  SwrContext *swr; /* set up at the first frame when converting */
  int toWords;
  int16_t *words;
  size_t wordCapacity;
} Decoder;

static void convert(Decoder *d, Pass *pass) {
  AVFrame *f = d->frame;
  if (!d->swr &&
      (swr_alloc_set_opts2(&d->swr, &f->ch_layout, AV_SAMPLE_FMT_S16, f->sample_rate, &f->ch_layout,
                           (enum AVSampleFormat)f->format, f->sample_rate, 0, NULL) < 0 ||
       swr_init(d->swr) < 0)) {
    swr_free(&d->swr);
    return;
  }
  const size_t need = (size_t)f->nb_samples * pass->channels;
  if (need > d->wordCapacity) {
    int16_t *grown = realloc(d->words, need * sizeof(int16_t));
    if (!grown) return;
    d->words = grown;
    d->wordCapacity = need;
  }
  uint8_t *out = (uint8_t *)d->words;
  const int got =
      swr_convert(d->swr, &out, f->nb_samples, (const uint8_t **)f->extended_data, f->nb_samples);
  if (got > 0) pass->checksum += sum_bytes(out, (size_t)got * pass->channels * 2);
}

static void decode_packet(Decoder *d, AVPacket *packet, Pass *pass) {
  if (avcodec_send_packet(d->context, packet) != 0) return;
  while (avcodec_receive_frame(d->context, d->frame) == 0) {
    const AVFrame *f = d->frame;
    pass->samples += (uint64_t)f->nb_samples;
    pass->rate = (uint32_t)f->sample_rate;
    pass->channels = (uint32_t)f->ch_layout.nb_channels;
    if (d->toWords) {
      convert(d, pass);
      continue;
    }
    for (int c = 0; c < f->ch_layout.nb_channels && c < AV_NUM_DATA_POINTERS; ++c)
      pass->checksum += sum_bytes(f->data[c], (size_t)f->nb_samples * 4);
  }
}

/* One decode of the whole stream; seconds stays huge when the decoder cannot be set up. */
static Pass decode(const uint8_t *stream, size_t size, int toWords) {
  Pass pass = {1e30, 0, 0, 0, 0};
  const double begin = cpu_seconds();
  const AVCodec *codec = avcodec_find_decoder(AV_CODEC_ID_AAC);
  Decoder d = {av_parser_init(AV_CODEC_ID_AAC),
               codec ? avcodec_alloc_context3(codec) : NULL,
               av_packet_alloc(),
               av_frame_alloc(),
               NULL,
               toWords,
               NULL,
               0};
  uint8_t buffer[HOST_BUFFER_BYTES + AV_INPUT_BUFFER_PADDING_SIZE];
  int ok = d.parser && d.context && d.packet && d.frame;
  if (ok) {
    d.context->thread_count = 1;
    ok = avcodec_open2(d.context, codec, NULL) == 0;
  }
  for (size_t at = 0; ok;) {
    const size_t len = size - at < HOST_BUFFER_BYTES ? size - at : HOST_BUFFER_BYTES;
    memcpy(buffer, stream + at, len);
    memset(buffer + len, 0, AV_INPUT_BUFFER_PADDING_SIZE);
    const uint8_t *data = buffer;
    int left = (int)len;
    do { /* with no input left, one call hands out the last frame */
      const int used = av_parser_parse2(d.parser, d.context, &d.packet->data, &d.packet->size, data,
                                        left, AV_NOPTS_VALUE, AV_NOPTS_VALUE, 0);
      if (used < 0) break;
      data += used;
      left -= used;
      if (d.packet->size) decode_packet(&d, d.packet, &pass);
    } while (left > 0);
    if (len == 0) break;
    at += len;
  }
  if (ok) decode_packet(&d, NULL, &pass);
  free(d.words);
  swr_free(&d.swr);
  av_parser_close(d.parser);
  avcodec_free_context(&d.context);
  av_packet_free(&d.packet);
  av_frame_free(&d.frame);
  if (ok) pass.seconds = cpu_seconds() - begin;
  return pass;
}

static void print_pass(const Pass *p, int toWords) {
  printf("ffmpeg_decode64 output=%s seconds=%.6f samples=%llu channels=%u rate=%u checksum=%llu\n",
         toWords ? "s16" : "float", p->seconds, (unsigned long long)p->samples, p->channels,
         p->rate, (unsigned long long)p->checksum);
  fflush(stdout);
}

static uint8_t *read_stream(const char *path, size_t *size) {
  FILE *f = fopen(path, "rb");
  if (!f) return NULL;
  uint8_t *bytes = NULL;
  size_t capacity = 0;
  *size = 0;
  for (;;) {
    if (*size == capacity) {
      capacity = capacity ? 2 * capacity : 1 << 20;
      uint8_t *grown = realloc(bytes, capacity);
      if (!grown) break;
      bytes = grown;
    }
    const size_t got = fread(bytes + *size, 1, capacity - *size, f);
    if (got == 0) break;
    *size += got;
  }
  fclose(f);
  return bytes;
}

int main(int argc, char **argv) {
  int passes = 1, toWords = 0, serve = 0;
  const char *path = NULL;
  for (int i = 1; i < argc; ++i) {
    if (!strcmp(argv[i], "--passes") && i + 1 < argc)
      passes = atoi(argv[++i]) > 0 ? atoi(argv[i]) : 1;
    else if (!strcmp(argv[i], "--s16"))
      toWords = 1;
    else if (!strcmp(argv[i], "--serve"))
      serve = 1;
    else
      path = argv[i];
  }
  size_t size = 0;
  uint8_t *stream = path ? read_stream(path, &size) : NULL;
  if (!stream || size == 0) {
    fprintf(stderr, "ffmpeg_decode64: cannot read %s\n", path ? path : "(no stream given)");
    return 1;
  }
  av_log_set_level(AV_LOG_ERROR);
  if (serve) {
    char line[32];
    while (fgets(line, sizeof line, stdin)) {
      const int words = !strncmp(line, "s16", 3);
      const Pass p = decode(stream, size, words);
      print_pass(&p, words);
    }
  } else {
    Pass best = {1e30, 0, 0, 0, 0};
    for (int r = 0; r < passes; ++r) {
      const Pass p = decode(stream, size, toWords);
      if (p.seconds < best.seconds) best = p;
    }
    print_pass(&best, toWords);
  }
  free(stream);
  return 0;
}
