#pragma once
// Base64 of RFC 4648 (alphabet A-Z a-z 0-9 + /, "=" padding), without line
// breaks. The phone book encryption stores its texts this way and the mail
// encoders fold the same output into MIME lines.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace vl {

// Encoded length of n bytes: (n + 2) div 3 x 4.
constexpr std::size_t Base64EncodedLength(std::size_t n) { return (n + 2) / 3 * 4; }

// Writes Base64EncodedLength(size) characters to output and returns that count.
std::size_t Base64EncodeBuffer(const void* input, char* output, std::size_t size);

std::string Base64EncodeText(std::string_view text);

// Reads size div 4 groups of four characters (1 to 3 trailing characters are
// ignored) and returns the number of bytes written; output needs size div 4 x 3
// bytes. A character outside the alphabet counts as 0 (only encoder output is
// meant to be fed here).
std::size_t Base64DecodeBuffer(const char* input, void* output, std::size_t size);

std::string Base64DecodeText(std::string_view text);

} // namespace vl
