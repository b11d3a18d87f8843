#include "render/GeneratedLayer.h"

#include <algorithm>

namespace lirvo {

pelorin::Image renderGeneratedLayer(const Clip& /*clip*/, int width, int height, double /*scale*/, std::int64_t /*clipFrame*/)
{
    return pelorin::Image(pelorin::Image::ARGB, std::max(width, 1), std::max(height, 1));
}

} // namespace lirvo
