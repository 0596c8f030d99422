#include "commands/handle_command.hpp"

#include <cxxabi.h>

#include <exception>
#include <utility>

#include "app/app.hpp"
#include "commands/page_commands.hpp"
#include "commands/responder.hpp"
#include "i18n/tr.hpp"

namespace vondrel {

namespace {

using Answer = Responder::Answer;

// What a pool command answers when its work throws instead of returning, or
// is lost before it ran.
struct OnFailure {
    IfLost if_lost = IfLost::answer_null;
    Answer failed(const std::string& why) const {
        if (if_lost == IfLost::answer_null) return nullptr;
        return fail("the task failed to complete: " + why);
    }
    Answer lost() const {
        if (if_lost == IfLost::answer_null) return nullptr;
        return fail("the task was dropped before it completed");
    }
};

// Hands `work` to the blocking pool; its result is the call's answer.
void on_pool(App& app, CommandCall& call, OnFailure on_failure, CommandWork work) {
    Responder responder(std::move(call.respond), on_failure.lost());
    // UBSan reads the handler of the forced unwind that ends a thread as a
    // reference bound to null; that binding is how the C++ runtime catches
    // it, so the null check is off for this function alone.
    auto task = [ responder, on_failure, work = std::move(work) ]() __attribute__((no_sanitize("null"))) {
        try {
            responder(work());
        } catch (const abi::__forced_unwind&) {
            // Not a failure of the work: the thread is being torn down. No
            // answer is sent.
            responder.abandon();
            throw;
        } catch (const std::exception& e) {
            responder(on_failure.failed(e.what()));
        } catch (...) {
            responder(on_failure.failed("unknown exception"));
        }
    };
    auto queued = app.shell.run_blocking(std::move(task));
    if (!queued) responder(on_failure.failed(queued.error()));
}

}  // namespace

Status language_changed(App& app) {
    reset_catalog(app);
    if (!app.on_language_changed) return {};
    return app.on_language_changed(app);
}

bool handle_command(App& app, CommandCall call) {
    const PageCommand* command = find_page_command(call.name);
    if (!command) return false;
    auto work = command->prepare(app, call);
    if (!work) {
        call.respond(fail(work.error()));
    } else if (command->runs == Runs::inline_now) {
        call.respond((*work)());
    } else {
        on_pool(app, call, {command->if_lost}, std::move(*work));
    }
    return true;
}

}  // namespace vondrel
