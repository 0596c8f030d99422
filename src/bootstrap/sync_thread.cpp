#include "bootstrap/sync_thread.hpp"

#include <system_error>

#include "bootstrap/sync.hpp"
#include "core/thread_top.hpp"

namespace vondrel {

Result<SyncThread> SyncThread::start(App& app, Paths paths) {
    return start([&app, paths = std::move(paths)] { return sync_with_gpu_pref(app, paths); });
}

Result<SyncThread> SyncThread::start(std::function<Status()> work) {
    auto outcome = std::make_shared<Outcome>();
    try {
        std::thread thread([work = std::move(work), outcome] {
            // Whatever the sync throws is reported to the user as a crash of
            // the set-up; the detail goes to the terminal for whoever debugs it.
            run_at_thread_top("the environment sync", [&] { outcome->result = work(); });
        });
        return SyncThread(std::move(thread), std::move(outcome));
    } catch (const std::system_error& e) {
        return fail(std::string("Couldn't start the environment sync: ") + e.what());
    }
}

SyncThread::~SyncThread() {
    if (thread_.joinable()) thread_.detach();
}

std::optional<Status> SyncThread::join() {
    if (thread_.joinable()) thread_.join();
    return outcome_->result;
}

}  // namespace vondrel
