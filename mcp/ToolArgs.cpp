#include "mcp/ToolArgs.h"

#include "editor/Editor.h"
#include "mcp/Records.h"
#include "model/records/Rounding.h"
#include "model/records/Timecode.h"

#include <fmt/format.h>

#include <algorithm>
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
constexpr std::string_view kFrameSchemaPrefix = R"({"oneOf":[{"type":"integer"},{"type":"string"}],"description":")";
constexpr std::string_view kFrameDescription = R"(frame number (integer, sequence frames) or timecode string \"HH:MM:SS:FF\")";

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

std::int32_t int32Of(const Var& value, std::int32_t fallback)
{
    if (value.kind() == Var::kindInt) {
        const std::int64_t v = value.toInt();
        return static_cast<std::int32_t>(std::clamp<std::int64_t>(v, std::numeric_limits<std::int32_t>::min(),
                                                                   std::numeric_limits<std::int32_t>::max()));
    }
    const std::optional<double> number = numberOf(value);
    return number ? saturateToInt32(*number) : fallback;
}

[[noreturn]] void invalidFrame(const Var& value)
{
    throw ToolError("Invalid frame / timecode: " + value.toString());
}

[[noreturn]] void invalidColour(const std::string& text)
{
    throw ToolError("Invalid colour \"" + text + "\" (use #RRGGBB or #AARRGGBB)");
}

bool isHexDigit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

} // namespace

std::int32_t saturateToInt32(double value)
{
    const double rounded = std::round(value);
    if (rounded >= static_cast<double>(std::numeric_limits<std::int32_t>::max()))
        return std::numeric_limits<std::int32_t>::max();
    if (rounded <= static_cast<double>(std::numeric_limits<std::int32_t>::min()))
        return std::numeric_limits<std::int32_t>::min();
    return static_cast<std::int32_t>(rounded);
}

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
    return int32Of(args.get(name), fallback);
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

std::vector<std::int32_t> intListArg(const Var& args, std::string_view name)
{
    const Var& value = args.get(name);
    std::vector<std::int32_t> list;
    if (value.kind() == Var::kindNull)
        return list;
    if (const Var::Array* array = value.getArray()) {
        list.reserve(array->size());
        for (const Var& element : *array)
            list.push_back(int32Of(element, 0));
    } else {
        list.push_back(int32Of(value, 0));
    }
    return list;
}

std::optional<std::int64_t> frameOf(const Var& value, double fps)
{
    std::int64_t frame = 0;
    switch (value.kind()) {
    case Var::kindNull: return std::nullopt;
    case Var::kindInt: frame = value.toInt(); break;
    case Var::kindDouble: {
        const double rounded = std::round(value.toDouble());
        if (!(std::abs(rounded) <= static_cast<double>(kMaxArgumentFrame)))
            return std::nullopt;
        frame = static_cast<std::int64_t>(rounded);
        break;
    }
    default: {
        const std::optional<std::int64_t> parsed = parseTimecode(value.toString(), fps);
        if (!parsed)
            return std::nullopt;
        frame = *parsed;
    }
    }
    if (frame > kMaxArgumentFrame || frame < -kMaxArgumentFrame)
        return std::nullopt;
    return frame;
}

std::int64_t frameArg(const Var& args, std::string_view name, double fps, std::int64_t fallback)
{
    const Var& value = args.get(name);
    if (value.kind() == Var::kindNull)
        return fallback;
    const std::optional<std::int64_t> frame = frameOf(value, fps);
    if (!frame)
        invalidFrame(value);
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

std::vector<std::int32_t> requiredWithLinkedClips(const Editor& editor, const std::vector<std::int32_t>& clipIds,
                                                  bool includeLinked)
{
    // Always through the index: one pass, where looking up even one clip and its partners takes several.
    std::optional<std::int32_t> missing;
    std::vector<std::int32_t> ids = linkedThroughIndex(editor.sequence, clipIds, includeLinked, &missing);
    if (missing)
        throw ToolError(fmt::format("No clip with id {} in the active sequence", *missing));
    return ids;
}

const Clip& requireClip(const Editor& editor, std::int32_t clipId)
{
    if (const Clip* clip = editor.sequence.findClip(clipId))
        return *clip;
    throw ToolError(fmt::format("No clip with id {} in the active sequence", clipId));
}

void requireClips(const Editor& editor, const std::vector<std::int32_t>& clipIds)
{
    if (clipIds.size() <= kDirectLookups) {
        for (const std::int32_t id : clipIds)
            requireClip(editor, id);
        return;
    }
    const LinkGroups groups(editor.sequence);
    for (const std::int32_t id : clipIds)
        if (groups.groupOf(id) == LinkGroups::kAbsent)
            throw ToolError(fmt::format("No clip with id {} in the active sequence", id));
}

std::string frameSchema(std::string_view leadIn)
{
    std::string text;
    text.reserve(kFrameSchemaPrefix.size() + leadIn.size() + kFrameDescription.size() + 5);
    text.append(kFrameSchemaPrefix).append(leadIn).append(" - ").append(kFrameDescription).append("\"}");
    return text;
}

std::string plainFrameSchema()
{
    std::string text(kFrameSchemaPrefix);
    text.append(kFrameDescription).append("\"}");
    return text;
}

} // namespace lirvo::mcp
