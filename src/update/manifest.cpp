/*
 * Turns the text of a release manifest into a Release, or into one error text that starts with
 * "Update manifest: ". parse_manifest bounds the size before it parses, then reads version, notes
 * and download in that order; the first failure ends the work, so a caller gets a Release only
 * when all three passed. The readers copy out what they accept, and nothing in the result points
 * into the parsed JSON. The signature is checked here for being Base64 text, not against a key or
 * a package.
 */
#include "update/manifest.hpp"

#include <nlohmann/json.hpp>

#include "core/files.hpp"
#include "update/base64.hpp"
#include "update/endpoint.hpp"
#include "update/version.hpp"

namespace vondrel {
namespace {

using nlohmann::json;

std::unexpected<std::string> bad(std::string_view why) { return fail("Update manifest: " + std::string(why)); }

// Release notes as plain text: line ends become "\n", tabs spaces, other
// control characters (C0, DEL, C1) and hidden characters go; capped in lines
// and then in bytes on a character boundary. White space is kept: the dialog
// trims its whole text.
// Invisible characters that reorder or hide text: zero-width characters and
// joiners, bidirectional marks, embeddings, overrides and isolates, the line
// and paragraph separators, the byte-order mark. Their UTF-8 length, or 0.
std::size_t hidden_character(std::string_view text, std::size_t i) {
    // The sequences matched below are three bytes long, so with fewer bytes left none can match,
    // and the reads at i + 1 and i + 2 stay inside the text.
    if (i + 3 > text.size()) return 0;
    auto b0 = static_cast<unsigned char>(text[i]);
    auto b1 = static_cast<unsigned char>(text[i + 1]), b2 = static_cast<unsigned char>(text[i + 2]);
    // U+200B..U+200F and U+2028..U+202E. Ordinary punctuation between the two ranges is kept, such
    // as the en dash, E2 80 93.
    if (b0 == 0xE2 && b1 == 0x80 && ((b2 >= 0x8B && b2 <= 0x8F) || (b2 >= 0xA8 && b2 <= 0xAE))) return 3;
    // U+2060 and U+2066..U+2069.
    if (b0 == 0xE2 && b1 == 0x81 && (b2 == 0xA0 || (b2 >= 0xA6 && b2 <= 0xA9))) return 3;
    if (b0 == 0xEF && b1 == 0xBB && b2 == 0xBF) return 3;
    return 0;
}

// The first kNotesMaxLines lines of `text`.
std::string_view first_lines(std::string_view text) {
    std::size_t at = 0;
    for (std::size_t line = 0; line < kNotesMaxLines; ++line) {
        at = text.find('\n', at);
        // Fewer line ends than the cap allows: the whole text fits.
        if (at == std::string_view::npos) return text;
        ++at;
    }
    // `at` is one past the line end that closes the last kept line, so that line end is dropped
    // too.
    return text.substr(0, at - 1);
}

// No step writes more bytes than it reads, so the reserved size is enough.
std::string clean_notes(std::string_view raw) {
    std::string out;
    out.reserve(raw.size());
    for (std::size_t i = 0; i < raw.size(); ++i) {
        auto c = static_cast<unsigned char>(raw[i]);
        if (std::size_t hidden = hidden_character(raw, i)) {
            // The loop's own ++i steps over the remaining byte of the sequence.
            i += hidden - 1;
        } else if (c == '\r') {
            out += '\n';
            // CR LF counts as one line end: "a\r\nb" becomes "a\nb", and so does "a\rb".
            if (i + 1 < raw.size() && raw[i + 1] == '\n') ++i;
        } else if (c == '\t') {
            out += ' ';
        } else if (c == '\n') {
            out += '\n';
        } else if (c < 0x20 || c == 0x7F) {
            continue;
        } else if (c == 0xC2 && i + 1 < raw.size() && static_cast<unsigned char>(raw[i + 1]) < 0xA0) {
            ++i;  // U+0080..U+009F
        } else {
            out += static_cast<char>(c);
        }
    }
    // Lines are counted after the cleaning, because a lone carriage return has become a line end
    // by then.
    std::string_view text = first_lines(out);
    if (text.size() > kNotesMaxBytes) {
        // text[cut] is the first byte to be dropped. While it is a continuation byte, the cut
        // moves back, so a split character goes whole: with a cap of 16384, a three-byte character
        // starting at 16383 moves the cut to 16383.
        std::size_t cut = kNotesMaxBytes;
        while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
        text = text.substr(0, cut);
    }
    return std::string(text);
}

Result<std::string> read_version(const json& doc) {
    auto it = doc.find("version");
    if (it == doc.end()) return bad("\"version\" is missing");
    if (!it->is_string()) return bad("\"version\" is not a string");
    const auto& text = it->get_ref<const std::string&>();
    if (text.size() > kVersionMaxBytes)
        return bad("\"version\" is longer than " + std::to_string(kVersionMaxBytes) + " bytes");
    // The parsed value serves only as a check; the text is returned as it was served.
    auto version = parse_semver(text);
    if (!version) return bad("\"version\": " + version.error());
    return text;
}

Result<std::string> read_notes(const json& doc) {
    auto it = doc.find("notes");
    if (it == doc.end() || it->is_null()) return std::string();
    if (!it->is_string()) return bad("\"notes\" is not a string");
    return clean_notes(it->get_ref<const std::string&>());
}

// `url` and `signature` of `entry`, named `where` in messages.
Status read_download(const json& entry, const std::string& where, Release& release) {
    // `where` brings the opening quote and the path, and each message adds the key and the closing
    // quote: "platforms.x. gives "platforms.x.url", a lone quote gives "url".
    auto url = entry.find("url");
    if (url == entry.end()) return bad(where + "url\" is missing");
    if (!url->is_string()) return bad(where + "url\" is not a string");
    const auto& url_text = url->get_ref<const std::string&>();
    auto parsed = parse_absolute_url(url_text);
    if (!parsed) return bad(where + "url\": " + parsed.error());
    if (parsed->scheme != "https") return bad(where + "url\" is not an https URL: " + redact_url(url_text));

    auto sig = entry.find("signature");
    if (sig == entry.end()) return bad(where + "signature\" is missing");
    if (!sig->is_string()) return bad(where + "signature\" is not a string");
    const auto& sig_text = sig->get_ref<const std::string&>();
    if (sig_text.empty()) return bad(where + "signature\" is empty");
    if (!base64_decode(sig_text)) return bad(where + "signature\" is not Base64 text");

    // Written only after both values passed, so a failure leaves `release` as it was.
    release.url = url_text;
    release.signature = sig_text;
    return {};
}

Status read_download_for(const json& doc, std::string_view target, Release& release) {
    auto platforms = doc.find("platforms");
    // A null "platforms" counts as a missing one.
    if (platforms != doc.end() && !platforms->is_null()) {
        if (!platforms->is_object()) return bad("\"platforms\" is not an object");
        auto entry = platforms->find(std::string(target));
        if (entry != platforms->end()) {
            std::string where = "\"platforms." + std::string(target);
            // An entry for the target is final: when it is malformed the manifest fails, with no
            // fall back to the top level.
            if (!entry->is_object()) return bad(where + "\" is not an object");
            return read_download(*entry, where + ".", release);
        }
    }
    // Only when both keys are missing. With just one of them, read_download names the other as
    // missing.
    if (!doc.contains("url") && !doc.contains("signature")) {
        return bad("no download for " + std::string(target) + ": neither \"platforms." + std::string(target) +
                   "\" nor a top-level \"url\"");
    }
    return read_download(doc, "\"", release);
}

}  // namespace

Result<Release> parse_manifest(std::string_view text, std::string_view target) {
    if (text.size() > kManifestMaxBytes) {
        return bad("larger than " + std::to_string(kManifestMaxBytes) + " bytes (" + std::to_string(text.size()) +
                   " bytes)");
    }
    // With exceptions off, a syntax error comes back as a discarded value, tested next.
    json doc = json::parse(text.begin(), text.end(), nullptr, /*allow_exceptions=*/false);
    if (doc.is_discarded()) return bad("not valid JSON");
    if (!doc.is_object()) return bad("not a JSON object");

    Release release;
    auto version = read_version(doc);
    // The readers' errors already carry the manifest prefix, so they pass through fail and not
    // bad.
    if (!version) return fail(version.error());
    release.version = std::move(*version);
    auto notes = read_notes(doc);
    if (!notes) return fail(notes.error());
    release.notes = std::move(*notes);
    if (auto status = read_download_for(doc, target, release); !status) return fail(status.error());
    return release;
}

}  // namespace vondrel
