/*
 * Turns a clip's Motion values, kind and media size into picture sizes, boxes and matrices. Motion
 * is read at a frame counted from the clip's start, then combined with a size fitted into the
 * sequence. The arithmetic runs in double and narrows through one helper, so huge values end as
 * infinities. The clip box and the clip matrix use the same pivot formula and must change
 * together.
 */
#include "render/ClipGeometry.h"

#include "model/records/Rounding.h"
#include "renderlist/TextLayout.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

namespace lirvo {

namespace {

// Within this share of the sequence's aspect a frame is drawn without bars.
constexpr double kAspectTolerance = 0.005;

double radians(double degrees) { return degrees * std::numbers::pi / 180.0; }

// A matrix entry beyond the float range becomes infinite, which its users refuse, instead of an
// undefined conversion.
float toFloat(double v)
{
    // NaN fails this comparison and goes through the cast below, staying NaN.
    if (std::abs(v) > double(std::numeric_limits<float>::max()))
        return v > 0 ? std::numeric_limits<float>::infinity() : -std::numeric_limits<float>::infinity();
    return static_cast<float>(v);
}

double requestSide(double wanted)
{
    if (!(wanted >= kMinRequestSide)) // NaN too
        return kMinRequestSide;
    // Rounding up keeps the request from falling short of the shown size (100.2 gives 101), and an
    // infinite side ends at the maximum.
    return std::min(std::ceil(wanted), kMaxRequestSide);
}

// The smaller ratio wins so neither side overflows the frame: 1000 x 1000 into 1920 x 1080
// compares 1.92 with 1.08 and gives 1080 x 1080. Inner sides must be above zero, which the callers
// check first.
FittedSize fitInto(double w, double h, double innerW, double innerH)
{
    const double f = std::min(w / innerW, h / innerH);
    return {innerW * f, innerH * f};
}

} // namespace

bool ClipFrameBox::contains(float px, float py) const
{
    // Turning the point back by the opposite angle lets the unrotated box be tested with plain
    // comparisons.
    const pelorin::AffineTransform back = pelorin::AffineTransform::rotation(-rotation, centreX, centreY);
    back.transformPoint(px, py);
    return px >= x && px < x + width && py >= y && py < y + height;
}

MotionParams motionAt(const Clip& clip, std::int64_t clipFrame)
{
    MotionParams m;
    const Effect* motion = clip.findEffect(EffectType::motion);
    if (motion != nullptr && motion->on) {
        // Parameters are matched by position, so this list must keep the effect's stored order. A
        // shorter parameter list leaves the remaining fields at their defaults.
        double* fields[] = {&m.positionX, &m.positionY, &m.scale, &m.rotation, &m.anchorX, &m.anchorY};
        for (std::size_t i = 0; i < std::size(fields) && i < motion->params.size(); ++i)
            *fields[i] = motion->params[i].valueAt(clipFrame);
    }
    const Effect* opacity = clip.findEffect(EffectType::opacity);
    if (opacity != nullptr && opacity->on && !opacity->params.empty())
        m.opacity = opacity->params[0].valueAt(clipFrame);
    return m;
}

FittedSize fittedClipSize(const Sequence& sequence, const Clip& clip, const MediaPool& pool, const SequenceMap* sequences)
{
    const double w = sequence.width, h = sequence.height;
    if (clip.kind == ClipKind::nest && sequences != nullptr) {
        const auto it = sequences->find(clip.sequence);
        // A nested sequence without a usable size keeps the frame's, rather than dividing by zero.
        if (it != sequences->end() && it->second.width > 0 && it->second.height > 0)
            return fitInto(w, h, it->second.width, it->second.height);
    } else if (clip.kind == ClipKind::video) {
        const auto item = pool.find(clip.media);
        if (item && item->width > 0 && item->height > 0)
            return fitInto(w, h, item->width, item->height);
    }
    return {w, h};
}

// One scale serves both axes and comes from the widths alone, so the picture must have the fitted
// size's aspect. offsetX is added after the output scale, so it counts output pixels, and the zoom
// multiplies it too.
pelorin::AffineTransform layerTransform(const Sequence& sequence, const MotionParams& motion, int pictureWidth,
                                        int pictureHeight, double fittedWidth, double outputScale, double offsetX,
                                        double zoom)
{
    const double d = outputScale;
    // A negative scale is held to zero, which collapses the picture to a point instead of
    // mirroring it.
    const double s = std::max(motion.scale / 100.0, 0.0);
    // A picture 960 wide, fitted to 1920 at output scale 0.5, gets k = 1: its pixels map one to
    // one before Motion.
    const double k = d * fittedWidth / std::max(pictureWidth, 1);
    const double theta = radians(motion.rotation);
    const double c = std::cos(theta), sn = std::sin(theta);
    const double ox = sequence.width / 2.0 * d, oy = sequence.height / 2.0 * d;
    // Picture centre to the origin, scale by k, less the anchor, scale by s: a uniform scale and a shift.
    const double scale = s * k;
    const double ux = s * (-k * pictureWidth / 2.0 - motion.anchorX * d);
    const double uy = s * (-k * pictureHeight / 2.0 - motion.anchorY * d);
    // Rotate, then move to the position point.
    const double tx = c * ux - sn * uy + (sequence.width / 2.0 + motion.positionX) * d + offsetX;
    const double ty = sn * ux + c * uy + (sequence.height / 2.0 + motion.positionY) * d;
    // The zoom about the output centre.
    const double a = zoom * scale;
    return {toFloat(a * c), toFloat(-a * sn), toFloat(zoom * (tx - ox) + ox),
            toFloat(a * sn), toFloat(a * c), toFloat(zoom * (ty - oy) + oy)};
}

RequestSize requestSizeFor(const FittedSize& fitted, double outputScale, const MotionParams& motion)
{
    // The 5 percent floor stops a shrinking clip from asking for ever smaller pictures: 1920 wide
    // at output scale 0.5 and scale 1 asks for 48 pixels, not 16.
    const double b = std::max(motion.scale / 100.0, 0.05);
    return {static_cast<int>(requestSide(fitted.width * outputScale * b)),
            static_cast<int>(requestSide(fitted.height * outputScale * b))};
}

RequestSize layerRequestSize(const Sequence& sequence, const Clip& clip, const MediaPool& pool,
                             const MotionParams& motion, int outputWidth, const SequenceMap* sequences)
{
    return requestSizeFor(fittedClipSize(sequence, clip, pool, sequences), outputScaleFor(sequence, outputWidth), motion);
}

ClipFrameBox clipFrameBox(const Sequence& sequence, const Clip& clip, const MediaPool& pool, std::int64_t frame)
{
    const MotionParams m = motionAt(clip, frame - clip.start);
    const double g = m.scale / 100.0;
    const float px = toFloat(sequence.width / 2.0 + m.positionX);
    const float py = toFloat(sequence.height / 2.0 + m.positionY);
    double left = 0.0, top = 0.0, w = sequence.width, h = sequence.height;
    if (clip.kind == ClipKind::text || clip.kind == ClipKind::shape) {
        const pelorin::Rectangle<float> b = textShapeBounds(clip);
        left = b.x, top = b.y, w = b.width, h = b.height;
    } else {
        if (clip.kind == ClipKind::video) {
            const auto item = pool.find(clip.media);
            if (item && item->width > 0 && item->height > 0) {
                const FittedSize f = fitInto(sequence.width, sequence.height, item->width, item->height);
                w = f.width, h = f.height;
            }
        }
        left = -w / 2.0, top = -h / 2.0;
    }
    ClipFrameBox box;
    // For a 1920 x 1080 clip filling its frame at scale 50 without offsets, px is 960 and left is
    // -960, so x = 960 - 480 = 480 and the width is 960.
    box.x = toFloat(px + g * (left - m.anchorX));
    box.y = toFloat(py + g * (top - m.anchorY));
    box.width = toFloat(g * w);
    box.height = toFloat(g * h);
    box.centreX = px;
    box.centreY = py;
    box.rotation = toFloat(radians(m.rotation));
    return box;
}

// The shift is the position less the scaled and rotated anchor, so the anchor point lands on the
// position point, the same pivot that clipFrameBox stores as its centre.
pelorin::AffineTransform clipTransform(const Sequence& sequence, const Clip& clip, std::int64_t frame)
{
    const MotionParams m = motionAt(clip, frame - clip.start);
    const double g = m.scale / 100.0;
    const double px = toFloat(sequence.width / 2.0 + m.positionX);
    const double py = toFloat(sequence.height / 2.0 + m.positionY);
    const double theta = radians(m.rotation);
    const double c = std::cos(theta), s = std::sin(theta);
    const double ux = -g * m.anchorX, uy = -g * m.anchorY;
    return {toFloat(g * c), toFloat(-g * s), toFloat(px + c * ux - s * uy),
            toFloat(g * s), toFloat(g * c), toFloat(py + s * ux + c * uy)};
}

pelorin::Rectangle<int> letterboxRect(const Sequence& sequence, int width, int height)
{
    const double W = sequence.width, H = sequence.height;
    const double aspect = W / std::max(H, 1.0);
    // The negated test also sends NaN, as from 0 / 0 when sequence and output widths are both
    // zero, to the full rectangle.
    if (!(std::abs(aspect - static_cast<double>(width) / std::max(height, 1)) / aspect >= kAspectTolerance))
        return {0, 0, width, height};
    // A 1600 x 900 sequence in 800 x 800 takes f = 0.5, giving 800 x 450 at (0, 175).
    const double f = std::min(height / H, width / W);
    const int w = std::max(roundToInt32(W * f), 1), h = std::max(roundToInt32(H * f), 1);
    return {(width - w) / 2, (height - h) / 2, w, h};
}

double outputScaleFor(const Sequence& sequence, int outputWidth)
{
    // A result of 0 drives requestSizeFor down to its minimum side.
    return sequence.width > 0 ? static_cast<double>(outputWidth) / sequence.width : 0.0;
}

} // namespace lirvo
