// A window whose web process dies gets its page back: the setup page, the
// editor while its engine answers, and after that the setup page's failure
// view. The test kills the real web process of a real window shell, whose
// reports go to the application's own recovery.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <optional>
#include <map>
#include <set>
#include <thread>

#include "app/app.hpp"
#include "main/dispatch.hpp"
#include "bootstrap/engine.hpp"
#include "bootstrap/progress.hpp"
#include "bootstrap/window_recovery.hpp"
#include "core/child.hpp"
#include "core/user_dirs.hpp"
#include "shell/gtk_shell.hpp"
#include "run_beside_main_loop.hpp"
#include "test_identity.hpp"
#include "support/listener.hpp"

using namespace vondrel;
using namespace std::chrono_literals;

namespace {

constexpr const char* kAppId = "com.quorlane.vondrel.tests.recovery";
constexpr const char* kSetupPage = "vondrel://localhost/index.html";

// What the page in the window says about itself.
struct PageState {
    std::string url;
    bool failed = false;
    std::string error;
};

struct World {
    GtkShell* shell = nullptr;
    App* app = nullptr;
    std::uint16_t port = 0;
    pid_t engine = 0;  // a plain http server standing in for it, held by the app's Server
    std::mutex mutex;
    std::condition_variable changed;
    std::optional<PageState> latest;
};
World* world = nullptr;

std::string editor_url() { return "http://127.0.0.1:" + std::to_string(world->port) + "/calls.html"; }

// The web processes this test process started, by pid: children, or, in
// WebKit's sandbox, children of the bwrap it started.
std::set<pid_t> web_processes() {
    struct Process {
        pid_t parent = 0;
        bool web = false;
    };
    std::map<pid_t, Process> all;
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        const std::string name = entry.path().filename();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::ifstream stat(entry.path() / "stat");
        std::string line;
        if (!std::getline(stat, line)) continue;
        auto close = line.rfind(')');
        auto open = line.find('(');
        if (close == std::string::npos || open == std::string::npos) continue;
        std::string comm = line.substr(open + 1, close - open - 1);
        char state = 0;
        int parent = 0;
        if (std::sscanf(line.c_str() + close + 2, "%c %d", &state, &parent) != 2) continue;
        all[static_cast<pid_t>(std::stoi(name))] = {parent, comm.starts_with("WebKitWebProces") && state != 'Z'};
    }
    auto descends_from_us = [&](pid_t pid) {
        for (int depth = 0; depth < 8 && pid > 1; ++depth) {
            auto it = all.find(pid);
            if (it == all.end()) return false;
            if (it->second.parent == ::getpid()) return true;
            pid = it->second.parent;
        }
        return false;
    };
    std::set<pid_t> out;
    for (const auto& [pid, process] : all) {
        if (process.web && descends_from_us(pid)) out.insert(pid);
    }
    return out;
}

// Kills the window's web process the way a crash would end it.
std::set<pid_t> kill_web_process() {
    auto pids = web_processes();
    EXPECT_EQ(pids.size(), 1u) << "one window, one web process";
    for (pid_t pid : pids) ::kill(pid, SIGKILL);
    return pids;
}

// Asks the page for its state until `wanted` holds (or 30 s pass).
std::optional<PageState> wait_for_page(const std::function<bool(const PageState&)>& wanted) {
    auto window = world->shell->window("main");
    if (!window) return std::nullopt;
    std::optional<PageState> last;
    for (int i = 0; i < 150; ++i) {
        {
            std::lock_guard lock(world->mutex);
            world->latest.reset();
        }
        (void)window->eval(
            "window.__VONDREL__ && window.__VONDREL__.invoke('__state', {url: location.href, "
            "failed: document.body.classList.contains('failed'), "
            "error: (document.getElementById('error') || {}).textContent || ''})");
        std::unique_lock lock(world->mutex);
        world->changed.wait_for(lock, 200ms, [] { return world->latest.has_value(); });
        if (world->latest) {
            last = world->latest;
            if (wanted(*last)) return last;
        }
    }
    ADD_FAILURE() << "the page never reached the wanted state; last seen: "
                  << (last ? last->url + (last->failed ? " (failed) " : " ") + last->error : "nothing");
    return std::nullopt;
}

// Waits (about five seconds at most) until nothing accepts connections on the
// loopback `port` any more: the stand-in engine's end has closed its socket.
bool wait_for_refusal(std::uint16_t port) {
    for (int i = 0; i < 100; ++i) {
        int sock = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (sock < 0) return false;
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(port);
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        const bool refused = ::connect(sock, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0;
        ::close(sock);
        if (refused) return true;
        std::this_thread::sleep_for(50ms);
    }
    return false;
}

bool shows(const PageState& s, const std::string& url) { return s.url == url && !s.failed; }

// Back to a fresh setup page: the failure shown ended the start-up, and a
// new one begins without it.
void fresh_setup_page() {
    progress(*world->app, [](Progress& p) {
        p.error.reset();
        p.hint.reset();
    });
    ASSERT_TRUE(world->shell->window("main")->navigate(kSetupPage));
}

std::string logs_dir() { return (*user_data_dir() / kAppId / "logs").string(); }

}  // namespace

// An editor that cannot be loaded (nothing answers at its address) ends in
// the setup page's failure view, never in WebKit's error page. It runs first:
// the first web address the shell loads is the window's editor.
TEST(EditorLoad, AFailedLoadEndsInTheFailureView) {
    ASSERT_TRUE(wait_for_page([](const PageState& s) { return shows(s, kSetupPage); }));
    auto closed = free_port();
    ASSERT_TRUE(closed);
    ASSERT_TRUE(world->shell->window("main")->navigate("http://127.0.0.1:" + std::to_string(*closed) + "/"));
    auto failed = wait_for_page([](const PageState& s) { return s.url == kSetupPage && s.failed; });
    ASSERT_TRUE(failed);
    EXPECT_NE(failed->error.find("The editor didn't load"), std::string::npos) << failed->error;
    EXPECT_NE(failed->error.find(logs_dir()), std::string::npos) << failed->error;
    // Back to a fresh setup page for the next test.
    fresh_setup_page();
}

TEST(WebProcessCrash, ThePageComesBackThenTheFailureViewNamesTheLogs) {
    ASSERT_TRUE(wait_for_page([](const PageState& s) { return shows(s, kSetupPage); }));

    // The setup page is reloaded in a new web process.
    auto killed = kill_web_process();
    ASSERT_TRUE(wait_for_page([](const PageState& s) { return shows(s, kSetupPage); }));
    for (pid_t pid : web_processes()) EXPECT_FALSE(killed.contains(pid)) << "the page runs in a new process";

    // The editor comes back while its engine answers.
    ASSERT_TRUE(world->shell->window("main")->navigate(editor_url()));
    ASSERT_TRUE(wait_for_page([](const PageState& s) { return shows(s, editor_url()); }));
    kill_web_process();
    ASSERT_TRUE(wait_for_page([](const PageState& s) { return shows(s, editor_url()); }));

    // Without its engine the editor cannot come back: the failure view says so.
    ASSERT_EQ(::kill(world->engine, SIGKILL), 0);
    ASSERT_TRUE(wait_for_refusal(world->port));
    kill_web_process();
    auto failed = wait_for_page([](const PageState& s) { return s.url == kSetupPage && s.failed; });
    ASSERT_TRUE(failed);
    EXPECT_NE(failed->error.find("audio engine"), std::string::npos) << failed->error;
    EXPECT_NE(failed->error.find(logs_dir()), std::string::npos) << failed->error;

    // That made three reloads within the minute: the fourth crash is not
    // reloaded any more, whatever the window showed.
    fresh_setup_page();
    ASSERT_TRUE(wait_for_page([](const PageState& s) { return shows(s, kSetupPage); }));
    kill_web_process();
    failed = wait_for_page([](const PageState& s) { return s.url == kSetupPage && s.failed; });
    ASSERT_TRUE(failed);
    EXPECT_NE(failed->error.find("keeps stopping"), std::string::npos) << failed->error;
    EXPECT_NE(failed->error.find(logs_dir()), std::string::npos) << failed->error;
    // The failure view stays: the page stopped asking for progress.
    std::this_thread::sleep_for(1s);
    auto still = wait_for_page([](const PageState&) { return true; });
    ASSERT_TRUE(still);
    EXPECT_TRUE(still->failed);
}

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    World w;
    world = &w;
    auto port = free_port();
    if (!port) return 2;
    w.port = *port;
    SpawnOptions server;
    server.program = "python3";
    // Answers the readiness probe as the engine does (HTTP/1.1 200 for
    // /api/projects), so that the recovery's probe finds it alive.
    server.args = {"-m",       "http.server", std::to_string(w.port),
                   "--bind",   "127.0.0.1",   "--protocol",
                   "HTTP/1.1", "--directory", std::string(VONDREL_SOURCE_DIR) + "/tests/shell/pages"};
    server.out = Stdio::null();
    server.err = Stdio::null();
    auto http = spawn(server);
    if (!http || !test::wait_for_listener(w.port)) return 2;
    w.engine = http->pid();

    char* args[] = {argv[0], nullptr};
    GtkShell shell(test::shell_identity(kAppId), {test::test_main_window(kSetupPage)}, 1, args);
    // The application's folders follow this test's id, as the shell's do.
    Config config = app_config();
    config.identifier = kAppId;
    App app(config, shell);
    app.server.store(std::move(*http));
    w.shell = &shell;
    w.app = &app;

    ShellHooks hooks;
    hooks.page_crashed = [&](PageCrash crash) { page_crashed(app, std::move(crash)); };
    hooks.page_not_loaded = [&](PageLoadFailure failure) { page_not_loaded(app, std::move(failure)); };
    hooks.restart_failed = [&](std::string message) { restart_failed(app, std::move(message)); };
    hooks.command = [&](CommandCall call) {
        if (call.name == "__state") {
            {
                std::lock_guard lock(w.mutex);
                w.latest = PageState{call.args.value("url", ""), call.args.value("failed", false),
                                     call.args.value("error", "")};
            }
            w.changed.notify_all();
            call.respond(Json());
            return;
        }
        dispatch_command(app, std::move(call));
    };
    const int result = test::run_tests_in_shell(shell, std::move(hooks));
    app.server.take_and_kill();
    return result;
}
