// One decode of one ADTS stream through libaacd_wrap.so, as library_bench's in-process pass
// does it, in a process of its own: library_bench times the whole process (wait4's figures)
// against one of ffmpeg_decode64. It links no FFmpeg, so its start is the library's alone.
//
//   library_once [--lib PATH] STREAM.aac
//
// Prints "library_once output=s16 seconds=S samples=N channels=C rate=R checksum=K", S the
// decode's CPU time, N per channel.
#include "library_decode.h"

#include <cstdio>
#include <cstring>

namespace {

// The whole file in one read, as ffmpeg_decode64 reads it: the process's cost is the decode's.
core_test::Bytes read_stream(const char *path) {
  core_test::Bytes bytes;
  FILE *f = std::fopen(path, "rb");
  if (!f) return bytes;
  if (std::fseek(f, 0, SEEK_END) == 0) {
    const long size = std::ftell(f);
    if (size > 0 && std::fseek(f, 0, SEEK_SET) == 0) {
      bytes.resize(size_t(size));
      bytes.resize(std::fread(bytes.data(), 1, bytes.size(), f));
    }
  }
  std::fclose(f);
  return bytes;
}

} // namespace

int main(int argc, char **argv) {
  std::string libPath = AACD_WRAP_LIBRARY;
  const char *path = nullptr;
  for (int i = 1; i < argc; ++i) {
    if (!std::strcmp(argv[i], "--lib") && i + 1 < argc)
      libPath = argv[++i];
    else
      path = argv[i];
  }
  const core_test::Bytes stream = path ? read_stream(path) : core_test::Bytes();
  Library lib;
  if (stream.empty() || !lib.load(libPath)) {
    std::fprintf(stderr, "library_once: cannot read %s or load %s\n", path ? path : "(none)",
                 libPath.c_str());
    return 1;
  }
  const Pass pass = decode_with_library(lib, stream);
  std::printf("library_once output=s16 seconds=%.6f samples=%llu channels=%u rate=%u "
              "checksum=%llu\n",
              pass.seconds, static_cast<unsigned long long>(pass.samples), pass.channels, pass.rate,
              static_cast<unsigned long long>(pass.checksum));
  return pass.samples ? 0 : 1;
}
