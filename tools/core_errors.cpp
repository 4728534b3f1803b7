/*
 * Turns the name of a decoder core error into text for a message, by searching a constant table
 * for an explanation to put in brackets after it.
 */
#include "core_errors.h"

namespace aacdec {

namespace {

struct CoreError {
  const char *name;
  const char *words;
};

// Names are matched whole and by exact case, with the AACD_ or AACPD_ prefix included. The order
// of the rows does not matter as long as no name occurs twice, since the first match wins. A new
// row needs no other change, because the search runs over the whole array.
const CoreError kCoreErrors[] = {
    {"AACD_ERROR_NO_ERROR", "no error"},
    {"AACD_ERROR_EOF", "no frame data"},
    {"AACD_ERROR_START_BLOCK", "no frame starts here"},
    {"AACD_ERROR_HUFFDECODE", "a bad codeword, codebook, section, scale factor or pulse"},
    {"AACD_ERROR_GETCC", "a coupling channel element, which is not decoded"},
    {"AACD_ERROR_DATA_CHN", "channel elements other than the channel configuration names"},
    {"AACD_ERROR_PROG_CONFIG", "a program config element cut short"},
    {"AACD_ERROR_MCINFO", "bad multichannel information"},
    {"AACD_ERROR_END_BLOCK", "the frame's data ends before its elements do"},
    {"AACD_ERROR_HEADER_TYPES", "prediction, gain control or LTP, which AAC-LC lacks"},
    {"AACD_ERROR_NOT_SUPPORTED_PCM_BITS", "a sample depth other than 16, 24 or 32 bits"},
    {"AACD_ERROR_NOT_SUPPORTED_CHANNEL_CONFIG", "a channel configuration without a layout"},
    {"AACD_ERROR_NOT_SUPPORTED_CHANNEL_COUNT",
     "more channels than the output holds, or than the stream was set up with"},
    {"AACD_ERROR_SEEKING", "a seek failed"},
    {"AACD_ERROR_PNS", "a noise energy step out of range"},
    {"AACD_ERROR_MS_STEREO", "a reserved M/S mask mode"},
    {"AACD_ERROR_IS_STEREO", "intensity stereo where it is not allowed, or out of range"},
    {"AACD_ERROR_DEINTERLEAVE", "short windows that cannot be put in order"},
    {"AACD_ERROR_TNS_COEF_RES", "a TNS filter of too high an order"},
    {"AACD_ERROR_BLOCK_TYPE", "a window sequence that does not fit its bands or pulses"},
    {"AACPD_ERROR_SBRD_CONCEAL", "SBR data concealed"},
    {"AACPD_ERROR_SBRD_NOT_INITIALIZED", "SBR not set up"},
    {"AACD_ERROR_INIT", "the core was not set up"},
    {"AACD_ERROR_INVALID_HEADER", "a sampling rate index without a rate"},
    {"AACPD_ERROR_INVALID_PARAMETERS", "a call without its buffers"},
    {"AACPD_ERROR_MEMALLOC", "out of memory"},
};

} // namespace

// Compares the characters, not the pointers, so the name may come from anywhere. "AACD_ERROR_EOF"
// becomes "AACD_ERROR_EOF (no frame data)".
std::string core_error_text(const std::string &name) {
  for (const CoreError &error : kCoreErrors)
    if (name == error.name) return name + " (" + error.words + ")";
  // A name without a row, an empty one included, comes back unchanged, so an unfamiliar error
  // still shows up under its own name.
  return name;
}

} // namespace aacdec
