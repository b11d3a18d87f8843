#include "ui/colour/rows/CurvesRow.h"

#include "pelorin/graphics/Graphics.h"
#include "pelorin/graphics/Path.h"
#include "pelorin/graphics/PathStrokeType.h"
#include "render/Curves.h"
#include "ui/colour/TintaraPanel.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace lirvo::colourrows {

namespace {

constexpr std::array<std::uint32_t, 4> kChannelColours{0xFFE8E8E8, 0xFFFF5A52, 0xFF58E868, 0xFF5C8CFF};
constexpr float kTop = 32.0f;

Curve& curveOf(CurveSet& set, int channel)
{
    switch (channel) {
    case 1: return set.red;
    case 2: return set.green;
    case 3: return set.blue;
    default: return set.master;
    }
}

pelorin::Rectangle<float> tabBox(int channel) { return {12.0f + 30.0f * float(channel), 6.0f, 26.0f, 20.0f}; }

bool isIdentity(const Curve& c) { return c.size() == 2 && c[0] == CurvePoint{0, 0} && c[1] == CurvePoint{1, 1}; }

} // namespace

CurvesRow::CurvesRow(TintaraPanel* owner, std::string rowName) : Row(owner, std::move(rowName)) {}

CurvesRow::~CurvesRow() = default;

int CurvesRow::graphSize(float w)
{
    const int size = w - 40.0f >= 151.0f ? int(w - 40.0f) : 150;
    return std::min(size, 260);
}

std::int32_t CurvesRow::pointAt(pelorin::Point<float> p) const
{
    CurveSet set = panel->curves();
    const Curve& curve = curveOf(set, channel);
    const float s = float(graphSize(float(getWidth())));
    const float gx = graphLeft(float(getWidth()));
    for (std::size_t i = 0; i < curve.size(); ++i) {
        const float x = gx + s * curve[i].x;
        const float y = s + kTop - s * curve[i].y;
        if (float(std::hypot(p.x - x, p.y - y)) < 8.0f)
            return std::int32_t(i);
    }
    return -1;
}

void CurvesRow::mouseDown(const pelorin::MouseEvent& e)
{
    const float mx = e.position.x;
    const float my = e.position.y;
    if (my >= 6.0f && my < 26.0f)
        for (int c = 0; c < 4; ++c)
            if (mx >= tabBox(c).x && mx < tabBox(c).getRight()) {
                channel = c;
                repaint();
                return;
            }
    const float s = float(graphSize(float(getWidth())));
    const float gx = graphLeft(float(getWidth()));
    if (!(mx >= gx - 6.0f && mx < gx + s + 6.0f && my >= 26.0f && my < s + 38.0f))
        return;
    CurveSet set = panel->curves();
    dragPoint = pointAt(e.position);
    panel->setCurves(set.encode(), TintaraPanel::Phase::Begin);
    if (dragPoint >= 0)
        return;
    // A new point sits on the curve at the pointer's x, so the press alone barely changes the shape.
    Curve& curve = curveOf(set, channel);
    const float x = std::clamp((mx - gx) / s, 0.0f, 1.0f);
    const float y = std::clamp(curveValueAt(curve, x), 0.0f, 1.0f);
    curve.push_back({x, y});
    std::sort(curve.begin(), curve.end(), [](CurvePoint a, CurvePoint b) { return a.x < b.x || (a.x == b.x && a.y < b.y); });
    for (std::size_t i = 0; i < curve.size(); ++i)
        if (curve[i].x == x)
            dragPoint = std::int32_t(i);
    panel->setCurves(set.encode(), TintaraPanel::Phase::Update);
}

void CurvesRow::mouseDrag(const pelorin::MouseEvent& e)
{
    if (dragPoint < 0)
        return;
    CurveSet set = panel->curves();
    Curve& curve = curveOf(set, channel);
    const auto n = std::int32_t(curve.size());
    if (dragPoint >= n)
        return;
    const float s = float(graphSize(float(getWidth())));
    const float gx = graphLeft(float(getWidth()));
    const float y = std::clamp((s + kTop - e.position.y) / s, 0.0f, 1.0f);
    float x;
    if (dragPoint == 0) {
        x = 0.0f;
    } else if (dragPoint == n - 1) {
        x = 1.0f;
    } else {
        const float v = std::clamp((e.position.x - gx) / s, 0.0f, 1.0f);
        const float hi = curve[std::size_t(dragPoint) + 1].x - 0.01f;
        const float lo = curve[std::size_t(dragPoint) - 1].x + 0.01f;
        x = v > hi ? hi : std::max(lo, v);
    }
    curve[std::size_t(dragPoint)] = {x, y};
    panel->setCurves(set.encode(), TintaraPanel::Phase::Update);
}

void CurvesRow::mouseUp(const pelorin::MouseEvent&)
{
    if (dragPoint >= 0)
        panel->setCurves(panel->curveData(), TintaraPanel::Phase::End);
    dragPoint = -1;
}

void CurvesRow::mouseDoubleClick(const pelorin::MouseEvent& e)
{
    CurveSet set = panel->curves();
    Curve& curve = curveOf(set, channel);
    const std::int32_t hit = pointAt(e.position);
    const auto n = std::int32_t(curve.size());
    const float s = float(graphSize(float(getWidth())));
    const float gx = graphLeft(float(getWidth()));
    if (hit < 0) {
        if (!pelorin::Rectangle<float>{gx, kTop, s, s}.contains(e.position))
            return;
        curve = {{0.0f, 0.0f}, {1.0f, 1.0f}};
    } else if (hit == 0 || hit == n - 1) {
        return;
    } else {
        curve.erase(curve.begin() + hit);
    }
    panel->setCurves(set.encode(), TintaraPanel::Phase::Commit);
}

void CurvesRow::paint(pelorin::Graphics& g)
{
    const float s = float(graphSize(float(getWidth())));
    const float gx = graphLeft(float(getWidth()));
    for (int c = 0; c < 4; ++c) {
        g.setColour(pelorin::Colour(c == channel ? 0xFF45474Eu : 0xFF2C2E33u));
        g.fillRoundedRectangle(tabBox(c), 3.0f);
    }
    g.setColour(pelorin::Colour(kChannelColours[0]));
    g.fillEllipse({20.0f, 11.0f, 10.0f, 10.0f});
    g.setFont(pelorin::Font(11.0f, pelorin::Font::bold));
    constexpr std::array<const char*, 4> letters{"", "R", "G", "B"};
    for (int c = 1; c < 4; ++c) {
        g.setColour(pelorin::Colour(kChannelColours[std::size_t(c)]));
        g.drawText(letters[std::size_t(c)], tabBox(c), pelorin::Justification::centred, false);
    }
    g.setColour(pelorin::Colour(0xFF121316));
    g.fillRect(pelorin::Rectangle<float>{gx, kTop, s, s});
    g.setColour(pelorin::Colour(0x1EFFFFFF));
    for (int k = 1; k <= 3; ++k) {
        g.fillRect(pelorin::Rectangle<float>{gx + s * float(k) / 4.0f, kTop, 1.0f, s});
        g.fillRect(pelorin::Rectangle<float>{gx, kTop + s * float(k) / 4.0f, s, 1.0f});
    }
    g.setColour(pelorin::Colour(0x30FFFFFF));
    g.drawLine(gx, s + kTop, gx + s, kTop, 1.0f);

    CurveSet set = panel->curves();
    auto stroke = [&](int c, float alpha, float thickness) {
        const Curve& curve = curveOf(set, c);
        pelorin::Path path;
        for (int k = 0; k <= 64; ++k) {
            const float x = float(k) / 64.0f;
            const float y = std::clamp(curveValueAt(curve, x), 0.0f, 1.0f);
            const pelorin::Point<float> p{gx + s * x, s + kTop - s * y};
            if (k == 0)
                path.startNewSubPath(p);
            else
                path.lineTo(p);
        }
        g.setColour(pelorin::Colour(kChannelColours[std::size_t(c)]).withAlpha(alpha));
        g.strokePath(path, pelorin::PathStrokeType(thickness, pelorin::PathStrokeType::mitred, pelorin::PathStrokeType::butt));
    };
    for (int c = 0; c < 4; ++c)
        if (c != channel && !isIdentity(curveOf(set, c)))
            stroke(c, 0.35f, 1.0f);
    stroke(channel, 1.0f, 1.6f);
    for (const CurvePoint& p : curveOf(set, channel)) {
        const float x = gx + s * p.x;
        const float y = s + kTop - s * p.y;
        g.setColour(pelorin::Colour(0xFF121316));
        g.fillEllipse({x - 4.5f, y - 4.5f, 9.0f, 9.0f});
        g.setColour(pelorin::Colour(kChannelColours[std::size_t(channel)]));
        g.drawEllipse({x - 4.0f, y - 4.0f, 8.0f, 8.0f}, 1.4f);
    }
    g.setColour(pelorin::Colour(0xFF2B2D33));
    g.drawRect({gx, kTop, s, s}, 1.0f);
}

} // namespace lirvo::colourrows
