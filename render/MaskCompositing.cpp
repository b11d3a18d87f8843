/*
 * Decides which masks limit which effects and applies mask coverage to pictures.
 * maskedEffectGroups pairs each effect with the attached masks below it, combinedMaskCoverage
 * merges those masks into one plane, and blendByMask uses the plane to mix the pictures from
 * before and after the effect. applyMaskEffect is the other route, where a mask cuts the picture
 * directly. Coverage is a row-major plane with one float per pixel, 0 for outside and 1 for fully
 * inside, and its size must match the picture.
 */
#include "render/MaskCompositing.h"

#include "model/catalogue/EffectCatalogue.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

namespace lirvo {
namespace {

// A bezier needs this many points to enclose anything.
constexpr std::size_t kMinBezierPoints = 3;

// Ellipses and rectangles always pass; a bezier with too few points is treated as no mask.
bool drawable(const MaskState& s)
{
    return s.shape != MaskShape::Bezier || s.path.points.size() >= kMinBezierPoints;
}

// Walks up past attached masks (on or off) to the first other effect; -1 when the walk leaves the list.
int effectAbove(const Clip& clip, int index)
{
    // Masks stacked under one effect all find the same target: in the list blur, mask, mask, both
    // lead to index 0.
    for (int j = index - 1; j >= 0; --j)
        if (!clip.effects[std::size_t(j)].isAttachedMask())
            return j;
    return -1;
}

// The pixel loops advance a bare pointer through the coverage, so a size that doesn't match
// exactly must be turned away first.
bool coversPicture(const pelorin::Image& picture, const std::vector<float>& coverage)
{
    const int w = picture.getWidth(), h = picture.getHeight();
    return w >= 1 && h >= 1 && coverage.size() == std::size_t(w) * std::size_t(h);
}

// A channel value held to a byte; a NaN (from non-finite coverage) never gets here.
std::uint32_t toByte(float v) { return std::uint32_t(std::clamp(std::round(v), 0.0f, 255.0f)); }

} // namespace

bool isMaskableEffect(const Effect& e)
{
    if (!e.on || e.type == EffectType::trackMatteKey)
        return false;
    const EffectInfo& info = effectInfo(e.type);
    return info.type == e.type && info.video && !info.builtIn && !info.graphicsOnly;
}

// Gives one group per maskable effect, in list order, including effects without masks. The list
// blur, mask, mask switched off, crop gives {0, {1}} and {3, {}}.
std::vector<MaskedEffectGroup> maskedEffectGroups(const Clip& clip)
{
    std::vector<MaskedEffectGroup> groups;
    for (int i = 0; i < int(clip.effects.size()); ++i) {
        const Effect& e = clip.effects[std::size_t(i)];
        if (e.isAttachedMask()) {
            if (!e.on)
                continue;
            const int target = effectAbove(clip, i);
            // A mask under a disabled or unmaskable effect is dropped; it doesn't move on to an
            // effect further up.
            if (target < 0 || !isMaskableEffect(clip.effects[std::size_t(target)]))
                continue;
            // Only attached masks can lie between a mask and its target, so the target's group is
            // still the last one added.
            if (!groups.empty() && groups.back().effectIndex == target)
                groups.back().maskIndices.push_back(i);
        } else if (isMaskableEffect(e)) {
            groups.push_back({i, {}});
        }
    }
    return groups;
}

// Finds the target by the same walk as maskedEffectGroups, but doesn't look at whether the mask
// itself is switched on. -1 means there is no effect it could limit.
int attachedMaskTarget(const Clip& clip, int maskIndex)
{
    if (maskIndex < 0 || maskIndex >= int(clip.effects.size()))
        return -1;
    const int j = effectAbove(clip, maskIndex);
    return j >= 0 && isMaskableEffect(clip.effects[std::size_t(j)]) ? j : -1;
}

void applyMaskCoverage(pelorin::Image& picture, const std::vector<float>& coverage)
{
    if (picture.isValid() && picture.getFormat() != pelorin::Image::ARGB)
        picture = picture.convertedToFormat(pelorin::Image::ARGB);
    if (!coversPicture(picture, coverage))
        return;
    const pelorin::BitmapData bd = picture.getBitmapDataForWriting();
    const float* c = coverage.data();
    for (int y = 0; y < bd.height; ++y) {
        std::uint8_t* p = bd.getLinePointer(y);
        for (int x = 0; x < bd.width; ++x, ++c, p += 4) {
            // Full coverage would write the same bytes back.
            if (*c >= 1.0f)
                continue;
            const float k = *c > 0.0f ? *c : 0.0f; // a NaN counts as 0
            const std::uint32_t w = pelorin::loadWord(p);
            std::uint32_t out = 0;
            // Colours are premultiplied, so all four channels shrink by the same factor. At
            // coverage 0.5, alpha 255 becomes 128 and a colour value of 200 becomes 100.
            for (int shift = 0; shift < 32; shift += 8)
                out |= toByte(float((w >> shift) & 0xffu) * k) << shift;
            pelorin::storeWord(p, out);
        }
    }
}

void applyMaskEffect(pelorin::Image& picture, const Effect& mask, std::int64_t clipFrame, double pixelScale)
{
    const MaskState state = evaluateMask(mask, clipFrame);
    // A mask that can't be drawn leaves the picture whole here. In combinedMaskCoverage such a
    // mask adds nothing, so if it is the only one the effect disappears.
    if (!drawable(state))
        return;
    const MaskCoverage coverage = rasteriseMask(state, picture.getWidth(), picture.getHeight(), pixelScale);
    applyMaskCoverage(picture, *coverage);
}

// Merges the masks as a union by taking the highest coverage at each pixel: 0.3 and 0.6 give 0.6,
// so overlapping soft edges don't add up. Bad indices and masks that can't be drawn are skipped,
// and with none left the plane is all 0.
std::vector<float> combinedMaskCoverage(const Clip& clip, const std::vector<int>& maskIndices, std::int64_t clipFrame,
                                        int width, int height, double pixelScale)
{
    // Negative sizes must become 0 before the cast, which would turn them into huge unsigned
    // counts.
    width = std::max(width, 0);
    height = std::max(height, 0);
    std::vector<float> combined(std::size_t(width) * std::size_t(height), 0.0f);
    for (int index : maskIndices) {
        if (index < 0 || std::size_t(index) >= clip.effects.size())
            continue;
        const MaskState state = evaluateMask(clip.effects[std::size_t(index)], clipFrame);
        if (!drawable(state))
            continue;
        const MaskCoverage mask = rasteriseMask(state, width, height, pixelScale);
        // Reads as many values from the mask as `combined` holds, so both must be made for the
        // same width and height.
        std::transform(combined.begin(), combined.end(), mask->begin(), combined.begin(),
                       [](float a, float b) { return std::max(a, b); });
    }
    return combined;
}

// Writes the mix into `after`: coverage 1 keeps the effect's pixel, 0 brings back the one from
// `before`. If format, size or coverage don't match, `after` keeps the effect everywhere.
void blendByMask(pelorin::Image& after, const pelorin::Image& before, const std::vector<float>& coverage)
{
    if (after.getFormat() != pelorin::Image::ARGB || before.getFormat() != pelorin::Image::ARGB
        || after.getWidth() != before.getWidth() || after.getHeight() != before.getHeight()
        || !coversPicture(after, coverage))
        return;
    const pelorin::BitmapData out = after.getBitmapDataForWriting();
    const pelorin::BitmapData in = before.getBitmapData();
    const float* c = coverage.data();
    for (int y = 0; y < out.height; ++y) {
        std::uint8_t* p = out.getLinePointer(y);
        const std::uint8_t* q = in.getLinePointer(y);
        for (int x = 0; x < out.width; ++x, ++c, p += 4, q += 4) {
            if (*c >= 1.0f)
                continue;
            // Written so that a NaN fails the comparison and counts as 0, which keeps it out of
            // toByte.
            const float k = *c > 0.0f ? *c : 0.0f;
            const std::uint32_t a = pelorin::loadWord(p), b = pelorin::loadWord(q);
            std::uint32_t mixed = 0;
            for (int shift = 0; shift < 32; shift += 8) {
                const float from = float((b >> shift) & 0xffu), to = float((a >> shift) & 0xffu);
                // Going from 100 to 200 at coverage 0.25 gives 125. Alpha is mixed the same way,
                // so effects that change transparency are limited too.
                mixed |= toByte(from + (to - from) * k) << shift;
            }
            pelorin::storeWord(p, mixed);
        }
    }
}

pelorin::Image coverageImage(const std::vector<float>& coverage, int width, int height)
{
    pelorin::Image image(pelorin::Image::ARGB, std::max(width, 1), std::max(height, 1));
    if (width < 1 || height < 1 || coverage.size() != std::size_t(width) * std::size_t(height))
        return image; // transparent: one pixel below 1 x 1, or no rows that match the buffer
    const pelorin::BitmapData bd = image.getBitmapDataForWriting();
    const float* c = coverage.data();
    for (int y = 0; y < bd.height; ++y) {
        std::uint8_t* p = bd.getLinePointer(y);
        for (int x = 0; x < bd.width; ++x, ++c, p += 4) {
            // The order of the tests sends values above 1 to 255 and a NaN to 0. The
            // multiplication copies the byte into all four channels, which is premultiplied white
            // at that alpha: 0.5 rounds to 128 and is stored as 0x80808080.
            const float v = *c > 1.0f ? 255.0f : *c > 0.0f ? std::round(*c * 255.0f) : 0.0f;
            pelorin::storeWord(p, std::uint32_t(v) * 0x01010101u);
        }
    }
    return image;
}

// For a width or height below 1 the result is still a valid image, with that side raised to one
// pixel and all of it transparent.
pelorin::Image maskImage(const MaskState& state, int width, int height, double pixelScale)
{
    return coverageImage(*rasteriseMask(state, width, height, pixelScale), width, height);
}

} // namespace lirvo
