#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

namespace lirvo {

class MediaPool;
struct Clip;

// Thrown out of a render whose request requires its sources (an export's) when a clip's picture could not
// be read from its file: drawn black instead, the export would end as done with the picture lost. The text
// names the file and its frame.
class UnreadableSource : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// What the error says of the clip's picture at `seconds` of its source; empty when the clip names no media
// of the pool, so that nothing was there to read.
std::string unreadableSourceText(const MediaPool& pool, const Clip& clip, double seconds);

} // namespace lirvo
