#include "core/stored_origins.hpp"

#include <charconv>
#include <system_error>

#include "core/files.hpp"

namespace vondrel {

namespace {

namespace fs = std::filesystem;

constexpr std::string_view kEditorPrefix = "http_127.0.0.1_";

// Reads the serialized form of one security origin: for the protocol and
// the host a 32-bit little-endian length and a byte saying the characters are
// 8-bit, then the characters; then a byte saying whether a port follows and
// the port as a 16-bit little-endian number.
class OriginReader {
public:
    explicit OriginReader(std::string_view bytes) : bytes_(bytes) {}

    std::optional<StoredOrigin> origin() {
        StoredOrigin o;
        auto protocol = text();
        auto host = protocol ? text() : std::nullopt;
        auto has_port = host ? byte() : std::nullopt;
        if (!has_port || *has_port > 1) return std::nullopt;
        o.protocol = *protocol;
        o.host = *host;
        if (*has_port) {
            auto low = byte(), high = low ? byte() : std::nullopt;
            if (!high) return std::nullopt;
            o.port = static_cast<std::uint16_t>(*low | (*high << 8));
        }
        return o;
    }
    bool at_end() const { return at_ == bytes_.size(); }

private:
    std::optional<unsigned> byte() {
        if (at_ >= bytes_.size()) return std::nullopt;
        return static_cast<unsigned char>(bytes_[at_++]);
    }
    std::optional<std::string> text() {
        std::uint32_t length = 0;
        for (int i = 0; i < 4; ++i) {
            auto b = byte();
            if (!b) return std::nullopt;
            length |= *b << (8 * i);
        }
        auto eight_bit = byte();
        // Only 8-bit text is read; a 16-bit host is no editor origin anyway.
        if (!eight_bit || *eight_bit != 1 || length > 1024 || bytes_.size() - at_ < length) return std::nullopt;
        std::string out(bytes_.substr(at_, length));
        at_ += length;
        return out;
    }

    std::string_view bytes_;
    std::size_t at_ = 0;
};

// The port of an editor origin's name in WebKit's file naming
// ("http_127.0.0.1_<port>" with an optional ending), or nothing.
std::optional<std::uint16_t> editor_port_of(std::string_view name, std::string_view ending) {
    if (!name.starts_with(kEditorPrefix) || !name.ends_with(ending)) return std::nullopt;
    name.remove_prefix(kEditorPrefix.size());
    name.remove_suffix(ending.size());
    unsigned port = 0;
    auto [end, error] = std::from_chars(name.data(), name.data() + name.size(), port);
    if (name.empty() || error != std::errc() || end != name.data() + name.size() || port > 65535) {
        return std::nullopt;
    }
    return static_cast<std::uint16_t>(port);
}

// The newest modification time of `path`, or for a folder of the files in
// it (a folder's own time changes when anything is only looked up there).
fs::file_time_type newest_change(const fs::path& path) {
    std::error_code ec;
    if (!fs::is_directory(fs::symlink_status(path, ec))) {
        auto when = fs::last_write_time(path, ec);
        return ec ? fs::file_time_type::min() : when;
    }
    auto newest = fs::file_time_type::min();
    for (fs::recursive_directory_iterator it(path, ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code one;
        if (!it->is_regular_file(one)) continue;
        auto when = fs::last_write_time(it->path(), one);
        if (!one && when > newest) newest = when;
    }
    return newest;
}

void add(std::vector<EditorData>& out, std::uint16_t port, const fs::path& path) {
    out.push_back(EditorData{port, path, newest_change(path)});
}

void find_local_storage(const fs::path& folder, std::vector<EditorData>& out) {
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(folder, ec)) {
        const std::string name = entry.path().filename().string();
        for (std::string_view ending : {".localstorage", ".localstorage-wal", ".localstorage-shm"}) {
            if (auto port = editor_port_of(name, ending)) add(out, *port, entry.path());
        }
    }
}

void find_indexed_db(const fs::path& folder, std::vector<EditorData>& out) {
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(folder, ec)) {
        if (auto port = editor_port_of(entry.path().filename().string(), "")) add(out, *port, entry.path());
    }
}

// storage/<top origin hash>/<origin hash>/, each with an "origin" file; what
// lies under an editor page (its frames included) counts as the editor's.
void find_origin_storage(const fs::path& folder, std::vector<EditorData>& out) {
    std::error_code ec;
    for (const auto& top : fs::directory_iterator(folder, ec)) {
        if (!top.is_directory(ec)) continue;
        std::error_code inner_ec;
        for (const auto& one : fs::directory_iterator(top.path(), inner_ec)) {
            auto bytes = read_file(one.path() / "origin");
            if (!bytes) continue;
            auto origins = parse_origin_file(*bytes);
            if (!origins) continue;
            const StoredOrigin& page = origins->first;
            if (page.protocol == "http" && page.host == "127.0.0.1" && page.port) add(out, *page.port, one.path());
        }
    }
}

}  // namespace

std::optional<std::pair<StoredOrigin, StoredOrigin>> parse_origin_file(std::string_view bytes) {
    OriginReader reader(bytes);
    auto top = reader.origin();
    auto origin = top ? reader.origin() : std::nullopt;
    if (!origin || !reader.at_end()) return std::nullopt;
    return std::pair{*top, *origin};
}

std::vector<EditorData> stored_editor_data(const fs::path& web_data) {
    std::vector<EditorData> out;
    find_local_storage(web_data / "localstorage", out);
    find_indexed_db(web_data / "databases" / "indexeddb", out);
    find_indexed_db(web_data / "databases" / "indexeddb" / "v1", out);
    find_origin_storage(web_data / "storage", out);
    return out;
}

std::optional<std::uint16_t> last_used_editor_port(const fs::path& web_data) {
    const auto all = stored_editor_data(web_data);
    const EditorData* last = nullptr;
    for (const auto& data : all) {
        if (!last || data.used > last->used) last = &data;
    }
    return last ? std::optional(last->port) : std::nullopt;
}

}  // namespace vondrel
