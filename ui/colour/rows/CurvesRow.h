#pragma once

#include "ui/colour/rows/Row.h"

#include <cstdint>

namespace lirvo::colourrows {

// The four tone curves of the clip's RGB Curves effect, edited point by point; the curves are read from
// the panel at every gesture and paint.
class CurvesRow : public Row {
public:
    CurvesRow(TintaraPanel* owner, std::string rowName);
    ~CurvesRow() override;

    // The graph's side and left edge at a row width.
    static int graphSize(float w);
    static float graphLeft(float w) { return (w - float(graphSize(w))) / 2.0f; }
    // The point of the edited curve within 8 px of p, or -1.
    std::int32_t pointAt(pelorin::Point<float> p) const;

    void mouseDown(const pelorin::MouseEvent& e) override;
    void mouseDrag(const pelorin::MouseEvent& e) override;
    void mouseUp(const pelorin::MouseEvent& e) override;
    void mouseDoubleClick(const pelorin::MouseEvent& e) override;
    void paint(pelorin::Graphics& g) override;
    int rowHeight() const override { return graphSize(float(getWidth())) + 40; }

    std::int32_t channel = 0; // 0 master, 1 red, 2 green, 3 blue
    std::int32_t dragPoint = -1;
};

} // namespace lirvo::colourrows
