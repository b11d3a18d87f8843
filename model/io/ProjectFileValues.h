#pragma once

#include "model/records/SequenceLimits.h"
#include "pelorin/core/JsonTree.h"
#include "pelorin/core/JsonWriter.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// The value conventions that every object of the project file shares: members written in a fixed
// order, lenient conversions on reading, and a default for a member that is absent (a member present
// as null converts as null).
namespace lirvo::projectfile {

// The value read, or the error text (already translated) that refused it.
template <typename T>
struct ReadResult {
    std::optional<T> value;
    std::string error;

    bool ok() const { return value.has_value(); }
};

// Settings read from a file are held to the sequence bounds, beyond which rendering or playback would
// break later.
using lirvo::kMaxAudioRate;
using lirvo::kMaxFps;
using lirvo::kMaxFrameSize;
using lirvo::kMaxSpeed;
using lirvo::kMinAudioRate;
using lirvo::kMinFps;
using lirvo::kMinSpeed;

// The compact text of what `write` writes.
template <typename Write>
std::string compactJson(Write&& write)
{
    std::string out;
    pelorin::JsonWriter writer(out);
    write(writer);
    return out;
}

// A JSON array holding write(writer, item) for each item, in order.
template <typename Range, typename Write>
void writeArray(pelorin::JsonWriter& writer, const Range& items, Write&& write)
{
    writer.beginArray();
    for (const auto& item : items)
        write(writer, item);
    writer.endArray();
}

// 32-bit fields keep the low 32 bits of the 64-bit conversion.
inline std::int32_t toInt32(const pelorin::JsonValue& value)
{
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(value.toInt()));
}

inline std::uint32_t toColour(const pelorin::JsonValue& value) { return static_cast<std::uint32_t>(value.toInt()); }

// The member converted, or the fallback when it is absent.
inline std::int32_t int32Or(const pelorin::JsonValue& object, std::string_view key, std::int32_t fallback)
{
    const std::optional<pelorin::JsonValue> member = object.find(key);
    return member ? toInt32(*member) : fallback;
}

inline std::int64_t int64Or(const pelorin::JsonValue& object, std::string_view key, std::int64_t fallback)
{
    const std::optional<pelorin::JsonValue> member = object.find(key);
    return member ? member->toInt() : fallback;
}

inline double doubleOr(const pelorin::JsonValue& object, std::string_view key, double fallback)
{
    const std::optional<pelorin::JsonValue> member = object.find(key);
    return member ? member->toDouble() : fallback;
}

inline bool boolOr(const pelorin::JsonValue& object, std::string_view key, bool fallback)
{
    const std::optional<pelorin::JsonValue> member = object.find(key);
    return member ? member->toBool() : fallback;
}

inline std::uint32_t colourOr(const pelorin::JsonValue& object, std::string_view key, std::uint32_t fallback)
{
    const std::optional<pelorin::JsonValue> member = object.find(key);
    return member ? toColour(*member) : fallback;
}

// The member's text; empty when absent, and a number or bool as Var would write it.
inline std::string textOf(const pelorin::JsonValue& object, std::string_view key) { return object.get(key).toString(); }

// Calls `read` with each element of a list: up to the value's size, element i being at(i), so an
// object or a scalar where a list belongs reads as nulls or as nothing.
template <typename Read>
void forEachElement(const pelorin::JsonValue& list, Read&& read)
{
    const std::size_t count = list.size();
    for (std::size_t i = 0; i < count; ++i)
        read(list.at(i));
}

} // namespace lirvo::projectfile
