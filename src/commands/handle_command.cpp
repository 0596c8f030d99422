#include "commands/handle_command.hpp"

#include <cxxabi.h>

#include <exception>
#include <utility>

#include "app/app.hpp"
#include "commands/command_args.hpp"
#include "commands/failure_actions.hpp"
#include "commands/gpu.hpp"
#include "commands/responder.hpp"
#include "commands/songs_folder.hpp"
#include "i18n/tr.hpp"

namespace vondrel {

namespace {

using Answer = Responder::Answer;

// What a pool command answers when its work throws instead of returning, or
// is lost before it ran.
struct OnFailure {
    bool answer_null = true;  // else a failure text
    Answer failed(const std::string& why) const {
        if (answer_null) return nullptr;
        return fail("the task failed to complete: " + why);
    }
    Answer lost() const {
        if (answer_null) return nullptr;
        return fail("the task was dropped before it completed");
    }
};

// Hands `work` to the blocking pool; its result is the call's answer.
void on_pool(App& app, CommandCall& call, OnFailure on_failure, std::function<Answer()> work) {
    Responder responder(std::move(call.respond), on_failure.lost());
    try {
        // UBSan reads the handler of the forced unwind that ends a thread as
        // a reference bound to null; that binding is how the C++ runtime
        // catches it, so the null check is off for this function alone.
        app.shell.run_blocking([responder, on_failure, work = std::move(work)]() __attribute__((no_sanitize("null"))) {
            try {
                responder(work());
            } catch (const abi::__forced_unwind&) {
                // Not a failure of the work: the thread is being torn down.
                // No answer is sent.
                responder.abandon();
                throw;
            } catch (const std::exception& e) {
                responder(on_failure.failed(e.what()));
            } catch (...) {
                responder(on_failure.failed("unknown exception"));
            }
        });
    } catch (const std::exception& e) {
        responder(on_failure.failed(e.what()));
    } catch (...) {
        responder(on_failure.failed("unknown exception"));
    }
}

Answer null_or_error(const Status& status) {
    if (!status) return fail(status.error());
    return nullptr;
}

bool run_inline(App& app, CommandCall& call) {
    const std::string& name = call.name;
    if (name == "translations") {
        call.respond(translations_answer(app));
    } else if (name == "language_changed") {
        call.respond(null_or_error(language_changed(app)));
    } else if (name == "startup_progress") {
        call.respond(app.startup.with([](const Progress& p) { return p.to_json(); }));
    } else if (name == "folder_prompt") {
        call.respond(folder_prompt(app));
    } else if (name == "use_songs_folder") {
        auto path = string_arg(call.args, name, "path");
        call.respond(path ? null_or_error(use_songs_folder(app, *path)) : Answer(fail(path.error())));
    } else {
        return false;
    }
    return true;
}

bool run_pooled(App& app, CommandCall& call) {
    const std::string& name = call.name;
    if (name == "pick_folder") {
        auto start = string_arg(call.args, name, "start");
        if (!start) return call.respond(fail(start.error())), true;
        on_pool(app, call, {}, [&app, start = *start]() -> Answer {
            auto chosen = pick_folder_for_page(app, start);
            if (!chosen) return nullptr;
            return *chosen;
        });
    } else if (name == "change_songs_folder") {
        on_pool(app, call, {}, [&app]() -> Answer {
            switch_songs_folder(app);
            return nullptr;
        });
    } else if (name == "gpu_status") {
        on_pool(app, call, {}, [] { return Answer(gpu_status_answer(nvidia_gpu())); });
    } else if (name == "set_gpu") {
        auto enabled = bool_arg(call.args, name, "enabled");
        if (!enabled) return call.respond(fail(enabled.error())), true;
        on_pool(app, call, {.answer_null = false}, [&app, enabled = *enabled]() -> Answer {
            auto changed = set_gpu(app, enabled);
            if (!changed) return fail(changed.error());
            return *changed;
        });
    } else if (name == "restart_app") {
        on_pool(app, call, {}, [&app]() -> Answer {
            restart_app(app);
            return nullptr;  // only a shell that cannot restart gets here
        });
    } else if (name == "open_logs_folder") {
        on_pool(app, call, {.answer_null = false}, [&app] { return null_or_error(open_logs_folder(app)); });
    } else {
        return false;
    }
    return true;
}

}  // namespace

Status language_changed(App& app) {
    reset_catalog(app);
    if (!app.on_language_changed) return {};
    return app.on_language_changed(app);
}

bool handle_command(App& app, CommandCall call) {
    return run_inline(app, call) || run_pooled(app, call);
}

}  // namespace vondrel
