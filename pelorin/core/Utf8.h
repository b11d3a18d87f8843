#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// Text is UTF-8 in byte strings; bad UTF-8 is never an error (each bad byte decodes to U+FFFD).
namespace pelorin {

inline constexpr std::uint32_t kReplacementCharacter = 0xFFFD;

// A byte that continues a multi-byte sequence (10xxxxxx).
constexpr bool isUtf8ContinuationByte(unsigned char byte) { return (byte & 0xC0) == 0x80; }

// The code point at `position`, which advances past it; U+FFFD for a bad byte, which is consumed alone.
// At or past the end: 0, and the position stays.
std::uint32_t utf8Decode(std::string_view text, std::size_t& position);

// The longest prefix of at most `limit` bytes that does not end inside a multi-byte character.
std::string_view utf8Prefix(std::string_view text, std::size_t limit);
// Whether every byte belongs to a well-formed UTF-8 sequence.
bool isValidUtf8(std::string_view text);
// The text with each byte that does not (as utf8Decode reads it) replaced by U+FFFD: what comes in from
// outside is made valid before it is stored, written or echoed.
std::string withInvalidUtf8Replaced(std::string_view text);

// Appends the shortest UTF-8 form; surrogates and values above U+10FFFF append U+FFFD.
void appendCodePoint(std::string& out, std::uint32_t codePoint);

std::u16string utf8ToUtf16(std::string_view text);
std::u32string utf8ToUtf32(std::string_view text);

std::string replaceCodePoint(std::string_view text, std::uint32_t from, std::uint32_t to);

} // namespace pelorin
