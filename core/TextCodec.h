#pragma once
// The one text codec of the program: stored texts are Windows-1252 bytes.
// Undefined bytes (0x81, 0x8D, 0x8F, 0x90, 0x9D) map to the C1 control of the
// same value, so every byte 0x00-0xFF round-trips through Unicode.
#include <optional>
#include <string>
#include <string_view>

namespace vl {

// Unicode code point of a Windows-1252 byte.
char16_t Win1252ToUnicode(unsigned char byte);

// The Windows-1252 byte of a code point, or nothing when the code page has none.
std::optional<unsigned char> UnicodeToWin1252(char32_t codePoint);

// Windows-1252 bytes to UTF-8.
std::string Win1252ToUtf8(std::string_view bytes);

// UTF-8 to Windows-1252. Nothing when the text holds a character the code
// page cannot hold or is not valid UTF-8; firstBad (when given) receives the
// first such character (U+FFFD for broken UTF-8).
std::optional<std::string> Utf8ToWin1252(std::string_view utf8, char32_t* firstBad = nullptr);

} // namespace vl
