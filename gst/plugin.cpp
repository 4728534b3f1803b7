// The aacd plugin: the aacddec element.
#include "aacddec.h"

// GST_PLUGIN_DEFINE names the package through this macro.
#define PACKAGE "aacd"

static gboolean plugin_init(GstPlugin *plugin) {
  return GST_ELEMENT_REGISTER(aacddec, plugin);
}

// The project publishes no site of its own yet: a placeholder in the reserved .invalid domain,
// which can never lead anywhere else, until it does.
#define AACD_ORIGIN "https://aacd.invalid/"

GST_PLUGIN_DEFINE(GST_VERSION_MAJOR, GST_VERSION_MINOR, aacd,
                  "AAC-LC and HE-AAC decoding with libaacd_wrap", plugin_init, AACD_VERSION, "BSD",
                  PACKAGE, AACD_ORIGIN)
