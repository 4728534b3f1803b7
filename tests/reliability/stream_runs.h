// Whole-stream decodes through the shipped library and the real core, the way the decode
// contract tells a host to drive it, for the reliability tests.
#ifndef STREAM_RUNS_H
#define STREAM_RUNS_H

#include "aacd_types.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace stream_runs {

using Bytes = std::vector<uint8_t>;

// One test input: host buffers, and what the host declares before decoding.
struct Input {
  std::string name;
  std::vector<Bytes> buffers;
  bool framed = false;
  Bytes codecData;          // AudioSpecificConfig of a raw stream, passed by pointer
  uint32_t inBandBytes = 0; // codec data announced by size only, at the start of buffer 0
  uint32_t streamFormat = 0;
};

// The shared test streams; the folder may be absent.
std::string streamsDir();
Bytes readFile(const std::string &path);

// A stream file cut into 4096-byte buffers, at most `limit` bytes past a leading ID3v2 tag.
Input fileInput(const std::string &name, size_t limit = SIZE_MAX);
// The raw frames of the 12 08 stream, one frame per buffer, with the codec data by pointer
// or, with inBand, announced by size and carried in front of the first frame.
Input rawFramesInput(bool inBand);
// The names of the inputs above: streams FFmpeg encodes here (mono, stereo, 5.1 ADTS), and
// those of the shared streams that exist: ADTS streams, tagged ones, the ADIF file and both
// raw-frame inputs.
std::vector<std::string> inputNames();
// The input of that name, stream files limited as in fileInput.
Input namedInput(const std::string &name, size_t limit);

struct Decoded {
  bool ended = false;            // AACDEC_END_OF_STREAM reached within the call bound
  std::vector<int> results;      // one per call
  std::vector<uint32_t> outLens; // one per call
  Bytes pcm;                     // every output buffer's reported bytes, in order
};

void configure(AACDecInstance *dec, const Input &input);
// Decodes until end of stream or a call bound linear in the input size; output buffers are
// the library's (the host passes none) and go back through `ops` at once. `afterCall` sees each
// call's result.
Decoded decode(AACDecInstance *dec, const Input &input, const MemoryOps *ops,
               const std::function<void(int)> &afterCall = {});

} // namespace stream_runs

#endif
