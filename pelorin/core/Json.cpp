#include "pelorin/core/Json.h"

#include "pelorin/core/TextConversion.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>

namespace pelorin {

namespace {

// 512 levels of values are accepted; the limit also bounds the reader's recursion.
constexpr int kMaxDepth = 512;

constexpr bool isJsonSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
constexpr bool isAsciiDigit(char c) { return c >= '0' && c <= '9'; }

class Reader {
public:
    explicit Reader(std::string_view text) : text_(text) {}

    JsonParseResult read()
    {
        JsonParseResult result;
        if (text_.size() >= 3 && text_.substr(0, 3) == "\xEF\xBB\xBF")
            pos_ = 3;
        Var value;
        bool ok = readValue(value);
        if (ok) {
            skipSpace();
            if (pos_ != text_.size())
                ok = fail("trailing characters", pos_);
        }
        if (ok) {
            result.value = std::move(value);
            result.ok = true;
        } else {
            result.error = error_.empty() ? std::string("error") : error_;
        }
        return result;
    }

private:
    bool atEnd() const { return pos_ >= text_.size(); }
    char peek() const { return text_[pos_]; }

    void skipSpace()
    {
        while (!atEnd() && isJsonSpace(peek()))
            ++pos_;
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

    bool readValue(Var& out)
    {
        if (++depth_ > kMaxDepth) {
            --depth_;
            return fail("nesting too deep", pos_);
        }
        const bool ok = readValueBody(out);
        --depth_;
        return ok;
    }

    bool readValueBody(Var& out)
    {
        skipSpace();
        if (atEnd())
            return fail("unexpected end", pos_);
        switch (peek()) {
        case '"': {
            std::string s;
            if (!readString(s))
                return false;
            out = Var(std::move(s));
            return true;
        }
        case '[': return readArray(out);
        case '{': return readObject(out);
        case 't': return readLiteral("true", Var(true), out);
        case 'f': return readLiteral("false", Var(false), out);
        case 'n': return readLiteral("null", Var(), out);
        default: return readNumber(out);
        }
    }

    bool readLiteral(std::string_view word, Var value, Var& out)
    {
        if (text_.substr(pos_, word.size()) != word)
            return fail("bad literal", pos_);
        pos_ += word.size();
        out = std::move(value);
        return true;
    }

    // One or more digits; "bad number" where the first one is missing.
    bool readDigits()
    {
        if (atEnd() || !isAsciiDigit(peek()))
            return fail("bad number", pos_);
        while (!atEnd() && isAsciiDigit(peek()))
            ++pos_;
        return true;
    }

    bool readNumber(Var& out)
    {
        const std::size_t start = pos_;
        const bool negative = peek() == '-';
        if (negative)
            ++pos_;
        const std::size_t digitsStart = pos_;
        if (!readDigits())
            return false;
        const std::size_t digitsEnd = pos_;
        bool integral = true;
        if (!atEnd() && peek() == '.') {
            integral = false;
            ++pos_;
            if (!readDigits())
                return false;
        }
        if (!atEnd() && (peek() == 'e' || peek() == 'E')) {
            integral = false;
            ++pos_;
            if (!atEnd() && (peek() == '+' || peek() == '-'))
                ++pos_;
            if (!readDigits())
                return false;
        }
        if (integral) {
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
                out = Var(static_cast<std::int64_t>(negative ? 0 - magnitude : magnitude));
                return true;
            }
        }
        out = Var(getDoubleValue(text_.substr(start, pos_ - start)));
        return true;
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

    bool readString(std::string& out)
    {
        ++pos_; // opening quote
        while (true) {
            const std::size_t runStart = pos_;
            while (!atEnd()) {
                const auto c = static_cast<unsigned char>(peek());
                if (c == '"' || c == '\\' || c < 0x20)
                    break;
                ++pos_;
            }
            out.append(text_.substr(runStart, pos_ - runStart));
            if (atEnd())
                return fail("unterminated string", pos_);
            const char c = peek();
            if (c == '"') {
                ++pos_;
                return true;
            }
            if (c != '\\')
                return fail("control character in string", pos_);
            ++pos_;
            if (atEnd())
                return fail("unterminated string", pos_);
            const char letter = text_[pos_++];
            switch (letter) {
            case '"': out += '"'; break;
            case '/': out += '/'; break;
            case '\\': out += '\\'; break;
            case 'b': out += '\b'; break;
            case 'f': out += '\f'; break;
            case 'n': out += '\n'; break;
            case 'r': out += '\r'; break;
            case 't': out += '\t'; break;
            case 'u':
                if (!readUnicodeEscape(out))
                    return false;
                break;
            default: return fail("bad escape", pos_);
            }
        }
    }

    bool readArray(Var& out)
    {
        ++pos_; // "["
        Var array = Var::array();
        Var::Array& elements = *array.getArray();
        skipSpace();
        if (!atEnd() && peek() == ']') {
            ++pos_;
            out = std::move(array);
            return true;
        }
        while (true) {
            Var element;
            if (!readValue(element))
                return false;
            elements.push_back(std::move(element));
            skipSpace();
            if (!atEnd() && peek() == ',') {
                ++pos_;
                continue;
            }
            if (!atEnd() && peek() == ']') {
                ++pos_;
                out = std::move(array);
                return true;
            }
            return fail("expected ',' or ']'", pos_);
        }
    }

    bool readObject(Var& out)
    {
        ++pos_; // "{"
        Var object = Var::object();
        Var::Object& members = *object.getObject();
        skipSpace();
        if (!atEnd() && peek() == '}') {
            ++pos_;
            out = std::move(object);
            return true;
        }
        while (true) {
            skipSpace();
            if (atEnd() || peek() != '"')
                return fail("expected key", pos_);
            std::string key;
            if (!readString(key))
                return false;
            skipSpace();
            if (atEnd() || peek() != ':')
                return fail("expected ':'", pos_);
            ++pos_;
            Var value;
            if (!readValue(value))
                return false;
            members.set(key, std::move(value));
            skipSpace();
            if (!atEnd() && peek() == ',') {
                ++pos_;
                continue;
            }
            if (!atEnd() && peek() == '}') {
                ++pos_;
                out = std::move(object);
                return true;
            }
            return fail("expected ',' or '}'", pos_);
        }
    }

    std::string_view text_;
    std::size_t pos_ = 0;
    int depth_ = 0;
    std::string error_;
};

class Writer {
public:
    Writer(const JsonOptions& options, std::string& out) : options_(options), out_(out) {}

    void write(const Var& value, int level)
    {
        switch (value.kind()) {
        case Var::kindBool: out_ += value.toBool() ? "true" : "false"; break;
        case Var::kindInt: writeInt(value.toInt()); break;
        case Var::kindDouble: writeDouble(value.toDouble()); break;
        case Var::kindString: writeString(*value.getString()); break;
        case Var::kindBytes: writeString(value.toString()); break;
        case Var::kindArray:
            if (const Var::Array* a = value.getArray()) {
                writeArray(*a, level);
                break;
            }
            out_ += "null";
            break;
        case Var::kindObject:
            if (const Var::Object* o = value.getObject()) {
                writeObject(*o, level);
                break;
            }
            out_ += "null";
            break;
        default: out_ += "null"; break;
        }
    }

private:
    void writeInt(std::int64_t v)
    {
        char digits[24];
        out_.append(digits, std::to_chars(digits, digits + sizeof digits, v).ptr);
    }

    void writeDouble(double v)
    {
        if (!std::isfinite(v)) {
            out_ += "null";
            return;
        }
        if (options_.precision >= 0) {
            out_ += formatDoubleTrimmed(v, options_.precision);
            return;
        }
        const std::string text = formatDouble(v, -1);
        out_ += text;
        // Keeps an integral double a double when the text is read back.
        if (text.find_first_of(".eE") == std::string::npos)
            out_ += ".0";
    }

    void writeString(std::string_view s)
    {
        static constexpr char kHexDigits[] = "0123456789abcdef";
        auto writeUnit = [this](std::uint32_t unit) {
            out_ += "\\u";
            for (int shift = 12; shift >= 0; shift -= 4)
                out_ += kHexDigits[(unit >> shift) & 0xF];
        };
        out_.reserve(out_.size() + s.size() + 2);
        out_ += '"';
        std::size_t i = 0;
        while (i < s.size()) {
            // Plain bytes go out in one piece.
            const std::size_t runStart = i;
            while (i < s.size()) {
                const auto c = static_cast<unsigned char>(s[i]);
                if (c < 0x20 || c == '"' || c == '\\' || (c >= 0x80 && options_.asciiOnly))
                    break;
                ++i;
            }
            out_.append(s.substr(runStart, i - runStart));
            if (i >= s.size())
                break;
            const auto c = static_cast<unsigned char>(s[i]);
            switch (c) {
            case '\b': out_ += "\\b"; break;
            case '\t': out_ += "\\t"; break;
            case '\n': out_ += "\\n"; break;
            case '\f': out_ += "\\f"; break;
            case '\r': out_ += "\\r"; break;
            case '"': out_ += "\\\""; break;
            case '\\': out_ += "\\\\"; break;
            default:
                if (c < 0x20) {
                    writeUnit(c);
                } else {
                    const std::uint32_t cp = utf8Decode(s, i);
                    if (cp < 0x10000) {
                        writeUnit(cp);
                    } else {
                        writeUnit(((cp - 0x10000) >> 10) + 0xD800);
                        writeUnit((cp & 0x3FF) | 0xDC00);
                    }
                    continue; // utf8Decode advanced the position
                }
                break;
            }
            ++i;
        }
        out_ += '"';
    }

    void newLine(int level)
    {
        if (!options_.pretty)
            return;
        out_ += '\n';
        out_.append(static_cast<std::size_t>(std::max(0, level * options_.indent)), ' ');
    }

    void writeArray(const Var::Array& elements, int level)
    {
        if (elements.empty()) {
            out_ += "[]";
            return;
        }
        out_ += '[';
        for (std::size_t i = 0; i < elements.size(); ++i) {
            if (i > 0)
                out_ += ',';
            newLine(level + 1);
            write(elements[i], level + 1);
        }
        newLine(level);
        out_ += ']';
    }

    void writeObject(const Var::Object& object, int level)
    {
        if (object.members.empty()) {
            out_ += "{}";
            return;
        }
        out_ += '{';
        bool first = true;
        auto writeMember = [&](const std::pair<std::string, Var>& member) {
            if (!first)
                out_ += ',';
            first = false;
            newLine(level + 1);
            writeString(member.first);
            out_ += options_.pretty ? ": " : ":";
            write(member.second, level + 1);
        };
        if (options_.sortKeys) {
            std::vector<const std::pair<std::string, Var>*> order;
            order.reserve(object.members.size());
            for (const auto& member : object.members)
                order.push_back(&member);
            // std::string_view compares bytes as unsigned values, a prefix first.
            std::stable_sort(order.begin(), order.end(),
                             [](const auto* a, const auto* b) { return std::string_view(a->first) < b->first; });
            for (const auto* member : order)
                writeMember(*member);
        } else {
            for (const auto& member : object.members)
                writeMember(member);
        }
        newLine(level);
        out_ += '}';
    }

    const JsonOptions& options_;
    std::string& out_;
};

} // namespace

JsonParseResult parseJson(std::string_view text) { return Reader(text).read(); }

Var parseJsonOrNull(std::string_view text)
{
    JsonParseResult result = parseJson(text);
    return result.ok ? std::move(result.value) : Var();
}

std::string toJson(const Var& value, const JsonOptions& options)
{
    std::string out;
    Writer(options, out).write(value, 0);
    return out;
}

} // namespace pelorin
