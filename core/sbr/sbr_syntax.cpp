/* sbr_extension_data (14496-3, 4.4.2.8 and 4.5.2.8): the header, the grid, the delta-coded
   envelopes and noise floors, inverse filtering and sinusoids of one channel element. Every
   count is checked against the syntax's limits as it is read. */
#include <string.h>

#include "sbr/sbr.h"
#include "tables/sbr_tables.h"

namespace {

// Parses one SBR payload from the bit stream into an SbrPayload, in two calls: sbr_read_header
// takes the optional header, then sbr_read_data the rest, since the band counts and amplitude
// resolution it is passed depend on a header. Within a channel the grid comes first, because its
// envelope and noise floor counts size the later loops, and the delta direction flags come before
// the values whose books they select. Values are stored as read, still as deltas. A false return
// leaves the payload partly written.
enum : uint32_t { EXTENSION_ID_PS = 2 };

} // namespace

// Walks a flat array of pairs: node is the offset of a pair from the start of the whole tree
// array, not of the book, and the next bit picks one of its two entries. A negative entry is a
// leaf. In a book whose kSbrHuffLav is 60, entry -61 is symbol 60, so the value is 0.
int32_t sbr_read_huffman(Bits *bits, uint32_t book) {
  const int16_t *tree = kSbrHuffTree;
  int32_t node = kSbrHuffTreeStart[book];
  /* Every book's codewords are at most 20 bits: the walk ends within 20 steps. */
  for (;;) {
    const int32_t next = tree[node + static_cast<int32_t>(bits_read1(bits))];
    if (next < 0) return -next - 1 - kSbrHuffLav[book];
    node = next;
  }
}

namespace {

void read_header(Bits *bits, SbrHeader *h) {
  h->ampRes = static_cast<uint8_t>(bits_read1(bits));
  h->startFreq = static_cast<uint8_t>(bits_read(bits, 4));
  h->stopFreq = static_cast<uint8_t>(bits_read(bits, 4));
  h->xoverBand = static_cast<uint8_t>(bits_read(bits, 3));
  bits_skip(bits, 2); /* bs_reserved */
  // Both flags precede both optional groups, so they are read together before either group.
  const uint32_t extra1 = bits_read1(bits);
  const uint32_t extra2 = bits_read1(bits);
  // Defaults are assigned for every header, so a group that is not sent goes back to them instead
  // of keeping the values of an earlier header.
  h->freqScale = 2;
  h->alterScale = 1;
  h->noiseBands = 2;
  if (extra1) {
    h->freqScale = static_cast<uint8_t>(bits_read(bits, 2));
    h->alterScale = static_cast<uint8_t>(bits_read1(bits));
    h->noiseBands = static_cast<uint8_t>(bits_read(bits, 2));
  }
  h->limiterBands = 2;
  h->limiterGains = 2;
  h->interpolFreq = 1;
  h->smoothingMode = 1;
  if (extra2) {
    h->limiterBands = static_cast<uint8_t>(bits_read(bits, 2));
    h->limiterGains = static_cast<uint8_t>(bits_read(bits, 2));
    h->interpolFreq = static_cast<uint8_t>(bits_read1(bits));
    h->smoothingMode = static_cast<uint8_t>(bits_read1(bits));
  }
}

/* Bits of bs_pointer: ceil(log2(envelopes + 1)). */
uint32_t pointer_bits(uint32_t envelopes) {
  // For 4 envelopes the loop stops at n = 3, as 4 < 5 but 8 is not; 1 envelope takes 1 bit.
  uint32_t n = 0;
  while ((1u << n) < envelopes + 1) ++n;
  return n;
}

/* sbr_grid, and the borders of the envelopes and noise floors (4.6.18.3.3). */
bool read_grid(Bits *bits, uint8_t headerAmpRes, SbrGrid *g) {
  uint32_t lead = 0, trail = kSbrTimeSlots, relLead = 0, relTrail = 0;
  uint8_t relLeadBorder[4] = {0}, relTrailBorder[4] = {0};
  g->frameClass = static_cast<uint8_t>(bits_read(bits, 2));
  g->ampRes = headerAmpRes;
  g->pointer = 0;
  switch (g->frameClass) {
  case SBR_FIXFIX: {
    const uint32_t envelopes = 1u << bits_read(bits, 2);
    // The 2-bit field gives 1, 2, 4 or 8 envelopes; 8 is refused before freqRes is written.
    if (envelopes > 4) return false;
    g->envelopes = static_cast<uint8_t>(envelopes);
    // A single fixed envelope overrides the header's resolution, which selects the 1.5 dB books in
    // read_envelope.
    if (envelopes == 1) g->ampRes = 0;
    const uint8_t res = static_cast<uint8_t>(bits_read1(bits));
    for (uint32_t e = 0; e < envelopes; ++e) g->freqRes[e] = res;
    break;
  }
  case SBR_FIXVAR:
  case SBR_VARFIX: {
    const uint32_t border = bits_read(bits, 2);
    const uint32_t rel = bits_read(bits, 2);
    // Relative borders are the lengths 2, 4, 6 or 8. They count back from the trailing border in
    // FIXVAR and forward from the leading one in VARFIX.
    uint8_t *borders = g->frameClass == SBR_FIXVAR ? relTrailBorder : relLeadBorder;
    for (uint32_t i = 0; i < rel; ++i)
      borders[i] = static_cast<uint8_t>(2 * bits_read(bits, 2) + 2);
    g->envelopes = static_cast<uint8_t>(rel + 1);
    g->pointer = static_cast<uint8_t>(bits_read(bits, pointer_bits(g->envelopes)));
    if (g->frameClass == SBR_FIXVAR) {
      trail = kSbrTimeSlots + border;
      relTrail = rel;
      // FIXVAR sends the resolutions from the last envelope to the first, so they are stored in
      // reverse.
      for (uint32_t e = 0; e < g->envelopes; ++e)
        g->freqRes[g->envelopes - 1 - e] = static_cast<uint8_t>(bits_read1(bits));
    } else {
      lead = border;
      relLead = rel;
      for (uint32_t e = 0; e < g->envelopes; ++e)
        g->freqRes[e] = static_cast<uint8_t>(bits_read1(bits));
    }
    break;
  }
  default: { /* SBR_VARVAR */
    lead = bits_read(bits, 2);
    trail = kSbrTimeSlots + bits_read(bits, 2);
    relLead = bits_read(bits, 2);
    relTrail = bits_read(bits, 2);
    // Up to 3 + 3 + 1 = 7 envelopes can be coded, so the sum is checked before it bounds any write
    // to freqRes or border.
    if (relLead + relTrail + 1 > kSbrMaxEnvelopes) return false;
    for (uint32_t i = 0; i < relLead; ++i)
      relLeadBorder[i] = static_cast<uint8_t>(2 * bits_read(bits, 2) + 2);
    for (uint32_t i = 0; i < relTrail; ++i)
      relTrailBorder[i] = static_cast<uint8_t>(2 * bits_read(bits, 2) + 2);
    g->envelopes = static_cast<uint8_t>(relLead + relTrail + 1);
    g->pointer = static_cast<uint8_t>(bits_read(bits, pointer_bits(g->envelopes)));
    for (uint32_t e = 0; e < g->envelopes; ++e)
      g->freqRes[e] = static_cast<uint8_t>(bits_read1(bits));
    break;
  }
  }
  const uint32_t n = g->envelopes;
  // The pointer's field can hold more than its range: with 4 envelopes it has 3 bits, and 6 and 7
  // are refused.
  if (g->pointer > n + 1) return false;
  g->noiseFloors = n > 1 ? 2 : 1;

  /* Borders: the leading ones forward from the first, the trailing ones back from the last. */
  g->border[0] = static_cast<uint8_t>(lead);
  // Set before the trailing loop below, which subtracts its first length from it.
  g->border[n] = static_cast<uint8_t>(trail);
  if (g->frameClass == SBR_FIXFIX) {
    for (uint32_t e = 1; e < n; ++e) g->border[e] = static_cast<uint8_t>(kSbrTimeSlots * e / n);
  } else {
    for (uint32_t e = 1; e <= relLead; ++e)
      g->border[e] = static_cast<uint8_t>(g->border[e - 1] + relLeadBorder[e - 1]);
    for (uint32_t i = 1; i <= relTrail; ++i) {
      const int32_t b = g->border[n - i + 1] - relTrailBorder[i - 1];
      // Tested while still signed, as a negative border would wrap in uint8_t.
      if (b < 0) return false;
      g->border[n - i] = static_cast<uint8_t>(b);
    }
  }
  // Borders must rise strictly. This refuses empty envelopes, and VARVAR grids whose leading and
  // trailing runs meet or cross.
  for (uint32_t e = 0; e < n; ++e)
    if (g->border[e] >= g->border[e + 1]) return false;

  /* l_A, and the middle border of two noise floors. */
  g->transient = -1;
  uint32_t middle = n / 2;
  switch (g->frameClass) {
  case SBR_FIXVAR:
  case SBR_VARVAR:
    // The pointer counts back from the end here: with 3 envelopes, pointer 2 gives transient 2 and
    // pointer 1 gives 3, the closing border. Pointer 0 leaves -1.
    if (g->pointer > 0) g->transient = static_cast<int8_t>(n + 1 - g->pointer);
    middle = g->pointer > 1 ? n + 1 - g->pointer : n - 1;
    break;
  case SBR_VARFIX:
    // In VARFIX the pointer counts from the front, and 0 and 1 both mean no transient.
    if (g->pointer > 1) g->transient = static_cast<int8_t>(g->pointer - 1);
    middle = g->pointer == 0 ? 1 : g->pointer == 1 ? n - 1 : g->pointer - 1u;
    break;
  default:
    break;
  }
  g->noiseBorder[0] = g->border[0];
  if (g->noiseFloors == 2) {
    // The middle border must lie strictly inside the frame, or one noise floor would be empty. A
    // pointer of n + 1 gives 0 in FIXVAR and VARVAR and n in VARFIX, so it is refused here.
    if (middle < 1 || middle >= n) return false;
    g->noiseBorder[1] = g->border[middle];
    g->noiseBorder[2] = g->border[n];
  } else {
    g->noiseBorder[1] = g->border[n];
  }
  return true;
}

// One flag for each envelope, then one for each noise floor: 1 for deltas in time, 0 for deltas in
// frequency.
void read_dtdf(Bits *bits, SbrChannelData *ch) {
  for (uint32_t e = 0; e < ch->grid.envelopes; ++e)
    ch->envTime[e] = static_cast<uint8_t>(bits_read1(bits));
  for (uint32_t q = 0; q < ch->grid.noiseFloors; ++q)
    ch->noiseTime[q] = static_cast<uint8_t>(bits_read1(bits));
}

void read_invf(Bits *bits, uint32_t noiseBands, SbrChannelData *ch) {
  for (uint32_t i = 0; i < noiseBands; ++i) ch->invf[i] = static_cast<uint8_t>(bits_read(bits, 2));
}

/* sbr_envelope: the first value of a frequency-delta envelope raw, the others Huffman coded. */
void read_envelope(Bits *bits, const SbrFreqTables *t, bool balance, SbrChannelData *ch) {
  const bool coarse = ch->grid.ampRes != 0;
  // Relies on the order of SbrBook: each resolution has time, frequency, balance time, balance
  // frequency. Coarse balance in frequency is 4 + 2 + 1 = 7, SBR_ENV_BAL_3_0DB_FREQ.
  const uint32_t base = (coarse ? SBR_ENV_3_0DB_TIME : SBR_ENV_1_5DB_TIME) + (balance ? 2 : 0);
  // The raw first value takes 5 to 7 bits, at most 127, so it fits int8_t.
  const uint32_t startBits = (coarse ? 6 : 7) - (balance ? 1 : 0);
  for (uint32_t e = 0; e < ch->grid.envelopes; ++e) {
    const uint32_t bands = ch->grid.freqRes[e] ? t->nHigh : t->nLow;
    uint32_t k = 0;
    if (!ch->envTime[e]) {
      ch->env[e][0] = static_cast<int8_t>(bits_read(bits, startBits));
      k = 1;
    }
    const uint32_t book = base + (ch->envTime[e] ? 0 : 1);
    for (; k < bands; ++k) ch->env[e][k] = static_cast<int8_t>(sbr_read_huffman(bits, book));
  }
}

// Laid out as in read_envelope, but the resolution is fixed. Only time deltas have noise books of
// their own; frequency deltas use the 3.0 dB envelope books.
void read_noise(Bits *bits, const SbrFreqTables *t, bool balance, SbrChannelData *ch) {
  for (uint32_t q = 0; q < ch->grid.noiseFloors; ++q) {
    uint32_t k = 0;
    uint32_t book;
    if (ch->noiseTime[q]) {
      book = balance ? SBR_NOISE_BAL_3_0DB_TIME : SBR_NOISE_3_0DB_TIME;
    } else {
      ch->noise[q][0] = static_cast<int8_t>(bits_read(bits, 5));
      k = 1;
      book = balance ? SBR_ENV_BAL_3_0DB_FREQ : SBR_ENV_3_0DB_FREQ;
    }
    for (; k < t->nNoise; ++k) ch->noise[q][k] = static_cast<int8_t>(sbr_read_huffman(bits, book));
  }
}

void read_sinusoids(Bits *bits, const SbrFreqTables *t, SbrChannelData *ch) {
  // Cleared first, so that an unset flag leaves no sinusoid from an earlier payload.
  memset(ch->harmonic, 0, sizeof(ch->harmonic));
  if (!bits_read1(bits)) return; /* bs_add_harmonic_flag */
  for (uint32_t k = 0; k < t->nHigh; ++k) ch->harmonic[k] = static_cast<uint8_t>(bits_read1(bits));
}

/* bs_extended_data: parametric stereo recorded, anything else passed over. */
bool read_extensions(Bits *bits, uint32_t end, SbrPayload *p) {
  if (!bits_read1(bits)) return true;
  uint32_t count = bits_read(bits, 4);
  // 15 is an escape: the size then runs from 15 to 270 bytes.
  if (count == 15) count += bits_read(bits, 8);
  uint32_t left = count * 8;
  // The position is compared first, because end - bits->pos is unsigned and would wrap once past
  // the end.
  if (bits->pos > end || left > end - bits->pos) return false;
  while (left > 7) {
    const uint32_t id = bits_read(bits, 2);
    left -= 2;
    // Only the place and length in bits are kept: 3 bytes leave 22 bits after the id. A non-zero
    // ps.count blocks recording, so the caller's starting value matters.
    if (id == EXTENSION_ID_PS && p->channels == 1 && p->ps.count == 0) {
      p->ps.pos = bits->pos;
      p->ps.count = left;
    }
    // The first extension takes all the remaining bits, so the loop runs at most once.
    bits_skip(bits, left);
    left = 0;
  }
  bits_skip(bits, left);
  return true;
}

} // namespace

/* The tables the payload is read with are the ones its header (or the last one) gives. */
bool sbr_read_data(Bits *bits, uint32_t end, const SbrFreqTables *t, uint8_t ampRes,
                   SbrPayload *p) {
  if (bits_read1(bits)) bits_skip(bits, p->channels == 2 ? 8 : 4); /* bs_data_extra */
  SbrChannelData *c0 = &p->ch[0], *c1 = &p->ch[1];
  p->coupling = 0;
  if (p->channels == 1) {
    if (!read_grid(bits, ampRes, &c0->grid)) return false;
    read_dtdf(bits, c0);
    read_invf(bits, t->nNoise, c0);
    read_envelope(bits, t, false, c0);
    read_noise(bits, t, false, c0);
    read_sinusoids(bits, t, c0);
  } else {
    p->coupling = static_cast<uint8_t>(bits_read1(bits));
    if (p->coupling) {
      if (!read_grid(bits, ampRes, &c0->grid)) return false;
      // Coupled channels share one grid and one set of inverse filtering modes, but each has its
      // own delta directions. The second channel's envelopes and noise are read with the balance
      // books, after all of the first channel's.
      c1->grid = c0->grid;
      read_dtdf(bits, c0);
      read_dtdf(bits, c1);
      read_invf(bits, t->nNoise, c0);
      memcpy(c1->invf, c0->invf, sizeof(c1->invf));
      read_envelope(bits, t, false, c0);
      read_noise(bits, t, false, c0);
      read_envelope(bits, t, true, c1);
      read_noise(bits, t, true, c1);
    } else {
      if (!read_grid(bits, ampRes, &c0->grid)) return false;
      if (!read_grid(bits, ampRes, &c1->grid)) return false;
      read_dtdf(bits, c0);
      read_dtdf(bits, c1);
      read_invf(bits, t->nNoise, c0);
      read_invf(bits, t->nNoise, c1);
      // Without coupling the channels alternate: both envelopes, then both noise floors.
      read_envelope(bits, t, false, c0);
      read_envelope(bits, t, false, c1);
      read_noise(bits, t, false, c0);
      read_noise(bits, t, false, c1);
    }
    read_sinusoids(bits, t, c0);
    read_sinusoids(bits, t, c1);
  }
  // The readers above do not test end themselves, so running past it is caught here, before the
  // extensions are read.
  if (bits->pos > end) return false;
  return read_extensions(bits, end, p);
}

// newHeader is written only when the flag is set; otherwise it keeps its contents, and p->header
// tells the two cases apart.
bool sbr_read_header(Bits *bits, SbrPayload *p) {
  p->header = static_cast<uint8_t>(bits_read1(bits));
  if (p->header) read_header(bits, &p->newHeader);
  return !bits_overrun(bits);
}
