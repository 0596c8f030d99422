/*
 * Parses addresses and lets through those with an https scheme and a host, for first requests and
 * redirects alike. Refusals show the address through redact_url.
 */
#include "update/soup_http_url.hpp"

#include <libsoup/soup.h>

#include "update/endpoint.hpp"

namespace vondrel::http_detail {
namespace {

// Both parsers share these flags, so a redirect target is read by the same rules as a first URL.
constexpr auto kUriFlags = static_cast<GUriFlags>(SOUP_HTTP_URI_FLAGS);

Result<GUriPtr> require_https(GUriPtr uri, std::string_view refusal, std::string_view shown) {
    const char* scheme = g_uri_get_scheme(uri.get());
    const char* host = g_uri_get_host(uri.get());
    if (!scheme || std::string_view(scheme) != "https" || !host || !*host)
        return fail(std::string(refusal) + redact_url(shown));
    return uri;
}

}  // namespace

Result<GUriPtr> parse_https_url(std::string_view url) {
    std::string text(url);
    GUriPtr uri(g_uri_parse(text.c_str(), kUriFlags, nullptr));
    if (!uri) return fail("Refusing an invalid URL: " + redact_url(url));
    return require_https(std::move(uri), "Refusing a non-https URL: ", url);
}

Result<GUriPtr> resolve_https_redirect(GUri* current, std::string_view location) {
    std::string text(location);
    GUriPtr target(g_uri_parse_relative(current, text.c_str(), kUriFlags, nullptr));
    if (!target) return fail("Refusing a redirect to an invalid URL: " + redact_url(location));
    // Taken before the move below empties target; it shows the resolved address, not the possibly
    // relative location.
    std::string shown = uri_text(target.get());
    return require_https(std::move(target), "Refusing a redirect to a non-https URL: ", shown);
}

std::string uri_text(GUri* uri) {
    char* text = g_uri_to_string(uri);
    std::string out = text ? text : "";
    g_free(text);
    return out;
}

}  // namespace vondrel::http_detail
