/*
 * Starts and stops the tracking of one mask and reports how it goes. The editor holds the tracking
 * state; the row derives everything from its progress, where a negative number means that no
 * tracking runs. refresh() is the hub: it sets the buttons and runs a timer whose ticks call
 * refresh() again, until progress turns negative and the timer stops.
 */
#include "ui/effects/rows/MaskTrackRow.h"

#include "model/io/Translate.h"
#include "pelorin/graphics/Graphics.h"

#include <fmt/format.h>

#include <algorithm>

namespace lirvo::effectrows {

MaskTrackRow::MaskTrackRow(EffectControlsPanel& owner, int index)
    : Row(owner), maskIndex(index), backwardButton(theme::previous, tr("Track Selected Mask Backward"), nullptr),
      forwardButton(theme::next, tr("Track Selected Mask Forward"), nullptr), stopButton(tr("Stop"), nullptr)
{
    backwardButton.onClick = [this] { editor().trackMask(panel.clipId, maskIndex, false); };
    forwardButton.onClick = [this] { editor().trackMask(panel.clipId, maskIndex, true); };
    stopButton.onClick = [this] { editor().cancelMaskTracking(panel.clipId); };
    addAndMakeVisible(backwardButton);
    addAndMakeVisible(forwardButton);
    addAndMakeVisible(stopButton);
    // A row built while a tracking is already running must show Stop and start its timer at once.
    refresh();
}

MaskTrackRow::~MaskTrackRow() { stopTimer(); }

double MaskTrackRow::progress() const { return editor().maskTrackingProgress(panel.clipId); }

// A progress of 0.426 gives "43%".
std::string MaskTrackRow::statusText() const
{
    const double p = progress();
    if (p >= 0.0)
        return fmt::format("{:.0f}%", p * 100.0);
    if (const Clip* c = clip(); c != nullptr && c->kind != ClipKind::video)
        return "video only";
    return editor().maskTrackingMessage;
}

void MaskTrackRow::refresh()
{
    const Clip* c = clip();
    const double p = progress();
    const bool trackable = c != nullptr && c->kind == ClipKind::video;
    backwardButton.setEnabled(trackable && p < 0.0);
    forwardButton.setEnabled(trackable && p < 0.0);
    stopButton.setVisible(p >= 0.0);
    if (p >= 0.0)
        startTimer(100);
    else
        stopTimer();
    repaint();
}

void MaskTrackRow::timerCallback() { refresh(); }

void MaskTrackRow::resized()
{
    const int cw = panel.controlsWidth();
    backwardButton.setBounds({104, 2, 22, 20});
    forwardButton.setBounds({130, 2, 22, 20});
    // Stop keeps clear of the forward button, which ends at 152: a column of 200 px puts it at
    // 160, not 140.
    stopButton.setBounds({std::max(cw - 60, 160), 2, 50, 20});
}

void MaskTrackRow::paint(pelorin::Graphics& g)
{
    constexpr int justify = pelorin::Justification::left | pelorin::Justification::centredVertically;
    g.setColour(pelorin::Colour(0xFF8A8A8A));
    g.setFont(pelorin::Font(11.0f, false));
    g.drawText(tr("Track"), {30.0f, 0.0f, 70.0f, float(getHeight())}, justify, false);
    const bool tracking = progress() >= 0.0;
    std::string status = statusText();
    if (status == "video only")
        status = tr("video only");
    // Room kept free for Stop while it shows: in a 300 px column the text ends at 238 and the
    // button starts at 240.
    const int k = tracking ? 62 : 4;
    g.drawText(status, {158.0f, 0.0f, float(std::max(0, panel.controlsWidth() - 158 - k)), float(getHeight())}, justify,
               true);
    paintLane(g);
}

} // namespace lirvo::effectrows
