#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "update/manifest.hpp"

using namespace vondrel;
using nlohmann::json;

namespace {

constexpr const char* kTarget = "linux-x86_64";
const std::string kSig = "dW50cnVzdGVkIGNvbW1lbnQ6IHgK";  // Base64 text; its content is checked later

json minimal() {
    return {{"version", "1.2.0"}, {"url", "https://example.com/vondrel-1.2.0.tar.gz"}, {"signature", kSig}};
}

Result<Release> parse(const json& doc) { return parse_manifest(doc.dump(), kTarget); }

TEST(Manifest, MinimalTopLevelManifest) {
    json doc = minimal();
    doc["pub_date"] = 12;  // not read, whatever it holds
    auto release = parse(doc);
    ASSERT_TRUE(release) << release.error();
    EXPECT_EQ(release->version, "1.2.0");
    EXPECT_EQ(release->notes, "");
    EXPECT_EQ(release->url, "https://example.com/vondrel-1.2.0.tar.gz");
    EXPECT_EQ(release->signature, kSig);
}

TEST(Manifest, PlatformEntryWinsOverTheTopLevel) {
    json doc = minimal();
    doc["platforms"] = {
        {"linux-aarch64", {{"url", "https://example.com/arm.tar.gz"}, {"signature", "YXJt"}}},
        {kTarget, {{"url", "https://cdn.example.com/x86.tar.gz"}, {"signature", "eDg2"}}},
    };
    auto release = parse(doc);
    ASSERT_TRUE(release) << release.error();
    EXPECT_EQ(release->url, "https://cdn.example.com/x86.tar.gz");
    EXPECT_EQ(release->signature, "eDg2");

    // Only other platforms listed: the top level serves this one.
    doc["platforms"].erase(kTarget);
    release = parse(doc);
    ASSERT_TRUE(release) << release.error();
    EXPECT_EQ(release->url, "https://example.com/vondrel-1.2.0.tar.gz");

    // A platform entry needs no top-level download at all.
    json only_platform = {{"version", "1.2.0"},
                          {"platforms", {{kTarget, {{"url", "https://e.com/a"}, {"signature", "YQ=="}}}}}};
    release = parse(only_platform);
    ASSERT_TRUE(release) << release.error();
    EXPECT_EQ(release->url, "https://e.com/a");
}

TEST(Manifest, NotesBecomePlainText) {
    const std::pair<json, std::string> cases[] = {
        {nullptr, ""},
        {"   \n\t ", "   \n  "},
        {"Fixes.\r\nFaster.\rSmaller.\n", "Fixes.\nFaster.\nSmaller.\n"},
        {"a\tb", "a b"},
        {std::string("bell\x07, esc\x1b[31m, del\x7f, nul") + '\0' + "!", "bell, esc[31m, del, nul!"},
        {"c1\xc2\x85 next, \xc2\xa0nbsp kept", "c1 next, \xc2\xa0nbsp kept"},
        {"Grüße – 你好 🎵", "Grüße – 你好 🎵"},
        // Hidden characters: zero-width space and joiner, bidi override and
        // isolate, line and paragraph separators, byte-order mark.
        {"pay\u200b\u200dpal \u202egnp.exe\u202c \u2066x\u2069 a\u2028b\u2029c \ufeffd",
         "paypal gnp.exe x abc d"},
    };
    for (const auto& [notes, expected] : cases) {
        json doc = minimal();
        doc["notes"] = notes;
        auto release = parse(doc);
        ASSERT_TRUE(release) << release.error();
        EXPECT_EQ(release->notes, expected) << notes.dump();
    }
}

TEST(Manifest, NotesAreCutToTheirFirstLines) {
    std::string many;
    for (int i = 1; i <= 100; ++i) many += "line " + std::to_string(i) + "\n";
    json doc = minimal();
    doc["notes"] = many;
    auto release = parse(doc);
    ASSERT_TRUE(release);
    std::string expected;
    for (std::size_t i = 1; i <= kNotesMaxLines; ++i) expected += "line " + std::to_string(i) + (i < kNotesMaxLines ? "\n" : "");
    EXPECT_EQ(release->notes, expected);
}

TEST(Manifest, LongNotesAreCutOnACharacterBoundary) {
    json doc = minimal();
    doc["notes"] = "a" + std::string(20000, 'x');
    auto release = parse(doc);
    ASSERT_TRUE(release);
    EXPECT_EQ(release->notes.size(), kNotesMaxBytes);

    // "é" is two bytes: starting at an odd offset, the cap falls inside one.
    std::string accents;
    while (accents.size() < 2 * kNotesMaxBytes) accents += "é";
    doc["notes"] = "a" + accents;
    release = parse(doc);
    ASSERT_TRUE(release);
    EXPECT_EQ(release->notes.size(), kNotesMaxBytes - 1);
    EXPECT_TRUE(release->notes.ends_with("é"));
}

struct Bad {
    const char* name;
    std::string text;
    const char* why;  // part of the failure text
};

std::string with(const char* key, const json& value) {
    json doc = minimal();
    if (value.is_discarded()) {
        doc.erase(key);
    } else {
        doc[key] = value;
    }
    return doc.dump();
}
const json kMissing = json::value_t::discarded;

TEST(Manifest, RefusesWhatItCannotTrust) {
    json unknown_target = minimal();
    unknown_target.erase("url");
    unknown_target.erase("signature");
    unknown_target["platforms"] = {{"linux-aarch64", {{"url", "https://e.com/a"}, {"signature", "YQ=="}}}};
    json entry_without_sig = minimal();
    entry_without_sig["platforms"] = {{kTarget, {{"url", "https://e.com/a"}}}};
    json entry_not_object = minimal();
    entry_not_object["platforms"] = {{kTarget, "https://e.com/a"}};
    json entry_http = minimal();
    entry_http["platforms"] = {{kTarget, {{"url", "http://e.com/a"}, {"signature", "YQ=="}}}};
    std::string big = minimal().dump();
    big.insert(1, "\"pad\":\"" + std::string(kManifestMaxBytes, ' ') + "\",");

    const Bad cases[] = {
        {"invalid JSON", "{\"version\": ", "not valid JSON"},
        {"empty text", "", "not valid JSON"},
        {"invalid UTF-8", "{\"version\":\"1.0.0\",\"notes\":\"\xff\"}", "not valid JSON"},
        {"trailing text", minimal().dump() + " x", "not valid JSON"},
        {"array", "[1,2]", "not a JSON object"},
        {"a version longer than 64 bytes", with("version", "1.2.0-" + std::string(59, 'a')), "longer than 64 bytes"},
        {"string", "\"1.2.0\"", "not a JSON object"},
        {"over the size cap", big, "larger than 1048576 bytes"},
        {"version missing", with("version", kMissing), "\"version\" is missing"},
        {"version a number", with("version", 1.2), "\"version\" is not a string"},
        {"version with v", with("version", "v1.2.0"), "\"version\": Invalid version \"v1.2.0\""},
        {"version two parts", with("version", "1.2"), "Invalid version"},
        {"notes a number", with("notes", 5), "\"notes\" is not a string"},
        {"notes an object", with("notes", json::object()), "\"notes\" is not a string"},
        {"http url", with("url", "http://example.com/a.tar.gz"), "\"url\" is not an https URL"},
        {"relative url", with("url", "/a.tar.gz"), "relative URL without a base"},
        {"url without host", with("url", "https:///a.tar.gz"), "empty host"},
        {"url a number", with("url", 3), "\"url\" is not a string"},
        {"url missing", with("url", kMissing), "\"url\" is missing"},
        {"signature missing", with("signature", kMissing), "\"signature\" is missing"},
        {"signature empty", with("signature", ""), "\"signature\" is empty"},
        {"signature not Base64", with("signature", "not base64!"), "\"signature\" is not Base64 text"},
        {"signature null", with("signature", nullptr), "\"signature\" is not a string"},
        {"no download anywhere", unknown_target.dump(), "no download for linux-x86_64"},
        {"platforms not an object", with("platforms", json::array()), "\"platforms\" is not an object"},
        {"platform entry not an object", entry_not_object.dump(), "\"platforms.linux-x86_64\" is not an object"},
        {"platform entry without signature", entry_without_sig.dump(),
         "\"platforms.linux-x86_64.signature\" is missing"},
        {"platform entry with http", entry_http.dump(), "\"platforms.linux-x86_64.url\" is not an https URL"},
    };
    for (const auto& c : cases) {
        auto release = parse_manifest(c.text, kTarget);
        ASSERT_FALSE(release) << c.name;
        EXPECT_TRUE(release.error().starts_with("Update manifest: ")) << release.error();
        EXPECT_NE(release.error().find(c.why), std::string::npos) << c.name << ": " << release.error();
    }
}

TEST(Manifest, SizeCapIsInclusive) {
    std::string text = minimal().dump();
    text.insert(1, "\"pad\":\"\",");
    text.insert(8, std::string(kManifestMaxBytes - text.size(), ' '));
    ASSERT_EQ(text.size(), kManifestMaxBytes);
    EXPECT_TRUE(parse_manifest(text, kTarget));
}

TEST(Manifest, UrlCredentialsStayOutOfMessages) {
    auto release = parse_manifest(with("url", "http://user:secret@example.com/a"), kTarget);
    ASSERT_FALSE(release);
    EXPECT_EQ(release.error().find("secret"), std::string::npos) << release.error();
}

}  // namespace
