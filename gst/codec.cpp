#include "codec.h"

#include <dlfcn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

namespace {

void *host_alloc(uint32_t size) {
  return malloc(size);
}

void host_release(void *block) {
  free(block);
}

// The line without its terminal colour sequences, in place.
char *plain_text(char *text) {
  char *to = text;
  for (const char *from = text; *from != '\0'; ++from) {
    if (*from == '\033') {
      while (from[1] != '\0' && *from != 'm') ++from;
      continue;
    }
    *to++ = *from;
  }
  *to = '\0';
  return text;
}

// Keeps two elements from swapping standard output under each other.
GMutex capture_lock;

// The directories the loader searches for the plugin's own dependencies (its run path first),
// taken from the loader itself: dlopen finds a bare name along the run path of the object that
// calls it, but a wrapper around dlopen (as the sanitizers put there) hides the caller.
char *find_along_run_path(const char *name) {
  Dl_info self;
  if (dladdr(reinterpret_cast<void *>(&aacd_codec_load), &self) == 0 || self.dli_fname == NULL)
    return NULL;
  void *plugin = dlopen(self.dli_fname, RTLD_LAZY | RTLD_NOLOAD);
  if (plugin == NULL) return NULL;
  char *found = NULL;
  Dl_serinfo size;
  if (dlinfo(plugin, RTLD_DI_SERINFOSIZE, &size) == 0) {
    Dl_serinfo *paths = static_cast<Dl_serinfo *>(g_malloc(size.dls_size));
    if (dlinfo(plugin, RTLD_DI_SERINFOSIZE, paths) == 0 &&
        dlinfo(plugin, RTLD_DI_SERINFO, paths) == 0) {
      for (unsigned i = 0; i < paths->dls_cnt && found == NULL; ++i) {
        char *candidate = g_build_filename(paths->dls_serpath[i].dls_name, name, NULL);
        if (g_file_test(candidate, G_FILE_TEST_IS_REGULAR))
          found = candidate;
        else
          g_free(candidate);
      }
    }
    g_free(paths);
  }
  dlclose(plugin);
  return found;
}

} // namespace

gboolean aacd_codec_load(AacdCodec *codec, const char *path, char **error) {
  *codec = AacdCodec();
  char *found = strchr(path, '/') == NULL ? find_along_run_path(path) : NULL;
  codec->handle = dlopen(found != NULL ? found : path, RTLD_NOW | RTLD_LOCAL);
  g_free(found);
  if (codec->handle == NULL) {
    const char *why = dlerror();
    *error = g_strdup_printf("cannot load %s: %s", path, why ? why : "unknown error");
    return FALSE;
  }
  auto queryFn =
      reinterpret_cast<UniACodecQueryInterfaceFn>(dlsym(codec->handle, "UniACodecQueryInterface"));
  if (queryFn == NULL) {
    *error = g_strdup_printf("%s does not export UniACodecQueryInterface", path);
    aacd_codec_unload(codec);
    return FALSE;
  }
  const unsigned ops = aacd_host_query(queryFn, codec);
  if ((ops & AACD_HOST_DECODER_OPS) != AACD_HOST_DECODER_OPS) {
    *error = g_strdup_printf("%s does not hand out every operation a decoder needs", path);
    aacd_codec_unload(codec);
    return FALSE;
  }
  return TRUE;
}

void aacd_codec_unload(AacdCodec *codec) {
  if (codec->handle != NULL) dlclose(codec->handle);
  *codec = AacdCodec();
}

// Other threads may write to standard output while it points into the pipe; the window is
// the instance's creation only, at a state change, before data flows through this element.
AACDecInstance *aacd_codec_create(const AacdCodec *codec, char **line) {
  MemoryOps memory = {NULL, host_alloc, host_release, NULL};
  *line = NULL;
  g_mutex_lock(&capture_lock);
  int fds[2] = {-1, -1};
  fflush(stdout);
  const int saved = dup(STDOUT_FILENO);
  const gboolean capturing = saved >= 0 && pipe(fds) == 0;
  if (capturing) {
    dup2(fds[1], STDOUT_FILENO);
    close(fds[1]);
  }
  AACDecInstance *instance = codec->create(&memory);
  if (capturing) {
    fflush(stdout);
    dup2(saved, STDOUT_FILENO);
    // The line is far shorter than a pipe's buffer: the write end is closed, so this ends.
    GString *text = g_string_new(NULL);
    char buffer[256];
    ssize_t n;
    while ((n = read(fds[0], buffer, sizeof buffer)) > 0) g_string_append_len(text, buffer, n);
    close(fds[0]);
    *line = g_strstrip(plain_text(g_string_free(text, FALSE)));
  }
  if (saved >= 0) close(saved);
  g_mutex_unlock(&capture_lock);
  return instance;
}
