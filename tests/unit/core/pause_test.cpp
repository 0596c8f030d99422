// A pause that ends once what it waits for has happened: checked before each
// step, never longer than its span, the last step cut to fit.
#include <gtest/gtest.h>

#include <chrono>
#include <vector>

#include "core/pause.hpp"

using namespace vondrel;
using namespace std::chrono_literals;

TEST(PauseUntil, EndsAtTheFirstCheckThatHoldsAndNeverSleepsPastItsSpan) {
    struct Case {
        int holds_at_check;  // 0: never
        std::chrono::milliseconds span, step;
        bool answer;
        std::vector<long> sleeps;
    };
    const Case cases[] = {
        {1, 250ms, 10ms, true, {}},                  // already there: no sleep at all
        {3, 250ms, 10ms, true, {10, 10}},            // two steps, then it holds
        {0, 25ms, 10ms, false, {10, 10, 5}},         // never: the last step is cut to the span
        {0, 250ms, 100ms, false, {100, 100, 50}},
        {0, 0ms, 10ms, false, {}},                   // no span: no check, no sleep
    };
    for (const auto& c : cases) {
        int checks = 0;
        std::vector<long> sleeps;
        bool answer = pause_until([&] { return ++checks == c.holds_at_check; }, c.span, c.step,
                                  [&](std::chrono::milliseconds d) { sleeps.push_back(d.count()); });
        EXPECT_EQ(answer, c.answer) << c.holds_at_check << " " << c.span.count();
        EXPECT_EQ(sleeps, c.sleeps) << c.holds_at_check << " " << c.span.count();
    }
}
