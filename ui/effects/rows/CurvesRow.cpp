/*
 * Hosts a curves graph in an effect row and supplies its geometry, its curves and its access to
 * the undo history. Mouse events go to the graph with a freshly computed layout, and the graph
 * calls back into this row to read or change the curves. A drag runs as one live edit from
 * beginDrag through updateDrag to endDrag, while a point deletion or a curve reset goes through
 * commit. Curves are decoded from the effect's float data on every read, so the row keeps no copy
 * that could go stale.
 */
#include "ui/effects/rows/CurvesRow.h"

#include "editor/FoldedStep.h"
#include "pelorin/graphics/Graphics.h"

#include <algorithm>

namespace lirvo::effectrows {

namespace {

const grading::CurvesGraph::Style kStyle = [] {
    grading::CurvesGraph::Style s;
    s.dropMargin = 20.0f;
    s.channelColours = {pelorin::Colour(0xFFE0E0E0), pelorin::Colour(0xFFE05050), pelorin::Colour(0xFF50C050),
                        pelorin::Colour(0xFF5080F0)};
    s.tabFill = pelorin::Colour(0xFF262626);
    s.selectedTabFill = pelorin::Colour(0xFF3A3A3A);
    s.graphFill = pelorin::Colour(0xFF141414);
    s.grid = s.diagonal = pelorin::Colour(0xFF2C2C2C);
    return s;
}();

// Replaces the curve floats of effect `index` of clip `id`, when both are still there.
Editor::Edit curvesEdit(std::int32_t id, int index, std::vector<float> floats)
{
    return [id, index, floats = std::move(floats)](Sequence& s) {
        // The list can have shrunk by the time the edit runs, so the index is checked here too.
        if (Clip* c = s.findClip(id); c != nullptr && index >= 0 && index < int(c->effects.size()))
            c->effects[std::size_t(index)].data = floats;
    };
}

} // namespace

CurvesRow::CurvesRow(EffectControlsPanel& owner, int index) : Row(owner), effectIndex(index), graph(*this, kStyle) {}

float CurvesRow::graphSize(int rowWidth, int controlsWidth)
{
    // The 60 leaves room for the 40 pixel left margin and 20 on the right. A width of 150 gives a
    // side of 90, 80 is raised to 40, and 300 is cut to 200, which ends at 226 and so fits the row
    // height of 232.
    return std::clamp(float(std::min(rowWidth, controlsWidth) - 60), 40.0f, 200.0f);
}

float CurvesRow::graphSize() const { return graphSize(getWidth(), panel.controlsWidth()); }

grading::CurvesGraph::Layout CurvesRow::layout() const
{
    const float s = graphSize();
    grading::CurvesGraph::Layout l;
    l.graph = {40.0f, 26.0f, s, s};
    // Tabs are 46 wide at a pitch of 50, so they start at 40, 90, 140 and 190.
    for (std::size_t c = 0; c < 4; ++c)
        l.tabs[c] = {40.0f + 50.0f * float(c), 3.0f, 46.0f, 18.0f};
    // Stands 8 pixels to the right of the graph, whose right edge is at s + 40.
    l.hint = {s + 48.0f, 26.0f, 120.0f, 40.0f};
    return l;
}

CurveSet CurvesRow::curves() const
{
    const Clip* c = clip();
    if (c == nullptr || effectIndex < 0 || effectIndex >= int(c->effects.size()))
        return {};
    return CurveSet::decode(c->effects[std::size_t(effectIndex)].data);
}

void CurvesRow::beginDrag() { editor().beginLiveEdit("Edit Curve"); }

void CurvesRow::updateDrag(const CurveSet& set)
{
    // Each update carries the complete curve set and replaces the data whole, so no step depends
    // on the one before it.
    editor().updateLiveEdit(curvesEdit(panel.clipId, effectIndex, set.encode()));
    repaint();
}

void CurvesRow::endDrag()
{
    // Something else may have closed the live edit during the drag, and then there is nothing left
    // to end.
    if (editor().liveEditActive)
        editor().endLiveEdit();
}

void CurvesRow::commit(const CurveSet& set, grading::CurvesGraph::Commit what, std::optional<std::int64_t> foldMark)
{
    const std::string undoLabel =
        what == grading::CurvesGraph::Commit::resetCurve ? "Reset Curve" : "Delete Curve Point";
    auto change = curvesEdit(panel.clipId, effectIndex, set.encode());
    // With a mark the change goes through performFolded, which is handed that point in the
    // history; without one it is a separate undo step.
    if (foldMark)
        performFolded(editor(), undoLabel, change, *foldMark);
    else
        editor().perform(undoLabel, change);
}

std::int64_t CurvesRow::historyMark() const { return editor().changeCount; }

void CurvesRow::paint(pelorin::Graphics& g)
{
    graph.paint(g, layout());
    paintLane(g);
}

} // namespace lirvo::effectrows
