#pragma once
// Child processes started from an explicit argument vector and environment,
// never through a shell. Every descriptor the parent holds is close-on-exec;
// the child gets exactly its three standard streams.
#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/result.hpp"
#include "core/unique_fd.hpp"

namespace vondrel {

// Where one standard stream of the child goes.
struct Stdio {
    enum class Kind { Inherit, Null, Pipe, Fd };
    Kind kind = Kind::Inherit;
    int fd = -1;  // for Kind::Fd: duplicated into place, not taken over

    static Stdio inherit() { return {}; }
    static Stdio null() { return {Kind::Null, -1}; }
    static Stdio pipe() { return {Kind::Pipe, -1}; }
    static Stdio from_fd(int fd) { return {Kind::Fd, fd}; }
};

using EnvVars = std::vector<std::pair<std::string, std::string>>;

struct SpawnOptions {
    std::filesystem::path program;  // a bare name is looked up in PATH
    std::vector<std::string> args;  // after argv[0], which is the program
    EnvVars env;                    // added to, or overriding, our environment
    std::optional<std::filesystem::path> cwd;
    Stdio in, out, err;
};

// How a child ended.
struct ExitStatus {
    bool exited = false;  // ended through exit(); otherwise by a signal
    int code = 0;         // exit code, or the signal number
    bool success() const { return exited && code == 0; }
};

// How our child `pid` ended, when it has, without reaping it: the caller
// keeps its Child handle unwaited, so the id names no other process.
// Nothing while it runs, and nothing once someone else has reaped it.
std::optional<ExitStatus> ended_unreaped(pid_t pid);

// A pidfd for `pid` (close-on-exec by nature), or -1 with errno set, ENOSYS
// on kernels without pidfd_open.
int open_pidfd(pid_t pid);

// A running child. Dropping the handle closes our ends of its pipes; a child
// that was not waited for is then reaped in the background, so no zombie is
// left and nobody blocks on it.
class Child {
public:
    Child() = default;
    Child(pid_t pid, UniqueFd in, UniqueFd out, UniqueFd err);
    Child(Child&& other) noexcept;
    Child& operator=(Child&& other) noexcept;
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;
    ~Child();

    pid_t pid() const { return pid_; }
    // Our ends of the pipes, when the stream was Stdio::pipe().
    UniqueFd& stdin_pipe() { return in_; }
    UniqueFd& stdout_pipe() { return out_; }
    UniqueFd& stderr_pipe() { return err_; }

    // SIGKILL; errors (an already ended child) are ignored.
    void kill();
    // Blocks until the child ends. The failure is the system error text.
    Result<ExitStatus> wait();

private:
    void drop();
    pid_t pid_ = -1;
    bool waited_ = false;
    UniqueFd in_, out_, err_;
};

// Starts a child that dies with the shell: it gets SIGKILL when this process
// ends, however it ends (exit, a crash, kill -9, an exec of a new image). The
// failure text is the system's error text (for example "No such file or
// directory"); callers prefix it with their own words.
Result<Child> spawn(const SpawnOptions& options);

// Starts a child and forgets it; it is reaped in the background. It is not
// tied to the shell and may outlive it, in a session of its own.
Status spawn_detached(const SpawnOptions& options);

// Reaps `pid` in the background, on the spawner thread: no thread is started.
void reap_in_background(pid_t pid);

// Reaps, in the background, every child this process has now. Called first
// thing in a new program image: after an exec (a restart) the children of
// the image before it (its killed engine, its web processes) are still ours,
// and nobody else knows them.
void reap_inherited_children();

// Keeps the variable `name` of our own environment from every child started
// after this call (a setting the shell made for itself alone). A value the
// caller passes in SpawnOptions::env still reaches the child.
void keep_from_children(const std::string& name);

// Marks every descriptor above the standard streams close-on-exec, including
// those that libraries opened without the flag; called just before this
// process execs itself, so that the new image starts with none of them.
void close_descriptors_on_exec();

}  // namespace vondrel
