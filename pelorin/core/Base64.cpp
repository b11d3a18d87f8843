/*
 * Converts bytes to Base64 text and back. The encoder turns three bytes at a time into four
 * characters and treats the last one or two bytes apart. The decoder accepts both alphabets
 * through one value function: a table built from it at compile time serves the fast loop, and a
 * slower loop that keeps its bits between characters deals with spaces, padding, errors and the
 * tail.
 */
#include "pelorin/core/Base64.h"

namespace pelorin {

namespace {

constexpr char kStandardAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr char kUrlSafeAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

// Value of a data character in either alphabet, -1 for anything else.
constexpr int decodeValue(char c)
{
    if (c >= 'A' && c <= 'Z')
        return c - 'A';
    if (c >= 'a' && c <= 'z')
        return c - 'a' + 26;
    if (c >= '0' && c <= '9')
        return c - '0' + 52;
    if (c == '+' || c == '-')
        return 62;
    if (c == '/' || c == '_')
        return 63;
    return -1;
}

constexpr bool isSkippedSpace(char c) { return c == '\t' || c == '\n' || c == '\r' || c == ' '; }

struct DecodeTable {
    signed char values[256];
    constexpr DecodeTable() : values {}
    {
        // Bytes from 128 up match none of the ranges whether char is signed or not, so they get
        // -1. Lookups must index by unsigned char.
        for (int c = 0; c < 256; ++c)
            values[c] = static_cast<signed char>(decodeValue(static_cast<char>(c)));
    }
};
constexpr DecodeTable kDecodeTable;

} // namespace

std::string base64Encode(const void* data, std::size_t count, bool urlSafe, bool padding)
{
    const char* alphabet = urlSafe ? kUrlSafeAlphabet : kStandardAlphabet;
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    std::string out;
    // The exact length with padding: 4 bytes give 4 * (6 / 3) = 8 characters.
    out.reserve(4 * ((count + 2) / 3));
    std::size_t i = 0;
    for (; i + 3 <= count; i += 3) {
        const unsigned b0 = bytes[i], b1 = bytes[i + 1], b2 = bytes[i + 2];
        out += alphabet[b0 >> 2];
        out += alphabet[((b0 & 3) << 4) | (b1 >> 4)];
        out += alphabet[((b1 & 15) << 2) | (b2 >> 6)];
        out += alphabet[b2 & 63];
    }
    const std::size_t remaining = count - i;
    // One byte makes two characters, the second with four zero bits at its end: 0x4D gives 19 and
    // 16, "TQ", then "==" if padded.
    if (remaining == 1) {
        const unsigned b0 = bytes[i];
        out += alphabet[b0 >> 2];
        out += alphabet[(b0 & 3) << 4];
        if (padding)
            out += "==";
    } else if (remaining == 2) {
        const unsigned b0 = bytes[i], b1 = bytes[i + 1];
        out += alphabet[b0 >> 2];
        out += alphabet[((b0 & 3) << 4) | (b1 >> 4)];
        out += alphabet[(b1 & 15) << 2];
        if (padding)
            out += '=';
    }
    return out;
}

std::optional<std::vector<std::uint8_t>> base64Decode(std::string_view text)
{
    // Runs of four data characters make three bytes each, with no state carried over: a movie answered
    // inline is a hundred megabytes of them. Spaces, padding or a bad character end the run, and the
    // careful loop below takes the rest from a clean state.
    std::vector<std::uint8_t> out(text.size() / 4 * 3);
    std::size_t written = 0;
    std::size_t at = 0;
    const auto valueAt = [&text](std::size_t i) { return kDecodeTable.values[static_cast<unsigned char>(text[i])]; };
    for (; at + 4 <= text.size(); at += 4) {
        const int a = valueAt(at), b = valueAt(at + 1), c = valueAt(at + 2), d = valueAt(at + 3);
        // A -1 among the four sets the sign bit of the whole, so one test covers them.
        if ((a | b | c | d) < 0)
            break;
        // "TWFu" has the values 19, 22, 5 and 46, which join to 0x4D616E, the bytes of "Man".
        const auto quad = static_cast<std::uint32_t>(a << 18 | b << 12 | c << 6 | d);
        out[written] = static_cast<std::uint8_t>(quad >> 16);
        out[written + 1] = static_cast<std::uint8_t>(quad >> 8);
        out[written + 2] = static_cast<std::uint8_t>(quad);
        written += 3;
    }
    out.resize(written);
    out.reserve(written + (text.size() - at) * 3 / 4);
    std::uint32_t accumulator = 0;
    int pendingBits = 0;
    bool paddingSeen = false;
    for (const char c : text.substr(at)) {
        if (isSkippedSpace(c))
            continue;
        if (c == '=') {
            paddingSeen = true;
            continue;
        }
        const int value = decodeValue(c);
        // After "=" only spaces and further "=" may follow; how many "=" there are is not checked.
        if (value < 0 || paddingSeen)
            return std::nullopt;
        accumulator = (accumulator << 6) | static_cast<std::uint32_t>(value);
        pendingBits += 6;
        if (pendingBits >= 8) {
            pendingBits -= 8;
            out.push_back(static_cast<std::uint8_t>(accumulator >> pendingBits));
            // Keeps just the bits not yet written. They number 0, 2 or 4 here, and those left at
            // the end of the text are dropped: "TQ" leaves four.
            accumulator &= (1u << pendingBits) - 1;
        }
    }
    // Six pending bits mean one data character too many: it cannot finish a byte.
    if (pendingBits >= 6)
        return std::nullopt;
    return out;
}

} // namespace pelorin
