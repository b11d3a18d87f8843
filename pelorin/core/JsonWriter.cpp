#include "pelorin/core/JsonWriter.h"

#include "pelorin/core/JsonBytes.h"
#include "pelorin/core/NumberText.h"
#include "pelorin/core/Utf8.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <utility>

namespace pelorin {

namespace {

// The top bit of each byte of `word` that must be escaped: a control, a quote or a backslash, and for
// ASCII-only output a byte at or above 0x80.
std::uint64_t bytesNeedingEscape(std::uint64_t word, bool asciiOnly)
{
    constexpr std::uint64_t kHighs = 0x8080808080808080;
    return json::quoteBackslashOrControlBytes(word) | (asciiOnly ? word & kHighs : 0);
}

bool needsEscape(unsigned char c, bool asciiOnly)
{
    return json::isQuoteBackslashOrControl(c) || (c >= 0x80 && asciiOnly);
}

// Text appended through a raw pointer into `out`, which is lengthened ahead (zero-filled) and cut back to
// what was written when this goes away. Keeps the many small appends of a tree off std::string's checks.
// `step` is how far ahead the string is lengthened: large for a tree, nothing extra for one value.
class Sink {
public:
    explicit Sink(std::string& out, std::size_t step = 0) : out_(out), step_(step)
    {
        p = out_.data() + out_.size();
        end_ = p;
    }
    ~Sink() { out_.resize(static_cast<std::size_t>(p - out_.data())); }
    Sink(const Sink&) = delete;
    Sink& operator=(const Sink&) = delete;

    // Room for `count` more bytes at `p`.
    void ensure(std::size_t count)
    {
        if (static_cast<std::size_t>(end_ - p) < count)
            grow(count);
    }
    void put(char c)
    {
        ensure(1);
        *p++ = c;
    }
    void put(std::string_view text)
    {
        ensure(text.size());
        std::memcpy(p, text.data(), text.size());
        p += text.size();
    }

    char* p;

    // While the outermost large array of a tree is written: where it began, its elements and how many are
    // written. From these grow() foresees the whole text and takes storage for it in one or two steps
    // instead of doubling many times, each time copying all written so far.
    struct Progress {
        std::size_t start = 0;
        std::size_t done = 0;
        std::size_t total = 0; // 0: no array followed
    };
    Progress progress;
    std::size_t written() const { return static_cast<std::size_t>(p - out_.data()); }

private:
    // The storage to take when `needed` bytes no longer fit: double, or what the array followed foresees
    // once enough of it is written to go by, with an eighth to spare. Never more than kMostAhead times
    // what is written, so a few large elements ahead of many small ones cannot take unbounded memory.
    std::size_t storageFor(std::size_t needed) const
    {
        constexpr std::size_t kFewestSampled = 64;
        constexpr std::size_t kSampledShare = 64; // at least 1/64 of the elements
        constexpr std::size_t kMostAhead = 8;
        const std::size_t doubled = std::max(needed, out_.capacity() * 2);
        if (progress.total == 0 || progress.done < std::max(kFewestSampled, progress.total / kSampledShare))
            return doubled;
        const std::size_t used = written();
        const std::size_t perElement = (used - progress.start) / progress.done + 1;
        const std::size_t remaining = progress.total - progress.done;
        const std::size_t most = kMostAhead * used;
        const std::size_t rest = remaining > most / perElement ? most : remaining * perElement;
        return std::max(doubled, std::min(most, needed + rest + rest / 8));
    }

    // Out of line, so that the test in ensure() stays small enough to be inlined at every value.
#if defined(__GNUC__) || defined(__clang__)
    __attribute__((noinline))
#endif
    void grow(std::size_t count)
    {
        // The storage grows as the string's own appends would grow it; within it the string is lengthened
        // a step at a time, so that the zeros resize() writes are still in cache when overwritten.
        const auto used = static_cast<std::size_t>(p - out_.data());
        if (used + count > out_.capacity())
            out_.reserve(storageFor(used + count));
        out_.resize(used + std::max(count, std::min(step_, out_.capacity() - used)));
        p = out_.data() + used;
        end_ = out_.data() + out_.size();
    }

    std::string& out_;
    std::size_t step_;
    char* end_;
};

char* writeUnit(char* p, std::uint32_t unit)
{
    static constexpr char kHexDigits[] = "0123456789abcdef";
    *p++ = '\\';
    *p++ = 'u';
    for (int shift = 12; shift >= 0; shift -= 4)
        *p++ = kHexDigits[(unit >> shift) & 0xF];
    return p;
}

// The bytes from a string's data() that are its own to read: its capacity and the terminator after it,
// as the common standard libraries allocate them. Lets the last few bytes of a text be tested as a word.
std::size_t ownedLength(const std::string& s) { return s.capacity() + 1; }

// Quoted and escaped. Plain runs are copied eight bytes at a time; only an escaped byte is looked at alone.
// `readable` bytes from s.data() may be loaded (at least s.size()): when eight of them remain at the end,
// the last few bytes are tested as one word as well, the bytes past the end left out.
void writeQuoted(Sink& sink, std::string_view s, bool asciiOnly, std::size_t readable)
{
    // Eight bytes of slack: words are stored whole and the pointer moved on by the plain part.
    constexpr std::size_t kSlack = 8;
    // The most one escape writes: a code point beyond the first plane as two \u units.
    constexpr std::size_t kLongestEscape = 12;
    sink.ensure(s.size() + 2 + kSlack);
    char* p = sink.p;
    *p++ = '"';
    const char* in = s.data();
    const char* const last = in + s.size();
    const char* const readableEnd = in + std::max(readable, s.size());
    for (;;) {
        const auto left = last - in;
        if (left >= 8 || (left > 0 && readableEnd - in >= 8)) {
            std::uint64_t special = bytesNeedingEscape(json::loadLittle(in), asciiOnly);
            if (left < 8)
                special &= (std::uint64_t{1} << (left * 8)) - 1;
            std::memcpy(p, in, 8);
            if (special == 0) {
                const auto plain = std::min<std::ptrdiff_t>(left, 8);
                p += plain;
                in += plain;
                continue;
            }
            const auto plain = static_cast<std::size_t>(std::countr_zero(special) / 8);
            p += plain;
            in += plain;
        } else {
            // The last few bytes, one at a time.
            while (in != last && !needsEscape(static_cast<unsigned char>(*in), asciiOnly))
                *p++ = *in++;
            if (in == last)
                break;
        }
        sink.p = p;
        sink.ensure(static_cast<std::size_t>(last - in) + kLongestEscape + 1 + kSlack);
        p = sink.p;
        const auto c = static_cast<unsigned char>(*in);
        if (c >= 0x80) {
            std::size_t position = static_cast<std::size_t>(in - s.data());
            const std::uint32_t cp = utf8Decode(s, position);
            in = s.data() + position; // past the whole sequence
            if (cp < 0x10000) {
                p = writeUnit(p, cp);
            } else {
                p = writeUnit(p, ((cp - 0x10000) >> 10) + 0xD800);
                p = writeUnit(p, (cp & 0x3FF) | 0xDC00);
            }
            continue;
        }
        ++in;
        switch (c) {
        case '\b': *p++ = '\\'; *p++ = 'b'; break;
        case '\t': *p++ = '\\'; *p++ = 't'; break;
        case '\n': *p++ = '\\'; *p++ = 'n'; break;
        case '\f': *p++ = '\\'; *p++ = 'f'; break;
        case '\r': *p++ = '\\'; *p++ = 'r'; break;
        case '"': *p++ = '\\'; *p++ = '"'; break;
        case '\\': *p++ = '\\'; *p++ = '\\'; break;
        default: p = writeUnit(p, c); break;
        }
    }
    *p++ = '"';
    sink.p = p;
}

void writeInt(Sink& sink, std::int64_t v)
{
    sink.ensure(kIntegerMaxLength);
    sink.p = writeInteger(sink.p, v);
}

void writeDouble(Sink& sink, double v, int precision)
{
    if (!std::isfinite(v)) {
        sink.put("null");
        return;
    }
    if (precision >= 0) {
        sink.put(formatDoubleTrimmed(v, precision));
        return;
    }
    sink.ensure(kShortestDoubleMaxLength + 2);
    char* const start = sink.p;
    sink.p = writeShortestDouble(start, v);
    // Keeps an integral double a double when the text is read back.
    for (const char* c = start; c != sink.p; ++c)
        if (*c == '.' || *c == 'e')
            return;
    *sink.p++ = '.';
    *sink.p++ = '0';
}

// A hint that `address` is about to be read; the walk through a large tree waits mostly on memory.
void prefetch(const void* address)
{
#if defined(__GNUC__) || defined(__clang__)
    __builtin_prefetch(address);
#else
    (void)address;
#endif
}

// Starts loading what writing `v` reads beyond the Var itself: a text's bytes or a container's record.
void prefetchContent(const Var& v)
{
    switch (v.kind()) {
    case Var::kindString: prefetch(v.getString()->data()); break;
    case Var::kindArray: prefetch(v.getArray()); break;
    case Var::kindObject: prefetch(v.getObject()); break;
    default: break;
    }
}

// Starts loading the elements or members of a container whose record is loaded already (or asked for
// earlier); the first lines only, since the hardware takes a long run over from there.
void prefetchElements(const Var& v)
{
    const auto range = [](const void* first, std::size_t bytes) {
        constexpr std::size_t kLine = 64;
        const std::size_t most = std::min<std::size_t>(bytes, 16 * kLine);
        const auto* p = static_cast<const char*>(first);
        for (std::size_t at = 0; at < most; at += kLine)
            prefetch(p + at);
    };
    if (const Var::Object* object = v.getObject())
        range(object->members.data(), object->members.size() * sizeof(object->members[0]));
    else if (const Var::Array* elements = v.getArray())
        range(elements->data(), elements->size() * sizeof(Var));
}

// Starts loading the content of every member or element of a container whose members are loaded.
void prefetchMemberContents(const Var& v)
{
    if (const Var::Object* object = v.getObject()) {
        for (const auto& entry : object->members)
            prefetchContent(entry.second);
    } else if (const Var::Array* elements = v.getArray()) {
        for (const Var& element : *elements)
            prefetchContent(element);
    }
}

// How far apart, in elements of an array, the stages of loading ahead are: a container's record, then
// its members, then what they point to, each stage this many elements before the next.
constexpr std::size_t kPrefetchStage = 2;

// A whole tree below the current position, `level` containers deep, written straight into the sink.
class TreeWriter {
public:
    TreeWriter(Sink& sink, const JsonOptions& options,
               const std::vector<std::pair<const Var::Object*, std::string_view>>& known)
        : sink_(sink), options_(options), known_(known)
    {
    }

    void write(const Var& v, int level)
    {
        switch (v.kind()) {
        case Var::kindBool: sink_.put(v.toBool() ? std::string_view("true") : std::string_view("false")); return;
        case Var::kindInt: writeInt(sink_, v.toInt()); return;
        case Var::kindDouble: writeDouble(sink_, v.toDouble(), options_.precision); return;
        case Var::kindString: {
            const std::string& text = *v.getString();
            writeQuoted(sink_, text, options_.asciiOnly, ownedLength(text));
            return;
        }
        case Var::kindBytes: {
            const std::string text = v.toString();
            writeQuoted(sink_, text, options_.asciiOnly, ownedLength(text));
            return;
        }
        case Var::kindArray:
            if (const Var::Array* elements = v.getArray()) {
                writeArray(*elements, level);
                return;
            }
            break;
        case Var::kindObject:
            if (const Var::Object* object = v.getObject()) {
                writeObject(*object, level);
                return;
            }
            break;
        default: break;
        }
        sink_.put("null");
    }

private:
    void writeArray(const Var::Array& elements, int level)
    {
        sink_.put('[');
        // Arrays this large decide how the output's storage grows; the outermost one is followed.
        constexpr std::size_t kFollowedElements = 1024;
        const bool followed = sink_.progress.total == 0 && elements.size() >= kFollowedElements;
        if (followed)
            sink_.progress = {sink_.written(), 0, elements.size()};
        for (std::size_t i = 0; i < elements.size(); ++i) {
            if (followed)
                sink_.progress.done = i;
            if (i + 3 * kPrefetchStage < elements.size())
                prefetchContent(elements[i + 3 * kPrefetchStage]);
            if (i + 2 * kPrefetchStage < elements.size())
                prefetchElements(elements[i + 2 * kPrefetchStage]);
            if (i + kPrefetchStage < elements.size())
                prefetchMemberContents(elements[i + kPrefetchStage]);
            if (i != 0)
                sink_.put(',');
            newLine(level + 1);
            write(elements[i], level + 1);
        }
        if (followed)
            sink_.progress = {};
        // An empty container stays "[]" or "{}" even when pretty.
        if (!elements.empty())
            newLine(level);
        sink_.put(']');
    }

    void writeObject(const Var::Object& object, int level)
    {
        for (const auto& [tree, json] : known_)
            if (tree == &object) {
                sink_.put(json);
                return;
            }
        sink_.put('{');
        // Nested containers' members, whose records were asked for while an outer array was walked.
        for (const auto& entry : object.members)
            if (entry.second.kind() == Var::kindObject || entry.second.kind() == Var::kindArray)
                prefetchElements(entry.second);
        if (options_.sortKeys) {
            std::vector<const std::pair<std::string, Var>*> order;
            order.reserve(object.members.size());
            for (const auto& entry : object.members)
                order.push_back(&entry);
            // std::string_view compares bytes as unsigned values, a prefix first.
            std::stable_sort(order.begin(), order.end(),
                             [](const auto* a, const auto* b) { return std::string_view(a->first) < b->first; });
            for (std::size_t i = 0; i < order.size(); ++i)
                writeMember(i == 0, order[i]->first, order[i]->second, level);
        } else {
            for (std::size_t i = 0; i < object.members.size(); ++i)
                writeMember(i == 0, object.members[i].first, object.members[i].second, level);
        }
        if (!object.members.empty())
            newLine(level);
        sink_.put('}');
    }

    void writeMember(bool first, const std::string& name, const Var& v, int level)
    {
        if (!first)
            sink_.put(',');
        newLine(level + 1);
        writeQuoted(sink_, name, options_.asciiOnly, ownedLength(name));
        sink_.put(options_.pretty ? std::string_view(": ") : std::string_view(":"));
        write(v, level + 1);
    }

    void newLine(int level)
    {
        if (!options_.pretty)
            return;
        const auto spaces = static_cast<std::size_t>(std::max(0, level * options_.indent));
        sink_.ensure(1 + spaces);
        *sink_.p++ = '\n';
        std::memset(sink_.p, ' ', spaces);
        sink_.p += spaces;
    }

    Sink& sink_;
    const JsonOptions& options_;
    const std::vector<std::pair<const Var::Object*, std::string_view>>& known_;
};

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
    Sink sink(out_);
    writeInt(sink, v);
}

void JsonWriter::value(double v)
{
    beforeValue();
    Sink sink(out_);
    writeDouble(sink, v, options_.precision);
}

void JsonWriter::value(std::string_view text)
{
    beforeValue();
    writeString(text);
}

void JsonWriter::value(const Var& v)
{
    beforeValue();
    // A cache-sized step.
    constexpr std::size_t kStep = 64 * 1024;
    Sink sink(out_, kStep);
    TreeWriter(sink, options_, known_).write(v, level());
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
    Sink sink(out_);
    writeQuoted(sink, s, options_.asciiOnly, s.size());
}

namespace {

// The length of `v` written without escapes, when the tree has at most `budget` values; none for a larger
// tree. Escapes are left out: they are rare in the large texts this is for (base64 pictures).
bool addPlainLength(const Var& v, const JsonOptions& options, int level, std::size_t& length, std::size_t& budget)
{
    if (budget == 0)
        return false;
    --budget;
    const auto lineAt = [&](int depth) {
        return options.pretty ? 1 + static_cast<std::size_t>(std::max(0, depth * options.indent)) : 0;
    };
    switch (v.kind()) {
    case Var::kindString: length += v.getString()->size() + 2; return true;
    case Var::kindBytes: return false; // written as base64, made only while writing
    case Var::kindArray:
        if (const Var::Array* elements = v.getArray()) {
            length += 2 + elements->size() + lineAt(level);
            for (const Var& element : *elements) {
                length += lineAt(level + 1);
                if (!addPlainLength(element, options, level + 1, length, budget))
                    return false;
            }
            return true;
        }
        break;
    case Var::kindObject:
        if (const Var::Object* object = v.getObject()) {
            length += 2 + object->members.size() + lineAt(level);
            for (const auto& [name, member] : object->members) {
                length += lineAt(level + 1) + name.size() + 4;
                if (!addPlainLength(member, options, level + 1, length, budget))
                    return false;
            }
            return true;
        }
        break;
    default: break;
    }
    length += kShortestDoubleMaxLength + 2; // any number, true, false or null fits
    return true;
}

} // namespace

std::string toJson(const Var& value, const JsonOptions& options)
{
    std::string out;
    // A tree of few values holding large texts (a conversation with pictures) takes its storage in one
    // step: doubling would allocate about twice the text. Larger trees grow as their large arrays foresee.
    constexpr std::size_t kSizedValues = 4096;
    constexpr std::size_t kSizedBytes = std::size_t{1} << 20;
    std::size_t plain = 0, budget = kSizedValues;
    if (addPlainLength(value, options, 0, plain, budget) && plain >= kSizedBytes)
        out.reserve(plain + plain / 64 + 64);
    {
        JsonWriter writer(out, options);
        writer.value(value);
    }
    // A foresight thrown off by a few large elements ahead of many small ones is not kept: the text
    // returned never holds more than twice its length, as with plain doubling.
    if (out.capacity() / 2 > out.size())
        out.shrink_to_fit();
    return out;
}

} // namespace pelorin
