/*
 * Builds a complete start-up in a temporary folder and drives the application's start through it.
 * The constructor points the fake shell at that folder, and the install and make methods fill it
 * with scripts and links, so they belong before the start that uses them. start_async runs start
 * on a second thread, while the test follows it through a shared future, the folder question and
 * the log files. The destructor first releases what may still hold start back, then joins the
 * thread, and only then kills the engine.
 */
#include "support/start_world.hpp"

#include <sys/stat.h>

#include <mutex>
#include <string_view>
#include <vector>

#include "core/files.hpp"
#include "main/setup_hook.hpp"
#include "prefs/prefs.hpp"

namespace vondrel::test {

namespace fs = std::filesystem;

namespace {

const fs::path kFixtures = VONDREL_FIXTURES_DIR;
const fs::path kBundledApp = fs::path(VONDREL_SOURCE_DIR) / "resources" / "app";

struct Kept {
    std::unique_ptr<FakeShell> shell;
    std::unique_ptr<App> app;
};

// Every engine here first writes its launch record to stdout (server.log).
constexpr std::string_view kLaunchRecord = R"(import http.server, json, os, sys, threading, time
print(json.dumps({"argv": sys.argv[1:], "cwd": os.getcwd(),
                  "songs": os.environ.get("VONDREL_SONGS_DIR")}), flush=True)
)";

// The readiness probe's answer, on the port the engine was given.
constexpr std::string_view kAnswer = R"(port = int(sys.argv[sys.argv.index("--port") + 1])
class Answer(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    def do_GET(self):
        self.send_response(200)
        self.send_header("Content-Length", "2")
        self.end_headers()
        self.wfile.write(b"[]")
    def log_message(self, *args):
        pass
)";

// Serves until its standard input closes.
constexpr std::string_view kAnswering = R"(server = http.server.ThreadingHTTPServer(("127.0.0.1", port), Answer)
threading.Thread(target=server.serve_forever, daemon=True).start()
sys.stdin.buffer.read()
)";

// Never answers; ends when its standard input closes.
constexpr std::string_view kSilent = R"(sys.stdin.buffer.read()
)";

// Leaves a detached process of another session answering on the port (its
// id in decoy.pid), then waits for its standard input to close.
constexpr std::string_view kDecoy = R"(middle = os.fork()
if middle == 0:
    os.setsid()
    if os.fork() == 0:
        server = http.server.HTTPServer(("127.0.0.1", port), Answer)
        with open("decoy.pid.tmp", "w") as f:
            f.write(str(os.getpid()))
        os.rename("decoy.pid.tmp", "decoy.pid")
        server.timeout = 1
        until = time.monotonic() + 120  # the test kills it long before
        while time.monotonic() < until:
            server.handle_request()
    os._exit(0)
os.waitpid(middle, 0)
sys.stdin.buffer.read()
)";

// Wraps text in single quotes for sh. A single quote cannot be escaped inside them, so each one
// closes the string, adds an escaped quote and opens it again: it's becomes 'it'\''s'.
std::string shell_quote(const std::string& text) {
    std::string out = "'";
    for (char c : text) {
        if (c == '\'') out += "'\\''";
        else out += c;
    }
    return out + "'";
}

void write_executable(const fs::path& file, const std::string& text) {
    fs::create_directories(file.parent_path());
    if (!write_file(file, text)) throw std::runtime_error("cannot write " + file.string());
    fs::permissions(file, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                              fs::perms::others_read | fs::perms::others_exec);
}

}  // namespace

App& lasting_app(std::unique_ptr<FakeShell> shell) {
    static std::mutex mutex;
    // Allocated and never freed, so no destructor of a kept application runs at process exit, when
    // threads left over from a start may still be using it.
    static auto* kept = new std::vector<Kept>();
    std::lock_guard lock(mutex);
    auto app = std::make_unique<App>(app_config(), *shell);
    // Moving the unique_ptr, now or when the vector grows, does not move the App itself, so this
    // reference stays valid.
    App& handle = *app;
    kept->push_back(Kept{std::move(shell), std::move(app)});
    return handle;
}

// Members are initialised in the order of their declaration, so shell is bound to the object
// before owned is moved from. The object keeps its address, and the reference outlives the move.
StartWorld::StartWorld(std::unique_ptr<FakeShell> owned)
    : shell(*owned), app(lasting_app(std::move(owned))) {
    {
        std::lock_guard lock(shell.mutex);
        shell.resources = tmp.path() / "resources";
        shell.data = tmp.path() / "xdg-data";
        shell.config = tmp.path() / "xdg-config";
        shell.home = home();
    }
    // The application resolved its folders when it was built, before the paths above were set.
    resolve_folders_again();
    // The check runs for real up to its first request; a tree without a
    // bundle type ends it there, and its line is kept from the test output.
    update_world.override_url = [checks = update_checks_]() -> std::optional<std::string> {
        // The lambda shares ownership of the counter, so a check that outlives this object still
        // counts into live memory.
        ++*checks;
        return std::nullopt;
    };
    update_world.write_error_line = [](std::string_view) {};
    update_world.make_client = []() -> std::unique_ptr<HttpClient> { return nullptr; };
}

int StartWorld::update_checks() {
    // Joining first makes sure that a check still queued or running as a task is in the count.
    shell.join_tasks();
    return update_checks_->load();
}

StartWorld::~StartWorld() {
    // The gate comes first because a gated uv script may be what start is waiting for.
    open_gate();
    if (start_thread_.joinable()) {
        // A test that stopped early may leave start before its question:
        // withdraw each question as it opens until start has ended.
        while (!start_done()) {
            withdraw_question();
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        start_thread_.join();
    }
    shell.join_tasks();  // the update check that start_and_check began after a successful start
    app.server.take_and_kill();
}

fs::path StartWorld::app_dir() const { return tmp.path() / "resources" / "resources" / "app"; }
fs::path StartWorld::bin_dir() const { return tmp.path() / "resources" / "resources" / "bin"; }
fs::path StartWorld::data_dir() const { return tmp.path() / "xdg-data" / "com.quorlane.vondrel"; }
fs::path StartWorld::prefs_file() const {
    return tmp.path() / "xdg-config" / "com.quorlane.vondrel" / "prefs.json";
}

// Writes a shell script as bin/uv that optionally waits for the gate, optionally links an
// interpreter into the environment, and then becomes the fake uv with the same arguments.
void StartWorld::install_uv(const UvScript& script) {
    std::string text = "#!/bin/sh\n";
    if (script.gated) {
        // Goes on after 3000 sleeps of 0.01 s, about 30 seconds, so a gate that is never opened
        // cannot hold the script for good.
        text += "n=0\nwhile [ ! -e " + shell_quote((tmp.path() / "gate").string()) +
                " ] && [ $n -lt 3000 ]; do sleep 0.01; n=$((n+1)); done\n";
    }
    if (script.makes_env) {
        text += "mkdir -p \"$UV_PROJECT_ENVIRONMENT/bin\" && "
                "ln -sf /usr/bin/python3 \"$UV_PROJECT_ENVIRONMENT/bin/python3\"\n";
    }
    // The empty assignments override variables of the same names that the script may inherit. exec
    // keeps the process id, so a signal sent to uv reaches the fake and its exit code comes back
    // unchanged.
    text += "FAKE_UV_TRANSCRIPT=" +
            shell_quote((kFixtures / "uv-transcripts" / script.transcript).string()) +
            " FAKE_UV_EXIT=" + std::to_string(script.exit_code) +
            " FAKE_UV_DELAY_MS= FAKE_UV_FLOOD= FAKE_UV_KILL= FAKE_UV_RECORD= exec " +
            shell_quote((kFixtures / "fake-uv").string()) + " \"$@\"\n";
    write_executable(bin_dir() / "uv", text);
}

// Joins Python fragments into one script. kAnswer defines port and Answer, which both kAnswering
// and kDecoy use, so it has to come before them; the silent engine needs neither.
void StartWorld::install_engine(EngineKind kind) {
    fs::create_directories(app_dir());
    std::string engine(kLaunchRecord);
    if (kind == EngineKind::Silent) {
        engine += kSilent;
    } else {
        engine += kAnswer;
        engine += kind == EngineKind::Answers ? kAnswering : kDecoy;
    }
    if (!write_file(app_dir() / "vondrel.py", engine)) {
        throw std::runtime_error("cannot write the engine");
    }
}

void StartWorld::make_env() {
    fs::create_directories(data_dir() / "env" / "bin");
    // Throws when the link exists, so call this at most once for each world, and before any uv run
    // that makes the same link.
    fs::create_symlink("/usr/bin/python3", data_dir() / "env" / "bin" / "python3");
}

void StartWorld::store_songs_dir(const fs::path& songs) {
    auto stored = set_pref(app, "songs_dir", nlohmann::json(songs.string()));
    if (!stored) throw std::runtime_error(stored.error());
}

void StartWorld::use_german() {
    fs::create_directories(app_dir() / "vondrel" / "locale");
    // copy_file throws when the target exists, so this too works once for each world.
    fs::copy_file(kBundledApp / "vondrel" / "locale" / "de.po", app_dir() / "vondrel" / "locale" / "de.po");
    fs::create_directories(data_dir() / "cache");
    (void)write_file(data_dir() / "cache" / "ui-prefs.json", R"({"language": "de"})");
}

void StartWorld::open_gate() { (void)write_file(tmp.path() / "gate", ""); }

// Replaces app.folders without taking a lock, so call it only while no start is running on the
// other thread.
void StartWorld::resolve_folders_again() { app.folders = resolve_folders(app.config, shell); }

Status StartWorld::start_and_check() { return vondrel::start_and_check(app, update_world); }

// Call at most once for each world: assigning to a thread that is still joinable ends the process.
void StartWorld::start_async() {
    resolve_folders_again();
    std::packaged_task<Status()> task([this] { return start_and_check(); });
    // The future is taken before the task moves into the thread. It is shared because start_result
    // may read it more than once, which a plain future does not allow.
    start_future_ = task.get_future().share();
    start_thread_ = std::thread(std::move(task));
}

// A wait of zero seconds only polls. The valid() test covers a world whose start_async never ran,
// where waiting would be undefined.
bool StartWorld::start_done() {
    return start_future_.valid() &&
           start_future_.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
}

std::optional<Status> StartWorld::start_result(std::chrono::seconds bound) {
    if (!start_future_.valid() || start_future_.wait_for(bound) != std::future_status::ready) {
        return std::nullopt;
    }
    // An exception thrown inside start is kept by the task and thrown again here, in the test's
    // own thread.
    return start_future_.get();
}

std::optional<std::string> StartWorld::question() {
    return app.folder_prompt.with([](const std::optional<FolderQuestion>& q) {
        return q ? std::optional<std::string>(q->suggested.native()) : std::nullopt;
    });
}

bool StartWorld::wait_for_question() {
    return eventually([&] { return question().has_value(); });
}

// Does nothing when no question is open, which lets the destructor call it repeatedly.
void StartWorld::withdraw_question() {
    std::optional<FolderQuestion> taken =
        app.folder_prompt.with([](std::optional<FolderQuestion>& q) { return std::exchange(q, std::nullopt); });
    // The sender drops here, outside the lock, and wakes the waiting start.
}

bool StartWorld::wait_for_setup_log() {
    return eventually([&] { return fs::exists(setup_log()); });
}

nlohmann::json StartWorld::engine_record() {
    nlohmann::json record;
    eventually([&] {
        auto text = read_file(server_log());
        if (!text) return false;
        auto lf = text->find('\n');
        // The engine may still be writing, so only a line that has its newline is parsed.
        if (lf == std::string::npos) return false;
        // With exceptions turned off, a line that is not JSON gives a discarded value. If no full
        // line arrives in time, record stays null.
        record = nlohmann::json::parse(text->substr(0, lf), nullptr, false);
        return true;
    });
    return record;
}

std::vector<std::string> StartWorld::window_calls() {
    std::lock_guard lock(shell.main->mutex);
    return shell.main->calls;
}

}  // namespace vondrel::test
