#pragma once
// The start and exec behind spawn(): everything the child needs is prepared
// beforehand, so the child only makes system calls until it execs.
#include <sys/types.h>

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "core/result.hpp"

namespace vondrel {

// What one standard stream of the child becomes.
struct StreamPlan {
    enum class Kind { Keep, Null, Fd };
    Kind kind = Kind::Keep;
    int fd = -1;  // for Kind::Fd: duplicated onto the stream
};

struct LaunchPlan {
    std::vector<std::string> candidates;  // program paths tried in order
    std::vector<std::string> argv;
    std::vector<std::string> envp;  // "NAME=value"
    std::optional<std::string> cwd;
    std::array<StreamPlan, 3> streams;
    // The child gets SIGKILL when the thread that starts it ends; run it on a
    // thread that lives as long as the process.
    bool dies_with_parent = true;
    // The child leads a session of its own (setsid).
    bool new_session = false;
};

// The paths execvp() would try for `program`: itself when it holds a "/",
// otherwise each entry of `search_path` ("" meaning the current folder).
std::vector<std::string> program_candidates(const std::string& program, const char* search_path);

// Starts the child from the calling thread and returns once it has exec'd. The failure is the system's error
// text for whatever stopped the child before exec, or for starting it.
Result<pid_t> launch_child(const LaunchPlan& plan);

}  // namespace vondrel
