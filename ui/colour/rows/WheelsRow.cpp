/*
 * Shows three colour wheels with a level bar under each and keeps them in one colorWheels effect.
 * Wheel i owns three parameters: hue at 3 * i, amount at 3 * i + 1 and level at 3 * i + 2. Mouse
 * events are offered to the wheels member first, which edits through the Host overrides here; the
 * row itself handles the level bars, with dragLevel naming the bar being dragged. Geometry is
 * rebuilt from the current width for each event and paint.
 */
#include "ui/colour/rows/WheelsRow.h"

#include "pelorin/graphics/Graphics.h"
#include "ui/colour/TintaraPanel.h"

#include <algorithm>
#include <array>
#include <cmath>

#include <fmt/format.h>

namespace lirvo::colourrows {

namespace {

// Fallback hues in degrees, in wheel order.
constexpr std::array<double, 3> kDefaultHues{220.0, 30.0, 40.0};
constexpr grading::ColourWheels::Style kStyle{.angles = grading::ColourWheels::Angles::counterClockwiseFromRight,
                                              .squareHit = false, .steppedValues = true, .ring = false};

} // namespace

// The width left over is split into four equal gaps, two outside and two between. At 300 px the
// size is 256 / 3 = 85.33 and the gap 11; at 600 px the size stops at 110 and the gap grows to
// 67.5.
WheelsRow::Geometry::Geometry(float w)
    : size(std::clamp((w - 24.0f - 20.0f) / 3.0f, 56.0f, 110.0f)), gap((w - 3.0f * size) / 4.0f), radius(size / 2.0f)
{
}

// The bar is 4 px high, but the band that takes a press is 20 px high around its centre at size +
// 36, and 2 px wider than the wheel on each side.
bool WheelsRow::Geometry::hitsLevel(int wheel, pelorin::Point<float> p) const
{
    const float x = left(wheel);
    return p.x >= x - 2.0f && p.x < x + size + 2.0f && p.y >= size + 26.0f && p.y < size + 46.0f;
}

grading::ColourWheels::Layout WheelsRow::Geometry::wheels() const
{
    grading::ColourWheels::Layout l;
    for (int i = 0; i < 3; ++i)
        l.boxes[std::size_t(i)] = {left(i), 22.0f, size, size};
    l.pickRadius = radius;
    return l;
}

WheelsRow::WheelsRow(TintaraPanel* owner, std::string rowName) : Row(owner, std::move(rowName)), wheels(*this, kStyle) {}

WheelsRow::~WheelsRow() = default;

std::optional<std::pair<double, double>> WheelsRow::wheelValue(int wheel) const
{
    return std::pair{panel->paramValue(EffectType::colorWheels, 3 * wheel, kDefaultHues[std::size_t(wheel)]),
                     panel->paramValue(EffectType::colorWheels, 3 * wheel + 1, 0.0)};
}

void WheelsRow::beginWheel(int wheel)
{
    panel->setParam(EffectType::colorWheels, {{3 * wheel, 0.0}}, TintaraPanel::Phase::Begin, "Color Wheel");
}

// Hue and amount travel in one Update, so the panel gets both halves of a puck move together.
void WheelsRow::setWheel(int wheel, double hue, double amount)
{
    panel->setParam(EffectType::colorWheels, {{3 * wheel, hue}, {3 * wheel + 1, amount}}, TintaraPanel::Phase::Update,
                    "Color Wheel");
}

// Also closes a level bar's drag from mouseUp, which ignores the result.
bool WheelsRow::endWheel()
{
    // The count moves only when the gesture was recorded.
    const std::int64_t before = panel->historyMark();
    panel->setParam(EffectType::colorWheels, {}, TintaraPanel::Phase::End, {});
    return panel->historyMark() != before;
}

void WheelsRow::resetWheel(int wheel, std::optional<grading::ColourWheels::Fold> fold)
{
    // With a fold, the hue from before the first click is written back and the edit joins the
    // history from the fold's mark, so a double click is one undo step. Without one, the hue is
    // left alone.
    if (fold)
        panel->setParamFolded(EffectType::colorWheels, {{3 * wheel, fold->hue}, {3 * wheel + 1, 0.0}}, "Reset Wheel",
                              fold->mark);
    else
        panel->setParam(EffectType::colorWheels, {{3 * wheel + 1, 0.0}}, TintaraPanel::Phase::Commit, "Reset Wheel");
}

std::int64_t WheelsRow::historyMark() const { return panel->historyMark(); }

void WheelsRow::mouseDown(const pelorin::MouseEvent& e)
{
    // Cleared first, so a press that a wheel takes cannot go on to drag a bar.
    dragLevel = -1;
    const Geometry geometry{float(getWidth())};
    if (wheels.mouseDown(geometry.wheels(), e))
        return;
    for (int i = 0; i < 3; ++i)
        if (geometry.hitsLevel(i, e.position)) {
            dragLevel = i;
            levelStartValue = panel->paramValue(EffectType::colorWheels, 3 * i + 2, 0.0);
            panel->setParam(EffectType::colorWheels, {{3 * i + 2, levelStartValue}}, TintaraPanel::Phase::Begin,
                            "Wheel Level");
            return;
        }
}

void WheelsRow::mouseDrag(const pelorin::MouseEvent& e)
{
    const Geometry geometry{float(getWidth())};
    if (wheels.mouseDrag(geometry.wheels(), e) || dragLevel < 0)
        return;
    // Travel counts in whole pixels from the press. On a 100 px bar one pixel is 2 levels, so 30
    // px from 0 gives 60.
    const double t = double(int(e.position.x - e.mouseDownPosition.x));
    const double v = levelStartValue + t * 200.0 / std::max(geometry.levelLength(), 10.0f);
    const double level = v > 100.0 ? 100.0 : std::round(std::max(v, -100.0));
    panel->setParam(EffectType::colorWheels, {{3 * dragLevel + 2, level}}, TintaraPanel::Phase::Update, "Wheel Level");
}

void WheelsRow::mouseUp(const pelorin::MouseEvent&)
{
    wheels.mouseUp();
    // dragLevel is still needed for this test, so it is cleared only afterwards.
    if (dragLevel >= 0)
        endWheel();
    dragLevel = -1;
}

void WheelsRow::mouseDoubleClick(const pelorin::MouseEvent& e)
{
    const Geometry geometry{float(getWidth())};
    wheels.mouseDoubleClick(geometry.wheels(), e);
    for (int i = 0; i < 3; ++i)
        if (geometry.hitsLevel(i, e.position))
            panel->setParam(EffectType::colorWheels, {{3 * i + 2, 0.0}}, TintaraPanel::Phase::Commit, "Reset Wheel Level");
}

void WheelsRow::paint(pelorin::Graphics& g)
{
    const Geometry geometry{float(getWidth())};
    wheels.paint(g, geometry.wheels());
    const float d = geometry.size;
    const float p = geometry.levelLength();
    for (int i = 0; i < 3; ++i) {
        const float xi = geometry.left(i);
        const double level = panel->paramValue(EffectType::colorWheels, 3 * i + 2, 0.0);
        for (int j = 0; j < 24; ++j) {
            const float t = (float(j) + 0.5f) / 24.0f;
            g.setColour(pelorin::Colour(0xFF000000).interpolatedWith(pelorin::Colour(0xFFFFFFFF), t).withAlpha(0.8f));
            g.fillRect(pelorin::Rectangle<float>{xi + 4.0f + p * float(j) / 24.0f, d + 34.0f, p / 24.0f + 0.5f, 4.0f});
        }
        // Level -100 sits at the bar's left end, 0 in the middle and 100 at the right.
        const float lx = xi + 4.0f + float((level + 100.0) / 200.0) * p;
        g.setColour(pelorin::Colour(0xFF101012));
        g.fillEllipse({lx - 5.5f, d + 36.0f - 5.5f, 11.0f, 11.0f});
        g.setColour(pelorin::Colour(0xFFE8E8EC));
        g.fillEllipse({lx - 4.5f, d + 36.0f - 4.5f, 9.0f, 9.0f});
        g.setColour(pelorin::Colour(std::abs(level) > 1e-9 ? 0xFF7FB6FFu : 0xFF8A8A8Au));
        g.setFont(pelorin::Font(10.0f, pelorin::Font::plain));
        // The sign is shown for positive levels and zero too: +35, -40, +0.
        g.drawText(fmt::format("{:+.0f}", level), {xi + 4.0f, d + 42.0f, p, 14.0f}, pelorin::Justification::centred, false);
    }
}

} // namespace lirvo::colourrows
