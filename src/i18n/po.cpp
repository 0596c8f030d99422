#include "i18n/po.hpp"

#include <algorithm>
#include <optional>

#include "core/text.hpp"

namespace vondrel {

namespace {

// Appends the decoded value of the quoted `text` to `out`. False, with `out`
// filled up to `limit` and the rest left undecoded, when the value does not
// fit.
bool append_unquoted(std::string& out, std::string_view text, std::size_t limit) {
    text = trim(text);
    if (text.size() < 2 || text.front() != '"' || text.back() != '"') return true;
    std::string_view body = text.substr(1, text.size() - 2);
    if (out.size() > limit) return false;
    auto room = [&](std::size_t more) { return more <= limit - out.size(); };
    for (;;) {
        std::size_t slash = body.find('\\');
        std::string_view plain = body.substr(0, slash);
        if (!room(plain.size())) {
            out.append(plain.substr(0, limit - out.size()));
            return false;
        }
        out.append(plain);
        if (slash == std::string_view::npos) return true;
        // A backslash right before the closing quote is dropped.
        if (slash + 1 == body.size()) return true;
        if (!room(1)) return false;
        switch (char escaped = body[slash + 1]) {
            case 'n': out += '\n'; break;
            case 't': out += '\t'; break;
            default: out += escaped; break;
        }
        body.remove_prefix(slash + 2);
    }
}

}  // namespace

std::string unquote(std::string_view text) {
    std::string out;
    (void)append_unquoted(out, text, std::string::npos);
    return out;
}

namespace {

class PoReader {
public:
    explicit PoReader(std::vector<std::string>* too_long) : too_long_(too_long) {}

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
            if (field_ == Field::Msgstr) append(msgstr_, line);
            else if (field_ == Field::Msgid && msgid_) append(*msgid_, line);
        } else if (line.starts_with("msgid_plural ")) {
            skip_ = true;
            field_ = Field::None;
        } else if (line.starts_with("msgid ")) {
            if (msgid_) {
                finish();
                msgstr_.clear();
                fuzzy_ = skip_ = too_long_entry_ = false;
            }
            msgid_.emplace();
            append(*msgid_, line.substr(6));
            field_ = Field::Msgid;
        } else if (line.starts_with("msgstr ")) {
            msgstr_.clear();
            append(msgstr_, line.substr(7));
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

    // The beginning of a too long entry's msgid that is reported.
    static constexpr std::size_t kReportedId = 60;

    // Once a text of the entry is too long, nothing more of it is kept.
    void append(std::string& text, std::string_view quoted) {
        if (too_long_entry_) return;
        if (!append_unquoted(text, quoted, kMaxPoText)) {
            too_long_entry_ = true;
            msgstr_.clear();
            msgstr_.shrink_to_fit();
        }
    }

    // Takes the current msgid and keeps the entry when it is a plain,
    // translated, settled one of a sane length.
    void finish() {
        std::string id = std::move(*msgid_);
        msgid_.reset();
        if (too_long_entry_ && !id.empty() && !fuzzy_ && !skip_) report(id);
        if (id.empty() || msgstr_.empty() || fuzzy_ || skip_ || too_long_entry_) return;
        // Every caller empties the msgstr right after finishing.
        table_.insert_or_assign(std::move(id), std::move(msgstr_));
        msgstr_.clear();
    }

    void report(const std::string& id) {
        if (!too_long_) return;
        std::size_t cut = std::min(id.size(), kReportedId);
        // Never half a character.
        while (cut < id.size() && cut > 0 && (static_cast<unsigned char>(id[cut]) & 0xC0) == 0x80) --cut;
        too_long_->push_back(id.substr(0, cut));
    }

    void reset_entry() {
        msgstr_.clear();
        field_ = Field::None;
        fuzzy_ = skip_ = too_long_entry_ = false;
    }

    std::vector<std::string>* too_long_;
    std::optional<std::string> msgid_;
    std::string msgstr_;
    bool fuzzy_ = false;
    bool skip_ = false;
    bool too_long_entry_ = false;
    Field field_ = Field::None;
    MessageTable table_;
};

}  // namespace

MessageTable parse_po(std::string_view text, std::vector<std::string>* too_long) {
    PoReader reader(too_long);
    while (!text.empty()) {
        std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        if (line.ends_with('\r')) line.remove_suffix(1);
        reader.line(trim(line));
        if (end == std::string_view::npos) break;
        text.remove_prefix(end + 1);
    }
    return reader.end();
}

}  // namespace vondrel
