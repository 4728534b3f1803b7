/*
 * Turns the bits of a channel element into an Element and moves past elements that are not
 * decoded. syntax_channel_element starts an ElementReader from the caller's Bits and hands the
 * position back afterwards. Within a channel the order is fixed, because each step needs earlier
 * ones: the window layout bounds the sections, the sections give the band types, and these decide
 * how scale factors and spectral values are read. The first error ends the reading and leaves the
 * Element partly filled. The skipping functions work on Bits directly.
 */
#include "aac/syntax.h"

#include <string.h>

#include "aac/filterbank.h"
#include "aac/huffman.h"
#include "aacd_codes.h"
#include "tables/band_tables.h"

namespace {

/* Limits of AAC-LC (14496-3, 4.6.9.3 and Table 4.5): TNS orders, and the
   range in which a band's gain stays a finite float. */
const uint32_t kTnsMaxOrderLong = 12;
const uint32_t kTnsMaxOrderShort = 7;
const int32_t kNoiseOffset = 90;
const int32_t kMaxGainStep = 400; /* |intensity position| and |noise energy| */

bool short_windows(const IcsInfo *ics) {
  return ics->windowSequence == EIGHT_SHORT_SEQUENCE;
}

int read_ics_info(ElementReader *r, uint32_t samplingIndex, IcsInfo *ics) {
  const BandTable *bands = &kBandTables[samplingIndex];
  if (reader_read(r, 1)) return AACD_ERROR_HEADER_TYPES; /* ics_reserved_bit */
  ics->windowSequence = (uint8_t)reader_read(r, 2);
  ics->windowShape = (uint8_t)reader_read(r, 1);
  if (short_windows(ics)) {
    ics->maxSfb = (uint8_t)reader_read(r, 4);
    uint32_t grouping = reader_read(r, 7);
    ics->numWindows = 8;
    ics->numWindowGroups = 1;
    ics->groupLength[0] = 1;
    // One bit for each of windows 1 to 7, the highest first: set joins the window to the group
    // before it, clear opens a new group. Grouping 1100100 gives the lengths 3, 1, 2, 1, 1, whose
    // sum is 8 as for any pattern.
    for (uint32_t w = 0; w < 7; ++w) {
      if (grouping & (0x40u >> w))
        ics->groupLength[ics->numWindowGroups - 1]++;
      else
        ics->groupLength[ics->numWindowGroups++] = 1;
    }
    ics->numSwb = bands->numShort;
    ics->tnsMaxBands = bands->tnsMaxShort;
    ics->swbOffset = bands->shortOffsets;
  } else {
    ics->maxSfb = (uint8_t)reader_read(r, 6);
    /* Prediction belongs to the Main profile. */
    if (reader_read(r, 1)) return AACD_ERROR_HEADER_TYPES;
    ics->numWindows = 1;
    ics->numWindowGroups = 1;
    ics->groupLength[0] = 1;
    ics->numSwb = bands->numLong;
    ics->tnsMaxBands = bands->tnsMaxLong;
    ics->swbOffset = bands->longOffsets;
  }
  // Six bits reach 63, more than the tables' bands. Later loops take maxSfb as their bound into
  // swbOffset and the per-band arrays without another check. 0 is accepted and leaves the channel
  // without bands.
  if (ics->maxSfb > ics->numSwb) return AACD_ERROR_BLOCK_TYPE;
  return AACD_ERROR_NO_ERROR;
}

/* memset for the few bytes of a section, which the string instruction a call would use takes
   long to start. */
inline void fill_bytes(uint8_t *bytes, uint8_t value, uint32_t count) {
  // The product repeats the byte four times (0x0B gives 0x0B0B0B0B), so any part of the word can
  // be stored in either byte order. A count of 7 is written as 4, 2 and 1 bytes.
  const uint32_t word = value * 0x01010101u;
  uint32_t i = 0;
  for (; i + 4 <= count; i += 4) memcpy(bytes + i, &word, 4);
  if (count & 2) {
    memcpy(bytes + i, &word, 2);
    i += 2;
  }
  if (count & 1) bytes[i] = value;
}

int read_section_data(ElementReader *r, Channel *ch, bool intensityAllowed) {
  const IcsInfo *ics = &ch->ics;
  const uint32_t lengthBits = short_windows(ics) ? 3 : 5;
  const uint32_t escape = (1u << lengthBits) - 1;
  for (uint32_t g = 0; g < ics->numWindowGroups; ++g) {
    uint32_t band = 0;
    while (band < ics->maxSfb) {
      /* Sections of length 0 are allowed, so only the frame's end bounds
         this loop. */
      if (reader_overrun(r)) return AACD_ERROR_END_BLOCK;
      uint32_t book = reader_read(r, 4);
      if (book == RESERVED_HCB) return AACD_ERROR_HUFFDECODE;
      // An intensity band is made from the left channel's lines, so only the second channel of a
      // pair may have one.
      if (band_is_intensity((uint8_t)book) && !intensityAllowed) return AACD_ERROR_IS_STEREO;
      uint32_t length = 0;
      uint32_t increment;
      // An increment of all ones (31 long, 7 short) says that another follows: 31 then 4 make 35
      // bands, and exactly 31 bands need 31 then 0.
      do {
        increment = reader_read(r, lengthBits);
        length += increment;
        // Tested after every increment and before the fill, so a section cannot write past maxSfb
        // in its group's row.
        if (band + length > ics->maxSfb) return AACD_ERROR_HUFFDECODE;
      } while (increment == escape);
      fill_bytes(&ch->bandType[g][band], (uint8_t)book, length);
      band += length;
    }
  }
  return AACD_ERROR_NO_ERROR;
}

// Keeps three running sums, for gains, intensity positions and noise energies. A band moves only
// the sum of its own kind, and the sums carry on from group to group, so bands must be visited in
// stream order.
int decode_scale_factors(ElementReader *r, Channel *ch, int32_t globalGain) {
  const IcsInfo *ics = &ch->ics;
  int32_t scale = globalGain;
  int32_t position = 0;
  int32_t noise = globalGain - kNoiseOffset;
  bool firstNoise = true;
  /* Locals, which the stores of the scale factors cannot be taken to change. */
  const uint32_t groups = ics->numWindowGroups, maxSfb = ics->maxSfb;
  for (uint32_t g = 0; g < groups; ++g) {
    const uint8_t *types = ch->bandType[g];
    int16_t *scales = ch->scale[g];
    for (uint32_t band = 0; band < maxSfb; ++band) {
      int32_t value = 0;
      switch (types[band]) {
      case ZERO_HCB:
        break;
      case INTENSITY_HCB:
      case INTENSITY_HCB2:
        position += huff_scalefactor(r);
        if (position < -kMaxGainStep || position > kMaxGainStep) return AACD_ERROR_IS_STEREO;
        value = position;
        break;
      case NOISE_HCB:
        if (firstNoise) {
          // The first noise band of the channel has a plain 9-bit start value instead of a
          // codeword. With a global gain of 150 and 266 read, the energy is 150 - 90 + 10 = 70.
          noise += (int32_t)reader_read(r, 9) - 256;
          firstNoise = false;
        } else {
          noise += huff_scalefactor(r);
        }
        if (noise < -kMaxGainStep || noise > kMaxGainStep) return AACD_ERROR_PNS;
        value = noise;
        break;
      default:
        scale += huff_scalefactor(r);
        // quant_dequantise looks the gain up in a table of 256 entries, so the sum must stay
        // within it after each difference.
        if (scale < 0 || scale > 255) return AACD_ERROR_HUFFDECODE;
        value = scale;
        break;
      }
      scales[band] = (int16_t)value;
    }
  }
  return AACD_ERROR_NO_ERROR;
}

/* Over a copy of the reader, which the compiler keeps in registers: the caller's stays in memory,
   its address given to the spectral decoder, and each codeword would store and load it. */
int read_scale_factors(ElementReader *reader, Channel *ch, int32_t globalGain) {
  ElementReader r = *reader;
  const int error = decode_scale_factors(&r, ch, globalGain);
  *reader = r;
  return error;
}

int read_pulse_data(ElementReader *r, Channel *ch) {
  PulseData *pulse = &ch->pulse;
  pulse->present = (uint8_t)reader_read(r, 1);
  if (!pulse->present) return AACD_ERROR_NO_ERROR;
  if (short_windows(&ch->ics)) return AACD_ERROR_BLOCK_TYPE;
  pulse->count = (uint8_t)(reader_read(r, 2) + 1);
  uint32_t startBand = reader_read(r, 6);
  // The bound is numSwb, not maxSfb, so a pulse may start above the bands that were sent.
  if (startBand >= ch->ics.numSwb) return AACD_ERROR_HUFFDECODE;
  uint32_t line = ch->ics.swbOffset[startBand];
  for (uint32_t i = 0; i < pulse->count; ++i) {
    line += reader_read(r, 5);
    if (line >= kFrameLength) return AACD_ERROR_HUFFDECODE;
    pulse->position[i] = (uint16_t)line;
    pulse->amplitude[i] = (uint8_t)reader_read(r, 4);
  }
  return AACD_ERROR_NO_ERROR;
}

int read_tns_data(ElementReader *r, Channel *ch) {
  TnsData *tns = &ch->tns;
  tns->present = (uint8_t)reader_read(r, 1);
  if (!tns->present) return AACD_ERROR_NO_ERROR;
  const bool isShort = short_windows(&ch->ics);
  const uint32_t maxOrder = isShort ? kTnsMaxOrderShort : kTnsMaxOrderLong;
  for (uint32_t w = 0; w < ch->ics.numWindows; ++w) {
    tns->numFilters[w] = (uint8_t)reader_read(r, isShort ? 1 : 2);
    uint32_t coefRes = tns->numFilters[w] ? reader_read(r, 1) : 0;
    for (uint32_t f = 0; f < tns->numFilters[w]; ++f) {
      TnsFilter *filter = &tns->filter[w][f];
      filter->length = (uint8_t)reader_read(r, isShort ? 4 : 6);
      filter->order = (uint8_t)reader_read(r, isShort ? 3 : 5);
      // The 5-bit field reaches 31, and the order bounds the loops over the coefficient arrays
      // here and in tns.cpp. The 3-bit field of short windows cannot exceed its limit of 7.
      if (filter->order > maxOrder) return AACD_ERROR_TNS_COEF_RES;
      filter->coefBits = (uint8_t)(3 + coefRes);
      // Such a filter has no further fields in the stream. Its length still counts, since
      // tns_apply moves down by it before placing the next filter.
      if (!filter->order) continue;
      filter->direction = (uint8_t)reader_read(r, 1);
      // coefBits keeps the full resolution, which selects the coefficient table later; only the
      // number of bits read shrinks, to 2 at the least.
      uint32_t width = filter->coefBits - reader_read(r, 1); /* coef_compress drops one bit */
      for (uint32_t i = 0; i < filter->order; ++i) {
        uint32_t raw = reader_read(r, width);
        // Sign extension: the value is moved to the top of the word and back. With a width of 3,
        // raw 6 (110) becomes -2.
        filter->coef[i] = (int8_t)((int32_t)(raw << (32 - width)) >> (32 - width));
      }
    }
  }
  return AACD_ERROR_NO_ERROR;
}

int read_spectral_data(ElementReader *r, Channel *ch) {
  if (huff_spectral_data(r, &ch->ics, ch->bandType, ch->spectrum)) return AACD_ERROR_HUFFDECODE;
  return AACD_ERROR_NO_ERROR;
}

int read_channel_stream(ElementReader *r, uint32_t samplingIndex, Channel *ch, bool commonWindow,
                        bool intensityAllowed) {
  int32_t globalGain = (int32_t)reader_read(r, 8);
  int error = AACD_ERROR_NO_ERROR;
  // With a common window, channel_element has already filled in the ics of both channels.
  if (!commonWindow) error = read_ics_info(r, samplingIndex, &ch->ics);
  if (!error) error = read_section_data(r, ch, intensityAllowed);
  if (!error) error = read_scale_factors(r, ch, globalGain);
  if (!error) error = read_pulse_data(r, ch);
  if (!error) error = read_tns_data(r, ch);
  /* Gain control belongs to the SSR profile. */
  if (!error && reader_read(r, 1)) error = AACD_ERROR_HEADER_TYPES;
  if (!error) error = read_spectral_data(r, ch);
  // huff_spectral_data reports only escapes that are too long, so an element cut short is caught
  // here.
  if (!error && reader_overrun(r)) error = AACD_ERROR_END_BLOCK;
  return error;
}

int channel_element(ElementReader *r, uint32_t samplingIndex, uint32_t channels, Element *element) {
  reader_skip(r, 4); /* element_instance_tag */
  element->channels = channels;
  element->commonWindow = 0;
  // Cleared for every element because its memory is reused, and the stereo stages test this field
  // even for pairs without a common window.
  element->msMaskPresent = 0;
  if (channels == 2) {
    element->commonWindow = reader_read(r, 1);
    if (element->commonWindow) {
      int error = read_ics_info(r, samplingIndex, &element->ch[0].ics);
      if (error) return error;
      element->ch[1].ics = element->ch[0].ics;
      const IcsInfo *ics = &element->ch[0].ics;
      element->msMaskPresent = reader_read(r, 2);
      if (element->msMaskPresent == 3) return AACD_ERROR_MS_STEREO;
      // A mask of 0 skips the loop and leaves msUsed unwritten, 1 reads a flag per band, and 2
      // marks every band without reading bits.
      for (uint32_t g = 0; element->msMaskPresent && g < ics->numWindowGroups; ++g) {
        for (uint32_t band = 0; band < ics->maxSfb; ++band) {
          element->msUsed[g][band] =
              element->msMaskPresent == 1 ? (uint8_t)reader_read(r, 1) : (uint8_t)1;
        }
      }
    }
  }
  for (uint32_t c = 0; c < channels; ++c) {
    int error =
        read_channel_stream(r, samplingIndex, &element->ch[c], element->commonWindow != 0, c == 1);
    if (error) return error;
  }
  return AACD_ERROR_NO_ERROR;
}

int skip_bytes(Bits *bits, uint32_t count) {
  // Tested before moving, so a failed skip leaves the position where it was. The callers' counts
  // are at most 510 bytes, so the product cannot overflow.
  if (count * 8 > bits_left(bits)) return AACD_ERROR_END_BLOCK;
  bits_skip(bits, count * 8);
  return AACD_ERROR_NO_ERROR;
}

} // namespace

int syntax_channel_element(Bits *bits, uint32_t samplingIndex, uint32_t channels,
                           Element *element) {
  ElementReader reader = reader_start(bits);
  const int error = channel_element(&reader, samplingIndex, channels, element);
  reader_finish(&reader, bits);
  return error;
}

int syntax_skip_data_stream(Bits *bits) {
  bits_skip(bits, 4); /* element_instance_tag */
  uint32_t align = bits_read1(bits);
  uint32_t count = bits_read(bits, 8);
  // 255 announces a second byte that is added to it: 255 then 20 make 275 bytes.
  if (count == 255) count += bits_read(bits, 8);
  if (align) bits_byte_align(bits);
  return skip_bytes(bits, count);
}

int syntax_skip_fill(Bits *bits) {
  uint32_t count = bits_read(bits, 4);
  // The escape byte is added less one: 15 then 10 make 24 bytes, and 15 then 0 make 14.
  if (count == 15) count += bits_read(bits, 8) - 1;
  return skip_bytes(bits, count);
}

int syntax_skip_program_config(Bits *bits) {
  bits_skip(bits, 4 + 2 + 4); /* element_instance_tag, object_type, sampling_frequency_index */
  uint32_t front = bits_read(bits, 4);
  uint32_t side = bits_read(bits, 4);
  uint32_t back = bits_read(bits, 4);
  uint32_t lfe = bits_read(bits, 2);
  uint32_t assoc = bits_read(bits, 3);
  uint32_t coupling = bits_read(bits, 4);
  if (bits_read1(bits)) bits_skip(bits, 4); /* mono mixdown */
  if (bits_read1(bits)) bits_skip(bits, 4); /* stereo mixdown */
  if (bits_read1(bits)) bits_skip(bits, 3); /* matrix mixdown */
  // Front, side, back and coupling entries take a flag and a 4-bit tag, the LFE and associated
  // data entries a tag only. One front, one back and one LFE entry make 5 * 2 + 4 = 14 bits.
  bits_skip(bits, 5 * (front + side + back) + 4 * (lfe + assoc) + 5 * coupling);
  bits_byte_align(bits);
  uint32_t comment = bits_read(bits, 8);
  int error = skip_bytes(bits, comment);
  // Catches an overrun in the fields above that skip_bytes did not report, as may happen with a
  // comment of length 0.
  if (!error && bits_overrun(bits)) error = AACD_ERROR_PROG_CONFIG;
  return error;
}
