#pragma once

// The JSON grammar shared by parseJson and JsonTree; internal to those two readers.

#include "pelorin/core/JsonBytes.h"
#include "pelorin/core/NumberText.h"
#include "pelorin/core/Utf8.h"
#include "pelorin/core/Hex.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <string>
#include <string_view>
#include <unordered_map>

namespace pelorin::json {

// 512 levels of values are accepted; the limit also bounds the reader's recursion.
constexpr int kMaxDepth = 512;
// Objects up to this many members are checked for repeated keys pair by pair; larger ones are merged by hashing.
constexpr std::size_t kPairwiseKeyCheck = 24;

// Keys are short and mostly differ in length or first byte; checking those first keeps memcmp calls to
// the one key that matches.
inline bool sameKey(std::string_view a, std::string_view b)
{
    return a.size() == b.size() && (a.empty() || (a[0] == b[0] && std::memcmp(a.data(), b.data(), a.size()) == 0));
}

// Keeps one member per key, at the key's first position with its last value, and returns how many are
// kept: keyOf(i) is the key of member i; moveMember(from, to) and moveValue(from, to) move a whole member
// or only its value to an earlier place. Members past the returned count are left to the caller.
template <typename KeyOf, typename MoveMember, typename MoveValue>
std::size_t mergeRepeatedKeys(std::size_t count, KeyOf keyOf, MoveMember moveMember, MoveValue moveValue)
{
    if (count <= kPairwiseKeyCheck) {
        bool repeated = false;
        for (std::size_t i = 1; i < count && !repeated; ++i)
            for (std::size_t j = 0; j < i && !repeated; ++j)
                repeated = sameKey(keyOf(j), keyOf(i));
        if (!repeated)
            return count;
    }
    std::unordered_map<std::string_view, std::size_t> kept;
    kept.reserve(count);
    std::size_t next = 0;
    for (std::size_t i = 0; i < count; ++i) {
        const auto [slot, added] = kept.emplace(keyOf(i), next);
        if (!added)
            moveValue(i, slot->second);
        else if (next++ != i)
            moveMember(i, next - 1);
    }
    return next;
}

// The grammar: reads one value and hands what it finds to the builder, which owns the values read so far
// as a stack. The builder provides:
//   null(), boolean(b), integer(i), number(d)    a scalar value
//   string(text, decoded), key(text, decoded)    a string value or a member's key; `decoded` says the text
//                                                lies in the reader's scratch, which the next string reuses
//   mark()                                       the stack's height, where a container's children begin
//   closeArray(mark), closeObject(mark)          replaces the children from `mark` by their container
//   (an object's children are alternately a key and a value)
template <typename Builder>
class Grammar {
public:
    Grammar(std::string_view text, Builder& builder) : text_(text), builder_(builder) {}

    // Reads the whole text; false with error() set on the first fault.
    bool read()
    {
        if (text_.size() >= 3 && text_.substr(0, 3) == "\xEF\xBB\xBF")
            pos_ = 3;
        bool ok = readValue();
        if (ok) {
            skipSpace();
            if (pos_ != text_.size())
                ok = fail("trailing characters", pos_);
        }
        if (!ok && error_.empty())
            error_ = "error";
        return ok;
    }

    const std::string& error() const { return error_; }

private:
    bool atEnd() const { return pos_ >= text_.size(); }
    char peek() const { return text_[pos_]; }

    static constexpr bool isJsonSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

    // Skips white space, then the byte `c` if it comes next.
    bool consume(char c)
    {
        skipSpace();
        if (atEnd() || peek() != c)
            return false;
        ++pos_;
        return true;
    }

    void skipSpace()
    {
        while (!atEnd() && isJsonSpace(peek())) {
            ++pos_;
            skipBlanks();
        }
    }

    // Indentation comes in long runs of blanks; eight at a time is most of a pretty text's reading.
    void skipBlanks()
    {
        constexpr std::uint64_t kEightBlanks = 0x2020202020202020;
        while (text_.size() - pos_ >= 8) {
            const std::uint64_t other = json::loadLittle(text_.data() + pos_) ^ kEightBlanks;
            if (other != 0) {
                pos_ += static_cast<std::size_t>(std::countr_zero(other)) / 8;
                return;
            }
            pos_ += 8;
        }
    }

    // Records the first fault only, with its line and column counted in bytes from 1. Always false, so
    // callers can return it.
    bool fail(std::string_view message, std::size_t at)
    {
        if (!error_.empty())
            return false;
        at = std::min(at, text_.size());
        int line = 1;
        std::size_t lineStart = 0;
        for (std::size_t i = 0; i < at; ++i) {
            if (text_[i] == '\n') {
                ++line;
                lineStart = i + 1;
            }
        }
        error_.assign(message);
        error_ += " (line ";
        error_ += std::to_string(line);
        error_ += ", column ";
        error_ += std::to_string(at - lineStart + 1);
        error_ += ')';
        return false;
    }

    bool readValue()
    {
        if (++depth_ > kMaxDepth) {
            --depth_;
            return fail("nesting too deep", pos_);
        }
        const bool ok = readValueBody();
        --depth_;
        return ok;
    }

    bool readValueBody()
    {
        skipSpace();
        if (atEnd())
            return fail("unexpected end", pos_);
        switch (peek()) {
        case '"': return readString(false);
        case '[': return readContainer<false>();
        case '{': return readContainer<true>();
        case 't':
            if (!readWord("true"))
                return false;
            builder_.boolean(true);
            return true;
        case 'f':
            if (!readWord("false"))
                return false;
            builder_.boolean(false);
            return true;
        case 'n':
            if (!readWord("null"))
                return false;
            builder_.null();
            return true;
        default: return readNumber();
        }
    }

    bool readWord(std::string_view word)
    {
        if (text_.substr(pos_, word.size()) != word)
            return fail("bad literal", pos_);
        pos_ += word.size();
        return true;
    }

    // The digits of a number as one integer, read as the grammar steps over them: up to 19 significant
    // digits (leading zeros are not), which always fit in 64 bits; `significant` counts on past them, so
    // that a longer number is known to need the general reading.
    struct Digits {
        std::uint64_t mantissa = 0;
        int significant = 0;
    };

    static constexpr int kMaxExactDigits = 19;

    // One or more digits, added to `digits`; "bad number" where the first one is missing. Returns how many
    // were read, 0 on failure.
    std::size_t readDigits(Digits& digits)
    {
        if (atEnd() || !isAsciiDigit(peek())) {
            fail("bad number", pos_);
            return 0;
        }
        // Locals, so that the loop keeps them in registers.
        const char* const begin = text_.data() + pos_;
        const char* const end = text_.data() + text_.size();
        std::uint64_t mantissa = digits.mantissa;
        int significant = digits.significant;
        const char* p = begin;
        for (; p < end && isAsciiDigit(*p); ++p) {
            const auto digit = static_cast<std::uint64_t>(*p - '0');
            if (significant == 0 && digit == 0)
                continue;
            if (significant < kMaxExactDigits)
                mantissa = mantissa * 10 + digit;
            ++significant;
        }
        digits.mantissa = mantissa;
        digits.significant = significant;
        pos_ += static_cast<std::size_t>(p - begin);
        return static_cast<std::size_t>(p - begin);
    }

    bool readNumber()
    {
        const std::size_t start = pos_;
        const bool negative = peek() == '-';
        if (negative)
            ++pos_;
        const std::size_t digitsStart = pos_;
        Digits digits;
        if (readDigits(digits) == 0)
            return false;
        const std::size_t digitsEnd = pos_;
        bool integral = true;
        // The power of ten the mantissa is scaled by, while it stays small enough to matter.
        std::int64_t exponent = 0;
        bool smallExponent = true;
        if (!atEnd() && peek() == '.') {
            integral = false;
            ++pos_;
            const std::size_t fraction = readDigits(digits);
            if (fraction == 0)
                return false;
            // Leading zeros of a fraction are not bounded by the digit count.
            smallExponent = fraction <= 4 * kExactPowers;
            exponent = -static_cast<std::int64_t>(fraction);
        }
        if (!atEnd() && (peek() == 'e' || peek() == 'E')) {
            integral = false;
            ++pos_;
            const bool down = !atEnd() && peek() == '-';
            if (!atEnd() && (peek() == '+' || peek() == '-'))
                ++pos_;
            if (atEnd() || !isAsciiDigit(peek()))
                return fail("bad number", pos_);
            std::int64_t value = 0;
            for (; !atEnd() && isAsciiDigit(peek()); ++pos_) {
                if (value <= 4 * kExactPowers)
                    value = value * 10 + (peek() - '0');
                else
                    smallExponent = false;
            }
            exponent += down ? -value : value;
        }
        if (integral) {
            if (digits.significant < kMaxExactDigits) {
                // Two's complement negation also gives 0 for "-0".
                builder_.integer(static_cast<std::int64_t>(negative ? 0 - digits.mantissa : digits.mantissa));
                return true;
            }
            // Leading zeros are accepted; a value past the 64-bit range falls back to a double.
            const std::uint64_t limit = negative ? std::uint64_t{1} << 63 : (std::uint64_t{1} << 63) - 1;
            std::uint64_t magnitude = 0;
            bool overflow = false;
            for (std::size_t i = digitsStart; i < digitsEnd && !overflow; ++i) {
                const auto digit = static_cast<std::uint64_t>(text_[i] - '0');
                if (magnitude > (limit - digit) / 10)
                    overflow = true;
                else
                    magnitude = magnitude * 10 + digit;
            }
            if (!overflow) {
                // Two's complement negation also gives the most negative value for 2^63.
                builder_.integer(static_cast<std::int64_t>(negative ? 0 - magnitude : magnitude));
                return true;
            }
        }
        builder_.number(numberValue(text_.substr(start, pos_ - start), negative, digits, smallExponent ? exponent : kExactPowers + 1));
        return true;
    }

    static constexpr int kExactPowers = 22; // 10^22 is the largest power of ten a double holds exactly

    // A value of at most 19 significant digits that fits in a double's 53 bits, scaled by at most 10^22,
    // is one exact multiplication or division away, which rounds it correctly. from_chars reads the rest,
    // and the general reader a value outside the double range, which it gives the infinity or signed zero
    // that it should.
    static double numberValue(std::string_view number, bool negative, const Digits& digits, std::int64_t exponent)
    {
        constexpr double kPowersOfTen[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                           1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
        static_assert(std::size(kPowersOfTen) == kExactPowers + 1);
        constexpr std::uint64_t kExactMantissa = std::uint64_t{1} << 53;
        if (digits.significant <= kMaxExactDigits && digits.mantissa <= kExactMantissa && exponent >= -kExactPowers &&
            exponent <= kExactPowers) {
            const auto magnitude = static_cast<double>(digits.mantissa);
            const double value = exponent < 0 ? magnitude / kPowersOfTen[-exponent] : magnitude * kPowersOfTen[exponent];
            return negative ? -value : value;
        }
        double value = 0;
        const auto [stop, ec] = std::from_chars(number.data(), number.data() + number.size(), value);
        if (ec == std::errc() && stop == number.data() + number.size())
            return value;
        return getDoubleValue(number);
    }

    // Four hexadecimal digits after "\u"; the position is just after the "u".
    bool readHex4(std::uint32_t& codePoint)
    {
        if (text_.size() - pos_ < 4)
            return fail("bad \\u escape", pos_);
        codePoint = 0;
        for (int i = 0; i < 4; ++i) {
            const int v = hexDigitValue(text_[pos_++]);
            if (v < 0)
                return fail("bad \\u escape", pos_);
            codePoint = codePoint * 16 + static_cast<std::uint32_t>(v);
        }
        return true;
    }

    bool readUnicodeEscape(std::string& out)
    {
        std::uint32_t codePoint = 0;
        if (!readHex4(codePoint))
            return false;
        if (codePoint >= 0xD800 && codePoint <= 0xDBFF && text_.substr(pos_, 2) == "\\u") {
            const std::size_t secondEscape = pos_;
            pos_ += 2;
            std::uint32_t low = 0;
            if (!readHex4(low))
                return false;
            if (low >= 0xDC00 && low <= 0xDFFF)
                codePoint = 0x10000 + (codePoint - 0xD800) * 0x400 + (low - 0xDC00);
            else
                pos_ = secondEscape; // read again as an escape of its own
        }
        appendCodePoint(out, codePoint); // a lone surrogate becomes U+FFFD
        return true;
    }

    // The length of the run from `from` up to the next double quote, backslash or byte below 0x20. Texts
    // are mostly plain, so eight bytes are tested at a time.
    std::size_t plainRun(std::size_t from) const
    {
        std::size_t i = from;
        while (text_.size() - i >= 8) {
            const std::uint64_t stop = json::quoteBackslashOrControlBytes(json::loadLittle(text_.data() + i));
            if (stop != 0)
                return i - from + static_cast<std::size_t>(std::countr_zero(stop)) / 8;
            i += 8;
        }
        while (i < text_.size()) {
            if (json::isQuoteBackslashOrControl(static_cast<unsigned char>(text_[i])))
                break;
            ++i;
        }
        return i - from;
    }

    // Hands the builder a string: a view of the text itself when it has no escapes, else of its decoded
    // copy in the scratch.
    bool readString(bool isKey)
    {
        ++pos_; // opening quote
        bool decoded = false;
        while (true) {
            const std::size_t runStart = pos_;
            pos_ += plainRun(pos_);
            const std::string_view run = text_.substr(runStart, pos_ - runStart);
            if (atEnd())
                return fail("unterminated string", pos_);
            const char c = peek();
            if (c == '"' && !decoded) {
                ++pos_;
                deliver(run, false, isKey);
                return true;
            }
            if (!decoded) {
                scratch_.clear();
                decoded = true;
            }
            scratch_.append(run);
            if (c == '"') {
                ++pos_;
                deliver(scratch_, true, isKey);
                return true;
            }
            if (c != '\\')
                return fail("control character in string", pos_);
            ++pos_;
            if (atEnd())
                return fail("unterminated string", pos_);
            const char letter = text_[pos_++];
            switch (letter) {
            case '"': scratch_ += '"'; break;
            case '/': scratch_ += '/'; break;
            case '\\': scratch_ += '\\'; break;
            case 'b': scratch_ += '\b'; break;
            case 'f': scratch_ += '\f'; break;
            case 'n': scratch_ += '\n'; break;
            case 'r': scratch_ += '\r'; break;
            case 't': scratch_ += '\t'; break;
            case 'u':
                if (!readUnicodeEscape(scratch_))
                    return false;
                break;
            default: return fail("bad escape", pos_);
            }
        }
    }

    void deliver(std::string_view text, bool decoded, bool isKey)
    {
        if (isKey)
            builder_.key(text, decoded);
        else
            builder_.string(text, decoded);
    }

    // An array or an object: the same loop, the members of an object each a key, a colon and a value.
    template <bool kObject>
    bool readContainer()
    {
        constexpr char kClose = kObject ? '}' : ']';
        ++pos_; // the opening bracket
        const auto start = builder_.mark();
        if (!consume(kClose)) {
            do {
                if (!(kObject ? readMember() : readValue()))
                    return false;
            } while (consume(','));
            if (!consume(kClose))
                return fail(kObject ? "expected ',' or '}'" : "expected ',' or ']'", pos_);
        }
        if constexpr (kObject)
            builder_.closeObject(start);
        else
            builder_.closeArray(start);
        return true;
    }

    bool readMember()
    {
        skipSpace();
        if (atEnd() || peek() != '"')
            return fail("expected key", pos_);
        if (!readString(true))
            return false;
        if (!consume(':'))
            return fail("expected ':'", pos_);
        return readValue();
    }

    std::string_view text_;
    Builder& builder_;
    std::size_t pos_ = 0;
    int depth_ = 0;
    std::string scratch_;
    std::string error_;
};

} // namespace pelorin::json
