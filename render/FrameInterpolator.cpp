#include "render/FrameInterpolator.h"

namespace lirvo {

pelorin::Image FrameInterpolator::sourceFrame(int clipId, pelorin::VideoReader& reader, double time, int maxWidth,
                                              int maxHeight, int /*mode*/)
{
    entries_.erase(clipId);
    return reader.frameAt(time, maxWidth, maxHeight);
}

pelorin::Image FrameInterpolator::morph(const pelorin::Image& first, const pelorin::Image& second, float progress)
{
    return progress < 0.5f ? first : second;
}

} // namespace lirvo
