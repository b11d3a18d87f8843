#pragma once

#include "pelorin/graphics/Point.h"
#include "ui/effects/rows/Row.h"

#include <cstdint>

namespace lirvo::effectrows {

// The shadows, midtones and highlights wheels of a Color Wheels effect: dragging sets a wheel's hue (the
// angle, clockwise from 12 o'clock) and amount (the distance), double-click resets the amount.
class WheelsRow : public Row {
public:
    WheelsRow(EffectControlsPanel& panel, int effectIndex);

    const int effectIndex;
    int dragWheel = -1;
    std::int64_t dragFrame = 0;

    // The wheels' side for a controls column this wide.
    static float wheelSize(int controlsWidth);
    float wheelSize() const { return wheelSize(panel.controlsWidth()); }
    pelorin::Point<float> centre(int wheel) const;
    // The wheel whose square holds p, or -1.
    int wheelAt(pelorin::Point<float> p) const;
    void setFrom(pelorin::Point<float> p, bool reset);

    void mouseDown(const pelorin::MouseEvent& e) override;
    void mouseDrag(const pelorin::MouseEvent& e) override;
    void mouseUp(const pelorin::MouseEvent& e) override;
    void mouseDoubleClick(const pelorin::MouseEvent& e) override;
    void paint(pelorin::Graphics& g) override;
    void refresh() override { repaint(); }
    int rowHeight() const override { return 128; }

private:
    std::int64_t clipFrame() const;
};

} // namespace lirvo::effectrows
