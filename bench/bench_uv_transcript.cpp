// Scale of the start-up record: a 100,000-line uv transcript through the
// line splitter, the line rules under the Startup lock and the setup log, the
// way the sync thread reads uv (8 KiB reads); then the progress JSON the page
// polls, with the 1,000 downloads the transcript announced.
// Prints lines per second, the longest hold of the Startup lock and the JSON
// time and size. Goal: the lock is never held long enough to delay a poll
// (well under a millisecond).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "bootstrap/progress.hpp"
#include "bootstrap/uv_lines.hpp"
#include "core/text.hpp"

using namespace vondrel;
using Steady = std::chrono::steady_clock;

namespace {

constexpr int kLines = 100000;
constexpr int kDownloads = 1000;

// A transcript shaped like a large first setup: Python, 1,000 package
// downloads each announced and finished, then the package list and its
// installation; the rest is the lines uv prints in between.
std::string transcript() {
    std::string out;
    int lines = 0;
    auto say = [&](const std::string& line) {
        out += line;
        out += '\n';
        ++lines;
    };
    say("Using CPython 3.12.8");
    say("Downloading cpython-3.12.8-linux-x86_64-gnu (32.0MiB)");
    say("Downloaded cpython-3.12.8-linux-x86_64-gnu");
    say("Resolved 1042 packages in 1.21s");
    for (int i = 0; i < kDownloads; ++i) {
        say("Downloading package-" + std::to_string(i) + " (" + std::to_string(1 + i % 900) + "." +
            std::to_string(i % 10) + "MiB)");
    }
    for (int i = 0; i < kDownloads; ++i) say("Downloaded package-" + std::to_string(i));
    say("Prepared 1042 packages in 3m 12s");
    while (lines < kLines - 2) {
        say(" + package-" + std::to_string(lines % kDownloads) + "==1." + std::to_string(lines % 97) + ".0");
    }
    say("Installed 1042 packages in 41.20s");
    say("Bytecode compiled 61234 files in 12.31s");
    return out;
}

double ms(Steady::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

}  // namespace

int main() {
    const std::string text = transcript();
    Startup startup;
    startup.with([](Progress& p) { p.first_setup = true; });
    SetupLog log;
    LineSplitter splitter;
    std::vector<std::string> lines;
    std::vector<Steady::duration> holds;
    holds.reserve(kLines);
    std::size_t count = 0;

    const auto start = Steady::now();
    for (std::size_t at = 0; at < text.size(); at += 8192) {
        splitter.feed(std::string_view(text).substr(at, 8192), lines);
        for (auto& raw : lines) {
            std::string line = utf8_lossy(raw);
            const auto locked = Steady::now();
            startup.with([&](Progress& p) { apply_uv_line(p, line); });
            holds.push_back(Steady::now() - locked);
            log.append(std::move(line));
            ++count;
        }
        lines.clear();
    }
    splitter.finish(lines);
    const auto took = Steady::now() - start;

    std::size_t downloads = 0;
    std::string json;
    Steady::duration json_took = Steady::duration::max();
    for (int i = 0; i < 5; ++i) {
        const auto t = Steady::now();
        json = startup.with([&](const Progress& p) {
            downloads = p.downloads.size();
            return p.to_json().dump();
        });
        json_took = std::min(json_took, Steady::now() - t);
    }

    std::sort(holds.begin(), holds.end());
    // The longest hold on a busy machine is mostly the thread being preempted
    // while it holds the lock; the 99.9th percentile shows the rules' own cost.
    std::printf("uv transcript: %zu lines in %.1f ms, %.0f lines/s; Startup lock hold p99.9 %.3f ms, longest %.3f ms\n",
                count, ms(took), count / (ms(took) / 1000.0), ms(holds[holds.size() * 999 / 1000]),
                ms(holds.back()));
    std::printf("progress JSON with %zu downloads: %.3f ms under the lock (best of 5), %zu bytes\n", downloads,
                ms(json_took), json.size());
    return 0;
}
