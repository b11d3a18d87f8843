#pragma once

#include "model/io/ProjectFileValues.h"
#include "model/records/Sequence.h"
#include "pelorin/core/File.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// SubRip (".srt") and WebVTT (".vtt") caption files. Captions are held in frames of the sequence's rate,
// the files carry clock times with milliseconds, so every call takes the rate. One reader takes both
// formats; what it fails with is a translated error text.
namespace lirvo {

using CaptionsResult = projectfile::ReadResult<std::vector<Caption>>;

CaptionsResult readCaptionsFile(const pelorin::File& file, double fps);
// The whole file's text; a leading byte-order mark and "\r\n" line ends are accepted.
CaptionsResult parseCaptions(std::string_view text, double fps);

// Captions shifted by `offset` frames; those that end at or before frame 0 are left out.
std::string captionsToSrt(const std::vector<Caption>& captions, double fps, std::int64_t offset);
std::string captionsToVtt(const std::vector<Caption>& captions, double fps, std::int64_t offset);

// "HH:MM:SS" + separator + "mmm"; frames below 1 are written as 0.
std::string formatCaptionTime(std::int64_t frame, double fps, char separator);
// "[H:]M:S" + "," "." or ":" + fraction, as trimmed text without cue settings; the seconds, or none.
std::optional<double> parseCaptionTime(std::string_view text);

} // namespace lirvo
