/*
 * Pins the exact JSON of a progress record and the rules by which it moves from step to step.
 * Times are passed in as offsets from the fixed point t0, so durations are exact and no test has
 * to wait. A step's duration is recorded when a later step replaces it, and the current step's
 * time is worked out when the JSON is made.
 */
#include <gtest/gtest.h>

#include "app/progress.hpp"

using namespace vondrel;
using namespace std::chrono_literals;

namespace {

const Clock::time_point t0 = Clock::time_point(100s);

}  // namespace

TEST(ProgressJson, FreshRecordHasItsKeysInByteOrder) {
    Progress p;
    // dump() writes the keys in the object's order, so this checks both.
    EXPECT_EQ(p.to_json(t0).dump(),
              R"({"detail":"","downloads":[],"elapsed_ms":0,"error":null,"gpu":false,"hint":null,)"
              R"("low_space":null,"python":null,"received":0,"setup":null,"step":"","step_ms":0,"took_ms":{}})");
}

TEST(ProgressJson, CarriesEveryFieldWithSortedNestedObjects) {
    Progress p;
    p.started = t0;
    p.advance("check", t0 + 10ms);
    p.advance("python", t0 + 1510ms);
    p.setup = true;
    p.python = Download{"cpython-3.12", 20237516, true};
    // torch stays ahead of numpy in the output: keys are sorted, but the list keeps its order.
    p.downloads = {{"torch", 887095296, false}, {"numpy", 5, true}};
    // The largest unsigned 64-bit value, which must come out neither negative nor rounded as a
    // floating-point number would be.
    p.received = 18446744073709551615ull;
    p.gpu = true;
    p.detail = "Resolved 57 packages";
    p.error = "boom";
    p.hint = "Check the network.";
    // At 2000 ms, python has run since 1510, which gives a step_ms of 490; check ran from 10 to
    // 1510, which gives 1500.
    EXPECT_EQ(p.to_json(t0 + 2000ms).dump(),
              R"({"detail":"Resolved 57 packages","downloads":[{"bytes":887095296,"done":false,)"
              R"("name":"torch"},{"bytes":5,"done":true,"name":"numpy"}],"elapsed_ms":2000,)"
              R"("error":"boom","gpu":true,"hint":"Check the network.","low_space":null,)"
              R"("python":{"bytes":20237516,"done":true,)"
              R"("name":"cpython-3.12"},"received":18446744073709551615,"setup":true,)"
              R"("step":"python","step_ms":490,"took_ms":{"check":1500}})");
}

TEST(ProgressJson, MillisecondsAreRoundedDown) {
    Progress p;
    p.started = t0;
    p.advance("check", t0);
    // One nanosecond short of two seconds, so rounding to the nearest would give 2000.
    auto j = p.to_json(t0 + 1999999999ns);
    EXPECT_EQ(j["elapsed_ms"], 1999);
    EXPECT_EQ(j["step_ms"], 1999);
    EXPECT_EQ(whole_ms(999999ns), 0u);
    // A negative duration becomes 0 instead of wrapping round to a huge unsigned number.
    EXPECT_EQ(whole_ms(-5ms), 0u);
    EXPECT_EQ(whole_ms(61s + 7ms), 61007u);
}

TEST(ProgressAdvance, MovesOnlyForwardAndRecordsEachStepLeft) {
    Progress p;
    p.advance("check", t0);
    EXPECT_TRUE(p.took.empty()) << "the first step records nothing";
    // The order of the cases matters, as each one starts from the state the earlier ones left.
    struct Case {
        const char* step;
        bool moves;
    } cases[] = {
        {"check", false},     // same step
        {"nonsense", false},  // no step
        {"", false},          // no step
        {"Download", false},  // no step: names are exact
        {"download", true},   // later step
        {"python", false},    // earlier step
        {"engine", true},     // skips install
        {"install", false},   // earlier step
    };
    auto now = t0;
    for (const auto& c : cases) {
        now += 1s;
        Progress before = p;
        p.advance(c.step, now);
        if (c.moves) {
            EXPECT_EQ(p.step, c.step);
            EXPECT_EQ(p.step_started, now);
            ASSERT_EQ(p.took.size(), before.took.size() + 1);
            EXPECT_EQ(p.took.back().first, before.step);
            EXPECT_EQ(p.took.back().second, now - *before.step_started);
        } else {
            EXPECT_EQ(p.step, before.step) << c.step;
            EXPECT_EQ(p.step_started, before.step_started) << c.step;
            EXPECT_EQ(p.took.size(), before.took.size()) << c.step;
        }
    }
    auto took = p.to_json(now)["took_ms"];
    // Refused moves still cost a second each: check lasts until the fifth case, 5000 ms, and
    // download from the fifth to the seventh, 2000 ms.
    EXPECT_EQ(took.dump(), R"({"check":5000,"download":2000})");
}

// Steps that were skipped get no entry at all, not one of zero.
TEST(ProgressAdvance, CheckStraightToEngineLeavesOnlyCheck) {
    Progress p;
    p.advance("check", t0);
    p.advance("engine", t0 + 250ms);
    EXPECT_EQ(p.to_json(t0 + 300ms)["took_ms"].dump(), R"({"check":250})");
}

TEST(ProgressSteps, RanksFollowTheFixedOrder) {
    EXPECT_EQ(step_rank("check"), 0);
    EXPECT_EQ(step_rank("python"), 1);
    EXPECT_EQ(step_rank("download"), 2);
    EXPECT_EQ(step_rank("install"), 3);
    EXPECT_EQ(step_rank("engine"), 4);
    // Names must match exactly, even to a trailing space. An unknown name has no rank, which keeps
    // it apart from the rank 0 of check.
    EXPECT_EQ(step_rank("engine "), std::nullopt);
    EXPECT_EQ(step_rank(""), std::nullopt);
}
