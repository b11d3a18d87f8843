#pragma once

#include "model/records/Clip.h"

#include <cstdint>

namespace lirvo::test {

// A clip of media `media` placed at `start` for `dur` frames, showing its source from `in` seconds.
inline Clip mediaClip(ClipKind kind, std::int32_t media, std::int64_t start, std::int64_t dur, double in = 0.0,
                      double speed = 1.0)
{
    Clip clip;
    clip.kind = kind;
    clip.media = media;
    clip.start = start;
    clip.dur = dur;
    clip.in = in;
    clip.speed = speed;
    return clip;
}

} // namespace lirvo::test
