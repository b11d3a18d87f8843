#include "ui/effects/rows/CurvesRow.h"

#include "model/io/Translate.h"
#include "pelorin/graphics/Graphics.h"
#include "pelorin/graphics/Path.h"
#include "pelorin/graphics/PathStrokeType.h"
#include "pelorin/gui/MouseEvent.h"

#include <algorithm>
#include <cmath>

namespace lirvo::effectrows {

namespace {

constexpr float graphX = 40.0f;
constexpr float graphY = 26.0f;
constexpr std::uint32_t channelColours[4] = {0xFFE0E0E0, 0xFFE05050, 0xFF50C050, 0xFF5080F0};
constexpr const char* channelNames[4] = {"Master", "Red", "Green", "Blue"};

// Replaces the curve floats of effect `index` of clip `id`, when both are still there.
Editor::Edit curvesEdit(std::int32_t id, int index, std::vector<float> floats)
{
    return [id, index, floats = std::move(floats)](Sequence& s) {
        if (Clip* c = s.findClip(id); c != nullptr && index >= 0 && index < int(c->effects.size()))
            c->effects[std::size_t(index)].data = floats;
    };
}

bool byXThenY(const CurvePoint& a, const CurvePoint& b) { return a.x != b.x ? a.x < b.x : a.y < b.y; }

} // namespace

CurvesRow::CurvesRow(EffectControlsPanel& owner, int index) : Row(owner), effectIndex(index) {}

float CurvesRow::graphSize(int rowWidth, int controlsWidth)
{
    return std::clamp(float(std::min(rowWidth, controlsWidth) - 60), 40.0f, 200.0f);
}

float CurvesRow::graphSize() const { return graphSize(getWidth(), panel.controlsWidth()); }

float CurvesRow::heldX(float wanted, float lo, float hi)
{
    // Neighbours closer than 0.02 leave no room: the midpoint keeps the point between them.
    if (lo > hi)
        return (lo + hi) * 0.5f;
    return wanted > hi ? hi : std::max(lo, wanted);
}

CurveSet CurvesRow::curves() const
{
    const Clip* c = clip();
    if (c == nullptr || effectIndex < 0 || effectIndex >= int(c->effects.size()))
        return {};
    return CurveSet::decode(c->effects[std::size_t(effectIndex)].data);
}

Curve& CurvesRow::edited(CurveSet& set) const
{
    Curve* all[4] = {&set.master, &set.red, &set.green, &set.blue};
    return *all[std::clamp(channel, 0, 3)];
}

void CurvesRow::store(const CurveSet& set)
{
    editor().updateLiveEdit(curvesEdit(panel.clipId, effectIndex, set.encode()));
    repaint();
}

int CurvesRow::pointAt(pelorin::Point<float> p) const
{
    CurveSet set = curves();
    const Curve& curve = edited(set);
    const float s = graphSize();
    for (std::size_t i = 0; i < curve.size(); ++i) {
        const float dx = graphX + s * curve[i].x - p.x;
        const float dy = graphY + s * (1.0f - curve[i].y) - p.y;
        if (std::hypot(dx, dy) < 7.0f)
            return int(i);
    }
    return -1;
}

void CurvesRow::mouseDown(const pelorin::MouseEvent& e)
{
    const float mx = e.position.x, my = e.position.y;
    if (my >= 3 && my < 21)
        for (int c = 0; c < 4; ++c)
            if (mx >= 40 + 50 * c && mx < 86 + 50 * c) {
                channel = c;
                repaint();
                return;
            }
    const float s = graphSize();
    if (mx < 34 || mx >= s + 46 || my < 20 || my >= s + 32)
        return;
    editor().beginLiveEdit("Edit Curve");
    dragPoint = pointAt(e.position);
    if (dragPoint >= 0)
        return;
    CurveSet set = curves();
    Curve& curve = edited(set);
    const CurvePoint added{std::clamp((mx - graphX) / s, 0.0f, 1.0f), std::clamp(1.0f - (my - graphY) / s, 0.0f, 1.0f)};
    curve.push_back(added);
    std::sort(curve.begin(), curve.end(), byXThenY);
    dragPoint = int(std::find(curve.begin(), curve.end(), added) - curve.begin());
    store(set);
}

void CurvesRow::mouseDrag(const pelorin::MouseEvent& e)
{
    if (dragPoint < 0)
        return;
    CurveSet set = curves();
    Curve& curve = edited(set);
    const int n = int(curve.size());
    if (dragPoint >= n)
        return;
    const bool endPoint = dragPoint == 0 || dragPoint == n - 1;
    const float mx = e.position.x, my = e.position.y, s = graphSize();
    if (!endPoint && (mx < 20 || my < 6 || mx >= s + 60 || my >= s + 46)) {
        curve.erase(curve.begin() + dragPoint);
        dragPoint = -1;
        store(set);
        return;
    }
    CurvePoint& point = curve[std::size_t(dragPoint)];
    point.y = std::clamp(1.0f - (my - graphY) / s, 0.0f, 1.0f);
    if (!endPoint)
        point.x = heldX(std::clamp((mx - graphX) / s, 0.0f, 1.0f), curve[std::size_t(dragPoint) - 1].x + 0.01f,
                        curve[std::size_t(dragPoint) + 1].x - 0.01f);
    store(set);
}

void CurvesRow::mouseUp(const pelorin::MouseEvent&)
{
    if (editor().liveEditActive)
        editor().endLiveEdit();
    dragPoint = -1;
}

void CurvesRow::mouseDoubleClick(const pelorin::MouseEvent& e)
{
    const int i = pointAt(e.position);
    CurveSet set = curves();
    Curve& curve = edited(set);
    if (i <= 0 || i >= int(curve.size()) - 1)
        return;
    curve.erase(curve.begin() + i);
    editor().perform("Delete Curve Point", curvesEdit(panel.clipId, effectIndex, set.encode()));
}

void CurvesRow::paint(pelorin::Graphics& g)
{
    for (int c = 0; c < 4; ++c) {
        const pelorin::Rectangle<float> tab{40.0f + 50.0f * float(c), 3.0f, 46.0f, 18.0f};
        g.setColour(pelorin::Colour(c == channel ? 0xFF3A3A3A : 0xFF262626));
        g.fillRoundedRectangle(tab, 3.0f);
        g.setColour(pelorin::Colour(channelColours[c]));
        g.setFont(pelorin::Font(11.0f, c == channel));
        g.drawText(tr(channelNames[c]), tab, pelorin::Justification::centred, false);
    }
    const float s = graphSize();
    g.setColour(pelorin::Colour(0xFF141414));
    g.fillRect(pelorin::Rectangle<float>{graphX, graphY, s, s});
    g.setColour(pelorin::Colour(0xFF2C2C2C));
    for (int k = 1; k <= 3; ++k) {
        g.fillRect(pelorin::Rectangle<float>{graphX + s * float(k) / 4.0f, graphY, 1.0f, s});
        g.fillRect(pelorin::Rectangle<float>{graphX, graphY + s * float(k) / 4.0f, s, 1.0f});
    }
    g.drawLine(graphX, graphY + s, graphX + s, graphY, 1.0f);

    CurveSet set = curves();
    const Curve* all[4] = {&set.master, &set.red, &set.green, &set.blue};
    const int steps = int(s);
    for (int c = 0; c < 4; ++c) {
        pelorin::Path path;
        for (int j = 0; j <= steps; ++j) {
            const float x = graphX + float(j);
            const float y = graphY + (1.0f - curveValueAt(*all[c], float(j) / s)) * s;
            if (j == 0)
                path.startNewSubPath(x, y);
            else
                path.lineTo(x, y);
        }
        const bool editing = c == channel;
        g.setColour(pelorin::Colour(channelColours[c]).withAlpha(editing ? 1.0f : 0.25f));
        g.strokePath(path, pelorin::PathStrokeType(editing ? 1.6f : 1.0f));
    }
    g.setColour(pelorin::Colour(channelColours[std::clamp(channel, 0, 3)]));
    for (const CurvePoint& p : *all[std::clamp(channel, 0, 3)])
        g.fillEllipse({graphX + s * p.x - 4.0f, graphY + s * (1.0f - p.y) - 4.0f, 8.0f, 8.0f});

    g.setColour(pelorin::Colour(0xFF8A8A8A));
    g.setFont(pelorin::Font(10.0f, false));
    g.drawText(tr("click: add  drag: move  double-click: delete"), {s + 48.0f, graphY, 120.0f, 40.0f},
               pelorin::Justification::left | pelorin::Justification::top, true);
    paintLane(g);
}

} // namespace lirvo::effectrows
