#pragma once

#include <fmt/format.h>

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

// Undo names filled from a format. The undo entry keeps the English name as it was filled; the History
// panel and the Edit menu turn it back into the interface language with `trUndoName`, which finds the
// format the name was filled from. Every format here is a catalogue key with the same fields.
namespace lirvo {

namespace undo_format {
inline constexpr char addEffect[] = "Add {}";
inline constexpr char applyTransition[] = "Apply {}";
inline constexpr char changeParameter[] = "Change {}";
inline constexpr char changeTransition[] = "Change Transition to {}";
// Two formats in place of one with the direction as a field: Turkish bends the direction word.
inline constexpr char nudgeLeftFrames[] = "Nudge Left {} Frames";
inline constexpr char nudgeRightFrames[] = "Nudge Right {} Frames";
inline constexpr char normalizeLoudness[] = "Normalize to {:.0f} LUFS";
inline constexpr char audioType[] = "Audio Type: {}";
inline constexpr char soundControl[] = "Vizezivev Izizo: {}";
inline constexpr char cameraAngle[] = "Multi-Camera Angle {}";
inline constexpr char colourControl[] = "Tintara: {}";
inline constexpr char colourLook[] = "Look {}";
} // namespace undo_format

// Every format above, in the order `trUndoName` tries them.
std::span<const char* const> undoNameFormats();

// The English undo name: the format filled with the fields. Never throws; a format that does not fit its
// fields stays as it is.
template <typename... Fields>
std::string undoName(const char* format, const Fields&... fields)
{
    try {
        return fmt::vformat(format, fmt::make_format_args(fields...));
    } catch (const std::exception&) {
        return format;
    }
}

// "Nudge Left 1 Frame", "Nudge Right 5 Frames": a plural only above one frame.
std::string nudgeUndoName(std::int64_t frames);

// An undo name in the interface language: the catalogue's text of the name itself, else the first format
// of `undoNameFormats` the name fills, translated and filled with its fields (each field translated the
// same way, so "Tintara: Look Warm" reads in Turkish as a whole); else the name unchanged.
std::string trUndoName(std::string_view name);

} // namespace lirvo
