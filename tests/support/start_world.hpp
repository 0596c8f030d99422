#pragma once
// A whole start-up on a FakeShell: resource, data, config and home folders in
// a temporary folder, a uv stand-in that replays a transcript (optionally
// held back by a gate file and creating the engine's interpreter), and a
// fixture engine that records how it was launched and answers the readiness
// probe.
//
// `start` leaves the sync thread running when it fails before the songs
// folder is settled, and the set-up hook never joins its thread; both hold the
// application, which in the shell lives for the whole process. So the shell
// and the application here are kept for the whole test process too; only the
// folders are removed when the test ends.
#include <atomic>
#include <chrono>
#include <filesystem>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include <nlohmann/json.hpp>

#include "app/app.hpp"
#include "core/result.hpp"
#include "support/eventually.hpp"
#include "support/fake_shell.hpp"
#include "support/temp_dir.hpp"
#include "update/check.hpp"

namespace vondrel::test {

// A shell and an application that live until the test process ends.
App& lasting_app(std::unique_ptr<FakeShell> shell);

struct UvScript {
    std::string transcript = "nothing-to-do.txt";  // in tests/fixtures/uv-transcripts
    int exit_code = 0;
    bool gated = false;     // waits until open_gate()
    bool makes_env = true;  // creates env/bin/python3 running the system's python3
};

enum class EngineKind {
    Answers,  // records its launch on stdout, answers every GET with 200
    Silent,   // records its launch, never listens
    // Records its launch, then starts a process that is not below it (it
    // forks twice and the middle one exits) which binds the engine's port
    // first and answers every GET with 200, as another local program could.
    // The decoy writes its pid to decoy.pid in the app folder.
    Decoy,
};

class StartWorld {
public:
    explicit StartWorld(std::unique_ptr<FakeShell> shell = std::make_unique<FakeShell>());
    ~StartWorld();  // opens the gate, withdraws an open question, joins start, kills the engine
    StartWorld(const StartWorld&) = delete;
    StartWorld& operator=(const StartWorld&) = delete;

    std::filesystem::path root() const { return tmp.path(); }
    std::filesystem::path app_dir() const;
    std::filesystem::path bin_dir() const;
    std::filesystem::path data_dir() const;  // <xdg data>/com.quorlane.vondrel
    std::filesystem::path home() const { return tmp.path() / "home"; }
    std::filesystem::path prefs_file() const;
    std::filesystem::path setup_log() const { return data_dir() / "logs" / "setup.log"; }
    std::filesystem::path server_log() const { return data_dir() / "logs" / "server.log"; }

    void install_uv(const UvScript& script = {});
    void install_engine(EngineKind kind = EngineKind::Answers);
    // The environment of an earlier launch: env/bin/python3 is there.
    void make_env();
    // A stored songs folder, written as the preferences store writes it.
    void store_songs_dir(const std::filesystem::path& songs);
    // Makes German the engine's language (the bundled catalog).
    void use_german();
    void open_gate();

    // The handle resolves the shell's folders once, when it is built; a test
    // that points the shell elsewhere afterwards resolves them again.
    void resolve_folders_again();
    // Runs `start` and then the update check, as the set-up hook's thread does.
    Status start_and_check();
    // The same on a thread of its own, with the folders the shell has now, as
    // a handle built now would.
    void start_async();
    bool start_done();
    // The result of `start`; nothing when it has not ended within `bound`.
    std::optional<Status> start_result(std::chrono::seconds bound = std::chrono::seconds(60));

    // The open question's suggestion, or nothing.
    std::optional<std::string> question();
    bool wait_for_question();
    void withdraw_question();
    bool wait_for_setup_log();
    // The engine's launch record (its first line in server.log).
    nlohmann::json engine_record();
    // The main window's calls so far.
    std::vector<std::string> window_calls();

    // Update checks started so far (each is answered "development build").
    int update_checks();

    TempDir tmp;
    FakeShell& shell;
    App& app;
    // What the update check reaches: no client, no address, no output.
    UpdateWorld update_world;

private:
    std::shared_ptr<std::atomic<int>> update_checks_ = std::make_shared<std::atomic<int>>(0);
    std::thread start_thread_;
    std::shared_future<Status> start_future_;
};

}  // namespace vondrel::test
