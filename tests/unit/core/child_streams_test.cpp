// Each child sees on its standard streams exactly what it was given, also
// when our own standard streams are closed and the pipes and files set up for
// it take the numbers 0, 1 and 2.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "core/child.hpp"
#include "core/files.hpp"
#include "core/unique_fd.hpp"
#include "support/temp_dir.hpp"

using namespace vondrel;
namespace fs = std::filesystem;

namespace {

// Writes what the shell's descriptors 0, 1 and 2 lead to into the file $0.
// Each readlink runs in a command substitution, a process of its own, so the
// shell's descriptors stay as they were until the last line redirects.
constexpr const char* kReportStreams =
    "at() { readlink /proc/$$/fd/$1 || echo closed; }; "
    "a=$(at 0); b=$(at 1); c=$(at 2); printf '%s\\n%s\\n%s\\n' \"$a\" \"$b\" \"$c\" > \"$0\"";

using K = Stdio::Kind;

struct StreamCase {
    const char* name;
    std::array<K, 3> kinds;  // stdin, stdout, stderr
};

const StreamCase kCases[] = {
    {"all pipes", {K::Pipe, K::Pipe, K::Pipe}},
    {"the engine's: a stdin pipe, output and errors into one file", {K::Pipe, K::Fd, K::Fd}},
    {"uv's: no input, no output, errors through a pipe", {K::Null, K::Null, K::Pipe}},
    {"all inherited", {K::Inherit, K::Inherit, K::Inherit}},
    {"a file for input, a pipe for output, errors inherited", {K::Fd, K::Pipe, K::Inherit}},
    {"input inherited, output to /dev/null, errors to a file", {K::Inherit, K::Null, K::Fd}},
};

std::string link_of(int fd) {
    std::array<char, 512> buf{};
    ssize_t n = ::readlink(("/proc/self/fd/" + std::to_string(fd)).c_str(), buf.data(), buf.size() - 1);
    return n < 0 ? "closed" : std::string(buf.data(), static_cast<std::size_t>(n));
}

std::string pipe_link(const UniqueFd& ours) {
    struct stat st{};
    if (::fstat(ours.get(), &st) != 0) return "no pipe";
    return "pipe:[" + std::to_string(st.st_ino) + "]";
}

// Runs every case; answers the mismatches, one a line (empty: all fine).
std::string run_cases(const fs::path& dir, bool parent_streams_closed) {
    std::string failures;
    int n = 0;
    for (const auto& c : kCases) {
        const std::string label = std::string(c.name) + ": ";
        const fs::path report = dir / ("report-" + std::to_string(n));
        const fs::path input = dir / "input";
        (void)write_file(input, "some input");
        // The file-backed streams share one open file, as the engine's do.
        UniqueFd file_in(::open(input.c_str(), O_RDONLY | O_CLOEXEC));
        UniqueFd file_out(::open((dir / ("out-" + std::to_string(n++))).c_str(),
                                 O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
        SpawnOptions o;
        o.program = "/bin/sh";
        o.args = {"-c", kReportStreams, report.string()};
        std::array<Stdio*, 3> streams{&o.in, &o.out, &o.err};
        std::array<std::string, 3> expected;
        for (int s = 0; s < 3; ++s) {
            switch (c.kinds[s]) {
                case K::Inherit:
                    *streams[s] = Stdio::inherit();
                    expected[s] = parent_streams_closed ? "/dev/null" : link_of(s);
                    break;
                case K::Null:
                    *streams[s] = Stdio::null();
                    expected[s] = "/dev/null";
                    break;
                case K::Fd: {
                    const int fd = s == 0 ? file_in.get() : file_out.get();
                    *streams[s] = Stdio::from_fd(fd);
                    expected[s] = link_of(fd);
                    break;
                }
                case K::Pipe:
                    *streams[s] = Stdio::pipe();
                    break;
            }
        }
        auto child = spawn(o);
        if (!child) {
            failures += label + "did not start: " + child.error() + "\n";
            continue;
        }
        if (c.kinds[0] == K::Pipe) expected[0] = pipe_link(child->stdin_pipe());
        if (c.kinds[1] == K::Pipe) expected[1] = pipe_link(child->stdout_pipe());
        if (c.kinds[2] == K::Pipe) expected[2] = pipe_link(child->stderr_pipe());
        child->stdin_pipe().reset();
        auto status = child->wait();
        if (!status || !status->success()) failures += label + "the child failed\n";
        const std::string want = expected[0] + "\n" + expected[1] + "\n" + expected[2] + "\n";
        const std::string got = read_file(report).value_or("no report");
        if (got != want) failures += label + "saw [" + got + "], not [" + want + "]\n";
    }

    // Errors into a file: with our streams closed the file is 0 and the
    // report pipe 1 and 2, where the file's dup2 must not land on it.
    const fs::path errors = dir / "missing-errors";
    UniqueFd error_file(::open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
    SpawnOptions missing;
    missing.program = dir / "no-such-program";
    missing.err = Stdio::from_fd(error_file.get());
    auto child = spawn(missing);
    if (child) {
        failures += "a missing program counted as started\n";
    } else if (child.error() != "No such file or directory") {
        failures += "a missing program: " + child.error() + "\n";
    }
    if (read_file(errors).value_or("?") != "") failures += "a missing program wrote into its stderr\n";
    return failures;
}

// Runs the cases in a process of their own whose standard streams are
// either closed or three known files.
std::string run_in_subprocess(const fs::path& dir, bool close_streams) {
    int answer[2];
    if (::pipe2(answer, O_CLOEXEC) != 0) return "no pipe";
    pid_t pid = ::fork();
    if (pid == 0) {
        int out = ::fcntl(answer[1], F_DUPFD_CLOEXEC, 100);
        for (int fd = 0; fd < 3; ++fd) {
            ::close(fd);
            if (close_streams) continue;
            const fs::path file = dir / ("parent-" + std::to_string(fd));
            int opened = ::open(file.c_str(), O_RDWR | O_CREAT, 0666);  // lands on fd
            if (opened != fd) ::_exit(3);
        }
        ::close(answer[0]);
        ::close(answer[1]);
        std::string failures = run_cases(dir, close_streams);
        ssize_t ignored = ::write(out, failures.data(), failures.size());
        (void)ignored;
        ::_exit(0);
    }
    ::close(answer[1]);
    std::string got;
    char buf[4096];
    ssize_t n;
    while ((n = ::read(answer[0], buf, sizeof buf)) > 0) got.append(buf, static_cast<std::size_t>(n));
    ::close(answer[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) got += "the test process ended abnormally\n";
    return got;
}

}  // namespace

TEST(ChildStreams, EachChildSeesTheStreamsItWasGiven) {
    for (bool closed : {false, true}) {
        test::TempDir tmp;
        EXPECT_EQ(run_in_subprocess(tmp.path(), closed), "")
            << (closed ? "with our standard streams closed" : "with our standard streams open");
    }
}
