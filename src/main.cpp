#include <csignal>

#include "app/run.hpp"
#include "core/child.hpp"

int main(int argc, char** argv) {
    // A restart execs this program anew: the children it had are ours to reap.
    vondrel::reap_inherited_children();
    // A write past the file-size limit fails with EFBIG, which the writer
    // reports, instead of ending the shell. Children get the default back.
    std::signal(SIGXFSZ, SIG_IGN);
    vondrel::run(argc, argv);
}
