/* A channel element's SBR: its header and tables from the payloads, and the steps of a frame
   for each of its channels. */
#include <string.h>

#include "sbr/sbr.h"

namespace {

/* The header fields whose change brings new tables and a reset (14496-3, 4.6.18.3.1). */
bool resets(const SbrHeader *a, const SbrHeader *b) {
  return a->startFreq != b->startFreq || a->stopFreq != b->stopFreq ||
         a->xoverBand != b->xoverBand || a->freqScale != b->freqScale ||
         a->alterScale != b->alterScale || a->noiseBands != b->noiseBands;
}

/* Any field changed: the tables are made again (the limiter bands follow the others). */
bool differs(const SbrHeader *a, const SbrHeader *b) {
  return resets(a, b) || a->ampRes != b->ampRes || a->limiterBands != b->limiterBands ||
         a->limiterGains != b->limiterGains || a->interpolFreq != b->interpolFreq ||
         a->smoothingMode != b->smoothingMode;
}

} // namespace

void sbr_read_extension(Bits *bits, uint32_t end, uint32_t channels, bool crc, uint32_t outputRate,
                        SbrElement *el, SbrChannel *const *ch, SbrPayload *p) {
  memset(p, 0, sizeof(*p));
  p->channels = static_cast<uint8_t>(channels);
  if (crc) bits_skip(bits, 10); /* bs_sbr_crc_bits */
  if (sbr_read_header(bits, p) && p->header) {
    const bool reset = !el->valid || resets(&el->header, &p->newHeader);
    if (reset || differs(&el->header, &p->newHeader)) {
      el->header = p->newHeader;
      el->valid = sbr_freq_tables(&el->header, outputRate, &el->tables);
      if (reset)
        for (uint32_t c = 0; c < channels; ++c) ch[c]->reset = 1;
    }
  }
  if (el->valid && bits->pos <= end)
    p->present = sbr_read_data(bits, end, &el->tables, el->header.ampRes, p);
  if (bits->pos > end) p->present = 0;
  /* The payload ends where its fill element says, whatever it held. */
  bits->pos = end;
}

void sbr_channel_frame(const Dsp *dsp, const SbrElement *el, const SbrPayload *p,
                       SbrChannel *const *ch, uint32_t c, const float *samples,
                       SbrFrameScratch *s) {
  const bool data = el->valid && p && p->present;
  if (data && c == 0) {
    const SbrFreqTables *t = &el->tables;
    s->usable = 1;
    for (uint32_t i = 0; i < p->channels && s->usable; ++i)
      s->usable = sbr_decode_levels(&p->ch[i], t, p->coupling && i == 1, ch[i], &s->levels[i]);
    if (s->usable && p->coupling) {
      sbr_dequantise_pair(&p->ch[0].grid, t, &s->levels[0], &s->levels[1], &s->energies[0],
                          &s->energies[1]);
    } else if (s->usable) {
      for (uint32_t i = 0; i < p->channels; ++i)
        sbr_dequantise(&p->ch[i].grid, t, &s->levels[i], &s->energies[i]);
    }
  }
  SbrChannel *chan = ch[c];
  sbr_analysis(dsp, chan, samples, &s->work);
  if (data && s->usable) {
    const SbrChannelData *d = &p->ch[c];
    sbr_hf_generate(dsp, &el->tables, &d->grid, d->invf, chan, &s->work);
    sbr_hf_adjust(dsp, &el->header, &el->tables, &d->grid, &s->energies[c], d->harmonic, chan,
                  &s->work);
    sbr_assemble(&el->tables, &d->grid, chan, &s->work);
  } else {
    sbr_assemble(nullptr, nullptr, chan, &s->work);
  }
}
