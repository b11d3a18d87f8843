#include "base/UndoNames.h"

#include "model/io/Translate.h"

#include <array>
#include <optional>
#include <vector>

namespace lirvo {
namespace {

// The longer of two formats that begin alike comes first: "Change Transition to {}" before "Change {}".
constexpr std::array<const char*, 12> kFormats{
    undo_format::changeTransition, undo_format::changeParameter, undo_format::addEffect,
    undo_format::applyTransition,  undo_format::nudgeLeftFrames, undo_format::nudgeRightFrames,
    undo_format::normalizeLoudness, undo_format::audioType,      undo_format::soundControl,
    undo_format::cameraAngle,      undo_format::colourControl,   undo_format::colourLook,
};

// A format split at its fields: the literal texts around them ("Add {}" -> "Add ", "").
std::vector<std::string_view> literalsOf(std::string_view format)
{
    std::vector<std::string_view> literals;
    std::size_t from = 0;
    for (;;) {
        const std::size_t open = format.find('{', from);
        const std::size_t close = open == std::string_view::npos ? open : format.find('}', open);
        if (close == std::string_view::npos) {
            literals.push_back(format.substr(from));
            return literals;
        }
        literals.push_back(format.substr(from, open - from));
        from = close + 1;
    }
}

// The fields that fill the literals to make `text`, each as long as the rest still matches; none when the
// text does not fill the format.
bool matchFrom(std::string_view text, const std::vector<std::string_view>& literals, std::size_t index,
               std::vector<std::string_view>& fields)
{
    const std::string_view literal = literals[index];
    if (text.substr(0, literal.size()) != literal)
        return false;
    text.remove_prefix(literal.size());
    if (index + 1 == literals.size())
        return text.empty();
    const std::string_view next = literals[index + 1];
    // A field is never empty: an empty one would let any text fill any format.
    for (std::size_t length = 1; length <= text.size(); ++length) {
        if (index + 2 == literals.size() ? text.size() - length != next.size()
                                         : text.substr(length, next.size()) != next)
            continue;
        fields.push_back(text.substr(0, length));
        if (matchFrom(text.substr(length), literals, index + 1, fields))
            return true;
        fields.pop_back();
    }
    return false;
}

std::optional<std::vector<std::string_view>> fieldsFilling(std::string_view text, std::string_view format)
{
    std::vector<std::string_view> fields;
    if (matchFrom(text, literalsOf(format), 0, fields))
        return fields;
    return std::nullopt;
}

// The translated format with its fields replaced, in order, by the texts given.
std::string filled(std::string_view format, const std::vector<std::string>& fields)
{
    const std::vector<std::string_view> literals = literalsOf(format);
    std::string out(literals[0]);
    for (std::size_t i = 1; i < literals.size(); ++i) {
        if (i - 1 < fields.size())
            out += fields[i - 1];
        out += literals[i];
    }
    return out;
}

// Fields of fields are translated too, but a name is never taken apart more than this deep.
constexpr int kMaxDepth = 3;

std::string translated(std::string_view name, int depth)
{
    std::string exact = tr(name);
    if (exact != name || depth >= kMaxDepth)
        return exact;
    for (const char* format : kFormats) {
        const char* turkish = tr(format);
        if (turkish == format)
            continue; // English, or a format without its translation
        const auto fields = fieldsFilling(name, format);
        if (!fields)
            continue;
        std::vector<std::string> parts;
        for (const std::string_view field : *fields)
            parts.push_back(translated(field, depth + 1));
        return filled(turkish, parts);
    }
    return exact;
}

} // namespace

std::span<const char* const> undoNameFormats() { return kFormats; }

std::string nudgeUndoName(std::int64_t frames)
{
    if (frames == 1)
        return "Nudge Right 1 Frame";
    if (frames == -1)
        return "Nudge Left 1 Frame";
    return frames < 0 ? undoName(undo_format::nudgeLeftFrames, -frames) : undoName(undo_format::nudgeRightFrames, frames);
}

std::string trUndoName(std::string_view name) { return translated(name, 0); }

} // namespace lirvo
