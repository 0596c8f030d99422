#include "bootstrap/sync_thread.hpp"

#include <cstdio>
#include <exception>
#include <system_error>

#include "bootstrap/sync.hpp"

namespace vondrel {

Result<SyncThread> SyncThread::start(App& app, Paths paths) {
    auto outcome = std::make_shared<Outcome>();
    try {
        std::thread thread([&app, paths = std::move(paths), outcome] {
            try {
                outcome->result = sync_with_gpu_pref(app, paths);
            } catch (const std::exception& e) {
                // Reported to the user as a crash of the set-up; the detail
                // goes to the terminal for whoever debugs it.
                std::fprintf(stderr, "vondrel: the environment sync failed: %s\n", e.what());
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
