#include "pelorin/core/JsonWriter.h"

#include "pelorin/core/TextConversion.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <utility>

namespace pelorin {

namespace {

// Whether any of the eight bytes at `p` is a control, a quote or a backslash (or, for ASCII-only
// output, at or above 0x80). May answer true for a word that holds none; never false for one that does.
bool mayNeedEscape(const char* p, bool asciiOnly)
{
    constexpr std::uint64_t kOnes = 0x0101010101010101;
    constexpr std::uint64_t kHighs = 0x8080808080808080;
    std::uint64_t word = 0;
    std::memcpy(&word, p, 8);
    const auto hasZeroByte = [](std::uint64_t v) { return (v - kOnes) & ~v & kHighs; };
    std::uint64_t special = hasZeroByte(word ^ (kOnes * '"')) | hasZeroByte(word ^ (kOnes * '\\')) |
                            ((word - kOnes * 0x20) & ~word & kHighs);
    if (asciiOnly)
        special |= word & kHighs;
    return special != 0;
}

// Bytes a character needs escaped beyond its own: one for the short escapes, five for other controls.
constexpr std::array<std::uint8_t, 256> kEscapeExtra = [] {
    std::array<std::uint8_t, 256> extra {};
    for (int c = 0; c < 0x20; ++c)
        extra[c] = 5;
    for (const unsigned char c : {'\b', '\t', '\n', '\f', '\r', '"', '\\'})
        extra[c] = 1;
    return extra;
}();

} // namespace

JsonWriter::JsonWriter(std::string& out, const JsonOptions& options) : out_(out), options_(options) {}

void JsonWriter::beginObject()
{
    beforeValue();
    out_ += '{';
    enter();
}

void JsonWriter::endObject()
{
    leave();
    out_ += '}';
}

void JsonWriter::beginArray()
{
    beforeValue();
    out_ += '[';
    enter();
}

void JsonWriter::endArray()
{
    leave();
    out_ += ']';
}

void JsonWriter::key(std::string_view name)
{
    if (holdsAny_)
        out_ += ',';
    holdsAny_ = true;
    newLine(level());
    writeString(name);
    out_ += options_.pretty ? ": " : ":";
    afterKey_ = true;
}

void JsonWriter::null()
{
    beforeValue();
    out_ += "null";
}

void JsonWriter::value(bool v)
{
    beforeValue();
    out_ += v ? "true" : "false";
}

void JsonWriter::value(std::int64_t v)
{
    beforeValue();
    char digits[24];
    out_.append(digits, std::to_chars(digits, digits + sizeof digits, v).ptr);
}

void JsonWriter::value(double v)
{
    beforeValue();
    if (!std::isfinite(v)) {
        out_ += "null";
        return;
    }
    if (options_.precision >= 0) {
        out_ += formatDoubleTrimmed(v, options_.precision);
        return;
    }
    const std::size_t start = out_.size();
    appendShortestDouble(out_, v);
    // Keeps an integral double a double when the text is read back.
    if (std::string_view(out_).substr(start).find_first_of(".eE") == std::string_view::npos)
        out_ += ".0";
}

void JsonWriter::value(std::string_view text)
{
    beforeValue();
    writeString(text);
}

void JsonWriter::value(const Var& v)
{
    switch (v.kind()) {
    case Var::kindBool: value(v.toBool()); break;
    case Var::kindInt: value(v.toInt()); break;
    case Var::kindDouble: value(v.toDouble()); break;
    case Var::kindString: value(std::string_view(*v.getString())); break;
    case Var::kindBytes: value(std::string_view(v.toString())); break;
    case Var::kindArray:
        if (const Var::Array* elements = v.getArray()) {
            beginArray();
            for (const Var& element : *elements)
                value(element);
            endArray();
            break;
        }
        null();
        break;
    case Var::kindObject:
        if (const Var::Object* object = v.getObject()) {
            for (const auto& [tree, json] : known_)
                if (tree == object) {
                    beforeValue();
                    out_.append(json);
                    return;
                }
            beginObject();
            if (options_.sortKeys) {
                std::vector<const std::pair<std::string, Var>*> order;
                order.reserve(object->members.size());
                for (const auto& entry : object->members)
                    order.push_back(&entry);
                // std::string_view compares bytes as unsigned values, a prefix first.
                std::stable_sort(order.begin(), order.end(),
                                 [](const auto* a, const auto* b) { return std::string_view(a->first) < b->first; });
                for (const auto* entry : order)
                    member(entry->first, entry->second);
            } else {
                for (const auto& [name, memberValue] : object->members)
                    member(name, memberValue);
            }
            endObject();
            break;
        }
        null();
        break;
    default: null(); break;
    }
}

void JsonWriter::reuse(const Var& tree, std::string_view json)
{
    // Pretty text depends on the level the tree is written at, so only compact text can be copied.
    if (const Var::Object* object = tree.getObject(); object && !options_.pretty)
        known_.emplace_back(object, json);
}

void JsonWriter::beforeValue()
{
    // A member's value follows its key on the same line; the key did the separating.
    if (afterKey_) {
        afterKey_ = false;
        return;
    }
    if (outer_.empty())
        return;
    if (holdsAny_)
        out_ += ',';
    holdsAny_ = true;
    newLine(level());
}

void JsonWriter::enter()
{
    outer_.push_back(holdsAny_);
    holdsAny_ = false;
}

void JsonWriter::leave()
{
    const bool holdsAny = holdsAny_;
    holdsAny_ = outer_.back();
    outer_.pop_back();
    // An empty container stays "[]" or "{}" even when pretty.
    if (holdsAny)
        newLine(level());
}

void JsonWriter::newLine(int level)
{
    if (!options_.pretty)
        return;
    out_ += '\n';
    out_.append(static_cast<std::size_t>(std::max(0, level * options_.indent)), ' ');
}

void JsonWriter::writeString(std::string_view s)
{
    if (options_.asciiOnly) {
        writeStringEscapingAll(s);
        return;
    }
    // Sized first, so that a text full of quotes (JSON inside JSON) is filled in one pass with no regrowing.
    std::size_t extra = 0;
    for (const char c : s)
        extra += kEscapeExtra[static_cast<unsigned char>(c)];
    const std::size_t start = out_.size();
    out_.resize(start + s.size() + 2 + extra);
    char* p = out_.data() + start;
    *p++ = '"';
    if (extra == 0) {
        std::memcpy(p, s.data(), s.size());
        p += s.size();
    } else {
        static constexpr char kHexDigits[] = "0123456789abcdef";
        for (const char c : s) {
            const auto byte = static_cast<unsigned char>(c);
            if (kEscapeExtra[byte] == 0) {
                *p++ = c;
                continue;
            }
            *p++ = '\\';
            switch (byte) {
            case '\b': *p++ = 'b'; break;
            case '\t': *p++ = 't'; break;
            case '\n': *p++ = 'n'; break;
            case '\f': *p++ = 'f'; break;
            case '\r': *p++ = 'r'; break;
            case '"': *p++ = '"'; break;
            case '\\': *p++ = '\\'; break;
            default:
                *p++ = 'u';
                *p++ = '0';
                *p++ = '0';
                *p++ = kHexDigits[byte >> 4];
                *p++ = kHexDigits[byte & 0xF];
                break;
            }
        }
    }
    *p = '"';
}

void JsonWriter::writeStringEscapingAll(std::string_view s)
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
        // Plain bytes go out in one piece; eight at a time are looked at while none of them is special.
        const std::size_t runStart = i;
        while (i < s.size()) {
            if (s.size() - i >= 8 && !mayNeedEscape(s.data() + i, options_.asciiOnly)) {
                i += 8;
                continue;
            }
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

std::string toJson(const Var& value, const JsonOptions& options)
{
    std::string out;
    JsonWriter writer(out, options);
    writer.value(value);
    return out;
}

} // namespace pelorin
