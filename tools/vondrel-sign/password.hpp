#pragma once
// The secret key's password: from VONDREL_SIGN_PASSWORD, or typed at the
// terminal without echo.
#include <string>
#include <string_view>

#include "core/result.hpp"

namespace vondrel::sign_tool {

// A password kept in memory only as long as needed; wiped when dropped.
class Password {
public:
    Password() = default;
    explicit Password(std::string text) : text_(std::move(text)) {}
    Password(Password&& other) noexcept;
    Password& operator=(Password&& other) noexcept;
    ~Password();
    std::string_view view() const { return text_; }

private:
    void wipe();
    std::string text_;
};

// For an existing key: the environment, else one prompt at the terminal.
Result<Password> read_password();

// For a new key: the environment, else asked twice at the terminal.
Result<Password> read_new_password();

}  // namespace vondrel::sign_tool
