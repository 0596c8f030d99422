/*
 * Starts child processes and sees that they are reaped. Both spawn functions go through
 * start_child, which gathers program candidates, arguments, environment and pipes into a
 * LaunchPlan on the calling thread and launches it on the spawner thread. The resulting Child owns
 * the pid and our pipe ends; it is reaped by wait or, when dropped unwaited, by the spawner
 * thread. Calls share one piece of state, the guarded set of variable names withheld from
 * children.
 */
#include "core/child.hpp"

#include <fcntl.h>
#include <linux/close_range.h>
#include <sys/syscall.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>

#include "core/child_launch.hpp"
#include "core/child_spawner.hpp"
#include "core/guarded.hpp"
#include "core/sys_error.hpp"

// POSIX leaves this declaration to the program; build_environment reads it.
extern char** environ;

namespace vondrel {

Child::Child(pid_t pid, UniqueFd in, UniqueFd out, UniqueFd err)
    : pid_(pid), in_(std::move(in)), out_(std::move(out)), err_(std::move(err)) {}

// The source's pid becomes -1, so its destructor reaps nothing and one handle stays responsible
// for the child.
Child::Child(Child&& other) noexcept
    : pid_(std::exchange(other.pid_, -1)),
      waited_(other.waited_),
      in_(std::move(other.in_)),
      out_(std::move(other.out_)),
      err_(std::move(other.err_)) {}

Child& Child::operator=(Child&& other) noexcept {
    if (this != &other) {
        // The child held so far must be let go first, or its pid would be overwritten and nobody
        // would reap it. The self-assignment test keeps this from dropping the very child being
        // moved.
        drop();
        pid_ = std::exchange(other.pid_, -1);
        waited_ = other.waited_;
        in_ = std::move(other.in_);
        out_ = std::move(other.out_);
        err_ = std::move(other.err_);
    }
    return *this;
}

Child::~Child() { drop(); }

// The pipes close first, so a child reading its input sees the end of it and can finish. The pid
// is handed over only when not yet waited for, and setting it to -1 makes a second drop harmless.
void Child::drop() {
    in_.reset();
    out_.reset();
    err_.reset();
    if (pid_ > 0 && !waited_) reap_in_background(pid_);
    pid_ = -1;
}

void Child::kill() {
    // Both tests matter: kill with -1 would signal every process we may signal, and the pid of a
    // reaped child may already belong to another process.
    if (pid_ > 0 && !waited_) ::kill(pid_, SIGKILL);
}

Result<ExitStatus> Child::wait() {
    if (pid_ <= 0) return fail("no child process");
    int status = 0;
    pid_t got;
    do {
        got = ::waitpid(pid_, &status, 0);
    } while (got < 0 && errno == EINTR);
    // `waited_` stays false here, so dropping the handle still passes the pid on for reaping.
    if (got < 0) return fail(sys_error(errno));
    waited_ = true;
    // A child that calls exit(3) gives {true, 3}; one ended by SIGKILL gives {false, 9}.
    if (WIFEXITED(status)) return ExitStatus{true, WEXITSTATUS(status)};
    return ExitStatus{false, WIFSIGNALED(status) ? WTERMSIG(status) : 0};
}

void reap_in_background(pid_t pid) { reap_on_spawner_thread(pid); }

void reap_inherited_children() {
    std::error_code error;
    // Linux lists children under the thread that started them, so every thread's list is read. A
    // list that cannot be opened yields no pids. Run this before the first spawn: it would also
    // take children that have a Child handle, whose wait would then fail.
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task", error)) {
        std::ifstream list(task.path() / "children");
        pid_t pid;
        while (list >> pid) reap_in_background(pid);
    }
}

void close_descriptors_on_exec() {
    // Covers descriptor 3 up to the highest possible number. They are marked, not closed, so they
    // keep working if the exec fails.
    if (::syscall(SYS_close_range, 3U, ~0U, CLOSE_RANGE_CLOEXEC) == 0) return;
    // Kernels before 5.11: one descriptor at a time.
    std::error_code error;
    // Numbers are collected first and changed after the walk. The walk's own descriptor is among
    // them but closed by then, so F_GETFD fails for it and it is skipped.
    std::vector<int> open;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd", error)) {
        int fd = std::atoi(entry.path().filename().c_str());
        if (fd > 2) open.push_back(fd);
    }
    for (int fd : open) {
        int flags = ::fcntl(fd, F_GETFD);
        if (flags >= 0) ::fcntl(fd, F_SETFD, flags | FD_CLOEXEC);
    }
}

namespace {

// Names of the variables the shell set for itself alone.
Guarded<std::set<std::string>>& shell_only_names() {
    // Built on first use, so it is ready even for a call made during static initialisation.
    static Guarded<std::set<std::string>> names;
    return names;
}

std::vector<std::string> build_environment(const EnvVars& extra) {
    // Copied, so the guard is not held while the environment is built.
    const auto own = shell_only_names().with([](const std::set<std::string>& n) { return n; });
    // Maps each variable name to its position in `out`, so that an override can replace the entry
    // in place.
    std::map<std::string, std::size_t> index;
    std::vector<std::string> out;
    for (char** e = environ; e && *e; ++e) {
        std::string entry(*e);
        auto eq = entry.find('=');
        std::string key = entry.substr(0, eq);
        // For a name that occurs twice in our environment, the first entry wins. An entry without
        // "=" counts as a name in full.
        if (index.contains(key) || own.contains(key)) continue;
        index[key] = out.size();
        out.push_back(std::move(entry));
    }
    // With PATH=/bin at position 0, an extra PATH=/x replaces out[0]. For a name given twice here
    // the last one wins. The withheld names are not consulted, so a value the caller passes
    // explicitly gets through.
    for (const auto& [key, value] : extra) {
        std::string entry = key + "=" + value;
        if (auto it = index.find(key); it != index.end()) {
            out[it->second] = std::move(entry);
        } else {
            index[key] = out.size();
            out.push_back(std::move(entry));
        }
    }
    return out;
}

// Opens the pipe of one standard stream: `ours` receives the parent's end,
// the plan the child's end (kept alive in `theirs` until the child runs).
Status plan_stream(const Stdio& io, int target, StreamPlan& plan, UniqueFd& ours,
                   std::vector<UniqueFd>& theirs) {
    switch (io.kind) {
        case Stdio::Kind::Inherit:
            plan = {};
            return {};
        case Stdio::Kind::Null:
            plan = {StreamPlan::Kind::Null, -1};
            return {};
        case Stdio::Kind::Fd:
            // The descriptor is borrowed: the caller must keep it open until the spawn call
            // returns.
            plan = {StreamPlan::Kind::Fd, io.fd};
            return {};
        case Stdio::Kind::Pipe: {
            int fds[2];
            // Close-on-exec from the start, so a child started at the same moment on another
            // thread cannot inherit an end and hold the pipe open.
            if (::pipe2(fds, O_CLOEXEC) != 0) return fail(sys_error(errno));
            UniqueFd read_end(fds[0]), write_end(fds[1]);
            // The child reads from stream 0 and writes to 1 and 2, so it gets the read end for its
            // input and the write end otherwise.
            UniqueFd& child_end = target == 0 ? read_end : write_end;
            plan = {StreamPlan::Kind::Fd, child_end.get()};
            ours = std::move(target == 0 ? write_end : read_end);
            theirs.push_back(std::move(child_end));
            return {};
        }
    }
    return {};
}

Result<Child> start_child(const SpawnOptions& options, bool dies_with_parent, bool new_session) {
    LaunchPlan plan;
    // The search uses our own PATH; a PATH in options.env reaches the child but does not affect
    // this lookup.
    plan.candidates = program_candidates(options.program.string(), std::getenv("PATH"));
    plan.argv.push_back(options.program.string());
    plan.argv.insert(plan.argv.end(), options.args.begin(), options.args.end());
    plan.envp = build_environment(options.env);
    if (options.cwd) plan.cwd = options.cwd->string();
    plan.dies_with_parent = dies_with_parent;
    plan.new_session = new_session;

    UniqueFd in, out, err;
    // Must live until the launch is done, since the plan holds bare numbers. Were the write ends
    // kept open afterwards, reading the child's output would never reach its end.
    std::vector<UniqueFd> child_ends;  // closed in the parent once spawned
    if (auto s = plan_stream(options.in, 0, plan.streams[0], in, child_ends); !s) return fail(s.error());
    if (auto s = plan_stream(options.out, 1, plan.streams[1], out, child_ends); !s) return fail(s.error());
    if (auto s = plan_stream(options.err, 2, plan.streams[2], err, child_ends); !s) return fail(s.error());

    Result<pid_t> pid = fail(std::string("not started"));
    // The job writes to `pid` and reads `plan` by reference, so it must have finished before this
    // function goes on. Exceptions become failure texts inside the job rather than leaving it on
    // the other thread.
    auto forked = on_spawner_thread([&] {
        try {
            pid = launch_child(plan);
        } catch (const std::exception& e) {
            pid = fail(std::string(e.what()));
        } catch (...) {
            pid = fail(std::string("unknown error"));
        }
    });
    // Two separate failures: the job could not be run on the spawner thread, or it ran and the
    // launch failed.
    if (!forked) return fail(forked.error());
    if (!pid) return fail(pid.error());
    return Child(*pid, std::move(in), std::move(out), std::move(err));
}

}  // namespace

void keep_from_children(const std::string& name) {
    // Each start copies the set anew, so running children are not affected. Adding a name twice
    // changes nothing.
    shell_only_names().with([&](std::set<std::string>& n) { n.insert(name); });
}

Result<Child> spawn(const SpawnOptions& options) { return start_child(options, true, false); }

Status spawn_detached(const SpawnOptions& options) {
    // Meant to outlive us (a file manager opened through xdg-open), in a
    // session of its own that our terminal's signals do not reach.
    auto child = start_child(options, false, true);
    if (!child) return fail(child.error());
    return {};  // the handle's drop reaps it in the background
}

int open_pidfd(pid_t pid) {
#ifdef SYS_pidfd_open
    return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
#else
    (void)pid;
    // The same error as from a kernel without the call, so callers have one case to handle.
    errno = ENOSYS;
    return -1;
#endif
}

std::optional<ExitStatus> ended_unreaped(pid_t pid) {
    siginfo_t info{};
    int rc;
    do {
        // WNOWAIT leaves the child to be reaped, so a later wait still gets its status. With
        // WNOHANG, a child still running gives success and si_pid 0, which is why `info` starts
        // zeroed.
        rc = ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT);
    } while (rc != 0 && errno == EINTR);
    if (rc != 0 || info.si_pid == 0) return std::nullopt;
    if (info.si_code == CLD_EXITED) return ExitStatus{true, info.si_status};
    // The other endings are by signal, with or without a core dump, and si_status is then the
    // signal number.
    return ExitStatus{false, info.si_status};
}

}  // namespace vondrel
