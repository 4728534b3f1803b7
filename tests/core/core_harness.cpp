/*
 * Runs the decoder core on ADTS or raw AAC frames and measures its output against FFmpeg's. A
 * stream is split into frames by its headers; an instance is then started, which asks the core for
 * its memory needs, supplies the blocks and initialises it. Only after that can frames be decoded,
 * each call refreshing the shared header record the core reads through config. Results collect in
 * a Decoded, which the comparison sets beside the samples read from an ffmpeg process.
 */
#include "core_harness.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>

namespace core_test {

std::string streams_dir() {
  return AACD_STREAMS_DIR;
}

Bytes read_file(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::vector<AdtsFrame> adts_frames(const Bytes &file) {
  std::vector<AdtsFrame> frames;
  size_t pos = 0;
  while (pos + 7 <= file.size()) {
    const uint8_t *p = &file[pos];
    // The mask tests the 12 sync bits and the two layer bits, and leaves the MPEG version and
    // protection bits free, so 0xF0, 0xF1, 0xF8 and 0xF9 pass.
    if (p[0] != 0xFF || (p[1] & 0xF6) != 0xF0) break;
    int protectionAbsent = p[1] & 1;
    int headerBytes = protectionAbsent ? 7 : 9;
    // The 13-bit length counts the header too. Bytes 0x80, 0x2E, 0x7F give 0 + 368 + 3 = 371, so a
    // 7-byte header leaves 364 bytes of payload.
    size_t frameLength = ((p[3] & 3u) << 11) | (p[4] << 3) | (p[5] >> 5);
    // Refusing a length below the header size also guarantees that pos moves forward.
    if (frameLength < static_cast<size_t>(headerBytes) || pos + frameLength > file.size()) break;
    AdtsFrame frame;
    frame.payloadOffset = pos + headerBytes;
    frame.payloadBytes = static_cast<int32_t>(frameLength) - headerBytes;
    frame.samplingIndex = (p[2] >> 2) & 15;
    frame.channelConfig = ((p[2] & 1) << 2) | (p[3] >> 6);
    frame.protectionAbsent = protectionAbsent;
    frames.push_back(frame);
    pos += frameLength;
  }
  return frames;
}

Bytes wrap_in_adts(const std::vector<Bytes> &frames, int samplingIndex, int channelConfig) {
  Bytes file;
  for (const Bytes &frame : frames) {
    // The length field has 13 bits, so a raw frame can be at most 8184 bytes.
    size_t length = frame.size() + 7;
    // An LC header without CRC, one raw block per frame. Sampling index 4 with 2 channels gives
    // 0x50 as the third byte and puts 0x80 in the fourth; the channel configuration straddles the
    // two.
    uint8_t header[7] = {
        0xFF,
        0xF1,
        static_cast<uint8_t>((1 << 6) | (samplingIndex << 2) | (channelConfig >> 2)),
        static_cast<uint8_t>(((channelConfig & 3) << 6) | (length >> 11)),
        static_cast<uint8_t>(length >> 3),
        static_cast<uint8_t>(((length & 7) << 5) | 0x1F),
        0xFC};
    file.insert(file.end(), header, header + 7);
    file.insert(file.end(), frame.begin(), frame.end());
  }
  return file;
}

int CoreInstance::start_for(const Bytes &adtsFile, uint8_t pcmBits) {
  std::vector<AdtsFrame> frames = adts_frames(adtsFile);
  if (frames.empty()) return -1;
  header.samplingIndex = frames[0].samplingIndex;
  header.channelConfig = frames[0].channelConfig;
  return start_for_header(pcmBits);
}

int CoreInstance::start_for_header(uint8_t pcmBits) {
  headerKnown_ = true;
  return start(pcmBits);
}

int CoreInstance::start(uint8_t pcmBits, uint32_t blockSize, uint32_t misalign) {
  // The query sees a header only when the stream is known; initialisation further down gets one in
  // either case.
  config.headerPtr = headerKnown_ ? &header : nullptr;
  int result = aacd_query_dec_mem(&config);
  if (result != 0) return result;
  // Starting again releases the blocks of the previous start.
  blocks_.clear();
  for (uint32_t i = 0; i < config.numMemRequests; ++i) {
    MemRequest &request = config.memRequests[i];
    // The override comes before the zero test, so a request of size 0 gets a block as well.
    if (blockSize) request.size = blockSize;
    if (request.size == 0) {
      request.base = nullptr;
      continue;
    }
    // aligned_alloc wants a multiple of the alignment, and the extra 16 bytes leave room for a
    // misalign of up to 16. A size of 100 becomes 128.
    size_t rounded = (request.size + 16 + 15) / 16 * 16;
    blocks_.emplace_back(static_cast<uint8_t *>(std::aligned_alloc(16, rounded)));
    request.base = blocks_.back().get() + misalign;
    std::memset(request.base, 0, request.size);
  }
  if (!headerKnown_) {
    // 0 is a valid sampling index, so -1 marks the field as not known.
    header.channelConfig = -1;
    header.samplingIndex = -1;
  }
  config.pcmBits = pcmBits;
  config.headerPtr = &header;
  return aacd_decoder_init(&config);
}

// Keeps the blocks and settings of the last start, which must have succeeded, and clears the
// memory before initialising again.
int CoreInstance::reset() {
  for (uint32_t i = 0; i < config.numMemRequests; ++i) {
    MemRequest &request = config.memRequests[i];
    if (request.base) std::memset(request.base, 0, request.size);
  }
  return aacd_decoder_init(&config);
}

int CoreInstance::decode(const uint8_t *data, uint32_t length, Decoded *out) {
  int result = aacd_decode_frame(&config, &info, output.data(), data, length);
  if (out) {
    // Every call is logged, but words are added only for results 0 and 1, so the position of a
    // frame's words cannot be worked out from its index alone after another result.
    out->results.push_back(result);
    out->bitsUsed.push_back(info.bitsUsed);
    out->frameSamples.push_back(info.frameSamples);
    if (result == 0 || result == 1) {
      out->sampleRate = info.sampleRate;
      out->channels = info.channels;
      out->words.insert(out->words.end(), output.begin(),
                        output.begin() + info.frameSamples * info.channels);
    }
  }
  return result;
}

int CoreInstance::decode_adts(const Bytes &file, const AdtsFrame &frame, Decoded *out,
                              size_t staged) {
  header.numProgConfigs = 0;
  header.channelConfig = frame.channelConfig;
  header.samplingIndex = frame.samplingIndex;
  header.protectionAbsent = frame.protectionAbsent;
  header.payloadBytes = frame.payloadBytes;
  config.adtsHeaderFlag = 1;
  // The data may run on into later frames; payloadBytes tells the core where this one ends.
  size_t length = std::min(file.size() - frame.payloadOffset, staged);
  return decode(&file[frame.payloadOffset], static_cast<uint32_t>(length), out);
}

int CoreInstance::decode_raw(const uint8_t *data, uint32_t length, int32_t samplingIndex,
                             int32_t channelConfig, Decoded *out) {
  header.numProgConfigs = 0;
  header.samplingIndex = samplingIndex;
  header.channelConfig = channelConfig;
  header.protectionAbsent = 1;
  header.vbrOrType = 0;
  header.bitRate = 0;
  header.bufferFullness = 0;
  header.crcCheck = 0;
  *config.coreWordPtr = 0;
  return decode(data, length, out);
}

Decoded CoreInstance::decode_adts_file(const Bytes &file, size_t maxFrames) {
  Decoded decoded;
  std::vector<AdtsFrame> frames = adts_frames(file);
  // A failing frame does not end the loop; its code lands in results.
  for (size_t i = 0; i < frames.size() && i < maxFrames; ++i)
    decode_adts(file, frames[i], &decoded);
  return decoded;
}

std::vector<int16_t> ffmpeg_decode(const std::string &path) {
  std::string command =
      "ffmpeg -nostdin -v error -flags2 +skip_manual -i '" + path + "' -f s16le - 2>/dev/null";
  // An empty result also covers a missing or failing ffmpeg, since the shell starts either way and
  // its messages are discarded.
  std::vector<int16_t> samples;
  FILE *pipe = popen(command.c_str(), "r");
  if (!pipe) return samples;
  int16_t chunk[4096];
  size_t got;
  while ((got = fread(chunk, sizeof(int16_t), 4096, pipe)) > 0) {
    samples.insert(samples.end(), chunk, chunk + got);
  }
  pclose(pipe);
  return samples;
}

Comparison compare_with_ffmpeg(const Decoded &core, const std::vector<int16_t> &ffmpeg,
                               const std::vector<int> &ffmpegOrder) {
  Comparison result;
  size_t channels = ffmpegOrder.size();
  // A channel mismatch leaves compared at 0. Callers need to check it, because the difference of 0
  // would otherwise look like a perfect match.
  if (core.channels != channels) return result;
  size_t frames = std::min(core.words.size(), ffmpeg.size()) / channels;
  double signal = 0, noise = 0;
  for (size_t i = 0; i < frames; ++i) {
    for (size_t c = 0; c < channels; ++c) {
      int ours = static_cast<int16_t>(core.words[i * channels + c]);
      int theirs = ffmpeg[i * channels + ffmpegOrder[c]];
      int diff = std::abs(ours - theirs);
      result.maxAbsDiff = std::max(result.maxAbsDiff, diff);
      signal += double(theirs) * theirs;
      noise += double(diff) * diff;
    }
  }
  result.compared = frames * channels;
  // Identical output has no noise to divide by and reports 999. Noise at a hundredth of the
  // signal's energy gives 20 dB.
  result.snrDb = noise > 0 ? 10 * std::log10(signal / noise) : 999;
  return result;
}

} // namespace core_test
