// Feeds arbitrary bytes to the uv output path: the line splitter (with a
// small bound so that over-long lines are exercised), the lossy decoding,
// the line rules and the JSON form of the record.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "bootstrap/uv_lines.hpp"
#include "core/text.hpp"

using namespace vondrel;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    // The first byte picks the line bound and the chunk size of the reads.
    const std::size_t max_line = 1 + data[0] % 64;
    const std::size_t chunk = 1 + (data[0] >> 6) * 7;
    std::string_view input(reinterpret_cast<const char*>(data) + 1, size - 1);

    LineSplitter splitter(max_line);
    SetupLog log(256, 12);
    Progress p;
    p.first_setup = (data[0] & 1) != 0;
    std::vector<std::string> lines;
    auto take = [&] {
        for (auto& raw : lines) {
            if (raw.size() > max_line) __builtin_trap();
            std::string line = utf8_lossy(raw);
            apply_uv_line(p, line, Clock::time_point{});
            log.append(std::move(line));
        }
        lines.clear();
    };
    for (std::size_t at = 0; at < input.size(); at += chunk) {
        splitter.feed(input.substr(at, chunk), lines);
        take();
    }
    splitter.finish(lines);
    take();

    if (!is_utf8(p.detail) || !is_utf8(log.text())) __builtin_trap();
    (void)p.to_json(Clock::time_point{}).dump();
    (void)parse_size(input);
    return 0;
}
