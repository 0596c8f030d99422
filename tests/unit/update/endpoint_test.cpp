#include <gtest/gtest.h>

#include "update/endpoint.hpp"

using namespace vondrel;

namespace {

TEST(Endpoint, RunningPlatformNamesTheBuildsArchitecture) {
    Platform p = running_platform("tarball");
#if defined(__x86_64__)
    EXPECT_EQ(p.arch, "x86_64");
#elif defined(__aarch64__)
    EXPECT_EQ(p.arch, "aarch64");
#endif
    EXPECT_EQ(p.target, "linux-" + p.arch);
    EXPECT_EQ(p.bundle_type, "tarball");
}

TEST(Endpoint, FillsEveryPlaceholderPercentEncoded) {
    Platform p{"linux-x86_64", "x86_64", "deb"};
    const std::pair<const char*, std::string> cases[] = {
        {"https://u.example/latest-{{target}}.json", "https://u.example/latest-linux-x86_64.json"},
        {"https://u.example/{{target}}/{{arch}}/{{current_version}}?b={{bundle_type}}&t={{target}}",
         "https://u.example/linux-x86_64/x86_64/1.0.0-rc.1%2Bbuild.5?b=deb&t=linux-x86_64"},
        {"https://u.example/latest.json", "https://u.example/latest.json"},
        {"https://u.example/{{unknown}}/{{target}/{target}}", "https://u.example/{{unknown}}/{{target}/{target}}"},
        {"{{{{arch}}}}", "{{x86_64}}"},
    };
    for (const auto& [url, expected] : cases) {
        EXPECT_EQ(fill_endpoint(url, "1.0.0-rc.1+build.5", p), expected);
    }
    Platform odd{"a b/c?d", "é", "~x_y.z-"};
    EXPECT_EQ(fill_endpoint("{{target}}|{{arch}}|{{bundle_type}}|{{current_version}}", "{{arch}}&%", odd),
              "a%20b%2Fc%3Fd|%C3%A9|~x_y.z-|%7B%7Barch%7D%7D%26%25");
}

struct UrlCase {
    const char* text;
    const char* scheme;  // nullptr: invalid
    const char* host_or_why;
};

TEST(Endpoint, ParsesAbsoluteUrls) {
    const UrlCase cases[] = {
        {"https://example.com/a?b#c", "https", "example.com"},
        {"HTTPS://Example.COM", "https", "example.com"},
        {"https://user:pw@example.com:8443/x", "https", "example.com"},
        {"https://a@b@example.com/", "https", "example.com"},
        {"https://[::1]:443/latest.json", "https", "[::1]"},
        {"https://127.0.0.1:0/", "https", "127.0.0.1"},
        {"https://example.com:/", "https", "example.com"},
        {"git+ssh://host.example/x", "git+ssh", "host.example"},
        {"https://ex%41mple.com/", "https", "ex%41mple.com"},
        {"/latest.json", nullptr, "relative URL without a base"},
        {"latest.json", nullptr, "relative URL without a base"},
        {"a/b:c", nullptr, "relative URL without a base"},
        {"", nullptr, "empty text"},
        {"https:///x", nullptr, "empty host"},
        {"https://user@/x", nullptr, "empty host"},
        {"https://:443/x", nullptr, "empty host"},
        {"https://[]/x", nullptr, "empty host"},
        {"https://[::1/x", nullptr, "unclosed"},
        {"https://[::1]x/", nullptr, "unexpected text after the host"},
        {"https:example.com", nullptr, "no host"},
        {"mailto:a@example.com", nullptr, "no host"},
        {"1https://example.com", nullptr, "invalid scheme"},
        {"://example.com", nullptr, "invalid scheme"},
        {"ht_tp://example.com", nullptr, "invalid scheme"},
        {"https://exa mple.com", nullptr, "contains a space"},
        {"https://example.com/\n", nullptr, "control character"},
        {"https://example.com/\x7f", nullptr, "control character"},
        {"https://exämple.com/", nullptr, "must be percent-encoded"},
        {"https://exa<mple.com/", nullptr, "invalid character in the host"},
        {"https://example.com:80x/", nullptr, "invalid port"},
        {"https://example.com:65536/", nullptr, "invalid port"},
        {"https://example.com:99999999999999999999/", nullptr, "invalid port"},
        {"https://ex%4/", nullptr, "invalid percent-encoding"},
    };
    for (const auto& c : cases) {
        auto url = parse_absolute_url(c.text);
        if (c.scheme) {
            ASSERT_TRUE(url) << c.text << ": " << url.error();
            EXPECT_EQ(url->scheme, c.scheme) << c.text;
            EXPECT_EQ(url->host, c.host_or_why) << c.text;
            EXPECT_EQ(url->text, c.text);
        } else {
            ASSERT_FALSE(url) << c.text;
            EXPECT_TRUE(url.error().starts_with("Invalid URL \"")) << url.error();
            EXPECT_NE(url.error().find(c.host_or_why), std::string::npos) << c.text << ": " << url.error();
        }
    }
}

TEST(Endpoint, FailureTextsHideCredentials) {
    auto url = parse_absolute_url("https://user:hunter2@/x");
    ASSERT_FALSE(url);
    EXPECT_EQ(url.error(), "Invalid URL \"https:///x\": empty host");
}

TEST(Endpoint, RedactsUserInfo) {
    const std::pair<const char*, const char*> cases[] = {
        {"https://user:pw@example.com/a", "https://example.com/a"},
        {"https://user@example.com", "https://example.com"},
        {"https://a@b:c@example.com:8443/p@q?r@s#t@u", "https://example.com:8443/p@q?r@s#t@u"},
        {"https://example.com/p@q", "https://example.com/p@q"},
        {"//u:p@example.com/", "//example.com/"},
        {"ht tp://u:p@example.com", "ht tp://example.com"},
        {"mailto:a@example.com", "mailto:a@example.com"},
        {"", ""},
        {"://@", "://"},
        {"@@@", "@@@"},
        {"see https://a:b@x.test/ and ftp://c@y.test", "see https://x.test/ and ftp://y.test"},
        {"https://h.test/?to=http://u:p@x.test/", "https://h.test/?to=http://x.test/"},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(redact_url(in), out) << in;
}

}  // namespace
