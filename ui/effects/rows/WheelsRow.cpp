#include "ui/effects/rows/WheelsRow.h"

#include "model/io/Translate.h"
#include "pelorin/graphics/Graphics.h"
#include "pelorin/graphics/Path.h"
#include "pelorin/graphics/PathStrokeType.h"
#include "pelorin/gui/MouseEvent.h"
#include "render/Curves.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace lirvo::effectrows {

namespace {

constexpr float wheelTop = 22.0f;
constexpr const char* wheelNames[3] = {"Shadows", "Midtones", "Highlights"};

std::uint8_t channel(float tint)
{
    return std::uint8_t(std::lround(std::clamp(0.5f + 0.7f * tint, 0.0f, 1.0f) * 255.0f));
}

} // namespace

WheelsRow::WheelsRow(EffectControlsPanel& owner, int index) : Row(owner), effectIndex(index) {}

float WheelsRow::wheelSize(int controlsWidth) { return std::min((float(controlsWidth) - 30.0f) / 3.0f - 14.0f, 96.0f); }

pelorin::Point<float> WheelsRow::centre(int wheel) const
{
    const float w = wheelSize();
    return {14.0f + float(wheel) * (w + 14.0f) + w / 2.0f, wheelTop + w / 2.0f};
}

int WheelsRow::wheelAt(pelorin::Point<float> p) const
{
    const float w = wheelSize();
    int found = -1;
    for (int i = 0; i < 3; ++i) {
        const float x0 = 14.0f + float(i) * (w + 14.0f);
        if (p.x >= x0 && p.x < x0 + w && p.y >= wheelTop && p.y < wheelTop + w)
            found = i;
    }
    return found;
}

std::int64_t WheelsRow::clipFrame() const
{
    const Clip* c = clip();
    return c != nullptr ? editor().playhead - c->start : 0;
}

void WheelsRow::setFrom(pelorin::Point<float> p, bool reset)
{
    if (dragWheel < 0 || dragWheel > 2)
        return;
    const auto c = centre(dragWheel);
    const float dx = p.x - c.x, dy = p.y - c.y;
    double hue = std::atan2(double(dx), double(-dy)) * 180.0 / std::numbers::pi;
    if (hue < 0.0)
        hue += 360.0;
    const float radius = wheelSize() / 2.0f - 6.0f;
    // A wheel too small to have a pick radius reads any press off the centre as the full amount.
    const float reach = std::hypot(dx, dy);
    const double ratio = radius > 0.0f ? std::clamp(reach / radius, 0.0f, 1.0f) : (reach > 0.0f ? 1.0 : 0.0);
    const double amount = reset ? 0.0 : 100.0 * ratio;
    const std::int32_t id = panel.clipId;
    const int index = effectIndex, wheel = dragWheel;
    const std::int64_t frame = dragFrame;
    editor().updateLiveEdit([=](Sequence& s) {
        Clip* target = s.findClip(id);
        if (target == nullptr || index < 0 || index >= int(target->effects.size()))
            return;
        auto& params = target->effects[std::size_t(index)].params;
        if (params.size() < 9)
            return;
        if (!reset)
            params[std::size_t(3 * wheel)].setValueAt(frame, hue);
        params[std::size_t(3 * wheel + 1)].setValueAt(frame, amount);
    });
    repaint();
}

void WheelsRow::mouseDown(const pelorin::MouseEvent& e)
{
    dragWheel = wheelAt(e.position);
    if (dragWheel < 0)
        return;
    dragFrame = clipFrame();
    editor().beginLiveEdit("Color Wheel");
    setFrom(e.position, false);
}

void WheelsRow::mouseDrag(const pelorin::MouseEvent& e)
{
    if (dragWheel >= 0)
        setFrom(e.position, false);
}

void WheelsRow::mouseUp(const pelorin::MouseEvent&)
{
    if (dragWheel >= 0 && editor().liveEditActive)
        editor().endLiveEdit();
    dragWheel = -1;
}

void WheelsRow::mouseDoubleClick(const pelorin::MouseEvent& e)
{
    const int wheel = wheelAt(e.position);
    if (wheel < 0)
        return;
    dragWheel = wheel;
    dragFrame = clipFrame();
    editor().beginLiveEdit("Reset Color Wheel");
    setFrom(e.position, true);
    editor().endLiveEdit();
    dragWheel = -1;
}

void WheelsRow::paint(pelorin::Graphics& g)
{
    const Clip* c = clip();
    if (c == nullptr || effectIndex < 0 || effectIndex >= int(c->effects.size()))
        return;
    const auto& params = c->effects[std::size_t(effectIndex)].params;
    const std::int64_t frame = editor().playhead - c->start;
    const float w = wheelSize(), radius = w / 2.0f - 6.0f;
    for (int i = 0; i < 3; ++i) {
        const float x0 = 14.0f + float(i) * (w + 14.0f);
        const auto [cx, cy] = centre(i);
        g.setColour(pelorin::Colour(0xFF8A8A8A));
        g.setFont(pelorin::Font(11.0f, false));
        g.drawText(tr(wheelNames[i]), {x0, 3.0f, w, 16.0f}, pelorin::Justification::centred, false);
        for (int j = 0; j < 72; ++j) {
            const double h = 5.0 * j;
            const auto t = wheelHueVector(h);
            g.setColour(pelorin::Colour::fromRGBA(channel(t[0]), channel(t[1]), channel(t[2]), 255));
            const float from = float(h * std::numbers::pi / 180.0);
            pelorin::Path arc;
            arc.addCentredArc(cx, cy, w / 2.0f, w / 2.0f, 0.0f, from, from + 0.09f, true);
            g.strokePath(arc, pelorin::PathStrokeType(5.0f));
        }
        const float disc = std::max(w - 8.0f, 0.0f);
        g.setColour(pelorin::Colour(0xFF1C1C1C));
        g.fillEllipse({cx - disc / 2.0f, cy - disc / 2.0f, disc, disc});
        g.setColour(pelorin::Colour(0xFF3A3A3A));
        g.drawLine(cx - w / 2.0f + 6.0f, cy, cx + w / 2.0f - 6.0f, cy, 1.0f);
        g.drawLine(cx, cy - w / 2.0f + 6.0f, cx, cy + w / 2.0f - 6.0f, 1.0f);
        if (params.size() >= 9) {
            const double hue = params[std::size_t(3 * i)].valueAt(frame) * std::numbers::pi / 180.0;
            const double amount = params[std::size_t(3 * i + 1)].valueAt(frame) / 100.0;
            const float mx = cx + float(amount * radius * std::sin(hue));
            const float my = cy - float(amount * radius * std::cos(hue));
            g.setColour(pelorin::Colour(0xFFFFFFFF));
            g.drawEllipse({mx - 5.0f, my - 5.0f, 10.0f, 10.0f}, 1.5f);
        }
    }
    paintLane(g);
}

} // namespace lirvo::effectrows
