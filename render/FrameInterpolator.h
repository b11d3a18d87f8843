#pragma once

#include "pelorin/graphics/Image.h"
#include "pelorin/video/VideoReader.h"

#include <map>

namespace lirvo {

// Source pictures of retimed clips between source frames, kept per clip. For now every mode samples
// the frame that holds the time, so no clip keeps anything.
class FrameInterpolator {
public:
    // mode: 0 frame sampling, 1 frame blending, 2 optical flow.
    pelorin::Image sourceFrame(int clipId, pelorin::VideoReader& reader, double time, int maxWidth, int maxHeight,
                               int mode);
    // The compositor drops a clip's state whenever it closes the clip's reader.
    void erase(int clipId) { entries_.erase(clipId); }

    // The in-between picture of a Morph Cut pair; for now the nearer of the two.
    static pelorin::Image morph(const pelorin::Image& first, const pelorin::Image& second, float progress);

private:
    struct Entry {};
    std::map<int, Entry> entries_;
};

} // namespace lirvo
