// The HTTPS client against a real TLS server on 127.0.0.1.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>

#include "https_fixture.hpp"
#include "update/http.hpp"

namespace vondrel {
namespace {

using namespace std::chrono_literals;
using test::Route;
using test::SilentListener;
using test::TestCertificates;
using test::TlsTestServer;

constexpr std::size_t kCap = 100000;

Route body(std::string text, unsigned status = 200) {
    Route route;
    route.status = status;
    route.body = std::move(text);
    return route;
}

Route redirect(unsigned status, std::string location) {
    Route route;
    route.status = status;
    route.location = std::move(location);
    return route;
}

// A Content-Length header that claims `length` bytes whatever the body.
Route declaring(long long length, std::string text) {
    Route route = body(std::move(text));
    route.declared_length = length;
    return route;
}

enum class Stall { No, Yes };

Route chunked(std::string text, Stall stall = Stall::No) {
    Route route = body(std::move(text));
    route.chunked = true;
    route.stall_after_body = stall == Stall::Yes;
    return route;
}

class HttpsClientTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        certificates_ = std::make_unique<TestCertificates>();
        server_ = std::make_unique<TlsTestServer>(
            *certificates_,
            std::map<std::string, Route>{
                {"/file", body("hello update")},
                {"/redirect", redirect(302, "/file")},
                {"/loop", redirect(307, "/loop")},
                {"/to-http", redirect(301, "http://127.0.0.1:1/file")},
                {"/large", body(std::string(kCap + 1, 'x'))},
                {"/declared-huge", declaring(1000000000, "short")},
                {"/chunked", chunked(std::string(kCap - 10, 'c'))},
                {"/chunked-large", chunked(std::string(kCap + 50000, 'c'))},
                {"/stall-body", chunked("partial", Stall::Yes)},
                {"/gone", body("removed", 410)},
            });
        // An absolute https redirect needs the port, known only now.
        server_->set_route("/absolute", redirect(308, server_->url("/redirect")));
    }
    static void TearDownTestSuite() {
        server_.reset();
        certificates_.reset();
        test::stop_idle_glib_threads();
    }

    static HttpOptions trusting_test_ca(std::chrono::seconds idle = 30s) {
        HttpOptions options;
        options.idle_timeout = idle;
        options.user_agent = "vondrel/1.2.3";
        options.extra_ca_file = certificates_->ca_file();
        return options;
    }

    static Result<HttpResponse> fetch(const std::string& url, const HttpOptions& options, std::size_t cap = kCap) {
        return make_https_client(options)->get(url, cap);
    }

    static inline std::unique_ptr<TestCertificates> certificates_;
    static inline std::unique_ptr<TlsTestServer> server_;
};

struct ResponseCase {
    std::string path;
    unsigned status;
    std::string reason;
    std::string final_path;
    std::size_t body_size;
    std::string body_start;
};

TEST_F(HttpsClientTest, AnswersWithStatusReasonFinalUrlAndBody) {
    const ResponseCase cases[] = {
        {"/file", 200, "OK", "/file", 12, "hello update"},
        {"/missing", 404, "Not Found", "/missing", 0, ""},
        {"/gone", 410, "Gone", "/gone", 0, ""},
        {"/redirect", 200, "OK", "/file", 12, "hello update"},
        {"/absolute", 200, "OK", "/file", 12, "hello update"},
        {"/chunked", 200, "OK", "/chunked", kCap - 10, "ccc"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        auto response = fetch(server_->url(c.path), trusting_test_ca());
        ASSERT_TRUE(response) << response.error();
        EXPECT_EQ(response->status, c.status);
        EXPECT_EQ(response->reason, c.reason);
        EXPECT_EQ(response->final_url, server_->url(c.final_path));
        EXPECT_EQ(response->body.size(), c.body_size);
        EXPECT_EQ(response->body.substr(0, c.body_start.size()), c.body_start);
    }
}

TEST_F(HttpsClientTest, WorksFromAnotherThreadAndSendsTheUserAgent) {
    Result<HttpResponse> response = fail("not run");
    std::thread worker([&] { response = fetch(server_->url("/file"), trusting_test_ca()); });
    worker.join();
    ASSERT_TRUE(response) << response.error();
    EXPECT_EQ(response->body, "hello update");
    EXPECT_EQ(server_->last_user_agent(), "vondrel/1.2.3");
}

TEST_F(HttpsClientTest, RefusesWhatItMustNotFetch) {
    struct Case {
        std::string path;
        std::string error;
    };
    const Case cases[] = {
        {"/to-http", "Refusing a redirect to a non-https URL: http://127.0.0.1:1/file"},
        {"/loop", "Too many redirects"},
        {"/large", "The download is larger than 100000 bytes"},
        {"/declared-huge", "The download is larger than 100000 bytes"},
        {"/chunked-large", "The download is larger than 100000 bytes"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        auto response = fetch(server_->url(c.path), trusting_test_ca());
        ASSERT_FALSE(response);
        EXPECT_NE(response.error().find(c.error), std::string::npos) << response.error();
    }
}

TEST_F(HttpsClientTest, RefusesNonHttpsUrlsWithoutConnecting) {
    SilentListener listener;
    const std::string port = std::to_string(listener.port());
    struct Case {
        std::string url;
        std::string error;
    };
    const Case cases[] = {
        {"http://127.0.0.1:" + port + "/x", "Refusing a non-https URL: http://127.0.0.1:" + port + "/x"},
        {"ftp://user:secret@127.0.0.1:" + port + "/x", "Refusing a non-https URL: ftp://127.0.0.1:" + port + "/x"},
        {"https:///no-host", "non-https"},
        {"not a url", "Refusing an invalid URL"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        auto response = fetch(c.url, trusting_test_ca());
        ASSERT_FALSE(response);
        EXPECT_NE(response.error().find(c.error), std::string::npos) << response.error();
        EXPECT_EQ(response.error().find("secret"), std::string::npos);
    }
    EXPECT_FALSE(listener.has_pending_connection());
}

TEST_F(HttpsClientTest, TrustsTheExtraCaOnlyForItsOwnCertificatesAndNames) {
    auto system_only = trusting_test_ca();
    system_only.extra_ca_file.clear();
    auto other_ca = trusting_test_ca();
    other_ca.extra_ca_file = certificates_->other_ca_file();
    const std::string with_credentials = "https://user:secret@127.0.0.1:" + std::to_string(server_->port()) + "/file";

    for (const auto& options : {system_only, other_ca}) {
        auto response = fetch(with_credentials, options);
        ASSERT_FALSE(response);
        EXPECT_NE(response.error().find("Unacceptable TLS certificate"), std::string::npos) << response.error();
        EXPECT_NE(response.error().find("https://127.0.0.1:"), std::string::npos) << response.error();
        EXPECT_EQ(response.error().find("secret"), std::string::npos) << response.error();
    }
    // The certificate names 127.0.0.1, not localhost.
    auto wrong_name = fetch("https://localhost:" + std::to_string(server_->port()) + "/file", trusting_test_ca());
    ASSERT_FALSE(wrong_name);
    EXPECT_NE(wrong_name.error().find("Unacceptable TLS certificate"), std::string::npos) << wrong_name.error();

    auto trusted = fetch(with_credentials, trusting_test_ca());
    ASSERT_TRUE(trusted) << trusted.error();
    EXPECT_EQ(trusted->body, "hello update");
}

TEST_F(HttpsClientTest, AnUnreadableExtraCaFileFails) {
    auto options = trusting_test_ca();
    options.extra_ca_file = "/nonexistent/ca.pem";
    auto response = fetch(server_->url("/file"), options);
    ASSERT_FALSE(response);
    EXPECT_NE(response.error().find("/nonexistent/ca.pem"), std::string::npos) << response.error();
}

TEST_F(HttpsClientTest, ASilentServerEndsTheRequest) {
    SilentListener listener;
    const std::string url = "https://127.0.0.1:" + std::to_string(listener.port()) + "/file";

    auto idle_ends = fetch(url, trusting_test_ca(1s));
    ASSERT_FALSE(idle_ends);
    EXPECT_NE(idle_ends.error().find("Couldn't download " + url), std::string::npos) << idle_ends.error();

    auto options = trusting_test_ca(30s);
    options.connect_timeout = 1s;
    auto connect_ends = fetch(url, options);
    ASSERT_FALSE(connect_ends);
    EXPECT_NE(connect_ends.error().find("no connection within 1 second"), std::string::npos) << connect_ends.error();
}

TEST_F(HttpsClientTest, ABodyThatStopsComingEndsByTheIdleTimeout) {
    auto response = fetch(server_->url("/stall-body"), trusting_test_ca(1s));
    ASSERT_FALSE(response);
    EXPECT_NE(response.error().find("the server sent nothing for 1 second"), std::string::npos) << response.error();
}

}  // namespace
}  // namespace vondrel
