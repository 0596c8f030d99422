/*
 * Runs the tests on a second thread while the calling thread stays in the main loop, so a test can
 * block on work that loop must do. In both runners the test thread stores its status and then asks
 * the loop to end; the caller joins it before reading that status.
 */
#include "run_beside_main_loop.hpp"

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <thread>
#include <utility>

#include "shell/main_thread.hpp"

namespace vondrel::test {

void start_gtk(int& argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    gtk_init(nullptr, nullptr);
    mark_main_thread();
}

int run_tests_beside_main_loop() {
    GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
    int status = 0;
    std::thread tests([&] {
        status = RUN_ALL_TESTS();
        // Posted to the loop because a quit made before g_main_loop_run() starts would be lost,
        // and the loop would then run on.
        post_to_main([loop] { g_main_loop_quit(loop); });
    });
    g_main_loop_run(loop);
    tests.join();
    g_main_loop_unref(loop);
    return status;
}

WindowOptions test_main_window(std::string url) {
    return WindowOptions{.label = "main",
                         .title = "vondrel",
                         .url = std::move(url),
                         .width = 800,
                         .height = 600,
                         .min_width = 100,
                         .min_height = 100};
}

int run_tests_in_shell(GtkShell& shell, ShellHooks hooks, std::function<int()> run_tests) {
    if (!run_tests) run_tests = [] { return RUN_ALL_TESTS(); };
    int result = 1;
    // Started on the main thread once the windows exist; joined below, after
    // the main loop has ended.
    std::thread tests;
    // Moved out before hooks.setup is replaced; otherwise the new hook would call itself.
    auto setup = std::move(hooks.setup);
    hooks.setup = [&]() -> Status {
        if (setup) {
            if (auto done = setup(); !done) return done;
        }
        tests = std::thread([&] {
            result = run_tests();
            shell.quit();
        });
        return {};
    };
    shell.run(std::move(hooks));
    if (tests.joinable()) tests.join();
    return result;
}

}  // namespace vondrel::test
