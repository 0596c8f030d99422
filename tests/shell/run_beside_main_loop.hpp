#pragma once
// Shell tests block on answers that only the main loop can give (dialogs,
// page scripts): the tests run on a thread of their own while this thread
// runs GTK's main loop, which ends when they do. What each test program's
// main() would otherwise write again.
#include <functional>
#include <string>

#include "shell/gtk_shell.hpp"
#include "shell/window_options.hpp"

namespace vondrel::test {

// For tests that make their own widgets: reads gtest's flags, starts GTK and
// marks this thread as the main one.
void start_gtk(int& argc, char** argv);

// Runs every test on a thread of its own while this thread runs GTK's main
// loop; answers gtest's status.
int run_tests_beside_main_loop();

// The main window a shell test opens: 800 x 600, at least 100 x 100, first
// showing `url`.
WindowOptions test_main_window(std::string url = "vondrel://localhost/index.html");

// Runs `shell` with `hooks` and, once its windows exist, every test on a
// thread of its own; ends the shell when they are done and answers their
// status (1 if they never ran). `hooks.setup`, where set, runs first on the
// main thread; the tests start only if it succeeds. `run_tests` runs them
// (RUN_ALL_TESTS() where unset), for a test program that needs something
// around or before them.
int run_tests_in_shell(GtkShell& shell, ShellHooks hooks, std::function<int()> run_tests = {});

}  // namespace vondrel::test
