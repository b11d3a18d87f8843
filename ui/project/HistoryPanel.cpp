/*
 * Shows the undo and redo stacks as one list and jumps to the state that is clicked. A row's
 * number is the count of steps applied in that state: row 0 is the project as opened, row
 * undoStack.size() is the current state, and later rows are steps that can be redone. There is no
 * stored scroll position; painting and clicking both ask firstRow, so they agree as long as they
 * pass it the same values.
 */
#include "ui/project/HistoryPanel.h"
#include "base/UndoNames.h"
#include "model/io/Translate.h"
#include "pelorin/graphics/Font.h"
#include "pelorin/gui/LookAndFeel.h"
#include "pelorin/gui/MouseEvent.h"
#include "ui/project/SidePanelLook.h"

#include <algorithm>

namespace lirvo {

HistoryPanel::HistoryPanel(Editor& editor) : editor_(editor)
{
    setOpaque(true);
    editor_.addListener(this);
}

HistoryPanel::~HistoryPanel() { editor_.removeListener(this); }

std::int64_t HistoryPanel::firstRow(std::int64_t current, std::int64_t rows, int height)
{
    // At least one row, even at height 0. With 220 px, 10 rows fit: for 50 rows and current 20 the
    // first is 13, which puts row 20 third from the bottom. For current 49 it is held at 40, and a
    // list shorter than the panel starts at 0.
    const std::int64_t visible = std::max(1, height / rowHeight);
    return std::max<std::int64_t>(0, std::min(current - visible + 3, rows - visible));
}

void HistoryPanel::mouseDown(const pelorin::MouseEvent& e)
{
    const auto rows = static_cast<std::int64_t>(editor_.undoStack.size() + editor_.redoStack.size()) + 1;
    const auto current = static_cast<std::int64_t>(editor_.undoStack.size());
    const std::int64_t row = firstRow(current, rows, getHeight()) + e.y / rowHeight;
    // A negative y above -22 would divide to 0 and pass for the first row, so y is tested itself.
    if (e.y >= 0 && row >= 0 && row < rows)
        editor_.goToHistory(static_cast<std::int32_t>(row));
}

void HistoryPanel::paint(pelorin::Graphics& g)
{
    const int w = getWidth();
    const int h = getHeight();
    g.fillAll(side::background);
    const auto undoCount = static_cast<std::int64_t>(editor_.undoStack.size());
    const auto rows = static_cast<std::int64_t>(editor_.undoStack.size() + editor_.redoStack.size()) + 1;
    const std::int64_t first = firstRow(undoCount, rows, h);
    const int textWidth = std::max(w - 20, 0);
    const float textX = static_cast<float>((w - textWidth) / 2);
    // Read in place: the history may hold thousands of entries and only the visible names are needed.
    const auto nameOf = [this, undoCount](std::int64_t entry) -> const std::string& {
        if (entry < undoCount)
            return editor_.undoStack[static_cast<std::size_t>(entry)].name;
        // The next step to redo is at the back of redoStack, so it is read backwards: with 3 undo
        // and 2 redo steps, entry 3 is redoStack[1] and entry 4 is redoStack[0].
        return editor_.redoStack[editor_.redoStack.size() - 1 - static_cast<std::size_t>(entry - undoCount)].name;
    };
    const pelorin::Font plain(12.0f, false);
    const pelorin::Font bold(12.0f, true);
    for (std::int64_t i = first; i < rows; ++i) {
        const auto y = static_cast<int>((i - first) * rowHeight);
        if (y > h)
            break;
        const bool isCurrent = i == undoCount;
        g.setColour(isCurrent ? side::current : side::alternateRow(i));
        g.fillRect(pelorin::Rectangle<int>(0, y, w, rowHeight));
        g.setColour(i > undoCount ? side::dim.withAlpha(0.6f) : side::bright);
        g.setFont(isCurrent ? bold : plain);
        // Row i shows the step that led to it, entry i - 1. Row 0 has no such step, and nameOf
        // must not be called with -1.
        side::drawText(g, i == 0 ? tr("Open") : pelorin::labelShown(trUndoName(nameOf(i - 1))), textX,
                       static_cast<float>(y), static_cast<float>(textWidth), rowHeight, side::leftMiddle, true);
    }
}

} // namespace lirvo
