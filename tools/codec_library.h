// libaacd_wrap.so as a media host sees it: loaded at run time, reached only through the
// operations that UniACodecQueryInterface hands out.
#ifndef AACDEC_CODEC_LIBRARY_H
#define AACDEC_CODEC_LIBRARY_H

#include "aacd_host.h"

#include <string>
#include <vector>

namespace aacdec {

class CodecLibrary {
public:
  CodecLibrary() = default;
  ~CodecLibrary();
  CodecLibrary(const CodecLibrary &) = delete;
  CodecLibrary &operator=(const CodecLibrary &) = delete;

  // dlopens `path` and queries every operation; false with `error` set on failure.
  bool load(const std::string &path, std::string &error);
  const AacdHostOps &ops() const {
    return ops_;
  }

private:
  void *handle_ = nullptr;
  AacdHostOps ops_ = {};
};

// One decoder instance, deleted with the object.
class Decoder {
public:
  explicit Decoder(const AacdHostOps &ops) : ops_(ops) {}
  ~Decoder();
  Decoder(const Decoder &) = delete;
  Decoder &operator=(const Decoder &) = delete;

  // Creates the instance with malloc/free as its MemoryOps. The library prints one line
  // with the core's version at creation; it is kept off standard output (which may carry
  // PCM) and returned in `coreVersion`.
  bool create(std::string &coreVersion);

  AACDecInstance *get() const {
    return instance_;
  }
  const AacdHostOps &ops() const {
    return ops_;
  }

private:
  const AacdHostOps &ops_;
  AACDecInstance *instance_ = nullptr;
};

// Where the library is looked for when no --lib is given: $AACDEC_LIB, then the library folder
// of this executable's installed prefix, ../lib/ and the folder of this executable (a build
// tree), then the name alone for the system's search (LD_LIBRARY_PATH, the linker's cache).
std::vector<std::string> default_library_paths();

} // namespace aacdec

#endif
