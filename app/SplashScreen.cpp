/*
 * Drives and paints the start-up card. Reports about the checks change stored state: the rows, the
 * status line and the time at which the fade begins. A timer turns that state and the clock into
 * phase, progress and opacity, and paint draws from those values. setChecks has to come before
 * markRunning and markDone, whose indexes refer to its list. finish comes last: it sets the fade
 * time, after which the timer hides the card and posts the callback.
 */
#include "app/SplashScreen.h"

#include "base/AppIcon.h"
#include "base/BuildInfo.h"
#include "model/io/Translate.h"
#include "pelorin/core/MessageLoop.h"
#include "pelorin/core/Time.h"
#include "pelorin/graphics/Graphics.h"
#include "pelorin/gui/ComponentPeer.h"
#include "pelorin/gui/NativeDesktop.h"
#include "render/gpu/GpuCompositor.h"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

namespace lirvo {

using pelorin::Colour;
using pelorin::ColourGradient;
using pelorin::Font;
using pelorin::Justification;
using pelorin::Rectangle;

namespace {
constexpr int frameMs = 16;
constexpr const char* ellipsis = "\xE2\x80\xA6";
constexpr const char* separator = "  \xC2\xB7  ";
constexpr int left = Justification::left | Justification::centredVertically;
constexpr int right = Justification::right | Justification::centredVertically;
constexpr Colour amber {0xFFE8B43A}, dim {0xFF6F7892}, soft {0xFF8B93AB};
constexpr Colour barStart {0xFF35A8EA}, barEnd {0xFFC456D0};

// A running check counts for about a third, so the bar moves as soon as one starts. A warning
// weighs as much as a pass, because both mean the check is over. With four rows, two finished, one
// running and one waiting, the sum is 2.35 and the bar aims at 2.35 / 4 = 0.59.
float rowWeight(int state)
{
    switch (state) {
    case 1: return 0.35f;
    case 2:
    case 3: return 1.0f;
    default: return 0.0f;
    }
}
} // namespace

SplashScreen::SplashScreen()
    : icon(loadAppIcon(320)),
      buildLine(trFormat("Version {}", appVersion()) + separator + "Pelorin" + separator + "build " + buildNumber()
                + separator + GpuCompositor::apiName()),
      status(std::string("Starting") + ellipsis)
{
    setName("Lirvo");
    // The shadow, the rounded corners and the fade all let what lies behind the window show
    // through.
    setOpaque(false);
    setSize(width, height);
}

SplashScreen::~SplashScreen()
{
    stopTimer();
    if (isOnDesktop())
        removeFromDesktop();
}

void SplashScreen::show()
{
    // Adding the area's origin keeps the card centred on a display that does not start at zero. An
    // area of 1920 x 1040 at (0, 0) gives 960 - 320 = 640 and 520 - 210 = 310. The result is empty
    // while no main display is known.
    const auto centre = [] {
        std::optional<pelorin::Point<int>> topLeft;
        if (const pelorin::Display* display = pelorin::NativeDesktop::getInstance().findMainDisplay()) {
            const Rectangle<int> area = display->userArea;
            topLeft = pelorin::Point<int> {area.x + area.width / 2 - width / 2, area.y + area.height / 2 - height / 2};
        }
        return topLeft;
    };
    std::optional<pelorin::Point<int>> topLeft = centre();
    if (topLeft)
        setTopLeftPosition(topLeft->x, topLeft->y);
    addToDesktop(pelorin::ComponentPeer::windowIsSemiTransparent | pelorin::ComponentPeer::windowCutsClearParts);
    // As the first window of the program, the splash may be what opened the connection to the display
    // server, and with it the list of displays.
    if (!topLeft)
        topLeft = centre();
    if (topLeft && getPeer() != nullptr)
        getPeer()->setScreenPosition({float(topLeft->x), float(topLeft->y)});
    // Above other programs' windows too, not only while this program is in front: nothing of it is
    // in front yet while it starts.
    setAlwaysOnTop(true, 1);
    setVisible(true);
    // Both the minimum time on screen and the animation phase count from this moment.
    shownAt = pelorin::secondsSinceStart();
    startTimer(frameMs);
}

void SplashScreen::setChecks(const std::vector<std::string>& names)
{
    // The new list replaces the old one with every row waiting, but progress keeps its value, so
    // the bar glides to the new share.
    rows.clear();
    for (const std::string& name : names)
        rows.push_back({name, {}, 0});
    repaint();
}

void SplashScreen::markRunning(std::size_t index)
{
    if (index >= rows.size())
        return;
    rows[index].state = 1;
    status = tr(std::string_view(rows[index].name)) + ellipsis;
    repaint();
}

void SplashScreen::markDone(std::size_t index, int state, const std::string& detail)
{
    if (index >= rows.size())
        return;
    // Anything but 3 is stored as 2, so a finished check cannot be left waiting or running.
    rows[index].state = state == 3 ? 3 : 2;
    rows[index].detail = detail;
    repaint();
}

void SplashScreen::finish(std::function<void()> done)
{
    onClosed = std::move(done);
    const auto warnings = std::count_if(rows.begin(), rows.end(), [](const CheckRow& r) { return r.state == 3; });
    status = warnings > 0 ? trFormat("Ready \xC2\xB7 {} warnings (details in Help > About and the log)", warnings)
                          : tr(std::string_view("Ready"));
    // A quick start waits out the minimum: shown at 10.0 s and finished at 10.5 s, the card begins
    // to fade at 11.2 s and is gone at about 11.55 s. After a slow start the fade begins at once.
    fadeStart = std::max(shownAt + minimumShownSeconds, pelorin::secondsSinceStart());
    // The fade and the callback both depend on the timer, so it has to run even if show did not
    // start it.
    if (!isTimerRunning())
        startTimer(frameMs);
}

void SplashScreen::timerCallback()
{
    const double now = pelorin::secondsSinceStart();
    // Taken from the clock rather than from counted ticks, so late ticks do not slow the
    // animation. Four seconds after showing, 4 mod 1.6 = 0.8, which gives a phase of 0.5.
    phase = float(std::fmod(std::max(0.0, now - shownAt), cycleSeconds) / cycleSeconds);

    float target = 1.0f;
    if (fadeStart < 0) {
        target = 0.0f;
        for (const CheckRow& row : rows)
            target += rowWeight(row.state);
        target = rows.empty() ? 0.0f : target / float(rows.size());
    }
    // Each tick closes 22 % of the remaining gap, so jumps in the target are smoothed; ten ticks
    // towards a fixed target leave about 8 % of it.
    progress += (target - progress) * 0.22f;

    if (fadeStart >= 0 && now >= fadeStart) {
        opacity = float(std::clamp(1.0 - (now - fadeStart) / fadeSeconds, 0.0, 1.0));
        if (opacity <= 0.0f && !closed) {
            closed = true;
            stopTimer();
            setVisible(false);
            // Posting the callback lets this timer call return before it runs; closed keeps it
            // from being posted twice.
            if (onClosed)
                pelorin::MessageLoop::instance().callAsync(onClosed);
            return;
        }
    }
    repaint();
}

void SplashScreen::paint(pelorin::Graphics& g)
{
    if (opacity <= 0.0f)
        return;
    const float W = float(getWidth()), H = float(getHeight());
    g.beginTransparencyLayer(opacity);
    paintCard(g, {12, 12, W - 24, H - 24}, 22.0f);
    paintAppIcon(g, icon, {46, 46, 156, 156});

    g.setColour(Colour(0xFFF2F4FA));
    g.setFont(Font(54.0f, true));
    g.drawText("Lirvo", {228, 58, W - 260, 66}, left, false);
    g.setColour(Colour(0xFFA9B1C8));
    g.setFont(Font(17.0f, false));
    g.drawText(tr(std::string_view("Video editor")), {230, 126, 320, 24}, left, false);
    g.setColour(dim);
    g.setFont(Font(13.0f, false));
    g.drawText(buildLine, {230, 154, 360, 20}, left, false);

    paintChecks(g);
    paintProgress(g);

    g.setColour(soft);
    g.setFont(Font(12.0f, false));
    // The constructor stores its "Starting" text in English, so that one is translated here.
    g.drawText(tr(std::string_view(status)), {46, H - 55, W - 162, 18}, left, true);
    g.endTransparencyLayer();
}

pelorin::Point<float> SplashScreen::checkRowOrigin(std::size_t index, std::size_t count, float w, float h)
{
    // Rounds up so that three columns are enough. Ten rows give four per column, and on a 640 x
    // 420 card they start at y = 420 - 84 - 76 = 260; index 5 is column 1, row 1, at about (228.7,
    // 279). The lower bound of 1 avoids a division by zero when count is 0.
    const std::size_t perColumn = std::max<std::size_t>(1, (count + 2) / 3);
    const float columnWidth = (w - 92) / 3, top = h - 84 - 19 * float(perColumn);
    return {46 + float(index / perColumn) * columnWidth, top + 19 * float(index % perColumn)};
}

float SplashScreen::shownProgress() const { return std::clamp(progress, 0.0f, 1.0f); }

std::string SplashScreen::percentageText() const { return fmt::format("{}%", int(std::lround(shownProgress() * 100))); }

void SplashScreen::paintChecks(pelorin::Graphics& g) const
{
    if (rows.empty())
        return;
    const float W = float(getWidth()), H = float(getHeight());
    const std::size_t n = rows.size();
    const float columnWidth = (W - 92) / 3;
    const Font nameFont(12.0f, false), detailFont(11.0f, false);
    for (std::size_t i = 0; i < n; ++i) {
        const CheckRow& row = rows[i];
        const auto [x, y] = checkRowOrigin(i, n, W, H);
        Colour dot {0xFF3A4058};
        // The factor 2 gives two pulses per cycle, one every 0.8 s, with the alpha swinging
        // between 0.45 and 1.
        if (row.state == 1)
            dot = barStart.withAlpha(0.45f + 0.55f * (0.5f + 0.5f * std::sin(2 * 6.2832f * phase)));
        else if (row.state == 2)
            dot = Colour(0xFF3CCF86);
        else if (row.state == 3)
            dot = amber;
        g.setColour(dot);
        g.fillEllipse({x, y + 6, 7, 7});

        const std::string name = tr(std::string_view(row.name));
        const float w = nameFont.getStringWidth(name);
        g.setColour(Colour(row.state == 0 ? 0xFF5D6680 : 0xFFC9CFDD));
        g.setFont(nameFont);
        g.drawText(name, {x + 13, y, w + 6, 19}, left, false);
        if (!row.detail.empty()) {
            g.setColour(row.state == 3 ? amber : dim);
            g.setFont(detailFont);
            // The detail takes what the name leaves over: its box ends at x + columnWidth - 7,
            // short of the next column's dot.
            g.drawText(row.detail, {x + 13 + w + 6, y, columnWidth - 20 - (w + 6), 19}, left, true);
        }
    }
}

void SplashScreen::paintProgress(pelorin::Graphics& g) const
{
    const float W = float(getWidth()), H = float(getHeight()), track = W - 92, barY = H - 70;
    g.setColour(Colour(0xFF20253A));
    g.fillRoundedRectangle({46, barY, track, 5}, 2.5f);
    // The clip takes whole pixels, so the edges are rounded outwards and no part of the bar is cut
    // off.
    const Rectangle<int> trackPixels {46, int(std::floor(barY)), int(std::ceil(W - 46)) - 46,
                                      int(std::ceil(H - 65)) - int(std::floor(barY))};

    if (rows.empty() && fadeStart < 0) {
        // Nothing to count yet: a short bar sweeps across the track once per cycle.
        const float k = 0.35f * track, x = 46 - k + (track + k) * phase;
        g.saveState();
        g.reduceClipRegion(trackPixels);
        g.setGradientFill(ColourGradient(barStart, {x, 0}, barEnd, {x + k, 0}, false));
        g.fillRoundedRectangle({x, barY, k, 5}, 2.5f);
        g.restoreState();
        return;
    }

    const float f = shownProgress();
    if (f > 0) {
        // At least as wide as it is high, so that the rounded ends keep their shape at the first
        // few percent.
        const float fill = std::max(5.0f, track * f);
        // The gradient spans the whole track, not the filled part, so colours stay in place while
        // the bar grows.
        g.setGradientFill(ColourGradient(barStart, {46, 0}, barEnd, {46 + track, 0}, false));
        g.fillRoundedRectangle({46, barY, fill, 5}, 2.5f);
        if (f < 1) {
            g.saveState();
            g.reduceClipRegion(Rectangle<int> {46, trackPixels.y, int(std::ceil(46 + fill)) - 46, trackPixels.height});
            // The 60 pixel highlight starts just left of the fill and leaves at its right end,
            // clipped to the filled part.
            const float s = 46 - 60 + (fill + 60) * phase;
            ColourGradient sheen(Colour(0x00FFFFFF), {s, 0}, Colour(0x00FFFFFF), {s + 60, 0}, false);
            sheen.addColour(0.5f, Colour(0x70FFFFFF));
            g.setGradientFill(sheen);
            g.fillRect(Rectangle<float> {s, barY, 60, 5});
            g.restoreState();
        }
    }
    if (!rows.empty()) {
        g.setColour(soft);
        g.setFont(Font(12.0f, true));
        g.drawText(percentageText(), {W - 106, H - 55, 60, 18}, right, false);
    }
}

} // namespace lirvo
