/*
 * Draws the editor's export queue and turns clicks into calls on the editor; the panel keeps no
 * jobs of its own. Painting and hit testing both read editor_.exportQueue and derive positions
 * from headerHeight, rowHeight and the same pixel offsets, so a layout change in one has to be
 * made in the other. After a click the display is refreshed through the listener callback, which
 * repaints the whole panel.
 */
#include "ui/project/ExportQueuePanel.h"
#include "model/io/Translate.h"
#include "pelorin/graphics/Font.h"
#include "pelorin/gui/MouseEvent.h"
#include "ui/project/SidePanelLook.h"

#include <algorithm>

namespace lirvo {
namespace {

// Waiting and cancelled jobs share the dim colour of the default case.
pelorin::Colour statusColour(std::int32_t state)
{
    switch (state) {
    case ExportQueueEntry::running: return pelorin::Colour(0xff2d8ceb);
    case ExportQueueEntry::done: return pelorin::Colour(0xff5ad17a);
    case ExportQueueEntry::failed: return pelorin::Colour(0xffff6a5a);
    default: return side::dim;
    }
}

std::string statusText(const ExportQueueEntry& entry)
{
    switch (entry.state) {
    case ExportQueueEntry::waiting: return tr("Waiting");
    case ExportQueueEntry::running: return tr("Running");
    case ExportQueueEntry::done: return tr("Done");
    case ExportQueueEntry::cancelled: return tr("Cancelled");
    default: break;
    }
    // Any state without a case above reads as "Failed", but only the failed state itself appends
    // the job's message, giving for example "Failed: disk full".
    std::string text = tr("Failed");
    if (entry.state == ExportQueueEntry::failed)
        text += ": " + entry.message;
    return text;
}

} // namespace

ExportQueuePanel::ExportQueuePanel(Editor& editor) : editor_(editor)
{
    setOpaque(true);
    editor_.addListener(this);
}

// The editor holds a pointer to this listener, so it has to be withdrawn before the panel goes;
// the editor must outlive the panel.
ExportQueuePanel::~ExportQueuePanel() { editor_.removeListener(this); }

void ExportQueuePanel::mouseDown(const pelorin::MouseEvent& e)
{
    const auto x = static_cast<float>(e.x);
    const auto y = static_cast<float>(e.y);
    const auto w = static_cast<float>(getWidth());
    // Same rectangle as the button in paint: 112 px wide from w - 120 and 20 px high from 5, with
    // the right and bottom edges excluded.
    if (x >= w - 120.0f && x < w - 8.0f && y >= 5.0f && y < 25.0f) {
        editor_.clearFinishedExports();
        return;
    }
    // A 28 px wide column centred on w - 20, the middle of the cross that paint draws, so the
    // target is larger than the mark.
    if (editor_.exportQueue.empty() || x < w - 34.0f || x >= w - 6.0f)
        return;
    // The mark's area runs from 6 to 34 px below a row's top.
    const float inRow = y - static_cast<float>(headerHeight) - 6.0f;
    // Tested before the division: a small negative offset would truncate to row 0, and a larger
    // one has no valid value as std::size_t.
    if (inRow < 0.0f)
        return;
    // With 40 px rows, y = 90 gives inRow 54, so row 1 at offset 14, which hits. At y = 110 the
    // offset is 34, past the 28 px area, and the click does nothing.
    const auto i = static_cast<std::size_t>(inRow / rowHeight);
    if (i < editor_.exportQueue.size() && inRow - static_cast<float>(i) * rowHeight < 28.0f)
        editor_.removeExportJob(static_cast<std::int32_t>(i));
}

void ExportQueuePanel::paint(pelorin::Graphics& g)
{
    const int w = getWidth();
    const int h = getHeight();
    const auto fw = static_cast<float>(w);
    g.fillAll(side::background);
    const pelorin::Font small(11.0f, false);
    g.setFont(small);
    g.setColour(side::dim);

    const auto& queue = editor_.exportQueue;
    const auto waiting = std::count_if(queue.begin(), queue.end(), [](const ExportQueueEntry& entry) {
        return entry.state == ExportQueueEntry::waiting;
    });
    const std::string running = editor_.isExportQueueRunning() ? tr(", running") : std::string();
    side::drawText(g, trFormat("{} jobs, {} waiting{}", queue.size(), waiting, running), 8.0f, 0.0f, fw - 140.0f,
                   static_cast<float>(headerHeight), side::leftMiddle, false);

    g.setColour(pelorin::Colour(0xff2c2c2c));
    g.fillRoundedRectangle(pelorin::Rectangle<float>(fw - 120.0f, 5.0f, 112.0f, 20.0f), 3.0f);
    g.setColour(editor_.isExportQueueRunning() ? side::dim : side::bright);
    side::drawText(g, tr("Clear Finished"), fw - 120.0f, 5.0f, 112.0f, 20.0f, pelorin::Justification::centred, true);

    if (queue.empty()) {
        g.setColour(side::dim);
        side::drawText(g, tr("Queue is empty: add jobs with Queue in the Export window"), 0.0f, headerHeight, fw,
                       static_cast<float>(std::max(h - headerHeight, 0)), pelorin::Justification::centred, true);
        return;
    }
    const pelorin::Font label(12.0f, false);
    const pelorin::Font status(10.5f, false);
    // The bar starts at 8 and ends at fw - 162, which leaves 8 px before the status text at fw -
    // 154.
    const float track = fw - 170.0f;
    for (std::size_t i = 0; i < queue.size(); ++i) {
        const int top = headerHeight + rowHeight * static_cast<int>(i);
        if (top > h)
            break;
        const auto y = static_cast<float>(top);
        const ExportQueueEntry& entry = queue[i];
        g.setColour(side::alternateRow(static_cast<long long>(i)));
        g.fillRect(pelorin::Rectangle<int>(0, top, w, rowHeight));
        g.setFont(label);
        g.setColour(side::bright);
        side::drawText(g, entry.label, 8.0f, y + 3.0f, fw - 50.0f, 16.0f, side::leftMiddle, true);

        const pelorin::Colour colour = statusColour(entry.state);
        g.setColour(pelorin::Colour(0xff111111));
        g.fillRoundedRectangle(pelorin::Rectangle<float>(8.0f, y + 24.0f, std::max(track, 0.0f), 8.0f), 2.0f);
        // Clamped to 0..1 so the fill cannot leave the track; a NaN fails both comparisons and
        // counts as 0.
        const double progress = entry.progress > 1.0 ? 1.0 : (entry.progress > 0.0 ? entry.progress : 0.0);
        const auto filled = static_cast<float>(progress) * track;
        g.setColour(colour);
        // Skips jobs without progress, and also panels narrower than 170 px, where track and with
        // it the filled width turn negative.
        if (filled > 0.0f)
            g.fillRoundedRectangle(pelorin::Rectangle<float>(8.0f, y + 24.0f, filled, 8.0f), 2.0f);
        g.setFont(status);
        side::drawText(g, statusText(entry), fw - 154.0f, y + 19.0f, 110.0f, 18.0f, side::leftMiddle, true);

        if (entry.state == ExportQueueEntry::waiting || entry.state == ExportQueueEntry::running) {
            g.setColour(side::dim);
            g.drawLine(fw - 25.0f, y + 15.0f, fw - 15.0f, y + 25.0f, 1.5f);
            g.drawLine(fw - 15.0f, y + 15.0f, fw - 25.0f, y + 25.0f, 1.5f);
        }
    }
}

} // namespace lirvo
