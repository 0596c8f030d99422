#include "bootstrap/uv_lines.hpp"

#include <charconv>
#include <cmath>
#include <limits>
#include <optional>

#include "core/text.hpp"

namespace vondrel {

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// A decimal floating-point number: optional sign, digits with an optional
// point (at least one digit), optional exponent; or inf, infinity, nan.
// Independent of the process locale.
std::optional<double> parse_decimal(std::string_view s) {
    bool negative = false;
    if (!s.empty() && (s[0] == '+' || s[0] == '-')) {
        negative = s[0] == '-';
        s.remove_prefix(1);
    }
    if (equals_ignoring_case(s, "inf") || equals_ignoring_case(s, "infinity")) {
        return negative ? -HUGE_VAL : HUGE_VAL;
    }
    if (equals_ignoring_case(s, "nan")) return std::numeric_limits<double>::quiet_NaN();

    // Check the shape and note the decimal magnitude, for out-of-range values.
    std::size_t i = 0, digits = 0;
    long magnitude = 0;  // position of the first significant digit
    bool significant = false, after_point = false;
    for (; i < s.size(); ++i) {
        char c = s[i];
        if (c == '.' && !after_point) {
            after_point = true;
        } else if (is_digit(c)) {
            ++digits;
            if (!after_point && (significant || c != '0')) significant = true, ++magnitude;
            if (after_point && !significant) {
                if (c == '0') --magnitude;
                else significant = true;
            }
        } else {
            break;
        }
    }
    if (digits == 0) return std::nullopt;
    long exponent = 0;
    if (i < s.size()) {
        if (s[i] != 'e' && s[i] != 'E') return std::nullopt;
        std::size_t j = i + 1;
        bool exp_negative = false;
        if (j < s.size() && (s[j] == '+' || s[j] == '-')) exp_negative = s[j++] == '-';
        if (j == s.size()) return std::nullopt;
        for (; j < s.size(); ++j) {
            if (!is_digit(s[j])) return std::nullopt;
            if (exponent < 100000) exponent = exponent * 10 + (s[j] - '0');
        }
        if (exp_negative) exponent = -exponent;
    }

    double value = 0;
    auto [ptr, ec] = std::from_chars(s.data(), s.data() + s.size(), value,
                                     std::chars_format::general);
    if (ec == std::errc::result_out_of_range) {
        value = (significant && magnitude + exponent > 0) ? HUGE_VAL : 0.0;
    } else if (ec != std::errc() || ptr != s.data() + s.size()) {
        return std::nullopt;
    }
    return negative ? -value : value;
}

// Truncation toward zero into 64 bits: negative and NaN give 0, too large
// gives the largest value.
std::uint64_t saturate(double value) {
    if (!(value > 0)) return 0;
    constexpr double limit = 18446744073709551616.0;  // 2^64
    if (value >= limit) return std::numeric_limits<std::uint64_t>::max();
    return static_cast<std::uint64_t>(value);
}

struct Unit {
    std::string_view suffix;
    double factor;
};
constexpr Unit kUnits[] = {
    {"GiB", 1073741824.0}, {"MiB", 1048576.0}, {"KiB", 1024.0}, {"B", 1.0}};

// Marks a download finished whose name matches: the Python download first,
// then the first package download of that name. With `unfinished_only`,
// entries already done do not match.
bool mark_done(Progress& p, std::string_view name, bool unfinished_only) {
    if (p.python && p.python->name == name && !(unfinished_only && p.python->done)) {
        p.python->done = true;
        return true;
    }
    for (auto& d : p.downloads) {
        if (d.name == name && !(unfinished_only && d.done)) {
            d.done = true;
            return true;
        }
    }
    return false;
}

void announce(Progress& p, std::string_view rest, Clock::time_point now) {
    // uv 0.7.0 to 0.9.10 reported a finished download as a second
    // "Downloading <name>" without a size. A line whose whole rest is the
    // name of a download announced earlier and not yet done is read as that
    // completion; a real announcement carries a size or names a new package.
    if (mark_done(p, rest, /*unfinished_only=*/true)) return;

    std::string_view name = rest;
    std::uint64_t bytes = 0;
    if (auto open = rest.rfind(" ("); open != std::string_view::npos) {
        name = rest.substr(0, open);
        std::string_view size = rest.substr(open + 2);
        while (!size.empty() && size.back() == ')') size.remove_suffix(1);
        bytes = parse_size(size);
    }
    if (!p.setup) p.setup = p.first_setup;
    if (name.starts_with("cpython-")) {
        p.advance("python", now);
        p.python = Download{std::string(name), bytes, false};
    } else {
        p.advance("download", now);
        p.downloads.push_back(Download{std::string(name), bytes, false});
    }
}

}  // namespace

std::uint64_t parse_size(std::string_view text) {
    for (const auto& unit : kUnits) {
        if (!text.ends_with(unit.suffix)) continue;
        auto number = parse_decimal(trim(text.substr(0, text.size() - unit.suffix.size())));
        if (!number) continue;
        return saturate(*number * unit.factor);
    }
    return 0;
}

void apply_uv_line(Progress& p, std::string_view line, Clock::time_point now) {
    const std::string_view t = trim(line);
    auto rest_after = [&](std::string_view prefix) { return t.substr(prefix.size()); };

    if (t.starts_with("Downloading ")) {
        announce(p, rest_after("Downloading "), now);
    } else if (t.starts_with("Downloaded ")) {
        mark_done(p, rest_after("Downloaded "), /*unfinished_only=*/false);
    } else if (t.starts_with("Prepared ")) {
        if (!p.setup) p.setup = p.first_setup;
        p.advance("install", now);
        std::string_view rest = rest_after("Prepared ");
        p.detail = "Installing " + std::string(rest.substr(0, rest.find(" in ")));
    } else if (t.starts_with("Installed ")) {
        p.detail = "Compiling the Python files";
    } else if (t.starts_with("Uninstalled ") || t.starts_with("Bytecode compiled ")) {
        // Summaries with nothing to show.
    } else if (t.empty() || t.starts_with('+') || t.starts_with('-')) {
        // The package change list.
    } else {
        p.detail = std::string(t);
    }
}

// --- LineSplitter ---

void LineSplitter::feed(std::string_view bytes, std::vector<std::string>& lines) {
    while (!bytes.empty()) {
        std::size_t lf = bytes.find('\n');
        std::string_view piece = bytes.substr(0, lf);
        if (!piece.empty()) {
            last_cr_ = piece.back() == '\r';
            std::size_t room = max_line_ - pending_.size();
            if (piece.size() > room) overflowed_ = true;
            pending_.append(piece.substr(0, room));
        }
        if (lf == std::string_view::npos) return;
        // Drop the carriage return of a CRLF pair when it was kept; beyond
        // the bound it was discarded with the rest.
        if (last_cr_ && !overflowed_) pending_.pop_back();
        lines.push_back(std::move(pending_));
        pending_.clear();
        overflowed_ = false;
        last_cr_ = false;
        bytes.remove_prefix(lf + 1);
    }
}

void LineSplitter::finish(std::vector<std::string>& lines) {
    if (!pending_.empty() || overflowed_) lines.push_back(std::move(pending_));
    pending_.clear();
    overflowed_ = false;
    last_cr_ = false;
}

// --- SetupLog ---

void SetupLog::append(std::string line) {
    bytes_ += line.size() + 1;
    lines_.push_back(std::move(line));
    while (bytes_ > max_bytes_ && lines_.size() > keep_lines_) {
        bytes_ -= lines_.front().size() + 1;
        lines_.pop_front();
        ++dropped_;
    }
}

std::string SetupLog::text() const {
    std::string out;
    if (dropped_ > 0) {
        out += '[';
        out += std::to_string(dropped_);
        out += " earlier lines not kept]\n";
    }
    out.reserve(out.size() + bytes_);
    for (const auto& line : lines_) {
        out += line;
        out += '\n';
    }
    return out;
}

std::string SetupLog::tail(std::size_t n) const {
    std::size_t from = lines_.size() > n ? lines_.size() - n : 0;
    std::string out;
    for (std::size_t i = from; i < lines_.size(); ++i) {
        if (i > from) out += '\n';
        out += lines_[i];
    }
    return out;
}

}  // namespace vondrel
