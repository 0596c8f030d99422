#include <csignal>

#include "app/run.hpp"

int main(int argc, char** argv) {
    // A write past the file-size limit fails with EFBIG, which the writer
    // reports, instead of ending the shell. Children get the default back.
    std::signal(SIGXFSZ, SIG_IGN);
    vondrel::run(argc, argv);
}
