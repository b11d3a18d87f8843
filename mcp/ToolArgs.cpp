#include "mcp/ToolArgs.h"

#include "editor/Editor.h"
#include "mcp/ArgumentRules.h"
#include "mcp/Records.h"
#include "model/io/OutputPath.h"
#include "model/records/Rounding.h"

#include "pelorin/core/Json.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <iterator>
#include <unordered_map>

namespace lirvo::mcp {

using pelorin::Var;

namespace {

// The fixed tail of every frame-or-timecode description (the backslashes are part of the JSON text).
constexpr std::string_view kFrameDescription = R"(frame number (integer, sequence frames) or timecode string \"HH:MM:SS:FF\")";

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

// A whole number of 32 bits, from a number or a text that reads wholly as one; the fallback for any other
// value. A number with a fraction or beyond 32 bits is refused, naming `where`: rounded or narrowed, it
// would be some other number than the one sent.
std::int32_t int32Of(const Var& value, std::string_view where, std::int32_t fallback)
{
    constexpr auto low = std::numeric_limits<std::int32_t>::min();
    constexpr auto high = std::numeric_limits<std::int32_t>::max();
    if (value.kind() == Var::kindInt && value.toInt() >= low && value.toInt() <= high)
        return static_cast<std::int32_t>(value.toInt());
    const std::optional<double> number = numberOf(value);
    if (!number)
        return fallback;
    if (std::trunc(*number) != *number || *number < low || *number > high)
        throw ToolError(fmt::format("{}: expected an integer from {} to {}, got {}", where, low, high, pelorin::toJson(value)));
    return static_cast<std::int32_t>(*number);
}

// Rates below 2 count one frame per second, as the window's timecodes do.
std::int64_t wholeRate(double fps)
{
    const std::int32_t rate = roundToInt32(fps);
    return rate < 2 ? 1 : rate;
}

std::optional<std::int64_t> wholeFrame(double number)
{
    if (std::trunc(number) != number || !(std::abs(number) <= static_cast<double>(kMaxArgumentFrame)))
        return std::nullopt;
    return static_cast<std::int64_t>(number);
}

// A timecode as written out: two to four groups of digits joined by ':', ';' or '.' (hours, minutes,
// seconds, frames, the leading ones left out), minutes and seconds below 60 and frames below the rate;
// hours are not limited. Unlike the window's fields, where digits typed fill a timecode from the right,
// a text of digits alone is no timecode here but a frame number.
std::optional<std::int64_t> timecodeFrame(std::string_view text, double fps)
{
    std::array<std::int64_t, 4> groups{};
    std::size_t count = 0;
    for (std::size_t i = 0;; ++i) {
        if (count == groups.size())
            return std::nullopt;
        const std::size_t start = i;
        std::int64_t group = 0;
        for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
            if (group > kMaxArgumentFrame)
                return std::nullopt; // already past any frame; stops the growth before it overflows
            group = group * 10 + (text[i] - '0');
        }
        if (i == start)
            return std::nullopt;
        groups[count++] = group;
        if (i == text.size())
            break;
        if (text[i] != ':' && text[i] != ';' && text[i] != '.')
            return std::nullopt;
    }
    if (count < 2)
        return std::nullopt;
    const std::int64_t rate = wholeRate(fps);
    const std::int64_t frames = groups[count - 1];
    const std::int64_t seconds = groups[count - 2];
    const std::int64_t minutes = count >= 3 ? groups[count - 3] : 0;
    const std::int64_t hours = count == 4 ? groups[0] : 0;
    constexpr std::int64_t kSecondsPerHour = 3600;
    if (frames >= rate || seconds >= 60 || minutes >= 60 || hours > kMaxArgumentFrame / (kSecondsPerHour * rate))
        return std::nullopt;
    const std::int64_t frame = ((hours * 60 + minutes) * 60 + seconds) * rate + frames;
    if (frame > kMaxArgumentFrame)
        return std::nullopt;
    return frame;
}

[[noreturn]] void invalidFrame(std::string_view name, const Var& value)
{
    throw ToolError(fmt::format("{}: Invalid frame / timecode: {}", name, value.toString()));
}

[[noreturn]] void invalidColour(const std::string& text)
{
    throw ToolError("Invalid colour \"" + text + "\" (use #RRGGBB or #AARRGGBB)");
}

bool isHexDigit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

} // namespace

bool isGiven(const Var& args, std::string_view name) { return args.get(name).kind() != Var::kindNull; }

std::optional<double> numberOf(const Var& value)
{
    double number = 0.0;
    if (value.kind() == Var::kindInt || value.kind() == Var::kindDouble) {
        number = value.toDouble();
    } else if (const std::string* text = value.getString()) {
        std::size_t start = 0;
        while (start < text->size() && isBlank((*text)[start]))
            ++start;
        const char* first = text->data() + start;
        const char* last = text->data() + text->size();
        if (first != last && *first == '+') {
            ++first; // from_chars takes no plus sign, the standard text reader does
            if (first != last && (*first == '-' || *first == '+'))
                return std::nullopt;
        }
        const auto [end, error] = std::from_chars(first, last, number);
        if (error != std::errc() || end != last || first == last)
            return std::nullopt;
    } else {
        return std::nullopt;
    }
    if (!std::isfinite(number))
        return std::nullopt;
    return number;
}

std::int32_t intArg(const Var& args, std::string_view name, std::int32_t fallback)
{
    return int32Of(args.get(name), name, fallback);
}

std::optional<std::int32_t> wholeInt32(const Var& value)
{
    const std::optional<double> number = numberOf(value);
    if (!number || std::trunc(*number) != *number || *number < std::numeric_limits<std::int32_t>::min() ||
        *number > std::numeric_limits<std::int32_t>::max())
        return std::nullopt;
    return static_cast<std::int32_t>(*number);
}

double numberArg(const Var& args, std::string_view name, double fallback)
{
    return numberOf(args.get(name)).value_or(fallback);
}

bool boolArg(const Var& args, std::string_view name, bool fallback)
{
    const Var& value = args.get(name);
    if (value.kind() == Var::kindNull)
        return fallback;
    if (const std::string* text = value.getString())
        return *text == "true" || *text == "1";
    return value.toBool();
}

std::string stringArg(const Var& args, std::string_view name, std::string_view fallback)
{
    const Var& value = args.get(name);
    if (value.kind() == Var::kindNull)
        return std::string(fallback);
    return value.toString();
}

void requireOutputPath(std::string_view name, const std::string& path)
{
    const std::optional<std::string> why = outputPathRefusal(path);
    if (!why)
        return;
    if (path.empty())
        throw ToolError(fmt::format("{}: {}", name, *why));
    // Quoted as JSON: a NUL or another control character in it shows as its escape.
    throw ToolError(fmt::format("{}: {}: {}", name, *why, pelorin::toJson(Var(path))));
}

std::vector<std::int32_t> intListArg(const Var& args, std::string_view name)
{
    const Var& value = args.get(name);
    std::vector<std::int32_t> list;
    if (value.kind() == Var::kindNull)
        return list;
    if (const Var::Array* array = value.getArray()) {
        list.reserve(array->size());
        for (std::size_t i = 0; i < array->size(); ++i) {
            const Var& element = (*array)[i];
            // The place is only spelt out for a refusal.
            if (element.kind() == Var::kindInt && element.toInt() >= std::numeric_limits<std::int32_t>::min() &&
                element.toInt() <= std::numeric_limits<std::int32_t>::max())
                list.push_back(static_cast<std::int32_t>(element.toInt()));
            else
                list.push_back(int32Of(element, fmt::format("{}[{}]", name, i), 0));
        }
    } else {
        list.push_back(int32Of(value, name, 0));
    }
    return list;
}

std::optional<std::int64_t> frameOf(const Var& value, double fps)
{
    switch (value.kind()) {
    case Var::kindInt: {
        const std::int64_t frame = value.toInt();
        if (frame > kMaxArgumentFrame || frame < -kMaxArgumentFrame)
            return std::nullopt;
        return frame;
    }
    case Var::kindDouble: return wholeFrame(value.toDouble());
    case Var::kindString:
        // A text that reads as a number is that number, as for every other integer argument.
        if (const std::optional<double> number = numberOf(value))
            return wholeFrame(*number);
        return timecodeFrame(*value.getString(), fps);
    default: return std::nullopt;
    }
}

std::int64_t frameArg(const Var& args, std::string_view name, double fps, std::int64_t fallback)
{
    const Var& value = args.get(name);
    if (value.kind() == Var::kindNull)
        return fallback;
    const std::optional<std::int64_t> frame = frameOf(value, fps);
    if (!frame)
        invalidFrame(name, value);
    return *frame;
}

std::int64_t startFrameArg(const Var& args, std::string_view name, double fps, std::int64_t fallback)
{
    const std::int64_t frame = frameArg(args, name, fps, fallback);
    if (frame < 0)
        throw ToolError(fmt::format("{} must be 0 or later (frames of the sequence)", name));
    return frame;
}

std::uint32_t parseColour(const Var& value)
{
    if (value.kind() == Var::kindInt)
        return static_cast<std::uint32_t>(static_cast<std::uint64_t>(value.toInt()));
    if (value.kind() == Var::kindDouble) {
        const double truncated = std::trunc(value.toDouble());
        constexpr double kTwoPow63 = 9223372036854775808.0;
        if (!std::isfinite(truncated) || truncated < -kTwoPow63 || truncated >= 2.0 * kTwoPow63)
            invalidColour(value.toString());
        if (truncated >= 0.0)
            return static_cast<std::uint32_t>(static_cast<std::uint64_t>(truncated));
        return static_cast<std::uint32_t>(static_cast<std::uint64_t>(static_cast<std::int64_t>(truncated)));
    }
    const std::string text = value.toString();
    if (text.empty())
        invalidColour(text);
    std::string_view rest = text;
    if (rest.front() == '#')
        rest.remove_prefix(1);
    else if (rest.size() > 1 && rest[0] == '0' && (rest[1] == 'x' || rest[1] == 'X'))
        rest.remove_prefix(2);
    if (rest.size() != 6 && rest.size() != 8)
        invalidColour(text);
    // Every character a hex digit: a colour half read is no colour the caller meant.
    std::uint64_t number = 0;
    for (const char c : rest) {
        if (!isHexDigit(c))
            invalidColour(text);
        const std::uint64_t digit = c <= '9' ? static_cast<std::uint64_t>(c - '0')
                                             : static_cast<std::uint64_t>((c | 0x20) - 'a' + 10);
        number = number * 16 + digit;
    }
    const auto argb = static_cast<std::uint32_t>(number);
    return rest.size() == 6 ? (0xFF000000u | argb) : argb;
}

std::uint32_t colourArg(const Var& args, std::string_view name, std::uint32_t fallback)
{
    const Var& value = args.get(name);
    if (value.kind() == Var::kindNull)
        return fallback;
    try {
        return parseColour(value);
    } catch (const ToolError& error) {
        throw ToolError(fmt::format("{}: {}", name, error.what()));
    }
}

std::string colourText(std::uint32_t argb) { return fmt::format("#{:08X}", argb); }

namespace {

// Lists up to this long are looked up clip by clip; longer ones through one pass over the sequence, so
// that checking every clip of a large project is not quadratic.
constexpr std::size_t kDirectLookups = 8;

// Every clip's link group by id, from one pass. Ids are handed out from the sequence's counter, so a
// table indexed by id is small; a counter far beyond the clip count (only from a hand-made file) falls
// back to hashing.
class LinkGroups {
public:
    explicit LinkGroups(const Sequence& sequence)
    {
        std::size_t clips = 0;
        for (const std::vector<Track>* tracks : {&sequence.video, &sequence.audio})
            for (const Track& track : *tracks)
                clips += track.clips.size();
        dense_ = sequence.nextId >= 0 && static_cast<std::size_t>(sequence.nextId) <= 4 * clips + 1024;
        if (dense_)
            table_.assign(static_cast<std::size_t>(sequence.nextId) + 1, kAbsent);
        for (const std::vector<Track>* tracks : {&sequence.video, &sequence.audio})
            for (const Track& track : *tracks)
                for (const Clip& clip : track.clips)
                    put(clip.id, clip.link);
    }
    // The clip's link group, or kAbsent when no clip has the id.
    std::int64_t groupOf(std::int32_t id) const
    {
        if (dense_)
            return id >= 0 && static_cast<std::size_t>(id) < table_.size() ? table_[static_cast<std::size_t>(id)] : kAbsent;
        const auto it = hashed_.find(id);
        return it == hashed_.end() ? kAbsent : it->second;
    }
    template <typename Fn>
    void forEach(Fn&& fn) const
    {
        if (dense_) {
            for (std::size_t id = 0; id < table_.size(); ++id)
                if (table_[id] != kAbsent)
                    fn(static_cast<std::int32_t>(id), table_[id]);
        } else {
            for (const auto& [id, group] : hashed_)
                fn(id, group);
        }
    }

    bool isDense() const { return dense_; }
    // The id table's length (0 when hashed): every id the dense table holds is below it.
    std::size_t size() const { return dense_ ? table_.size() : 0; }

    static constexpr std::int64_t kAbsent = -1;

private:
    void put(std::int32_t id, std::int32_t group)
    {
        if (dense_ && id >= 0 && static_cast<std::size_t>(id) < table_.size())
            table_[static_cast<std::size_t>(id)] = group < 0 ? 0 : group;
        else if (!dense_)
            hashed_.emplace(id, group < 0 ? 0 : group);
    }

    bool dense_ = false;
    std::vector<std::int64_t> table_;
    std::unordered_map<std::int32_t, std::int64_t> hashed_;
};

} // namespace

namespace {

// withLinkedClips for a long list, through one index; `missing` gets the smallest listed id that names no
// clip (0 when all do).
std::vector<std::int32_t> linkedThroughIndex(const Sequence& sequence, const std::vector<std::int32_t>& clipIds,
                                             bool includeLinked, std::optional<std::int32_t>* missing)
{
    const LinkGroups groups(sequence);
    std::vector<std::int64_t> wanted;
    std::vector<std::int32_t> unknown; // ids no clip has: they stay in the list
    std::vector<char> listed(groups.size(), 0);
    for (const std::int32_t id : clipIds) {
        const std::int64_t group = groups.groupOf(id);
        if (group == LinkGroups::kAbsent) {
            unknown.push_back(id);
            continue;
        }
        if (groups.isDense())
            listed[static_cast<std::size_t>(id)] = 1;
        else
            unknown.push_back(id); // hashed: sorted in with the rest below
        if (includeLinked && group > 0)
            wanted.push_back(group);
    }
    std::sort(wanted.begin(), wanted.end());
    wanted.erase(std::unique(wanted.begin(), wanted.end()), wanted.end());
    std::vector<std::int32_t> ids;
    ids.reserve(clipIds.size() * 2);
    groups.forEach([&](std::int32_t id, std::int64_t group) {
        if ((groups.isDense() && listed[static_cast<std::size_t>(id)]) ||
            (group > 0 && !wanted.empty() && std::binary_search(wanted.begin(), wanted.end(), group)))
            ids.push_back(id);
    });
    if (!groups.isDense())
        std::sort(ids.begin(), ids.end());
    std::sort(unknown.begin(), unknown.end());
    std::vector<std::int32_t> merged;
    merged.reserve(ids.size() + unknown.size());
    std::merge(ids.begin(), ids.end(), unknown.begin(), unknown.end(), std::back_inserter(merged));
    merged.erase(std::unique(merged.begin(), merged.end()), merged.end());
    if (missing) {
        for (const std::int32_t id : unknown) {
            if (groups.groupOf(id) == LinkGroups::kAbsent) {
                *missing = id;
                break;
            }
        }
    }
    return merged;
}

} // namespace

std::vector<std::int32_t> withLinkedClips(const Editor& editor, const std::vector<std::int32_t>& clipIds,
                                          bool includeLinked)
{
    const Sequence& sequence = editor.sequence;
    if (clipIds.size() > kDirectLookups)
        return linkedThroughIndex(sequence, clipIds, includeLinked, nullptr);
    std::vector<std::int32_t> ids = clipIds;
    if (includeLinked) {
        for (const std::int32_t id : clipIds) {
            const Clip* clip = sequence.findClip(id);
            if (!clip || clip->link == 0)
                continue;
            for (const std::int32_t partner : sequence.linkedClips(id))
                ids.push_back(partner);
        }
    }
    std::sort(ids.begin(), ids.end());
    ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
    return ids;
}

namespace {

[[noreturn]] void noClip(std::string_view argument, std::int32_t id)
{
    const std::string text = fmt::format("No clip with id {} in the active sequence", id);
    throw ToolError(argument.empty() ? text : fmt::format("{}: {}", argument, text));
}

} // namespace

std::vector<std::int32_t> requiredWithLinkedClips(const Editor& editor, const std::vector<std::int32_t>& clipIds,
                                                  bool includeLinked, std::string_view argument)
{
    // Always through the index: one pass, where looking up even one clip and its partners takes several.
    std::optional<std::int32_t> missing;
    std::vector<std::int32_t> ids = linkedThroughIndex(editor.sequence, clipIds, includeLinked, &missing);
    if (missing)
        noClip(argument, *missing);
    return ids;
}

const Clip& requireClip(const Editor& editor, std::int32_t clipId, std::string_view argument)
{
    if (const Clip* clip = editor.sequence.findClip(clipId))
        return *clip;
    noClip(argument, clipId);
}

void requireClips(const Editor& editor, const std::vector<std::int32_t>& clipIds, std::string_view argument)
{
    if (clipIds.size() <= kDirectLookups) {
        for (const std::int32_t id : clipIds)
            requireClip(editor, id, argument);
        return;
    }
    const LinkGroups groups(editor.sequence);
    for (const std::int32_t id : clipIds)
        if (groups.groupOf(id) == LinkGroups::kAbsent)
            noClip(argument, id);
}

namespace {

// The frame-or-timecode schema up to its description's text: a number within the frames an argument may
// name, or a text of the frame pattern.
std::string frameSchemaPrefix()
{
    return fmt::format(R"({{"oneOf":[{{"type":"integer","minimum":{},"maximum":{}}},{{"type":"string","pattern":"{}"}}],"description":")",
                       -kMaxArgumentFrame, kMaxArgumentFrame, kFramePattern);
}

} // namespace

std::string frameSchema(std::string_view leadIn)
{
    std::string text = frameSchemaPrefix();
    text.append(leadIn).append(" - ").append(kFrameDescription).append("\"}");
    return text;
}

std::string plainFrameSchema()
{
    std::string text = frameSchemaPrefix();
    text.append(kFrameDescription).append("\"}");
    return text;
}

} // namespace lirvo::mcp
