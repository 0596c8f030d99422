#pragma once
// The certificate authorities the HTTPS client trusts.
#include <gio/gio.h>

#include <filesystem>

#include "core/result.hpp"
#include "update/soup_http_gobject.hpp"

namespace vondrel::http_detail {

// The system's roots plus every certificate in `extra_ca_file` (PEM). A
// chain is accepted when either set vouches for it, host name included.
Result<GPtr<GTlsDatabase>> system_and_file_trust(const std::filesystem::path& extra_ca_file);

}  // namespace vondrel::http_detail
