#pragma once
// The top of a thread: whatever the work throws stops there, becomes one line
// on standard error and a `false` answer, and never ends the process. A forced
// unwind (the thread being cancelled) is not a failure and passes through.
#include <cxxabi.h>

#include <cstdio>
#include <exception>
#include <utility>

namespace vondrel {

// `what` names the work in the line: "vondrel: <what> failed: <reason>".
// UBSan reads the handler of the forced unwind as a reference bound to null;
// that binding is how the C++ runtime catches it, so the check is off here.
template <class F>
__attribute__((no_sanitize("null"))) bool run_at_thread_top(const char* what, F&& work) {
    try {
        std::forward<F>(work)();
        return true;
    } catch (const abi::__forced_unwind&) {
        throw;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "vondrel: %s failed: %s\n", what, e.what());
    } catch (...) {
        std::fprintf(stderr, "vondrel: %s failed: unknown exception\n", what);
    }
    return false;
}

}  // namespace vondrel
