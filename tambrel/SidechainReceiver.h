#pragma once

#include <cstdint>

namespace tambrel {

// A device whose detector can listen to another track: the host asks which track, then hands over that
// track's samples before each block.
class SidechainReceiver {
public:
    virtual ~SidechainReceiver() = default;
    // -1 when no track is wanted.
    virtual std::int32_t getSidechainTrack() const = 0;
    // For the next block only, at least as many samples as it has; `channel1` may be null.
    virtual void setSidechainBuffers(const float* channel0, const float* channel1) = 0;
};

} // namespace tambrel
