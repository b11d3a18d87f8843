/*
 * Builds a button for each entry of a fixed table and keeps the lit one in step with the editor. A
 * click only calls setTool; the lighting comes back through toolsChanged, for which the panel is
 * registered as a listener from its constructor to its destructor. The layout derives its columns
 * from the height and the size of the same table.
 */
#include "ui/project/ToolsPanel.h"
#include "model/io/Translate.h"
#include "ui/project/SidePanelLook.h"

#include <algorithm>
#include <iterator>

namespace lirvo {
namespace {

struct ToolButton {
    theme::Icon icon;
    std::int32_t tool;
    const char* tooltip;
};

constexpr std::int32_t trackSelectForward = 12;
constexpr std::int32_t trackSelectBackward = 13;

// The order here is the order on screen. The constructor fills buttons_ and tools_ from it in
// step, so one index serves both.
constexpr ToolButton kTools[] = {
    {theme::selectTool, 0, "Selection Tool (V)"},
    {theme::trackSelectForward, trackSelectForward,
     "Track Select Forward Tool (A) · Shift+click: single track · Shift+A: backward"},
    {theme::rippleTool, 1, "Ripple Edit Tool (B)"},
    {theme::rollingTool, 2, "Rolling Edit Tool (N)"},
    {theme::rateStretchTool, 3, "Rate Stretch Tool (R)"},
    {theme::razorTool, 4, "Razor Tool (C)"},
    {theme::slipTool, 5, "Slip Tool (Y)"},
    {theme::slideTool, 6, "Slide Tool (U)"},
    {theme::handTool, 7, "Hand Tool (H)"},
    {theme::typeTool, 8, "Type Tool (T)"},
    {theme::rectangleTool, 9, "Rectangle Tool (P)"},
    {theme::ellipseTool, 10, "Ellipse Tool (Shift+P)"},
    {theme::pen, 11, "Pen Tool: mask (G)"},
};

} // namespace

ToolsPanel::ToolsPanel(Editor& editor) : editor_(editor)
{
    setOpaque(true);
    for (const ToolButton& entry : kTools) {
        const std::int32_t tool = entry.tool;
        buttons_.push_back(std::make_unique<IconButton>(entry.icon, tr(entry.tooltip), [this, tool] {
            editor_.setTool(tool);
        }));
        tools_.push_back(tool);
        addAndMakeVisible(*buttons_.back());
    }
    editor_.addListener(this);
    // Lights the tool that is already current, without waiting for a change.
    toolsChanged();
}

ToolsPanel::~ToolsPanel() { editor_.removeListener(this); }

void ToolsPanel::toolsChanged()
{
    for (std::size_t i = 0; i < buttons_.size(); ++i) {
        buttons_[i]->active = tools_[i] == editor_.tool
                              || (tools_[i] == trackSelectForward && editor_.tool == trackSelectBackward);
        buttons_[i]->repaint();
    }
}

void ToolsPanel::paint(pelorin::Graphics& g) { g.fillAll(side::background); }

int ToolsPanel::columnsFor(int height)
{
    const int count = static_cast<int>(std::size(kTools));
    // The first button needs 36 pixels and each further one 32. A height of 228 gives 192 / 32 + 1
    // = 7 rows, hence 19 / 7 = 2 columns. The lower bound of 1 keeps a tiny panel from dividing by
    // zero.
    const int rows = std::clamp((height - top - buttonSize) / pitch + 1, 1, count);
    return (count + rows - 1) / rows;
}

void ToolsPanel::resized()
{
    // Columns filled in turn and evenly: thirteen tools in two columns are seven and six, not twelve and one.
    const int columns = columnsFor(getHeight());
    const int count = static_cast<int>(buttons_.size());
    const int perColumn = (count + columns - 1) / columns;
    // Centres the block without the gap after its last column: two columns take 64 - 2 = 62
    // pixels, so a width of 70 leaves 4 on the left.
    const int left = (getWidth() - (pitch * columns - (pitch - buttonSize))) / 2;
    for (int i = 0; i < count; ++i)
        buttons_[static_cast<std::size_t>(i)]->setBounds(left + pitch * (i / perColumn), top + pitch * (i % perColumn),
                                                         buttonSize, buttonSize);
}

} // namespace lirvo
