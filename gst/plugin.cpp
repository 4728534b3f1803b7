// The aacd plugin: the aacddec element.
#include "aacddec.h"

// GST_PLUGIN_DEFINE names the package through this macro.
#define PACKAGE "aacd"

static gboolean plugin_init(GstPlugin *plugin) {
  return GST_ELEMENT_REGISTER(aacddec, plugin);
}

GST_PLUGIN_DEFINE(GST_VERSION_MAJOR, GST_VERSION_MINOR, aacd, "AAC-LC decoding with libaacd_wrap",
                  plugin_init, AACD_VERSION, "BSD", PACKAGE, "the aacd source tree")
