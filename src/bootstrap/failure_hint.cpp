#include "bootstrap/failure_hint.hpp"

#include <algorithm>
#include <array>

#include "app/app.hpp"
#include "core/text.hpp"
#include "i18n/tr.hpp"

namespace vondrel {

namespace {

constexpr std::string_view kBar = "\u2502";  // "│", uv's mark of a wrapped line

// The text lower-cased with uv's wrapped lines put back together: a line
// break, the indentation and the "│" of a continued line become `glue`.
std::string unwrap(std::string_view text, std::string_view glue) {
    std::string out;
    std::size_t at = 0;
    bool first = true;
    while (at <= text.size()) {
        std::size_t end = text.find('\n', at);
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = text.substr(at, end - at);
        std::string_view rest = line.substr(std::min(line.find_first_not_of(" \t"), line.size()));
        if (!first && rest.starts_with(kBar)) {
            rest.remove_prefix(kBar.size());
            rest.remove_prefix(std::min(rest.find_first_not_of(" \t"), rest.size()));
            out += glue;
            out += rest;
        } else {
            if (!first) out += '\n';
            out += line;
        }
        first = false;
        at = end + 1;
    }
    return ascii_lower(out);
}

template <std::size_t N>
bool mentions_any(const std::string& text, const std::array<std::string_view, N>& needles) {
    return std::any_of(needles.begin(), needles.end(),
                       [&](std::string_view needle) { return text.find(needle) != std::string::npos; });
}

// Texts as uv (through Rust's std::io and its HTTP stack) and the C library
// write them, lower-cased.
constexpr std::array<std::string_view, 4> kDiskFull = {
    "no space left on device", "os error 28", "disk quota exceeded", "os error 122"};

constexpr std::array<std::string_view, 6> kDenied = {
    "permission denied", "os error 13", "operation not permitted", "os error 1)",
    "read-only file system", "os error 30"};

constexpr std::array<std::string_view, 14> kProxyOrCertificate = {
    "invalid peer certificate", "unknownissuer", "certificate verify failed", "self-signed certificate",
    "self signed certificate", "unable to get local issuer certificate", "certificate has expired",
    "certificate is not valid", "invalidcertificate", "unsuccessful tunnel", "proxy authentication required",
    "error connecting to proxy", "proxy error", "(407"};

constexpr std::array<std::string_view, 17> kNoNetwork = {
    "temporary failure in name resolution", "failed to lookup address information", "name or service not known",
    "no address associated with hostname", "dns error", "connection refused", "os error 111",
    "connection reset", "os error 104", "timed out", "network timeout", "network is unreachable",
    "os error 101", "no route to host", "os error 113", "connection closed before message completed",
    "connection aborted"};

// Whether a permission error in `text` concerns the data folder: its path,
// or a path inside it, is named in the text. A mention of a file in its logs
// folder ("Details are in …/logs/server.log") is a pointer, not the failure.
bool names_data_folder(const std::string& text, const std::filesystem::path& data_dir) {
    std::string folder = ascii_lower(data_dir.lexically_normal().string());
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    if (folder.empty() || folder == "/") return false;
    for (auto at = text.find(folder); at != std::string::npos; at = text.find(folder, at + 1)) {
        if (text.compare(at + folder.size(), 6, "/logs/") != 0) return true;
    }
    return false;
}

}  // namespace

std::optional<FailureCause> failure_cause(std::string_view failure, const std::filesystem::path& data_dir) {
    const std::string text = unwrap(failure, " ");
    // Most specific first: a full disk and a refused folder are the causes;
    // the network words around them (retries, requests) are consequences.
    if (mentions_any(text, kDiskFull)) return FailureCause::disk_full;
    // A long path may be cut anywhere: look for the folder in the text
    // joined without blanks.
    if (mentions_any(text, kDenied) && names_data_folder(unwrap(failure, ""), data_dir)) {
        return FailureCause::data_folder_denied;
    }
    if (mentions_any(text, kProxyOrCertificate)) return FailureCause::proxy_or_certificate;
    if (mentions_any(text, kNoNetwork)) return FailureCause::no_network;
    return std::nullopt;
}

const char* hint_text(FailureCause cause) {
    switch (cause) {
        case FailureCause::no_network:
            return "vondrel couldn't reach the download server: check that this computer is online, then try again.";
        case FailureCause::disk_full:
            return "The disk is full: free some space on the disk that holds {folder}, then try again.";
        case FailureCause::proxy_or_certificate:
            return "The download server's certificate wasn't accepted, which usually means a proxy or a network "
                   "filter is in the way: check its settings, then try again.";
        case FailureCause::data_folder_denied:
            return "vondrel isn't allowed to write to its data folder {folder}: check who owns it and its "
                   "permissions, then try again.";
    }
    return "";
}

std::optional<std::string> failure_hint(App& app, std::string_view failure, HintScope scope) {
    // The data folder alone: the resource folder may be what failed.
    const auto& data = app.folders.data_dir;
    std::filesystem::path data_dir = data ? *data : std::filesystem::path();
    auto cause = failure_cause(failure, data_dir);
    if (!cause) return std::nullopt;
    const bool about_downloads =
        *cause == FailureCause::no_network || *cause == FailureCause::proxy_or_certificate;
    if (about_downloads && scope == HintScope::running_engine) return std::nullopt;
    return tr_with(app, hint_text(*cause), {{"folder", data_dir.string()}});
}

}  // namespace vondrel
