/*
 * Shows the engine's two output peaks as falling bars with held peak lines, driven by a timer.
 * Each tick feeds both channels, repaints if their state changed, and stops the timer once
 * playback is off, the engine reports no meters showing and both bars are down. A transport change
 * starts the timer again. Painting only reads the channels and takes its layout from the geometry
 * code.
 */
#include "ui/project/AudioMeters.h"
#include "editor/Editor.h"
#include "pelorin/graphics/ColourGradient.h"
#include "pelorin/graphics/Font.h"
#include "ui/project/SidePanelLook.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <fmt/format.h>

namespace lirvo {
namespace {

// A faulty effect can hand the engine NaN or infinity; the meters then show silence instead of a bar
// computed from NaN or a peak held at infinity for ever.
float finiteLevel(float x) { return std::isfinite(x) ? x : 0.0f; }

} // namespace

AudioMeters::AudioMeters(Editor& editor) : editor_(editor)
{
    setOpaque(true);
    editor_.addListener(this);
    transportChanged();
}

AudioMeters::~AudioMeters()
{
    stopTimer();
    editor_.removeListener(this);
}

// The constructor calls this too, so at least one tick runs before the timer may rest. A timer
// that is already running is left as it is.
void AudioMeters::transportChanged()
{
    if (!isTimerRunning())
        startTimer(kMeterTickMs);
}

float AudioMeters::fraction(float level)
{
    if (!std::isfinite(level) || level <= 0.000001f)
        return 0.0f;
    // Maps -60 dB to 0 and +6 dB to 1. A level of 1.0 is 0 dB and gives 60 / 66 = 0.91; 0.5 is
    // about -6 dB and gives 0.82.
    return std::clamp((20.0f * std::log10(level) + 60.0f) / 66.0f, 0.0f, 1.0f);
}

void AudioMeters::Channel::advance(float x)
{
    x = finiteLevel(x);
    // The bar rises at once but falls by a fifth a tick: 1.0 followed by silence reads 0.8, 0.64,
    // 0.51.
    level = std::max(level * 0.8f, x);
    // Equality renews the hold as well, so a steady level keeps its peak line, and in full silence
    // the hold stays at 45 instead of changing the state each tick.
    if (x >= peak) {
        peak = x;
        hold = holdTicks;
    } else if (--hold <= 0) {
        hold = 0;
        peak *= 0.95f;
    }
}

AudioMeters::Geometry AudioMeters::geometry(int width, int height)
{
    Geometry r;
    const int inner = std::max(width - 8, 0);
    const int innerHeight = std::max(height - 16, 0);
    r.x0 = (width - inner) / 2;
    r.y0 = (height - innerHeight) / 2;
    // The 14 pixels taken off leave room for the "L R" caption: a height of 200 gives y0 = 8, a
    // meter of 170 and a bottom at 178.
    r.meterHeight = std::max(height - 16, 14) - 14;
    r.meterWidth = std::min(inner, 48);
    r.barArea = static_cast<float>(r.meterWidth - 20);
    return r;
}

pelorin::Rectangle<float> AudioMeters::Geometry::bar(int channel) const
{
    // A panel 100 wide has x0 = 4 and barArea = 28, so the bars are 13 wide and start at 4 and 19.
    // In a very narrow panel barArea goes negative, and the width is then held at 0.
    const float half = barArea / 2.0f;
    const float x = static_cast<float>(x0) + (channel == 0 ? 0.0f : half + 1.0f);
    return {x, static_cast<float>(y0), std::max(half - 1.0f, 0.0f), static_cast<float>(meterHeight)};
}

void AudioMeters::timerCallback()
{
    const auto state = [this] {
        return std::array {left_.level, left_.peak, right_.level, right_.peak, float(left_.hold), float(right_.hold)};
    };
    const auto before = state();
    left_.advance(editor_.engine.peakLeft());
    right_.advance(editor_.engine.peakRight());
    // Silent meters stay as they are: an idle window should not repaint thirty times a second.
    if (state() != before)
        repaint();
    // Tests the drawn height, not the raw level: the decay only multiplies, so reaching zero
    // itself would take far longer.
    const auto invisible = [](const Channel& c) { return fraction(c.level) == 0.0f && fraction(c.peak) == 0.0f; };
    if (!editor_.engine.isPlaying() && !editor_.engine.metersShowing() && invisible(left_) && invisible(right_))
        stopTimer();
}

void AudioMeters::paint(pelorin::Graphics& g)
{
    g.fillAll(side::background);
    const Geometry m = geometry(getWidth(), getHeight());
    const float bottom = m.bottom();
    const auto meterHeight = static_cast<float>(m.meterHeight);

    g.setFont(pelorin::Font(9.0f, false));
    g.setColour(side::dim);
    char label[8];
    for (int dB = 0; dB >= -54; dB -= 6) {
        const float t = bottom - fraction(std::pow(10.0f, static_cast<float>(dB) / 20.0f)) * meterHeight;
        // format_to_n writes no terminating zero, so the length comes from the end it returns.
        const auto end = fmt::format_to_n(label, sizeof label, "{}", dB).out;
        side::drawText(g, std::string_view(label, static_cast<std::size_t>(end - label)),
                       static_cast<float>(m.x0 + m.meterWidth - 18), t - 6.0f, 24.0f, 12.0f, side::leftMiddle, false);
    }

    const Channel* channels[] = {&left_, &right_};
    for (int c = 0; c < 2; ++c) {
        const pelorin::Rectangle<float> bar = m.bar(c);
        g.setColour(pelorin::Colour(0xff121212));
        g.fillRect(bar);
        // The gradient spans the whole meter, not the filled part, so a colour stands for a fixed
        // level: the yellow stop at 0.75 is 0.75 * 66 - 60 = -10.5 dB.
        pelorin::ColourGradient gradient(pelorin::Colour(0xff28b14c), {0.0f, bottom}, pelorin::Colour(0xffe03a2f),
                                         {0.0f, static_cast<float>(m.y0)}, false);
        gradient.addColour(0.75, pelorin::Colour(0xffe0d22f));
        g.setGradientFill(gradient);
        const float top = bottom - fraction(channels[c]->level) * meterHeight;
        if (bottom - top > 0.0f)
            g.fillRect(pelorin::Rectangle<float>(bar.x, top, bar.width, bottom - top));
        g.setColour(pelorin::Colour(channels[c]->peak >= 1.0f ? 0xffff3030 : 0xffd8d8d8));
        g.fillRect(pelorin::Rectangle<float>(bar.x, bottom - fraction(channels[c]->peak) * meterHeight,
                                             bar.width, 1.5f));
    }
    g.setColour(side::dim);
    side::drawText(g, "L R", static_cast<float>(m.x0), bottom + 2.0f, m.barArea, 12.0f,
                   pelorin::Justification::centred, false);
}

} // namespace lirvo
