#include "commands/responder.hpp"

namespace vondrel {

Responder::Responder(std::function<void(Answer)> respond, Answer fallback)
    : state_(std::make_shared<State>(std::move(respond), std::move(fallback))) {}

void Responder::operator()(Answer answer) const {
    std::function<void(Answer)> respond;
    {
        std::lock_guard lock(state_->mutex);
        respond.swap(state_->respond);
    }
    // Answered outside the lock: the bridge may do real work in there.
    if (respond) respond(std::move(answer));
}

void Responder::abandon() const {
    std::lock_guard lock(state_->mutex);
    state_->respond = nullptr;
}

Responder::State::~State() {
    if (respond) respond(std::move(fallback));
}

}  // namespace vondrel
