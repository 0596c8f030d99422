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
