#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pelorin::formats {

inline std::uint16_t readLe16(const std::uint8_t* p) { return std::uint16_t(p[0] | p[1] << 8); }
inline std::uint32_t readLe32(const std::uint8_t* p)
{
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[3]) << 24;
}
inline std::uint64_t readLe64(const std::uint8_t* p) { return readLe32(p) | std::uint64_t(readLe32(p + 4)) << 32; }
inline std::uint16_t readBe16(const std::uint8_t* p) { return std::uint16_t(p[0] << 8 | p[1]); }
inline std::uint32_t readBe32(const std::uint8_t* p)
{
    return std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 | std::uint32_t(p[3]);
}
inline std::uint64_t readBe64(const std::uint8_t* p) { return std::uint64_t(readBe32(p)) << 32 | readBe32(p + 4); }

// Whether the four bytes at `p` are `id`.
inline bool isId(const std::uint8_t* p, const char (&id)[5]) { return std::memcmp(p, id, 4) == 0; }

// The bytes up to the first zero byte (or all of them).
inline std::string textUpToZero(const std::uint8_t* p, std::size_t size)
{
    const void* zero = std::memchr(p, 0, size);
    const std::size_t n = zero != nullptr ? std::size_t(static_cast<const std::uint8_t*>(zero) - p) : size;
    return std::string(reinterpret_cast<const char*>(p), n);
}

// Drops the trailing characters that appear in `set`.
inline std::string trimTrailing(std::string text, std::string_view set)
{
    const auto last = text.find_last_not_of(set);
    text.erase(last == std::string::npos ? 0 : last + 1);
    return text;
}

// An unsigned decimal number read as the C library reads one: leading white space, one sign, then digits
// up to the first other character. A minus negates modulo 2^64; values past 2^64 - 1 give 2^64 - 1.
// No value when there is no digit.
inline std::optional<std::uint64_t> parseUnsignedDecimal(std::string_view text)
{
    std::size_t pos = 0;
    while (pos < text.size() && (text[pos] == ' ' || (text[pos] >= '\t' && text[pos] <= '\r')))
        ++pos;
    bool negative = false;
    if (pos < text.size() && (text[pos] == '+' || text[pos] == '-'))
        negative = text[pos++] == '-';
    std::uint64_t value = 0;
    bool digits = false;
    bool overflow = false;
    for (; pos < text.size() && text[pos] >= '0' && text[pos] <= '9'; ++pos) {
        digits = true;
        const unsigned digit = unsigned(text[pos] - '0');
        overflow = overflow || value > (UINT64_MAX - digit) / 10;
        value = value * 10 + digit;
    }
    if (!digits)
        return std::nullopt;
    if (overflow)
        return UINT64_MAX;
    return negative ? 0 - value : value;
}

// Builds chunk bodies and headers in memory.
class ByteBuilder {
public:
    std::vector<std::uint8_t> bytes;

    std::size_t size() const { return bytes.size(); }
    void u8(std::uint32_t v) { bytes.push_back(std::uint8_t(v)); }
    void le16(std::uint32_t v) { u8(v); u8(v >> 8); }
    void le32(std::uint32_t v) { le16(v); le16(v >> 16); }
    void le64(std::uint64_t v) { le32(std::uint32_t(v)); le32(std::uint32_t(v >> 32)); }
    void be16(std::uint32_t v) { u8(v >> 8); u8(v); }
    void be32(std::uint32_t v) { be16(v >> 16); be16(v); }
    void text(std::string_view s) { bytes.insert(bytes.end(), s.begin(), s.end()); }
    void append(const std::vector<std::uint8_t>& other) { bytes.insert(bytes.end(), other.begin(), other.end()); }
    void zeros(std::size_t n) { bytes.insert(bytes.end(), n, 0); }
    // One zero byte when the size is odd: chunks start on even offsets.
    void padToEven() { if (bytes.size() % 2 != 0) u8(0); }

    // A complete chunk: identifier, 32-bit size, body and pad byte.
    void chunkLe(const char (&id)[5], const std::vector<std::uint8_t>& body) { chunk(id, body, false); }
    void chunkBe(const char (&id)[5], const std::vector<std::uint8_t>& body) { chunk(id, body, true); }

private:
    void chunk(const char (&id)[5], const std::vector<std::uint8_t>& body, bool bigEndian)
    {
        text(std::string_view(id, 4));
        if (bigEndian)
            be32(std::uint32_t(body.size()));
        else
            le32(std::uint32_t(body.size()));
        append(body);
        if (body.size() % 2 != 0)
            u8(0);
    }
};

} // namespace pelorin::formats
