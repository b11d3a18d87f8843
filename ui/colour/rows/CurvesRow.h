#pragma once

#include "ui/colour/rows/Row.h"
#include "ui/widgets/grading/CurvesGraph.h"

#include <cstdint>

namespace lirvo::colourrows {

// The four tone curves of the clip's RGB Curves effect, read and written through the panel.
class CurvesRow : public Row, private grading::CurvesGraph::Host {
public:
    CurvesRow(TintaraPanel* owner, std::string rowName);
    ~CurvesRow() override;

    grading::CurvesGraph graph;

    // The graph's side and left edge at a row width.
    static int graphSize(float w);
    static float graphLeft(float w) { return (w - float(graphSize(w))) / 2.0f; }
    grading::CurvesGraph::Layout layout() const;

    void mouseDown(const pelorin::MouseEvent& e) override { graph.mouseDown(layout(), e); }
    void mouseDrag(const pelorin::MouseEvent& e) override { graph.mouseDrag(layout(), e); }
    void mouseUp(const pelorin::MouseEvent&) override { graph.mouseUp(); }
    void mouseDoubleClick(const pelorin::MouseEvent& e) override { graph.mouseDoubleClick(layout(), e); }
    void paint(pelorin::Graphics& g) override { graph.paint(g, layout()); }
    int rowHeight() const override { return graphSize(float(getWidth())) + 40; }

private:
    CurveSet curves() const override;
    void beginDrag() override;
    void updateDrag(const CurveSet& set) override;
    void endDrag() override;
    void commit(const CurveSet& set, grading::CurvesGraph::Commit what, std::optional<std::int64_t> foldMark) override;
    std::int64_t historyMark() const override;
    void repaint() override { Component::repaint(); }
};

} // namespace lirvo::colourrows
