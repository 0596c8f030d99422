// The engine that ships in resources/app, run with the system's python3
// through the real launch and readiness code.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "app/app.hpp"
#include "bootstrap/engine.hpp"
#include "core/files.hpp"
#include "core/unique_fd.hpp"
#include "i18n/po.hpp"
#include "support/fake_shell.hpp"
#include "support/temp_dir.hpp"

using namespace vondrel;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

// The engine's files come straight from the source tree, so the tests run it there without an
// install step, and everything the engine writes has to go to the temporary data folder instead.
const fs::path kAppDir = fs::path(VONDREL_SOURCE_DIR) / "resources" / "app";
const fs::path kPython = "/usr/bin/python3";

// One raw HTTP exchange: the whole answer until the engine closes.
std::string http_exchange(std::uint16_t port, const std::string& request) {
    UniqueFd sock(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // A failed connection gives an empty answer, so a caller's check of the status line fails with
    // a plain message.
    if (::connect(sock.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) return "";
    // The limit holds for each recv, not for the whole exchange: after ten silent seconds recv
    // fails, the loop ends and whatever came so far is returned.
    timeval timeout{10, 0};
    ::setsockopt(sock.get(), SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    ::send(sock.get(), request.data(), request.size(), MSG_NOSIGNAL);
    // The end of the answer is known only by the engine closing the connection, so requests sent
    // through here have to make it close: get and post send "Connection: close", and the bare
    // request in the host test is HTTP/1.0, which closes by default.
    std::string out;
    char buf[8192];
    ssize_t n;
    while ((n = ::recv(sock.get(), buf, sizeof buf, 0)) > 0) out.append(buf, static_cast<std::size_t>(n));
    return out;
}

// The 4 skips the blank line's own bytes. Without a blank line the body is empty, and parsing that
// as JSON throws, which fails the test. The body is not decoded in any way, so it has to arrive
// unchunked.
std::string body_of(const std::string& response) {
    auto at = response.find("\r\n\r\n");
    return at == std::string::npos ? "" : response.substr(at + 4);
}

// Each test gets its own engine process, port, data folder and songs folder, so a language changed
// in one test can't show up in another.
class BundledEngine : public ::testing::Test {
protected:
    void SetUp() override {
        // A skip leaves SetUp here and the test body doesn't run, but TearDown still does.
        if (!fs::exists(kPython)) GTEST_SKIP() << "needs " << kPython;
        paths_.app_dir = kAppDir;
        paths_.bin_dir = dir_ / "bin";
        paths_.data_dir = dir_ / "data";
        fs::create_directories(paths_.data_dir / "env" / "bin");
        fs::create_directories(paths_.data_dir / "logs");
        // The launch takes its interpreter from env/bin in the data folder, so a link there is
        // enough to stand for a full Python environment.
        fs::create_symlink(kPython, paths_.data_dir / "env" / "bin" / "python3");
        // The folders are made in the reverse of the order the listing test expects, and the stray
        // text file is there to be left out of the list.
        fs::create_directories(songs_ / "Zebra Song");
        fs::create_directories(songs_ / "Lied für dich");
        std::ofstream(songs_ / "Lied für dich" / "vocals.mp3") << "x";
        std::ofstream(songs_ / "not a song.txt") << "x";
        // The shell's folders must point into the temporary folder before resolve_folders reads
        // them, or the app would work out its folders from unset paths.
        shell_.resources = dir_ / "resources";
        shell_.data = dir_ / "xdg-data";
        shell_.config = dir_ / "xdg-config";
        app_.folders = resolve_folders(app_.config, shell_);
        auto port = free_port();
        ASSERT_TRUE(port) << port.error();
        port_ = *port;
        auto child = spawn_server(app_, paths_, songs_, port_);
        ASSERT_TRUE(child) << child.error();
        child_ = std::move(*child);
        // The requests in the tests don't retry, so no test may start before the engine answers.
        // On failure the message carries the engine's own log.
        auto ready = wait_until_ready(app_, port_, 30s);
        ASSERT_TRUE(ready) << *read_file(paths_.data_dir / "logs" / "server.log");
    }

    // This also runs after a skip or a failed assertion in SetUp, when there may be no child,
    // hence the test of the pid. The kill comes before the wait because an engine whose stdin is
    // still open would keep the wait from ending.
    void TearDown() override {
        if (child_.pid() > 0) {
            child_.kill();
            (void)child_.wait();
        }
    }

    // The host is a parameter so that a test can send one that isn't the engine's. The path goes
    // into the request line as it is, so it must already be escaped.
    std::string get(const std::string& path, const std::string& host) {
        return http_exchange(port_, "GET " + path + " HTTP/1.1\r\nHost: " + host +
                                   "\r\nConnection: close\r\n\r\n");
    }
    std::string own_host() const { return "127.0.0.1:" + std::to_string(port_); }

    // Extra headers go in between the fixed ones, so each must be a full line with its own CRLF.
    // The length counts bytes: {"language":"de"} gives 17.
    std::string post(const std::string& path, const std::string& json,
                     const std::string& extra_headers = "") {
        return http_exchange(port_, "POST " + path + " HTTP/1.1\r\nHost: " + own_host() +
                                   "\r\nContent-Type: application/json\r\nContent-Length: " +
                                   std::to_string(json.size()) + "\r\n" + extra_headers +
                                   "Connection: close\r\n\r\n" + json);
    }

    // The order of these members matters: songs_ is built from dir_ and app_ from shell_. The
    // child comes last, so it is destroyed before the folder it works in.
    test::TempDir dir_;
    fs::path songs_ = dir_ / "My Songs ü";
    test::FakeShell shell_;
    App app_{app_config(), shell_};
    Paths paths_;
    std::uint16_t port_ = 0;
    Child child_;
};

}  // namespace

TEST_F(BundledEngine, ServesTheEditorWithItsGlobalFunctions) {
    auto page = get("/", own_host());
    ASSERT_TRUE(page.starts_with("HTTP/1.1 200")) << page.substr(0, 200);
    // The page is searched as plain text: this shows that the names and colours are in it, not
    // that its scripts run.
    for (auto name : {"window.openSettings", "window.openTerms", "window.deleteSong",
                      "__VONDREL__", "language_changed", "change_songs_folder", "gpu_status",
                      "set_gpu", "#141519", "#8f9cff"}) {
        EXPECT_NE(page.find(name), std::string::npos) << name;
    }
}

TEST_F(BundledEngine, ListsTheSongFolders) {
    auto answer = get("/api/projects", own_host());
    ASSERT_TRUE(answer.starts_with("HTTP/1.1 200"));
    auto songs = nlohmann::json::parse(body_of(answer));
    // Two, not three: the text file beside the folders is no song. "Lied für dich" sorts before
    // "Zebra Song".
    ASSERT_EQ(songs.size(), 2u);
    EXPECT_EQ(songs[0]["name"], "Lied für dich");
    EXPECT_EQ(songs[0]["files"], nlohmann::json({"vocals.mp3"}));
    EXPECT_EQ(songs[1]["name"], "Zebra Song");
}

TEST_F(BundledEngine, RefusesForeignHostsAndOrigins) {
    std::string port = std::to_string(port_);
    EXPECT_TRUE(get("/api/projects", "evil.example:" + port).starts_with("HTTP/1.1 421"));
    EXPECT_TRUE(get("/", "localhost:" + port).starts_with("HTTP/1.1 421"));
    EXPECT_TRUE(get("/", "127.0.0.1:1").starts_with("HTTP/1.1 421"));
    // HTTP/1.0 is used because a request without Host is well formed there, while HTTP/1.1 demands
    // the header.
    EXPECT_TRUE(http_exchange(port_, "GET / HTTP/1.0\r\n\r\n").starts_with("HTTP/1.1 421"))
        << "no Host at all";
    // The Host is right here, so only the Origin can cause the 403. The missing file then shows
    // that the refused request changed nothing.
    EXPECT_TRUE(post("/api/prefs", R"({"language":"de"})", "Origin: http://evil.example\r\n")
                    .starts_with("HTTP/1.1 403"));
    EXPECT_FALSE(fs::exists(paths_.data_dir / "cache" / "ui-prefs.json"));
}

TEST_F(BundledEngine, ChangingTheLanguageWritesUiPrefsAndTranslatesTheEditor) {
    auto answer = post("/api/prefs", R"({"language":"de"})",
                       "Origin: http://127.0.0.1:" + std::to_string(port_) + "\r\n");
    ASSERT_TRUE(answer.starts_with("HTTP/1.1 200")) << answer;
    auto prefs = nlohmann::json::parse(*read_file(paths_.data_dir / "cache" / "ui-prefs.json"));
    EXPECT_EQ(prefs["language"], "de");
    auto i18n = nlohmann::json::parse(body_of(get("/api/i18n", own_host())));
    EXPECT_EQ(i18n["language"], "de");
    EXPECT_EQ(i18n["messages"]["Settings"], "Einstellungen");
    EXPECT_NE(get("/", own_host()).find("Einstellungen"), std::string::npos);

    // No Origin is sent, and the answer is 400 rather than 403: a request without that header gets
    // as far as the check of the language, which turns down a value shaped like a path.
    EXPECT_TRUE(post("/api/prefs", R"({"language":"../../x"})").starts_with("HTTP/1.1 400"));
}

TEST_F(BundledEngine, ExitsWhenItsStdinCloses) {
    child_.stdin_pipe().reset();
    auto status = child_.wait();
    ASSERT_TRUE(status);
    // Exit code 0 of a process that ended by itself tells this apart from an engine stopped by a
    // signal.
    EXPECT_TRUE(status->exited);
    EXPECT_EQ(status->code, 0);
    EXPECT_FALSE(fs::exists(kAppDir / "__pycache__")) << "PYTHONDONTWRITEBYTECODE";
}

// Every text the shell looks up has its German translation.
TEST(BundledCatalog, GermanCoversTheShellsTexts) {
    auto text = read_file(kAppDir / "vondrel" / "locale" / "de.po");
    ASSERT_TRUE(text);
    auto table = parse_po(*text);
    for (const char* msgid : {
             "Settings…", "License & Privacy…", "Songs", "Show Songs Folder",
             "Change Songs Folder…", "Move Song to Trash…", "Help",
             "vondrel {version} is available (you have {current}).", "Update available",
             "Install and restart", "Later", "Setting up the audio engine crashed",
             "No songs folder was chosen", "Details are in {path}",
             "Setting up the audio engine failed:", "The audio engine didn't start in time.",
             "Can't use {path}: {error}", "Pick a full folder path",
             "{path} is inside {app}, the folder vondrel is installed in, which an update replaces. "
             "Pick a folder outside it.",
             "Where should vondrel keep your songs?", "Change songs folder", "Switch and restart",
             "Cancel", "Couldn't save that: {error}", "Graphics card", "Download and restart",
             "New songs will be saved in:\n{picked}\n\nSongs already in {current} stay there; "
             "move them into the new folder yourself to keep them in the library.\n\n"
             "vondrel restarts to switch.",
             "vondrel will restart and download graphics card support for separating songs: "
             "about 2 GB, once. It takes a few minutes on a fast connection.\n\nSongs separate "
             "several times faster on most NVIDIA cards. You can switch back in Settings.",
             "Starting…", "Checking the audio engine…", "{size} MB", "{got} of {total}",
             "Waiting on {names} and {more} more", "{time} left", "about {n} minutes", "Try again",
             "Open the logs folder", "Couldn't open {path}: {error}", "The audio engine stopped unexpectedly.",
             "The audio engine ended before it was ready: it exited with status {code}.",
             "The audio engine ended before it was ready: it was stopped by signal {signal}.",
             "vondrel couldn't reach the download server: check that this computer is online, then try again.",
             "The disk is full: free some space on the disk that holds {folder}, then try again.",
             "The download server's certificate wasn't accepted, which usually means a proxy or a network "
             "filter is in the way: check its settings, then try again.",
             "vondrel isn't allowed to write to its data folder {folder}: check who owns it and its "
             "permissions, then try again.",
             "Only the first launch does this: about {size} to download. Only {free} is free on this disk, "
             "and setting up needs about three times that."}) {
        EXPECT_TRUE(table.contains(msgid)) << msgid;
    }
    // The failure views of a window whose page went away.
    const char* recovery[] = {
        "The window's content stopped and the audio engine no longer answers.",
        "The window's content keeps stopping, so vondrel stopped reloading it.",
        "Restart vondrel to try again. If it happens again, the logs in {path} tell what went on.",
        "The editor didn't load: {reason}",
        "the engine answered {status} for {url}",
    };
    for (const char* msgid : recovery) EXPECT_TRUE(table.contains(msgid)) << msgid;
    for (const auto& [msgid, msgstr] : table) {
        // Placeholders survive translation.
        for (std::size_t at = msgid.find('{'); at != std::string::npos; at = msgid.find('{', at + 1)) {
            // In "{got} of {total}" the first brace is at 0 and its end at 4, which gives the 5
            // characters "{got}"; the search goes on from 1 and finds "{total}" at 9. The
            // translation may move a placeholder but must spell it the same.
            auto name = msgid.substr(at, msgid.find('}', at) - at + 1);
            EXPECT_NE(msgstr.find(name), std::string::npos) << msgid;
        }
    }
}
