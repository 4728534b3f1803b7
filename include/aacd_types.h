/*
 * The decoder instance and the records it shares with the host and the core. A host uses
 * MemoryOps (AACDecCreate), CodecData, LayoutTable and OutputFormat (parameters, aacd_codes.h)
 * and holds the instance as a handle; the other records are the library's and the core's.
 * Byte layouts are fixed for 32-bit little-endian targets and checked below. i386 and armhf
 * lay the records out alike: no member is wider than four bytes, and a 64-bit one, which ARM
 * aligns to eight bytes where i386 aligns it to four, would move the fields after it.
 */
#ifndef AACD_TYPES_H
#define AACD_TYPES_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
#define AACD_LAYOUT(cond) static_assert(cond, #cond)
extern "C" {
#else
#define AACD_LAYOUT(cond) _Static_assert(cond, #cond)
#endif

/* The host's memory functions, copied at creation: the table need not outlive AACDecCreate,
 * its functions must stay callable until AACDecDelete returns. Every block the instance owns
 * comes from alloc and goes back through release. */
typedef struct MemoryOps {
  void (*slot0)(void);           /* never called; may be NULL */
  void *(*alloc)(uint32_t size); /* at least size bytes, or NULL when there are none */
  void (*release)(void *block);  /* a block alloc gave */
  void (*slot3)(void);           /* never called; may be NULL */
} MemoryOps;

/* The value of PARAM_CODEC_DATA: the AudioSpecificConfig of a raw stream (e.g. the bytes 12 10
 * for AAC-LC at 44.1 kHz in stereo), read at stream start-up. The bytes stay in the host's
 * memory, valid until start-up has succeeded, and are never released by the instance. bytes
 * NULL with a size asks the next decode call to take the first size bytes of its input as the
 * codec data, into a copy the instance owns. */
typedef struct CodecData {
  uint32_t size;        /* bytes of codec data; 0: none */
  const uint8_t *bytes; /* the host's bytes, or NULL */
} CodecData;

/* One memory block the core asks for. */
typedef struct MemRequest {
  uint32_t size;         /* bytes needed; 0 for an empty request */
  uint32_t coreWords[3]; /* the core's own, kept with the block; compared, never changed, by
                            the library */
  void *base;            /* zero-filled block from alloc, or NULL */
} MemRequest;

/* Stream header as the core reads it through CoreConfig.headerPtr. */
typedef struct HeaderInfo {
  int32_t numProgConfigs;
  struct ProgConfig *progConfigs; /* ADIF program config array, owned by the instance */
  int32_t channelConfig;          /* -1 until set */
  int32_t samplingIndex;          /* -1 until set */
  int32_t vbrOrType;
  uint32_t bitRate;
  uint32_t bufferFullness;
  int32_t protectionAbsent;
  uint32_t crcCheck;
  int32_t payloadBytes; /* raw data bytes of the ADTS frame; negative when frame_length is short */
} HeaderInfo;

/* The core's configuration record; bytes not named are the core's. */
typedef struct CoreConfig {
  uint32_t numMemRequests;
  MemRequest memRequests[8];
  uint8_t coreArea0[4];
  uint8_t pcmBits;
  uint8_t coreArea1[3];
  uint32_t *coreWordPtr; /* cleared whenever the stream is set up as raw */
  HeaderInfo *headerPtr;
  uint8_t coreArea2[72];
  uint32_t adtsHeaderFlag; /* 1 once an LC ADTS header was accepted */
  uint8_t coreArea3[48];
} CoreConfig;

/* The core's per-frame results. */
typedef struct FrameInfo {
  uint32_t sampleRate;
  uint32_t channels;
  uint8_t coreArea0[4];
  uint32_t frameSamples; /* samples per channel */
  uint8_t coreArea1[132];
  uint32_t bitsUsed; /* input bits the frame occupied */
  uint8_t coreArea2[12];
} FrameInfo;

/* The output format announced to the host with AACDEC_FORMAT_CHANGED (PARAM_OUTPUT_FORMAT).
 * Samples are interleaved in channelMap's order, little-endian, of depth bits each. */
typedef struct OutputFormat {
  uint32_t sampleRate;    /* Hz */
  uint32_t width;         /* bits each sample takes: 16, 24 or 32 */
  uint32_t depth;         /* significant bits of a sample, the same */
  uint32_t channels;      /* output channels */
  uint32_t reserved;      /* not written by the library */
  uint32_t marker;        /* 1 once a format was announced */
  uint32_t channelMap[8]; /* the position code of each output channel, in output order */
  uint32_t tail[4];       /* not written by the library */
  uint32_t mapFromHost;   /* 1 while channelMap is the host's layout and the samples are
                             reordered to it; 0: the library's own order */
} OutputFormat;

/* The host's channel layouts by channel count (PARAM_LAYOUT_TABLE). The table is copied, the
 * arrays it points to stay in the host's memory, valid while the instance decodes. */
typedef struct LayoutTable {
  uint32_t maxChannels;        /* the largest channel count the table covers; 0: no table */
  const uint32_t *layouts[10]; /* layouts[n]: NULL, or the n position codes in the order the
                                  host wants a frame of n channels */
} LayoutTable;

/* Staging buffer for host input. */
typedef struct InnerBuf {
  uint8_t *data;
  uint32_t filled;    /* staged bytes not yet consumed */
  uint32_t offset;    /* index of the first unconsumed byte */
  uint32_t capacity;  /* size of data */
  uint32_t threshold; /* most bytes staged at once */
} InnerBuf;

/* Bit reader over a window of staged bytes, most significant bit first. */
typedef struct BitReader {
  int32_t shift;  /* 24 minus the unconsumed bits in cache */
  uint32_t cache; /* unconsumed bits, left-aligned */
  const uint8_t *cursor;
  const uint8_t *end;
  uint32_t spare[2];
} BitReader;

/* One list of syntactic elements of a program config element. */
typedef struct EleList {
  int32_t count;
  int32_t flags[16];
  int32_t tags[16];
} EleList;

typedef struct Mixdown {
  int32_t present;
  int32_t index;
  int32_t pseudoSurround;
} Mixdown;

/* One ADIF program config element. */
typedef struct ProgConfig {
  int32_t objectType;
  int32_t samplingFrequencyIndex;
  EleList front;
  EleList side;
  EleList back;
  EleList lfe;
  EleList assocData;
  EleList cc;
  Mixdown monoMixdown;
  Mixdown stereoMixdown;
  Mixdown matrixMixdown;
  char comment[4];
  uint32_t adifBufferFullness;
  int32_t elementTag;
} ProgConfig;

/* One decoder instance, the handle AACDecCreate gives the host; its first bytes are the core's
 * CoreConfig. A host reads and writes it only through the operations. */
typedef struct AACDecInstance {
  CoreConfig coreConfig;
  FrameInfo frameInfo;
  MemoryOps memOpsCopy;
  MemoryOps *memOps;
  /* Two roles in one field each, whichever was written last: the host's setting
   * (PARAM_SAMPLE_RATE, PARAM_CHANNELS), which a raw stream without codec data is set up with,
   * or the rate and channel count of the last frame handed out, decoded or concealed. The
   * getter reports the field as it stands. */
  uint32_t sampleRate;
  uint32_t channels;
  uint32_t framedInput;
  uint32_t depth;
  uint32_t reservedSetting;
  uint32_t codecDataSize;
  uint8_t *codecData;
  OutputFormat outputFormat;
  char *description;
  uint32_t bitRate;
  InnerBuf inner;
  uint32_t started;
  uint32_t isAdts;
  uint32_t isAdif;
  uint32_t isRaw;
  BitReader reader;
  int32_t headerBits;
  HeaderInfo header;
  uint32_t nonLcProfile;
  uint32_t lastError;
  uint32_t announcedMap[8];
  char descriptionText[296];
  uint32_t cpuFeatures; /* processor features found at creation that the packing may use */
  uint32_t consumedThisCall;
  uint32_t streamFormat;
  LayoutTable hostLayouts;
  uint32_t id3Active;
  uint32_t id3Remaining;
  uint32_t id3CheckOff;
  uint32_t codecDataOwned;
} AACDecInstance;

#if UINTPTR_MAX == 0xFFFFFFFFu
AACD_LAYOUT(sizeof(void *) == 4);

AACD_LAYOUT(sizeof(MemoryOps) == 16);
AACD_LAYOUT(offsetof(MemoryOps, alloc) == 4);
AACD_LAYOUT(offsetof(MemoryOps, release) == 8);

AACD_LAYOUT(sizeof(CodecData) == 8);
AACD_LAYOUT(offsetof(CodecData, size) == 0);
AACD_LAYOUT(offsetof(CodecData, bytes) == 4);

AACD_LAYOUT(sizeof(MemRequest) == 20);
AACD_LAYOUT(offsetof(MemRequest, size) == 0);
AACD_LAYOUT(offsetof(MemRequest, coreWords) == 4);
AACD_LAYOUT(offsetof(MemRequest, base) == 16);

AACD_LAYOUT(sizeof(HeaderInfo) == 40);
AACD_LAYOUT(offsetof(HeaderInfo, numProgConfigs) == 0);
AACD_LAYOUT(offsetof(HeaderInfo, progConfigs) == 4);
AACD_LAYOUT(offsetof(HeaderInfo, channelConfig) == 8);
AACD_LAYOUT(offsetof(HeaderInfo, samplingIndex) == 12);
AACD_LAYOUT(offsetof(HeaderInfo, vbrOrType) == 16);
AACD_LAYOUT(offsetof(HeaderInfo, bitRate) == 20);
AACD_LAYOUT(offsetof(HeaderInfo, bufferFullness) == 24);
AACD_LAYOUT(offsetof(HeaderInfo, protectionAbsent) == 28);
AACD_LAYOUT(offsetof(HeaderInfo, crcCheck) == 32);
AACD_LAYOUT(offsetof(HeaderInfo, payloadBytes) == 36);

AACD_LAYOUT(sizeof(CoreConfig) == 304);
AACD_LAYOUT(offsetof(CoreConfig, numMemRequests) == 0);
AACD_LAYOUT(offsetof(CoreConfig, memRequests) == 4);
AACD_LAYOUT(offsetof(CoreConfig, pcmBits) == 168);
AACD_LAYOUT(offsetof(CoreConfig, coreWordPtr) == 172);
AACD_LAYOUT(offsetof(CoreConfig, headerPtr) == 176);
AACD_LAYOUT(offsetof(CoreConfig, adtsHeaderFlag) == 252);

AACD_LAYOUT(sizeof(FrameInfo) == 164);
AACD_LAYOUT(offsetof(FrameInfo, sampleRate) == 0);
AACD_LAYOUT(offsetof(FrameInfo, channels) == 4);
AACD_LAYOUT(offsetof(FrameInfo, frameSamples) == 12);
AACD_LAYOUT(offsetof(FrameInfo, bitsUsed) == 148);

AACD_LAYOUT(sizeof(OutputFormat) == 76);
AACD_LAYOUT(offsetof(OutputFormat, sampleRate) == 0 * 4);
AACD_LAYOUT(offsetof(OutputFormat, width) == 1 * 4);
AACD_LAYOUT(offsetof(OutputFormat, depth) == 2 * 4);
AACD_LAYOUT(offsetof(OutputFormat, channels) == 3 * 4);
AACD_LAYOUT(offsetof(OutputFormat, reserved) == 4 * 4);
AACD_LAYOUT(offsetof(OutputFormat, marker) == 5 * 4);
AACD_LAYOUT(offsetof(OutputFormat, channelMap) == 6 * 4);
AACD_LAYOUT(offsetof(OutputFormat, tail) == 14 * 4);
AACD_LAYOUT(offsetof(OutputFormat, mapFromHost) == 18 * 4);

AACD_LAYOUT(sizeof(LayoutTable) == 44);
AACD_LAYOUT(offsetof(LayoutTable, layouts) == 4);

AACD_LAYOUT(sizeof(InnerBuf) == 20);
AACD_LAYOUT(offsetof(InnerBuf, data) == 0);
AACD_LAYOUT(offsetof(InnerBuf, filled) == 4);
AACD_LAYOUT(offsetof(InnerBuf, offset) == 8);
AACD_LAYOUT(offsetof(InnerBuf, capacity) == 12);
AACD_LAYOUT(offsetof(InnerBuf, threshold) == 16);

AACD_LAYOUT(sizeof(BitReader) == 24);
AACD_LAYOUT(offsetof(BitReader, shift) == 0);
AACD_LAYOUT(offsetof(BitReader, cache) == 4);
AACD_LAYOUT(offsetof(BitReader, cursor) == 8);
AACD_LAYOUT(offsetof(BitReader, end) == 12);
AACD_LAYOUT(offsetof(BitReader, spare) == 16);

AACD_LAYOUT(sizeof(EleList) == 132);
AACD_LAYOUT(offsetof(EleList, flags) == 4);
AACD_LAYOUT(offsetof(EleList, tags) == 68);
AACD_LAYOUT(sizeof(Mixdown) == 12);
AACD_LAYOUT(offsetof(Mixdown, index) == 4);
AACD_LAYOUT(offsetof(Mixdown, pseudoSurround) == 8);

AACD_LAYOUT(sizeof(ProgConfig) == 848);
AACD_LAYOUT(offsetof(ProgConfig, objectType) == 0);
AACD_LAYOUT(offsetof(ProgConfig, samplingFrequencyIndex) == 4);
AACD_LAYOUT(offsetof(ProgConfig, front) == 8);
AACD_LAYOUT(offsetof(ProgConfig, side) == 140);
AACD_LAYOUT(offsetof(ProgConfig, back) == 272);
AACD_LAYOUT(offsetof(ProgConfig, lfe) == 404);
AACD_LAYOUT(offsetof(ProgConfig, assocData) == 536);
AACD_LAYOUT(offsetof(ProgConfig, cc) == 668);
AACD_LAYOUT(offsetof(ProgConfig, monoMixdown) == 800);
AACD_LAYOUT(offsetof(ProgConfig, stereoMixdown) == 812);
AACD_LAYOUT(offsetof(ProgConfig, matrixMixdown) == 824);
AACD_LAYOUT(offsetof(ProgConfig, comment) == 836);
AACD_LAYOUT(offsetof(ProgConfig, adifBufferFullness) == 840);
AACD_LAYOUT(offsetof(ProgConfig, elementTag) == 844);

AACD_LAYOUT(sizeof(AACDecInstance) == 1112);
AACD_LAYOUT(offsetof(AACDecInstance, coreConfig) == 0);
AACD_LAYOUT(offsetof(AACDecInstance, frameInfo) == 304);
AACD_LAYOUT(offsetof(AACDecInstance, memOpsCopy) == 468);
AACD_LAYOUT(offsetof(AACDecInstance, memOps) == 484);
AACD_LAYOUT(offsetof(AACDecInstance, sampleRate) == 488);
AACD_LAYOUT(offsetof(AACDecInstance, codecData) == 512);
AACD_LAYOUT(offsetof(AACDecInstance, outputFormat) == 516);
AACD_LAYOUT(offsetof(AACDecInstance, description) == 592);
AACD_LAYOUT(offsetof(AACDecInstance, bitRate) == offsetof(AACDecInstance, description) + 4);
AACD_LAYOUT(offsetof(AACDecInstance, inner) == 600);
AACD_LAYOUT(offsetof(AACDecInstance, reader) == 636);
AACD_LAYOUT(offsetof(AACDecInstance, header) == 664);
AACD_LAYOUT(offsetof(AACDecInstance, announcedMap) == 712);
AACD_LAYOUT(offsetof(AACDecInstance, descriptionText) == 744);
AACD_LAYOUT(offsetof(AACDecInstance, cpuFeatures) == 1040);
AACD_LAYOUT(offsetof(AACDecInstance, hostLayouts) == 1052);
AACD_LAYOUT(offsetof(AACDecInstance, codecDataOwned) == 1108);
#endif

#ifdef __cplusplus
}
#endif

#endif
