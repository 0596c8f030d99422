/*
 * Starts a Python child that is hard to stop and checks whether a process has disappeared, for
 * tests that end engines by force.
 */
#include "support/stubborn_engine.hpp"

#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <stdexcept>
#include <string>
#include <thread>

namespace vondrel::test {

Child start_stubborn_engine() {
    SpawnOptions o;
    o.program = "python3";
    o.args = {std::string(VONDREL_FIXTURES_DIR) + "/engines/stubborn.py"};
    o.in = Stdio::pipe();
    o.out = Stdio::pipe();
    auto child = spawn(o);
    if (!child) throw std::runtime_error("couldn't start the stubborn engine: " + child.error());
    // "ready" arrives once its signal dispositions are set.
    std::string said;
    // Reading single bytes stops right after the newline; end of file or a read error also ends
    // the loop, and said then shows what arrived.
    char c = 0;
    while (said != "ready\n" && ::read(child->stdout_pipe().get(), &c, 1) == 1) said += c;
    if (said != "ready\n") throw std::runtime_error("the stubborn engine did not start: " + said);
    child->stdout_pipe().reset();
    return std::move(*child);
}

bool process_gone(pid_t pid) {
    for (int i = 0; i < 1000; ++i) {
        // Signal 0 only tests the pid. Another error, such as EPERM, means that the process still
        // exists.
        if (::kill(pid, 0) != 0 && errno == ESRCH) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

}  // namespace vondrel::test
