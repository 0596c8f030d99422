// The page bridge in a real web view: which pages reach which commands.
// The test drives the real window shell: its main thread runs the event
// loop, the tests run on a thread of their own.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <optional>
#include <thread>

#include "app/app.hpp"
#include "main/dispatch.hpp"
#include "bootstrap/engine.hpp"
#include "commands/page_commands.hpp"
#include "core/child.hpp"
#include "core/files.hpp"
#include "core/user_dirs.hpp"
#include "menu/menu.hpp"
#include "shell/gtk_shell.hpp"
#include "shell/main_thread.hpp"
#include "run_beside_main_loop.hpp"
#include "test_identity.hpp"
#include "support/listener.hpp"
#include "support/temp_dir.hpp"

using namespace vondrel;
using namespace std::chrono_literals;

namespace {

// "Try again" and the logs folder would restart the application or open a
// file manager: they have a test of their own.
const std::vector<std::string> kFailureViewCommands = {"open_logs_folder", "restart_app"};

// Every page command but the failure view's, from the one table.
std::vector<std::string> commands_called_by(std::optional<CalledBy> who = std::nullopt) {
    std::vector<std::string> out;
    for (const auto& command : page_commands()) {
        std::string name(command.name);
        if (std::ranges::find(kFailureViewCommands, name) != kFailureViewCommands.end()) continue;
        // Without `who` the caller kind is not looked at, and every command that got past the line
        // above is listed.
        if (!who || command.called_by == *who) out.push_back(name);
    }
    return out;
}
// Both lists are filled before `main` runs, in the order they are written, so
// `kFailureViewCommands` has to stay above them.
const std::vector<std::string> kCommands = commands_called_by();
const std::vector<std::string> kEditorCommands = commands_called_by(CalledBy::setup_page_and_editor);

// `kCommands` as a query value.
std::string commands_query() {
    // Names are joined by commas with none in front, such as "a,b", for the framed pages, which
    // get their list through the address.
    std::string out;
    for (const auto& name : kCommands) out += (out.empty() ? "" : ",") + name;
    return out;
}

// What pages reported through the test's own `__report` command.
class Reports {
public:
    void add(const std::string& where, Json results) {
        {
            // The lock ends with the inner block, so a waiter woken by the notification does not
            // run straight into a held mutex. A second report under the same name replaces the
            // first.
            std::lock_guard lock(mutex_);
            reports_[where] = std::move(results);
        }
        changed_.notify_all();
    }
    std::optional<Json> wait(const std::string& where, std::chrono::seconds timeout = 30s) {
        std::unique_lock lock(mutex_);
        // The condition is tested before any waiting, so a report that came early is found at once
        // and a timeout of 0s is a plain look.
        if (!changed_.wait_for(lock, timeout, [&] { return reports_.contains(where); })) return std::nullopt;
        // Taking the report out means that one report answers one wait, and a later wait under the
        // same name needs a new one.
        return reports_.extract(where).mapped();
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::map<std::string, Json> reports_;
};

// Shared by the test thread and the hooks on the main thread. `main` owns it, along with the shell
// and the application it points to, and fills it in before the tests start.
struct World {
    GtkShell* shell = nullptr;
    App* app = nullptr;
    Reports reports;
    std::uint16_t port = 0;
    std::uint16_t tls_port = 0;
    std::string calls_js;
    test::TempDir markers;
    std::filesystem::path marker_dir;  // this test's own
};
World* world = nullptr;

std::string page(const std::string& host, const std::string& path) {
    return "http://" + host + ":" + std::to_string(world->port) + "/" + path;
}

// Waits until the page shown in `label` can report.
void wait_ready(const std::string& label, const std::string& url) {
    auto window = world->shell->window(label);
    // ASSERT_ macros leave the function without a value, so helpers that use them have to return
    // void.
    ASSERT_TRUE(window);
    std::string token = "ready " + url;
    // Up to 100 tries, 100 ms apart, so about ten seconds. A script run before the page has its
    // bridge does nothing, thanks to the guard in it, and the next try repeats it.
    for (int i = 0; i < 100; ++i) {
        std::this_thread::sleep_for(100ms);
        (void)window->eval("window.__VONDREL__ && window.__VONDREL__.invoke('__report', {where: " +
                           Json(token).dump() + ", results: {}})");
        if (world->reports.wait(token, 0s)) return;
    }
    FAIL() << "the page " << url << " never became ready";
}

// Navigates `label` to `url` and waits until its page can report.
void open_page(const std::string& label, const std::string& url) {
    auto window = world->shell->window(label);
    ASSERT_TRUE(window);
    ASSERT_TRUE(window->navigate(url));
    wait_ready(label, url);
}

// Runs every command from the page shown in `label`.
Json call_all_from(const std::string& label, const std::string& where) {
    auto window = world->shell->window(label);
    // The helper script is put in front of the call, so it works in pages that do not load it
    // themselves. Passing each value through JSON turns it into a quoted and escaped JavaScript
    // literal.
    std::string script = world->calls_js + "\ncallAll(" + Json(world->marker_dir.string()).dump() + ", " +
                         Json(kCommands).dump() + ").then((r) => report(" + Json(where).dump() + ", r));";
    // EXPECT_ is used because this function returns a value. Without a report the result is an
    // empty object, on which `expect_all_refused` fails at the first command.
    EXPECT_TRUE(window->eval(script));
    auto results = world->reports.wait(where);
    EXPECT_TRUE(results) << "no report from " << where;
    return results.value_or(Json::object());
}

// Only an error that says "not allowed" counts. A command that was let through and then failed on
// its arguments is not refused, and an answer without "ok" is taken for a success.
bool refused(const Json& answer) {
    return !answer.value("ok", true) && answer.value("error", "").find("not allowed") != std::string::npos;
}

void expect_all_refused(const Json& results) {
    for (const auto& command : kCommands) {
        // A command with no answer has to fail here, since silence does not show that it was
        // refused.
        ASSERT_TRUE(results.contains(command)) << command;
        EXPECT_TRUE(refused(results[command])) << command << ": " << results[command].dump();
    }
}

std::size_t markers_made() {
    std::size_t n = 0;
    // A command that really ran with its marker path leaves an entry here. The count therefore
    // shows effects that the answers alone would not reveal. The cast only quiets the warning
    // about an unused variable.
    for (auto& e : std::filesystem::directory_iterator(world->marker_dir)) (void)e, ++n;
    return n;
}

// Keeps a first-run question open, so that the songs-folder switch returns at
// once instead of opening the picker.
OneshotReceiver<std::filesystem::path> open_question() {
    // The sender goes into the application's slot and the receiver to the test, which can read
    // from it the folder that the command delivered.
    auto [sender, receiver] = make_oneshot<std::filesystem::path>();
    world->app->folder_prompt.with([&](auto& slot) { slot = FolderQuestion{"/suggested", std::move(sender)}; });
    // A name from a structured binding is not moved on return by itself, so the move is spelled
    // out.
    return std::move(receiver);
}

// Gives each test its own folder for the folders that commands create.
class Bridge : public ::testing::Test {
protected:
    void SetUp() override {
        // The parent folder lasts for the whole run. A subfolder named after the test keeps the
        // markers of one test out of the count of another.
        world->marker_dir = world->markers.path() / ::testing::UnitTest::GetInstance()->current_test_info()->name();
        std::filesystem::create_directories(world->marker_dir);
    }
};

}  // namespace

// This set-up installs no menu: the windows, shown with their menu bar
// otherwise, still appear once it ends.
TEST_F(Bridge, WindowsWithoutAMenuAppearOnceTheSetUpEnds) {
    for (const char* label : {"main", "other"}) {
        // GTK may only be used from the main thread, while tests run on their own, so the question
        // is handed over and the answer brought back. A missing window counts as not visible.
        bool visible = run_on_main([label] {
            auto window = std::dynamic_pointer_cast<WebWindow>(world->shell->window(label));
            return window && gtk_widget_get_visible(GTK_WIDGET(window->gtk_window()));
        });
        EXPECT_TRUE(visible) << label;
    }
}

TEST_F(Bridge, TheSetupPageReachesAllNineCommands) {
    wait_ready("main", "vondrel://localhost/index.html");
    auto question = open_question();
    Json results = call_all_from("main", "setup page");
    for (const auto& command : kCommands) EXPECT_FALSE(refused(results[command])) << command;
    // Arguments of the wrong type reach the handler, which declines them.
    EXPECT_NE(results["pick_folder"]["error"].get<std::string>().find("start"), std::string::npos);
    EXPECT_NE(results["set_gpu"]["error"].get<std::string>().find("enabled"), std::string::npos);
    EXPECT_TRUE(results["use_songs_folder"]["ok"].get<bool>()) << results["use_songs_folder"];
    // One marker for the whole round: `use_songs_folder` made its folder and no other command made
    // one.
    EXPECT_EQ(markers_made(), 1u);
    // The folder passed by the page also has to arrive as the answer to the open question, not
    // just exist on disk.
    EXPECT_EQ(question.recv().value().filename(), "localhost-use_songs_folder");
}

TEST_F(Bridge, ANoCorsRequestCarriesNoOriginAndIsRefused) {
    auto question = open_question();
    auto window = world->shell->window("main");
    // The path is sent as the songs folder, so the folder would exist if the command had run. That
    // is the evidence needed here, because a page cannot read the reply to a no-cors request.
    std::string marker = (world->marker_dir / "no-cors").string();
    window->eval("fetch('vondrel-ipc://localhost/use_songs_folder', {method: 'POST', mode: 'no-cors', body: "
                 "JSON.stringify({path: " + Json(marker).dump() + "})}).finally(() => "
                 "window.__VONDREL__.invoke('__report', {where: 'no-cors', results: {}}))");
    // The page reports from `finally`, so whether the request succeeded or failed it is over by
    // now, and the absence of the folder means something.
    ASSERT_TRUE(world->reports.wait("no-cors"));
    EXPECT_FALSE(std::filesystem::exists(marker));
}

TEST_F(Bridge, MalformedCallsAreRefusedByTheBridgeItself) {
    wait_ready("main", "vondrel://localhost/index.html");
    auto window = world->shell->window("main");
    // `raw` goes past `invoke` to send what it would not: an array, plain text, and a request with
    // no method, which fetch makes a GET. It turns the reply into a value or an exception, so both
    // routes report in the same form. The padding of 2 * 1024 * 1024 letters makes the body larger
    // than 2 MiB.
    window->eval(R"JS(
      (async () => {
        const answer = (p) => p.then((v) => ({ ok: v }), (e) => ({ error: String(e) }));
        const raw = (init) => answer(fetch('vondrel-ipc://localhost/folder_prompt', init).then((r) => r.json())
            .then((a) => { if ('error' in a) throw a.error; return a.ok; }));
        report('malformed', {
          huge: await answer(window.__VONDREL__.invoke('folder_prompt', { pad: 'x'.repeat(2 * 1024 * 1024) })),
          array: await raw({ method: 'POST', body: '[1]' }),
          text: await raw({ method: 'POST', body: 'not json' }),
          get: await raw({}),
          fine: await answer(window.__VONDREL__.invoke('folder_prompt', {})),
        });
      })();
    )JS");
    auto results = world->reports.wait("malformed");
    ASSERT_TRUE(results);
    // The wording is checked to see that each call was stopped for its own reason and not by some
    // other failure.
    EXPECT_NE((*results)["huge"].value("error", "").find("too large"), std::string::npos) << results->dump();
    EXPECT_NE((*results)["array"].value("error", "").find("JSON object"), std::string::npos) << results->dump();
    EXPECT_NE((*results)["text"].value("error", "").find("JSON object"), std::string::npos) << results->dump();
    EXPECT_NE((*results)["get"].value("error", "").find("POST"), std::string::npos) << results->dump();
    // The well-formed call shows that the refusals above come from the malformed input and not
    // from a broken channel. Only the presence of "ok" matters, not the value.
    EXPECT_TRUE((*results)["fine"].contains("ok")) << results->dump();
}

TEST_F(Bridge, TheEditorReachesExactlyItsFourCommands) {
    auto question = open_question();
    open_page("main", page("127.0.0.1", "calls.html"));
    Json results = call_all_from("main", "editor");
    for (const auto& command : kCommands) {
        bool granted = std::find(kEditorCommands.begin(), kEditorCommands.end(), command) != kEditorCommands.end();
        // Checks both directions: a command outside the editor's list must be refused, and one on
        // the list must not be. A listed command may still fail for its own reasons.
        EXPECT_EQ(refused(results[command]), !granted) << command << ": " << results[command].dump();
    }
    EXPECT_EQ(markers_made(), 0u);
}

// "Try again" and the logs folder belong to the setup page's failure view:
// the editor is refused both before anything runs.
TEST_F(Bridge, TheEditorIsRefusedTheFailureViewsCommands) {
    open_page("main", page("127.0.0.1", "calls.html"));
    auto window = world->shell->window("main");
    // `kCommands` leaves these two out, so they get a script of their own. The list is appended as
    // the argument of the function, which ends the script with
    // (["open_logs_folder","restart_app"]);
    ASSERT_TRUE(window->eval(R"JS(
      (async (commands) => {
        const results = {};
        for (const command of commands) {
          try {
            results[command] = { ok: true, value: await window.__VONDREL__.invoke(command, {}) };
          } catch (e) {
            results[command] = { ok: false, error: String(e) };
          }
        }
        report('editor actions', results);
      })()JS" + Json(kFailureViewCommands).dump() +
                             ");"));
    auto results = world->reports.wait("editor actions");
    ASSERT_TRUE(results);
    for (const auto& command : kFailureViewCommands) {
        EXPECT_TRUE(refused((*results)[command])) << command << ": " << (*results)[command].dump();
    }
}

TEST_F(Bridge, OtherHostsFramesAndWindowsAreRefusedEverything) {
    struct Case {
        std::string label, url, where;
    };
    // Embedded through host.html's ?src=, so the frame's own "&" is escaped.
    std::string frame =
        page("localhost", "frame.html?marker=" + world->marker_dir.string() + "%26commands=" + commands_query());
    // Each case changes one thing about a page that would be granted commands: the host name, the
    // scheme, being in a frame, or the window. An empty `where` is a page the test drives itself.
    // Otherwise it is the name under which the frame reports. In the frame's address %26 keeps
    // "commands=" with the frame; a bare "&" would end the host page's `src` there.
    std::vector<Case> cases = {
        {"main", page("localhost", "calls.html"), ""},
        {"main", "https://127.0.0.1:" + std::to_string(world->tls_port) + "/calls.html", ""},
        {"main", page("127.0.0.1", "host.html?src=" + frame), "frame http://localhost:" + std::to_string(world->port)},
        {"main",
         page("127.0.0.1", "host.html?sandbox=1&src=frame.html%3Fmarker%3D" + world->marker_dir.string() +
                               "%26commands%3D" + commands_query()),
         "sandboxed frame"},
        {"other", page("127.0.0.1", "calls.html"), ""},
        {"other", "vondrel://localhost/index.html", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label + " " + c.url);
        if (c.where.empty()) {
            open_page(c.label, c.url);
            expect_all_refused(call_all_from(c.label, c.label + " " + c.url));
        } else {
            // Scripts run from here would act in the outer page, which is the editor's address and
            // has commands granted. So the framed page makes the calls and sends the report by
            // itself.
            ASSERT_TRUE(world->shell->window(c.label)->navigate(c.url));
            auto results = world->reports.wait(c.where);
            ASSERT_TRUE(results) << "no report from " << c.where;
            expect_all_refused(*results);
        }
    }
    // Counted once after all the cases, since they share this test's folder: a marker from any of
    // them fails the test.
    EXPECT_EQ(markers_made(), 0u);
}

namespace {

// The labels of the main window's menu bar: each top-level label followed by
// its items' labels, separators as "-".
std::vector<std::string> menu_labels() {
    // The whole walk happens on the main thread and only copied strings come back, so no widget is
    // touched from the test's thread.
    return run_on_main([] {
        std::vector<std::string> out;
        auto window = std::dynamic_pointer_cast<WebWindow>(world->shell->window("main"));
        // The window holds a single box, and the menu bar is expected as its first child.
        GtkWidget* box = gtk_bin_get_child(GTK_BIN(window->gtk_window()));
        GList* children = gtk_container_get_children(GTK_CONTAINER(box));
        GtkWidget* bar = GTK_WIDGET(children->data);
        // Frees only the list made for this call. The widgets still belong to their container, so
        // `bar` stays usable.
        g_list_free(children);
        GList* tops = gtk_container_get_children(GTK_CONTAINER(bar));
        for (GList* t = tops; t; t = t->next) {
            out.push_back(gtk_menu_item_get_label(GTK_MENU_ITEM(t->data)));
            GtkWidget* sub = gtk_menu_item_get_submenu(GTK_MENU_ITEM(t->data));
            GList* items = gtk_container_get_children(GTK_CONTAINER(sub));
            for (GList* i = items; i; i = i->next) {
                if (GTK_IS_SEPARATOR_MENU_ITEM(i->data)) {
                    out.push_back("-");
                } else {
                    // Two leading spaces set items apart from top-level labels, so one flat list
                    // also shows which menu an item is in.
                    out.push_back(std::string("  ") + gtk_menu_item_get_label(GTK_MENU_ITEM(i->data)));
                }
            }
            g_list_free(items);
        }
        g_list_free(tops);
        return out;
    });
}

std::vector<std::string> settings_accels() {
    return run_on_main([] {
        auto window = std::dynamic_pointer_cast<WebWindow>(world->shell->window("main"));
        GtkApplication* app = gtk_window_get_application(window->gtk_window());
        // The array and its strings belong to the caller, so they are copied into the vector
        // before `g_strfreev` releases them.
        gchar** accels = gtk_application_get_accels_for_action(app, "app.settings");
        std::vector<std::string> out;
        for (gchar** a = accels; a && *a; ++a) out.push_back(*a);
        g_strfreev(accels);
        return out;
    });
}

}  // namespace

TEST_F(Bridge, ALanguageChangeReplacesTheMenuInPlace) {
    // English at first, from the set-up.
    const std::vector<std::string> english = {"Songs", "  Show Songs Folder", "  Change Songs Folder…", "-",
                                              "  Move Song to Trash…", "-", "  Settings…", "Help",
                                              "  License & Privacy…"};
    // The set-up installs no menu, so the test puts the English one in place first. The change
    // then has something to replace.
    ASSERT_TRUE(world->shell->set_menu(*menu(*world->app)));
    EXPECT_EQ(menu_labels(), english);

    auto config = user_config_dir();
    auto data = user_data_dir();
    ASSERT_TRUE(config && data);
    auto translations = *config / "com.quorlane.vondrel/translations";
    auto cache = *data / "com.quorlane.vondrel/cache";
    std::filesystem::create_directories(translations);
    std::filesystem::create_directories(cache);
    // Each msgid has to equal the English label to the letter, including the single "…" character,
    // or that label stays English.
    ASSERT_TRUE(write_file(translations / "de.po",
                           "msgid \"Songs\"\nmsgstr \"Lieder\"\n\nmsgid \"Settings…\"\nmsgstr \"Einstellungen…\"\n"));
    // Both files are written before the page announces the change, because the command reads the
    // language when it is called.
    ASSERT_TRUE(write_file(cache / "ui-prefs.json", R"({"language": "de"})"));

    open_page("main", page("127.0.0.1", "calls.html"));
    auto window = world->shell->window("main");
    window->eval("window.__VONDREL__.invoke('language_changed').then((v) => report('language', {v}))");
    auto answer = world->reports.wait("language");
    ASSERT_TRUE(answer);
    // Null is what the command answers on success. Had it failed, `then` would not have run and no
    // report would have come.
    EXPECT_TRUE((*answer)["v"].is_null());

    auto german = english;
    // Only the two translated entries differ, "Songs" at index 0 and "Settings…" at index 6. The
    // other labels have no translation and must stay as they were.
    german[0] = "Lieder";
    german[6] = "  Einstellungen…";
    EXPECT_EQ(menu_labels(), german);
    // The shortcut has to survive the replacement, and exactly once: a lost or doubled entry fails
    // the comparison.
    EXPECT_EQ(settings_accels(), std::vector<std::string>{"<Primary>comma"});

    // Removed so that the German setting does not carry over to whatever reads these folders next.
    std::filesystem::remove(cache / "ui-prefs.json");
    std::filesystem::remove(translations / "de.po");
}

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    World w;
    world = &w;
    auto js = read_file(std::filesystem::path(VONDREL_SOURCE_DIR) / "tests/shell/pages/calls.js");
    // Exit code 2 means that the set-up failed before any test ran. `RUN_ALL_TESTS` itself returns
    // 0 or 1.
    if (!js) return 2;
    w.calls_js = *js;

    auto port = free_port();
    if (!port) return 2;
    w.port = *port;
    SpawnOptions server;
    server.program = "python3";
    server.args = {"-m", "http.server", std::to_string(w.port), "--bind", "127.0.0.1", "--directory",
                   std::string(VONDREL_SOURCE_DIR) + "/tests/shell/pages"};
    server.out = Stdio::null();
    server.err = Stdio::null();
    auto http = spawn(server);
    if (!http) return 2;
    // A started process is not yet a listening one, and a page opened too early would fail to
    // load.
    if (!test::wait_for_listener(w.port)) return 2;

    // The same pages over https, with a throw-away certificate.
    test::TempDir tls;
    // Asked for only once the first server is listening, so the port it holds cannot be handed out
    // again.
    auto tls_port = free_port();
    if (!tls_port) return 2;
    w.tls_port = *tls_port;
    SpawnOptions cert;
    cert.program = "openssl";
    // With -nodes the key is written without a passphrase, so the Python server can load it with
    // nobody there to type one.
    cert.args = {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "1", "-subj", "/CN=127.0.0.1",
                 "-keyout", (tls / "key.pem").string(), "-out", (tls / "cert.pem").string()};
    cert.out = Stdio::null();
    cert.err = Stdio::null();
    auto made = spawn(cert);
    if (!made) return 2;
    // The server below loads both files as it starts, so openssl has to have finished, and with
    // success.
    if (auto done = made->wait(); !done || !done->success()) return 2;
    SpawnOptions https;
    https.program = "python3";
    // With -c, Python counts the arguments after the script from sys.argv[1]: the pages folder,
    // the port, the certificate and the key, in that order.
    https.args = {"-c",
                  "import http.server, ssl, functools, sys\n"
                  "handler = functools.partial(http.server.SimpleHTTPRequestHandler, directory=sys.argv[1])\n"
                  "server = http.server.HTTPServer(('127.0.0.1', int(sys.argv[2])), handler)\n"
                  "ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)\n"
                  "ctx.load_cert_chain(sys.argv[3], sys.argv[4])\n"
                  "server.socket = ctx.wrap_socket(server.socket, server_side=True)\n"
                  "server.serve_forever()\n",
                  std::string(VONDREL_SOURCE_DIR) + "/tests/shell/pages", std::to_string(w.tls_port),
                  (tls / "cert.pem").string(), (tls / "key.pem").string()};
    https.out = Stdio::null();
    https.err = Stdio::null();
    auto tls_server = spawn(https);
    if (!tls_server || !test::wait_for_listener(w.tls_port)) return 2;
    WindowOptions main = test::test_main_window();
    // Starts as a copy of the main window's options, so the tests with "other" differ in the
    // window and not in how it was configured.
    WindowOptions other = main;
    other.label = "other";
    other.title = "other";
    other.url = "about:blank";
    // Only the program name is passed on, so the test runner's own options never reach GTK.
    char* args[] = {argv[0], nullptr};
    GtkShell shell(test::shell_identity("com.quorlane.vondrel.tests.bridge"), {main, other}, 1, args);
    // The application refers to the shell, so it is declared after it and destroyed before it.
    App app(app_config(), shell);
    app.on_language_changed = install_menu;  // as the assembly does
    w.shell = &shell;
    w.app = &app;

    ShellHooks hooks;
    // The hooks refer to locals of `main` by reference, which holds because they are used only
    // while the shell runs below.
    hooks.setup = [&]() -> Status {
        // The test's certificate is self-signed; the pages must still load.
        webkit_website_data_manager_set_tls_errors_policy(
            webkit_web_context_get_website_data_manager(shell.web_context()), WEBKIT_TLS_ERRORS_POLICY_IGNORE);
        return {};
    };
    hooks.command = [&](CommandCall call) {
        // Handled ahead of `dispatch_command`, so a page that is refused every application command
        // can still report that to the test.
        if (call.name == "__report") {
            w.reports.add(call.args.value("where", ""), call.args.value("results", Json::object()));
            // The page's promise settles only with an answer, so even a report gets one.
            call.respond(Json());
            return;
        }
        dispatch_command(app, std::move(call));
    };
    // Keeps the main thread in the event loop until the tests have finished, and brings back their
    // result as the exit code.
    const int result = test::run_tests_in_shell(shell, std::move(hooks), [] {
        std::this_thread::sleep_for(1s);  // let the setup page load
        return RUN_ALL_TESTS();
    });
    // The result is held until both servers are stopped, as they would otherwise go on serving
    // after the tests end.
    http->kill();
    tls_server->kill();
    return result;
}
