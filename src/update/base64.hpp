#pragma once
// Base64 (standard alphabet, with padding) as minisign writes it.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vondrel {

std::string base64_encode(const std::uint8_t* bytes, std::size_t size);
std::string base64_encode(std::string_view bytes);

// The decoded bytes, or nothing unless the whole text is canonical Base64:
// no white space, correct padding, no stray bits in the last group.
std::optional<std::string> base64_decode(std::string_view text);

// Makes libsodium ready for use; cheap after the first call, any thread.
void ensure_sodium();

}  // namespace vondrel
