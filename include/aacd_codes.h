/* Result codes, stream formats, query and parameter identifiers, core error codes and the
 * sizes hosts rely on. Every value is a plain integer; identifiers are compared as uint32_t. */
#ifndef AACD_CODES_H
#define AACD_CODES_H

/* Results of the host-facing operations (aacd_api.h). Test AACDEC_END_OF_STREAM before the
 * AACDEC_FORMAT_CHANGED bit: 0x300 has the 0x200 bit set. */
enum {
  AACDEC_OK = 0, /* success */
  /* This frame was not decoded or is not usable (the core failed on it, or the host's layout
   * table lacks its channel count); decoding goes on with the next call. */
  AACDEC_ERR_FRAME = 1,
  AACDEC_ERR_INVALID = 2,        /* an invalid argument, parameter value or stream header */
  AACDEC_ERR_NO_MEMORY = 3,      /* the host's alloc returned NULL; the staged bytes are kept */
  AACDEC_ERR_MEM_QUERY = 4,      /* the core's memory query failed at stream start-up */
  AACDEC_ERR_UNSUPPORTED = 5,    /* an ADTS frame of another profile than LC was passed over */
  AACDEC_ERR_CORE_INIT = 6,      /* the core's initialisation failed (start-up or reset) */
  AACDEC_NEED_MORE_DATA = 0x100, /* every byte offered was taken; give the next buffer */
  /* ORed into AACDEC_OK: this call's PCM is the first of a new output format, which
   * PARAM_OUTPUT_FORMAT gives. */
  AACDEC_FORMAT_CHANGED = 0x200,
  AACDEC_END_OF_STREAM = 0x300, /* called without input, nothing staged: all is decoded */
};

/* Stream formats, the value of PARAM_STREAM_FORMAT. */
enum {
  STREAM_AUTO = 0, /* detected at start-up: ADTS, ADIF, or raw frames */
  STREAM_ADTS = 1, /* ADTS frames; also switches the search for a leading ID3v2 tag off */
  STREAM_ADIF = 2, /* an ADIF header, then raw frames; input is staged, never framed */
  /* Raw frames, described by PARAM_CODEC_DATA or by the sample rate and channel count. */
  STREAM_RAW = 3,
};

/* Identifiers of UniACodecQueryInterface: the operation each hands out (aacd_api.h). */
enum {
  API_VERSION_INFO = 0,     /* AACDecVersionInfo */
  API_CREATE = 1,           /* AACDecCreate */
  API_DELETE = 2,           /* AACDecDelete */
  API_RESET = 3,            /* AACDecReset */
  API_SET_PARAMETER = 0x10, /* AACDecSetPara */
  API_GET_PARAMETER = 0x11, /* AACDecGetPara */
  API_DECODE_FRAME = 0x20,  /* AACDecFrameDecode */
  API_LAST_ERROR = 0x1000,  /* AACDecLastErr */
};

/*
 * Identifiers of AACDecSetPara and AACDecGetPara, with the value each points to: one uint32_t
 * unless said otherwise. The getter has answers of its own for PARAM_SAMPLE_RATE,
 * PARAM_CHANNELS, PARAM_BITRATE and the identifiers from 0x200 on; for every other identifier
 * it writes the depth, so the settings 2, 4, 6, 7 and 8 cannot be read back. The setter passes
 * over the identifiers it does not store (5, 0x200, 0x202, 0x203, unknown ones) with
 * AACDEC_OK. Settings keep their values across AACDecReset.
 */
enum {
  /* Hz (default 44100): with PARAM_CHANNELS, describes a raw stream without codec data. Read
   * back: the last decoded frame's rate. */
  PARAM_SAMPLE_RATE = 0,
  /* 1 to 6 or 8 (default 2; 0, 7 and above 8 are refused with AACDEC_ERR_INVALID). Read
   * back: the last decoded frame's channel count. */
  PARAM_CHANNELS = 1,
  /* 0 or 1 (default 0): 1 when each input buffer holds whole frames, so that no call waits
   * for more staged bytes. */
  PARAM_FRAMED_INPUT = 2,
  /* 16, 24 or 32 bits per output sample (default 16; other values are refused with
   * AACDEC_ERR_INVALID); from the next frame on, announced as a new format. */
  PARAM_DEPTH = 3,
  PARAM_CODEC_DATA = 4, /* CodecData (aacd_types.h): the AudioSpecificConfig of a raw stream */
  PARAM_BITRATE = 5,    /* get only: the bit rate an ADIF header gives, else 0 */
  PARAM_RESERVED_SETTING = 6, /* default 1: stored, read by nothing */
  PARAM_STREAM_FORMAT = 7,    /* STREAM_* (default STREAM_AUTO), read at stream start-up */
  /* LayoutTable (aacd_types.h): the channel order the host wants for each channel count. */
  PARAM_LAYOUT_TABLE = 8,
  /* Get only: char **, the address of a pointer to the text "AAC decoder" inside the
   * instance, valid until it is deleted. */
  PARAM_DESCRIPTION = 0x200,
  /* OutputFormat (aacd_types.h), 76 bytes: get gives the format last announced; set replaces
   * it, channel map included. */
  PARAM_OUTPUT_FORMAT = 0x201,
  PARAM_CONSUMED_BYTES = 0x202, /* get only: staged bytes the last decode call used or skipped */
  /* Get only: the bytes an output buffer needs, AACD_OUTPUT_BUFFER_SIZE. */
  PARAM_OUTPUT_BUFFER_SIZE = 0x203,
};

/* Error codes of the core decoder, kept in the instance as its last error and named by
 * AACDecLastErr. 0 and 1 are successes; the codes 2 to 30 do not occur. Codes said to be
 * unused are named for a core that might give them; this core does not. */
enum {
  AACD_ERROR_NO_ERROR = 0,     /* the frame was decoded */
  AACD_ERROR_EOF = 1,          /* no bytes to decode */
  AACD_ERROR_START_BLOCK = 31, /* unused */
  /* Section, scale factor or spectral data that cannot be (a reserved codebook, a section or
   * pulse past the last band, a scale factor out of range). */
  AACD_ERROR_HUFFDECODE = 32,
  AACD_ERROR_GETCC = 33,       /* a coupling channel element, which is not decoded */
  AACD_ERROR_DATA_CHN = 34,    /* channel elements other than the channel configuration names */
  AACD_ERROR_PROG_CONFIG = 35, /* a program config element that runs past the frame */
  AACD_ERROR_MCINFO = 36,      /* unused */
  AACD_ERROR_END_BLOCK = 37,   /* the frame ends inside an element */
  /* Main-profile prediction, gain control (SSR), LTP, or a reserved bit set. */
  AACD_ERROR_HEADER_TYPES = 38,
  AACD_ERROR_NOT_SUPPORTED_PCM_BITS = 39, /* pcmBits other than 16, 24 or 32 */
  /* A channel configuration without a known set of elements. */
  AACD_ERROR_NOT_SUPPORTED_CHANNEL_CONFIG = 40,
  /* More channels than an output buffer holds (seven and eight), or than the core's memory was
   * asked for. */
  AACD_ERROR_NOT_SUPPORTED_CHANNEL_COUNT = 41,
  AACD_ERROR_SEEKING = 42,   /* unused */
  AACD_ERROR_PNS = 43,       /* a noise energy step out of range */
  AACD_ERROR_MS_STEREO = 44, /* the reserved M/S mask value 3 */
  /* Intensity stereo outside a channel pair, or an intensity position step out of range. */
  AACD_ERROR_IS_STEREO = 45,
  AACD_ERROR_DEINTERLEAVE = 46, /* unused */
  AACD_ERROR_TNS_COEF_RES = 47, /* a TNS filter of a higher order than the window allows */
  /* More bands than the window sequence has, or pulse data with short windows. */
  AACD_ERROR_BLOCK_TYPE = 48,
  AACPD_ERROR_SBRD_CONCEAL = 49,         /* unused */
  AACPD_ERROR_SBRD_NOT_INITIALIZED = 50, /* unused */
  /* The core's set-up failed (a record without its header or its one block), or it was not
   * set up in the blocks given: always a failure, also where other errors are concealed. */
  AACD_ERROR_INIT = 51,
  AACD_ERROR_INVALID_HEADER = 52,      /* a sampling frequency index outside the table */
  AACPD_ERROR_INVALID_PARAMETERS = 53, /* a NULL record or buffer handed to the core */
  AACPD_ERROR_MEMALLOC = 54,           /* unused */
};

/* Sizes that hosts and the core rely on, in bytes. */
enum {
  AACD_INSTANCE_SIZE = 1112,       /* one AACDecInstance, the first block created */
  AACD_STAGING_CAPACITY = 18432,   /* the instance's staging block for host input */
  AACD_STAGING_THRESHOLD = 4608,   /* staged bytes an unframed call waits for before decoding */
  AACD_OUTPUT_BUFFER_SIZE = 24576, /* the output buffer of one decode call */
  AACD_MAX_MEM_REQUESTS = 8,       /* memory blocks the core may ask for */
};

#endif
