/* Spectral band replication (14496-3, 4.5.2.8 and 4.6.18): the records of the SBR stage and
   its steps. A channel element's SBR payload is read into an SbrPayload; per channel, the core's
   1024 samples go through the 32-band analysis bank, the high band is generated and adjusted
   from the payload, and the 64-band synthesis bank makes 2048 samples at twice the rate. */
#ifndef AACD_CORE_SBR_SBR_H
#define AACD_CORE_SBR_SBR_H

#include <stdint.h>

#include "bits.h"
#include "dsp/dsp.h"
#include "dsp/qmf_slot.h"

/* Limits of the syntax and of the decoding process. */
enum : uint32_t {
  kSbrMaxEnvelopes = 5,
  kSbrMaxNoiseFloors = 2,
  kSbrMaxBands = 48,    /* hi-res envelope bands, and the subbands M of the high band */
  kSbrMaxLowBands = 24, /* lo-res envelope bands: ceil(48 / 2) */
  kSbrMaxNoiseBands = 5,
  kSbrMaxLimiterBands = 32,
  kSbrMaxPatches = 6, /* built before a short last one is dropped; five may remain */
  kSbrMaxMaster = 64,
  kSbrFrameSlots = 32,  /* QMF slots of a frame */
  kSbrTimeSlots = 16,   /* envelope time slots of a frame, two QMF slots each */
  kSbrLookBack = 8,     /* slots of the previous frame the HF generator reads */
  kSbrAdjustOffset = 2, /* the high band lags the grid by two slots */
  kSbrTailSlots = 6,    /* adjusted slots that belong to the next frame, at most */
  kSbrLowSubbands = 32, /* subbands of the analysis bank */
  kSbrWorkSlots = kSbrLookBack + kSbrFrameSlots, /* slots of the frame's QMF matrix */
  kSbrOutputLength = 2048,
};

enum SbrFrameClass : uint8_t { SBR_FIXFIX = 0, SBR_FIXVAR = 1, SBR_VARFIX = 2, SBR_VARVAR = 3 };

/* sbr_header() with the defaults of the fields it leaves out. */
struct SbrHeader {
  uint8_t ampRes;
  uint8_t startFreq, stopFreq, xoverBand;
  uint8_t freqScale, alterScale, noiseBands;
  uint8_t limiterBands, limiterGains, interpolFreq, smoothingMode;
};

/* The frequency band tables that follow from a header and the output rate, in QMF subbands. */
struct SbrFreqTables {
  uint8_t k0, k2;
  uint8_t kx, m; /* the high band covers subbands [kx, kx + m) */
  uint8_t nMaster, nHigh, nLow, nNoise, nLimiter, patches;
  uint8_t master[kSbrMaxMaster + 1];
  uint8_t high[kSbrMaxBands + 1];
  uint8_t low[kSbrMaxLowBands + 1];
  uint8_t noise[kSbrMaxNoiseBands + 1];
  uint8_t limiter[kSbrMaxLimiterBands + 1];
  uint8_t patchSubbands[kSbrMaxPatches];
  uint8_t patchStart[kSbrMaxPatches];
};

/* One channel's time/frequency grid of a frame, in envelope time slots. */
struct SbrGrid {
  uint8_t frameClass;
  uint8_t envelopes, noiseFloors;
  uint8_t ampRes; /* of this frame: 0 for FIXFIX with one envelope */
  uint8_t pointer;
  int8_t transient; /* l_A: the envelope that starts at a transient, or -1 */
  uint8_t border[kSbrMaxEnvelopes + 1];
  uint8_t noiseBorder[kSbrMaxNoiseFloors + 1];
  uint8_t freqRes[kSbrMaxEnvelopes];
};

/* One channel's data of a frame as sent: the grid, the delta-coded envelopes and noise floors,
   inverse filtering and sinusoids. */
struct SbrChannelData {
  SbrGrid grid;
  uint8_t envTime[kSbrMaxEnvelopes]; /* bs_df_env: 1 delta in time */
  uint8_t noiseTime[kSbrMaxNoiseFloors];
  uint8_t invf[kSbrMaxNoiseBands];
  int8_t env[kSbrMaxEnvelopes][kSbrMaxBands]; /* deltas, or the first value */
  int8_t noise[kSbrMaxNoiseFloors][kSbrMaxNoiseBands];
  uint8_t harmonic[kSbrMaxBands]; /* bs_add_harmonic by hi-res band, 0 without */
};

/* Where a parametric stereo payload lies within the frame's bits. */
struct SbrPsBits {
  uint32_t pos;   /* bit position in the frame */
  uint32_t count; /* 0: none in this payload */
};

/* A channel element's SBR payload (sbr_extension_data). */
struct SbrPayload {
  uint8_t present; /* read without fault */
  uint8_t header;  /* carried a header */
  uint8_t coupling;
  uint8_t channels;
  SbrHeader newHeader;
  SbrChannelData ch[2];
  SbrPsBits ps;
};

/* The synthesis bank's delay line: ten blocks of 128, the newest at head. */
struct QmfSynthesis {
  alignas(16) float ring[1280];
  uint32_t head;
};

/* What one channel keeps from frame to frame. */
struct SbrChannel {
  alignas(16) float analysis[320]; /* the analysis bank's last samples: ten blocks of 32 */
  uint32_t analysisHead;
  QmfSynthesis synthesis;
  float lowRe[kSbrLookBack][kSbrLowSubbands]; /* the last analysis slots of the frame before */
  float lowIm[kSbrLookBack][kSbrLowSubbands];
  float tailRe[kSbrTailSlots][kSbrMaxBands]; /* adjusted high band past the frame's end */
  float tailIm[kSbrTailSlots][kSbrMaxBands];
  /* The last four slots' gains: rows of an envelope's gains, which a ring of the slots names
     (historyRow), so that the slots of one envelope share one row. */
  float gainHistory[4][kSbrMaxBands];
  float noiseHistory[4][kSbrMaxBands];
  uint8_t historyRow[4];
  uint8_t historyHead; /* the ring's place of the slot before */
  float bwPrev[kSbrMaxNoiseBands];
  uint8_t invfPrev[kSbrMaxNoiseBands];
  int8_t envPrev[kSbrMaxBands]; /* the last envelope of the frame before, and its resolution */
  uint8_t envPrevRes;
  int8_t noisePrev[kSbrMaxNoiseBands];
  uint8_t sinePrev[kSbrMaxBands]; /* sinusoid flags of its last envelope, by high-band subband */
  uint8_t tailSlots;              /* valid slots of tail */
  uint8_t tailKx, tailM;          /* the band the tail covers */
  uint8_t transientAtEnd;         /* the last frame's transient envelope was past its end */
  uint8_t reset;                  /* the first frame after new frequency tables */
  uint16_t noiseIndex;
  uint8_t sineIndex;
};

/* One value of SBR Huffman book `book` (SbrBook). */
int32_t sbr_read_huffman(Bits *bits, uint32_t book);

/* The parts of sbr_extension_data: bs_header_flag and sbr_header(); sbr_data() with the
   frequency tables and amplitude resolution of the header in force, ending by bit `end`. A
   mono element's parametric stereo extension is recorded in payload->ps, not read. */
bool sbr_read_header(Bits *bits, SbrPayload *payload);
bool sbr_read_data(Bits *bits, uint32_t end, const SbrFreqTables *tables, uint8_t ampRes,
                   SbrPayload *payload);

/* What a channel element's SBR keeps: the header in force and its tables. */
struct SbrElement {
  uint8_t valid; /* a header has come whose tables are within the limits */
  SbrHeader header;
  SbrFreqTables tables;
};

/* An SBR extension payload of the element of `channels` (1 or 2) in a fill element, from
   after extension_type up to bit `end`: a new header takes effect (and resets the channels'
   time smoothing when the tables change), then the data is read. payload->present says
   whether the frame has SBR data to apply. bits stands at end afterwards. */
void sbr_read_extension(Bits *bits, uint32_t end, uint32_t channels, bool crc, uint32_t outputRate,
                        SbrElement *element, SbrChannel *const *ch, SbrPayload *payload);

/* The frequency tables of a header at an SBR output rate; false when the header breaks the
   limits. */
bool sbr_freq_tables(const SbrHeader *header, uint32_t outputRate, SbrFreqTables *tables);

/* Envelope and noise floor values of one channel from the payload's deltas and the channel's
   last values: levels in units of the grid's amplitude resolution (balance values for the
   second channel of a coupled pair). false when a value leaves its range. */
struct SbrLevels {
  int8_t env[kSbrMaxEnvelopes][kSbrMaxBands];
  int8_t noise[kSbrMaxNoiseFloors][kSbrMaxNoiseBands];
};
bool sbr_decode_levels(const SbrChannelData *data, const SbrFreqTables *tables, bool balance,
                       SbrChannel *ch, SbrLevels *levels);

/* Energies of envelopes and noise floors: E_orig and Q_orig by band of the envelope's
   resolution and by noise band. Coupled pairs pass both channels' levels (balance in the
   second). */
struct SbrEnergies {
  float env[kSbrMaxEnvelopes][kSbrMaxBands];
  float noise[kSbrMaxNoiseFloors][kSbrMaxNoiseBands];
};
void sbr_dequantise(const SbrGrid *grid, const SbrFreqTables *tables, const SbrLevels *levels,
                    SbrEnergies *out);
void sbr_dequantise_pair(const SbrGrid *grid, const SbrFreqTables *tables, const SbrLevels *left,
                         const SbrLevels *right, SbrEnergies *outLeft, SbrEnergies *outRight);

/* The frame's QMF matrix of one channel: slot s holds the analysis of slot s - 8 (s < 8: of the
   frame before), and after the HF steps the high band of the same time. Synthesis reads slots
   2 to 33. */
struct SbrWork {
  QmfSlot slot[kSbrWorkSlots];
};

/* Analysis of 1024 samples into the 32 low subbands of work slots 8..39, the look-back slots
   0..7 from the channel; the subbands above are left to the later steps. */
void sbr_analysis(const Dsp *dsp, SbrChannel *ch, const float *samples, SbrWork *work);
/* HF generation into the high band of the grid's slots, with the chirp factors of the inverse
   filtering modes. */
void sbr_hf_generate(const Dsp *dsp, const SbrFreqTables *tables, const SbrGrid *grid,
                     const uint8_t *invf, SbrChannel *ch, SbrWork *work);
/* HF adjustment of the generated high band with the frame's energies; sinusoid flags by
   hi-res band. */
void sbr_hf_adjust(const Dsp *dsp, const SbrHeader *header, const SbrFreqTables *tables,
                   const SbrGrid *grid, const SbrEnergies *energies, const uint8_t *harmonic,
                   SbrChannel *ch, SbrWork *work);
/* The synthesis input of a frame: the high band of the first slots from the last frame's tail,
   bands above the high band cleared; `tables` may be null (no high band this frame). Keeps the
   tail past the frame for the next. */
void sbr_assemble(const SbrFreqTables *tables, const SbrGrid *grid, SbrChannel *ch, SbrWork *work);
/* A channel element's frame of SBR for channel c of it: analysis of the core's samples, and
   with payload data the high band generated and adjusted, into work->slot[2..33]. Energies
   of both channels of a pair are worked out when c is 0. */
struct SbrFrameScratch {
  SbrWork work;
  SbrLevels levels[2];
  SbrEnergies energies[2];
  uint8_t usable; /* the payload's levels are within range */
};
void sbr_channel_frame(const Dsp *dsp, const SbrElement *element, const SbrPayload *payload,
                       SbrChannel *const *ch, uint32_t c, const float *samples,
                       SbrFrameScratch *scratch);

/* 32 slots through the 64-band synthesis bank into 2048 samples. */
void sbr_synthesis(const Dsp *dsp, QmfSynthesis *bank, const QmfSlot *slots, float *out);

/* One slot of each bank, for the tests: 32 samples into 32 subbands (w), and a slot's 64
   subbands into 64 samples. */
void sbr_analysis_slot(const Dsp *dsp, float *ring, uint32_t *head, const float *samples, float *wr,
                       float *wi);
void sbr_synthesis_slot(const Dsp *dsp, QmfSynthesis *bank, const QmfSlot *x, float *out);

#endif
