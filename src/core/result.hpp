#pragma once
// Failures are plain texts that travel up unchanged.
#include <expected>
#include <string>

namespace vondrel {

template <class T>
using Result = std::expected<T, std::string>;

// Success or a failure text.
using Status = Result<void>;

inline std::unexpected<std::string> fail(std::string message) {
    return std::unexpected<std::string>(std::move(message));
}

}  // namespace vondrel
