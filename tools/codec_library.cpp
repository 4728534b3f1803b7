#include "codec_library.h"

#include <cstdio>
#include <cstdlib>
#include <dlfcn.h>
#include <unistd.h>

namespace aacdec {

namespace {

void *host_alloc(uint32_t size) {
  return std::malloc(size);
}
void host_release(void *block) {
  std::free(block);
}

// Strips the terminal escape sequences and the trailing line feed of the creation line and
// keeps the text after "CODEC: ".
std::string creation_line_text(const std::string &line) {
  std::string plain;
  for (size_t i = 0; i < line.size(); ++i) {
    if (line[i] == '\033') {
      while (i < line.size() && line[i] != 'm') ++i;
      continue;
    }
    if (line[i] != '\n') plain += line[i];
  }
  const std::string prefix = "CODEC: ";
  if (plain.rfind(prefix, 0) == 0) plain.erase(0, prefix.size());
  if (!plain.empty() && plain.back() == '.') plain.pop_back();
  return plain;
}

// Runs `fn` with standard output sent into a pipe and returns what was written there.
// The creation line is far smaller than a pipe's buffer, so nothing blocks.
template <typename Fn> std::string capture_stdout(Fn fn) {
  int fds[2];
  std::fflush(stdout);
  int saved = dup(STDOUT_FILENO);
  if (saved < 0 || pipe(fds) != 0) {
    if (saved >= 0) close(saved);
    fn();
    return std::string();
  }
  dup2(fds[1], STDOUT_FILENO);
  close(fds[1]);
  fn();
  std::fflush(stdout);
  dup2(saved, STDOUT_FILENO);
  close(saved);
  std::string text;
  char buffer[256];
  ssize_t n;
  while ((n = read(fds[0], buffer, sizeof buffer)) > 0) text.append(buffer, size_t(n));
  close(fds[0]);
  return text;
}

} // namespace

CodecLibrary::~CodecLibrary() {
  if (handle_ != nullptr) dlclose(handle_);
}

bool CodecLibrary::load(const std::string &path, std::string &error) {
  handle_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle_ == nullptr) {
    const char *why = dlerror();
    error = "cannot load " + path + ": " + (why ? why : "unknown error");
    return false;
  }
  auto queryFn =
      reinterpret_cast<UniACodecQueryInterfaceFn>(dlsym(handle_, "UniACodecQueryInterface"));
  if (queryFn == nullptr) {
    error = path + " does not export UniACodecQueryInterface";
    return false;
  }
  const bool complete = aacd_host_query(queryFn, &ops_) == AACD_HOST_ALL_OPS;
  if (!complete) error = path + " does not hand out every decoder operation";
  return complete;
}

Decoder::~Decoder() {
  if (instance_ != nullptr) ops_.destroy(instance_);
}

bool Decoder::create(std::string &coreVersion) {
  if (instance_ != nullptr) ops_.destroy(instance_);
  instance_ = nullptr;
  MemoryOps memory = {nullptr, host_alloc, host_release, nullptr};
  std::string line = capture_stdout([&] { instance_ = ops_.create(&memory); });
  coreVersion = creation_line_text(line);
  return instance_ != nullptr;
}

std::vector<std::string> default_library_paths() {
  std::vector<std::string> paths;
  const char *fromEnvironment = std::getenv("AACDEC_LIB");
  if (fromEnvironment != nullptr && *fromEnvironment != '\0') paths.push_back(fromEnvironment);
  char self[4096];
  const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  if (n > 0) {
    std::string dir(self, size_t(n));
    dir.erase(dir.find_last_of('/') + 1);
    // Installed, the library lies in the library folder of the same prefix (which may be
    // lib/i386-linux-gnu); in the build tree, in lib/ beside bin/.
    paths.push_back(dir + AACDEC_INSTALLED_LIBDIR "/libaacd_wrap.so");
    paths.push_back(dir + "../lib/libaacd_wrap.so");
    paths.push_back(dir + "libaacd_wrap.so");
  }
  paths.push_back("libaacd_wrap.so");
  return paths;
}

} // namespace aacdec
