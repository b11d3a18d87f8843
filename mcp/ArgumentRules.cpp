/*
 * Turns a tool's JSON schema into a tree of rules once, then holds each call's arguments against
 * that tree and words the refusals. The constructor walks the schema through readRule, which
 * throws on a keyword or form it does not handle and stores with each rule the phrase a refusal
 * will quote. A call goes through refusal, which looks up the rule for each argument given and
 * lets accepts descend through alternatives and list elements. A Pass carries the frame reader and
 * the respelling state down that descent. Order between pairs of arguments is compared last, once
 * each value has been accepted by itself.
 */
#include "mcp/ArgumentRules.h"

#include "mcp/ToolArgs.h"

#include "pelorin/core/Json.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace lirvo::mcp {

using pelorin::Var;

namespace {

// A refusal quotes at most this much of a value: a long text or list is shown by its start.
constexpr std::size_t kShownBytes = 80;

// Being noreturn lets callers such as typeOf end on this call without a return value, and lets
// checks go on using a pointer they have just tested.
[[noreturn]] void unreadable(std::string_view where, std::string_view what)
{
    throw std::invalid_argument(fmt::format("{}: {}", where, what));
}

std::string shown(const Var& value)
{
    std::string text = pelorin::toJson(value);
    if (text.size() <= kShownBytes)
        return text;
    // The text is longer than 80 bytes here, so text[80] exists. If a three-byte character covers
    // bytes 79 to 81, byte 80 is a continuation byte, cut steps back to 79, and the whole
    // character is dropped before the dots go on.
    std::size_t cut = kShownBytes;
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80)
        --cut; // never inside a character
    text.resize(cut);
    text += "...";
    return text;
}

std::string numberText(double value) { return Var(value).toString(); }

double numberMember(const Var& value, std::string_view where, std::string_view key)
{
    // The kind is tested before the conversion, so a bound written as a text, such as "10", is
    // refused instead of being converted.
    if (value.kind() != Var::kindInt && value.kind() != Var::kindDouble)
        unreadable(where, fmt::format("\"{}\" is not a number", key));
    return value.toDouble();
}

std::size_t countMember(const Var& value, std::string_view where, std::string_view key)
{
    // Only the integer kind passes, and the sign is tested before the cast: -1 would otherwise
    // become a huge std::size_t and a limit no list or text could meet.
    if (value.kind() != Var::kindInt || value.toInt() < 0)
        unreadable(where, fmt::format("\"{}\" is not a count", key));
    return static_cast<std::size_t>(value.toInt());
}

std::uint8_t typeOf(const Var& name, std::string_view where)
{
    // Each word maps to one bit, so the types of a list can be combined with OR. A word missing
    // from the table, "null" for one, ends in the throw below.
    static constexpr std::pair<std::string_view, std::uint8_t> kTypes[] = {
        {"integer", ValueRule::integer}, {"number", ValueRule::number}, {"boolean", ValueRule::boolean},
        {"string", ValueRule::string},   {"array", ValueRule::array},   {"object", ValueRule::object},
    };
    if (const std::string* text = name.getString())
        for (const auto& [word, type] : kTypes)
            if (*text == word)
                return type;
    unreadable(where, "type " + pelorin::toJson(name) + " is not one read here");
}

bool isNumeric(const ValueRule& rule) { return (rule.types & (ValueRule::integer | ValueRule::number)) != 0; }

// The result starts with a space because describe appends it straight to a noun. It is empty when
// neither bound is finite, so an unbounded number reads simply as "a number".
std::string rangeText(const ValueRule& rule)
{
    const bool low = std::isfinite(rule.minimum);
    const bool high = std::isfinite(rule.maximum);
    if (!isNumeric(rule) || (!low && !high))
        return {};
    if (rule.limited) {
        // Said as what happens to a number beyond them, since such a number is not refused.
        if (low && high)
            return fmt::format(" (limited to {} to {})", numberText(rule.minimum), numberText(rule.maximum));
        return fmt::format(" (limited to {} {})", low ? "at least" : "at most",
                           numberText(low ? rule.minimum : rule.maximum));
    }
    if (low && high && !rule.minimumExcluded && !rule.maximumExcluded)
        return fmt::format(" from {} to {}", numberText(rule.minimum), numberText(rule.maximum));
    // Reached with a single bound or with at least one excluded. A minimum of 0 that is excluded
    // and a maximum of 10 that is not give " above 0 and at most 10"; the maximum alone gives " of
    // at most 10".
    std::string text;
    if (low)
        text = (rule.minimumExcluded ? " above " : " of at least ") + numberText(rule.minimum);
    if (high)
        text += (low ? (rule.maximumExcluded ? " and below " : " and at most ")
                     : (rule.maximumExcluded ? " below " : " of at most ")) +
                numberText(rule.maximum);
    return text;
}

// What the rule accepts, as a noun phrase: "a number from -96 to 12", or "numbers from -96 to 12".
std::string describe(const ValueRule& rule, bool plural)
{
    // Alternatives come first, as in accepts. readRule lets no other constraint stand beside them,
    // so their joined phrases say everything the rule asks.
    if (!rule.alternatives.empty()) {
        std::string text;
        for (const ValueRule& alternative : rule.alternatives)
            text += (text.empty() ? "" : " or ") + describe(alternative, plural);
        return text;
    }
    // An enum replaces the type words altogether. The values are written as JSON, so texts appear
    // in quotes and numbers without.
    if (!rule.allowed.empty()) {
        std::string text = plural ? "values from " : "one of ";
        for (std::size_t i = 0; i < rule.allowed.size(); ++i)
            text += (i == 0 ? "" : ", ") + pelorin::toJson(rule.allowed[i]);
        return text;
    }
    if (rule.types == 0)
        return plural ? "values" : "a value";
    std::string text;
    const auto add = [&](const std::string& noun) { text += (text.empty() ? "" : " or ") + noun; };
    // With both bits set only "number" is said, since acceptsNumber then takes fractions too and
    // naming integers would add nothing.
    if (rule.types & ValueRule::number)
        add((plural ? "numbers" : "a number") + rangeText(rule));
    else if (rule.types & ValueRule::integer)
        add((plural ? "integers" : "an integer") + rangeText(rule));
    if (rule.types & ValueRule::boolean)
        add(plural ? "true or false values" : "true or false");
    if (rule.types & ValueRule::string) {
        if (rule.frameText)
            add(plural ? "timecodes \"HH:MM:SS:FF\"" : "a timecode \"HH:MM:SS:FF\"");
        else if (rule.minLength == 0)
            add(plural ? "texts" : "a text");
        else if (rule.minLength == 1)
            add(plural ? "non-empty texts" : "a non-empty text");
        else
            add(fmt::format("{} of at least {} characters", plural ? "texts" : "a text", rule.minLength));
    }
    if (rule.types & ValueRule::array) {
        // Elements are described in the plural, which is what that parameter is for: a list whose
        // items are integers reads "a list of integers".
        const std::string elements = rule.items.empty() ? "values" : describe(rule.items.front(), true);
        const bool bounded = rule.maxItems != std::numeric_limits<std::size_t>::max();
        // Equal limits are said as one count: 2 and 2 give "a list of 2 numbers", while 2 and 4
        // fall to the last branch and give "a list of numbers, at least 2, at most 4".
        if (bounded && rule.minItems == rule.maxItems)
            add(fmt::format("{} of {} {}", plural ? "lists" : "a list", rule.minItems, elements));
        else if (rule.minItems == 1 && !bounded)
            add(fmt::format("{} of {}", plural ? "non-empty lists" : "a non-empty list", elements));
        else {
            std::string list = fmt::format("{} of {}", plural ? "lists" : "a list", elements);
            if (rule.minItems > 0)
                list += fmt::format(", at least {}", rule.minItems);
            if (bounded)
                list += fmt::format(", at most {}", rule.maxItems);
            add(list);
        }
    }
    if (rule.types & ValueRule::object)
        add(plural ? "objects" : "an object");
    return text;
}

// The JSON kind's type word for an enumerated value given without a type.
std::uint8_t typeOfAllowed(const Var& allowed)
{
    if (allowed.kind() == Var::kindString)
        return ValueRule::string;
    // readRule has let only texts and numbers into an enum, so this is a number: 50 gives integer
    // and 0.5 gives number. One fractional value in the enum is thus enough to add the number bit.
    return std::trunc(allowed.toDouble()) == allowed.toDouble() ? ValueRule::integer : ValueRule::number;
}

// Calls itself for items and alternatives, with `where` as the path a thrown message begins with.
// Members may come in any order, so checks that involve several keywords wait until the loop is
// done.
ValueRule readRule(const Var& schema, const std::string& where, bool limited)
{
    const Var::Object* object = schema.getObject();
    if (!object)
        unreadable(where, "the schema is not an object");
    ValueRule rule;
    for (const auto& [key, value] : object->members) {
        if (key == "type") {
            if (const Var::Array* names = value.getArray()) {
                for (const Var& name : *names)
                    rule.types |= typeOf(name, where);
                // An empty list would leave types at 0, which accepts treats as any kind of value.
                if (names->empty())
                    unreadable(where, "an empty type list");
            } else {
                rule.types = typeOf(value, where);
            }
        } else if (key == "enum") {
            const Var::Array* values = value.getArray();
            // An empty enum has to be refused here, because an empty `allowed` means further on
            // that there is no enum at all.
            if (!values || values->empty())
                unreadable(where, "\"enum\" is not a list of values");
            for (const Var& allowed : *values) {
                const int kind = allowed.kind();
                if (kind != Var::kindString && kind != Var::kindInt && kind != Var::kindDouble)
                    unreadable(where, "\"enum\" holds a value that is neither a text nor a number");
                rule.allowed.push_back(allowed);
            }
        } else if (key == "minimum") {
            rule.minimum = numberMember(value, where, key);
        } else if (key == "maximum") {
            rule.maximum = numberMember(value, where, key);
        } else if (key == "exclusiveMinimum") {
            // An excluded bound is kept in the same field as an inclusive one, and the flag alone
            // makes equality fail: with exclusiveMinimum 0, 0 is refused and 0.5 passes.
            rule.minimum = numberMember(value, where, key);
            rule.minimumExcluded = true;
        } else if (key == "exclusiveMaximum") {
            rule.maximum = numberMember(value, where, key);
            rule.maximumExcluded = true;
        } else if (key == "minLength") {
            rule.minLength = countMember(value, where, key);
        } else if (key == "minItems") {
            rule.minItems = countMember(value, where, key);
        } else if (key == "maxItems") {
            rule.maxItems = countMember(value, where, key);
        } else if (key == "pattern") {
            // The pattern is compared as a whole text and never run as an expression. A match only
            // sets the flag that sends values to the frame reader.
            if (value != Var(std::string(kFramePattern)))
                unreadable(where, "a \"pattern\" other than the frame argument's");
            rule.frameText = true;
        } else if (key == "items") {
            // Elements are never limited, since limiting is declared by argument name: a number
            // out of bounds inside a list is refused. The "[]" makes a message read like
            // "clip_ids[]: ...".
            rule.items.push_back(readRule(value, where + "[]", false));
        } else if (key == "oneOf" || key == "anyOf") {
            // Read as "any of": a text that reads as a number fits both forms of a frame argument.
            const Var::Array* alternatives = value.getArray();
            if (!alternatives || alternatives->empty())
                unreadable(where, fmt::format("\"{}\" is not a list of schemas", key));
            // Alternatives keep the path and the limited flag of the argument, because each of
            // them describes the same value and not a part of it.
            for (const Var& alternative : *alternatives)
                rule.alternatives.push_back(readRule(alternative, where, limited));
        } else if (key != "description" && key != "default" && key != "title") {
            unreadable(where, fmt::format("\"{}\" is not a keyword read here", key));
        }
    }
    // Bounds beside alternatives would be left unchecked once one of them accepts: they go inside each.
    if (!rule.alternatives.empty() &&
        (rule.types != 0 || !rule.allowed.empty() || std::isfinite(rule.minimum) || std::isfinite(rule.maximum) ||
         rule.minLength != 0 || rule.frameText || !rule.items.empty() || rule.minItems != 0 ||
         rule.maxItems != std::numeric_limits<std::size_t>::max()))
        unreadable(where, "alternatives beside a type, an enum, bounds, a length or items");
    // Only acceptsNumber and acceptsText look at `allowed`. A flag, list or object would be
    // accepted by its kind alone, with the enum never consulted.
    if (!rule.allowed.empty() && (rule.types & (ValueRule::array | ValueRule::object | ValueRule::boolean)))
        unreadable(where, "an enum of lists, objects or flags");
    // An enum alone is held to its values' own kinds: without a type, any value would pass.
    if (!rule.allowed.empty() && rule.types == 0)
        for (const Var& allowed : rule.allowed)
            rule.types |= typeOfAllowed(allowed);
    // A numeric bit beside the pattern would let a number pass in accepts before the frame reader
    // was asked. This has to follow the loop, as "pattern" may come before "type".
    if (rule.frameText && rule.types != ValueRule::string)
        unreadable(where, "a frame pattern on a value that is not only a text");
    rule.limited = limited;
    // Must come last: describe reads the types derived from an enum and, through rangeText, the
    // limited flag set just above.
    rule.expected = describe(rule, false);
    return rule;
}

// Searches the whole tree, alternatives and list items included, so that the constructor can
// insist on a frame reader however deep the pattern lies.
bool readsFrames(const ValueRule& rule)
{
    if (rule.frameText)
        return true;
    for (const ValueRule& alternative : rule.alternatives)
        if (readsFrames(alternative))
            return true;
    return !rule.items.empty() && readsFrames(rule.items.front());
}

// Texts are matched exactly, so "TRUE" is no flag, while 1 and 1.0 both are. Any other number is
// refused, not taken as true.
bool isFlag(const Var& value)
{
    switch (value.kind()) {
    case Var::kindBool: return true;
    case Var::kindInt: return value.toInt() == 0 || value.toInt() == 1;
    case Var::kindDouble: return value.toDouble() == 0.0 || value.toDouble() == 1.0;
    case Var::kindString: {
        const std::string& text = *value.getString();
        return text == "true" || text == "false" || text == "1" || text == "0";
    }
    default: return false;
    }
}

// The length of the well-formed UTF-8 sequence at the start of `text`, or 0 when none starts there.
std::size_t sequenceLength(std::string_view text)
{
    // `text` must not be empty, since its first byte is read at once; the loop in characters
    // guarantees that.
    const auto byte = [&text](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(0);
    if (lead < 0x80)
        return 1;
    std::size_t length = 0;
    unsigned char low = 0x80; // the range of the second byte, narrower after some leads
    unsigned char high = 0xBF;
    // Leads 0xC0 and 0xC1 could only begin overlong forms, so they fall to the last branch
    // together with stray continuation bytes and leads above 0xF4.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        low = lead == 0xE0 ? 0xA0 : 0x80; // no overlong forms
        high = lead == 0xED ? 0x9F : 0xBF; // no surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        low = lead == 0xF0 ? 0x90 : 0x80;
        high = lead == 0xF4 ? 0x8F : 0xBF; // nothing past U+10FFFF
    } else {
        return 0;
    }
    // The size is tested first, so the second byte is not read past the end of a sequence cut
    // short. The loop below starts at 2 because this line has already checked byte 1.
    if (text.size() < length || byte(1) < low || byte(1) > high)
        return 0;
    for (std::size_t i = 2; i < length; ++i)
        if ((byte(i) & 0xC0) != 0x80)
            return 0;
    return length;
}

// Characters as a UTF-8 reader counts them: each well-formed sequence is one, and so is each byte that
// starts none (a stray continuation byte, a cut or overlong sequence), as a replacement character would be.
std::size_t characters(std::string_view text)
{
    std::size_t count = 0;
    while (!text.empty()) {
        // At least one byte is removed on each turn, which is what ends the loop on malformed
        // text. "a" followed by E2 82, a three-byte sequence cut short, counts as 3 characters.
        text.remove_prefix(std::max<std::size_t>(sequenceLength(text), 1));
        ++count;
    }
    return count;
}

bool acceptsNumber(const ValueRule& rule, double number)
{
    // Wholeness is judged by value, not by kind: 3.0 passes as an integer and 3.5 does not. With
    // the number bit set the test is skipped.
    if (!(rule.types & ValueRule::number) && std::trunc(number) != number)
        return false;
    // Beyond the bounds of a limited argument the handler limits the number.
    if (!rule.limited && (number < rule.minimum || (rule.minimumExcluded && number == rule.minimum) ||
                          number > rule.maximum || (rule.maximumExcluded && number == rule.maximum)))
        return false;
    if (rule.allowed.empty())
        return true;
    // Numbers are compared as doubles, so an enumerated 50 also takes 50.0. Texts in a mixed enum
    // are passed over here and left to acceptsText.
    for (const Var& allowed : rule.allowed)
        if ((allowed.kind() == Var::kindInt || allowed.kind() == Var::kindDouble) && allowed.toDouble() == number)
            return true;
    return false;
}

// Folds A to Z only and compares other bytes exactly, so the result does not depend on the locale.
// Comparing sizes first keeps b[i] within range.
bool sameLetters(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        const auto fold = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
        if (fold(a[i]) != fold(b[i]))
            return false;
    }
    return true;
}

// How a call's values are being checked: the first pass only looks; when it meets an enumerated text in
// another case, a second pass over a copy of the arguments writes the schema's spelling in.
struct Pass {
    bool respell = false; // set by the first pass
    bool writing = false; // the second pass
    // Points at the frame reader owned by the ArgumentRules being used. The function itself may be
    // empty, so acceptsText tests both the pointer and what it points to.
    const std::function<std::optional<std::int64_t>(const Var&)>* frame = nullptr;
};

bool acceptsText(const ValueRule& rule, const Var& value, Var* writable, Pass& pass)
{
    const std::string* text = value.getString();
    // Numbers are let through to be read as text; flags, null, lists and objects are refused.
    if (!text && value.kind() != Var::kindInt && value.kind() != Var::kindDouble)
        return false;
    // The frame reader gets the value itself, not its text form, and its answer is final:
    // minLength and the enum are not consulted after it.
    if (rule.frameText)
        return pass.frame && *pass.frame && (*pass.frame)(value).has_value();
    if (rule.minLength == 0 && rule.allowed.empty())
        return true;
    // `form` refers to the caller's text when there is one, and to the converted number otherwise.
    // Both locals must outlive the comparisons below.
    const std::string converted = text ? std::string() : value.toString();
    const std::string& form = text ? *text : converted;
    if (characters(form) < rule.minLength)
        return false;
    if (rule.allowed.empty())
        return true;
    // Exact spellings are all tried before letter case is ignored. With "a" and "A" both in an
    // enum, each matches itself and no respelling is asked for.
    for (const Var& allowed : rule.allowed)
        if (const std::string* name = allowed.getString(); name && *name == form)
            return true;
    // Another case of an enumerated word ("START", "Audio") is the word; the handler reads the schema's
    // spelling, as exact comparisons would otherwise take it for some default.
    for (const Var& allowed : rule.allowed) {
        if (const std::string* name = allowed.getString(); name && sameLetters(*name, form)) {
            pass.respell = true;
            if (pass.writing && writable)
                *writable = allowed;
            return true;
        }
    }
    return false;
}

// Whether the rule takes the value; on a refusal `where`, `rule` and `value` name the part refused, which
// is an element for a list whose length is right. `writable` is the value itself on the writing pass.
bool accepts(const ValueRule*& rule, const Var*& value, std::string& where, Var* writable, Pass& pass)
{
    // These references hold on to the rule and value passed in, because the pointers are
    // redirected further down when a list element is refused.
    const ValueRule& r = *rule;
    const Var& v = *value;
    if (!r.alternatives.empty()) {
        // Each alternative works on pointers of its own, so a failed try leaves the caller's
        // untouched. The refusal then names the whole value and quotes the phrase covering all
        // alternatives.
        for (const ValueRule& alternative : r.alternatives) {
            const ValueRule* inner = &alternative;
            const Var* innerValue = &v;
            std::string innerWhere;
            if (accepts(inner, innerValue, innerWhere, writable, pass))
                return true;
        }
        return false;
    }
    if (r.types == 0)
        return true;
    // The kinds are tried one after another and a failure falls through to the next. For a rule of
    // integer or string, "abc" is no number but still passes as a text.
    if (isNumeric(r))
        if (const std::optional<double> number = numberOf(v); number && acceptsNumber(r, *number))
            return true;
    if ((r.types & ValueRule::boolean) && isFlag(v))
        return true;
    if ((r.types & ValueRule::string) && acceptsText(r, v, writable, pass))
        return true;
    if ((r.types & ValueRule::object) && v.kind() == Var::kindObject)
        return true;
    if ((r.types & ValueRule::array) && v.kind() == Var::kindArray) {
        const Var::Array& elements = *v.getArray();
        // A wrong length returns before the pointers are moved, so the refusal shows the list
        // itself and the phrase with its limits.
        if (elements.size() < r.minItems || elements.size() > r.maxItems)
            return false;
        if (r.items.empty())
            return true;
        Var::Array* writableElements = writable ? writable->getArray() : nullptr;
        for (std::size_t i = 0; i < elements.size(); ++i) {
            const ValueRule* inner = &r.items.front();
            const Var* element = &elements[i];
            std::string innerWhere;
            // A refused element hands its own rule and value upwards and puts its index before any
            // inner path, so element 1 of the list at 0 becomes "[0][1]".
            if (!accepts(inner, element, innerWhere, writableElements ? &(*writableElements)[i] : nullptr, pass)) {
                where += fmt::format("[{}]{}", i, innerWhere);
                rule = inner;
                value = element;
                return false;
            }
        }
        return true;
    }
    return false;
}

} // namespace

// Throws std::invalid_argument when the schema, the limited names or the orders do not fit
// together, so an object that exists has passed all the checks below.
ArgumentRules::ArgumentRules(const Var& schema, std::vector<ArgumentOrder> orders, ArgumentTerms terms)
    : orders_(std::move(orders)), frame_(std::move(terms.frame))
{
    const Var::Object* object = schema.getObject();
    if (!object)
        unreadable("arguments", "the schema is not an object");
    for (const auto& [key, value] : object->members) {
        if (key == "type") {
            if (value != Var("object"))
                unreadable("arguments", "the arguments' type is not \"object\"");
        } else if (key == "properties") {
            const Var::Object* properties = value.getObject();
            if (!properties)
                unreadable("arguments", "\"properties\" is not an object");
            for (const auto& [name, property] : properties->members) {
                // Matched against top-level argument names only; readRule passes the flag on to
                // alternatives but not to list elements.
                const bool limited =
                    std::find(terms.limited.begin(), terms.limited.end(), name) != terms.limited.end();
                properties_.emplace_back(name, readRule(property, name, limited));
                names_ += (names_.empty() ? "" : ", ") + name;
            }
        } else if (key == "required") {
            const Var::Array* names = value.getArray();
            if (!names)
                unreadable("arguments", "\"required\" is not a list");
            for (const Var& name : *names)
                if (!name.getString())
                    unreadable("arguments", "\"required\" holds a value that is not a name");
        } else if (key == "additionalProperties") {
            if (value.kind() != Var::kindBool)
                unreadable("arguments", "\"additionalProperties\" is not true or false");
            closed_ = !value.toBool();
        } else if (key != "description" && key != "title") {
            unreadable("arguments", fmt::format("\"{}\" is not a keyword read here", key));
        }
    }
    // Runs after the loop, when the properties are known whatever the member order. A misspelt
    // name would otherwise go unnoticed and its argument would be refused instead of limited.
    for (const std::string& name : terms.limited)
        if (!find(name))
            unreadable("arguments", fmt::format("{} is limited but not an argument of the schema", name));
    if (!frame_)
        for (const auto& [name, rule] : properties_)
            if (readsFrames(rule))
                unreadable(name, "a frame pattern, without a frame reader");
    for (const ArgumentOrder& order : orders_)
        if (!find(order.earlier) || !find(order.later))
            unreadable("arguments", fmt::format("the order of {} and {} names an argument the schema lacks",
                                                order.earlier, order.later));
}

// Returns a pointer into properties_, which nothing changes after construction, so it stays good
// for as long as the object is neither moved nor destroyed.
const ValueRule* ArgumentRules::find(std::string_view name) const
{
    for (const auto& [key, rule] : properties_)
        if (key == name)
            return &rule;
    return nullptr;
}

std::string ArgumentRules::refusal(Var& arguments) const
{
    const Var::Object* object = arguments.getObject();
    if (!object)
        return {};
    std::string lines;
    const auto refuse = [&lines](const std::string& line) { lines += (lines.empty() ? "" : "\n") + line; };
    Pass pass;
    pass.frame = &frame_;
    for (const auto& [name, value] : object->members) {
        if (value.kind() == Var::kindNull)
            continue; // not given
        const ValueRule* rule = find(name);
        if (!rule) {
            if (closed_)
                refuse(fmt::format("{}: not an argument of this tool ({})", name,
                                   names_.empty() ? "it takes none" : "it takes " + names_));
            continue;
        }
        const Var* refused = &value;
        std::string element; // the place in a list of the value refused
        // On a refusal, rule and refused may now point at an element. For clip_ids holding 3 and
        // "x" with integer items, the line reads: clip_ids[1]: expected an integer, got "x".
        if (!accepts(rule, refused, element, nullptr, pass))
            refuse(fmt::format("{}{}: expected {}, got {}", name, element, rule->expected, shown(*refused)));
    }
    // Nothing is rewritten once a line has been added, so a refused call leaves `arguments` as it
    // came.
    if (lines.empty() && pass.respell) {
        // A copy, so that no tree the caller shares changes under it.
        arguments = pelorin::parseJsonOrNull(pelorin::toJson(arguments));
        pass.writing = true;
        for (auto& [name, value] : arguments.getObject()->members) {
            const ValueRule* rule = find(name);
            const Var* read = &value;
            std::string where;
            // The result is ignored because the first pass accepted the same values; this call is
            // made only for what it writes through the last pointers.
            if (rule && value.kind() != Var::kindNull)
                accepts(rule, read, where, &value, pass);
        }
    }
    // Pairs are compared only when every value was accepted alone, so one bad value does not also
    // bring a line about its order.
    if (!lines.empty())
        return lines;
    for (const ArgumentOrder& order : orders_) {
        const Var& earlier = arguments.get(order.earlier);
        const Var& later = arguments.get(order.later);
        if (earlier.kind() == Var::kindNull || later.kind() == Var::kindNull)
            continue;
        const auto read = [&order](const Var& value) { return order.read ? order.read(value) : numberOf(value); };
        const std::optional<double> first = read(earlier);
        const std::optional<double> second = read(later);
        // A side that cannot be read leaves the pair alone. With 10 for both, the pair passes if
        // equalAllowed is set; otherwise the line says the later one must be more than the
        // earlier.
        if (!first || !second || *second > *first || (order.equalAllowed && *second == *first))
            continue;
        refuse(fmt::format("{}: expected {} {} ({}), got {}", order.later,
                           order.equalAllowed ? "at least" : "more than", order.earlier, shown(earlier), shown(later)));
    }
    return lines;
}

} // namespace lirvo::mcp
