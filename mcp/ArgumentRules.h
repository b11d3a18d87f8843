#pragma once

#include "pelorin/core/Var.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace lirvo::mcp {

// Two arguments whose values must come in order when both are given: an in point not after its out point.
struct ArgumentOrder {
    std::string earlier;
    std::string later;
    bool equalAllowed = false;
    // The value compared; none leaves the pair alone (a point given as unset, a text the handler refuses
    // with its own reason). Left empty, the value as a number.
    std::function<std::optional<double>(const pelorin::Var&)> read;
};

// The "pattern" of a frame argument's text: a frame number, or a timecode of two to four groups of digits
// joined by ':', ';' or '.'. It is the one pattern the rules read, and they read it as the frame readers do
// (ArgumentTerms::frame): a pattern alone cannot say that seconds stay below 60 and frames below the rate.
inline constexpr std::string_view kFramePattern = "^[0-9]+$|^[0-9]+([:;.][0-9]+){1,3}$";

// What one value must be, read from its schema.
struct ValueRule {
    enum Type : std::uint8_t {
        integer = 1,
        number = 2,
        boolean = 4,
        string = 8,
        array = 16,
        object = 32,
    };
    std::uint8_t types = 0; // none: any kind of value
    std::vector<pelorin::Var> allowed; // "enum"
    double minimum = -std::numeric_limits<double>::infinity();
    double maximum = std::numeric_limits<double>::infinity();
    bool minimumExcluded = false;
    bool maximumExcluded = false;
    bool frameText = false; // kFramePattern: a text the frame reader reads
    bool limited = false;   // the bounds say the range used: the handler limits a number beyond them
    std::size_t minLength = 0; // in characters
    std::size_t minItems = 0;
    std::size_t maxItems = std::numeric_limits<std::size_t>::max();
    std::vector<ValueRule> items;        // none or one: what every element must be
    std::vector<ValueRule> alternatives; // "oneOf" / "anyOf": a value any of them accepts
    std::string expected;                // what is accepted, as the refusal says it ("a number from -96 to 12")
};

// What a tool's arguments must be that its schema cannot state.
struct ArgumentTerms {
    // The frame a frame argument's value names, at the rate in use; none when it names none. Needed by a
    // schema with kFramePattern, so that the check and the handler read a timecode alike.
    std::function<std::optional<std::int64_t>(const pelorin::Var&)> frame;
    // Arguments whose bounds describe what the call uses: a number beyond them is limited by the handler,
    // which says so in its answer, instead of refused.
    std::vector<std::string> limited;
};

// What a tool's input schema asks of its arguments, read once when the tool is registered, so that a call
// is checked in one pass over its arguments before its handler runs. It reads the part of JSON Schema the
// tools use: "type" (one or a list; integer apart from number), "enum", "minimum", "maximum",
// "exclusiveMinimum", "exclusiveMaximum", "minLength", "items", "minItems", "maxItems", "oneOf", "anyOf",
// "pattern" (kFramePattern only),
// and, on the arguments object, "properties", "required" and "additionalProperties": false.
//
// Values are read as the argument readers read them, so a value passes only where a reader takes it
// as meant: a number also as a text that reads wholly as one ("30", "-6.5"), a flag also as "true",
// "false", "1", "0" or the numbers 1 and 0, a text also as a number, an enumerated word in any case, a
// frame argument's text as the frame reader reads it. Null stands for an argument not given.
class ArgumentRules {
public:
    // std::invalid_argument naming the first keyword or form of the schema it does not read: a schema it
    // cannot check fully would let the values it cannot check through.
    explicit ArgumentRules(const pelorin::Var& schema, std::vector<ArgumentOrder> orders = {}, ArgumentTerms terms = {});

    // Empty when every argument is one the schema accepts and every declared pair is in order; else one line
    // per refused argument, in the arguments' order, each naming it, what is accepted and what was given:
    // `volume_db: expected a number from -96 to 12, got "loud"`. When accepted with an enumerated word
    // written in another case ("START"), `arguments` is replaced by a copy spelling it as the schema does.
    std::string refusal(pelorin::Var& arguments) const;

    const std::vector<std::pair<std::string, ValueRule>>& properties() const { return properties_; }

private:
    const ValueRule* find(std::string_view name) const;

    std::vector<std::pair<std::string, ValueRule>> properties_;
    bool closed_ = false; // "additionalProperties": false
    std::string names_;   // the argument names, for the refusal of an unknown one
    std::vector<ArgumentOrder> orders_;
    std::function<std::optional<std::int64_t>(const pelorin::Var&)> frame_;
};

} // namespace lirvo::mcp
