// The versions of the core's signal loops this processor runs: C always, SSE2 and AVX2 or NEON
// where present, the best last.
#ifndef AACD_TESTS_CORE_DSP_VERSIONS_H
#define AACD_TESTS_CORE_DSP_VERSIONS_H

#include <string>
#include <vector>

#include "dsp/dsp.h"

struct DspVersion {
  std::string name;
  Dsp dsp;
};

inline std::vector<DspVersion> dsp_versions() {
  std::vector<DspVersion> versions(1);
  versions[0].name = "C";
  dsp_init_c(&versions[0].dsp);
  DspVersion sse2;
  sse2.name = "SSE2";
  if (dsp_init_sse2(&sse2.dsp)) versions.push_back(sse2);
  DspVersion avx2;
  avx2.name = "AVX2";
  if (dsp_init_avx2(&avx2.dsp)) versions.push_back(avx2);
  DspVersion neon;
  neon.name = "NEON";
  if (dsp_init_neon(&neon.dsp)) versions.push_back(neon);
  return versions;
}

#endif
