#pragma once
// The files compiled into the executable (vondrel.gresource.xml): the
// shell's own pages under <prefix>/page and the window icon under
// <prefix>/icons.
#include <gio/gio.h>

// The bundle glib-compile-resources made (its --c-name). Naming it keeps the
// bundle's object, whose constructor registers it, in the link.
extern "C" GResource* vondrel_resources_get_resource(void);

namespace vondrel {

inline constexpr const char* kResourcePrefix = "/com/quorlane/vondrel";

}  // namespace vondrel
