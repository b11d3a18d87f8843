#pragma once

#include <array>
#include <cstdint>
#include <vector>

namespace lirvo {

// Proposed "Tintara Color" settings, on the parameters' own scales; also the trial settings of the search.
struct AutoCorrection {
    double exposure = 0.0;
    double contrast = 0.0;
    double highlights = 0.0;
    double shadows = 0.0;
    double whites = 0.0;
    double blacks = 0.0;
    double temperature = 0.0;
    double tint = 0.0;
    double saturation = 100.0;
    std::uint8_t valid = 0; // 1 when there were enough pixels to analyse
};

struct ToneStats {
    std::array<double, 5> percentiles{}; // luminance at 0.5 %, 10 %, 50 %, 90 %, 99.5 %
    double clippedLow = 0.0;
    double clippedHigh = 0.0;
    double midSaturation = 0.0;
};

// Pixels as consecutive red, green, blue bytes.
struct RgbPixel {
    std::uint8_t r = 0;
    std::uint8_t g = 0;
    std::uint8_t b = 0;
};
static_assert(sizeof(RgbPixel) == 3, "a pixel list is the panel's byte list as it stands");

// Mode bits: tone and white balance.
constexpr int kAutoTone = 1;
constexpr int kAutoWhiteBalance = 256;

AutoCorrection autoCorrect(const std::vector<RgbPixel>& pixels, int mode);

ToneStats toneStatistics(const std::vector<RgbPixel>& sample, const AutoCorrection& settings);

// What the tone search minimises.
struct ToneTargets {
    std::array<double, 5> values{};
    std::array<double, 5> weights{1.5, 1.0, 2.0, 1.0, 1.5};
};
struct ToneSearchLimit {
    double AutoCorrection::*parameter;
    double lower;
    double upper;
    double scale;
};
using ToneSearchTable = std::array<ToneSearchLimit, 6>;
const ToneSearchTable& toneSearchTable();

double autoToneCost(const std::vector<RgbPixel>& sample, const ToneTargets& targets, const ToneStats& reference,
                    const ToneSearchTable& table, const AutoCorrection& trial);

} // namespace lirvo
