/*
 * Cuts the text of one JSON object into its members, each key and value kept as written, so that
 * one member can change while the others go back byte for byte. A forward scanner checks the
 * grammar: object_member_texts notes its position before and after each key and value and copies
 * what lies between. After a refusal the position stays wherever the scan stopped, so callers give
 * up instead of trying something else. write_member_texts joins the pieces again.
 */
#include "prefs/prefs_members.hpp"

#include <cstdint>
#include <vector>

#include "core/text.hpp"

namespace vondrel {

namespace {

// Answers -1 for any other character, which hex4 turns into a refusal.
int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Reads JSON text one token at a time; every method leaves `pos` after what
// it accepted and answers false on the first byte the grammar refuses.
class Scanner {
public:
    explicit Scanner(std::string_view text) : s_(text) {}

    std::size_t pos() const { return pos_; }
    bool at_end() const { return pos_ == s_.size(); }
    bool peek(char c) const { return pos_ < s_.size() && s_[pos_] == c; }
    bool take(char c) {
        if (!peek(c)) return false;
        ++pos_;
        return true;
    }
    // Rewritten text starts with the brace, so a byte order mark skipped here is not kept.
    void skip_bom() {
        if (s_.substr(pos_).starts_with("\xEF\xBB\xBF")) pos_ += 3;
    }
    void skip_space() {
        while (pos_ < s_.size() &&
               (s_[pos_] == ' ' || s_[pos_] == '\t' || s_[pos_] == '\n' || s_[pos_] == '\r')) {
            ++pos_;
        }
    }

    // A string token; its decoded text goes to `decoded` when given.
    bool string(std::string* decoded) {
        if (!take('"')) return false;
        std::size_t run = pos_;  // start of the bytes copied unchanged
        while (pos_ < s_.size()) {
            // Unsigned, because bytes from 0x80 up could otherwise compare as negative and be
            // refused as control characters.
            unsigned char c = static_cast<unsigned char>(s_[pos_]);
            if (c == '"' || c == '\\') {
                // Quotes and backslashes are ASCII and never occur inside a multi-byte character,
                // so checking run by run cannot split one.
                if (!is_utf8(s_.substr(run, pos_ - run))) return false;
                if (decoded) decoded->append(s_.substr(run, pos_ - run));
                ++pos_;
                if (c == '"') return true;
                if (!escape(decoded)) return false;
                run = pos_;
            } else if (c < 0x20) {
                return false;
            } else {
                ++pos_;
            }
        }
        // The closing quote never came; `decoded` may already hold part of the text.
        return false;
    }

    // Any JSON value, nested as deep as it goes, without recursion.
    bool value() {
        // For [1,{"a":2}] the bracket pushes ']', 1 completes and the comma asks for another
        // value; the brace pushes '}' and its key is read, 2 completes, then '}' and ']' are
        // popped and the empty stack ends the value.
        std::vector<char> open;  // the closing bracket of every open container
        for (;;) {
            skip_space();
            // Stays true for scalars and empty containers; a container with content needs its
            // first value before anything can close.
            bool complete = true;
            if (take('{')) {
                skip_space();
                if (!take('}')) {
                    open.push_back('}');
                    if (!member_key()) return false;
                    complete = false;
                }
            } else if (take('[')) {
                skip_space();
                if (!take(']')) {
                    open.push_back(']');
                    complete = false;
                }
            } else if (!scalar()) {
                return false;
            }
            if (!complete) continue;
            // A value ended: close what it ends, or go on to the next one.
            for (;;) {
                if (open.empty()) return true;
                skip_space();
                if (take(',')) {
                    // A trailing comma is refused: an object must show another key here, and in an
                    // array the closing bracket is no value.
                    if (open.back() == '}' && !member_key()) return false;
                    break;
                }
                if (!take(open.back())) return false;
                open.pop_back();
            }
        }
    }

private:
    // After a backslash.
    bool escape(std::string* decoded) {
        if (at_end()) return false;
        char c = s_[pos_++];
        char plain = 0;
        switch (c) {
            case '"': plain = '"'; break;
            case '\\': plain = '\\'; break;
            case '/': plain = '/'; break;
            case 'b': plain = '\b'; break;
            case 'f': plain = '\f'; break;
            case 'n': plain = '\n'; break;
            case 'r': plain = '\r'; break;
            case 't': plain = '\t'; break;
            case 'u': break;
            default: return false;
        }
        if (plain) {
            if (decoded) *decoded += plain;
            return true;
        }
        auto unit = hex4();
        if (!unit) return false;
        std::uint32_t cp = *unit;
        // A high surrogate followed by an escaped low one is one character.
        if (cp >= 0xD800 && cp < 0xDC00 && s_.substr(pos_).starts_with("\\u")) {
            std::size_t back = pos_;
            pos_ += 2;
            auto low = hex4();
            if (!low) return false;
            if (*low >= 0xDC00 && *low < 0xE000) {
                cp = 0x10000 + ((cp - 0xD800) << 10) + (*low - 0xDC00);
            } else {
                // Not a low surrogate: go back to its backslash, so that string() reads it as an
                // escape of its own.
                pos_ = back;
            }
        }
        if (decoded) append_utf8(*decoded, static_cast<char32_t>(cp));
        return true;
    }

    std::optional<std::uint32_t> hex4() {
        // The position never passes the end, so this subtraction cannot wrap.
        if (s_.size() - pos_ < 4) return std::nullopt;
        std::uint32_t unit = 0;
        for (int k = 0; k < 4; ++k) {
            int d = hex_digit(s_[pos_++]);
            if (d < 0) return std::nullopt;
            unit = unit * 16 + static_cast<std::uint32_t>(d);
        }
        return unit;
    }

    // `"key"` then `:`, inside an object.
    bool member_key() {
        skip_space();
        if (!string(nullptr)) return false;
        skip_space();
        return take(':');
    }

    // What follows the token is left to the caller: in "truex" the word is accepted, and the x
    // then fails where a comma or bracket is due.
    bool scalar() {
        if (peek('"')) return string(nullptr);
        if (peek('-') || (pos_ < s_.size() && is_digit(s_[pos_]))) return number();
        for (std::string_view word : {"true", "false", "null"}) {
            if (s_.substr(pos_).starts_with(word)) {
                pos_ += word.size();
                return true;
            }
        }
        return false;
    }

    bool digits() {
        std::size_t start = pos_;
        while (pos_ < s_.size() && is_digit(s_[pos_])) ++pos_;
        return pos_ > start;
    }

    bool number() {
        take('-');
        // A leading zero stands alone: in "01" the number ends after 0, and the caller refuses the
        // 1.
        if (!take('0') && !digits()) return false;
        if (take('.') && !digits()) return false;
        if (take('e') || take('E')) {
            if (!take('+')) take('-');
            if (!digits()) return false;
        }
        return true;
    }

    // A view only: the text has to outlive the scanner.
    std::string_view s_;
    std::size_t pos_ = 0;
};

}  // namespace

std::optional<MemberTexts> object_member_texts(std::string_view text) {
    Scanner in(text);
    in.skip_bom();
    in.skip_space();
    if (!in.take('{')) return std::nullopt;
    MemberTexts members;
    in.skip_space();
    if (!in.take('}')) {
        for (;;) {
            in.skip_space();
            std::size_t key_start = in.pos();
            std::string key;
            if (!in.string(&key)) return std::nullopt;
            std::size_t key_end = in.pos();
            in.skip_space();
            if (!in.take(':')) return std::nullopt;
            in.skip_space();
            std::size_t value_start = in.pos();
            if (!in.value()) return std::nullopt;
            members.insert_or_assign(std::move(key),
                                     MemberText{std::string(text.substr(key_start, key_end - key_start)),
                                                std::string(text.substr(value_start, in.pos() - value_start))});
            in.skip_space();
            if (in.take(',')) continue;
            if (in.take('}')) break;
            return std::nullopt;
        }
    }
    in.skip_space();
    // Anything but white space after the closing brace rejects the whole text.
    if (!in.at_end()) return std::nullopt;
    return members;
}

// No space is skipped at either end: the token must run exactly from quote to quote.
std::optional<std::string> json_string_text(std::string_view token) {
    Scanner in(token);
    std::string decoded;
    if (!in.string(&decoded) || !in.at_end()) return std::nullopt;
    return decoded;
}

// Keys and values go out unescaped, so they must already be valid JSON tokens, as
// object_member_texts returns them.
std::string write_member_texts(const MemberTexts& members) {
    if (members.empty()) return "{}";
    std::string out = "{";
    // The first member follows a bare line break, later ones a comma too, so none trails the last.
    const char* separator = "\n";
    for (const auto& [name, member] : members) {
        out += separator;
        out += "  ";
        out += member.key;
        out += ": ";
        out += member.value;
        separator = ",\n";
    }
    out += "\n}";
    return out;
}

}  // namespace vondrel
