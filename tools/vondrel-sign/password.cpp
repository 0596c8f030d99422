/*
 * Gets the signing password from the environment or the terminal and keeps its bytes from
 * lingering in memory. A set variable wins and no prompt is shown; otherwise prompt() reads a line
 * with echo off. The text travels in a Password, which wipes itself on destruction and when moved
 * from.
 */
#include "password.hpp"

#include <sodium.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <iostream>

namespace vondrel::sign_tool {
namespace {

constexpr const char* kEnvName = "VONDREL_SIGN_PASSWORD";

// One line from the terminal on standard input, echo off.
Result<Password> prompt(const char* question) {
    if (!isatty(STDIN_FILENO)) {
        return fail(std::string("A password is needed: set ") + kEnvName + " or run from a terminal");
    }
    termios saved{};
    bool restore = tcgetattr(STDIN_FILENO, &saved) == 0;
    if (restore) {
        termios quiet = saved;
        quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        // ECHONL still echoes the Enter key, so later output starts on a new line.
        quiet.c_lflag |= ECHONL;
        tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
    }
    std::cerr << question << std::flush;
    std::string line;
    bool got = static_cast<bool>(std::getline(std::cin, line));
    // Restored before got is checked, so end of input also gets echo back.
    if (restore) tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved);
    Password password(line);  // a copy, so the line itself can be wiped
    sodium_memzero(line.data(), line.size());
    if (!got) return fail("No password was typed");
    return password;
}

}  // namespace

// Copies, then wipes the source: a moved short string would leave its bytes behind.
Password::Password(Password&& other) noexcept : text_(other.text_) { other.wipe(); }

Password& Password::operator=(Password&& other) noexcept {
    if (this != &other) {
        // Wiped first, because assigning a shorter text could leave the old tail in the buffer.
        wipe();
        text_ = other.text_;
        other.wipe();
    }
    return *this;
}

Password::~Password() { wipe(); }

void Password::wipe() {
    // Must precede clear(), after which size() is 0 and nothing would be zeroed.
    sodium_memzero(text_.data(), text_.size());
    text_.clear();
}

Result<Password> read_password() {
    if (const char* env = std::getenv(kEnvName)) return Password(env);
    return prompt("Password: ");
}

Result<Password> read_new_password() {
    if (const char* env = std::getenv(kEnvName)) {
        // Set but empty is an error here, while read_password() accepts it as an empty password.
        if (*env == '\0') return fail(std::string(kEnvName) + " is empty");
        return Password(env);
    }
    auto first = prompt("Password for the new secret key: ");
    if (!first) return first;
    if (first->view().empty()) return fail("The password is empty (use --unencrypted for a key without one)");
    auto second = prompt("The same password again: ");
    if (!second) return second;
    if (first->view() != second->view()) return fail("The two passwords differ");
    return first;
}

}  // namespace vondrel::sign_tool
