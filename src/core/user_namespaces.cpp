#include "core/user_namespaces.hpp"

#include <sched.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include "core/sys_error.hpp"

namespace vondrel {

namespace {

// What bubblewrap does first in its namespaces: make the mount tree its own.
// Where user namespaces are allowed but grant nothing (an AppArmor policy
// that restricts them), this is refused. The child shares our memory: it
// writes its answer and nothing else.
int try_mounts(void* answer) {
    *static_cast<int*>(answer) = ::mount(nullptr, "/", nullptr, MS_SLAVE | MS_REC, nullptr) == 0 ? 0 : errno;
    return 0;
}

}  // namespace

Status try_user_namespaces() {
    // A small stack of its own: the child shares our memory (and the calling
    // thread waits) until it ends, so nothing of ours is copied.
    constexpr std::size_t kStack = 64 * 1024;
    void* stack = ::mmap(nullptr, kStack, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
    if (stack == MAP_FAILED) return fail("couldn't map a stack: " + sys_error(errno));
    // Signals stay blocked across the clone so that no handler of ours runs
    // on the child's side. No exit signal: nothing else is told of the child.
    sigset_t all, previous;
    sigfillset(&all);
    ::pthread_sigmask(SIG_SETMASK, &all, &previous);
    int mount_error = 0;
    const pid_t pid = ::clone(try_mounts, static_cast<char*>(stack) + kStack,
                              CLONE_VM | CLONE_VFORK | CLONE_NEWUSER | CLONE_NEWNS | CLONE_NEWPID, &mount_error);
    const int error = errno;
    ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    Status result;
    if (pid < 0) {
        result = fail("user namespaces are not available: " + sys_error(error));
    } else {
        int status = 0;
        while (::waitpid(pid, &status, __WALL) < 0 && errno == EINTR) {
        }
        if (mount_error != 0) result = fail("user namespaces grant no mounts: " + sys_error(mount_error));
    }
    ::munmap(stack, kStack);
    return result;
}

}  // namespace vondrel
