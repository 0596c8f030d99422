/*
 * Plays the window shell in memory for tests. The window and dialog fakes record requests and
 * answer from fields the test fills in, each under its own mutex, while FakeShell hands them out
 * and runs pool work on real threads. Those threads stay in tasks_ until join_tasks or the
 * destructor collects them. A test that reads the public fields while tasks still run needs the
 * matching mutex, or must join first.
 */
#include "support/fake_shell.hpp"

#include <pthread.h>

namespace vondrel::test {

Result<std::string> FakeWindow::url() {
    std::lock_guard lock(mutex);
    return current_url;
}

Status FakeWindow::navigate(const std::string& url) {
    std::lock_guard lock(mutex);
    // Recorded before the preset result is looked at, so a refused navigation still shows in
    // `calls` while current_url keeps its old value.
    calls.push_back("navigate " + url);
    if (!navigate_result) return navigate_result;
    current_url = url;
    return {};
}

Status FakeWindow::eval(const std::string& script) {
    std::lock_guard lock(mutex);
    calls.push_back("eval " + script);
    scripts.push_back(script);
    return {};
}

Status FakeWindow::unminimize() {
    std::lock_guard lock(mutex);
    calls.push_back("unminimize");
    return {};
}

Status FakeWindow::show() {
    std::lock_guard lock(mutex);
    calls.push_back("show");
    return {};
}

Status FakeWindow::focus() {
    std::lock_guard lock(mutex);
    calls.push_back("focus");
    return {};
}

Result<std::optional<WorkArea>> FakeWindow::monitor_work_area() {
    std::lock_guard lock(mutex);
    return work_area;
}

Result<PixelSize> FakeWindow::outer_size() {
    std::lock_guard lock(mutex);
    return outer;
}

Result<PixelSize> FakeWindow::inner_size() {
    std::lock_guard lock(mutex);
    return inner;
}

Status FakeWindow::set_inner_size(PixelSize physical) {
    std::lock_guard lock(mutex);
    calls.push_back("set_inner_size");
    // Only noted: `inner` stays as the test set it, so inner_size does not follow this request.
    inner_size_set = physical;
    return {};
}

Status FakeWindow::set_position(int x, int y) {
    std::lock_guard lock(mutex);
    calls.push_back("set_position");
    position_set = std::pair{x, y};
    return {};
}

// Takes no lock, because `then` may call this window's other methods, and the mutex cannot be
// locked twice by one thread.
Status FakeWindow::when_on_screen(std::function<void()> then) {
    then();
    return {};
}

std::vector<std::string> FakeWindow::take_calls() {
    std::lock_guard lock(mutex);
    // Leaves `calls` empty, so the next take holds only what came after this one; `scripts` is
    // untouched.
    return std::exchange(calls, {});
}

std::optional<int> FakeDialogs::message(const MessageBox& box) {
    std::lock_guard lock(mutex);
    messages.push_back(box);
    // A queued empty answer also closes the box but uses up its place: with {1, nothing, 2}
    // queued, the third message gets 2.
    if (message_answers.empty()) return std::nullopt;
    auto answer = message_answers.front();
    message_answers.pop_front();
    return answer;
}

std::optional<FolderChoice> FakeDialogs::pick_folder(const std::string& title,
                                                     const std::optional<std::filesystem::path>& start) {
    std::lock_guard lock(mutex);
    pickers.emplace_back(title, start);
    if (folder_answers.empty()) return std::nullopt;
    auto answer = folder_answers.front();
    folder_answers.pop_front();
    return answer;
}

FakeShell::FakeShell() = default;

// Tasks may still use this object's fields, and destroying a joinable std::thread would terminate
// the process.
FakeShell::~FakeShell() { join_tasks(); }

std::shared_ptr<Window> FakeShell::window(const std::string& label) {
    std::lock_guard lock(mutex);
    if (label == "main" && has_main) return main;
    return nullptr;
}

Status FakeShell::set_menu(const MenuModel& model) {
    std::lock_guard lock(mutex);
    // A refused menu is not added to `menus`, which holds accepted ones only.
    if (!menu_result) return menu_result;
    menus.push_back(model);
    return {};
}

void FakeShell::on_menu_event(std::function<void(const std::string& id)> handler) {
    std::lock_guard lock(mutex);
    // Replaces any earlier handler. Nothing here calls it; a test fires a menu event by calling
    // menu_handler itself.
    menu_handler = std::move(handler);
}

namespace {
// Set on the threads that run pool tasks.
thread_local bool on_pool_task = false;
}  // namespace

Status FakeShell::run_blocking(std::function<void()> work) {
    // With no_threads set, `work` is dropped without being run.
    if (!no_threads.empty()) return fail(no_threads);
    std::lock_guard lock(tasks_mutex_);
    tasks_.emplace_back([work = std::move(work)] {
        // Set on the new thread, not the one that called run_blocking, so restart can tell which
        // kind of thread it is on.
        on_pool_task = true;
        try {
            work();
        } catch (const Restarted&) {
            // The restart ends the task, as it would end the process.
        }
    });
    return {};
}

Status FakeShell::restart_into(const std::filesystem::path& program) {
    {
        // Noted first because restart does not return; the inner block releases the mutex before
        // that call.
        std::lock_guard lock(mutex);
        restarted_into = program;
    }
    return restart();
}

Status FakeShell::restart() {
    // Counted before leaving, since no later line would run.
    ++restarts;
    // A real restart replaces the process: nothing after it runs, whatever
    // the code around it catches. A pool task ends its thread the one way no
    // handler can turn into an answer (the unwinding of a thread exit); on
    // any other thread the test sees the restart as a throw.
    if (on_pool_task) ::pthread_exit(nullptr);
    throw Restarted{};
}

// Works in rounds because a task may start another. If A starts B, the first round joins A, a
// later one joins B, and an empty list ends the loop. It must not be called from a pool task,
// which would then join itself.
void FakeShell::join_tasks() {
    for (;;) {
        std::vector<std::thread> tasks;
        {
            std::lock_guard lock(tasks_mutex_);
            // Taken out under the lock but joined without it: a running task that calls
            // run_blocking needs tasks_mutex_, and holding it here would deadlock.
            tasks.swap(tasks_);
        }
        if (tasks.empty()) return;
        for (auto& t : tasks) t.join();
    }
}

Result<std::filesystem::path> FakeShell::resource_dir() {
    std::lock_guard lock(mutex);
    return resources;
}

Result<std::filesystem::path> FakeShell::data_dir() {
    std::lock_guard lock(mutex);
    return data;
}

Result<std::filesystem::path> FakeShell::config_dir() {
    std::lock_guard lock(mutex);
    return config;
}

Result<std::filesystem::path> FakeShell::home_dir() {
    std::lock_guard lock(mutex);
    return home;
}

std::vector<std::string> FakeShell::preferred_locales() {
    std::lock_guard lock(mutex);
    return locales;
}

}  // namespace vondrel::test
