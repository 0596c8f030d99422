/*
 * Creates threads whose body runs under run_at_thread_top and turns exceptions from the creation
 * into failure texts. The detached form builds on the joinable one, so both share one failure
 * path.
 */
#include "core/start_thread.hpp"

#include <new>
#include <string>
#include <system_error>
#include <utility>

#include "core/thread_top.hpp"

namespace vondrel {

namespace {

std::thread launch_std_thread(ThreadWork body) { return std::thread(std::move(body)); }

}  // namespace

Result<std::thread> start_joinable_thread(std::string_view what, ThreadWork work, const ThreadLauncher& launch) {
    std::string reason;
    try {
        // The closure owns a copy of the name, because `what` is a view whose text may be gone
        // while the thread still runs.
        return launch(
            [name = std::string(what), work = std::move(work)]() mutable { run_at_thread_top(name.c_str(), work); });
    } catch (const std::system_error& e) {
        reason = e.code().message();
    } catch (const std::bad_alloc&) {
        reason = "out of memory";
    }
    return fail("Couldn't start " + std::string(what) + ": " + reason);
}

Result<std::thread> start_joinable_thread(std::string_view what, ThreadWork work) {
    return start_joinable_thread(what, std::move(work), launch_std_thread);
}

Status start_thread(std::string_view what, ThreadWork work) {
    auto thread = start_joinable_thread(what, std::move(work));
    if (!thread) return fail(thread.error());
    // Destroying a std::thread that is still joinable ends the process, so it is detached first.
    thread->detach();
    return {};
}

}  // namespace vondrel
