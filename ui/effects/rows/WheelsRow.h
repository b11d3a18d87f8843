#pragma once

#include "pelorin/graphics/Point.h"
#include "ui/effects/rows/Row.h"
#include "ui/widgets/grading/ColourWheels.h"

#include <cstdint>

namespace lirvo::effectrows {

// The shadows, midtones and highlights wheels of a Color Wheels effect, written at the clip frame of the
// playhead when the gesture began (a keyed hue or amount gets a key there).
class WheelsRow : public Row, private grading::ColourWheels::Host {
public:
    WheelsRow(EffectControlsPanel& panel, int effectIndex);

    const int effectIndex;
    grading::ColourWheels wheels;
    std::int64_t dragFrame = 0;

    // The wheels' side for a controls column this wide.
    static float wheelSize(int controlsWidth);
    float wheelSize() const { return wheelSize(panel.controlsWidth()); }
    grading::ColourWheels::Layout layout() const;
    pelorin::Point<float> centre(int wheel) const;

    void mouseDown(const pelorin::MouseEvent& e) override { wheels.mouseDown(layout(), e); }
    void mouseDrag(const pelorin::MouseEvent& e) override { wheels.mouseDrag(layout(), e); }
    void mouseUp(const pelorin::MouseEvent&) override { wheels.mouseUp(); }
    void mouseDoubleClick(const pelorin::MouseEvent& e) override { wheels.mouseDoubleClick(layout(), e); }
    void paint(pelorin::Graphics& g) override;
    void refresh() override { repaint(); }
    int rowHeight() const override { return 128; }

private:
    std::optional<std::pair<double, double>> wheelValue(int wheel) const override;
    bool wheelsShown() const override;
    void beginWheel(int wheel) override;
    void setWheel(int wheel, double hue, double amount) override;
    bool endWheel() override;
    void resetWheel(int wheel, std::optional<grading::ColourWheels::Fold> fold) override;
    std::int64_t historyMark() const override { return editor().changeCount; }
    void repaint() override { Component::repaint(); }
    // Writes a wheel's amount, and its hue unless none is given, at `dragFrame`.
    Editor::Edit wheelEdit(int wheel, std::optional<double> hue, double amount) const;
    std::int64_t clipFrame() const;
};

} // namespace lirvo::effectrows
