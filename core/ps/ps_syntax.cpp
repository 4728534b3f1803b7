/* ps_data() (14496-3, 8.3): the header, kept until the next one, the envelopes' borders and
   their IID, ICC, IPD and OPD values, delta coded across bands or in time, mapped to the bands
   of the frame's layout. */
#include <string.h>

#include "ps/ps.h"
#include "tables/ps_tables.h"

/* The tree is complete and no deeper than the 32 bits looked at. */
int ps_read_symbol(Bits *bits, uint32_t book) {
  static_assert(kPsHuffMaxBits <= 32, "a codeword fits the window");
  uint32_t window = bits_peek32(bits);
  int32_t node = kPsHuffStart[book];
  for (uint32_t used = 1;; ++used) {
    const int32_t entry = kPsHuffTree[node][window >> 31];
    window <<= 1;
    if (entry < 0) {
      bits_skip(bits, used);
      return -entry - 1 + kPsHuffOffset[book];
    }
    node = entry;
  }
}

namespace {

/* One envelope's values: each band's delta from the band below (from 0 for the first), or from
   the same band of prev, in time. dfBook is the book for deltas across bands; the one for
   deltas in time follows it. */
void read_values(Bits *bits, uint32_t dfBook, bool inTime, uint32_t bands, const int *prev,
                 int *out) {
  int below = 0;
  for (uint32_t b = 0; b < bands; ++b) {
    const int value = (inTime ? prev[b] : below) + ps_read_symbol(bits, dfBook + inTime);
    out[b] = below = value;
  }
}

bool within(const int *values, uint32_t count, int low, int high) {
  for (uint32_t b = 0; b < count; ++b) {
    if (values[b] < low || values[b] > high) return false;
  }
  return true;
}

/* The mean of the values src[band] that a row of (band, weight) pairs names, by weight, among
   the first `have`; 0 where none is. */
template <uint32_t kPairs>
int weighted_mean(const uint8_t (&row)[kPairs][2], const int *src, uint32_t have) {
  int sum = 0, weight = 0;
  for (const uint8_t *pair : row) {
    if (pair[1] && pair[0] < have) {
      sum += pair[1] * src[pair[0]];
      weight += pair[1];
    }
  }
  return weight ? sum / weight : 0;
}

/* Values of one of the resolutions 10, 20 or 34 (sent: the first have) in count bands of the
   20-band layout's resolution (20, or 11 phase bands) or the 34-band one (34, or 17). */
void map_to_20(const int *src, uint32_t resolution, uint32_t have, int *dst, uint32_t count) {
  for (uint32_t b = 0; b < count; ++b) {
    if (resolution == 10) {
      dst[b] = b / 2 < have ? src[b / 2] : 0;
    } else if (resolution == 20) {
      dst[b] = b < have ? src[b] : 0;
    } else {
      dst[b] = weighted_mean(kPsMap34To20[b], src, have);
    }
  }
}

void map_to_34(const int *src, uint32_t resolution, uint32_t have, int *dst, uint32_t count) {
  if (resolution == 34) {
    for (uint32_t b = 0; b < count; ++b) dst[b] = b < have ? src[b] : 0;
    return;
  }
  int in20[20];
  const uint32_t have20 = resolution == 10 ? 2 * have : have;
  map_to_20(src, resolution, have, in20, 20);
  for (uint32_t b = 0; b < count; ++b) dst[b] = weighted_mean(kPsMap20To34[b], in20, have20);
}

void map_bands(const int *src, uint32_t resolution, uint32_t have, bool layout34, int *dst,
               uint32_t count) {
  if (layout34) {
    map_to_34(src, resolution, have, dst, count);
  } else {
    map_to_20(src, resolution, have, dst, count);
  }
}

/* What one frame sends, as sent. */
struct Sent {
  uint32_t envelopes;
  int iid[kPsMaxEnvelopes][kPsMaxParBands];
  int icc[kPsMaxEnvelopes][kPsMaxParBands];
  int ipd[kPsMaxEnvelopes][kPsMaxPhaseBands];
  int opd[kPsMaxEnvelopes][kPsMaxPhaseBands];
  bool phases;
};

/* The IPD and OPD of every envelope (ps_extension() with id 0), deltas modulo 8. */
void read_phases(Bits *bits, const PsState *state, uint32_t bands, Sent *sent) {
  int prevIpd[kPsMaxPhaseBands], prevOpd[kPsMaxPhaseBands];
  for (uint32_t b = 0; b < kPsMaxPhaseBands; ++b) {
    prevIpd[b] = state->lastIpd[b];
    prevOpd[b] = state->lastOpd[b];
  }
  const int *ipd = prevIpd, *opd = prevOpd;
  for (uint32_t e = 0; e < sent->envelopes; ++e) {
    const bool ipdInTime = bits_read1(bits);
    read_values(bits, PS_IPD_DF, ipdInTime, bands, ipd, sent->ipd[e]);
    const bool opdInTime = bits_read1(bits);
    read_values(bits, PS_OPD_DF, opdInTime, bands, opd, sent->opd[e]);
    for (uint32_t b = 0; b < bands; ++b) {
      sent->ipd[e][b] &= 7;
      sent->opd[e][b] &= 7;
    }
    ipd = sent->ipd[e];
    opd = sent->opd[e];
  }
}

} // namespace

void ps_hold(PsFrame *frame) {
  memset(frame, 0, sizeof(*frame));
}

bool ps_read(PsState *state, const Bits *frameBits, uint32_t pos, uint32_t count, PsFrame *frame) {
  ps_hold(frame);
  const uint32_t total = frameBits->bytes * 8;
  if (pos > total || count > total - pos) return false;
  const uint32_t end = pos + count;
  Bits bits = *frameBits;
  bits.pos = pos;

  uint8_t enableIid = state->enableIid, iidMode = state->iidMode;
  uint8_t enableIcc = state->enableIcc, iccMode = state->iccMode;
  uint8_t enableExt = state->enableExt;
  if (bits_read1(&bits)) {
    enableIid = bits_read1(&bits);
    if (enableIid) iidMode = bits_read(&bits, 3);
    enableIcc = bits_read1(&bits);
    if (enableIcc) iccMode = bits_read(&bits, 3);
    enableExt = bits_read1(&bits);
  } else if (!state->headerSeen) {
    return false;
  }
  if (iidMode > 5 || iccMode > 5) return false;

  Sent sent;
  memset(&sent, 0, sizeof(sent));
  const uint32_t frameClass = bits_read1(&bits);
  sent.envelopes = kPsEnvelopesOfClass[frameClass][bits_read(&bits, 2)];
  uint8_t border[kPsMaxEnvelopes];
  for (uint32_t e = 0; e < sent.envelopes; ++e) {
    if (frameClass) {
      border[e] = bits_read(&bits, 5);
      if (e && border[e] <= border[e - 1]) return false;
    } else {
      border[e] = kQmfFrameSlots * (e + 1) / sent.envelopes - 1;
    }
  }

  const uint32_t iidBands = kPsParBandsOfMode[iidMode], iccBands = kPsParBandsOfMode[iccMode];
  const uint32_t phaseBands = kPsPhaseBandsOfMode[iidMode];
  const int iidLimit = iidMode >= 3 ? 15 : 7;
  int prev[kPsMaxParBands];
  if (enableIid) {
    for (uint32_t b = 0; b < kPsMaxParBands; ++b) prev[b] = state->lastIid[b];
    for (uint32_t e = 0; e < sent.envelopes; ++e) {
      const bool inTime = bits_read1(&bits);
      read_values(&bits, iidMode >= 3 ? PS_IID_FINE_DF : PS_IID_DF, inTime, iidBands,
                  e ? sent.iid[e - 1] : prev, sent.iid[e]);
      if (!within(sent.iid[e], iidBands, -iidLimit, iidLimit)) return false;
    }
  }
  if (enableIcc) {
    for (uint32_t b = 0; b < kPsMaxParBands; ++b) prev[b] = state->lastIcc[b];
    for (uint32_t e = 0; e < sent.envelopes; ++e) {
      const bool inTime = bits_read1(&bits);
      read_values(&bits, PS_ICC_DF, inTime, iccBands, e ? sent.icc[e - 1] : prev, sent.icc[e]);
      if (!within(sent.icc[e], iccBands, 0, 7)) return false;
    }
  }
  if (enableExt) {
    uint32_t bytes = bits_read(&bits, 4);
    if (bytes == 15) bytes += bits_read(&bits, 8);
    if (bits.pos > end || 8 * bytes > end - bits.pos) return false;
    const uint32_t extEnd = bits.pos + 8 * bytes;
    bool phasesRead = false;
    while (bits.pos + 7 < extEnd) {
      const uint32_t id = bits_read(&bits, 2);
      if (id != 0 || phasesRead) break;
      phasesRead = true;
      sent.phases = bits_read1(&bits);
      if (sent.phases) read_phases(&bits, state, phaseBands, &sent);
      bits_skip(&bits, 1); /* reserved */
      if (bits.pos > extEnd) return false;
    }
    bits.pos = extEnd;
  }
  if (bits.pos > end) return false;

  /* The frame is whole: its header and last values stand from now on. */
  state->headerSeen = 1;
  state->enableIid = enableIid;
  state->iidMode = iidMode;
  state->enableIcc = enableIcc;
  state->iccMode = iccMode;
  state->enableExt = enableExt;
  const uint32_t last = sent.envelopes ? sent.envelopes - 1 : 0;
  if (sent.envelopes || !enableIid) {
    for (uint32_t b = 0; b < kPsMaxParBands; ++b) state->lastIid[b] = int8_t(sent.iid[last][b]);
  }
  if (sent.envelopes || !enableIcc) {
    for (uint32_t b = 0; b < kPsMaxParBands; ++b) state->lastIcc[b] = uint8_t(sent.icc[last][b]);
  }
  if (sent.envelopes || !sent.phases) {
    for (uint32_t b = 0; b < kPsMaxPhaseBands; ++b) {
      state->lastIpd[b] = uint8_t(sent.ipd[last][b]);
      state->lastOpd[b] = uint8_t(sent.opd[last][b]);
    }
  }
  if (!sent.envelopes) return true; /* nothing new: the last mixing holds */

  /* Parameters in the bands of the layout; a last border short of the frame's end adds an
     envelope that holds the last one's values to it. */
  const bool layout34 = (enableIid && iidBands == 34) || (enableIcc && iccBands == 34);
  const uint32_t parCount = layout34 ? 34 : 20, phaseCount = layout34 ? 17 : 11;
  frame->layout34 = layout34;
  frame->procedureB = enableIcc && iccMode >= 3;
  frame->iidFine = iidMode >= 3;
  frame->phases = sent.phases;
  uint32_t envelopes = sent.envelopes;
  for (uint32_t e = 0; e < envelopes; ++e) {
    int mapped[kPsMaxParBands];
    frame->border[e] = border[e];
    map_bands(sent.iid[e], kPsParBandsOfMode[iidMode], iidBands, layout34, mapped, parCount);
    for (uint32_t b = 0; b < parCount; ++b) frame->iid[e][b] = int8_t(mapped[b]);
    map_bands(sent.icc[e], kPsParBandsOfMode[iccMode], iccBands, layout34, mapped, parCount);
    for (uint32_t b = 0; b < parCount; ++b) frame->icc[e][b] = uint8_t(mapped[b]);
    map_bands(sent.ipd[e], kPsParBandsOfMode[iidMode], phaseBands, layout34, mapped, phaseCount);
    for (uint32_t b = 0; b < phaseCount; ++b) frame->ipd[e][b] = uint8_t(mapped[b]);
    map_bands(sent.opd[e], kPsParBandsOfMode[iidMode], phaseBands, layout34, mapped, phaseCount);
    for (uint32_t b = 0; b < phaseCount; ++b) frame->opd[e][b] = uint8_t(mapped[b]);
  }
  if (border[envelopes - 1] < kQmfFrameSlots - 1) {
    memcpy(frame->iid[envelopes], frame->iid[envelopes - 1], sizeof(frame->iid[0]));
    memcpy(frame->icc[envelopes], frame->icc[envelopes - 1], sizeof(frame->icc[0]));
    memcpy(frame->ipd[envelopes], frame->ipd[envelopes - 1], sizeof(frame->ipd[0]));
    memcpy(frame->opd[envelopes], frame->opd[envelopes - 1], sizeof(frame->opd[0]));
    frame->border[envelopes++] = kQmfFrameSlots - 1;
  }
  frame->envelopes = uint8_t(envelopes);
  return true;
}
