#include "i18n/po.hpp"

#include <optional>

#include "i18n/text.hpp"

namespace vondrel {

std::string unquote(std::string_view text) {
    text = trim_space(text);
    if (text.size() < 2 || text.front() != '"' || text.back() != '"') return {};
    std::string_view body = text.substr(1, text.size() - 2);
    std::string out;
    out.reserve(body.size());
    for (;;) {
        std::size_t slash = body.find('\\');
        out.append(body.substr(0, slash));
        if (slash == std::string_view::npos) break;
        // A backslash right before the closing quote is dropped.
        if (slash + 1 == body.size()) break;
        switch (char escaped = body[slash + 1]) {
            case 'n': out += '\n'; break;
            case 't': out += '\t'; break;
            default: out += escaped; break;
        }
        body.remove_prefix(slash + 2);
    }
    return out;
}

namespace {

class PoReader {
public:
    void line(std::string_view line) {
        if (line.empty()) {
            if (msgid_) finish();
            reset_entry();
        } else if (line.front() == '#') {
            if (msgid_) {
                finish();
                reset_entry();
            }
            if (line.starts_with("#,")) {
                fuzzy_ = line.substr(2).find("fuzzy") != std::string_view::npos;
            }
        } else if (line.front() == '"') {
            if (field_ == Field::Msgstr) msgstr_ += unquote(line);
            else if (field_ == Field::Msgid && msgid_) *msgid_ += unquote(line);
        } else if (line.starts_with("msgid_plural ")) {
            skip_ = true;
            field_ = Field::None;
        } else if (line.starts_with("msgid ")) {
            if (msgid_) {
                finish();
                msgstr_.clear();
                fuzzy_ = skip_ = false;
            }
            msgid_ = unquote(line.substr(6));
            field_ = Field::Msgid;
        } else if (line.starts_with("msgstr ")) {
            msgstr_ = unquote(line.substr(7));
            field_ = Field::Msgstr;
        } else if (line.starts_with("msgctxt ") || line.starts_with("msgstr[")) {
            skip_ = true;
            field_ = Field::None;
        }
    }

    MessageTable end() {
        if (msgid_) finish();
        return std::move(table_);
    }

private:
    enum class Field { None, Msgid, Msgstr };

    // Takes the current msgid and keeps the entry when it is a plain,
    // translated, settled one.
    void finish() {
        std::string id = std::move(*msgid_);
        msgid_.reset();
        if (id.empty() || msgstr_.empty() || fuzzy_ || skip_) return;
        // Every caller empties the msgstr right after finishing.
        table_.insert_or_assign(std::move(id), std::move(msgstr_));
        msgstr_.clear();
    }

    void reset_entry() {
        msgstr_.clear();
        field_ = Field::None;
        fuzzy_ = skip_ = false;
    }

    std::optional<std::string> msgid_;
    std::string msgstr_;
    bool fuzzy_ = false;
    bool skip_ = false;
    Field field_ = Field::None;
    MessageTable table_;
};

}  // namespace

MessageTable parse_po(std::string_view text) {
    PoReader reader;
    while (!text.empty()) {
        std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        if (line.ends_with('\r')) line.remove_suffix(1);
        reader.line(trim_space(line));
        if (end == std::string_view::npos) break;
        text.remove_prefix(end + 1);
    }
    return reader.end();
}

}  // namespace vondrel
