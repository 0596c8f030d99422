// vondrel's own start-up (the same shell, application and hooks as the
// shipped program) with measuring points added, so that the benchmarks
// compare it with the floor window call for call:
//   - "first-call <CLOCK_REALTIME ns>" on standard output when the setup
//     page's first command reaches the shell;
//   - "navigate-editor <CLOCK_REALTIME ns>" when the shell sends the main
//     window to the engine's editor (an http address);
//   - with VONDREL_BENCH_ROUND_TRIPS=N in the environment, the setup page then
//     makes N `startup_progress` calls one after another through the real
//     bridge, permission check and command handler, and the program prints
//     "round-trips {"p50":…,"p99":…}" (milliseconds, round_trips.hpp) and exits.
// Installed next to the shell (bin/) so that it finds the same resources.
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <thread>
#include <vector>

#include "app/app.hpp"
#include "main/dispatch.hpp"
#include "main/focus.hpp"
#include "main/program/run.hpp"
#include "main/shell_identity.hpp"
#include "main/setup_hook.hpp"
#include "round_trips.hpp"
#include "shell/gtk_shell.hpp"

using namespace vondrel;

namespace {

long long realtime_ns() {
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    return static_cast<long long>(ts.tv_sec) * 1000000000LL + ts.tv_nsec;
}

std::string round_trip_script(int n) {
    return "(async () => { for (let i = 0; i < " + std::to_string(n) +
           "; ++i) await window.__VONDREL__.invoke('startup_progress', { bench: true });"
           " await window.__VONDREL__.invoke('__bench'); })();";
}

void print_now(const char* tag) {
    std::printf("%s %lld\n", tag, realtime_ns());
    std::fflush(stdout);
}

// A window of the shell that reports the shell's first navigation to the
// editor and otherwise only passes every call on.
class ReportingWindow : public Window {
public:
    explicit ReportingWindow(std::shared_ptr<Window> inner) : inner_(std::move(inner)) {}
    Result<std::string> url() override { return inner_->url(); }
    Status navigate(const std::string& url) override {
        static std::atomic<bool> reported{false};
        if (url.rfind("http:", 0) == 0 && !reported.exchange(true)) print_now("navigate-editor");
        return inner_->navigate(url);
    }
    Status eval(const std::string& script) override { return inner_->eval(script); }
    Status unminimize() override { return inner_->unminimize(); }
    Status show() override { return inner_->show(); }
    Status focus() override { return inner_->focus(); }
    Result<std::optional<WorkArea>> monitor_work_area() override { return inner_->monitor_work_area(); }
    Result<PixelSize> outer_size() override { return inner_->outer_size(); }
    Result<PixelSize> inner_size() override { return inner_->inner_size(); }
    Status set_inner_size(PixelSize physical) override { return inner_->set_inner_size(physical); }
    Status set_position(int x, int y) override { return inner_->set_position(x, y); }
    Status when_on_screen(std::function<void()> then) override { return inner_->when_on_screen(std::move(then)); }

private:
    std::shared_ptr<Window> inner_;
};

class InstrumentedShell : public GtkShell {
public:
    using GtkShell::GtkShell;
    std::shared_ptr<Window> window(const std::string& label) override {
        auto inner = GtkShell::window(label);
        return inner ? std::make_shared<ReportingWindow>(std::move(inner)) : nullptr;
    }
};

}  // namespace

int main(int argc, char** argv) {
    const Config& config = app_config();
    const char* trips = std::getenv("VONDREL_BENCH_ROUND_TRIPS");
    const int round_trips = trips ? std::atoi(trips) : 0;
    auto* shell = new InstrumentedShell(shell_identity(config), {window_options(config.main_window)}, argc, argv);
    auto* app = new App(config, *shell);

    ShellHooks hooks;
    hooks.setup = [app] { return setup_app(*app, real_update_world()); };
    hooks.second_launch = [app] { focus_main(*app); };
    hooks.exit = [app] { app->server.take_and_kill(); };
    std::vector<long long> arrivals;  // main thread only
    hooks.command = [app, shell, round_trips, &arrivals, first = true](CommandCall call) mutable {
        if (call.args.contains("bench")) arrivals.push_back(monotonic_ns());
        if (first) {
            first = false;
            print_now("first-call");
            if (round_trips > 0) {
                std::thread([shell, round_trips] {
                    if (auto w = shell->window("main")) (void)w->eval(round_trip_script(round_trips));
                }).detach();
            }
        }
        if (call.name == "__bench") {
            std::printf("round-trips %s\n", round_trip_summary(arrivals).c_str());
            std::fflush(stdout);
            app->server.take_and_kill();
            std::_Exit(0);
        }
        dispatch_command(*app, std::move(call));
    };
    int status = shell->run(std::move(hooks));
    std::fflush(stdout);
    std::_Exit(status);
}
