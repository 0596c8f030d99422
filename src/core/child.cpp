#include "core/child.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <thread>

#include "core/sys_error.hpp"

extern char** environ;

namespace vondrel {

Child::Child(pid_t pid, UniqueFd in, UniqueFd out, UniqueFd err)
    : pid_(pid), in_(std::move(in)), out_(std::move(out)), err_(std::move(err)) {}

Child::Child(Child&& other) noexcept
    : pid_(std::exchange(other.pid_, -1)),
      waited_(other.waited_),
      in_(std::move(other.in_)),
      out_(std::move(other.out_)),
      err_(std::move(other.err_)) {}

Child& Child::operator=(Child&& other) noexcept {
    if (this != &other) {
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

void Child::drop() {
    in_.reset();
    out_.reset();
    err_.reset();
    if (pid_ > 0 && !waited_) reap_in_background(pid_);
    pid_ = -1;
}

void Child::kill() {
    if (pid_ > 0 && !waited_) ::kill(pid_, SIGKILL);
}

Result<ExitStatus> Child::wait() {
    if (pid_ <= 0) return fail("no child process");
    int status = 0;
    pid_t got;
    do {
        got = ::waitpid(pid_, &status, 0);
    } while (got < 0 && errno == EINTR);
    if (got < 0) return fail(sys_error(errno));
    waited_ = true;
    if (WIFEXITED(status)) return ExitStatus{true, WEXITSTATUS(status)};
    return ExitStatus{false, WIFSIGNALED(status) ? WTERMSIG(status) : 0};
}

void reap_in_background(pid_t pid) {
    std::thread([pid] {
        int status = 0;
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
    }).detach();
}

namespace {

std::vector<std::string> build_environment(const EnvVars& extra) {
    std::map<std::string, std::size_t> index;
    std::vector<std::string> out;
    for (char** e = environ; e && *e; ++e) {
        std::string entry(*e);
        auto eq = entry.find('=');
        std::string key = entry.substr(0, eq);
        if (index.contains(key)) continue;
        index[key] = out.size();
        out.push_back(std::move(entry));
    }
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

std::vector<char*> pointers(std::vector<std::string>& strings) {
    std::vector<char*> out;
    out.reserve(strings.size() + 1);
    for (auto& s : strings) out.push_back(s.data());
    out.push_back(nullptr);
    return out;
}

// Prepares one standard stream; `ours` receives the parent's end of a pipe.
Status plan_stream(posix_spawn_file_actions_t* actions, const Stdio& io, int target,
                   UniqueFd& ours, std::vector<UniqueFd>& theirs) {
    switch (io.kind) {
        case Stdio::Kind::Inherit:
            return {};
        case Stdio::Kind::Null:
            posix_spawn_file_actions_addopen(actions, target, "/dev/null",
                                             target == 0 ? O_RDONLY : O_WRONLY, 0);
            return {};
        case Stdio::Kind::Fd:
            posix_spawn_file_actions_adddup2(actions, io.fd, target);
            return {};
        case Stdio::Kind::Pipe: {
            int fds[2];
            if (::pipe2(fds, O_CLOEXEC) != 0) return fail(sys_error(errno));
            UniqueFd read_end(fds[0]), write_end(fds[1]);
            if (target == 0) {
                posix_spawn_file_actions_adddup2(actions, read_end.get(), 0);
                ours = std::move(write_end);
                theirs.push_back(std::move(read_end));
            } else {
                posix_spawn_file_actions_adddup2(actions, write_end.get(), target);
                ours = std::move(read_end);
                theirs.push_back(std::move(write_end));
            }
            return {};
        }
    }
    return {};
}

}  // namespace

Result<Child> spawn(const SpawnOptions& options) {
    std::vector<std::string> argv_strings;
    argv_strings.push_back(options.program.string());
    argv_strings.insert(argv_strings.end(), options.args.begin(), options.args.end());
    auto argv = pointers(argv_strings);
    auto env_strings = build_environment(options.env);
    auto envp = pointers(env_strings);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    struct Cleanup {
        posix_spawn_file_actions_t* a;
        ~Cleanup() { posix_spawn_file_actions_destroy(a); }
    } cleanup{&actions};

    UniqueFd in, out, err;
    std::vector<UniqueFd> child_ends;  // closed in the parent once spawned
    if (auto s = plan_stream(&actions, options.in, 0, in, child_ends); !s) return fail(s.error());
    if (auto s = plan_stream(&actions, options.out, 1, out, child_ends); !s) return fail(s.error());
    if (auto s = plan_stream(&actions, options.err, 2, err, child_ends); !s) return fail(s.error());
    // Descriptors inherited without close-on-exec from whoever started us do
    // not reach the child either.
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    if (options.cwd) posix_spawn_file_actions_addchdir_np(&actions, options.cwd->c_str());

    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setsigdefault(&attr, &all);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    pid_t pid = -1;
    const bool search = options.program.string().find('/') == std::string::npos;
    int rc = search ? posix_spawnp(&pid, argv[0], &actions, &attr, argv.data(), envp.data())
                    : posix_spawn(&pid, argv[0], &actions, &attr, argv.data(), envp.data());
    posix_spawnattr_destroy(&attr);
    if (rc != 0) return fail(sys_error(rc));
    return Child(pid, std::move(in), std::move(out), std::move(err));
}

Status spawn_detached(const SpawnOptions& options) {
    auto child = spawn(options);
    if (!child) return fail(child.error());
    return {};  // the handle's drop reaps it in the background
}

}  // namespace vondrel
