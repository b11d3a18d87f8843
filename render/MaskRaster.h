#pragma once

#include "render/Mask.h"

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

// Masks as per-pixel coverage, 0 outside to 1 inside, with feather, expansion, opacity and inversion
// applied, kept in a small process-wide cache so that a mask that does not move is computed once.
namespace lirvo {

// Row-major, width x height values; shared by the cache and its callers and never written once published.
using MaskCoverage = std::shared_ptr<const std::vector<float>>;

// The cache holds at most this many rasters...
constexpr std::size_t kMaskCacheEntries = 12;
// ...and at most this many bytes of them: twelve 8K rasters would be 1.6 GB. A larger raster is returned
// without being kept.
constexpr std::size_t kMaskCacheBytes = std::size_t(256) << 20;

// A text that holds every input of a raster: geometry to 0.001 mask units, the pixel scale to 1e-6 and, for
// a bezier, its encoded path.
std::string maskCacheKey(const MaskState& state, int width, int height, double pixelScale);

// The coverage of the mask on a width x height raster, `pixelScale` raster pixels per mask unit, with the
// mask's origin at the raster's centre. Safe to call from any thread.
MaskCoverage rasteriseMask(const MaskState& state, int width, int height, double pixelScale);

// Squared Euclidean distance of every cell to the nearest cell that holds 0, in place; other cells hold
// kDistanceInfinity. Row-major width x height.
constexpr float kDistanceInfinity = 1e20f;
void squaredDistanceTransform(float* grid, int width, int height);

// One line of n samples: the lower envelope of the parabolas (q - p)^2 + f(p). The scratch vectors are the
// caller's, reused from line to line: `v` at least n integers, `z` at least n + 1 floats.
void squaredDistanceTransform1D(const float* f, float* out, int n, std::vector<int>& v, std::vector<float>& z);

// What the cache holds now, for callers that watch its memory.
struct MaskCacheUsage {
    std::size_t entries = 0;
    std::size_t bytes = 0;
};
MaskCacheUsage maskCacheUsage();
void clearMaskCache();

} // namespace lirvo
