#pragma once

#include "model/records/MediaItem.h"
#include "model/records/Sequence.h"

#include <string>
#include <string_view>
#include <vector>

// The Final Cut Pro 7 XML ("xmeml" version 5) interchange document of one sequence, for other editing
// programs to rebuild its cut. Only media clips travel: generated, nested and adjustment clips,
// transitions, effects, markers and captions are left out.
namespace lirvo {

// The document text. `media` is the pool's list of media records; a clip whose media id names none of
// them is left out. Does not touch files.
std::string sequenceToFcpXml(const Sequence& sequence, const std::vector<MediaItem>& media);

// "file://localhost" followed directly by the path, every byte other than ASCII letters, digits and
// "-._~/" written as "%XX" (upper-case hexadecimal).
std::string fileUrl(std::string_view path);

} // namespace lirvo
