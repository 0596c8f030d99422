#pragma once
// The updater built for one check: where to ask, what to trust, what runs.
#include <optional>
#include <string>
#include <vector>

#include "core/result.hpp"
#include "update/endpoint.hpp"
#include "update/http.hpp"
#include "update/install.hpp"
#include "update/manifest.hpp"
#include "update/minisign.hpp"
#include "update/version.hpp"

namespace vondrel {

struct UpdaterSettings {
    std::vector<std::string> endpoints;  // with placeholders
    std::string public_key;              // the configured Base64 form
    std::string version;                 // the running version
    std::filesystem::path resource_dir;  // <prefix>/lib/vondrel
    std::size_t max_download = 0;        // bytes
    std::vector<std::filesystem::path> keep;  // folders an update never replaces
};

struct Updater {
    std::vector<std::string> endpoints;  // filled in, https only
    PublicKey key;
    SemVer running;
    Platform platform;
    Installation installation;
    std::size_t max_download = 0;
};

// The endpoints after VONDREL_UPDATE_URL: unset or not UTF-8 keeps the
// configured ones; anything else must be an absolute URL and replaces them.
Result<std::vector<std::string>> choose_endpoints(const std::vector<std::string>& configured,
                                                  const std::optional<std::string>& override_url);

// Checks the key, the endpoints' scheme and that this installation can be
// replaced in place; makes no request.
Result<Updater> build_updater(const UpdaterSettings& settings);

// Asks the endpoints in order; the first manifest that answers counts.
// Nothing when the release is not newer than the running version.
Result<std::optional<Release>> find_update(const Updater& updater, HttpClient& client);

// Downloads the package whole, checks it, installs it.
Status download_and_install(const Updater& updater, HttpClient& client, const Release& release);

}  // namespace vondrel
