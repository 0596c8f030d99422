// vondrel's own start-up (the same shell, application and hooks as the
// shipped program) with two measuring points added, so that the benchmarks
// compare it with the floor window call for call:
//   - "first-call <CLOCK_REALTIME ns>" on standard output when the setup
//     page's first command reaches the shell;
//   - with VONDREL_BENCH_ROUND_TRIPS=N in the environment, the setup page then
//     makes N `startup_progress` calls one after another through the real
//     bridge, permission check and command handler, and the program prints
//     "round-trips {"p50":…,"p99":…}" (milliseconds, round_trips.hpp) and exits.
// Installed next to the shell (bin/) so that it finds the same resources.
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <thread>
#include <vector>

#include "app/app.hpp"
#include "app/dispatch.hpp"
#include "app/focus.hpp"
#include "app/run.hpp"
#include "app/setup_hook.hpp"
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

}  // namespace

int main(int argc, char** argv) {
    const Config& config = app_config();
    const char* trips = std::getenv("VONDREL_BENCH_ROUND_TRIPS");
    const int round_trips = trips ? std::atoi(trips) : 0;
    auto* shell = new GtkShell(config.identifier, {window_options(config.main_window)}, argc, argv);
    auto* app = new App(config, *shell);

    ShellHooks hooks;
    hooks.setup = [app] { return setup_app(*app); };
    hooks.second_launch = [app] { focus_main(*app); };
    hooks.exit = [app] { app->server.take_and_kill(); };
    std::vector<long long> arrivals;  // main thread only
    hooks.command = [app, shell, round_trips, &arrivals, first = true](CommandCall call) mutable {
        if (call.args.contains("bench")) arrivals.push_back(monotonic_ns());
        if (first) {
            first = false;
            std::printf("first-call %lld\n", realtime_ns());
            std::fflush(stdout);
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
