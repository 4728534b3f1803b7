// The core's error names, as the library's last-error operation gives them, in words.
#ifndef AACDEC_CORE_ERRORS_H
#define AACDEC_CORE_ERRORS_H

#include <string>

namespace aacdec {

// "AACD_ERROR_PNS (a noise energy step out of range)": the name with what it
// means; a name not known here comes back alone.
std::string core_error_text(const std::string &name);

} // namespace aacdec

#endif
