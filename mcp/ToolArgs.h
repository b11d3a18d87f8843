#pragma once

#include "pelorin/core/Var.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lirvo {
class Editor;
struct Clip;
}

namespace lirvo::mcp {

// The tools' argument readers. An argument is given when its key is present and its value is not null.
// Before a handler runs, tools/call has refused every value that the tool's schema does not accept
// (ArgumentRules), so the defaults here stand for arguments not given; a reader meeting an unusable value
// anyway (a handler called directly) falls back to its default, except for frames and colours, which fail,
// and for numbers that an integer reader could only round or narrow. A failure names the argument.

// Frames beyond this, from numbers or timecodes, are refused: far past any timeline, and small enough that
// sums of a frame, a length and a delta stay inside 64 bits.
inline constexpr std::int64_t kMaxArgumentFrame = std::int64_t{1} << 40;

bool isGiven(const pelorin::Var& args, std::string_view name);

// A finite number from a number, or from a text that a floating-point reader consumes whole ("12.5",
// " 3"); none for anything else, and for NaN and the infinities, which no argument means.
std::optional<double> numberOf(const pelorin::Var& value);

// numberOf the value when it is a whole number of 32 bits; none for anything else.
std::optional<std::int32_t> wholeInt32(const pelorin::Var& value);
// The fallback when not given or not a number; ToolError "<name>: expected an integer from … to …, got …"
// for a number with a fraction or beyond 32 bits.
std::int32_t intArg(const pelorin::Var& args, std::string_view name, std::int32_t fallback);
double numberArg(const pelorin::Var& args, std::string_view name, double fallback);
// A text is true only as "true" or "1"; other values by the value's truth rule.
bool boolArg(const pelorin::Var& args, std::string_view name, bool fallback);
std::string stringArg(const pelorin::Var& args, std::string_view name, std::string_view fallback);
// Refuses, naming the argument, a path that no file may be written at (none, a NUL in it, relative, a
// folder, a folder that is missing or may not be written), before anything is queued or written.
void requireOutputPath(std::string_view name, const std::string& path);
// An array element by element (0 for an element that is no number, ToolError naming "<name>[i]" for one
// intArg refuses); any other value as a list of one.
std::vector<std::int32_t> intListArg(const pelorin::Var& args, std::string_view name);
// A whole number (also as a text that reads wholly as one, "150"), or a timecode text at `fps` with its
// separators and every field in range ("00:00:05:00"); none for anything else, and for frames beyond
// ±kMaxArgumentFrame. The check of every frame argument reads with this too.
std::optional<std::int64_t> frameOf(const pelorin::Var& value, double fps);
// frameOf the argument, the fallback when it is not given. Throws ToolError "<name>: Invalid frame /
// timecode: " with the value's text for anything else.
std::int64_t frameArg(const pelorin::Var& args, std::string_view name, double fps, std::int64_t fallback);
// A frame that starts something on the sequence (a caption, an export range): before frame 0 there is
// nothing to show it, so a negative one is refused ("<name> must be 0 or later").
std::int64_t startFrameArg(const pelorin::Var& args, std::string_view name, double fps, std::int64_t fallback);

// An ARGB colour from a number (its low 32 bits) or from "#RRGGBB", "#AARRGGBB", "0x…" or bare hex digits.
// Throws ToolError with the invalid-colour text, also for numbers that are not finite or need more than
// 64 bits.
std::uint32_t parseColour(const pelorin::Var& value);
// parseColour of the argument, the fallback when it is not given; the failure's text starts "<name>: ".
std::uint32_t colourArg(const pelorin::Var& args, std::string_view name, std::uint32_t fallback);
// "#AARRGGBB" in upper-case hex.
std::string colourText(std::uint32_t argb);

// The ids ascending without repeats, with the clips linked to each when asked. Unknown ids stay.
std::vector<std::int32_t> withLinkedClips(const Editor& editor, const std::vector<std::int32_t>& clipIds,
                                          bool includeLinked);
// withLinkedClips, then every id checked: ToolError for the first (smallest) that names no clip.
// The clip look-ups fail with "No clip with id {} in the active sequence", after the argument's name when
// one is given ("clip_id: No clip …"); none is given where a clip is looked up again after an edit.
std::vector<std::int32_t> requiredWithLinkedClips(const Editor& editor, const std::vector<std::int32_t>& clipIds,
                                                  bool includeLinked, std::string_view argument = {});
// The clip of the active sequence.
const Clip& requireClip(const Editor& editor, std::int32_t clipId, std::string_view argument = {});
void requireClips(const Editor& editor, const std::vector<std::int32_t>& clipIds, std::string_view argument = {});

// The schema of a frame-or-timecode argument with its description's lead-in, and the one without.
std::string frameSchema(std::string_view leadIn);
std::string plainFrameSchema();

} // namespace lirvo::mcp
