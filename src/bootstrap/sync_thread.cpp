#include "bootstrap/sync_thread.hpp"

#include "bootstrap/sync.hpp"
#include "core/start_thread.hpp"

namespace vondrel {

Result<SyncThread> SyncThread::start(App& app, Paths paths) {
    return start([&app, paths = std::move(paths)] { return sync_with_gpu_pref(app, paths); });
}

Result<SyncThread> SyncThread::start(std::function<Status()> work) {
    auto outcome = std::make_shared<Outcome>();
    // Whatever the sync throws leaves the outcome empty, which the user is
    // told as a crash of the set-up; the detail goes to the terminal for
    // whoever debugs it.
    auto thread =
        start_joinable_thread("the environment sync", [work = std::move(work), outcome] { outcome->result = work(); });
    if (!thread) return fail(thread.error());
    return SyncThread(std::move(*thread), std::move(outcome));
}

SyncThread::~SyncThread() {
    if (thread_.joinable()) thread_.detach();
}

std::optional<Status> SyncThread::join() {
    if (thread_.joinable()) thread_.join();
    return outcome_->result;
}

}  // namespace vondrel
