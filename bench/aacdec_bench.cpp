// aacdec as a user runs it, against FFmpeg's command line and the library's decode alone:
//
//   aacdec in.aac out.wav   /   ffmpeg -i in.aac out.wav   /   the library in-process
//
// on ten minutes of stereo at 44.1 kHz, 128 kb/s, encoded with FFmpeg's AAC encoder on first
// use into a work folder beside the program. Each command runs as its own process and counts
// its user and system CPU time (wait4); the library's decode is timed in this process as a host
// drives it (dlopen, the query, 4096-byte input buffers, 16-bit output, nothing written). The
// outputs are also written to /dev/null, which leaves out what the kernel spends putting the
// file into the page cache. Passes alternate; the best of each counts.
//
//   aacdec_bench [--repeats N] [--aacdec PATH]
//
// PATH: another aacdec to time (default: the one beside this program).
#include "aacd_host.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

const uint32_t kHostBufferBytes = 4096;
const double kStreamSeconds = 600;

const char kEncode[] =
    "-f lavfi -i 'aevalsrc=0.2*sin(2*PI*220*t)*(1+0.5*sin(2*PI*0.3*t))+0.1*sin(2*PI*1375*t)+"
    "0.05*sin(2*PI*5210*t)+0.02*(random(0)-0.5)|0.2*sin(2*PI*330*t)+0.1*sin(2*PI*2475*t)*"
    "(1+sin(2*PI*0.7*t))+0.05*sin(2*PI*7100*t)+0.02*(random(0)-0.5):c=stereo:s=44100:d=600' "
    "-c:a aac -b:a 128k";

std::string program_dir() {
  char self[4096];
  const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  if (n <= 0) return ".";
  std::string dir(self, size_t(n));
  return dir.substr(0, dir.find_last_of('/'));
}

std::string quoted(const std::vector<std::string> &argv) {
  std::string text;
  for (const std::string &arg : argv) text += (text.empty() ? "" : " ") + arg;
  return text;
}

// User and system CPU seconds of one run of `argv`; negative when it fails.
double child_cpu_seconds(const std::vector<std::string> &argv) {
  std::vector<char *> args;
  for (const std::string &arg : argv) args.push_back(const_cast<char *>(arg.c_str()));
  args.push_back(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    execvp(args[0], args.data());
    _exit(127);
  }
  int status = 0;
  rusage usage = {};
  if (pid < 0 || wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) ||
      WEXITSTATUS(status) != 0)
    return -1;
  return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) * 1e-6;
}

std::vector<uint8_t> read_file(const std::string &path) {
  std::vector<uint8_t> bytes;
  FILE *f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) return bytes;
  uint8_t block[65536];
  size_t n;
  while ((n = std::fread(block, 1, sizeof block, f)) > 0)
    bytes.insert(bytes.end(), block, block + n);
  std::fclose(f);
  return bytes;
}

void *host_alloc(uint32_t size) {
  return std::malloc(size);
}
void host_release(void *block) {
  std::free(block);
}

double thread_cpu_seconds() {
  timespec t;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return double(t.tv_sec) + t.tv_nsec * 1e-9;
}

// The whole stream through the library, from memory; the CPU seconds, negative on failure.
double library_decode_seconds(const AacdHostOps &ops, std::vector<uint8_t> &stream) {
  MemoryOps memory = {nullptr, host_alloc, host_release, nullptr};
  const double begin = thread_cpu_seconds();
  AACDecInstance *dec = ops.create(&memory);
  if (dec == nullptr) return -1;
  uint32_t format = STREAM_ADTS, outputBytes = 0;
  ops.setPara(dec, PARAM_STREAM_FORMAT, &format);
  ops.getPara(dec, PARAM_OUTPUT_BUFFER_SIZE, &outputBytes);
  std::vector<int32_t> output(outputBytes / 4 + 1);
  uint64_t pcmBytes = 0;
  int result = AACDEC_OK;
  for (size_t at = 0; result != AACDEC_END_OF_STREAM;) {
    const uint32_t len = uint32_t(std::min<size_t>(kHostBufferBytes, stream.size() - at));
    uint8_t *src = len ? stream.data() + at : nullptr;
    uint32_t consumed = 0;
    do {
      int32_t *out = output.data();
      uint32_t outLen = 0;
      result = ops.decode(dec, src, len, &consumed, &out, &outLen);
      pcmBytes += outLen;
    } while (len != 0 && consumed < len);
    at += len;
  }
  ops.destroy(dec);
  const double seconds = thread_cpu_seconds() - begin;
  return pcmBytes >= uint64_t(kStreamSeconds * 44100 * 4 * 0.99) ? seconds : -1;
}

} // namespace

int main(int argc, char **argv) {
  int repeats = 7;
  const std::string bin = program_dir();
  std::string aacdec = bin + "/aacdec";
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::strcmp(argv[i], "--repeats") == 0) {
      repeats = std::max(1, std::atoi(argv[i + 1]));
    } else if (std::strcmp(argv[i], "--aacdec") == 0) {
      aacdec = argv[i + 1];
    } else {
      std::fprintf(stderr, "usage: aacdec_bench [--repeats N] [--aacdec PATH]\n");
      return 2;
    }
  }
  const std::string work = bin + "/aacdec_bench_work";
  mkdir(work.c_str(), 0755);
  const std::string input = work + "/stereo_44k1_128k_10min.aac";
  if (read_file(input).empty()) {
    std::printf("encoding %s with FFmpeg\n", input.c_str());
    std::fflush(stdout);
    const std::string command = std::string("ffmpeg -nostdin -v error -y ") + kEncode +
                                " -f adts '" + input + ".part' && mv '" + input + ".part' '" +
                                input + "'";
    if (std::system(command.c_str()) != 0) return 1;
  }
  std::vector<uint8_t> stream = read_file(input);

  void *library = dlopen(AACD_WRAP_LIBRARY, RTLD_NOW | RTLD_LOCAL);
  auto query =
      library
          ? reinterpret_cast<UniACodecQueryInterfaceFn>(dlsym(library, "UniACodecQueryInterface"))
          : nullptr;
  AacdHostOps ops = {};
  if (query == nullptr ||
      (aacd_host_query(query, &ops) & AACD_HOST_DECODER_OPS) != AACD_HOST_DECODER_OPS) {
    std::fprintf(stderr, "aacdec_bench: cannot load %s\n", AACD_WRAP_LIBRARY);
    return 1;
  }
  // The library prints a line at every instance it creates: standard output is set aside while
  // it decodes here.
  std::fflush(stdout);
  const int savedStdout = dup(STDOUT_FILENO);
  const int null = open("/dev/null", O_WRONLY);
  auto library_pass = [&]() {
    dup2(null, STDOUT_FILENO);
    const double seconds = library_decode_seconds(ops, stream);
    std::fflush(stdout);
    dup2(savedStdout, STDOUT_FILENO);
    return seconds;
  };
  const double warm = library_pass();
  if (warm < 0) {
    std::fprintf(stderr, "aacdec_bench: the library did not decode %s\n", input.c_str());
    return 1;
  }

  const std::string wav = work + "/out.wav";
  struct Command {
    const char *what;
    std::vector<std::string> argv;
    double best = 1e30;
  } commands[] = {
      {"aacdec to a file", {aacdec, "--quiet", input, wav}},
      {"ffmpeg to a file", {FFMPEG_EXE, "-nostdin", "-v", "error", "-y", "-i", input, wav}},
      {"aacdec to /dev/null", {aacdec, "--quiet", "--output-format", "wav", input, "/dev/null"}},
      {"ffmpeg to /dev/null",
       {FFMPEG_EXE, "-nostdin", "-v", "error", "-y", "-i", input, "-f", "wav", "/dev/null"}},
  };
  double libraryBest = 1e30;
  for (int pass = 0; pass < repeats; ++pass) {
    for (Command &c : commands) {
      unlink(wav.c_str()); // neither pays for removing the last pass's file
      const double seconds = child_cpu_seconds(c.argv);
      if (seconds < 0) {
        std::fprintf(stderr, "aacdec_bench: failed: %s\n", quoted(c.argv).c_str());
        return 1;
      }
      c.best = std::min(c.best, seconds);
    }
    const double seconds = library_pass();
    if (seconds >= 0) libraryBest = std::min(libraryBest, seconds);
  }
  unlink(wav.c_str());

  std::printf("%s: %.0f s of stereo at 44.1 kHz, best of %d passes (user + system CPU time)\n",
              input.c_str(), kStreamSeconds, repeats);
  for (const Command &c : commands)
    std::printf("  %-22s %6.3f s   %s\n", c.what, c.best, quoted(c.argv).c_str());
  std::printf("  %-22s %6.3f s   in-process, %u-byte buffers, 16-bit, nothing written\n",
              "library decode alone", libraryBest, kHostBufferBytes);
  std::printf("  aacdec / ffmpeg, to a file:            %.3f\n",
              commands[0].best / commands[1].best);
  std::printf("  aacdec / ffmpeg, to /dev/null:         %.3f\n",
              commands[2].best / commands[3].best);
  std::printf("  aacdec to a file / library alone:      %.3f\n", commands[0].best / libraryBest);
  std::printf("  aacdec to /dev/null / library alone:   %.3f\n", commands[2].best / libraryBest);
  return 0;
}
