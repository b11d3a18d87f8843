#include "pelorin/rasteriser/TextGamma.h"

#include <algorithm>
#include <cmath>

namespace pelorin {

namespace {

// Each table's exponent drops by this much from 1.0, down to 0.7 for white.
constexpr double kGammaStep = 0.0375;
// Darker than this (out of 256) text gets no correction.
constexpr std::uint32_t kDarkestCorrected = 16;
// Above this the colour counts as light text.
constexpr std::uint32_t kLightThreshold = 127;

} // namespace

void buildTextGammaTables(TextGammaTables& tables)
{
    for (std::size_t k = 0; k < tables.size(); ++k) {
        const double gamma = 1.0 - kGammaStep * double(k);
        for (int i = 0; i < 256; ++i)
            tables[k][std::size_t(i)] = std::uint8_t(std::lround(std::pow(double(i) / 255.0, gamma) * 255.0));
    }
}

const TextGammaTables& textGammaTables()
{
    static const TextGammaTables tables = [] {
        TextGammaTables t{};
        buildTextGammaTables(t);
        return t;
    }();
    return tables;
}

int textGammaIndex(std::uint32_t argb, bool& lightText)
{
    lightText = false;
    const std::uint32_t a = argb >> 24;
    if (a == 0)
        return -1;
    const std::uint32_t r = (argb >> 16) & 0xFF, g = (argb >> 8) & 0xFF, b = argb & 0xFF;
    // Luminance weights summing to 256, over alpha: 0 for black, 256 for white.
    const std::uint32_t j = (54 * r + 183 * g + 19 * b) / a;
    lightText = j > kLightThreshold;
    if (j < kDarkestCorrected)
        return -1;
    return int((((std::min<std::uint32_t>(j, 255) * 8 + 127) * 4113) >> 12) >> 8);
}

} // namespace pelorin
