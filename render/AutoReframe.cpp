#include "render/AutoReframe.h"

#include "pelorin/video/VideoReader.h"
#include "render/LumaPlane.h"

#include <algorithm>
#include <cmath>
#include <numeric>

namespace lirvo {
namespace {

// Frames are judged this small: enough for where a subject is, cheap enough for every sample.
constexpr int kSampleWidth = 96;
constexpr int kSampleHeight = 54;
// A frame is asked for a quarter into its time, away from the rounding at its boundaries.
constexpr double kFramePhase = 0.25;
// Keeps a sample time that lands on a frame boundary in that frame, not the one before.
constexpr double kFrameEpsilon = 1e-6;
constexpr double kTimeEpsilon = 1e-9;
constexpr double kFallbackFps = 30.0;
// The centres are smoothed twice over five samples, so that the keys do not chase noise.
constexpr int kSmoothingPasses = 2;
constexpr int kSmoothingRadius = 2;
// Keys closer than half a second make the picture jitter.
constexpr double kMinKeySpacingSeconds = 0.5;
// Less slack than this is no room to move in.
constexpr double kMinSlack = 0.5;
// Motion parameter indices written here.
constexpr std::size_t kPositionX = 0, kPositionY = 1, kScale = 2;

std::int64_t roundHalfAway(double value) { return std::llround(value); }

void smooth(std::vector<ReframePoint>& points)
{
    const auto n = static_cast<std::ptrdiff_t>(points.size());
    std::vector<float> xs(points.size()), ys(points.size());
    for (std::ptrdiff_t i = 0; i < n; ++i) {
        double sx = 0.0, sy = 0.0;
        int count = 0;
        for (std::ptrdiff_t j = std::max<std::ptrdiff_t>(0, i - kSmoothingRadius);
             j <= std::min(n - 1, i + kSmoothingRadius); ++j) {
            sx += points[static_cast<std::size_t>(j)].x;
            sy += points[static_cast<std::size_t>(j)].y;
            ++count;
        }
        xs[static_cast<std::size_t>(i)] = static_cast<float>(sx / count);
        ys[static_cast<std::size_t>(i)] = static_cast<float>(sy / count);
    }
    for (std::size_t i = 0; i < points.size(); ++i) {
        points[i].x = xs[i];
        points[i].y = ys[i];
    }
}

} // namespace

namespace {

// Only four-channel pictures are weighed: another format counts as no picture.
LumaPlane reframeLuma(const pelorin::Image& picture)
{
    return picture.getFormat() == pelorin::Image::ARGB ? lumaPlane(picture, LumaWeights::bt601Integer) : LumaPlane{};
}

} // namespace

ReframePoint subjectCentre(const pelorin::Image& current, const pelorin::Image& previous)
{
    ReframePoint centre;
    const LumaPlane now = reframeLuma(current);
    if (now.width < 3 || now.height < 3)
        return centre;
    const LumaPlane before = reframeLuma(previous);
    const bool withMotion = before.width == now.width && before.height == now.height;
    const int w = now.width, h = now.height;
    const auto at = [w](const std::vector<float>& v, int x, int y) {
        return static_cast<double>(v[static_cast<std::size_t>(y) * static_cast<std::size_t>(w) + static_cast<std::size_t>(x)]);
    };
    double sum = 0.0, sx = 0.0, sy = 0.0;
    for (int y = 1; y < h - 1; ++y) {
        const double dy = (y + 0.5) / h - 0.5;
        for (int x = 1; x < w - 1; ++x) {
            const double dx = (x + 0.5) / w - 0.5;
            const double bias = std::max(1.0 - 1.2 * (dx * dx + dy * dy), 0.2);
            double weight = std::abs(at(now.values, x + 1, y) - at(now.values, x - 1, y))
                          + std::abs(at(now.values, x, y + 1) - at(now.values, x, y - 1));
            if (withMotion)
                weight += 4.0 * std::abs(at(now.values, x, y) - at(before.values, x, y));
            weight *= bias;
            sum += weight;
            sx += weight * (x + 0.5);
            sy += weight * (y + 0.5);
        }
    }
    if (sum > 1e-6) {
        centre.x = static_cast<float>(sx / sum / w);
        centre.y = static_cast<float>(sy / sum / h);
    }
    return centre;
}

std::vector<ReframePoint> analyseReframe(std::unique_ptr<pelorin::VideoReader> reader, double start, double end,
                                         double minStep, const std::function<bool(double)>& progress)
{
    std::vector<ReframePoint> points;
    if (!reader)
        return points;
    const double last = std::min(reader->duration, end);
    if (!(start < last))
        return points;
    const double fps = reader->frameRate > 0.0 ? reader->frameRate : kFallbackFps;
    const double step = std::max(1.0 / fps, std::isfinite(minStep) ? minStep : 0.0);

    pelorin::Image previous;
    for (std::int64_t k = 0;; ++k) {
        // Each time from the start, not summed step by step, so that a long clip does not drift.
        const double t = start + static_cast<double>(k) * step;
        // A step of exactly one frame can land a rounding error short of the end: that is the end.
        if (!(t < last - kTimeEpsilon))
            break;
        const double frame = std::floor(t * fps + kFrameEpsilon);
        pelorin::Image picture = reader->frameAt((frame + kFramePhase) / fps, kSampleWidth, kSampleHeight);
        if (picture.isValid()) {
            ReframePoint point = subjectCentre(picture, previous);
            point.time = t;
            points.push_back(point);
            previous = std::move(picture); // frames handed out are never changed afterwards
        }
        if (progress && !progress((t - start) / (last - start)))
            return {};
    }
    for (int pass = 0; pass < kSmoothingPasses; ++pass)
        smooth(points);
    if (progress)
        progress(1.0);
    return points;
}

void applyReframeKeys(Clip& clip, const Sequence& sequence, int sourceWidth, int sourceHeight,
                      const std::vector<ReframePoint>& points)
{
    Effect* motion = clip.findEffect(EffectType::motion);
    if (!motion || motion->params.size() < 3 || sourceWidth <= 0 || sourceHeight <= 0)
        return;
    Param& posX = motion->params[kPositionX];
    Param& posY = motion->params[kPositionY];
    Param& scale = motion->params[kScale];
    posX.keys.clear();
    posY.keys.clear();
    scale.keys.clear();
    posX.value = 0.0;
    posY.value = 0.0;

    const double width = sequence.width, height = sequence.height;
    const double sw = sourceWidth, sh = sourceHeight;
    const double fit = std::min(width / sw, height / sh);
    const double cover = std::max(width / (fit * sw), height / (fit * sh));
    scale.value = 100.0 * cover;
    if (points.empty())
        return;

    const double mw = fit * sw * cover, mh = fit * sh * cover;
    const double ox = std::max(mw - width, 0.0) / 2.0, oy = std::max(mh - height, 0.0) / 2.0;
    const bool moveX = ox >= kMinSlack, moveY = oy >= kMinSlack;
    if (!moveX && !moveY)
        return;

    const double fps = sequence.fps;
    const double speed = std::max(clip.speed, 0.01);
    const std::int64_t lastFrame = std::max<std::int64_t>(clip.dur - 1, 0);
    // A reversed clip shows later source times at earlier frames.
    const auto frameOf = [&](const ReframePoint& p) {
        const double elapsed = clip.reversed ? clip.in - p.time : p.time - clip.in;
        return std::clamp<std::int64_t>(roundHalfAway(elapsed * fps / speed), 0, lastFrame);
    };
    std::vector<std::size_t> order(points.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    std::vector<std::int64_t> frames(points.size());
    for (std::size_t i = 0; i < points.size(); ++i)
        frames[i] = frameOf(points[i]);
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return frames[a] < frames[b]; });

    const auto key = [&](const ReframePoint& p, std::int64_t frame) {
        if (moveX) {
            posX.setAnimated(true, frame);
            posX.setValueAt(frame, std::clamp((0.5 - p.x) * mw, -ox, ox));
        }
        if (moveY) {
            posY.setAnimated(true, frame);
            posY.setValueAt(frame, std::clamp((0.5 - p.y) * mh, -oy, oy));
        }
    };
    const std::int64_t spacing = roundHalfAway(fps * kMinKeySpacingSeconds);
    std::int64_t keyed = frames[order.front()];
    key(points[order.front()], keyed);
    for (std::size_t k = 1; k < order.size(); ++k) {
        const std::int64_t frame = frames[order[k]];
        const bool lastPoint = k + 1 == order.size();
        if (frame > keyed && (frame - keyed >= spacing || lastPoint)) {
            key(points[order[k]], frame);
            keyed = frame;
        }
    }
}

} // namespace lirvo
