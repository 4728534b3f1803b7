#include "errors.h"

#include "aacd_codes.h"

/* Indexed by FAAD2 2.10 error number (see NeAACDecGetErrorMessage). */
static const uint8_t kFaadToCore[] = {
    AACD_ERROR_NO_ERROR,                     /* 0 no error */
    AACD_ERROR_HEADER_TYPES,                 /* 1 gain control (SSR) */
    AACD_ERROR_BLOCK_TYPE,                   /* 2 pulse coding in short blocks */
    AACD_ERROR_HUFFDECODE,                   /* 3 invalid huffman codebook */
    AACD_ERROR_HUFFDECODE,                   /* 4 scalefactor out of range */
    AACD_ERROR_INVALID_HEADER,               /* 5 no ADTS syncword */
    AACD_ERROR_GETCC,                        /* 6 coupling channel element */
    AACD_ERROR_NOT_SUPPORTED_CHANNEL_CONFIG, /* 7 channel config in ER frame */
    AACD_ERROR_HUFFDECODE,                   /* 8 ER scalefactor decoding */
    AACD_ERROR_HUFFDECODE,                   /* 9 huffman scalefactor */
    AACD_ERROR_HUFFDECODE,                   /* 10 huffman codeword */
    AACD_ERROR_HUFFDECODE,                   /* 11 non-existent codebook */
    AACD_ERROR_NOT_SUPPORTED_CHANNEL_COUNT,  /* 12 invalid number of channels */
    AACD_ERROR_DATA_CHN,                     /* 13 too many syntax elements */
    AACD_ERROR_END_BLOCK,                    /* 14 input ended inside the frame */
    AACD_ERROR_HUFFDECODE,                   /* 15 array index out of range */
    AACD_ERROR_BLOCK_TYPE,                   /* 16 too many scalefactor bands */
    AACD_ERROR_HUFFDECODE,                   /* 17 quantised value out of range */
    AACD_ERROR_HEADER_TYPES,                 /* 18 LTP lag */
    AACPD_ERROR_SBRD_CONCEAL,                /* 19 invalid SBR parameter */
    AACPD_ERROR_SBRD_NOT_INITIALIZED,        /* 20 SBR not initialised */
    AACD_ERROR_NOT_SUPPORTED_CHANNEL_CONFIG, /* 21 channel configuration changed */
    AACD_ERROR_PROG_CONFIG,                  /* 22 program config element */
    AACPD_ERROR_SBRD_CONCEAL,                /* 23 first SBR frame */
    AACPD_ERROR_SBRD_CONCEAL,                /* 24 unexpected SBR fill element */
    AACPD_ERROR_SBRD_CONCEAL,                /* 25 elements without SBR data */
    AACD_ERROR_HEADER_TYPES,                 /* 26 LTP */
    AACD_ERROR_NOT_SUPPORTED_CHANNEL_COUNT,  /* 27 output buffer too small */
    AACD_ERROR_HEADER_TYPES,                 /* 28 DRM CRC */
    AACD_ERROR_PNS,                          /* 29 PNS in DRM */
    AACD_ERROR_HEADER_TYPES,                 /* 30 DRM extension payload */
    AACD_ERROR_PROG_CONFIG,                  /* 31 PCE not first */
    AACD_ERROR_INVALID_HEADER,               /* 32 value not allowed */
    AACD_ERROR_HEADER_TYPES,                 /* 33 MAIN prediction */
};

int core_error_from_faad(uint8_t faadError) {
  if (faadError < sizeof(kFaadToCore)) return kFaadToCore[faadError];
  return AACD_ERROR_INVALID_HEADER;
}
