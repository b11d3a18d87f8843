#pragma once

#include "model/records/Sequence.h"

namespace lirvo {

// Commands that act on "the targeted tracks" act on every track while none is targeted.
inline bool anyTrackTargeted(const Sequence& sequence)
{
    for (const auto* tracks : {&sequence.video, &sequence.audio})
        for (const Track& track : *tracks)
            if (track.targeted)
                return true;
    return false;
}

} // namespace lirvo
