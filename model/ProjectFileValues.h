#pragma once

#include "pelorin/core/Var.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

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

// Bounds beyond which settings read from a file would break rendering or playback later.
inline constexpr std::int32_t kMaxFrameSize = 16384;   // a 16K frame; one RGBA frame is already 1 GiB
inline constexpr double kMaxFps = 1000.0;              // above any camera's or display's rate
inline constexpr std::int32_t kMinAudioRate = 8000;    // the lowest rate audio devices offer
inline constexpr std::int32_t kMaxAudioRate = 768000;  // the highest
inline constexpr double kMinSpeed = 0.05;              // the range the speed and rate-stretch edits allow
inline constexpr double kMaxSpeed = 20.0;

// Builds an object by appending members in order; keys are distinct by construction, so no search.
class ObjectWriter {
public:
    ObjectWriter() : object_(pelorin::Var::object()) {}

    ObjectWriter& add(std::string_view key, pelorin::Var value)
    {
        object_.getObject()->members.emplace_back(std::string(key), std::move(value));
        return *this;
    }

    pelorin::Var take() { return std::move(object_); }

private:
    pelorin::Var object_;
};

// A JSON array holding convert(item) for each item, in order.
template <typename Range, typename Convert>
pelorin::Var arrayOf(const Range& items, Convert&& convert)
{
    pelorin::Var list = pelorin::Var::array();
    for (const auto& item : items)
        list.append(convert(item));
    return list;
}

// The member, or null when absent or when `object` is not an object.
inline const pelorin::Var* findMember(const pelorin::Var& object, std::string_view key)
{
    const pelorin::Var::Object* members = object.getObject();
    return members ? members->find(key) : nullptr;
}

// 32-bit fields keep the low 32 bits of the 64-bit conversion.
inline std::int32_t toInt32(const pelorin::Var& value)
{
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(value.toInt()));
}

inline std::uint32_t toColour(const pelorin::Var& value) { return static_cast<std::uint32_t>(value.toInt()); }

// The member converted, or the fallback when it is absent.
inline std::int32_t int32Or(const pelorin::Var& object, std::string_view key, std::int32_t fallback)
{
    const pelorin::Var* member = findMember(object, key);
    return member ? toInt32(*member) : fallback;
}

inline std::int64_t int64Or(const pelorin::Var& object, std::string_view key, std::int64_t fallback)
{
    const pelorin::Var* member = findMember(object, key);
    return member ? member->toInt() : fallback;
}

inline double doubleOr(const pelorin::Var& object, std::string_view key, double fallback)
{
    const pelorin::Var* member = findMember(object, key);
    return member ? member->toDouble() : fallback;
}

inline bool boolOr(const pelorin::Var& object, std::string_view key, bool fallback)
{
    const pelorin::Var* member = findMember(object, key);
    return member ? member->toBool() : fallback;
}

inline std::uint32_t colourOr(const pelorin::Var& object, std::string_view key, std::uint32_t fallback)
{
    const pelorin::Var* member = findMember(object, key);
    return member ? toColour(*member) : fallback;
}

inline std::string textOf(const pelorin::Var& object, std::string_view key)
{
    const pelorin::Var* member = findMember(object, key);
    return member ? member->toString() : std::string();
}

// Calls `read` with each element of a list: up to the value's size, element i being Var::at(i), so an
// object or a scalar where a list belongs reads as nulls or as nothing.
template <typename Read>
void forEachElement(const pelorin::Var& list, Read&& read)
{
    const std::size_t count = list.size();
    for (std::size_t i = 0; i < count; ++i)
        read(list.at(i));
}

} // namespace lirvo::projectfile
