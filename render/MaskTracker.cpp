/*
 * Follows a masked area through a run of frames and turns its motion into mask keys.
 * trackMaskMotion rasterises the mask on the first frame and feeds a MaskTracker, which is reset,
 * then initialised, then given the frames in order. Each step matches corner points between the
 * image pyramids of two frames, fits one movement to the matches and composes it with the
 * transform accumulated since the first frame. The tracker holds the last pyramid, the live
 * corners and the first frame's mask, from which it finds new corners when too many are lost.
 */
#include "render/MaskTracker.h"

#include "render/LumaPlane.h"
#include "render/MaskRaster.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace lirvo {
namespace {

// The pyramid grows while its last level is at least this big each way, to at most kMaxLevels.
constexpr int kMinLevelSize = 80;
constexpr std::size_t kMaxLevels = 4;
// Corners are looked for this far inside the frame, on every second row and column.
constexpr int kDetectBorder = 10;
constexpr int kDetectStride = 2;
constexpr int kCornerRadius = 2;          // a 5 x 5 structure window
// Compared with the smaller eigenvalue of the window's summed gradient products, so flat areas and
// straight edges fall below it.
constexpr double kMinCornerResponse = 1.0; // on 0..255 luma
constexpr double kRelativeCornerThreshold = 0.02;
constexpr std::size_t kMaxFeatures = 80;
constexpr int kMinStartFeatures = 4;
// Lucas-Kanade: a 15 x 15 window, kept 8 pixels inside each level so that it never reads past the edge.
constexpr int kWindowRadius = 7;
constexpr int kWindowArea = (2 * kWindowRadius + 1) * (2 * kWindowRadius + 1);
// Seven pixels of window plus one for the central difference taken at its rim.
constexpr float kTrackBorder = 8.0f;
constexpr double kMinDeterminant = 0.001;
constexpr int kMaxIterations = 12;
// A step shorter than 0.03 pixels ends the iteration.
constexpr double kConvergedStepSquared = 0.0009;
// A track whose way back misses its start by more than this is not believed.
constexpr double kMaxForwardBackwardError = 1.0;
// The similarity fit: at most this many passes dropping pairs beyond max(2.5 median, 0.75) pixels.
constexpr int kFitPasses = 3;
constexpr double kResidualMedianFactor = 2.5;
constexpr double kMinResidualLimit = 0.75;
// Limits for the scale of a single step between two frames; the accumulated scale may leave this
// range.
constexpr double kMinScaleStep = 0.5, kMaxScaleStep = 2.0;
constexpr std::size_t kMinPairs = 3;
constexpr std::size_t kMinRefillFeatures = 8;
// The feature mask: a near-hard edge, whatever the user's feather, so that corners come from inside.
constexpr double kFeatureMaskFeather = 0.5;
constexpr double kPi = 3.14159265358979323846;

// One window's samples; per thread so that tracking jobs run side by side without allocating per point.
struct WindowScratch {
    std::array<float, kWindowArea> gradientX;
    std::array<float, kWindowArea> gradientY;
    std::array<float, kWindowArea> first;
};
// Holds one level of one trackPoint call: the arrays are filled completely before they are read,
// so nothing carries over between points.
thread_local WindowScratch scratch;

// The clamp stays just short of the last sample so that the right and lower neighbours exist: at w
// = 100, x is held to 98.999 and reads columns 98 and 99. The level must be at least 2 samples
// each way; trackPoint's border test admits none below 17.
float sampleBilinear(const std::vector<float>& level, int w, int h, float x, float y)
{
    x = std::clamp(x, 0.0f, static_cast<float>(w) - 1.001f);
    y = std::clamp(y, 0.0f, static_cast<float>(h) - 1.001f);
    const int x0 = static_cast<int>(x), y0 = static_cast<int>(y);
    const float fx = x - static_cast<float>(x0), fy = y - static_cast<float>(y0);
    const float* row = level.data() + static_cast<std::size_t>(y0) * static_cast<std::size_t>(w) + x0;
    const float top = row[0] + (row[1] - row[0]) * fx;
    const float bottom = row[w] + (row[w + 1] - row[w]) * fx;
    return top + (bottom - top) * fy;
}

// To the nearest 1/steps, halves away from zero.
double roundTo(double value, double steps) { return std::round(value * steps) / steps; }

// A corner's position in the previous frame (ox, oy) and in the new one (nx, ny), in full-size
// pixels.
struct Pair {
    double ox, oy, nx, ny;
};

// Maps an old point to a new one: rotate by `angle` in radians and scale about the pixel origin
// (0, 0), then add tx and ty.
struct Similarity {
    double scale = 1.0, angle = 0.0, tx = 0.0, ty = 0.0;
};

// Least-squares fit in closed form, on points taken relative to their centroids. Old points
// (-1,0), (0,0), (1,0) moving to (0,-2), (0,0), (0,2) give dot 0, cross 4 and var 2: a quarter
// turn at scale 2. `pairs` must not be empty, since the centroids divide by its size.
Similarity fitSimilarity(const std::vector<Pair>& pairs, TrackMethod method)
{
    double cox = 0, coy = 0, cnx = 0, cny = 0;
    for (const Pair& p : pairs) {
        cox += p.ox;
        coy += p.oy;
        cnx += p.nx;
        cny += p.ny;
    }
    const double n = static_cast<double>(pairs.size());
    cox /= n;
    coy /= n;
    cnx /= n;
    cny /= n;
    double dot = 0, cross = 0, var = 0;
    for (const Pair& p : pairs) {
        const double ax = p.ox - cox, ay = p.oy - coy, bx = p.nx - cnx, by = p.ny - cny;
        dot += ax * bx + ay * by;
        cross += ax * by - ay * bx;
        var += ax * ax + ay * ay;
    }
    Similarity s;
    // With fewer than three pairs, or old points that practically coincide, a rotation has no
    // basis; angle 0 and scale 1 then leave a plain shift of the centroid.
    if (method != TrackMethod::position && pairs.size() >= kMinPairs && var > 1e-6) {
        s.angle = std::atan2(cross, dot);
        if (method == TrackMethod::positionScaleRotation)
            s.scale = std::clamp(std::hypot(dot, cross) / var, kMinScaleStep, kMaxScaleStep);
    }
    const double c = std::cos(s.angle) * s.scale, sn = std::sin(s.angle) * s.scale;
    // The translation is whatever remains once the old centroid is rotated and scaled, so that it
    // lands exactly on the new centroid.
    s.tx = cnx - (c * cox - sn * coy);
    s.ty = cny - (sn * cox + c * coy);
    return s;
}

} // namespace


// Level 0 is the plane after a 3 x 3 box blur, which steadies the gradients; each further level
// averages 2 x 2 blocks of the one before. A bad size or a plane that is too short gives a pyramid
// without levels, which the callers treat as no frame.
TrackPyramid buildTrackPyramid(const std::vector<float>& plane, int width, int height)
{
    TrackPyramid pyramid;
    if (width <= 0 || height <= 0 || plane.size() < static_cast<std::size_t>(width) * static_cast<std::size_t>(height))
        return pyramid;
    const auto w = static_cast<std::size_t>(width);
    std::vector<float> base(w * static_cast<std::size_t>(height));
    for (int y = 0; y < height; ++y) {
        // Rows and columns past the edge repeat the edge sample, so the divisor is 9 everywhere.
        const int rows[3] = {std::max(y - 1, 0), y, std::min(y + 1, height - 1)};
        for (int x = 0; x < width; ++x) {
            const int cols[3] = {std::max(x - 1, 0), x, std::min(x + 1, width - 1)};
            float sum = 0.0f;
            for (const int r : rows)
                for (const int c : cols)
                    sum += plane[static_cast<std::size_t>(r) * w + static_cast<std::size_t>(c)];
            base[static_cast<std::size_t>(y) * w + static_cast<std::size_t>(x)] = sum / 9.0f;
        }
    }
    pyramid.levels.push_back(std::move(base));
    pyramid.widths.push_back(width);
    pyramid.heights.push_back(height);
    // A 200 x 100 plane gets one more level of 100 x 50 and stops there, as 50 is below the
    // minimum; 1920 x 1080 stops at four levels, the last being 240 x 135.
    while (pyramid.levels.size() < kMaxLevels && pyramid.widths.back() >= kMinLevelSize
           && pyramid.heights.back() >= kMinLevelSize) {
        // Halving rounds down, so an odd last row or column is left out and 2 * x + 1 stays inside
        // the row.
        const int pw = pyramid.widths.back(), nw = pw / 2, nh = pyramid.heights.back() / 2;
        // Refers into the list that grows at the end of this pass, so it must not be read after
        // that push_back.
        const std::vector<float>& prev = pyramid.levels.back();
        std::vector<float> next(static_cast<std::size_t>(nw) * static_cast<std::size_t>(nh));
        for (int y = 0; y < nh; ++y) {
            const float* r0 = prev.data() + static_cast<std::size_t>(2 * y) * static_cast<std::size_t>(pw);
            const float* r1 = r0 + pw;
            for (int x = 0; x < nw; ++x)
                next[static_cast<std::size_t>(y) * static_cast<std::size_t>(nw) + static_cast<std::size_t>(x)] =
                    (r0[2 * x] + r0[2 * x + 1] + r1[2 * x] + r1[2 * x + 1]) * 0.25f;
        }
        pyramid.levels.push_back(std::move(next));
        pyramid.widths.push_back(nw);
        pyramid.heights.push_back(nh);
    }
    return pyramid;
}

// Pyramidal Lucas-Kanade: the shift found on a coarse level is the starting guess on the next
// finer one, so motion much larger than the window can be followed. `result` is written only on
// success and may lie outside the frame; a call that tracks it back then fails at the border test.
bool trackPoint(const TrackPyramid& from, const TrackPyramid& to, TrackFeature point, TrackFeature& result)
{
    const std::size_t levels = std::min(from.levels.size(), to.levels.size());
    if (levels == 0)
        return false;
    WindowScratch& s = scratch;
    // The shift so far, in pixels of the level about to be searched.
    double gx = 0.0, gy = 0.0;
    for (std::size_t l = levels; l-- > 0;) {
        const int w = from.widths[l], h = from.heights[l];
        if (to.widths[l] != w || to.heights[l] != h)
            return false;
        const float factor = 1.0f / static_cast<float>(1 << l);
        const float px = point.x * factor, py = point.y * factor;
        // Written as a negated test so that a NaN position fails too. Near the edge a coarse level
        // is merely skipped: x = 40 is 5 on level 3, too close, but 10 on level 2, where the
        // search begins. Level 0 cannot be skipped.
        if (!(px >= kTrackBorder && py >= kTrackBorder && px <= static_cast<float>(w) - 9.0f
              && py <= static_cast<float>(h) - 9.0f)) {
            if (l == 0)
                return false;
            // One pixel here is two on the next finer level, so the guess doubles even when this
            // level adds nothing.
            gx *= 2.0;
            gy *= 2.0;
            continue;
        }
        const std::vector<float>& I = from.levels[l];
        const std::vector<float>& J = to.levels[l];
        double gxx = 0, gxy = 0, gyy = 0;
        int k = 0;
        for (int dy = -kWindowRadius; dy <= kWindowRadius; ++dy)
            for (int dx = -kWindowRadius; dx <= kWindowRadius; ++dx, ++k) {
                const float x = px + static_cast<float>(dx), y = py + static_cast<float>(dy);
                // Gradients come from the first image only, so they and the 2 x 2 matrix below are
                // computed once per level and not for every iteration.
                const float ix = (sampleBilinear(I, w, h, x + 1.0f, y) - sampleBilinear(I, w, h, x - 1.0f, y)) * 0.5f;
                const float iy = (sampleBilinear(I, w, h, x, y + 1.0f) - sampleBilinear(I, w, h, x, y - 1.0f)) * 0.5f;
                s.gradientX[static_cast<std::size_t>(k)] = ix;
                s.gradientY[static_cast<std::size_t>(k)] = iy;
                s.first[static_cast<std::size_t>(k)] = sampleBilinear(I, w, h, x, y);
                gxx += static_cast<double>(ix) * ix;
                gxy += static_cast<double>(ix) * iy;
                gyy += static_cast<double>(iy) * iy;
            }
        const double det = gxx * gyy - gxy * gxy;
        // A window without detail in two directions leaves the shift undetermined, and this
        // rejects the point at whichever level it happens. The negation also catches NaN.
        if (!(det >= kMinDeterminant))
            return false;
        double vx = 0.0, vy = 0.0;
        for (int iteration = 0; iteration < kMaxIterations; ++iteration) {
            const auto ox = static_cast<float>(gx + vx), oy = static_cast<float>(gy + vy);
            double bx = 0.0, by = 0.0;
            k = 0;
            for (int dy = -kWindowRadius; dy <= kWindowRadius; ++dy)
                for (int dx = -kWindowRadius; dx <= kWindowRadius; ++dx, ++k) {
                    // The shifted window may run past the edge of the second image; the sampler's
                    // clamp then repeats edge values.
                    const float j = sampleBilinear(J, w, h, px + static_cast<float>(dx) + ox, py + static_cast<float>(dy) + oy);
                    const double diff = static_cast<double>(s.first[static_cast<std::size_t>(k)]) - j;
                    bx += diff * s.gradientX[static_cast<std::size_t>(k)];
                    by += diff * s.gradientY[static_cast<std::size_t>(k)];
                }
            // Solves the 2 x 2 system by Cramer's rule. With gxy = 0, a horizontal slope of 2 per
            // pixel and a picture moved right by 1, bx and gxx are both 225 x 4 = 900, so sx = 1.
            const double sx = (gyy * bx - gxy * by) / det, sy = (gxx * by - gxy * bx) / det;
            vx += sx;
            vy += sy;
            // The step has already been added when this stops the loop; a NaN step stops it as
            // well.
            if (!(sx * sx + sy * sy >= kConvergedStepSquared))
                break;
        }
        if (l == 0) {
            gx += vx;
            gy += vy;
        } else {
            gx = 2.0 * (gx + vx);
            gy = 2.0 * (gy + vy);
        }
    }
    const double rx = point.x + gx, ry = point.y + gy;
    if (!std::isfinite(rx) || !std::isfinite(ry))
        return false;
    result = {static_cast<float>(rx), static_cast<float>(ry)};
    return true;
}

// Sets the method, which init leaves alone, and forgets frame, corners and mask; so it comes
// before init.
void MaskTracker::reset(TrackMethod newMethod)
{
    method = newMethod;
    pyramid = {};
    features.clear();
    mask.clear();
    width = height = initialCount = 0;
    scale = 1.0;
    angle = tx = ty = 0.0;
}

// Makes this plane the reference frame and the transform the identity. The coverage is kept whole
// because later refills need it. False means too few corners to start from.
bool MaskTracker::init(const std::vector<float>& plane, int planeWidth, int planeHeight,
                       const std::vector<float>& coverage)
{
    pyramid = buildTrackPyramid(plane, planeWidth, planeHeight);
    features.clear();
    mask = coverage;
    width = planeWidth;
    height = planeHeight;
    scale = 1.0;
    angle = tx = ty = 0.0;
    detectFeatures(pyramid, mask, kMaxFeatures);
    initialCount = static_cast<int>(features.size());
    return initialCount >= kMinStartFeatures;
}

// Appends to `features` without clearing it: corners already there count towards `limit` and keep
// new ones at a distance. Positions are full-size pixels.
void MaskTracker::detectFeatures(const TrackPyramid& frame, const std::vector<float>& coverage, std::size_t limit)
{
    if (frame.levels.empty())
        return;
    const std::vector<float>& I = frame.levels.front();
    const int w = frame.widths.front(), h = frame.heights.front();
    const auto at = [&](int x, int y) { return I[static_cast<std::size_t>(y) * static_cast<std::size_t>(w) + static_cast<std::size_t>(x)]; };
    // Coverage of any other size, an empty one included, means that the whole frame is searched.
    const bool masked = coverage.size() == I.size();
    struct Candidate {
        float response;
        int x, y;
    };
    std::vector<Candidate> candidates;
    for (int y = kDetectBorder; y < h - kDetectBorder; y += kDetectStride)
        for (int x = kDetectBorder; x < w - kDetectBorder; x += kDetectStride) {
            if (masked && coverage[static_cast<std::size_t>(y) * static_cast<std::size_t>(w) + static_cast<std::size_t>(x)] < 0.5f)
                continue;
            double a = 0, b = 0, c = 0;
            for (int v = y - kCornerRadius; v <= y + kCornerRadius; ++v)
                for (int u = x - kCornerRadius; u <= x + kCornerRadius; ++u) {
                    // Reads up to 3 pixels from the candidate, which the detection border of 10
                    // keeps inside the plane.
                    const double gx = (at(u + 1, v) - at(u - 1, v)) * 0.5;
                    const double gy = (at(u, v + 1) - at(u, v - 1)) * 0.5;
                    a += gx * gx;
                    b += gx * gy;
                    c += gy * gy;
                }
            // The smaller eigenvalue of the matrix (a b; b c). A straight edge with a = 100, b = c
            // = 0 gives 50 - 50 = 0; a corner with a = c = 100, b = 0 gives 100.
            const double half = (a - c) * 0.5;
            const double response = (a + c) * 0.5 - std::sqrt(half * half + b * b);
            if (response > kMinCornerResponse)
                candidates.push_back({static_cast<float>(response), x, y});
        }
    if (candidates.empty())
        return;
    std::sort(candidates.begin(), candidates.end(),
              [](const Candidate& l, const Candidate& r) { return l.response > r.response; });
    const float threshold = static_cast<float>(kRelativeCornerThreshold) * candidates.front().response;
    // A fortieth of the shorter side, at least 6 pixels: 27 on a 1080-line frame. Spreading the
    // corners steadies the rotation and scale of the fit.
    const float spacing = std::max(static_cast<float>(std::min(w, h)) / 40.0f, 6.0f);
    for (const Candidate& candidate : candidates) {
        // Candidates are sorted by falling response, so the first one too weak ends the search.
        if (features.size() >= limit || candidate.response < threshold)
            break;
        const auto cx = static_cast<float>(candidate.x), cy = static_cast<float>(candidate.y);
        const bool crowded = std::any_of(features.begin(), features.end(), [&](const TrackFeature& f) {
            return std::abs(f.x - cx) < spacing && std::abs(f.y - cy) < spacing;
        });
        if (!crowded)
            features.push_back({cx, cy});
    }
}

// Returns the movement from the previous frame to this one and, when it is accepted, adds it to
// the accumulated transform. The order matters: match against the old pyramid, fit, move the
// corners, refill, and only then replace the pyramid.
TrackStep MaskTracker::track(const std::vector<float>& plane, int planeWidth, int planeHeight)
{
    TrackStep step;
    TrackPyramid next = buildTrackPyramid(plane, planeWidth, planeHeight);
    // Frames of different size cannot be matched; the new one becomes the reference while corners
    // and transform stay as they are.
    if (next.levels.empty() || pyramid.levels.empty() || next.widths.front() != pyramid.widths.front()
        || next.heights.front() != pyramid.heights.front()) {
        pyramid = std::move(next);
        return step;
    }

    std::vector<Pair> pairs;
    pairs.reserve(features.size());
    for (const TrackFeature& f : features) {
        TrackFeature forward, back;
        // Each corner is tracked forward and then back from where it arrived; drift onto other
        // detail shows as a gap between the start and the returned point.
        if (!trackPoint(pyramid, next, f, forward) || !trackPoint(next, pyramid, forward, back))
            continue;
        if (std::hypot(static_cast<double>(back.x) - f.x, static_cast<double>(back.y) - f.y) <= kMaxForwardBackwardError)
            pairs.push_back({f.x, f.y, forward.x, forward.y});
    }

    // With fewer matches the accumulated transform stays unchanged and the default step is
    // returned.
    if (pairs.size() >= kMinPairs) {
        Similarity fit;
        std::vector<double> residuals, sorted;
        for (int pass = 0; pass < kFitPasses; ++pass) {
            fit = fitSimilarity(pairs, method);
            const double c = std::cos(fit.angle) * fit.scale, sn = std::sin(fit.angle) * fit.scale;
            residuals.clear();
            for (const Pair& p : pairs)
                residuals.push_back(std::hypot(c * p.ox - sn * p.oy + fit.tx - p.nx, sn * p.ox + c * p.oy + fit.ty - p.ny));
            // nth_element reorders its input, while `residuals` must stay parallel to `pairs`,
            // hence the copy.
            sorted = residuals;
            const std::size_t middle = sorted.size() / 2;
            std::nth_element(sorted.begin(), sorted.begin() + static_cast<std::ptrdiff_t>(middle), sorted.end());
            // Residuals 0.2, 0.3, 0.4 and 5 have their middle element at 0.4, so the limit is 1.0
            // and only the last pair goes. The floor keeps a near-perfect fit from dropping pairs
            // over tiny differences.
            const double limit = std::max(kResidualMedianFactor * sorted[middle], kMinResidualLimit);
            std::vector<Pair> kept;
            for (std::size_t i = 0; i < pairs.size(); ++i)
                if (residuals[i] <= limit)
                    kept.push_back(pairs[i]);
            const bool dropped = kept.size() != pairs.size();
            pairs = std::move(kept);
            if (!dropped || pairs.empty())
                break;
        }
        step = {fit.scale, fit.angle, fit.tx, fit.ty, pairs.size() >= kMinPairs, static_cast<int>(pairs.size())};
        if (step.ok) {
            const double c = std::cos(fit.angle) * fit.scale, sn = std::sin(fit.angle) * fit.scale;
            // Applies this step after the earlier ones: an old tx of 10 under a step of scale 2
            // and shift 3 becomes 23. Both results use the old tx and ty, so they are stored only
            // afterwards.
            const double ntx = c * tx - sn * ty + fit.tx, nty = sn * tx + c * ty + fit.ty;
            scale *= fit.scale;
            angle += fit.angle;
            tx = ntx;
            ty = nty;
            // The surviving pairs continue from their new positions; corners that were lost or
            // dropped as outliers go.
            features.clear();
            for (const Pair& p : pairs)
                features.push_back({static_cast<float>(p.nx), static_cast<float>(p.ny)});
        }
    }

    // Half of the starting count but at least 8: a start with 80 corners refills below 40, one
    // with 10 below 8.
    const std::size_t refillBelow = std::max(static_cast<std::size_t>(initialCount / 2), kMinRefillFeatures);
    if (features.size() < refillBelow && !mask.empty() && planeWidth == width && planeHeight == height) {
        // The first frame's mask carried into this frame by the accumulated transform, sampled backwards.
        std::vector<float> moved(mask.size(), 0.0f);
        // The inverse rotation and scale. Going back from each target pixel leaves no holes when
        // the mask has grown; the scale stays positive because each step's scale is at least 0.5.
        const double c = std::cos(-angle) / scale, sn = std::sin(-angle) / scale;
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                const double ux = x - tx, uy = y - ty;
                const double fx = std::round(c * ux - sn * uy), fy = std::round(sn * ux + c * uy);
                if (fx >= 0 && fy >= 0 && fx < width && fy < height)
                    moved[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x)] =
                        mask[static_cast<std::size_t>(fy) * static_cast<std::size_t>(width) + static_cast<std::size_t>(fx)];
            }
        // The new corners lie in this frame, so this has to follow the move of the surviving ones.
        detectFeatures(next, moved, kMaxFeatures);
    } else if (features.empty() && mask.empty()) {
        detectFeatures(next, {}, kMaxFeatures);
    }
    pyramid = std::move(next);
    return step;
}

// Returns one key per frame in the given order, or none at all when the input is unusable, too few
// corners are found or `progress` cancels.
std::vector<TrackedMaskKey> trackMaskMotion(const MaskState& start, const std::vector<std::int64_t>& frames,
                                            const TrackFrameSource& source, double fittedWidth, int method,
                                            const TrackProgress& progress)
{
    if (!(fittedWidth > 0.0) || !std::isfinite(fittedWidth) || frames.empty() || !source)
        return {};
    const LumaPlane first = lumaPlane(source(frames.front()), LumaWeights::bt601);
    if (first.values.empty())
        return {};
    const int w = first.width, h = first.height;

    MaskState featureMask = start;
    // Corners must come from the area inside the outline, so inversion and expansion are dropped.
    // Opacity goes to 100 because detection wants coverage of at least 0.5, which a mask at 40
    // percent would not reach anywhere.
    featureMask.inverted = false;
    featureMask.feather = kFeatureMaskFeather;
    featureMask.expansion = 0.0;
    featureMask.opacity = 100.0;
    if (featureMask.shape == MaskShape::Bezier && featureMask.path.points.size() <= 2)
        return {};
    // Frame pixels per mask unit: a 1920-pixel frame fitted to a width of 960 gives 2.
    const double ps = static_cast<double>(w) / fittedWidth;
    const MaskCoverage coverage = rasteriseMask(featureMask, w, h, ps);

    MaskTracker tracker;
    tracker.reset(static_cast<TrackMethod>(method));
    if (!tracker.init(first.values, w, h, coverage ? *coverage : std::vector<float>{}))
        return {};

    std::vector<TrackedMaskKey> keys;
    keys.reserve(frames.size());
    keys.push_back({frames.front(), start.centreX, start.centreY, start.rotation, start.scale});
    // The tracker works in pixels from the frame's corner, mask positions in units from its
    // centre. At 1920 pixels and ps = 2, centreX 100 lies at 1160; a tracked shift of 6 gives
    // 1166, which returns as 103.
    const double fx = w / 2.0 + start.centreX * ps, fy = h / 2.0 + start.centreY * ps;
    const std::size_t n = frames.size();
    for (std::size_t i = 1; i < n; ++i) {
        // Called before each frame after the first is fetched; an answer of false discards the
        // keys made so far.
        if (progress && !progress(static_cast<float>(i) / static_cast<float>(n)))
            return {};
        const LumaPlane plane = lumaPlane(source(frames[i]), LumaWeights::bt601);
        // A frame of another size, or without a picture, is passed over: its key repeats the last
        // transform, and the next frame is matched with the last one tracked.
        if (plane.width == w && plane.height == h)
            tracker.track(plane.values, w, h);
        const double c = std::cos(tracker.angle) * tracker.scale, sn = std::sin(tracker.angle) * tracker.scale;
        // The whole transform is applied to the starting centre and not to the previous key, so
        // the rounding of the keys does not add up.
        const double px = c * fx - sn * fy + tracker.tx, py = sn * fx + c * fy + tracker.ty;
        keys.push_back({frames[i], roundTo((px - w / 2.0) / ps, 10.0), roundTo((py - h / 2.0) / ps, 10.0),
                        roundTo(tracker.angle * 180.0 / kPi + start.rotation, 100.0),
                        roundTo(tracker.scale * start.scale, 100.0)});
    }
    // The answer to this last call is ignored, as the keys are complete.
    if (progress)
        progress(1.0f);
    return keys;
}

} // namespace lirvo
