/*
 * Converts a mask outline to a flat float list and back. encode writes three header floats and
 * then six for a point; decode relies on that same layout and keeps only points that are whole.
 */
#include "model/catalogue/MaskPath.h"

#include <cstddef>

namespace lirvo {
namespace {

constexpr std::size_t kHeader = 3;
constexpr std::size_t kPointFloats = 6;

} // namespace

std::vector<float> MaskPath::encode() const
{
    std::vector<float> data;
    data.reserve(kHeader + kPointFloats * points.size());
    data.push_back(1.0f);
    data.push_back(closed ? 1.0f : 0.0f);
    data.push_back(static_cast<float>(points.size()));
    for (const MaskPoint& p : points)
        data.insert(data.end(), {p.x, p.y, p.inX, p.inY, p.outX, p.outY});
    return data;
}

MaskPath MaskPath::decode(const std::vector<float>& data)
{
    MaskPath path;
    // The negated equality also turns away a NaN version.
    if (data.size() < kHeader || !(data[0] == 1.0f))
        return path;
    path.closed = data[1] != 0.0f;
    // The count is bounded by the data before any cast: a NaN or huge count reads what is there.
    const std::size_t available = (data.size() - kHeader) / kPointFloats;
    const float count = data[2];
    // With 16 floats available is (16 - 3) / 6 = 2, so a count of 5 reads 2 points and a count of
    // 1.9 reads 1.
    const std::size_t wanted = !(count > 0.0f) ? 0
                               : count >= static_cast<float>(available) ? available
                                                                        : static_cast<std::size_t>(count);
    path.points.reserve(wanted);
    for (std::size_t k = 0; k < wanted; ++k) {
        const float* f = data.data() + kHeader + kPointFloats * k;
        path.points.push_back({f[0], f[1], f[2], f[3], f[4], f[5]});
    }
    return path;
}

} // namespace lirvo
