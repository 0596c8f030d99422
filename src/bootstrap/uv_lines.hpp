#pragma once
// What the shell reads from uv's standard error: the byte stream cut into
// lines, each line's effect on the progress record, and a bounded copy of the
// output for setup.log. All pure: no I/O, no locks.
#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

#include "bootstrap/progress.hpp"

namespace vondrel {

// Bytes of a uv size text such as "846.0MiB" or "12.0 MiB" (GiB, MiB, KiB
// or B; a blank before the unit is fine). 0 when no unit applies or the
// number does not parse; saturates at the largest 64-bit value.
std::uint64_t parse_size(std::string_view text);

// Applies one line of uv's standard error (already decoded as UTF-8) to the
// record. Callers hold the Startup lock.
void apply_uv_line(Progress& p, std::string_view line, Clock::time_point now = Clock::now());

// Cuts a byte stream into lines at line feeds, dropping a carriage return
// right before the line feed. A line longer than `max_line` bytes keeps its
// first `max_line` bytes; the rest up to the next line feed is discarded, so
// output without line feeds never grows memory past that bound.
class LineSplitter {
public:
    static constexpr std::size_t kMaxLine = 64 * 1024;

    explicit LineSplitter(std::size_t max_line = kMaxLine) : max_line_(max_line) {}

    // Appends every line completed by `bytes` to `lines`.
    void feed(std::string_view bytes, std::vector<std::string>& lines);
    // At the end of the output: the last line when it had no line feed.
    void finish(std::vector<std::string>& lines);

private:
    std::size_t max_line_;
    std::string pending_;     // at most max_line_ bytes of the current line
    bool overflowed_ = false;  // the current line had more bytes than that
    bool last_cr_ = false;     // its latest byte was a carriage return
};

// The in-memory setup log. It keeps the newest lines up to `max_bytes`
// (never fewer than `keep_lines`, the lines a failure message shows) and
// counts the older lines it had to let go.
class SetupLog {
public:
    static constexpr std::size_t kMaxBytes = 4 * 1024 * 1024;
    static constexpr std::size_t kKeepLines = 12;

    explicit SetupLog(std::size_t max_bytes = kMaxBytes, std::size_t keep_lines = kKeepLines)
        : max_bytes_(max_bytes), keep_lines_(keep_lines) {}

    void append(std::string line);
    // Every kept line followed by a line feed; when lines were let go, a
    // first line says how many.
    std::string text() const;
    // The last `n` lines (fewer when the log is shorter) joined with line feeds.
    std::string tail(std::size_t n) const;
    std::size_t dropped() const { return dropped_; }
    std::size_t size() const { return lines_.size(); }

private:
    std::size_t max_bytes_;
    std::size_t keep_lines_;
    std::deque<std::string> lines_;
    std::size_t bytes_ = 0;
    std::size_t dropped_ = 0;
};

}  // namespace vondrel
