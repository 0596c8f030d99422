#pragma once
// Bridge round trips seen from the native side: a page that makes its calls
// one after another sends call i+1 as soon as the answer to call i arrived,
// so the time between two arrivals is one whole round trip (answer, page
// script, next request), measured with the monotonic clock.
#include <time.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

inline long long monotonic_ns() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<long long>(ts.tv_sec) * 1000000000LL + ts.tv_nsec;
}

// {"p50":…,"p99":…,"calls":…} in milliseconds over the gaps between the
// arrivals of the measured calls (those the page marked with "bench"; the
// setup page's own polls in between are not counted).
inline std::string round_trip_summary(const std::vector<long long>& arrivals) {
    std::vector<double> gaps;
    for (std::size_t i = 1; i < arrivals.size(); ++i) gaps.push_back((arrivals[i] - arrivals[i - 1]) / 1e6);
    if (gaps.empty()) return "{}";
    std::sort(gaps.begin(), gaps.end());
    auto at = [&](double q) { return gaps[std::min(gaps.size() - 1, static_cast<std::size_t>(q * gaps.size()))]; };
    char out[128];
    std::snprintf(out, sizeof out, "{\"p50\":%.3f,\"p99\":%.3f,\"calls\":%zu}", at(0.5), at(0.99), gaps.size());
    return out;
}
