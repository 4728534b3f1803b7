/*
 * Opens three FFmpeg libraries on first demand and fills a table of function pointers for calling
 * them. av_library() makes a single attempt through load() and resolve(), and the outcome stays in
 * the static record that loaded() returns. set_av_log_quiet() shares that record, so the wish for
 * silence counts whether it comes before or after the load.
 */
#include "av_library.h"

#include <dlfcn.h>

namespace aacdec {

namespace {

// The major version is part of the file name because the pointer types and struct layouts come
// from the headers of that version. A major of 58 for avutil gives "libavutil.so.58".
#define AACDEC_SONAME(name, major) "lib" name ".so." AV_STRINGIFY(major)

template <typename Fn> bool resolve(void *handle, const char *name, Fn &fn) {
  fn = reinterpret_cast<Fn>(dlsym(handle, name));
  return fn != nullptr;
}

bool load(AvLibrary &av, std::string &error) {
  const char *const names[] = {AACDEC_SONAME("avutil", LIBAVUTIL_VERSION_MAJOR),
                               AACDEC_SONAME("avcodec", LIBAVCODEC_VERSION_MAJOR),
                               AACDEC_SONAME("avformat", LIBAVFORMAT_VERSION_MAJOR)};
  void *handles[3];
  for (int i = 0; i < 3; ++i) {
    // Kept loaded until the process ends.
    handles[i] = dlopen(names[i], RTLD_NOW | RTLD_LOCAL);
    if (handles[i] == nullptr) {
      // dlerror() clears its message once read, so it is called a single time and the result kept.
      const char *why = dlerror();
      error = std::string("cannot load ") + names[i] +
              " (FFmpeg's, to read containers): " + (why ? why : "unknown error");
      return false;
    }
  }
  void *util = handles[0], *codec = handles[1], *format = handles[2];
  // The chain stops at the first name not found and leaves the later pointers null, so the table
  // may be used only when this is true.
  const bool complete =
      resolve(util, "av_dict_free", av.dict_free) && resolve(util, "av_dict_set", av.dict_set) &&
      resolve(util, "av_free", av.free) && resolve(util, "av_freep", av.freep) &&
      resolve(util, "av_log_set_level", av.log_set_level) &&
      resolve(util, "av_malloc", av.malloc) && resolve(util, "av_strerror", av.strerror) &&
      resolve(codec, "av_packet_alloc", av.packet_alloc) &&
      resolve(codec, "av_packet_clone", av.packet_clone) &&
      resolve(codec, "av_packet_free", av.packet_free) &&
      resolve(codec, "av_packet_get_side_data", av.packet_get_side_data) &&
      resolve(codec, "av_packet_move_ref", av.packet_move_ref) &&
      resolve(codec, "av_packet_unref", av.packet_unref) &&
      resolve(codec, "avcodec_get_name", av.codec_get_name) &&
      resolve(format, "av_probe_input_format3", av.probe_input_format3) &&
      resolve(format, "av_read_frame", av.read_frame) &&
      resolve(format, "av_seek_frame", av.seek_frame) &&
      resolve(format, "avformat_alloc_context", av.format_alloc_context) &&
      resolve(format, "avformat_close_input", av.format_close_input) &&
      resolve(format, "avformat_open_input", av.format_open_input) &&
      resolve(format, "avio_alloc_context", av.io_alloc_context) &&
      resolve(format, "avio_context_free", av.io_context_free) &&
      resolve(format, "avio_size", av.io_size) && resolve(format, "avio_seek", av.io_seek);
  if (!complete) error = std::string(names[2]) + " lacks a function aacdec needs";
  return complete;
}

struct Loaded {
  AvLibrary av = {};
  // A failure is final: later calls report the stored text again without another dlopen.
  int state = 0; // 0 not tried, 1 loaded, -1 failed
  std::string failure;
  bool quiet = false;
};

Loaded &loaded() {
  static Loaded once;
  return once;
}

} // namespace

const AvLibrary *av_library(std::string &error) {
  Loaded &l = loaded();
  if (l.state == 0) {
    l.state = load(l.av, l.failure) ? 1 : -1;
    // Applies a level chosen before the load, when there was no function to pass it to.
    if (l.state > 0) l.av.log_set_level(l.quiet ? AV_LOG_QUIET : AV_LOG_ERROR);
  }
  if (l.state < 0) error = l.failure;
  return l.state > 0 ? &l.av : nullptr;
}

void set_av_log_quiet(bool quiet) {
  Loaded &l = loaded();
  l.quiet = quiet;
  // Until the load succeeds this pointer is null, so the choice is only stored.
  if (l.state > 0) l.av.log_set_level(quiet ? AV_LOG_QUIET : AV_LOG_ERROR);
}

} // namespace aacdec
