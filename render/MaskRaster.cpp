#include "render/MaskRaster.h"

#include "render/MaskFill.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <list>
#include <mutex>
#include <numbers>
#include <utility>

namespace lirvo {
namespace {

// Raster-pixel lengths are held to this before they become floats or integers: far beyond any raster,
// small enough that float arithmetic on them stays finite.
constexpr double kPixelLimit = 1e7;
// Degrees; larger rotations are reduced by whole turns before the float angle is taken.
constexpr double kRotationLimit = 1e6;
// The narrowest soft edge, in raster pixels: a feather of 0 still antialiases ellipses and rectangles.
constexpr double kMinPixelFeather = 0.5;
constexpr double kMinHalfExtent = 0.5;
// A bezier's edge runs through the distance field only when softer or moved by more than this.
constexpr float kHardFeather = 1.0f;
constexpr float kHardExpansion = 0.25f;
// Pixels around a bezier's bounds filled beyond its feather and expansion.
constexpr double kRegionPad = 2.0;

// The lower envelope of the parabolas (q - p)^2 + f(p) over m sample positions p = sample(0) < sample(1)
// < ..., written for every q of 0 .. n-1. A sample of 0 gives 0 at its own place, so a caller may leave out
// the inside of a run of zeros.
template <typename Sample>
void lowerEnvelope(const float* f, float* out, int n, std::size_t m, Sample sample, std::vector<int>& v,
                   std::vector<float>& z)
{
    const auto parabola = [&](int q) { return f[q] + float(q) * float(q); };
    int k = 0;
    v[0] = sample(0);
    z[0] = -kDistanceInfinity;
    z[1] = kDistanceInfinity;
    for (std::size_t c = 1; c < m; ++c) {
        const int q = sample(c);
        float s = (parabola(q) - parabola(v[std::size_t(k)])) / float(2 * q - 2 * v[std::size_t(k)]);
        while (k >= 1 && s <= z[std::size_t(k)]) {
            --k;
            s = (parabola(q) - parabola(v[std::size_t(k)])) / float(2 * q - 2 * v[std::size_t(k)]);
        }
        if (s <= z[std::size_t(k)]) { // only at k = 0: the new parabola lies below the old one everywhere
            v[0] = q;
            z[0] = -kDistanceInfinity;
        } else {
            ++k;
            v[std::size_t(k)] = q;
            z[std::size_t(k)] = s;
        }
        z[std::size_t(k) + 1] = kDistanceInfinity;
    }
    k = 0;
    for (int q = 0; q < n; ++q) {
        while (z[std::size_t(k) + 1] < float(q))
            ++k;
        const float d = float(q - v[std::size_t(k)]);
        out[q] = f[q] == 0.0f ? 0.0f : d * d + f[v[std::size_t(k)]];
    }
}

// The distance transform of a grid of seeds and infinities, exact below `far` (defined further down).
void transformSeeds(float* grid, int width, int height, float far);

struct CacheEntry {
    std::string key;
    MaskCoverage coverage;
};

struct MaskCache {
    std::mutex mutex;
    std::list<CacheEntry> entries; // most recently used first
    std::size_t bytes = 0;
};

MaskCache& maskCache()
{
    static MaskCache cache;
    return cache;
}

std::size_t bytesOf(const MaskCoverage& c) { return c->size() * sizeof(float); }

float smoothstep(float t) { return t * t * (3.0f - 2.0f * t); }

// clamp(x, 0, 1) with a NaN counted as 0.
float unit(float x) { return x > 0.0f ? (x < 1.0f ? x : 1.0f) : 0.0f; }

double turnDegrees(double rotation)
{
    return std::abs(rotation) <= kRotationLimit ? rotation : std::fmod(rotation, 360.0);
}

bool finiteState(const MaskState& s)
{
    for (double v : {s.centreX, s.centreY, s.width, s.height, s.feather, s.expansion, s.rotation, s.scale})
        if (std::isnan(v))
            return false;
    return true;
}

void rasteriseShape(const MaskState& s, int width, int height, double pixelScale, float f, float e, float* grid)
{
    const float cx = clampedToFloat(s.centreX * pixelScale + width / 2.0, kPixelLimit);
    const float cy = clampedToFloat(s.centreY * pixelScale + height / 2.0, kPixelLimit);
    const double k = std::max(s.scale / 100.0, 0.0);
    const float hx = clampedToFloat(std::max(s.width * pixelScale * k / 2 + e, kMinHalfExtent), kPixelLimit);
    const float hy = clampedToFloat(std::max(s.height * pixelScale * k / 2 + e, kMinHalfExtent), kPixelLimit);
    const auto a = static_cast<float>(turnDegrees(s.rotation) * std::numbers::pi / 180.0);
    const float c = std::cos(a), sn = std::sin(a);
    const float shorter = std::min(hx, hy);
    const bool ellipse = s.shape == MaskShape::Ellipse;
    for (int j = 0; j < height; ++j) {
        const float dy = float(j) + 0.5f - cy;
        float* row = grid + std::size_t(j) * std::size_t(width);
        // One loop per shape without branches, so that it vectorises.
        if (ellipse) {
            for (int i = 0; i < width; ++i) {
                const float dx = float(i) + 0.5f - cx;
                const float nu = (dx * c + dy * sn) / hx, nv = (dy * c - dx * sn) / hy;
                const float d = (std::sqrt(nu * nu + nv * nv) - 1.0f) * shorter;
                row[i] = smoothstep(unit(0.5f - d / f));
            }
        } else {
            for (int i = 0; i < width; ++i) {
                const float dx = float(i) + 0.5f - cx;
                const float u = dx * c + dy * sn, v = dy * c - dx * sn;
                const float d = std::max(std::abs(u) - hx, std::abs(v) - hy);
                row[i] = smoothstep(unit(0.5f - d / f));
            }
        }
    }
}

void rasteriseBezier(const MaskState& s, int width, int height, double pixelScale, float f, float e, float* grid)
{
    pelorin::Path outline = maskOutline(s);
    const float ps = clampedToFloat(pixelScale, kPixelLimit);
    outline.applyTransform({ps, 0, float(width) / 2, 0, ps, float(height) / 2});
    if (outline.isEmpty())
        return;
    const auto b = outline.getBounds();
    const double pad = double(f) + std::abs(double(e)) + kRegionPad;
    // Clamped as doubles first: a runaway outline must not reach the integer conversion.
    const auto bound = [](double v, int hi) { return int(std::clamp(std::isnan(v) ? 0.0 : v, 0.0, double(hi))); };
    const int x0 = bound(std::floor(double(b.x) - pad), width), y0 = bound(std::floor(double(b.y) - pad), height);
    const int x1 = bound(std::ceil(double(b.x) + double(b.width) + pad), width);
    const int y1 = bound(std::ceil(double(b.y) + double(b.height) + pad), height);
    const int rw = x1 - x0, rh = y1 - y0;
    if (rw < 1 || rh < 1)
        return;
    const std::size_t n = std::size_t(rw) * std::size_t(rh);
    std::vector<float> a(n);
    fillPathCoverage(outline, pelorin::AffineTransform::translation(float(-x0), float(-y0)), rw, rh, a.data());

    const auto out = [&](int i, int j) -> float& { return grid[std::size_t(y0 + j) * std::size_t(width) + std::size_t(x0 + i)]; };
    if (f <= kHardFeather && std::abs(e) < kHardExpansion) {
        for (int j = 0; j < rh; ++j)
            for (int i = 0; i < rw; ++i)
                out(i, j) = a[std::size_t(j) * std::size_t(rw) + std::size_t(i)];
        return;
    }
    // Distances to the nearest inside pixel (toInside) and to the nearest outside pixel (toOutside), both
    // within the region only: its border is not an edge of the shape.
    std::vector<float> toInside(n), toOutside(n);
    for (std::size_t p = 0; p < n; ++p) {
        const bool inside = a[p] >= 0.5f;
        toInside[p] = inside ? 0.0f : kDistanceInfinity;
        toOutside[p] = inside ? kDistanceInfinity : 0.0f;
    }
    // Beyond this distance from the edge the coverage is 0 or 1 whatever the exact distance.
    const double reach = double(f) / 2 + std::abs(double(e)) + kRegionPad;
    const float far = float(std::min(reach * reach, 1e12));
    transformSeeds(toInside.data(), rw, rh, far);
    transformSeeds(toOutside.data(), rw, rh, far);
    for (int j = 0; j < rh; ++j) {
        const std::size_t first = std::size_t(j) * std::size_t(rw);
        const float* cover = a.data() + first;
        const float* in = toInside.data() + first;
        const float* outside = toOutside.data() + first;
        float* row = &out(0, j);
        for (int i = 0; i < rw; ++i) {
            // Both roots and a select, so that the loop vectorises.
            const float inner = 0.5f - std::sqrt(outside[i]), outer = std::sqrt(in[i]) - 0.5f;
            const float d = cover[i] >= 0.5f ? inner : outer;
            row[i] = smoothstep(unit(0.5f - (d - e) / f));
        }
    }
}

void publish(const std::string& key, const MaskCoverage& coverage)
{
    const std::size_t size = bytesOf(coverage);
    if (size > kMaskCacheBytes)
        return;
    MaskCache& cache = maskCache();
    std::lock_guard lock(cache.mutex);
    cache.entries.push_front({key, coverage});
    cache.bytes += size;
    while (cache.entries.size() > kMaskCacheEntries || cache.bytes > kMaskCacheBytes) {
        cache.bytes -= bytesOf(cache.entries.back().coverage);
        cache.entries.pop_back();
    }
}

} // namespace

std::string maskCacheKey(const MaskState& s, int width, int height, double pixelScale)
{
    std::string key = fmt::format("{}|{:.3f}|{:.3f}|{:.3f}|{:.3f}|{:.3f}|{:.3f}|{:.3f}|{:.3f}|{:.3f}|{}|{}x{}|{:.6f}|",
                                  int(s.shape), s.centreX, s.centreY, s.width, s.height, s.feather, s.expansion,
                                  s.rotation, s.scale, s.opacity, s.inverted ? 1 : 0, width, height, pixelScale);
    if (s.shape == MaskShape::Bezier) {
        auto out = std::back_inserter(key);
        for (float v : s.path.encode())
            fmt::format_to(out, "{:.3f},", v);
    }
    return key;
}

MaskCoverage rasteriseMask(const MaskState& state, int width, int height, double pixelScale)
{
    width = std::max(width, 0);
    height = std::max(height, 0);
    const std::string key = maskCacheKey(state, width, height, pixelScale);
    {
        MaskCache& cache = maskCache();
        std::lock_guard lock(cache.mutex);
        for (auto it = cache.entries.begin(); it != cache.entries.end(); ++it)
            if (it->key == key) {
                cache.entries.splice(cache.entries.begin(), cache.entries, it);
                return it->coverage;
            }
    }

    auto grid = std::make_shared<std::vector<float>>(std::size_t(width) * std::size_t(height), 0.0f);
    // A NaN in the geometry or the pixel scale is an outline that cannot be drawn: it covers nothing.
    if (!grid->empty() && finiteState(state) && !std::isnan(pixelScale)) {
        const float f = clampedToFloat(std::max(state.feather * pixelScale, kMinPixelFeather), kPixelLimit);
        const float e = clampedToFloat(state.expansion * pixelScale, kPixelLimit);
        if (state.shape == MaskShape::Bezier)
            rasteriseBezier(state, width, height, pixelScale, f, e, grid->data());
        else
            rasteriseShape(state, width, height, pixelScale, f, e, grid->data());
    }
    const float q = unit(float(std::clamp(state.opacity / 100.0, -1.0, 2.0)));
    if (q != 1.0f || state.inverted)
        for (float& v : *grid) {
            v = unit(v) * q;
            if (state.inverted)
                v = 1.0f - v;
        }
    MaskCoverage coverage = std::move(grid);
    publish(key, coverage);
    return coverage;
}

void squaredDistanceTransform1D(const float* f, float* out, int n, std::vector<int>& v, std::vector<float>& z)
{
    if (n > 0)
        lowerEnvelope(f, out, n, std::size_t(n), [](std::size_t c) { return int(c); }, v, z);
}

namespace {

// The row pass over the samples that can matter: a zero's output is 0, the inside of a run of zeros is
// nearer to neither side than the run's ends, and a sample of `far` or more is dropped, which keeps every
// output below `far` exact and leaves the others at `far` or more (the infinity when nothing is left).
void transformLine(const float* f, float* out, int n, float far, std::vector<int>& candidates, std::vector<int>& v,
                   std::vector<float>& z)
{
    candidates.clear();
    for (int p = 0; p < n; ++p) {
        if (!(f[p] < far))
            continue;
        if (f[p] == 0.0f && p > 0 && p + 1 < n && f[p - 1] == 0.0f && f[p + 1] == 0.0f)
            continue;
        candidates.push_back(p);
    }
    if (candidates.empty()) {
        std::fill(out, out + n, kDistanceInfinity);
        return;
    }
    lowerEnvelope(f, out, n, candidates.size(), [&](std::size_t c) { return candidates[c]; }, v, z);
}

// The transform of a grid of seeds (0) and infinities, exact below `far`.
void transformSeeds(float* grid, int width, int height, float far)
{
    const std::size_t w = std::size_t(width);
    // Along a column the transform is the squared distance to the nearest seed: one scan down and one up
    // over whole rows at a time. Adding 1 to the infinity leaves it unchanged in float.
    for (int y = 1; y < height; ++y) {
        const float* above = grid + std::size_t(y - 1) * w;
        float* row = grid + std::size_t(y) * w;
        for (std::size_t x = 0; x < w; ++x)
            row[x] = std::min(row[x], above[x] + 1.0f);
    }
    for (int y = height - 2; y >= 0; --y) {
        const float* below = grid + std::size_t(y + 1) * w;
        float* row = grid + std::size_t(y) * w;
        for (std::size_t x = 0; x < w; ++x)
            row[x] = std::min(row[x], below[x] + 1.0f);
    }
    for (std::size_t i = 0; i < w * std::size_t(height); ++i)
        grid[i] = grid[i] < kDistanceInfinity ? grid[i] * grid[i] : kDistanceInfinity;
    std::vector<float> result(w);
    std::vector<float> z(w + 1);
    std::vector<int> v(w), candidates;
    candidates.reserve(w);
    for (int y = 0; y < height; ++y) {
        float* row = grid + std::size_t(y) * w;
        transformLine(row, result.data(), width, far, candidates, v, z);
        std::copy(result.begin(), result.end(), row);
    }
}

} // namespace

void squaredDistanceTransform(float* grid, int width, int height)
{
    if (width <= 0 || height <= 0)
        return;
    const std::size_t w = std::size_t(width);
    if (std::all_of(grid, grid + w * std::size_t(height), [](float x) { return x == 0.0f || x == kDistanceInfinity; })) {
        transformSeeds(grid, width, height, kDistanceInfinity);
        return;
    }
    // A sampled function in general: every column, then every row, through the full 1-D transform.
    const std::size_t longest = std::size_t(std::max(width, height));
    std::vector<float> line(longest), result(longest), z(longest + 1);
    std::vector<int> v(longest);
    for (int x = 0; x < width; ++x) {
        for (int y = 0; y < height; ++y)
            line[std::size_t(y)] = grid[std::size_t(y) * w + std::size_t(x)];
        squaredDistanceTransform1D(line.data(), result.data(), height, v, z);
        for (int y = 0; y < height; ++y)
            grid[std::size_t(y) * w + std::size_t(x)] = result[std::size_t(y)];
    }
    for (int y = 0; y < height; ++y) {
        float* row = grid + std::size_t(y) * w;
        squaredDistanceTransform1D(row, result.data(), width, v, z);
        std::copy(result.begin(), result.begin() + width, row);
    }
}

MaskCacheUsage maskCacheUsage()
{
    MaskCache& cache = maskCache();
    std::lock_guard lock(cache.mutex);
    return {cache.entries.size(), cache.bytes};
}

void clearMaskCache()
{
    MaskCache& cache = maskCache();
    std::lock_guard lock(cache.mutex);
    cache.entries.clear();
    cache.bytes = 0;
}

} // namespace lirvo
