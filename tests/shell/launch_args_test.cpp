// Launch arguments never change what a launch does: the first launch opens
// its windows and a second one hands over, whatever the command line holds
// (GLib's and GTK's own options included). Each launch is a child process
// running the real window shell under the test's display and session bus.
// (The program answers a lone `--help`, `-h` or `--version` before the shell
// exists; the end-to-end launch tests cover those.)
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <thread>

#include "core/child.hpp"
#include "core/files.hpp"
#include "shell/gtk_shell.hpp"
#include "test_identity.hpp"
#include "support/temp_dir.hpp"

using namespace vondrel;
using namespace std::chrono_literals;

namespace {

const char* self_path = nullptr;

// Child mode: `--as-app <log> <app id> <stay|quit> args...` runs the shell
// with `vondrel args...` as its command line and notes in <log> what it did.
int run_as_app(int argc, char** argv) {
    std::filesystem::path log = argv[2];
    std::string app_id = argv[3];
    bool stay = std::strcmp(argv[4], "stay") == 0;
    std::vector<char*> args{const_cast<char*>("vondrel")};
    for (int i = 5; i < argc; ++i) args.push_back(argv[i]);
    auto note = [log](const std::string& what) {
        std::string before = read_file(log).value_or("");
        (void)write_file(log, before + what + "\n");
    };
    WindowOptions main;
    main.label = "main";
    main.title = "vondrel";
    main.url = "about:blank";
    main.width = 400;
    main.height = 300;
    auto* shell = new GtkShell(test::shell_identity(app_id), {main}, static_cast<int>(args.size()), args.data());
    ShellHooks hooks;
    hooks.setup = [&]() -> Status {
        note(shell->window("main") ? "first" : "first, without its window");
        if (!stay) shell->quit();
        return {};
    };
    hooks.second_launch = [&] {
        note("second");
        shell->quit();
    };
    return shell->run(std::move(hooks));
}

struct Launch {
    Child child;
    // The exit status, or nothing when it did not end in time (then killed).
    std::optional<ExitStatus> wait(std::chrono::seconds limit = 20s) {
        for (auto deadline = std::chrono::steady_clock::now() + limit; std::chrono::steady_clock::now() < deadline;) {
            int status = 0;
            pid_t done = ::waitpid(child.pid(), &status, WNOHANG);
            if (done == child.pid()) {
                child = Child();
                return ExitStatus{WIFEXITED(status), WIFEXITED(status) ? WEXITSTATUS(status) : WTERMSIG(status)};
            }
            std::this_thread::sleep_for(20ms);
        }
        child.kill();
        return std::nullopt;
    }
};

Launch launch(const std::filesystem::path& log, const std::string& app_id, bool stay,
              const std::vector<std::string>& args) {
    SpawnOptions o;
    o.program = self_path;
    o.args = {"--as-app", log.string(), app_id, stay ? "stay" : "quit"};
    o.args.insert(o.args.end(), args.begin(), args.end());
    auto child = spawn(o);
    EXPECT_TRUE(child) << (child ? "" : child.error());
    return Launch{child ? std::move(*child) : Child()};
}

const std::vector<std::vector<std::string>> kArgumentSets = {
    {},
    {"--gapplication-service"},
    {"--display=:4242"},
    {"--display", ":4242"},
    {"--help"},
    {"--gapplication-app-id=com.example.other"},
    {"--name=other", "--class=Other", "--g-fatal-warnings"},
    {"--no-such-option", "some file.txt", "-x"},
};

std::string joined(const std::vector<std::string>& args) {
    std::string out;
    for (const auto& a : args) out += a + " ";
    return out;
}

}  // namespace

TEST(LaunchArguments, AFirstLaunchAlwaysOpensItsWindows) {
    int n = 0;
    for (const auto& args : kArgumentSets) {
        test::TempDir dir;
        auto app = launch(dir / "log", "com.quorlane.vondrel.test.first" + std::to_string(n++), false, args);
        auto status = app.wait();
        ASSERT_TRUE(status) << joined(args) << "did not end";
        EXPECT_TRUE(status->success()) << joined(args) << "exit " << status->code;
        EXPECT_EQ(read_file(dir / "log").value_or(""), "first\n") << joined(args);
    }
}

TEST(LaunchArguments, ASecondLaunchAlwaysHandsOver) {
    int n = 0;
    for (const auto& args : kArgumentSets) {
        test::TempDir dir;
        std::string id = "com.quorlane.vondrel.test.second" + std::to_string(n++);
        auto first = launch(dir / "log", id, true, {});
        for (int i = 0; i < 400 && read_file(dir / "log").value_or("") != "first\n"; ++i) {
            std::this_thread::sleep_for(25ms);
        }
        ASSERT_EQ(read_file(dir / "log").value_or(""), "first\n");
        auto second = launch(dir / "log", id, false, args);
        auto second_status = second.wait();
        auto first_status = first.wait();
        ASSERT_TRUE(second_status) << joined(args) << "did not end";
        EXPECT_TRUE(second_status->success()) << joined(args) << "exit " << second_status->code;
        ASSERT_TRUE(first_status) << joined(args) << "the first instance was not told";
        EXPECT_EQ(read_file(dir / "log").value_or(""), "first\nsecond\n") << joined(args);
    }
}

int main(int argc, char** argv) {
    if (argc >= 5 && std::strcmp(argv[1], "--as-app") == 0) return run_as_app(argc, argv);
    self_path = "/proc/self/exe";
    static std::string exe = std::filesystem::read_symlink("/proc/self/exe").string();
    self_path = exe.c_str();
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
