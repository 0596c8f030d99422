// What the sandbox probe answers for the programs WebKit would start it with.
// The end-to-end test runs the app with and without the sandbox.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "shell/web_sandbox.hpp"

using namespace vondrel;

TEST(WebSandboxProbe, EachMissingOrUnusableProgramIsTheReason) {
    const auto dir = std::filesystem::temp_directory_path() / ("sandbox-probe-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const auto plain = (dir / "bwrap").string();
    std::ofstream(plain) << "#!/bin/sh\n";
    ::chmod(plain.c_str(), 0644);
    struct Row {
        SandboxTools tools;
        const char* reason;
    };
    const Row rows[] = {
        {{"/nonexistent/bwrap", "/bin/true"}, "/nonexistent/bwrap: No such file or directory"},
        {{"/bin/true", "/nonexistent/xdg-dbus-proxy"}, "/nonexistent/xdg-dbus-proxy: No such file or directory"},
        {{plain, "/bin/true"}, "Permission denied"},
    };
    for (const auto& row : rows) {
        auto probed = probe_web_sandbox(row.tools);
        ASSERT_FALSE(probed) << row.tools.bwrap << " " << row.tools.dbus_proxy;
        EXPECT_NE(probed.error().find(row.reason), std::string::npos) << probed.error();
    }
    std::filesystem::remove_all(dir);
}

// A bwrap that is there and executable but cannot make its sandbox (a
// container whose /proc it may not mount): WebKit would end the program on
// it, so the probe runs it once and names what it said.
TEST(WebSandboxProbe, ABwrapThatFailsItsTrialRunIsTheReason) {
    const auto dir = std::filesystem::temp_directory_path() / ("sandbox-trial-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    auto script = [&](const char* name, const char* body) {
        const auto path = (dir / name).string();
        std::ofstream(path) << "#!/bin/sh\n" << body;
        ::chmod(path.c_str(), 0755);
        return path;
    };
    struct Row {
        std::string bwrap;
        const char* reason;
    };
    const Row rows[] = {
        {script("says-why",
                "echo 'bwrap: Can'\\''t mount proc on /newroot/proc: Operation not permitted' >&2\nexit 1\n"),
         "cannot make the sandbox: bwrap: Can't mount proc on /newroot/proc: Operation not permitted"},
        {script("silent", "exit 3\n"), "cannot make the sandbox: exit status 3"},
        {script("killed", "kill -9 $$\n"), "cannot make the sandbox: signal 9"},
    };
    for (const auto& row : rows) {
        auto probed = probe_web_sandbox({row.bwrap, "/bin/true"});
        ASSERT_FALSE(probed) << row.bwrap;
        EXPECT_NE(probed.error().find(row.reason), std::string::npos) << probed.error();
    }
    // One that runs its command passes.
    EXPECT_TRUE(probe_web_sandbox({script("runs", "exit 0\n"), "/bin/true"}));
    std::filesystem::remove_all(dir);
}
