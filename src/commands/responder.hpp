#pragma once
// The one answer of a page command. Copies share one state; the first answer
// wins and later ones are dropped. When the last copy goes away without an
// answer (the work was lost before it answered), the fallback is sent, so
// the page never waits forever. `abandon` ends the call without any answer:
// only for an application that is going away (a restart).
#include <functional>
#include <memory>
#include <mutex>

#include <nlohmann/json.hpp>

#include "core/result.hpp"

namespace vondrel {

class Responder {
public:
    using Answer = Result<nlohmann::json>;

    Responder(std::function<void(Answer)> respond, Answer fallback);

    // Sends `answer` unless an answer was already sent or the call abandoned.
    void operator()(Answer answer) const;
    void abandon() const;

private:
    struct State {
        State(std::function<void(Answer)> r, Answer f) : respond(std::move(r)), fallback(std::move(f)) {}
        ~State();
        std::mutex mutex;
        std::function<void(Answer)> respond;  // empty once used
        Answer fallback;
    };
    std::shared_ptr<State> state_;
};

}  // namespace vondrel
