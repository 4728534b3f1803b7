// libaacd_wrap.so as the element reaches it: loaded with dlopen and used only through the
// operations UniACodecQueryInterface hands out.
#ifndef GST_AACD_CODEC_H
#define GST_AACD_CODEC_H

#include "aacd_host.h"

#include <glib.h>

G_BEGIN_DECLS

// The operations, of which lastError and versionInfo may be NULL (not every library hands them
// out), with the library they come from.
struct AacdCodec : AacdHostOps {
  void *handle;
};

// Loads `path` (a file name is looked up along the plugin's run path) and queries the
// operations. FALSE with *error set (g_free it) when the library or an operation the element
// cannot do without is missing.
gboolean aacd_codec_load(AacdCodec *codec, const char *path, char **error);
void aacd_codec_unload(AacdCodec *codec);

// Creates an instance on malloc and free. The library announces each new instance with a line
// on standard output, which may carry a pipeline's data (fdsink): the line is taken off it and
// handed back in *line (g_free it).
AACDecInstance *aacd_codec_create(const AacdCodec *codec, char **line);

G_END_DECLS

#endif
