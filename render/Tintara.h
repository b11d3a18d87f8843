#pragma once

#include "model/catalogue/Effect.h"

#include <array>
#include <cstddef>
#include <cstdint>

namespace lirvo {

// The "Tintara Color" parameters at one frame, in the form both compositors apply.
struct TintaraParams {
    double exposure = 0.0; // stops
    double contrast = 0.0;
    double highlights = 0.0;
    double shadows = 0.0;
    double temperature = 0.0;
    double tint = 0.0;
    double saturation = 1.0;
    double vibrance = 0.0;
    double whites = 0.0;
    double blacks = 0.0;
    double faded = 0.0;
    std::array<float, 3> shadowTint{};
    std::array<float, 3> highlightTint{};
    float hslHue = 30.0f; // degrees
    float hslRange = 0.0f;
    float hslSoftness = 20.0f;
    float hslHueShift = 0.0f;
    float hslSaturation = 0.0f;
    float hslLuminance = 0.0f;
    std::array<float, 3> gain{1.0f, 1.0f, 1.0f};

    // Split toning and the HSL secondary on one unpremultiplied pixel that has been toned and saturated.
    void applySecondary(float& r, float& g, float& b) const;
    // The same on `count` pixels held as three planes, several pixels at a time; the results are those of
    // the single-pixel form.
    void applySecondary(float* red, float* green, float* blue, std::size_t count) const;
};

TintaraParams tintaraParamsAt(const Effect& effect, std::int64_t frame);

namespace detail {
// The row form on a chosen number of lanes: 2 (SSE2), 4 (AVX2) or 8 (AVX-512), fewer where the processor
// lacks them. Lets tests hold every path to the single-pixel form.
void applySecondaryLanes(const TintaraParams& t, int lanes, float* red, float* green, float* blue,
                         std::size_t count);
} // namespace detail

// The white-balance gains of a temperature and tint on the -1..1 scale: red, green, blue.
std::array<double, 3> whiteBalanceGains(double temperature, double tint);

} // namespace lirvo
