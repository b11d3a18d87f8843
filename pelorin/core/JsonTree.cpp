#include "pelorin/core/JsonTree.h"

#include "pelorin/core/TextConversion.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cstring>
#include <unordered_map>

namespace pelorin {

struct JsonValue::Node {
    std::uint8_t kind = Var::kindNull;
    // A string's length in bytes, or a container's element or member count.
    std::size_t size = 0;
    union {
        bool boolean;
        std::int64_t integer;
        double number;
        const char* text;
        // Index of the first child in the tree's nodes; an object's children are key, value pairs.
        std::size_t first;
    };

    Node() : integer(0) {}
};

namespace {

using Node = JsonValue::Node;

// 512 levels of values are accepted; the limit also bounds the reader's recursion.
constexpr int kMaxDepth = 512;
// Decoded strings are packed into blocks of this size; a longer one gets a block of its own.
constexpr std::size_t kBlockSize = 64 * 1024;
// Objects up to this many members are checked for repeated keys pair by pair; larger ones are merged by hashing.
constexpr std::size_t kPairwiseKeyCheck = 24;

constexpr bool isJsonSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

const Node& nullNode()
{
    static const Node null;
    return null;
}

std::string_view nodeText(const Node& node)
{
    return node.kind == Var::kindString ? std::string_view(node.text, node.size) : std::string_view();
}

// Keys are short and mostly differ in length or first byte; checking those first keeps memcmp calls to
// the one key that matches.
bool keyIs(const Node& key, std::string_view name)
{
    return key.size == name.size() && (name.empty() || (key.text[0] == name[0] && std::memcmp(key.text, name.data(), name.size()) == 0));
}

} // namespace

// The grammar: values are pushed on a stack as they are read, and a container, once closed, moves its
// children from the stack to the tree's nodes in one piece.
class JsonReader {
public:
    JsonReader(std::string_view text, JsonTree& tree) : text_(text), tree_(tree)
    {
        // Every value takes at least one byte of text; most take several.
        tree_.nodes_.reserve(text.size() / 8 + 1);
    }

    void read()
    {
        if (text_.size() >= 3 && text_.substr(0, 3) == "\xEF\xBB\xBF")
            pos_ = 3;
        bool ok = readValue();
        if (ok) {
            skipSpace();
            if (pos_ != text_.size())
                ok = fail("trailing characters", pos_);
        }
        if (!ok) {
            tree_.nodes_.clear();
            tree_.blocks_.clear();
            tree_.error_ = error_.empty() ? std::string("error") : error_;
            return;
        }
        tree_.nodes_.push_back(stack_.back());
    }

private:
    bool atEnd() const { return pos_ >= text_.size(); }
    char peek() const { return text_[pos_]; }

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
            std::uint64_t word = 0;
            std::memcpy(&word, text_.data() + pos_, 8);
            const std::uint64_t other = word ^ kEightBlanks;
            if (other != 0) {
                if constexpr (std::endian::native == std::endian::little)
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

    void push(std::uint8_t kind)
    {
        Node& node = stack_.emplace_back();
        node.kind = kind;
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
        case '"': return readString();
        case '[': return readArray();
        case '{': return readObject();
        case 't': return readLiteral("true", Var::kindBool, true);
        case 'f': return readLiteral("false", Var::kindBool, false);
        case 'n': return readLiteral("null", Var::kindNull, false);
        default: return readNumber();
        }
    }

    bool readLiteral(std::string_view word, std::uint8_t kind, bool value)
    {
        if (text_.substr(pos_, word.size()) != word)
            return fail("bad literal", pos_);
        pos_ += word.size();
        push(kind);
        stack_.back().boolean = value;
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

    bool readNumber()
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
                push(Var::kindInt);
                // Two's complement negation also gives the most negative value for 2^63.
                stack_.back().integer = static_cast<std::int64_t>(negative ? 0 - magnitude : magnitude);
                return true;
            }
        }
        push(Var::kindDouble);
        stack_.back().number = getDoubleValue(text_.substr(start, pos_ - start));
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

    // Pushes a string node: a view of the text itself when the string has no escapes, else of a copy
    // decoded into the tree's blocks.
    bool readString()
    {
        ++pos_; // opening quote
        bool decoded = false;
        while (true) {
            const std::size_t runStart = pos_;
            while (!atEnd()) {
                const auto c = static_cast<unsigned char>(peek());
                if (c == '"' || c == '\\' || c < 0x20)
                    break;
                ++pos_;
            }
            const std::string_view run = text_.substr(runStart, pos_ - runStart);
            if (atEnd())
                return fail("unterminated string", pos_);
            const char c = peek();
            if (c == '"' && !decoded) {
                ++pos_;
                pushText(run.data(), run.size());
                return true;
            }
            if (!decoded) {
                scratch_.clear();
                decoded = true;
            }
            scratch_.append(run);
            if (c == '"') {
                ++pos_;
                pushText(storeDecoded(scratch_), scratch_.size());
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

    void pushText(const char* data, std::size_t size)
    {
        push(Var::kindString);
        stack_.back().text = data;
        stack_.back().size = size;
    }

    const char* storeDecoded(std::string_view text)
    {
        if (text.empty())
            return "";
        if (text.size() > kBlockSize / 4) {
            auto& block = tree_.blocks_.emplace_back(std::make_unique<char[]>(text.size()));
            std::memcpy(block.get(), text.data(), text.size());
            return block.get();
        }
        if (blockLeft_ < text.size()) {
            blockNext_ = tree_.blocks_.emplace_back(std::make_unique<char[]>(kBlockSize)).get();
            blockLeft_ = kBlockSize;
        }
        char* stored = blockNext_;
        std::memcpy(stored, text.data(), text.size());
        blockNext_ += text.size();
        blockLeft_ -= text.size();
        return stored;
    }

    // Replaces the container's children on the stack, from `start`, by the container itself.
    void close(std::uint8_t kind, std::size_t start, std::size_t count)
    {
        Node container;
        container.kind = kind;
        container.size = count;
        container.first = tree_.nodes_.size();
        tree_.nodes_.insert(tree_.nodes_.end(), stack_.begin() + static_cast<std::ptrdiff_t>(start), stack_.end());
        stack_.resize(start);
        stack_.push_back(container);
    }

    bool readArray()
    {
        ++pos_; // "["
        const std::size_t start = stack_.size();
        if (consume(']')) {
            close(Var::kindArray, start, 0);
            return true;
        }
        while (true) {
            if (!readValue())
                return false;
            if (consume(','))
                continue;
            if (consume(']')) {
                close(Var::kindArray, start, stack_.size() - start);
                return true;
            }
            return fail("expected ',' or ']'", pos_);
        }
    }

    bool readObject()
    {
        ++pos_; // "{"
        const std::size_t start = stack_.size();
        if (consume('}')) {
            close(Var::kindObject, start, 0);
            return true;
        }
        while (true) {
            skipSpace();
            if (atEnd() || peek() != '"')
                return fail("expected key", pos_);
            if (!readString())
                return false;
            if (!consume(':'))
                return fail("expected ':'", pos_);
            if (!readValue())
                return false;
            if (consume(','))
                continue;
            if (consume('}')) {
                close(Var::kindObject, start, mergeRepeatedKeys(start));
                return true;
            }
            return fail("expected ',' or '}'", pos_);
        }
    }

    // Keeps one member per key, at the key's first position with its last value; the member count.
    std::size_t mergeRepeatedKeys(std::size_t start)
    {
        const std::size_t count = (stack_.size() - start) / 2;
        auto keyOf = [&](std::size_t i) { return nodeText(stack_[start + 2 * i]); };
        if (count <= kPairwiseKeyCheck) {
            bool repeated = false;
            for (std::size_t i = 1; i < count && !repeated; ++i)
                for (std::size_t j = 0; j < i && !repeated; ++j)
                    repeated = keyIs(stack_[start + 2 * j], keyOf(i));
            if (!repeated)
                return count;
        }
        // Without a repeat this moves every member onto itself.
        std::unordered_map<std::string_view, std::size_t> kept;
        kept.reserve(count);
        std::size_t next = 0;
        for (std::size_t i = 0; i < count; ++i) {
            const auto [slot, added] = kept.emplace(keyOf(i), next);
            const Node value = stack_[start + 2 * i + 1];
            if (added) {
                stack_[start + 2 * next] = stack_[start + 2 * i];
                stack_[start + 2 * next + 1] = value;
                ++next;
            } else {
                stack_[start + 2 * slot->second + 1] = value;
            }
        }
        stack_.resize(start + 2 * next);
        return next;
    }

    std::string_view text_;
    JsonTree& tree_;
    std::size_t pos_ = 0;
    int depth_ = 0;
    std::vector<Node> stack_;
    std::string scratch_;
    char* blockNext_ = nullptr;
    std::size_t blockLeft_ = 0;
    std::string error_;
};

JsonValue::JsonValue() : nodes_(nullptr), node_(&nullNode()) {}

int JsonValue::kind() const { return node_->kind; }

std::size_t JsonValue::size() const
{
    return node_->kind == Var::kindArray || node_->kind == Var::kindObject ? node_->size : 0;
}

const JsonValue::Node* JsonValue::child(std::size_t index) const { return nodes_ + node_->first + index; }

JsonValue JsonValue::at(std::size_t index) const
{
    if (node_->kind != Var::kindArray || index >= node_->size)
        return {};
    return {nodes_, child(index)};
}

std::optional<JsonValue> JsonValue::find(std::string_view key) const
{
    if (node_->kind != Var::kindObject)
        return std::nullopt;
    const Node* members = child(0);
    for (std::size_t i = 0; i < node_->size; ++i)
        if (keyIs(members[2 * i], key))
            return JsonValue(nodes_, members + 2 * i + 1);
    return std::nullopt;
}

JsonValue JsonValue::get(std::string_view key) const { return find(key).value_or(JsonValue()); }

std::string_view JsonValue::keyAt(std::size_t index) const
{
    if (node_->kind != Var::kindObject || index >= node_->size)
        return {};
    return nodeText(*child(2 * index));
}

JsonValue JsonValue::valueAt(std::size_t index) const
{
    if (node_->kind != Var::kindObject || index >= node_->size)
        return {};
    return {nodes_, child(2 * index + 1)};
}

bool JsonValue::toBool() const
{
    switch (node_->kind) {
    case Var::kindBool: return node_->boolean;
    case Var::kindInt: return node_->integer != 0;
    case Var::kindDouble: return node_->number != 0.0; // NaN compares unequal: true
    case Var::kindString: return Var::textToBool(text());
    case Var::kindArray: return node_->size != 0;
    case Var::kindObject: return true;
    default: return false;
    }
}

std::int64_t JsonValue::toInt() const
{
    switch (node_->kind) {
    case Var::kindBool: return node_->boolean ? 1 : 0;
    case Var::kindInt: return node_->integer;
    case Var::kindDouble: return Var::doubleToInt(node_->number);
    case Var::kindString: return Var::textToInt(text());
    default: return 0;
    }
}

double JsonValue::toDouble() const
{
    switch (node_->kind) {
    case Var::kindBool: return node_->boolean ? 1.0 : 0.0;
    case Var::kindInt: return static_cast<double>(node_->integer);
    case Var::kindDouble: return node_->number;
    case Var::kindString: return getDoubleValue(text());
    default: return 0.0;
    }
}

std::string JsonValue::toString() const
{
    switch (node_->kind) {
    case Var::kindBool:
    case Var::kindInt:
    case Var::kindDouble: return toVar().toString();
    case Var::kindString: return std::string(text());
    default: return {};
    }
}

std::string_view JsonValue::text() const { return nodeText(*node_); }

Var JsonValue::toVar() const
{
    switch (node_->kind) {
    case Var::kindBool: return Var(node_->boolean);
    case Var::kindInt: return Var(node_->integer);
    case Var::kindDouble: return Var(node_->number);
    case Var::kindString: return Var(text());
    case Var::kindArray: {
        Var array = Var::array();
        Var::Array& elements = *array.getArray();
        elements.reserve(node_->size);
        for (std::size_t i = 0; i < node_->size; ++i)
            elements.push_back(JsonValue(nodes_, child(i)).toVar());
        return array;
    }
    case Var::kindObject: {
        Var object = Var::object();
        auto& members = object.getObject()->members;
        members.reserve(node_->size);
        // Keys are distinct already, so no member needs looking up.
        for (std::size_t i = 0; i < node_->size; ++i)
            members.emplace_back(std::string(keyAt(i)), valueAt(i).toVar());
        return object;
    }
    default: return {};
    }
}

JsonTree::JsonTree() = default;
JsonTree::JsonTree(JsonTree&&) noexcept = default;
JsonTree& JsonTree::operator=(JsonTree&&) noexcept = default;
JsonTree::~JsonTree() = default;

JsonTree JsonTree::parse(std::string_view text)
{
    JsonTree tree;
    JsonReader(text, tree).read();
    return tree;
}

JsonValue JsonTree::root() const
{
    if (nodes_.empty())
        return {};
    return {nodes_.data(), &nodes_.back()};
}

} // namespace pelorin
