// A scripted stand-in for the core decoder library. Built as libaacd_core.so in a
// directory of its own; tests link it, so the library under test binds to it.
#ifndef FAKE_CORE_H
#define FAKE_CORE_H

#include "aacd_types.h"

#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <vector>

namespace fake_core {

// How a frame's bitsUsed is chosen.
enum class Use {
  Scripted,    // bitsUsed as given
  AllInput,    // every byte the call was given
  AdtsPayload, // the payload of the current ADTS header (headerPtr->payloadBytes)
};

// What one aacd_decode_frame call returns and writes.
struct Frame {
  int result = 0;
  uint32_t bitsUsed = 0;
  Use use = Use::Scripted;
  uint32_t sampleRate = 44100;
  uint32_t channels = 2;
  uint32_t frameSamples = 0;
  std::vector<int32_t> words; // written to the output buffer from its start
};

// What the library passed to one aacd_decode_frame call.
struct DecodeCall {
  CoreConfig *config;
  FrameInfo *info;
  int32_t *output;
  std::vector<uint8_t> input; // the bytes [input, input + length)
  const uint8_t *inputPtr;
  uint32_t length;
  uint8_t pcmBits;
  HeaderInfo *headerPtr;
  HeaderInfo header; // *headerPtr at the time of the call
  uint32_t adtsHeaderFlag;
};

struct Script {
  std::string version = "fake core 1.0";
  std::vector<uint32_t> memSizes = {4096, 0, 1024};
  std::deque<int> queryResults;   // popped per call; 0 once empty
  std::deque<int> initResults;    // popped per call; 0 once empty
  std::deque<Frame> frames;       // popped per decode; once empty, `whenEmpty`
  std::optional<Frame> whenEmpty; // unset: result 1 with nothing decoded
  bool writeCoreWord = true;      // aacd_decoder_init points coreWordPtr at a word of block 0
};

// Clears the script and the call records.
void reset();
Script &script();

// Call records.
int queryCalls();
int initCalls();
const std::vector<CoreConfig *> &initConfigs();
const std::vector<DecodeCall> &decodeCalls();
// The 32-bit word the core hands out through coreWordPtr (block 0, first word).
uint32_t *coreWord(CoreConfig *config);

} // namespace fake_core

#endif
