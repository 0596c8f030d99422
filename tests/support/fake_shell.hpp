#pragma once
// A scriptable stand-in for the window shell: records what the logic asks of
// windows, dialogs and the menu, and answers from values the test sets.
#include <atomic>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "shell/shell.hpp"

namespace vondrel::test {

// Thrown by FakeShell::restart so that a test can see the restart without the
// process being replaced.
struct Restarted {};

class FakeWindow : public Window {
public:
    Result<std::string> url() override;
    Status navigate(const std::string& url) override;
    Status eval(const std::string& script) override;
    Status unminimize() override;
    Status show() override;
    Status focus() override;
    Result<std::optional<WorkArea>> monitor_work_area() override;
    Result<PixelSize> outer_size() override;
    Result<PixelSize> inner_size() override;
    Status set_inner_size(PixelSize physical) override;
    Status set_position(int x, int y) override;
    // Runs `then` at once: the fake window is always on screen.
    Status when_on_screen(std::function<void()> then) override;

    // What the test sets.
    std::mutex mutex;
    std::string current_url = "vondrel://localhost/index.html";
    Result<std::optional<WorkArea>> work_area = std::optional<WorkArea>(WorkArea{0, 0, 1920, 1080});
    Result<PixelSize> outer = PixelSize{1440, 957};
    Result<PixelSize> inner = PixelSize{1440, 920};
    Status navigate_result;
    // What the logic did, in order ("navigate http://…", "eval …", "show", …).
    std::vector<std::string> calls;
    std::vector<std::string> scripts;
    std::optional<PixelSize> inner_size_set;
    std::optional<std::pair<int, int>> position_set;

    std::vector<std::string> take_calls();
};

class FakeDialogs : public Dialogs {
public:
    std::optional<int> message(const MessageBox& box) override;
    std::optional<FolderChoice> pick_folder(const std::string& title,
                                            const std::optional<std::filesystem::path>& start) override;

    std::mutex mutex;
    // Answers handed out in order; when empty a message is closed (nothing)
    // and a picker cancelled.
    std::deque<std::optional<int>> message_answers;
    std::deque<std::optional<FolderChoice>> folder_answers;
    // What was shown.
    std::vector<MessageBox> messages;
    std::vector<std::pair<std::string, std::optional<std::filesystem::path>>> pickers;
};

class FakeShell : public Shell {
public:
    FakeShell();
    ~FakeShell() override;  // joins every task started by run_blocking

    std::shared_ptr<Window> window(const std::string& label) override;
    Status set_menu(const MenuModel& model) override;
    void on_menu_event(std::function<void(const std::string& id)> handler) override;
    Dialogs& dialogs() override { return dialogs_; }
    Status run_blocking(std::function<void()> work) override;
    // Never return: they throw Restarted, or end a pool task's thread.
    Status restart() override;
    Status restart_into(const std::filesystem::path& program) override;
    Result<std::filesystem::path> resource_dir() override;
    Result<std::filesystem::path> data_dir() override;
    Result<std::filesystem::path> config_dir() override;
    Result<std::filesystem::path> home_dir() override;
    std::vector<std::string> preferred_locales() override;

    // Waits until every run_blocking task has ended.
    void join_tasks();

    std::shared_ptr<FakeWindow> main = std::make_shared<FakeWindow>();
    bool has_main = true;
    // Set: run_blocking fails with this text, as when no thread can start.
    std::string no_threads;
    FakeDialogs dialogs_;

    std::mutex mutex;
    Result<std::filesystem::path> resources = std::filesystem::path("/nonexistent/resources");
    Result<std::filesystem::path> data = std::filesystem::path("/nonexistent/data");
    Result<std::filesystem::path> config = std::filesystem::path("/nonexistent/config");
    Result<std::filesystem::path> home = std::filesystem::path("/nonexistent/home");
    std::vector<std::string> locales;
    Status menu_result;
    std::vector<MenuModel> menus;  // every installed menu, in order
    std::function<void(const std::string&)> menu_handler;
    std::atomic<int> restarts{0};
    std::optional<std::filesystem::path> restarted_into;  // the program of the last restart_into

private:
    std::mutex tasks_mutex_;
    std::vector<std::thread> tasks_;
};

}  // namespace vondrel::test
