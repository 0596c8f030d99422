#include <fcntl.h>
#include <unistd.h>

#include <csignal>

#include "main/program/run.hpp"
#include "core/child.hpp"

namespace {

// A launcher may start us with standard input, output or error closed. The
// first descriptors the libraries open would then take their numbers, and a
// line meant for standard error would land in, say, the session bus's
// socket. Each closed one gets /dev/null before anything else opens a file.
void open_closed_standard_streams() {
    for (int fd = 0; fd < 3; ++fd) {
        if (::fcntl(fd, F_GETFD) >= 0) continue;
        int null = ::open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
        if (null < 0) return;  // nothing to be done: go on as we are
        if (null != fd) {
            ::dup2(null, fd);
            ::close(null);
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    open_closed_standard_streams();
    // A write to a closed pipe or socket fails with EPIPE, which the writer
    // reports, instead of ending the shell; so does a write past the
    // file-size limit (EFBIG). Children get the default dispositions back.
    std::signal(SIGPIPE, SIG_IGN);
    std::signal(SIGXFSZ, SIG_IGN);
    // A restart execs this program anew: the children it had are ours to reap.
    vondrel::reap_inherited_children();
    vondrel::run(argc, argv);
}
