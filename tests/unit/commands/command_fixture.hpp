#pragma once
// An application on a FakeShell with its own temporary configuration, data,
// home and resource folders, plus helpers to collect command answers.
#include <signal.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "app/app.hpp"
#include "core/child.hpp"
#include "core/files.hpp"
#include "menu/menu.hpp"
#include "support/eventually.hpp"
#include "support/fake_shell.hpp"
#include "support/stubborn_engine.hpp"
#include "support/temp_dir.hpp"

namespace vondrel::test {

// A FakeShell that notes which threads open dialogs, and whose pool and
// dialogs can be made to fail.
class TestShell : public FakeShell {
public:
    Dialogs& dialogs() override {
        // The flags are read before the note: a test that has seen the note
        // under the lock knows this call touches the shell no more.
        const bool broken = break_dialogs, oddly = break_dialogs_oddly;
        {
            std::lock_guard lock(note_mutex_);
            dialog_threads_.push_back(std::this_thread::get_id());
        }
        if (broken) throw std::runtime_error("dialog broke");
        if (oddly) throw 42;  // not a std::exception
        return FakeShell::dialogs();
    }
    Status run_blocking(std::function<void()> work) override {
        if (refuse_tasks) return fail("no thread for the task");
        if (drop_tasks) return {};  // `work` is destroyed unrun
        return FakeShell::run_blocking(std::move(work));
    }
    std::vector<std::thread::id> dialog_threads() {
        std::lock_guard lock(note_mutex_);
        return dialog_threads_;
    }

    std::atomic<bool> break_dialogs{false};
    std::atomic<bool> break_dialogs_oddly{false};
    std::atomic<bool> drop_tasks{false};
    std::atomic<bool> refuse_tasks{false};

private:
    std::mutex note_mutex_;
    std::vector<std::thread::id> dialog_threads_;
};

struct AppFixture {
    TempDir tmp;
    TestShell shell;
    App app{app_config(), shell};

    AppFixture() {
        app.on_language_changed = install_menu;  // as the assembly does
        {
            std::lock_guard lock(shell.mutex);
            shell.config = tmp / "config";
            shell.data = tmp / "data";
            shell.home = tmp / "home";
            shell.resources = tmp / "resources-root";
        }
        resolve_folders_again();
    }
    // The handle resolves the shell's folders once, when it is built; a test
    // that points the shell elsewhere afterwards resolves them again.
    void resolve_folders_again() { app.folders = resolve_folders(app.config, shell); }
    // Pool tasks hold the application: they end before it does. An engine
    // stand-in a failed test left behind is stopped.
    ~AppFixture() {
        shell.join_tasks();
        app.server.take_and_kill();
    }

    std::filesystem::path prefs_file() const { return tmp.path() / "config" / "com.quorlane.vondrel" / "prefs.json"; }
    std::filesystem::path engine_data() const { return tmp.path() / "data" / "com.quorlane.vondrel"; }
    FakeDialogs& dialogs() { return shell.dialogs_; }
    std::vector<MessageBox> messages() {
        std::lock_guard lock(shell.dialogs_.mutex);
        return shell.dialogs_.messages;
    }
    std::vector<std::pair<std::string, std::optional<std::filesystem::path>>> pickers() {
        std::lock_guard lock(shell.dialogs_.mutex);
        return shell.dialogs_.pickers;
    }
    void answer_picker(std::optional<FolderChoice> choice) {
        std::lock_guard lock(shell.dialogs_.mutex);
        shell.dialogs_.folder_answers.push_back(std::move(choice));
    }
    void answer_picker_with_path(const std::filesystem::path& path) {
        answer_picker(FolderChoice{.path = path.string(), .uri = std::nullopt});
    }
    void answer_message(std::optional<int> button) {
        std::lock_guard lock(shell.dialogs_.mutex);
        shell.dialogs_.message_answers.push_back(button);
    }
    // Opens the first-run question as the start-up sequence does; the
    // receiver is the start-up side.
    OneshotReceiver<std::filesystem::path> open_question(const std::string& suggested) {
        auto [sender, receiver] = make_oneshot<std::filesystem::path>();
        app.folder_prompt.with([&](std::optional<FolderQuestion>& q) {
            q = FolderQuestion{suggested, std::move(sender)};
        });
        return std::move(receiver);
    }
    bool question_open() {
        return app.folder_prompt.with([](const std::optional<FolderQuestion>& q) { return q.has_value(); });
    }
    // Installs `po` as the engine's German catalog and makes German the
    // chosen language; the cached catalog is not touched.
    void use_german(const std::string& po) {
        auto locale = tmp.path() / "resources-root" / "resources" / "app" / "vondrel" / "locale";
        auto cache = engine_data() / "cache";
        ASSERT_TRUE(create_dir_all(locale));
        ASSERT_TRUE(create_dir_all(cache));
        ASSERT_TRUE(write_file(locale / "de.po", po));
        ASSERT_TRUE(write_file(cache / "ui-prefs.json", R"({"language": "de"})"));
    }
    std::optional<std::string> prefs_text() const {
        auto text = read_file(prefs_file());
        return text ? std::optional<std::string>(*text) : std::nullopt;
    }
};

// Collects the answers of one call; any thread may answer. Copies share
// the list.
class Answers {
public:
    std::function<void(Result<Json>)> sink() {
        return [state = state_](Result<Json> answer) {
            std::lock_guard lock(state->mutex);
            state->list.push_back(std::move(answer));
        };
    }
    std::vector<Result<Json>> list() const {
        std::lock_guard lock(state_->mutex);
        return state_->list;
    }
    std::size_t count() const { return list().size(); }
    // The only answer; fails the test when there is not exactly one.
    Result<Json> only() const {
        auto all = list();
        EXPECT_EQ(all.size(), 1u);
        if (all.empty()) return fail("<no answer>");
        return all.front();
    }

private:
    struct State {
        std::mutex mutex;
        std::vector<Result<Json>> list;
    };
    std::shared_ptr<State> state_ = std::make_shared<State>();
};

inline CommandCall make_call(const std::string& name, Json args, Answers& answers) {
    CommandCall call;
    call.name = name;
    call.args = std::move(args);
    call.origin = "vondrel://localhost";
    call.window_label = "main";
    call.respond = answers.sink();
    return call;
}

// Sets an environment variable for one scope and restores it afterwards.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const std::string& value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old;
        ::setenv(name, value.c_str(), 1);
    }
    ~ScopedEnv() {
        if (old_) ::setenv(name_, old_->c_str(), 1);
        else ::unsetenv(name_);
    }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    const char* name_;
    std::optional<std::string> old_;
};

}  // namespace vondrel::test
