/*
 * Takes an update from settings to installed package. choose_endpoints picks the manifest
 * addresses, build_updater validates the settings into an Updater, find_update asks the endpoints
 * for a newer release, and download_and_install fetches, checks and installs it. The later two
 * steps rely on what build_updater has put in the Updater: key, platform, running version and size
 * limit. Failures come back as results with a text for the user.
 */
#include "update/updater.hpp"

#include "core/text.hpp"
#include "update/package_check.hpp"

namespace vondrel {

namespace {

std::string status_text(const HttpResponse& response) {
    std::string text = std::to_string(response.status);
    if (!response.reason.empty()) text += " " + response.reason;
    return text;
}

// A redirect status that gets as far as this counts as a failure.
bool success(const HttpResponse& response) { return response.status >= 200 && response.status < 300; }

Status require_https(const std::string& url) {
    auto parsed = parse_absolute_url(url);
    if (!parsed) return fail("Invalid update endpoint " + redact_url(url) + ": " + parsed.error());
    if (parsed->scheme != "https") return fail("Update endpoints must use https: " + redact_url(url));
    return {};
}

// The release one endpoint announces, or why it gave none.
Result<Release> ask_endpoint(const Updater& updater, HttpClient& client, const std::string& url) {
    auto response = client.get(url, kManifestMaxBytes);
    if (!response) return fail(response.error());
    if (!success(*response)) {
        return fail("Update manifest request failed with status: " + status_text(*response) + " (" +
                    redact_url(url) + ")");
    }
    return parse_manifest(response->body, updater.platform.target);
}

}  // namespace

Result<std::vector<std::string>> choose_endpoints(const std::vector<std::string>& configured,
                                                  const std::optional<std::string>& override_url) {
    // An override that is absent or not valid UTF-8 leaves the configured list in force, while one
    // that does not parse is an error. A usable one replaces the whole list; its scheme is checked
    // later, in build_updater.
    if (!override_url || !is_utf8(*override_url)) return configured;
    auto parsed = parse_absolute_url(*override_url);
    if (!parsed) return fail(parsed.error());
    return std::vector<std::string>{*override_url};
}

Result<Updater> build_updater(const UpdaterSettings& settings) {
    Updater updater;
    if (settings.endpoints.empty()) return fail("No update endpoints are configured");
    auto running = parse_semver(settings.version);
    if (!running) return fail(running.error());
    updater.running = *running;
    auto key = parse_public_key_config(settings.public_key);
    if (!key) return fail("Invalid update public key: " + key.error());
    updater.key = *key;

    updater.installation = installation_at(settings.resource_dir);
    // Set before check_updatable below, which receives the installation together with these
    // folders.
    updater.installation.keep = settings.keep;
    updater.platform = running_platform(updater.installation.bundle_type);
    for (const auto& endpoint : settings.endpoints) {
        std::string url = fill_endpoint(endpoint, settings.version, updater.platform);
        // Checked after filling in the placeholders, so the test sees the address that will be
        // requested. One refused endpoint fails the whole build.
        if (auto https = require_https(url); !https) return fail(https.error());
        updater.endpoints.push_back(std::move(url));
    }
    if (auto updatable = check_updatable(updater.installation); !updatable) return fail(updatable.error());
    updater.max_download = settings.max_download;
    return updater;
}

Result<std::optional<Release>> find_update(const Updater& updater, HttpClient& client) {
    std::string failures;
    // Endpoints are asked in order, and the first that yields a release decides; later ones serve
    // only when those before them failed.
    for (const auto& url : updater.endpoints) {
        auto release = ask_endpoint(updater, client, url);
        if (!release) {
            failures += (failures.empty() ? "" : "; ") + release.error();
            continue;
        }
        auto version = parse_semver(release->version);
        // A release whose version does not parse ends the search with an error, without trying the
        // next endpoint.
        if (!version) return fail(version.error());
        // An empty optional means up to date. Running 1.2.0 and offered 1.2.0 compares as 0 and
        // gives no update; an older offer gives none either.
        if (compare(*version, updater.running) <= 0) return std::optional<Release>();
        return std::optional<Release>(std::move(*release));
    }
    // Reached when no endpoint gave a release; the text joins their reasons with "; ".
    return fail(failures);
}

Status download_and_install(const Updater& updater, HttpClient& client, const Release& release) {
    // This address comes from the manifest, not from the settings, so build_updater has not
    // checked it.
    if (auto https = require_https(release.url); !https) return https;
    auto response = client.get(release.url, updater.max_download);
    if (!response) return fail(response.error());
    if (!success(*response)) return fail("Download request failed with status: " + status_text(*response));
    // The package is still only in memory here, and a failed check returns before anything is
    // installed. The bytes that were checked are the ones passed on below.
    if (auto checked = check_package(updater.key, release, updater.platform, updater.running, response->body);
        !checked) {
        return checked;
    }
    return install_package(updater.installation, response->body);
}

}  // namespace vondrel
