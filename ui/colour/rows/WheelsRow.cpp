#include "ui/colour/rows/WheelsRow.h"

#include "model/io/Translate.h"
#include "pelorin/graphics/Graphics.h"
#include "pelorin/graphics/Path.h"
#include "ui/colour/TintaraPanel.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

#include <fmt/format.h>

namespace lirvo::colourrows {

namespace {

constexpr std::array<const char*, 3> kWheelNames{"Shadows", "Midtones", "Highlights"};
constexpr std::array<double, 3> kDefaultHues{220.0, 30.0, 40.0};
constexpr float kPi = std::numbers::pi_v<float>;

} // namespace

WheelsRow::Geometry::Geometry(float w)
    : size(std::clamp((w - 24.0f - 20.0f) / 3.0f, 56.0f, 110.0f)), gap((w - 3.0f * size) / 4.0f), radius(size / 2.0f)
{
}

bool WheelsRow::Geometry::hitsWheel(int wheel, pelorin::Point<float> p) const
{
    const auto c = centre(wheel);
    return float(std::hypot(p.x - c.x, p.y - c.y)) <= radius + 4.0f;
}

bool WheelsRow::Geometry::hitsLevel(int wheel, pelorin::Point<float> p) const
{
    const float x = left(wheel);
    return p.x >= x - 2.0f && p.x < x + size + 2.0f && p.y >= size + 26.0f && p.y < size + 46.0f;
}

WheelsRow::WheelsRow(TintaraPanel* owner, std::string rowName) : Row(owner, std::move(rowName)) {}

WheelsRow::~WheelsRow() = default;

void WheelsRow::setWheel(int wheel, pelorin::Point<float> p, bool starting)
{
    const Geometry geometry{float(getWidth())};
    const auto c = geometry.centre(wheel);
    const double dx = p.x - c.x;
    const double dy = c.y - p.y;
    const float dist = float(std::hypot(dx, dy));
    double angle = std::atan2(dy, dx) * 180.0 / std::numbers::pi;
    if (angle < 0.0)
        angle += 360.0;
    if (starting)
        panel->setParam(EffectType::colorWheels, {{3 * wheel, angle}}, TintaraPanel::Phase::Begin, "Color Wheel");
    const double ratio = dist / geometry.radius;
    const double amount = ratio < 1.0 ? std::round(ratio * 200.0) / 2.0 : 100.0;
    panel->setParam(EffectType::colorWheels, {{3 * wheel, std::round(angle)}, {3 * wheel + 1, amount}},
                    TintaraPanel::Phase::Update, "Color Wheel");
}

void WheelsRow::mouseDown(const pelorin::MouseEvent& e)
{
    dragWheel = dragLevel = -1;
    const Geometry geometry{float(getWidth())};
    for (int i = 0; i < 3; ++i) {
        if (geometry.hitsWheel(i, e.position)) {
            dragWheel = i;
            setWheel(i, e.position, true);
            return;
        }
        if (geometry.hitsLevel(i, e.position)) {
            dragLevel = i;
            levelStartValue = panel->paramValue(EffectType::colorWheels, 3 * i + 2, 0.0);
            panel->setParam(EffectType::colorWheels, {{3 * i + 2, levelStartValue}}, TintaraPanel::Phase::Begin,
                            "Wheel Level");
            return;
        }
    }
}

void WheelsRow::mouseDrag(const pelorin::MouseEvent& e)
{
    if (dragWheel >= 0) {
        setWheel(dragWheel, e.position, false);
        return;
    }
    if (dragLevel < 0)
        return;
    const Geometry geometry{float(getWidth())};
    const double t = double(int(e.position.x - e.mouseDownPosition.x));
    const double v = levelStartValue + t * 200.0 / std::max(geometry.levelLength(), 10.0f);
    const double level = v > 100.0 ? 100.0 : std::round(std::max(v, -100.0));
    panel->setParam(EffectType::colorWheels, {{3 * dragLevel + 2, level}}, TintaraPanel::Phase::Update, "Wheel Level");
}

void WheelsRow::mouseUp(const pelorin::MouseEvent&)
{
    if (dragWheel >= 0 || dragLevel >= 0)
        panel->setParam(EffectType::colorWheels, {{0, panel->paramValue(EffectType::colorWheels, 0, 220.0)}},
                        TintaraPanel::Phase::End, {});
    dragWheel = dragLevel = -1;
}

void WheelsRow::mouseDoubleClick(const pelorin::MouseEvent& e)
{
    const Geometry geometry{float(getWidth())};
    for (int i = 0; i < 3; ++i) {
        if (geometry.hitsWheel(i, e.position))
            panel->setParam(EffectType::colorWheels, {{3 * i + 1, 0.0}}, TintaraPanel::Phase::Commit, "Reset Wheel");
        if (geometry.hitsLevel(i, e.position))
            panel->setParam(EffectType::colorWheels, {{3 * i + 2, 0.0}}, TintaraPanel::Phase::Commit, "Reset Wheel Level");
    }
}

const pelorin::Image& WheelsRow::disc(float size) const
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
    for (int n = 10; n >= 1; --n) {
        const float rn = float(n) * r / 10.0f;
        const float sn = float(n) * 0.75f / 10.0f;
        for (int k = 0; k < 72; ++k) {
            const float a0 = 2.0f * kPi * float(k) / 72.0f;
            const float a1 = 2.0f * kPi * float(k + 1) / 72.0f;
            pelorin::Path slice;
            slice.addTriangle(c, {c.x + rn * std::cos(a0), c.y - rn * std::sin(a0)}, {c.x + rn * std::cos(a1), c.y - rn * std::sin(a1)});
            g.setColour(pelorin::Colour::fromHSB((float(k) + 0.5f) / 72.0f, sn, 0.62f, 1.0f));
            g.fillPath(slice);
        }
    }
    return disc_;
}

void WheelsRow::paint(pelorin::Graphics& g)
{
    const Geometry geometry{float(getWidth())};
    const float d = geometry.size;
    const float r = geometry.radius;
    const float p = geometry.levelLength();
    for (int i = 0; i < 3; ++i) {
        const float xi = geometry.left(i);
        const auto c = geometry.centre(i);
        g.setColour(pelorin::Colour(0xFF8A8A8A));
        g.setFont(pelorin::Font(10.5f, pelorin::Font::plain));
        g.drawText(tr(kWheelNames[std::size_t(i)]), {xi - 10.0f, 2.0f, d + 20.0f, 16.0f}, pelorin::Justification::centred, false);
        g.drawImageTransformed(disc(d), pelorin::AffineTransform::translation(xi - 1.0f, 21.0f));
        g.setColour(pelorin::Colour(0x40000000));
        g.drawEllipse({xi, 22.0f, d, d}, 1.0f);
        g.setColour(pelorin::Colour(0x30FFFFFF));
        g.drawLine(c.x - r, c.y, c.x + r, c.y, 0.5f);
        g.drawLine(c.x, c.y - r, c.x, c.y + r, 0.5f);

        const double hue = panel->paramValue(EffectType::colorWheels, 3 * i, kDefaultHues[std::size_t(i)]) * std::numbers::pi / 180.0;
        const double amount = panel->paramValue(EffectType::colorWheels, 3 * i + 1, 0.0);
        const float mx = c.x + float(amount / 100.0 * r * std::cos(hue));
        const float my = c.y - float(amount / 100.0 * r * std::sin(hue));
        g.setColour(pelorin::Colour(0xFF101012));
        g.fillEllipse({mx - 5.5f, my - 5.5f, 11.0f, 11.0f});
        g.setColour(pelorin::Colour(0xFFFFFFFF));
        g.drawEllipse({mx - 4.5f, my - 4.5f, 9.0f, 9.0f}, 1.5f);

        const double level = panel->paramValue(EffectType::colorWheels, 3 * i + 2, 0.0);
        for (int j = 0; j < 24; ++j) {
            const float t = (float(j) + 0.5f) / 24.0f;
            g.setColour(pelorin::Colour(0xFF000000).interpolatedWith(pelorin::Colour(0xFFFFFFFF), t).withAlpha(0.8f));
            g.fillRect(pelorin::Rectangle<float>{xi + 4.0f + p * float(j) / 24.0f, d + 34.0f, p / 24.0f + 0.5f, 4.0f});
        }
        const float lx = xi + 4.0f + float((level + 100.0) / 200.0) * p;
        g.setColour(pelorin::Colour(0xFF101012));
        g.fillEllipse({lx - 5.5f, d + 36.0f - 5.5f, 11.0f, 11.0f});
        g.setColour(pelorin::Colour(0xFFE8E8EC));
        g.fillEllipse({lx - 4.5f, d + 36.0f - 4.5f, 9.0f, 9.0f});
        g.setColour(pelorin::Colour(std::abs(level) > 1e-9 ? 0xFF7FB6FFu : 0xFF8A8A8Au));
        g.setFont(pelorin::Font(10.0f, pelorin::Font::plain));
        g.drawText(fmt::format("{:+.0f}", level), {xi + 4.0f, d + 42.0f, p, 14.0f}, pelorin::Justification::centred, false);
    }
}

} // namespace lirvo::colourrows
