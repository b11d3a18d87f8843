/*
 * Connects the shared curve graph to the colour panel. The row passes its mouse events and
 * painting to the graph along with a layout worked out afresh from its width, and the graph calls
 * back here to read or change curves. The row keeps no copy of them: each change goes encoded to
 * the panel, as a begin, update and end of a drag or as a single commit.
 */
#include "ui/colour/rows/CurvesRow.h"

#include "ui/colour/TintaraPanel.h"

#include <algorithm>

namespace lirvo::colourrows {

namespace {

const grading::CurvesGraph::Style kStyle = [] {
    grading::CurvesGraph::Style s;
    s.newPointOnCurve = true;
    s.channelColours = {pelorin::Colour(0xFFE8E8E8), pelorin::Colour(0xFFFF5A52), pelorin::Colour(0xFF58E868),
                        pelorin::Colour(0xFF5C8CFF)};
    s.tabFill = pelorin::Colour(0xFF2C2E33);
    s.selectedTabFill = pelorin::Colour(0xFF45474E);
    s.letterTabs = true;
    s.graphFill = pelorin::Colour(0xFF121316);
    s.grid = pelorin::Colour(0x1EFFFFFF);
    s.diagonal = pelorin::Colour(0x30FFFFFF);
    s.outline = pelorin::Colour(0xFF2B2D33);
    s.samples = 64;
    s.otherCurvesAlpha = 0.35f;
    s.hideIdentityCurves = true;
    s.editedCurveOnTop = true;
    s.mitredStroke = true;
    s.ringedPoints = true;
    return s;
}();

} // namespace

CurvesRow::CurvesRow(TintaraPanel* owner, std::string rowName) : Row(owner, std::move(rowName)), graph(*this, kStyle) {}

CurvesRow::~CurvesRow() = default;

int CurvesRow::graphSize(float w)
{
    // The side follows the width between 150 and 260: a 320 px row gives 260, a 240 px row 200,
    // and below 191 px it stays at 150.
    const int size = w - 40.0f >= 151.0f ? int(w - 40.0f) : 150;
    return std::min(size, 260);
}

grading::CurvesGraph::Layout CurvesRow::layout() const
{
    const float w = float(getWidth());
    const float s = float(graphSize(w));
    grading::CurvesGraph::Layout l;
    l.graph = {graphLeft(w), 32.0f, s, s};
    for (std::size_t c = 0; c < 4; ++c)
        l.tabs[c] = {12.0f + 30.0f * float(c), 6.0f, 26.0f, 20.0f};
    return l;
}

CurveSet CurvesRow::curves() const { return panel->curves(); }

void CurvesRow::beginDrag() { panel->setCurves(panel->curveData(), TintaraPanel::Phase::Begin); }

void CurvesRow::updateDrag(const CurveSet& set) { panel->setCurves(set.encode(), TintaraPanel::Phase::Update); }

void CurvesRow::endDrag() { panel->setCurves(panel->curveData(), TintaraPanel::Phase::End); }

void CurvesRow::commit(const CurveSet& set, grading::CurvesGraph::Commit, std::optional<std::int64_t> foldMark)
{
    // With a mark from historyMark the change goes to setCurvesFolded together with that mark;
    // without one it is a commit of its own.
    if (foldMark)
        panel->setCurvesFolded(set.encode(), *foldMark);
    else
        panel->setCurves(set.encode(), TintaraPanel::Phase::Commit);
}

std::int64_t CurvesRow::historyMark() const { return panel->historyMark(); }

} // namespace lirvo::colourrows
