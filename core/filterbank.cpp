#include "filterbank.h"

#include <string.h>

/* The inverse MDCT of m coefficients is a DCT-IV of size m unfolded with its symmetries into
   2m samples; the DCT-IV runs as a complex transform of m/2 points between a pre- and a
   post-rotation. Complex data are kept as separate real and imaginary arrays so that every
   pass is a plain loop over arrays. */
struct ImdctPlan {
  uint32_t m; /* coefficients */
  const float *preCos, *preSin, *postCos, *postSin;
  const float *fftTwiddle;
  const uint16_t *bitReverse;
};

static const ImdctPlan kLong = {
    1024,           kImdctLongPreCos, kImdctLongPreSin, kImdctLongPostCos, kImdctLongPostSin,
    kFft512Twiddle, kBitReverse512};
static const ImdctPlan kShort = {
    128,           kImdctShortPreCos, kImdctShortPreSin, kImdctShortPostCos, kImdctShortPostSin,
    kFft64Twiddle, kBitReverse64};

/* Forward transform in place of size points (64 or 512), input in bit-reversed order:
   radix-4 passes, each two radix-2 decimation-in-time stages, and a last radix-2 pass when
   size is not a power of 4. */
static void fft(float *__restrict re, float *__restrict im, uint32_t size,
                const float *__restrict tw) {
  for (uint32_t g = 0; g < size; g += 4) {
    float sr = re[g] + re[g + 1], si = im[g] + im[g + 1];
    float tr = re[g] - re[g + 1], ti = im[g] - im[g + 1];
    float ur = re[g + 2] + re[g + 3], ui = im[g + 2] + im[g + 3];
    float vr = re[g + 2] - re[g + 3], vi = im[g + 2] - im[g + 3];
    re[g] = sr + ur;
    im[g] = si + ui;
    re[g + 1] = tr + vi;
    im[g + 1] = ti - vr;
    re[g + 2] = sr - ur;
    im[g + 2] = si - ui;
    re[g + 3] = tr - vi;
    im[g + 3] = ti + vr;
  }
  uint32_t l = 4;
  for (; 4 * l <= size; l *= 4) {
    const float *w1r = tw, *w1i = tw + l, *w2r = tw + 2 * l, *w2i = tw + 3 * l;
    const float *w3r = tw + 4 * l, *w3i = tw + 5 * l;
    for (uint32_t g = 0; g < size; g += 4 * l) {
      float *r0 = re + g, *r1 = r0 + l, *r2 = r1 + l, *r3 = r2 + l;
      float *i0 = im + g, *i1 = i0 + l, *i2 = i1 + l, *i3 = i2 + l;
      for (uint32_t k = 0; k < l; ++k) {
        /* In bit-reversed order the second quarter is the one rotated by W^2k. */
        float br = r1[k] * w2r[k] - i1[k] * w2i[k], bi = r1[k] * w2i[k] + i1[k] * w2r[k];
        float cr = r2[k] * w1r[k] - i2[k] * w1i[k], ci = r2[k] * w1i[k] + i2[k] * w1r[k];
        float dr = r3[k] * w3r[k] - i3[k] * w3i[k], di = r3[k] * w3i[k] + i3[k] * w3r[k];
        float sr = r0[k] + br, si = i0[k] + bi, tr = r0[k] - br, ti = i0[k] - bi;
        float ur = cr + dr, ui = ci + di, vr = cr - dr, vi = ci - di;
        r0[k] = sr + ur;
        i0[k] = si + ui;
        r1[k] = tr + vi;
        i1[k] = ti - vr;
        r2[k] = sr - ur;
        i2[k] = si - ui;
        r3[k] = tr - vi;
        i3[k] = ti + vr;
      }
    }
    tw += 6 * l;
  }
  if (l < size) {
    const float *wr = tw, *wi = tw + l;
    float *r1 = re + l, *i1 = im + l;
    for (uint32_t k = 0; k < l; ++k) {
      float br = r1[k] * wr[k] - i1[k] * wi[k], bi = r1[k] * wi[k] + i1[k] * wr[k];
      r1[k] = re[k] - br;
      i1[k] = im[k] - bi;
      re[k] += br;
      im[k] += bi;
    }
  }
}

/* io[0..m) becomes (2/n) times its DCT-IV; work takes m floats. */
static void dct4(float *__restrict io, float *__restrict work, const ImdctPlan *t) {
  const uint32_t m = t->m, half = m / 2;
  float *re = work, *im = work + half;
  for (uint32_t j = 0; j < half; ++j) {
    float xr = io[2 * j], xi = io[m - 1 - 2 * j];
    uint32_t q = t->bitReverse[j];
    re[q] = xr * t->preCos[j] + xi * t->preSin[j];
    im[q] = xi * t->preCos[j] - xr * t->preSin[j];
  }
  fft(re, im, half, t->fftTwiddle);
  for (uint32_t j = 0; j < half; ++j) {
    float r = re[j], i = im[j];
    io[2 * j] = r * t->postCos[j] + i * t->postSin[j];
    io[m - 1 - 2 * j] = r * t->postSin[j] - i * t->postCos[j];
  }
}

/* The unwindowed block of 2m samples from the DCT-IV u of size m, with h = m/2:
   x[j] = u[h + j] (j < h), -u[m + h - 1 - j] (h <= j < m) for the first half, and
   x[m + j] = -u[h - 1 - j] (j < h), -u[j - h] (h <= j < m) for the second. */

/* dst[j] = add[j] + win[j - a] * x[j] for a <= j < b in the first half; no win: ones. */
static void first_half(float *dst, const float *add, const float *u, uint32_t m, uint32_t a,
                       uint32_t b, const float *win) {
  const uint32_t h = m / 2, mid = b < h ? b : a > h ? a : h;
  if (win) {
    for (uint32_t j = a; j < mid; ++j) dst[j] = add[j] + win[j - a] * u[h + j];
    for (uint32_t j = mid; j < b; ++j) dst[j] = add[j] - win[j - a] * u[m + h - 1 - j];
  } else {
    for (uint32_t j = a; j < mid; ++j) dst[j] = add[j] + u[h + j];
    for (uint32_t j = mid; j < b; ++j) dst[j] = add[j] - u[m + h - 1 - j];
  }
}

/* dst[j] = fall[j] * x[m + j] for a <= j < b, the falling window being the rising half rise
   (b - a values) read backwards; no rise: ones. */
static void second_half(float *dst, const float *u, uint32_t m, uint32_t a, uint32_t b,
                        const float *rise) {
  const uint32_t h = m / 2, mid = b < h ? b : a > h ? a : h;
  if (rise) {
    for (uint32_t j = a; j < mid; ++j) dst[j] = -rise[b - 1 - j] * u[h - 1 - j];
    for (uint32_t j = mid; j < b; ++j) dst[j] = -rise[b - 1 - j] * u[j - h];
  } else {
    for (uint32_t j = a; j < mid; ++j) dst[j] = -u[h - 1 - j];
    for (uint32_t j = mid; j < b; ++j) dst[j] = -u[j - h];
  }
}

void imdct(float *spec, float *out, uint32_t n) {
  if (n != 2048 && n != 256) return;
  const uint32_t m = n / 2, h = m / 2;
  dct4(spec, out, n == 2048 ? &kLong : &kShort);
  for (uint32_t j = 0; j < h; ++j) out[j] = spec[h + j];
  for (uint32_t j = 0; j < m; ++j) out[h + j] = -spec[m - 1 - j];
  for (uint32_t j = 0; j < h; ++j) out[m + h + j] = -spec[j];
}

enum : uint32_t { kFrame = 1024, kShortLen = 128, kFlat = (kFrame - kShortLen) / 2 };

void filterbank(float *spec, float *overlap, float *time, uint32_t windowSequence,
                uint32_t windowShape, uint32_t prevWindowShape) {
  const float *longPrev = prevWindowShape ? kWindowKbdLong : kWindowSineLong;
  const float *longCur = windowShape ? kWindowKbdLong : kWindowSineLong;
  const float *shortPrev = prevWindowShape ? kWindowKbdShort : kWindowSineShort;
  const float *shortCur = windowShape ? kWindowKbdShort : kWindowSineShort;

  if (windowSequence == EIGHT_SHORT_SEQUENCE) {
    for (uint32_t w = 0; w < 8; ++w) dct4(spec + kShortLen * w, time, &kShort);
    /* Window w covers [kFlat + 128 w, kFlat + 128 w + 256) of the 2048-sample frame. */
    memcpy(time, overlap, kFlat * sizeof(float));
    first_half(time + kFlat, overlap + kFlat, spec, kShortLen, 0, kShortLen, shortPrev);
    for (uint32_t w = 0; w < 7; ++w) {
      float *dst = time + kFlat + kShortLen * (w + 1);
      second_half(dst, spec + kShortLen * w, kShortLen, 0, kShortLen, shortCur);
      first_half(dst, dst, spec + kShortLen * (w + 1), kShortLen, 0, kShortLen, shortCur);
    }
    second_half(time + kFlat + kShortLen * 8, spec + kShortLen * 7, kShortLen, 0, kShortLen,
                shortCur);
    for (uint32_t i = kFlat + kShortLen; i < kFrame; ++i) time[i] += overlap[i];
    const uint32_t tail = kFlat + kShortLen * 9 - kFrame; /* samples past this frame */
    memcpy(overlap, time + kFrame, tail * sizeof(float));
    memset(overlap + tail, 0, (kFrame - tail) * sizeof(float));
    return;
  }

  dct4(spec, time, &kLong);
  if (windowSequence == LONG_STOP_SEQUENCE) {
    memcpy(time, overlap, kFlat * sizeof(float));
    first_half(time, overlap, spec, kFrame, kFlat, kFlat + kShortLen, shortPrev);
    first_half(time, overlap, spec, kFrame, kFlat + kShortLen, kFrame, nullptr);
  } else {
    first_half(time, overlap, spec, kFrame, 0, kFrame, longPrev);
  }
  if (windowSequence == LONG_START_SEQUENCE) {
    second_half(overlap, spec, kFrame, 0, kFlat, nullptr);
    second_half(overlap, spec, kFrame, kFlat, kFlat + kShortLen, shortCur);
    memset(overlap + kFlat + kShortLen, 0, kFlat * sizeof(float));
  } else {
    second_half(overlap, spec, kFrame, 0, kFrame, longCur);
  }
}
