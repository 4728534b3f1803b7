/* The portable versions of the signal loops (dsp.h): plain float code for any processor. */
#include <math.h>
#include <string.h>

#include "dsp/dsp.h"
#include "dsp/ps_hybrid.h"
#include "dsp/ps_scalar.h"
#include "tables/ps_tables.h"

namespace {

/* Radix-4 passes, each two radix-2 decimation-in-time stages, and a last radix-2 pass when
   size is not a power of 4; the first radix-4 pass, over neighbours, is pre_rotate's. */
void fft_c(float *__restrict re, float *__restrict im, uint32_t size, const float *__restrict tw) {
  // Groups of 4 are already transformed by pre_rotate_c, so the passes start at quarters of 4
  // points. With size 512 they run at l = 4, 16 and 64 and leave l at 256, half the size, for the
  // radix-2 pass; with size 64 they run at 4 and 16 and end at l = 64, so none follows.
  uint32_t l = 4;
  for (; 4 * l <= size; l *= 4) {
    // Each pass has its own six rows of l twiddles, real and imaginary parts apart, for W^k, W^2k
    // and W^3k.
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
        // With v = c - d, this quarter is t - i v and the last one t + i v; multiplying by i only
        // swaps the parts and changes a sign, so it costs no product.
        r1[k] = tr + vi;
        i1[k] = ti - vr;
        r2[k] = sr - ur;
        i2[k] = si - ui;
        r3[k] = tr - vi;
        i3[k] = ti + vr;
      }
    }
    // The next pass's rows follow directly: after l = 4 the table has moved on by 24 floats, after
    // l = 16 by 96 more.
    tw += 6 * l;
  }
  if (l < size) {
    const float *wr = tw, *wi = tw + l;
    float *r1 = re + l, *i1 = im + l;
    for (uint32_t k = 0; k < l; ++k) {
      float br = r1[k] * wr[k] - i1[k] * wi[k], bi = r1[k] * wi[k] + i1[k] * wr[k];
      // The upper half is written first, since both results need the old re[k] and im[k].
      r1[k] = re[k] - br;
      i1[k] = im[k] - bi;
      re[k] += br;
      im[k] += bi;
    }
  }
}

// Folds m real inputs into m/2 complex points and multiplies each by c - i s. With m = 64, j = 0
// pairs in[0] with in[63] and j = 31 pairs in[62] with in[1]. The points are scattered to their
// bit-reversed places, which lets fft_c work in place and leave its result in natural order.
void pre_rotate_c(float *__restrict re, float *__restrict im, const float *__restrict in,
                  uint32_t m, const float *c, const float *s, const uint16_t *bitReverse) {
  for (uint32_t j = 0; j < m / 2; ++j) {
    const float xr = in[2 * j], xi = in[m - 1 - 2 * j];
    const uint32_t q = bitReverse[j];
    re[q] = xr * c[j] + xi * s[j];
    im[q] = xi * c[j] - xr * s[j];
  }
  // All twiddles of this pass are 1, so it needs no table and no products; m / 2 has to be a
  // multiple of 4.
  for (uint32_t g = 0; g < m / 2; g += 4) {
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
}

// Multiplies each point by c - i s, then lays the real parts on the even places going up and the
// negated imaginary parts on the odd places going down: with m = 64, point 0 gives out[0] and
// out[63].
void post_rotate_c(float *__restrict out, const float *__restrict re, const float *__restrict im,
                   uint32_t m, const float *c, const float *s) {
  for (uint32_t j = 0; j < m / 2; ++j) {
    out[2 * j] = re[j] * c[j] + im[j] * s[j];
    out[m - 1 - 2 * j] = re[j] * s[j] - im[j] * c[j];
  }
}

// Makes 2n outputs from n values of u, working inwards from both ends: with n = 4, u[0] serves
// places 0 and 7, added at the first and subtracted at the second. Both sums are formed before
// either store, so dst may be ov itself.
void window_add_c(float *dst, const float *ov, const float *win, const float *u, uint32_t n) {
  for (uint32_t j = 0; j < n; ++j) {
    const float a = ov[j] + win[j] * u[j];
    const float b = ov[2 * n - 1 - j] - win[2 * n - 1 - j] * u[j];
    dst[j] = a;
    dst[2 * n - 1 - j] = b;
  }
}

// The other half of the overlap: the rising window read backwards serves as the falling one, and u
// is taken from its end. With n = 4, u[3] gives places 0 and 7, weighted by rise[7] and rise[0],
// both negated.
void window_save_c(float *__restrict dst, const float *rise, const float *u, uint32_t n) {
  for (uint32_t j = 0; j < n; ++j) {
    dst[j] = -rise[2 * n - 1 - j] * u[n - 1 - j];
    dst[2 * n - 1 - j] = -rise[j] * u[n - 1 - j];
  }
}

/* Rounding and clipping of one sample to its word: ties to even, as lrintf rounds. */
struct WordFormat {
  // Samples come in at 16-bit scale. For 16 bits scale is 1, top 32768 and highest 32767; for 24
  // bits they are 256, 8388608 and 8388607. Fewer than 16 bits would make the shift count wrap.
  float scale, top;
  int32_t highest;
  explicit WordFormat(uint32_t pcmBits)
      : scale((float)(1u << (pcmBits - 16))), top(ldexpf(1.0f, (int)pcmBits - 1)),
        highest((int32_t)((1u << (pcmBits - 1)) - 1)) {}
  int32_t word(float sample) const {
    const float value = sample * scale;
    // Clipping starts half a step early because 32767.5 would round to the even 32768, which a
    // 16-bit word cannot hold. NaN fails this comparison and the next one, so it never reaches
    // lrintf.
    if (value >= top - 0.5f) return highest;
    if (value > -top) return (int32_t)lrintf(value);
    return value == value ? -highest - 1 : 0; /* NaN from a damaged frame is silence */
  }
};

// The sums of window_add_c, turned straight into words without a float buffer between; stride is
// the distance in words from one sample to the next.
void window_words_c(int32_t *__restrict out, uint32_t stride, const float *ov, const float *win,
                    const float *u, uint32_t n, uint32_t pcmBits) {
  const WordFormat format(pcmBits);
  int32_t *back = out + (2 * n - 1) * stride;
  for (uint32_t j = 0; j < n; ++j) {
    out[j * stride] = format.word(ov[j] + win[j] * u[j]);
    // The offset is made signed before it is negated; an unsigned one would wrap to a huge step
    // forwards where pointers are wider than 32 bits.
    back[-(int32_t)(j * stride)] = format.word(ov[2 * n - 1 - j] - win[2 * n - 1 - j] * u[j]);
  }
}

void words_c(int32_t *__restrict out, uint32_t stride, const float *a, const float *b, uint32_t n,
             uint32_t pcmBits) {
  const WordFormat format(pcmBits);
  // A null b means that a stands alone. Otherwise the two are added as floats and clipped once, so
  // large values that cancel each other are not clipped separately.
  if (b) {
    for (uint32_t i = 0; i < n; ++i) out[i * stride] = format.word(a[i] + b[i]);
  } else {
    for (uint32_t i = 0; i < n; ++i) out[i * stride] = format.word(a[i]);
  }
}

// Writes two neighbouring words every stride words, so stride has to be at least 2; with 6, the
// four words after each pair are left as they were.
void pair_words_c(int32_t *__restrict out, uint32_t stride, const float *a, const float *b,
                  uint32_t n, uint32_t pcmBits) {
  const WordFormat format(pcmBits);
  for (uint32_t i = 0; i < n; ++i) {
    out[i * stride] = format.word(a[i]);
    out[i * stride + 1] = format.word(b[i]);
  }
}

void add_c(float *dst, const float *a, const float *b, uint32_t n) {
  for (uint32_t i = 0; i < n; ++i) dst[i] = a[i] + b[i];
}

// Scales the values in place, band by band; start holds bands + 1 entries, the last being the end
// of the last band.
void dequantise_c(float *__restrict out, const uint16_t *start, uint32_t bands, uint32_t end,
                  const uint8_t *kind, const float *gain) {
  for (uint32_t b = 0; b < bands; ++b) {
    const uint32_t from = start[b], to = start[b + 1];
    if (kind[b] == BAND_EMPTY) /* its values were never read in */
      memset(out + from, 0, (to - from) * sizeof(float));
    else
      for (uint32_t i = from; i < to; ++i) out[i] *= gain[b];
  }
  // Everything above the last band is cleared up to end, which must not lie below start[bands], or
  // the unsigned length would wrap.
  memset(out + start[bands], 0, (end - start[bands]) * sizeof(float));
}

/* The generator's steps of 2, 3 and 4 as a_k x + c_k, so that four values are made from one
   state at once instead of each waiting for the last. */
const uint32_t kMul2 = kNoiseMul * kNoiseMul, kAdd2 = kNoiseMul * kNoiseAdd + kNoiseAdd;
// Each step is the one before put through the generator once more: a (a2 x + c2) + c = (a a2) x +
// (a c2 + c), all modulo 2^32.
const uint32_t kMul3 = kMul2 * kNoiseMul, kAdd3 = kNoiseMul * kAdd2 + kNoiseAdd;
const uint32_t kMul4 = kMul3 * kNoiseMul, kAdd4 = kNoiseMul * kAdd3 + kNoiseAdd;

// Fills out with the generator's values as signed numbers, up to 2^31 in size and unscaled, and
// returns the sum of their squares. It writes whole fours, so n has to be a multiple of 4. The
// seed moves on by n steps, and its old value is not itself output.
float noise_c(float *out, uint32_t n, uint32_t *seed) {
  float partial[4] = {0.0f, 0.0f, 0.0f, 0.0f};
  uint32_t state = *seed;
  for (uint32_t i = 0; i < n; i += 4) {
    const int32_t x[4] = {(int32_t)(state * kNoiseMul + kNoiseAdd),
                          (int32_t)(state * kMul2 + kAdd2), (int32_t)(state * kMul3 + kAdd3),
                          (int32_t)(state * kMul4 + kAdd4)};
    // The fourth value is the generator's state after four steps, from which the next four are
    // made.
    state = (uint32_t)x[3];
    for (uint32_t k = 0; k < 4; ++k) {
      out[i + k] = (float)x[k];
      partial[k] += out[i + k] * out[i + k];
    }
  }
  *seed = state;
  return (partial[0] + partial[1]) + (partial[2] + partial[3]);
}

void scale_c(float *dst, const float *src, uint32_t n, float factor) {
  for (uint32_t i = 0; i < n; ++i) dst[i] = src[i] * factor;
}

void mid_side_c(float *__restrict l, float *__restrict r, uint32_t n) {
  for (uint32_t i = 0; i < n; ++i) {
    const float mid = l[i], side = r[i];
    l[i] = mid + side;
    r[i] = mid - side;
  }
}

/* Each line's terms from the oldest output's on, so that only the last, the newest output's,
   waits for the line before. */
void tns_filter_c(float *lines, uint32_t count, const float *lpc, uint32_t order, bool downwards) {
  const int32_t step = downwards ? -1 : 1;
  for (uint32_t n = 0; n < count; ++n) {
    // The filter is recursive and runs in place: y[-step * i] is the output made i lines earlier,
    // which lies above the current line when going downwards.
    float *y = lines + (downwards ? count - 1 - n : n);
    float value = *y;
    for (uint32_t i = n < order ? n : order; i >= 1; --i) value -= lpc[i] * y[-step * (int32_t)i];
    *y = value;
  }
}

void qmf_analysis_window_c(float *__restrict in, float *ring, uint32_t head, const float *samples,
                           const float *window) {
  // The new samples replace the block at head, newest first. For the blocks from head on to run
  // from newest to oldest, head has to step down by one, modulo 10, between calls.
  float *fresh = ring + 32 * head;
  for (uint32_t n = 0; n < 32; ++n) fresh[n] = samples[31 - n];
  float u[64] = {0};
  for (uint32_t b = 0; b < 10; ++b) {
    const float *block = ring + 32 * ((head + b) % 10);
    const float *w = window + 32 * b;
    // The 320 products fold into 64 sums: blocks at an even distance from head go to u[0..31],
    // those at an odd distance to u[32..63].
    float *dst = u + 32 * (b & 1);
    for (uint32_t n = 0; n < 32; ++n) dst[n] += block[n] * w[n];
  }
  // Arranged for pre_rotate_c, which with m = 64 pairs in[2j] with in[63 - 2j] and so meets u[2j]
  // together with -u[2j + 1].
  for (uint32_t j = 0; j < 32; ++j) {
    in[2 * j] = u[2 * j];
    in[63 - 2 * j] = -u[2 * j + 1];
  }
}

void qmf_synthesis_window_c(float *__restrict out, const float *ring, uint32_t head,
                            const float *window) {
  for (uint32_t j = 0; j < 64; ++j) out[j] = 0.0f;
  for (uint32_t b = 0; b < 10; ++b) {
    // Each ring block holds 128 values, of which a call uses one half: the first at an even
    // distance from head, the second at an odd one. With head 9 and b = 1 this is the second half
    // of block 0.
    const float *block = ring + 128 * ((head + b) % 10) + 64 * (b & 1);
    const float *w = window + 64 * b;
    for (uint32_t j = 0; j < 64; ++j) out[j] += block[j] * w[j];
  }
}

// Each new value is the source value plus a0 times the source one slot back plus a1 times the one
// two slots back, all complex. So first has to be at least 2, and the columns from k must not
// overlap those from p, or later slots would read results as inputs.
void sbr_patch_c(QmfSlot *slot, uint32_t first, uint32_t last, uint32_t k, uint32_t p,
                 uint32_t count, const float *coef) {
  const float *a0r = coef, *a0i = coef + count, *a1r = coef + 2 * count, *a1i = coef + 3 * count;
  for (uint32_t s = first; s < last; ++s) {
    const QmfSlot *x1 = &slot[s - 1], *x2 = &slot[s - 2];
    QmfSlot *x0 = &slot[s];
    for (uint32_t i = 0; i < count; ++i) {
      const float r1 = x1->re[p + i], i1 = x1->im[p + i], r2 = x2->re[p + i], i2 = x2->im[p + i];
      x0->re[k + i] = x0->re[p + i] + a0r[i] * r1 - a0i[i] * i1 + a1r[i] * r2 - a1i[i] * i2;
      x0->im[k + i] = x0->im[p + i] + a0r[i] * i1 + a0i[i] * r1 + a1r[i] * i2 + a1i[i] * r2;
    }
  }
}

void sbr_adjust_slot_c(float *re, float *im, const float *g, const float *q, const float *s,
                       uint32_t m, const float *noiseRe, const float *noiseIm, float sineRe,
                       float sineIm) {
  // The sine's imaginary part changes sign from each band to the next while its real part does
  // not; the sign passed in is the one for band 0.
  for (uint32_t i = 0; i < m; ++i, sineIm = -sineIm) {
    re[i] = re[i] * g[i] + q[i] * noiseRe[i] + s[i] * sineRe;
    im[i] = im[i] * g[i] + q[i] * noiseIm[i] + s[i] * sineIm;
  }
}

void qmf_analysis_post_c(float *__restrict wr, float *__restrict wi, const float *re,
                         const float *im, const float *post) {
  for (uint32_t k = 0; k < 32; ++k) {
    // Combines the conjugate of point k with its mirror, point 31 - k, each times its own complex
    // factor; post holds both factors as four floats for each k. The mirror is read long after
    // early outputs are written, so the outputs need arrays of their own.
    const float ar = re[k], ai = -im[k], br = re[31 - k], bi = im[31 - k];
    const float *pq = post + 4 * k;
    wr[k] = pq[0] * ar - pq[1] * ai + pq[2] * br - pq[3] * bi;
    wi[k] = pq[0] * ai + pq[1] * ar + pq[2] * bi + pq[3] * br;
  }
}

// For each band, sums x[n] times the conjugates of itself, x[n - 1] and x[n - 2], starting at slot
// 2 so that both lags exist. The results are five rows of count values. The vector version writes
// whole fours, so count has to be a multiple of 4 for the rows not to run into each other.
void sbr_autocorrelate_c(const QmfSlot *slot, uint32_t last, uint32_t p, uint32_t count,
                         float *out) {
  for (uint32_t i = 0; i < count; ++i) {
    float e = 0, r1 = 0, i1 = 0, r2 = 0, i2 = 0;
    for (uint32_t n = 2; n < last; ++n) {
      const float xr = slot[n].re[p + i], xi = slot[n].im[p + i];
      const float ar = slot[n - 1].re[p + i], ai = slot[n - 1].im[p + i];
      const float br = slot[n - 2].re[p + i], bi = slot[n - 2].im[p + i];
      e += xr * xr + xi * xi;
      r1 += xr * ar + xi * ai;
      i1 += xi * ar - xr * ai;
      r2 += xr * br + xi * bi;
      i2 += xi * br - xr * bi;
    }
    out[i] = e;
    out[count + i] = r1;
    out[2 * count + i] = i1;
    out[3 * count + i] = r2;
    out[4 * count + i] = i2;
  }
}

// A sum over the slots from first up to but not including last, not a mean; an empty range gives
// 0.
void sbr_energies_c(const QmfSlot *slot, uint32_t first, uint32_t last, uint32_t k, uint32_t count,
                    float *out) {
  for (uint32_t i = 0; i < count; ++i) {
    float e = 0;
    for (uint32_t s = first; s < last; ++s)
      e += slot[s].re[k + i] * slot[s].re[k + i] + slot[s].im[k + i] * slot[s].im[k + i];
    out[i] = e;
  }
}

// One rule covers both parities: with d negated at odd places, v[n] is d - c and v[127 - n] is c +
// d. The 128 values have the length of one ring block of qmf_synthesis_window_c.
void qmf_synthesis_fold_c(float *__restrict v, const float *c, const float *d) {
  for (uint32_t n = 0; n < 64; n += 2) {
    v[n] = d[n] - c[n];
    v[127 - n] = c[n] + d[n];
    v[n + 1] = -d[n + 1] - c[n + 1];
    v[126 - n] = c[n + 1] - d[n + 1];
  }
}

// Turns energies into amplitudes in place; a negative product would give NaN.
void sbr_amplitudes_c(float *x, const float *boost, uint32_t n) {
  for (uint32_t i = 0; i < n; ++i) x[i] = sqrtf(x[i] * boost[i]);
}

// Entries match SbrDsp's members by place alone, so a change of order has to be made in the
// struct, here and in kSbrDspVec together.
const SbrDsp kSbrDspC = {qmf_analysis_window_c, qmf_synthesis_window_c, sbr_patch_c,
                         sbr_adjust_slot_c,     sbr_autocorrelate_c,    sbr_energies_c,
                         qmf_synthesis_fold_c,  qmf_analysis_post_c,    sbr_gains_c,
                         sbr_amplitudes_c};

} // namespace

// Has external linkage because sbr_gains_vec calls it for the last one to three bands. With eo =
// 8, ec = 3, qo = 1 and noiseOn set, the gain is 8 / (4 * 2) = 1, the noise 4 and, where sineAt is
// set, the sine 4: noise and sine together make up eo. The 1 added to ec keeps the division finite
// for a silent band.
void sbr_gains_c(float *gain, float *noise, float *sine, const float *eOrig, const float *eCurr,
                 const float *qOrig, const float *sineBand, const float *sineAt, bool noiseOn,
                 uint32_t m) {
  for (uint32_t i = 0; i < m; ++i) {
    const float qo = qOrig[i], eo = eOrig[i], ec = eCurr[i];
    // The vector version compares these flags with 0.5 instead of 0, so they have to be 0 or 1 for
    // both to agree.
    if (sineBand[i] != 0.0f)
      gain[i] = eo / (1.0f + ec) * (qo / (1.0f + qo));
    else
      gain[i] = eo / ((1.0f + ec) * (1.0f + (noiseOn ? qo : 0.0f)));
    // noiseOn changes only the gain; the noise energy is worked out either way.
    noise[i] = eo * qo / (1.0f + qo);
    sine[i] = sineAt[i] != 0.0f ? eo / (1.0f + qo) : 0.0f;
  }
}

// Delays each band by one call through pre, rotates it by phi and passes it through three all-pass
// links in series. The chain is const but the buffers it points to are updated. ps_allpass_vec
// calls this for its leftover bands, with every pointer moved on.
void ps_allpass_c(float *__restrict dRe, float *__restrict dIm, const float *sRe, const float *sIm,
                  const PsChain *chain, uint32_t n) {
  for (uint32_t k = 0; k < n; ++k) {
    const float pr = chain->pre[0][k], pi = chain->pre[1][k];
    chain->pre[0][k] = sRe[k];
    chain->pre[1][k] = sIm[k];
    float wr = pr * chain->phi[0][k] - pi * chain->phi[1][k];
    float wi = pr * chain->phi[1][k] + pi * chain->phi[0][k];
    for (uint32_t m = 0; m < 3; ++m) {
      float *stRe = chain->link[m][0], *stIm = chain->link[m][1];
      const float qr = chain->q[m][0][k], qi = chain->q[m][1][k], g = chain->gain[m][k];
      // The stored value, rotated by q, is read before the new one replaces it. With q = 1, g =
      // 0.5, an empty store and an input of 1, the link stores 1 and gives -0.5; when that 1 is
      // read back with no input, it stores 0.5 and gives 0.75.
      const float vr = stRe[k] * qr - stIm[k] * qi, vi = stRe[k] * qi + stIm[k] * qr;
      const float nr = wr + g * vr, ni = wi + g * vi;
      stRe[k] = nr;
      stIm[k] = ni;
      wr = vr - g * nr;
      wi = vi - g * ni;
    }
    dRe[k] = wr;
    dIm[k] = wi;
  }
}

namespace {

// Computes outputs 0 to outs with the same scalar code that ps_hybrid_vec runs from its last whole
// vector on.
void ps_hybrid_c(float *outRe, float *outIm, const float *xRe, const float *xIm,
                 const float *cosTaps, const float *sinTaps, const float *mid, uint32_t outs) {
  PsHybridFold fold;
  ps_hybrid_fold(&fold, xRe, xIm);
  ps_hybrid_outputs(outRe, outIm, &fold, xRe, xIm, cosTaps, sinTaps, mid, 0, outs);
}

void ps_transient_c(float *gain, const float *power, float *peak, float *smoothPower,
                    float *smoothExcess, uint32_t n) {
  ps_transient_body(gain, power, peak, smoothPower, smoothExcess, n);
}

void ps_mix_c(float *lRe, float *lIm, float *rRe, float *rIm, const float *gain, float *h,
              const float *step, uint32_t stride, uint32_t n, bool phases) {
  ps_mix_body(lRe, lIm, rRe, rIm, gain, h, step, stride, n, phases);
}

void ps_band_power_c(float *power, const float *re, const float *im, const uint8_t *parBand,
                     uint32_t n, uint32_t bands) {
  ps_band_power_body(power, re, im, parBand, n, bands);
}

// Places below from are left untouched. With from = 3 and bands = 20, places 3 to 19 are copied
// and those from 20 up to kQmfBands are cleared.
void ps_bands_out_c(float *out, const float *x, uint32_t from, uint32_t bands) {
  memcpy(out + from, x + from, (bands - from) * sizeof(float));
  memset(out + bands, 0, (kQmfBands - bands) * sizeof(float));
}

const PsDsp kPsDspC = {ps_hybrid_c,    ps_allpass_c, ps_band_power_c,
                       ps_transient_c, ps_mix_c,     ps_bands_out_c};

} // namespace

// A const object at namespace scope has internal linkage in C++, so extern is needed for other
// units to reach the table.
extern const Dsp kDspC = {fft_c,          pre_rotate_c,  post_rotate_c, window_add_c,
                          window_words_c, window_save_c, words_c,       pair_words_c,
                          add_c,          dequantise_c,  noise_c,       scale_c,
                          mid_side_c,     tns_filter_c,  &kSbrDspC,     &kPsDspC};
