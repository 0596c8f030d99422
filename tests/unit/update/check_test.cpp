// The update check end to end on fakes: the HTTP client, the dialogs and the
// shell are fakes; keys, signatures, archives and the installed tree are real.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>

#include <nlohmann/json.hpp>
#include <sodium.h>

#include "app/app.hpp"
#include "core/files.hpp"
#include "core/restart_fallback.hpp"
#include "support/fake_shell.hpp"
#include "support/temp_dir.hpp"
#include "update/check.hpp"
#include "update/endpoint.hpp"
#include "signing/minisign_sign.hpp"
#include "package_fixture.hpp"

namespace fs = std::filesystem;
using namespace vondrel;
using namespace vondrel::test;

namespace {

class FakeHttp : public HttpClient {
public:
    Result<HttpResponse> get(const std::string& url, std::size_t max_bytes) override {
        std::lock_guard lock(mutex);
        requests.push_back(url);
        auto found = answers.find(url);
        if (found == answers.end()) return HttpResponse{404, "Not Found", url, ""};
        if (!found->second) return fail(found->second.error());
        if (found->second->body.size() > max_bytes) {
            return fail("The download is larger than " + std::to_string(max_bytes) + " bytes");
        }
        return found->second;
    }
    std::mutex mutex;
    std::map<std::string, Result<HttpResponse>> answers;
    std::vector<std::string> requests;
};

// A shell that notes whether the engine still ran when the restart came.
class RecordingShell : public FakeShell {
public:
    Status restart_into(const std::filesystem::path& program) override {
        engine_at_restart = app->server.running();
        return FakeShell::restart_into(program);
    }
    App* app = nullptr;
    std::optional<bool> engine_at_restart;
};

std::string b64(std::string_view bytes) {
    std::string out(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                      sodium_base64_VARIANT_ORIGINAL);
    out.resize(out.size() - 1);
    return out;
}

Child sleeping_engine() {
    SpawnOptions options;
    options.program = "sleep";
    options.args = {"600"};
    auto child = spawn(options);
    EXPECT_TRUE(child) << child.error();
    return std::move(*child);
}

const std::string kTarget = running_platform("tarball").target;
const std::string kServer = "https://updates.example.test";

struct World {
    World(std::string bundle_type = "tarball") {
        auto owned = std::make_unique<RecordingShell>();
        shell = owned.get();
        shell_owner = std::move(owned);
        use_test_config();
        app = std::make_unique<App>(config, *shell);
        shell->app = app.get();
        prefix = tmp.path() / "opt" / "vondrel";
        fs::create_directories(prefix / "bin");
        fs::create_directories(prefix / "lib/vondrel/resources/app");
        EXPECT_TRUE(write_file(prefix / "bin/vondrel", "old binary"));
        EXPECT_TRUE(write_file(prefix / "lib/vondrel/resources/app/vondrel.py", "old engine"));
        EXPECT_TRUE(write_file(prefix / "lib/vondrel/old-only", "old"));
        if (!bundle_type.empty()) {
            EXPECT_TRUE(write_file(prefix / "lib/vondrel/bundle-type", bundle_type + "\n"));
        }
        shell->resources = prefix / "lib/vondrel";
        app->folders = resolve_folders(app->config, *shell);
        update_world.make_client = [this]() -> std::unique_ptr<HttpClient> { return std::make_unique<Forward>(http); };
        update_world.override_url = [this] { return override_url; };
        update_world.write_error_line = [this](std::string_view line) {
            std::lock_guard lock(lines_mutex);
            lines.emplace_back(line);
        };
        app->server.store(sleeping_engine());
    }
    ~World() { app->server.take_and_kill(); }

    void use_test_config() {
        config = app_config();
        config.version = "1.1.7";
        config.updater.endpoints = {kServer + "/latest-{{target}}.json", kServer + "/latest.json"};
        config.updater.public_key = public_key_config(keys.public_key);
    }

    // Publishes `version` with a package signed for `signed_version`.
    void publish(const std::string& version, std::optional<std::string> notes = std::nullopt,
                 std::string signed_version = "", const SecretKey* signer = nullptr) {
        if (signed_version.empty()) signed_version = version;
        package = tar_gz(installation_tree("release-" + version, "vondrel-" + version));
        std::string comment = "timestamp:1700000000\tversion:" + signed_version + "\ttarget:" + kTarget;
        std::string signature = sign_file(signer ? *signer : keys.secret_key, package, comment);
        nlohmann::json manifest = {{"version", version}, {"pub_date", "2026-12-01T00:00:00Z"}};
        if (notes) manifest["notes"] = *notes;
        manifest["platforms"][kTarget] = {{"url", kServer + "/vondrel.tar.gz"}, {"signature", b64(signature)}};
        serve(kServer + "/latest-" + kTarget + ".json", manifest.dump());
        serve(kServer + "/vondrel.tar.gz", package);
    }
    void serve(const std::string& url, std::string body, unsigned status = 200, std::string reason = "OK") {
        http.answers.insert_or_assign(url, HttpResponse{status, std::move(reason), url, std::move(body)});
    }

    // Runs the check to its end; true when it asked for the restart.
    bool run() {
        try {
            check_for_update(*app, update_world);
            shell->join_tasks();
        } catch (const Restarted&) {
            return true;
        }
        return shell->restarts > 0;
    }
    std::vector<std::string> error_lines() {
        std::lock_guard lock(lines_mutex);
        return lines;
    }
    bool old_tree_intact() {
        return read_file(prefix / "bin/vondrel").value_or("") == "old binary" &&
               fs::exists(prefix / "lib/vondrel/old-only") && leftovers().empty();
    }
    std::vector<std::string> leftovers() {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(prefix.parent_path())) {
            if (e.path() != prefix) names.push_back(e.path().filename().string());
        }
        return names;
    }

    struct Forward : HttpClient {
        explicit Forward(FakeHttp& h) : http(h) {}
        Result<HttpResponse> get(const std::string& url, std::size_t max) override { return http.get(url, max); }
        FakeHttp& http;
    };

    TempDir tmp;
    KeyPair keys = generate_key_pair();
    Config config;
    std::unique_ptr<FakeShell> shell_owner;
    RecordingShell* shell = nullptr;
    std::unique_ptr<App> app;
    UpdateWorld update_world;
    fs::path prefix;
    FakeHttp http;
    std::optional<std::string> override_url;
    std::string package;
    std::mutex lines_mutex;
    std::vector<std::string> lines;
};

}  // namespace

TEST(UpdateCheck, NoNewerReleaseShowsNothingAndSaysNothing) {
    for (const char* version : {"1.1.7", "1.1.6", "1.1.7-rc.1", "0.9.0", "1.1.7+build.5"}) {
        SCOPED_TRACE(version);
        World w;
        w.publish(version);
        EXPECT_FALSE(w.run());
        EXPECT_TRUE(w.shell->dialogs_.messages.empty());
        EXPECT_TRUE(w.error_lines().empty());
        EXPECT_EQ(w.http.requests.size(), 1u) << "the first endpoint answered";
    }
}

TEST(UpdateCheck, TheDialogSaysWhatIsOfferedWithTheNotesTrimmed) {
    struct Case {
        std::optional<std::string> notes;
        std::string text;
    };
    const std::string sentence = "vondrel 1.2.0 is available (you have 1.1.7).";
    const std::vector<Case> cases = {
        {std::nullopt, sentence},
        {"", sentence},
        {"  \n\n  ", sentence},
        {"\n  Faster splitting.\nFixes.\n\n", sentence + "\n\n\n  Faster splitting.\nFixes."},
        {"Faster.", sentence + "\n\nFaster."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.notes.value_or("(none)"));
        World w;
        w.publish("1.2.0", c.notes);
        w.shell->dialogs_.message_answers = {1};  // Later
        EXPECT_FALSE(w.run());
        ASSERT_EQ(w.shell->dialogs_.messages.size(), 1u);
        const auto& box = w.shell->dialogs_.messages[0];
        EXPECT_EQ(box.message, c.text);
        EXPECT_EQ(box.title, "Update available");
        EXPECT_EQ(box.buttons, (std::vector<std::string>{"Install and restart", "Later"}));
        EXPECT_EQ(box.kind, MessageBox::Kind::Info);
    }
}

TEST(UpdateCheck, LaterOrClosingTheDialogChangesNothing) {
    for (std::optional<int> answer : {std::optional<int>(1), std::optional<int>()}) {
        World w;
        w.publish("1.2.0");
        w.shell->dialogs_.message_answers = {answer};
        EXPECT_FALSE(w.run());
        EXPECT_TRUE(w.error_lines().empty());
        EXPECT_EQ(w.http.requests.size(), 1u) << "nothing downloaded";
        EXPECT_TRUE(w.old_tree_intact());
        EXPECT_TRUE(w.app->server.running());
    }
}

TEST(UpdateCheck, AnAcceptedUpdateIsInstalledAndTheEngineKilledBeforeTheRestart) {
    World w;
    w.publish("1.2.0", "Notes");
    w.shell->dialogs_.message_answers = {0};
    EXPECT_TRUE(w.run());
    EXPECT_TRUE(w.error_lines().empty()) << w.error_lines()[0];
    EXPECT_EQ(w.shell->engine_at_restart, false) << "the engine is gone before the restart";
    // The new program at the prefix starts, not the one running now.
    EXPECT_EQ(w.shell->restarted_into, w.prefix / "bin" / "vondrel");
    EXPECT_EQ(read_file(w.prefix / "release-1.2.0").value_or(""), "release-1.2.0");
    EXPECT_FALSE(fs::exists(w.prefix / "lib/vondrel/old-only"));
    // The previous version stays beside the new one until that reaches the editor.
    std::vector<std::string> beside = w.leftovers();
    std::ranges::sort(beside);
    EXPECT_EQ(beside, (std::vector<std::string>{".vondrel.pending", ".vondrel.previous"}));
    EXPECT_EQ(read_file(w.prefix.parent_path() / ".vondrel.previous/lib/vondrel/old-only").value_or(""), "old");
}

// When the restart cannot start the new version at all, the previous one goes
// back to the prefix (the restart then execs that) and the check's line says so.
TEST(UpdateCheck, ARestartThatCannotStartTheNewVersionPutsThePreviousOneBack) {
    World w;
    w.publish("1.2.0", "Notes");
    w.shell->dialogs_.message_answers = {0};
    ASSERT_TRUE(w.run());
    ASSERT_EQ(read_file(w.prefix / "release-1.2.0").value_or(""), "release-1.2.0");

    EXPECT_TRUE(run_restart_fallback()) << "the previous version is back";
    EXPECT_TRUE(w.old_tree_intact());
    EXPECT_FALSE(fs::exists(w.prefix / "release-1.2.0"));
    auto lines = w.error_lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_TRUE(lines[0].starts_with("Update check failed: the new version couldn't be started; the previous "
                                     "version is back in "))
        << lines[0];
    EXPECT_FALSE(run_restart_fallback()) << "the way back is taken once";
}

// A tree that holds the user's songs is never replaced: the update is
// refused with the check's line and every song stays as it was.
TEST(UpdateCheck, ASongsFolderInsideTheTreeRefusesTheUpdateAndKeepsEverySong) {
    struct Case {
        std::string name;
        bool stored_as_songs_folder;
        std::string expected;
    };
    for (const Case& c : {Case{"the stored songs folder", true, "which an update must not replace"},
                          Case{"songs the tree merely holds", false, "(songs)"}}) {
        SCOPED_TRACE(c.name);
        World w;
        fs::path songs = w.prefix / "songs";
        fs::create_directories(songs / "Song One");
        ASSERT_TRUE(write_file(songs / "Song One/vocals.mp3", "la la la"));
        w.shell->config = w.tmp.path() / "config";
        w.app->folders = resolve_folders(w.app->config, *w.shell);
        if (c.stored_as_songs_folder) {
            fs::create_directories(w.tmp.path() / "config/com.quorlane.vondrel");
            ASSERT_TRUE(write_file(w.tmp.path() / "config/com.quorlane.vondrel/prefs.json", nlohmann::json{{"songs_dir", songs}}.dump()));
        }
        w.publish("1.2.0");
        w.shell->dialogs_.message_answers = {0};
        EXPECT_FALSE(w.run());
        auto lines = w.error_lines();
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_TRUE(lines[0].starts_with("Update check failed: " + w.prefix.string() + " holds ")) << lines[0];
        EXPECT_NE(lines[0].find(c.expected), std::string::npos) << lines[0];
        EXPECT_EQ(read_file(songs / "Song One/vocals.mp3").value_or(""), "la la la");
        EXPECT_TRUE(w.old_tree_intact());
        EXPECT_TRUE(w.app->server.running());
    }
}

// Whatever goes wrong inside the check ends in its own line, not in the
// pool's.
TEST(UpdateCheck, AnExceptionInsideTheCheckEndsInTheCheckLine) {
    World w;
    w.update_world.make_client = []() -> std::unique_ptr<HttpClient> {
        throw std::runtime_error("no memory for the client");
    };
    EXPECT_FALSE(w.run());
    EXPECT_EQ(w.error_lines(), std::vector<std::string>{"Update check failed: no memory for the client\n"});
}

TEST(UpdateCheck, ACheckWithoutAThreadEndsInTheCheckLine) {
    World w;
    w.shell->no_threads = "Couldn't start a background worker: Resource temporarily unavailable";
    EXPECT_FALSE(w.run());
    EXPECT_EQ(w.error_lines(), std::vector<std::string>{"Update check failed: Couldn't start a background worker: "
                                                        "Resource temporarily unavailable\n"});
}

TEST(UpdateCheck, TheOverrideReplacesTheEndpointsOrFailsBeforeAnyRequest) {
    struct Case {
        std::optional<std::string> value;
        std::string line_part;  // empty: no failure expected
        std::vector<std::string> requests;
    };
    const std::string custom = "https://mirror.example.test/v.json";
    const std::vector<Case> cases = {
        {std::nullopt, "",
         {kServer + "/latest-" + kTarget + ".json"}},
        {std::string("\xff\xfe"), "", {kServer + "/latest-" + kTarget + ".json"}},
        {custom, "", {custom}},
        {std::string(""), "Update check failed: ", {}},
        {std::string("not a url"), "Update check failed: ", {}},
        {std::string("http://updates.example.test/latest.json"), "https", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value.value_or("(unset)"));
        World w;
        w.override_url = c.value;
        w.publish("1.1.7");
        w.serve(custom, nlohmann::json{{"version", "1.0.0"}, {"url", kServer + "/x"}, {"signature", "AA=="}}.dump());
        EXPECT_FALSE(w.run());
        EXPECT_EQ(w.http.requests, c.requests);
        auto lines = w.error_lines();
        if (c.line_part.empty()) {
            EXPECT_TRUE(lines.empty()) << lines[0];
        } else {
            ASSERT_EQ(lines.size(), 1u);
            EXPECT_TRUE(lines[0].starts_with("Update check failed: ")) << lines[0];
            EXPECT_NE(lines[0].find(c.line_part), std::string::npos) << lines[0];
        }
    }
}

TEST(UpdateCheck, EndpointsAreTriedInOrder) {
    World w;
    w.publish("1.1.8");
    auto manifest = w.http.answers.at(kServer + "/latest-" + kTarget + ".json");
    w.http.answers.erase(kServer + "/latest-" + kTarget + ".json");
    w.http.answers.insert_or_assign(kServer + "/latest.json", manifest);
    w.shell->dialogs_.message_answers = {1};
    EXPECT_FALSE(w.run());
    EXPECT_EQ(w.http.requests,
              (std::vector<std::string>{kServer + "/latest-" + kTarget + ".json", kServer + "/latest.json"}));
    EXPECT_EQ(w.shell->dialogs_.messages.size(), 1u);
}

// Each failure: exactly one line, no restart, the old tree untouched and the
// engine still running.
TEST(UpdateCheck, EachFailureIsOneLineAndChangesNothing) {
    struct Case {
        std::string name;
        std::function<void(World&)> arrange;
        std::string expected;  // a part of the line
        bool dialog = true;    // reached the dialog
    };
    const KeyPair stranger = generate_key_pair();
    const std::vector<Case> cases = {
        {"no manifest anywhere", [](World&) {}, "404 Not Found", false},
        {"malformed manifest",
         [](World& w) { w.serve(kServer + "/latest.json", "{\"version\": "); }, "manifest", false},
        {"oversize manifest",
         [](World& w) { w.serve(kServer + "/latest.json", std::string(2 * 1024 * 1024, ' ')); }, "larger",
         false},
        {"package 404",
         [](World& w) {
             w.publish("1.2.0");
             w.serve(kServer + "/vondrel.tar.gz", "", 404, "Not Found");
         },
         "Download request failed with status: 404 Not Found"},
        {"oversize package",
         [](World& w) {
             w.publish("1.2.0");
             w.config.updater.max_download = 100;
         },
         "larger than 100 bytes"},
        {"signed by another key",
         [&stranger](World& w) { w.publish("1.2.0", std::nullopt, "", &stranger.secret_key); }, "key"},
        {"tampered package",
         [](World& w) {
             w.publish("1.2.0");
             std::string bad = w.package;
             bad[bad.size() / 2] ^= 1;
             w.serve(kServer + "/vondrel.tar.gz", bad);
         },
         "signature"},
        {"an older package replayed under a newer version",
         [](World& w) { w.publish("1.2.0", std::nullopt, "1.1.6"); }, "another version"},
        {"a system package", [](World& w) { (void)write_file(w.prefix / "lib/vondrel/bundle-type", "deb\n"); },
         "package manager", false},
        {"a development build", [](World& w) { fs::remove(w.prefix / "lib/vondrel/bundle-type"); },
         "development build", false},
        {"a malformed public key",
         [](World& w) { w.config.updater.public_key = "c2hvcnQ="; }, "public key",
         false},
        {"a package that is not an installable tree",
         [](World& w) {
             w.publish("1.2.0");
             std::string package = tar_gz({file("vondrel/README", "no binary")});
             std::string comment = "timestamp:1\tversion:1.2.0\ttarget:" + kTarget;
             w.serve(kServer + "/vondrel.tar.gz", package);
             auto manifest = nlohmann::json::parse(w.http.answers.at(kServer + "/latest-" + kTarget + ".json")->body);
             manifest["platforms"][kTarget]["signature"] = b64(sign_file(w.keys.secret_key, package, comment));
             w.serve(kServer + "/latest-" + kTarget + ".json", manifest.dump());
         },
         "bin/vondrel"},
        {"an archive that climbs out",
         [](World& w) {
             w.publish("1.2.0");
             auto entries = installation_tree("new", "vondrel");
             entries.push_back(file("vondrel/../../escaped", "x"));
             std::string package = tar_gz(entries);
             std::string comment = "timestamp:1\tversion:1.2.0\ttarget:" + kTarget;
             w.serve(kServer + "/vondrel.tar.gz", package);
             auto manifest = nlohmann::json::parse(w.http.answers.at(kServer + "/latest-" + kTarget + ".json")->body);
             manifest["platforms"][kTarget]["signature"] = b64(sign_file(w.keys.secret_key, package, comment));
             w.serve(kServer + "/latest-" + kTarget + ".json", manifest.dump());
         },
         "leaves the package folder"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        World w;
        c.arrange(w);
        w.shell->dialogs_.message_answers = {0};
        EXPECT_FALSE(w.run());
        auto lines = w.error_lines();
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_TRUE(lines[0].starts_with("Update check failed: ")) << lines[0];
        EXPECT_TRUE(lines[0].ends_with("\n"));
        EXPECT_EQ(lines[0].find('\n'), lines[0].size() - 1) << "one line: " << lines[0];
        EXPECT_NE(lines[0].find(c.expected), std::string::npos) << lines[0];
        EXPECT_EQ(w.shell->dialogs_.messages.size(), c.dialog ? 1u : 0u);
        EXPECT_TRUE(w.old_tree_intact()) << "nothing touched the installed tree";
        EXPECT_FALSE(fs::exists(w.tmp.path() / "escaped"));
        EXPECT_TRUE(w.app->server.running()) << "the engine keeps running";
        EXPECT_EQ(w.shell->restarts, 0);
    }
}

TEST(UpdateCheck, TheFailureLineIsOneLineWithoutCredentials) {
    EXPECT_EQ(update_failure_line("plain"), "Update check failed: plain\n");
    EXPECT_EQ(update_failure_line("first\n\nsecond\r\nthird\n"), "Update check failed: first second third\n");
    EXPECT_EQ(update_failure_line("Couldn't reach https://ann:s3cret@host.test/latest.json: refused"),
              "Update check failed: Couldn't reach https://host.test/latest.json: refused\n");
    // No control character reaches the terminal: ESC, BEL, DEL and C1 (U+009B, a CSI).
    EXPECT_EQ(update_failure_line("a\x1b[31mred\x07 \x7f \xc2\x9b" "2J \xe2\x80\x90 é"),
              "Update check failed: a?[31mred? ? ?2J \xe2\x80\x90 é\n");
}
