#pragma once

#include "model/records/MediaItem.h"
#include "model/records/Sequence.h"

#include <cstdint>
#include <string>
#include <vector>

// The cut of a sequence as a CMX 3600 edit decision list: the first video track and the first two audio
// tracks, one cut event per enabled media clip, reel "AX", non-drop-frame timecode. The media records
// only supply the file names and paths of the comment lines.
namespace lirvo {

std::string sequenceToEdl(const Sequence& sequence, const std::vector<MediaItem>& media);

// HH:MM:SS:FF at the whole timebase nearest the rate (at least 1); a negative count is written as 0.
std::string edlTimecode(std::int64_t frame, double fps);

} // namespace lirvo
