#pragma once
// Shell tests block on answers that only the main loop can give (dialogs,
// page scripts): the tests run on a thread of their own while this thread
// runs GTK's main loop, which ends when they do.
#include <gtk/gtk.h>
#include <gtest/gtest.h>

#include <thread>

#include "shell/main_thread.hpp"

namespace vondrel {

inline int run_tests_beside_main_loop() {
    GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
    int status = 0;
    std::thread tests([&] {
        status = RUN_ALL_TESTS();
        post_to_main([loop] { g_main_loop_quit(loop); });
    });
    g_main_loop_run(loop);
    tests.join();
    g_main_loop_unref(loop);
    return status;
}

}  // namespace vondrel
