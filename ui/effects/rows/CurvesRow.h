#pragma once

#include "render/Curves.h"
#include "ui/effects/rows/Row.h"
#include "ui/widgets/grading/CurvesGraph.h"

namespace lirvo::effectrows {

// The four tone curves of an RGB Curves effect in one square graph, edited through the effect's float data.
class CurvesRow : public Row, private grading::CurvesGraph::Host {
public:
    CurvesRow(EffectControlsPanel& panel, int effectIndex);

    const int effectIndex;
    grading::CurvesGraph graph;

    // The graph's side for a row and controls column of these widths.
    static float graphSize(int rowWidth, int controlsWidth);
    float graphSize() const;
    grading::CurvesGraph::Layout layout() const;

    // The effect's curves; the default set when the clip or the effect is gone.
    CurveSet curves() const override;

    void mouseDown(const pelorin::MouseEvent& e) override { graph.mouseDown(layout(), e); }
    void mouseDrag(const pelorin::MouseEvent& e) override { graph.mouseDrag(layout(), e); }
    void mouseUp(const pelorin::MouseEvent&) override { graph.mouseUp(); }
    void mouseDoubleClick(const pelorin::MouseEvent& e) override { graph.mouseDoubleClick(layout(), e); }
    void paint(pelorin::Graphics& g) override;
    void refresh() override { repaint(); }
    int rowHeight() const override { return 232; }

private:
    void beginDrag() override;
    void updateDrag(const CurveSet& set) override;
    void endDrag() override;
    void commit(const CurveSet& set, grading::CurvesGraph::Commit what, std::optional<std::int64_t> foldMark) override;
    std::int64_t historyMark() const override;
    void repaint() override { Component::repaint(); }
};

} // namespace lirvo::effectrows
