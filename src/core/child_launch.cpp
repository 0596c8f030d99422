#include "core/child_launch.hpp"

#include <fcntl.h>
#include <linux/close_range.h>
#include <sched.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>

#include "core/sys_error.hpp"
#include "core/unique_fd.hpp"

namespace vondrel {

namespace {

std::vector<char*> pointers(const std::vector<std::string>& strings) {
    std::vector<char*> out;
    out.reserve(strings.size() + 1);
    for (const auto& s : strings) out.push_back(const_cast<char*>(s.c_str()));
    out.push_back(nullptr);
    return out;
}

// Everything below runs in the child before exec: system calls only, no
// memory allocation, no locks. The child may share the parent's memory (see
// start_process), so it writes nothing but its own stack and errno.
struct ChildSide {
    const LaunchPlan& plan;
    const std::vector<const char*>& candidates;
    char* const* argv;
    char* const* envp;
    pid_t parent;
    int report_fd;  // close-on-exec: end of file tells the parent exec worked
    int max_fd;

    [[noreturn]] void fail(int error) const {
        ssize_t ignored = ::write(report_fd, &error, sizeof error);
        (void)ignored;
        ::_exit(127);
    }

    void close_from(unsigned first, unsigned last) const {
        if (first > last) return;
        if (::syscall(SYS_close_range, first, last, 0) == 0) return;
        for (unsigned fd = first; fd <= last && fd <= static_cast<unsigned>(max_fd); ++fd) ::close(static_cast<int>(fd));
    }

    // A copy of `fd` above the standard streams, close-on-exec.
    int lift(int fd) const {
        int high = ::fcntl(fd, F_DUPFD_CLOEXEC, 3);
        if (high < 0) fail(errno);
        return high;
    }

    // Puts each stream in place. When our own standard streams were closed,
    // the report pipe and the stream sources may sit on 0, 1 or 2: they are
    // lifted above 2 first, so that no dup2 overwrites a source another
    // stream still needs, and a stream left as it is never ends up on one of
    // them. A kept stream that is closed, or that holds one of our own
    // descriptors, becomes /dev/null: the program always starts with its
    // three streams open.
    void set_streams(int& report) {
        bool stray[3] = {false, false, false};
        if (report < 3) {
            stray[report] = true;
            report_fd = report = lift(report);
        }
        int sources[3] = {-1, -1, -1};
        for (int target = 0; target < 3; ++target) {
            const StreamPlan& s = plan.streams[static_cast<std::size_t>(target)];
            if (s.kind == StreamPlan::Kind::Keep) continue;
            int source = s.fd;
            if (s.kind == StreamPlan::Kind::Null) {
                source = ::open("/dev/null", (target == 0 ? O_RDONLY : O_WRONLY) | O_CLOEXEC);
                if (source < 0) fail(errno);
            }
            if (source < 3 && source != target) {
                stray[source] = true;
                source = lift(source);
            }
            sources[target] = source;
        }
        for (int target = 0; target < 3; ++target) {
            const int source = sources[target];
            if (source < 0) continue;
            if (source == target) {
                // Already in place: only the close-on-exec flag has to go.
                if (::fcntl(target, F_SETFD, 0) != 0) fail(errno);
            } else if (::dup2(source, target) < 0) {
                fail(errno);
            }
        }
        for (int target = 0; target < 3; ++target) {
            if (sources[target] >= 0) continue;
            // Ours are all close-on-exec: one on 0, 1 or 2 means our own
            // stream there was closed and a file of ours took its number.
            const int flags = ::fcntl(target, F_GETFD);
            if (!stray[target] && flags >= 0 && !(flags & FD_CLOEXEC)) continue;
            int null = ::open("/dev/null", (target == 0 ? O_RDONLY : O_WRONLY) | O_CLOEXEC);
            if (null < 0) fail(errno);
            if (null != target) {
                if (::dup2(null, target) < 0) fail(errno);
            } else if (::fcntl(target, F_SETFD, 0) != 0) {
                fail(errno);
            }
        }
    }

    // The errors after which execvp tries the next folder of PATH.
    static bool try_next(int error) {
        return error == ENOENT || error == ENOTDIR || error == ESTALE || error == ENODEV || error == ETIMEDOUT;
    }

    [[noreturn]] void run() {
        if (plan.dies_with_parent) {
            if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0) fail(errno);
            // The parent may have died between fork and prctl.
            if (::getppid() != parent) ::_exit(127);
        }
        // Its own session: a terminal's SIGINT or SIGHUP meant for us does
        // not reach a program that outlives us.
        if (plan.new_session && ::setsid() < 0) fail(errno);
        // Default dispositions for every signal (a handler or an ignored
        // signal of ours must not reach the program), then an empty mask.
        struct sigaction dfl{};
        dfl.sa_handler = SIG_DFL;
        for (int sig = 1; sig < NSIG; ++sig) {
            if (sig != SIGKILL && sig != SIGSTOP) ::sigaction(sig, &dfl, nullptr);
        }
        int report = report_fd;
        set_streams(report);
        // Descriptors inherited without close-on-exec from whoever started us
        // do not reach the child either.
        const unsigned kept = static_cast<unsigned>(report);
        close_from(3, kept - 1);
        close_from(kept + 1, UINT_MAX);
        if (plan.cwd && ::chdir(plan.cwd->c_str()) != 0) fail(errno);
        sigset_t none;
        sigemptyset(&none);
        ::sigprocmask(SIG_SETMASK, &none, nullptr);

        int error = ENOENT;
        bool denied = false;
        for (const char* path : candidates) {
            ::execve(path, argv, envp);
            error = errno;
            if (error == EACCES) {
                denied = true;
            } else if (!try_next(error)) {
                break;
            }
        }
        fail(denied && try_next(error) ? EACCES : error);
    }
};

// The child works on its own copy, on its own stack: it must not write the
// memory it shares with the parent.
[[noreturn]] void run_child(const ChildSide& shared) {
    ChildSide own = shared;
    own.run();
}

int child_entry(void* side) { run_child(*static_cast<const ChildSide*>(side)); }

// Sanitizer runtimes keep per-thread state that a child sharing the parent's
// memory would corrupt: their builds fork.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kShareMemory = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer)
constexpr bool kShareMemory = false;
#else
constexpr bool kShareMemory = true;
#endif
#else
constexpr bool kShareMemory = true;
#endif

// The child's own stack while it shares our memory, with a guard page below.
class ChildStack {
public:
    static constexpr std::size_t kSize = 128 * 1024;
    ChildStack() {
        const std::size_t page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
        total_ = kSize + page;
        void* p = ::mmap(nullptr, total_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
        if (p == MAP_FAILED) return;
        base_ = static_cast<char*>(p);
        if (::mprotect(base_, page, PROT_NONE) != 0) {
            const int error = errno;
            ::munmap(base_, total_);
            base_ = nullptr;
            errno = error;
        }
    }
    ~ChildStack() {
        if (base_) ::munmap(base_, total_);
    }
    ChildStack(const ChildStack&) = delete;
    ChildStack& operator=(const ChildStack&) = delete;
    char* top() const { return base_ ? base_ + total_ : nullptr; }

private:
    char* base_ = nullptr;
    std::size_t total_ = 0;
};

// Starts the child. fork() copies the page tables of a process that maps
// WebKit, GTK and their GL drivers, holding the memory-map lock meanwhile,
// and the child then tears that copy down again in exec: tens of
// milliseconds in which the other threads' page faults wait. A child that
// shares our memory until it execs, with the calling thread suspended
// meanwhile (what posix_spawn does), costs a fraction of that. Signals stay
// blocked across the clone, so no handler of ours runs on the child's side;
// the child resets every disposition before it unblocks them.
pid_t start_process(const ChildSide& side) {
    if (!kShareMemory) {
        pid_t pid = ::fork();
        if (pid == 0) run_child(side);
        return pid;
    }
    ChildStack stack;
    if (!stack.top()) return -1;  // errno from mmap or mprotect
    sigset_t all, previous;
    sigfillset(&all);
    ::pthread_sigmask(SIG_SETMASK, &all, &previous);
    pid_t pid = ::clone(child_entry, stack.top(), CLONE_VM | CLONE_VFORK | SIGCHLD,
                        const_cast<ChildSide*>(&side));
    const int error = errno;
    ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    errno = error;
    return pid;
}

}  // namespace

std::vector<std::string> program_candidates(const std::string& program, const char* search_path) {
    if (program.find('/') != std::string::npos) return {program};
    std::string path = search_path ? search_path : "/bin:/usr/bin";
    std::vector<std::string> out;
    std::size_t start = 0;
    for (;;) {
        auto colon = path.find(':', start);
        std::string dir = path.substr(start, colon == std::string::npos ? std::string::npos : colon - start);
        out.push_back(dir.empty() ? program : dir + "/" + program);
        if (colon == std::string::npos) break;
        start = colon + 1;
    }
    return out;
}

Result<pid_t> launch_child(const LaunchPlan& plan) {
    if (plan.candidates.empty()) return fail(sys_error(ENOENT));
    auto argv = pointers(plan.argv);
    auto envp = pointers(plan.envp);
    std::vector<const char*> candidates;
    for (const auto& c : plan.candidates) candidates.push_back(c.c_str());
    rlimit files{};
    int max_fd = ::getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur != RLIM_INFINITY
                     ? static_cast<int>(std::min<rlim_t>(files.rlim_cur, 1 << 20))
                     : 1 << 16;

    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return fail(sys_error(errno));
    UniqueFd report_read(fds[0]), report_write(fds[1]);

    ChildSide side{plan, candidates, argv.data(), envp.data(), ::getpid(), report_write.get(), max_fd};
    pid_t pid = start_process(side);
    if (pid < 0) return fail(sys_error(errno));

    report_write.reset();
    int error = 0;
    ssize_t got;
    do {
        got = ::read(report_read.get(), &error, sizeof error);
    } while (got < 0 && errno == EINTR);
    if (got != static_cast<ssize_t>(sizeof error)) return pid;  // exec closed the pipe

    // The child ended before exec: collect it here, it is already gone.
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return fail(sys_error(error));
}

}  // namespace vondrel
