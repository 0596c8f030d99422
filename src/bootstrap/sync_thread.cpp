#include "bootstrap/sync_thread.hpp"

#include <cxxabi.h>

#include <cstdio>
#include <exception>
#include <system_error>

#include "bootstrap/sync.hpp"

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
            try {
                outcome->result = work();
            } catch (const abi::__forced_unwind&) {
                throw;  // the thread is being cancelled: let it unwind
            } catch (const std::exception& e) {
                std::fprintf(stderr, "vondrel: the environment sync failed: %s\n", e.what());
            } catch (...) {
                std::fprintf(stderr, "vondrel: the environment sync failed: unknown exception\n");
            }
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
