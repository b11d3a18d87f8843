/*
 * Turns presses, drags and double-clicks on three colour wheels into hue and amount pairs for a
 * Host, and paints the wheels from the values that host gives back. A press picks the wheel and
 * opens a host step, drags keep writing to that same wheel, and the release closes the step and
 * notes it so that a double-click can fold it into its reset. Pointer positions become values in
 * valueAt and values become marker positions in markerAt; the two are inverses and must keep the
 * same angle convention. No geometry is stored, so each gesture and paint needs the current
 * Layout.
 */
#include "ui/widgets/grading/ColourWheels.h"

#include "model/io/Translate.h"
#include "pelorin/graphics/Graphics.h"
#include "pelorin/graphics/Path.h"
#include "pelorin/graphics/PathStrokeType.h"
#include "pelorin/gui/MouseEvent.h"
#include "render/Curves.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace lirvo::grading {

namespace {

constexpr const char* kWheelNames[3] = {"Shadows", "Midtones", "Highlights"};
constexpr float kPi = std::numbers::pi_v<float>;

pelorin::Point<float> centreOf(const pelorin::Rectangle<float>& box)
{
    return {box.x + box.width / 2.0f, box.y + box.height / 2.0f};
}

std::uint8_t tintChannel(float tint)
{
    // Tint 0 lands on mid-grey (127.5, rounded to 128) and 0.5 on 217. Tints beyond about 0.71
    // either way saturate; the clamp must come before the narrowing cast, which would otherwise
    // wrap.
    return std::uint8_t(std::lround(std::clamp(0.5f + 0.7f * tint, 0.0f, 1.0f) * 255.0f));
}

} // namespace

ColourWheels::ColourWheels(Host& host, Style wheelsStyle) : style(wheelsStyle), host_(host) {}

int ColourWheels::wheelAt(const Layout& layout, pelorin::Point<float> p) const
{
    // The first match wins, so where the 4 px slack of two neighbouring circles overlaps, the
    // lower index takes the press.
    for (int i = 0; i < 3; ++i) {
        const auto& box = layout.boxes[std::size_t(i)];
        if (style.squareHit) {
            if (box.contains(p))
                return i;
        } else {
            const auto c = centreOf(box);
            if (float(std::hypot(p.x - c.x, p.y - c.y)) <= box.width / 2.0f + 4.0f)
                return i;
        }
    }
    return -1;
}

std::pair<double, double> ColourWheels::valueAt(const Layout& layout, int wheel, pelorin::Point<float> p) const
{
    const auto c = centreOf(layout.boxes[std::size_t(wheel)]);
    const double dx = p.x - c.x;
    // Screen y grows downwards, so the difference is flipped to make up positive.
    const double up = c.y - p.y;
    // Swapping the atan2 arguments changes both the zero direction and the sense of rotation. A
    // pointer straight to the right (dx 10, up 0) reads 90 clockwise from the top, but 0
    // counter-clockwise from the right.
    double hue = (style.angles == Angles::clockwiseFromTop ? std::atan2(dx, up) : std::atan2(up, dx)) * 180.0 / std::numbers::pi;
    // atan2 answers from -180 to 180; straight left in the clockwise convention is -90 and becomes
    // 270.
    if (hue < 0.0)
        hue += 360.0;
    const float reach = float(std::hypot(dx, up));
    const float radius = layout.pickRadius;
    // A wheel too small to have a pick radius reads any press off the centre as the full amount.
    const float ratio = radius > 0.0f ? std::min(reach / radius, 1.0f) : (reach > 0.0f ? 1.0f : 0.0f);
    if (!style.steppedValues)
        return {hue, 100.0 * double(ratio)};
    // Doubling before rounding gives steps of a half: a ratio of 0.333 becomes 66.6, then 67, then
    // 33.5.
    return {std::round(hue), ratio < 1.0f ? std::round(double(ratio) * 200.0) / 2.0 : 100.0};
}

// Undoes valueAt. With a pick radius of 40, hue 90 and amount 50 in the clockwise convention,
// reach is 20 and the marker sits 20 px right of the centre. Values rounded by stepping put the
// marker slightly off the pointer.
pelorin::Point<float> ColourWheels::markerAt(const Layout& layout, int wheel, double hue, double amount) const
{
    const auto c = centreOf(layout.boxes[std::size_t(wheel)]);
    const double h = hue * std::numbers::pi / 180.0;
    const double reach = amount / 100.0 * layout.pickRadius;
    if (style.angles == Angles::clockwiseFromTop)
        return {c.x + float(reach * std::sin(h)), c.y - float(reach * std::cos(h))};
    return {c.x + float(reach * std::cos(h)), c.y - float(reach * std::sin(h))};
}

bool ColourWheels::mouseDown(const Layout& layout, const pelorin::MouseEvent& e)
{
    // Only the press just before a double-click's second one counts as that double-click's first click.
    if (e.numberOfClicks < 2)
        clickWheel_ = -1;
    // Assigned before the test, so a press outside the wheels leaves -1 here and the drags that
    // follow are ignored.
    dragWheel = wheelAt(layout, e.position);
    if (dragWheel < 0)
        return false;
    // The second press of a double-click: the double-click itself decides.
    if (e.numberOfClicks >= 2) {
        // No step is opened for this press; with -1 here, the coming drag and release leave the
        // host alone. The press still counts as taken.
        dragWheel = -1;
        return true;
    }
    const auto before = host_.wheelValue(dragWheel);
    // Read before setWheel overwrites it: a folded double-click has to restore the hue from before
    // its first click. A wheel without a value falls back to 0.
    pressHue_ = before ? before->first : 0.0;
    // Has to precede setWheel, so that the change made by the press itself belongs to the step.
    host_.beginWheel(dragWheel);
    const auto [hue, amount] = valueAt(layout, dragWheel, e.position);
    host_.setWheel(dragWheel, hue, amount);
    host_.repaint();
    return true;
}

bool ColourWheels::mouseDrag(const Layout& layout, const pelorin::MouseEvent& e)
{
    if (dragWheel < 0)
        return false;
    // There is no new hit test, so the pointer may leave the wheel: the amount then stays at 100
    // while the hue goes on following the direction.
    const auto [hue, amount] = valueAt(layout, dragWheel, e.position);
    host_.setWheel(dragWheel, hue, amount);
    host_.repaint();
    return true;
}

void ColourWheels::mouseUp()
{
    // endWheel is reached only when a press opened a step. The mark is read after it, so that it
    // already counts that step; a gesture that was not recorded leaves nothing to fold.
    if (dragWheel >= 0 && host_.endWheel()) {
        clickWheel_ = dragWheel;
        clickHue_ = pressHue_;
        clickMark_ = host_.historyMark();
    }
    dragWheel = -1;
}

bool ColourWheels::mouseDoubleClick(const Layout& layout, const pelorin::MouseEvent& e)
{
    const int wheel = wheelAt(layout, e.position);
    // Folding needs the same wheel and an unchanged history mark. A different wheel, or another
    // change in between, still resets but leaves the earlier step alone.
    const bool fold = wheel >= 0 && wheel == clickWheel_ && host_.historyMark() == clickMark_;
    // Forgotten even when the double-click misses, so that one click can be folded once at most.
    clickWheel_ = -1;
    if (wheel < 0)
        return false;
    host_.resetWheel(wheel, fold ? std::optional(Fold{clickMark_, clickHue_}) : std::nullopt);
    host_.repaint();
    return true;
}

void ColourWheels::paint(pelorin::Graphics& g, const Layout& layout) const
{
    if (!host_.wheelsShown())
        return;
    for (int i = 0; i < 3; ++i) {
        if (style.ring)
            paintRing(g, layout, i);
        else
            paintDisc(g, layout, i);
    }
}

void ColourWheels::paintRing(pelorin::Graphics& g, const Layout& layout, int i) const
{
    const auto& box = layout.boxes[std::size_t(i)];
    const float w = box.width;
    const auto [cx, cy] = centreOf(box);
    g.setColour(pelorin::Colour(0xFF8A8A8A));
    g.setFont(pelorin::Font(11.0f, false));
    g.drawText(tr(kWheelNames[i]), {box.x, 3.0f, w, 16.0f}, pelorin::Justification::centred, false);
    // The arcs start 5 degrees (0.0873 radians) apart but are 0.09 long, so each slightly overlaps
    // the next and no gaps show.
    for (int j = 0; j < 72; ++j) {
        const double h = 5.0 * j;
        const auto t = wheelHueVector(h);
        g.setColour(pelorin::Colour::fromRGBA(tintChannel(t[0]), tintChannel(t[1]), tintChannel(t[2]), 255));
        const float from = float(h * std::numbers::pi / 180.0);
        pelorin::Path arc;
        arc.addCentredArc(cx, cy, w / 2.0f, w / 2.0f, 0.0f, from, from + 0.09f, true);
        g.strokePath(arc, pelorin::PathStrokeType(5.0f));
    }
    // The 5 px ring stroke reaches 2.5 px inside the box edge and the disc stops 4 px inside it,
    // leaving a 1.5 px gap. Boxes narrower than 8 px get a disc of size 0 rather than a negative
    // one.
    const float disc = std::max(w - 8.0f, 0.0f);
    g.setColour(pelorin::Colour(0xFF1C1C1C));
    g.fillEllipse({cx - disc / 2.0f, cy - disc / 2.0f, disc, disc});
    g.setColour(pelorin::Colour(0xFF3A3A3A));
    g.drawLine(cx - w / 2.0f + 6.0f, cy, cx + w / 2.0f - 6.0f, cy, 1.0f);
    g.drawLine(cx, cy - w / 2.0f + 6.0f, cx, cy + w / 2.0f - 6.0f, 1.0f);
    if (const auto value = host_.wheelValue(i)) {
        const auto m = markerAt(layout, i, value->first, value->second);
        g.setColour(pelorin::Colour(0xFFFFFFFF));
        g.drawEllipse({m.x - 5.0f, m.y - 5.0f, 10.0f, 10.0f}, 1.5f);
    }
}

void ColourWheels::paintDisc(pelorin::Graphics& g, const Layout& layout, int i) const
{
    const auto& box = layout.boxes[std::size_t(i)];
    const float d = box.width;
    const float r = d / 2.0f;
    const auto c = centreOf(box);
    g.setColour(pelorin::Colour(0xFF8A8A8A));
    g.setFont(pelorin::Font(10.5f, pelorin::Font::plain));
    g.drawText(tr(kWheelNames[i]), {box.x - 10.0f, 2.0f, d + 20.0f, 16.0f}, pelorin::Justification::centred, false);
    // The image has a 1 px margin, so it is shifted up and left by one to bring the disc's centre
    // onto the box's centre.
    g.drawImageTransformed(disc(d), pelorin::AffineTransform::translation(box.x - 1.0f, box.y - 1.0f));
    g.setColour(pelorin::Colour(0x40000000));
    g.drawEllipse(box, 1.0f);
    g.setColour(pelorin::Colour(0x30FFFFFF));
    g.drawLine(c.x - r, c.y, c.x + r, c.y, 0.5f);
    g.drawLine(c.x, c.y - r, c.x, c.y + r, 0.5f);
    if (const auto value = host_.wheelValue(i)) {
        const auto m = markerAt(layout, i, value->first, value->second);
        g.setColour(pelorin::Colour(0xFF101012));
        g.fillEllipse({m.x - 5.5f, m.y - 5.5f, 11.0f, 11.0f});
        g.setColour(pelorin::Colour(0xFFFFFFFF));
        g.drawEllipse({m.x - 4.5f, m.y - 4.5f, 9.0f, 9.0f}, 1.5f);
    }
}

// Keeps one image for one size. The returned reference is to that cache, and a call with another
// size replaces what it holds, so use it before asking again.
const pelorin::Image& ColourWheels::disc(float size) const
{
    if (size == discSize_ && disc_.isValid())
        return disc_;
    // One pixel of margin all round, so that the disc's soft edge is kept.
    const int side = int(std::ceil(size)) + 2;
    disc_ = pelorin::Image(pelorin::Image::ARGB, side, side);
    discSize_ = size;
    pelorin::Graphics g(disc_);
    const float r = size / 2.0f;
    const pelorin::Point<float> c{1.0f + r, 1.0f + r};
    // Largest first: each smaller, paler disc covers the middle of the one before, leaving ten
    // bands from saturation 0.75 at the rim to 0.075 at the centre. In the opposite order the last
    // disc would hide all the others.
    for (int n = 10; n >= 1; --n) {
        const float rn = float(n) * r / 10.0f;
        const float sn = float(n) * 0.75f / 10.0f;
        for (int k = 0; k < 72; ++k) {
            const float a0 = 2.0f * kPi * float(k) / 72.0f;
            const float a1 = 2.0f * kPi * float(k + 1) / 72.0f;
            pelorin::Path slice;
            slice.addTriangle(c, {c.x + rn * std::cos(a0), c.y - rn * std::sin(a0)}, {c.x + rn * std::cos(a1), c.y - rn * std::sin(a1)});
            // The hue is taken at the slice's middle: slice 0 spans 0 to 5 degrees and gets 2.5.
            // Since y is subtracted above, hues run counter-clockwise from the right.
            g.setColour(pelorin::Colour::fromHSB((float(k) + 0.5f) / 72.0f, sn, 0.62f, 1.0f));
            g.fillPath(slice);
        }
    }
    return disc_;
}

} // namespace lirvo::grading
