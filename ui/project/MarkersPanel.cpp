/*
 * Lists the sequence's markers as a table under a one-row header: a click moves the playhead to a
 * marker and a double click opens it for editing. Nothing is cached: rows are indices into
 * editor_.sequence.markers, read afresh by painting and by the mouse handlers. Row i is drawn at
 * rowHeight * (i + 1), and rowAt reverses this. The column positions come from columns(), which
 * fits them to the panel's width and the translated headings.
 */
#include "ui/project/MarkersPanel.h"
#include "model/io/Translate.h"
#include "model/records/Timecode.h"
#include "pelorin/graphics/Font.h"
#include "pelorin/gui/MouseEvent.h"
#include "ui/dialogs/MarkerDialog.h"
#include "ui/project/SidePanelLook.h"

#include <algorithm>
#include <cmath>
#include <span>

namespace lirvo {

// openMarker is a replaceable callback that by default shows the marker dialog. It captures this
// and reads editor_ only when called, so it can be set before editor_ is initialised.
MarkersPanel::MarkersPanel(Editor& editor)
    : openMarker([this](std::int32_t index) { showMarkerDialog(editor_, index, this); }), editor_(editor)
{
    setOpaque(true);
    editor_.addListener(this);
}

MarkersPanel::~MarkersPanel() { editor_.removeListener(this); }

bool MarkersPanel::isUnderPlayhead(const Marker& marker, std::int64_t playhead)
{
    // Both ends count: a marker at frame 100 with duration 20 matches from 100 to 120. A zero or
    // negative duration matches its own frame only.
    return marker.frame <= playhead && playhead <= marker.frame + std::max<std::int64_t>(marker.duration, 0);
}

std::int64_t MarkersPanel::rowAt(int y) const
{
    // The header is not a row. This also catches negative positions, so the division below never
    // rounds one up to row 0.
    if (y < rowHeight)
        return -1;
    const std::int64_t row = (y - rowHeight) / rowHeight;
    return row < static_cast<std::int64_t>(editor_.sequence.markers.size()) ? row : -1;
}

void MarkersPanel::mouseDown(const pelorin::MouseEvent& e)
{
    const std::int64_t row = rowAt(e.y);
    if (row < 0)
        return;
    // Copied out of the list, so no reference to a marker is held while the editor calls run.
    const std::int64_t frame = editor_.sequence.markers[static_cast<std::size_t>(row)].frame;
    editor_.stop();
    editor_.setPlayhead(frame);
}

void MarkersPanel::mouseDoubleClick(const pelorin::MouseEvent& e)
{
    const std::int64_t row = rowAt(e.y);
    if (row >= 0 && openMarker)
        openMarker(static_cast<std::int32_t>(row));
}

MarkersPanel::Columns MarkersPanel::columns(int width)
{
    const pelorin::Font small(11.0f, false);
    const pelorin::Font mono = pelorin::Font::monospaced(11.0f);
    float step = mono.getStringWidth("00:00:00:00");
    // Translated headings can be wider than a timecode, so the widest of the four sets the one
    // step that all three time columns share.
    for (const char* title : {"In", "Out", "Duration"})
        step = std::max(step, small.getStringWidth(tr(title)));
    // Six pixels apart, about a digit: the Color and Audio workspaces give the panel only some 345 px.
    step = std::ceil(step) + 6.0f;
    const float w = static_cast<float>(width);
    const float comments = std::ceil(small.getStringWidth(tr("Comments"))) + 4.0f;
    const float leastIn = 26.0f + std::ceil(small.getStringWidth(tr("Name"))) + 8.0f;
    const float wanted = 0.28f * w + 26.0f;
    // Comments are shown only if the name column still gets its least width. With step 80,
    // comments 60 and leastIn 64, a width of 345 leaves 45, so they are hidden; a width of 500
    // leaves 200, and In goes to the wanted 166.
    if (w - 3.0f * step - comments >= leastIn)
        return {std::min(wanted, w - 3.0f * step - comments), step, true};
    // Without comments, 345 puts In at 105. At 250 only 10 would remain, so the name keeps its 64
    // and the time columns run past the right edge instead.
    return {std::max(std::min(wanted, w - 3.0f * step), leastIn), step, false};
}

void MarkersPanel::paint(pelorin::Graphics& g)
{
    const int w = getWidth();
    const int h = getHeight();
    const Columns c = columns(w);
    const float b = c.in, step = c.step;
    g.fillAll(side::background);
    g.setColour(side::header);
    g.fillRect(pelorin::Rectangle<int>(0, 0, w, rowHeight));
    const pelorin::Font small(11.0f, false);
    g.setFont(small);
    g.setColour(side::dim);
    const std::pair<const char*, float> headings[] = {
        {"Name", 26.0f}, {"In", b}, {"Out", b + step}, {"Duration", b + 2.0f * step}, {"Comments", c.comments()}};
    // Dropping the comments heading works by taking the first four, so it has to stay last in the
    // array.
    for (const auto& [title, x] : std::span(headings).first(c.showsComments ? 5 : 4))
        side::drawText(g, tr(title), x, 0.0f, 120.0f, rowHeight, side::leftMiddle, false);

    const auto& markers = editor_.sequence.markers;
    if (markers.empty()) {
        side::drawText(g, tr("No markers (add with M)"), 0.0f, rowHeight, static_cast<float>(w),
                       static_cast<float>(std::max(h - rowHeight, 0)), pelorin::Justification::centred, false);
        return;
    }
    // Rows outside the clip are skipped: a sequence may hold thousands of markers.
    const pelorin::Rectangle<int> clip = g.getInternalContext().getClipBounds();
    // The extra 1 accounts for the header row. The lower end is rounded up so that a partly
    // exposed row is drawn too.
    const std::int64_t first = std::max<std::int64_t>(0, clip.y / rowHeight - 1);
    const std::int64_t last = std::min<std::int64_t>(static_cast<std::int64_t>(markers.size()),
                                                     (clip.getBottom() + rowHeight - 1) / rowHeight);
    const double fps = editor_.sequence.fps;
    const pelorin::Font name(12.0f, false);
    const pelorin::Font mono = pelorin::Font::monospaced(11.0f);
    const float commentsWidth = std::max(static_cast<float>(w) - c.comments() - 4.0f, 0.0f);
    for (std::int64_t i = first; i < last; ++i) {
        const Marker& marker = markers[static_cast<std::size_t>(i)];
        const auto top = static_cast<int>(rowHeight * (i + 1));
        const auto y = static_cast<float>(top);
        g.setColour(isUnderPlayhead(marker, editor_.playhead) ? side::current : side::alternateRow(i));
        g.fillRect(pelorin::Rectangle<int>(0, top, w, rowHeight));
        g.setColour(pelorin::Colour(marker.colour));
        g.fillRoundedRectangle(pelorin::Rectangle<float>(8.0f, y + 6.0f, 12.0f, 12.0f), 2.0f);
        g.setFont(name);
        g.setColour(side::bright);
        // The name starts at 26 and ends 6 px before the In column.
        side::drawText(g, marker.name, 26.0f, y, b - 32.0f, rowHeight, side::leftMiddle, true);
        g.setFont(mono);
        g.setColour(side::timecode);
        // In the order of the headings: a marker at 100 with duration 20 shows the timecodes of
        // frames 100, 120 and 20.
        const std::int64_t times[] = {marker.frame, marker.frame + marker.duration, marker.duration};
        for (int k = 0; k < 3; ++k)
            side::drawText(g, formatTimecode(times[k], fps), b + step * static_cast<float>(k), y, step - 2.0f, rowHeight,
                           side::leftMiddle, false);
        if (!c.showsComments)
            continue;
        g.setFont(small);
        g.setColour(side::dim);
        side::drawText(g, marker.comment, c.comments(), y, commentsWidth, rowHeight, side::leftMiddle, true);
    }
}

} // namespace lirvo
