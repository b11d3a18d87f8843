#pragma once

#include "pelorin/graphics/Point.h"
#include "render/Curves.h"
#include "ui/effects/rows/Row.h"

namespace lirvo::effectrows {

// The four tone curves of an RGB Curves effect in one square graph: click adds a point, drag moves it
// (away from the graph removes it), double-click deletes it.
class CurvesRow : public Row {
public:
    CurvesRow(EffectControlsPanel& panel, int effectIndex);

    const int effectIndex;
    int channel = 0; // 0 master, 1 red, 2 green, 3 blue
    int dragPoint = -1;

    // The graph's side for a row and controls column of these widths.
    static float graphSize(int rowWidth, int controlsWidth);
    float graphSize() const;
    // Where a dragged inner point may go between its neighbours at lo and hi (each already 0.01 inside).
    static float heldX(float wanted, float lo, float hi);

    CurveSet curves() const;
    void store(const CurveSet& set);
    // The first point of the edited curve drawn within 7 px of p, or -1.
    int pointAt(pelorin::Point<float> p) const;

    void mouseDown(const pelorin::MouseEvent& e) override;
    void mouseDrag(const pelorin::MouseEvent& e) override;
    void mouseUp(const pelorin::MouseEvent& e) override;
    void mouseDoubleClick(const pelorin::MouseEvent& e) override;
    void paint(pelorin::Graphics& g) override;
    void refresh() override { repaint(); }
    int rowHeight() const override { return 232; }

private:
    Curve& edited(CurveSet& set) const;
};

} // namespace lirvo::effectrows
