#pragma once
// Whether a downloaded package is the release the manifest announced, signed
// by our key: checked in memory, before anything of it touches the disk.
#include <string_view>

#include "core/result.hpp"
#include "update/endpoint.hpp"
#include "update/manifest.hpp"
#include "update/minisign.hpp"
#include "update/version.hpp"

namespace vondrel {

// The minisign signature (the manifest's Base64 of the signature file) must
// verify `package` with `key`, and its signed trusted comment must name the
// release's version and the platform's target as `version:<v>` and
// `target:<t>`, so that an older signed package cannot be replayed under a
// newer version. The release must still be newer than `running`.
Status check_package(const PublicKey& key, const Release& release, const Platform& platform,
                     const SemVer& running, std::string_view package);

// The tab-separated `name:value` fields of a trusted comment.
bool comment_names(std::string_view trusted_comment, std::string_view name, std::string_view value);

}  // namespace vondrel
