#pragma once
// Posting work to the main (event-loop) thread. Work posted from other
// threads runs in the order posted; work requested on the main thread runs
// at once.
#include <functional>
#include <future>
#include <type_traits>

namespace vondrel {

// Records the calling thread as the main thread. Called once, first thing.
void mark_main_thread();
bool on_main_thread();

// Runs `fn` on the main thread: now when called there, else posted.
void post_to_main(std::function<void()> fn);

// Runs `fn` on the main thread and waits for its result. Never call it while
// holding a lock the main thread may want.
template <class F>
auto run_on_main(F&& fn) -> std::invoke_result_t<F> {
    using R = std::invoke_result_t<F>;
    if (on_main_thread()) return fn();
    auto task = std::make_shared<std::packaged_task<R()>>(std::forward<F>(fn));
    auto result = task->get_future();
    post_to_main([task] { (*task)(); });
    return result.get();
}

}  // namespace vondrel
