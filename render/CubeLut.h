#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace lirvo {

// A 3-D colour table read from a .cube file. Made once by the parser, then shared read-only.
struct CubeLut {
    std::int32_t size = 0; // entries per axis, 2..256
    // size^3 entries of r, g, b; red index fastest, then green, then blue.
    std::vector<float> data;
    std::array<float, 3> domainMin{0.0f, 0.0f, 0.0f};
    std::array<float, 3> domainMax{1.0f, 1.0f, 1.0f};
    std::string title;

    // Trilinear lookup; inputs outside the domain clamp to its edges, NaN to its minimum.
    std::array<float, 3> sample(float r, float g, float b) const;
};

namespace detail {
// NaN reads as 0.
inline float clampLutIndex(float v) { return v >= 0.0f ? (v <= 1.0f ? v : 1.0f) : 0.0f; }
} // namespace detail

// Inline because the CPU chain calls it once per pixel.
inline std::array<float, 3> CubeLut::sample(float r, float g, float b) const
{
    const std::int32_t n = size;
    if (n < 2 || data.size() < std::size_t(n) * n * n * 3)
        return {r, g, b};
    const float in[3] = {r, g, b};
    int i0[3];
    int i1[3];
    float t[3];
    for (int c = 0; c < 3; ++c) {
        const float f = detail::clampLutIndex((in[c] - domainMin[c]) / std::max(domainMax[c] - domainMin[c], 0.000001f))
                        * static_cast<float>(n - 1);
        i0[c] = std::min(static_cast<int>(f), n - 2);
        i1[c] = std::min(i0[c] + 1, n - 1);
        t[c] = f - static_cast<float>(i0[c]);
    }
    const auto entry = [&](int ri, int gi, int bi) {
        return data.data() + 3 * ((std::size_t(bi) * n + gi) * n + ri);
    };
    std::array<float, 3> out{};
    const float* c000 = entry(i0[0], i0[1], i0[2]);
    const float* c100 = entry(i1[0], i0[1], i0[2]);
    const float* c010 = entry(i0[0], i1[1], i0[2]);
    const float* c110 = entry(i1[0], i1[1], i0[2]);
    const float* c001 = entry(i0[0], i0[1], i1[2]);
    const float* c101 = entry(i1[0], i0[1], i1[2]);
    const float* c011 = entry(i0[0], i1[1], i1[2]);
    const float* c111 = entry(i1[0], i1[1], i1[2]);
    for (int c = 0; c < 3; ++c) {
        const float x00 = c000[c] + (c100[c] - c000[c]) * t[0];
        const float x10 = c010[c] + (c110[c] - c010[c]) * t[0];
        const float x01 = c001[c] + (c101[c] - c001[c]) * t[0];
        const float x11 = c011[c] + (c111[c] - c011[c]) * t[0];
        const float y0 = x00 + (x10 - x00) * t[1];
        const float y1 = x01 + (x11 - x01) * t[1];
        out[std::size_t(c)] = y0 + (y1 - y0) * t[2];
    }
    return out;
}

// The table of a .cube text, or null with the reason (translated) in `error` when it is given.
std::shared_ptr<const CubeLut> parseCubeLut(std::string_view text, std::string* error = nullptr);

// The table of the file at the UTF-8 path, from a process-wide cache while the file's time and size are
// unchanged. Safe from any thread.
std::shared_ptr<const CubeLut> loadCubeLut(const std::string& path, std::string* error = nullptr);

} // namespace lirvo
