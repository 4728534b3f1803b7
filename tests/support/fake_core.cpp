/*
 * Defines the core library's exported C functions so that a test decides what each one answers. A
 * single State holds the script and the call records: the exported functions record the call, then
 * take their next result from the script, and the accessors return references into that same
 * object. A test therefore resets first, edits the script, drives the library and reads the
 * records last.
 */
#include "fake_core.h"

#include "aacd_codes.h"
#include "aacd_core.h"

#include <cstring>

#define FAKE_EXPORT extern "C" __attribute__((visibility("default")))

namespace fake_core {
namespace {

struct State {
  Script script;
  int queryCalls = 0;
  int initCalls = 0;
  std::vector<CoreConfig *> initConfigs;
  std::vector<DecodeCall> decodeCalls;
};

State &state() {
  static State s;
  return s;
}

int pop(std::deque<int> &results) {
  if (results.empty()) return 0;
  int r = results.front();
  results.pop_front();
  return r;
}

} // namespace

void reset() {
  // Assigned in place, so a reference obtained from script() stays valid and shows the defaults
  // again, while pointers to recorded calls dangle.
  state() = State();
}
Script &script() {
  return state().script;
}
int queryCalls() {
  return state().queryCalls;
}
int initCalls() {
  return state().initCalls;
}
const std::vector<CoreConfig *> &initConfigs() {
  return state().initConfigs;
}
const std::vector<DecodeCall> &decodeCalls() {
  return state().decodeCalls;
}

// Needs a base already set for block 0, and at least four bytes in it.
uint32_t *coreWord(CoreConfig *config) {
  return static_cast<uint32_t *>(config->memRequests[0].base);
}

} // namespace fake_core

using namespace fake_core;

FAKE_EXPORT const char *aacd_decode_versionInfo(void) {
  return state().script.version.c_str();
}

FAKE_EXPORT int aacd_query_dec_mem(CoreConfig *config) {
  State &s = state();
  // Counted before the result is chosen, so failing calls count too.
  s.queryCalls++;
  int r = pop(s.script.queryResults);
  if (r != 0) return r;
  config->numMemRequests = static_cast<uint32_t>(s.script.memSizes.size());
  // The count above is the full list but the sizes stop at eight: nine scripted sizes announce 9
  // and fill 8.
  for (size_t i = 0; i < s.script.memSizes.size() && i < 8; i++)
    config->memRequests[i].size = s.script.memSizes[i];
  return 0;
}

FAKE_EXPORT int aacd_decoder_init(CoreConfig *config) {
  State &s = state();
  s.initCalls++;
  s.initConfigs.push_back(config);
  int r = pop(s.script.initResults);
  if (r != 0) return r;
  if (s.script.writeCoreWord && config->numMemRequests > 0 && config->memRequests[0].size >= 4)
    config->coreWordPtr = coreWord(config);
  return 0;
}

FAKE_EXPORT int aacd_decode_frame(CoreConfig *config, FrameInfo *info, int32_t *output,
                                  const uint8_t *input, uint32_t length) {
  State &s = state();
  DecodeCall call;
  call.config = config;
  call.info = info;
  call.output = output;
  // Bytes and header are copied because the caller may reuse both after this call; the raw
  // pointers are kept only for comparing addresses.
  call.input.assign(input, input + length);
  call.inputPtr = input;
  call.length = length;
  call.pcmBits = config->pcmBits;
  call.headerPtr = config->headerPtr;
  call.header = *config->headerPtr;
  call.adtsHeaderFlag = config->adtsHeaderFlag;
  s.decodeCalls.push_back(call);

  Frame f;
  if (!s.script.frames.empty()) {
    f = s.script.frames.front();
    s.script.frames.pop_front();
  } else if (s.script.whenEmpty) {
    f = *s.script.whenEmpty;
  } else {
    f.result = AACD_ERROR_EOF;
    f.channels = 0;
  }
  // The core reports use in bits: 100 input bytes become 800.
  if (f.use == Use::AllInput) f.bitsUsed = 8 * length;
  if (f.use == Use::AdtsPayload)
    f.bitsUsed = 8 * static_cast<uint32_t>(config->headerPtr->payloadBytes);
  info->sampleRate = f.sampleRate;
  info->channels = f.channels;
  info->frameSamples = f.frameSamples;
  info->bitsUsed = f.bitsUsed;
  // Nothing bounds this copy, so the scripted words must fit the caller's output buffer. They are
  // written even when the result is an error.
  if (!f.words.empty()) std::memcpy(output, f.words.data(), f.words.size() * sizeof(int32_t));
  return f.result;
}
