#pragma once
// The certificate authorities the HTTPS client trusts.
#include <gio/gio.h>

#include <filesystem>

#include "core/result.hpp"
#include "core/gobject_ptr.hpp"

namespace vondrel::http_detail {

// The system's roots plus every certificate in `extra_ca_file` (PEM). A
// chain is accepted when either set vouches for it, host name included.
Result<GObjectPtr<GTlsDatabase>> system_and_file_trust(const std::filesystem::path& extra_ca_file);

}  // namespace vondrel::http_detail
