/*
 * Declares a row that is the Host of its own wheels: the public mouse handlers pass events in, and
 * the private overrides carry the resulting edits back to the panel. Geometry depends on the width
 * alone, so the row height, the hit areas and the drawing follow from the same numbers.
 */
#pragma once

#include "ui/colour/rows/Row.h"
#include "ui/widgets/grading/ColourWheels.h"

#include <cstdint>

namespace lirvo::colourrows {

// Shadows, midtones and highlights wheels of the clip's Color Wheels effect, each with a level bar.
class WheelsRow : public Row, private grading::ColourWheels::Host {
public:
    // Where the three wheels sit at a row width.
    struct Geometry {
        // Must stay declared before gap and radius, whose initialisers read it.
        float size = 56.0f; // the wheel's diameter d
        float gap = 0.0f;
        float radius = 28.0f;
        explicit Geometry(float w);
        float left(int wheel) const { return gap + float(wheel) * (size + gap); }
        pelorin::Point<float> centre(int wheel) const { return {left(wheel) + radius, 22.0f + radius}; }
        float levelLength() const { return size - 8.0f; }
        bool hitsLevel(int wheel, pelorin::Point<float> p) const;
        grading::ColourWheels::Layout wheels() const;
    };

    WheelsRow(TintaraPanel* owner, std::string rowName);
    ~WheelsRow() override;

    grading::ColourWheels wheels;

    void mouseDown(const pelorin::MouseEvent& e) override;
    void mouseDrag(const pelorin::MouseEvent& e) override;
    void mouseUp(const pelorin::MouseEvent& e) override;
    void mouseDoubleClick(const pelorin::MouseEvent& e) override;
    void paint(pelorin::Graphics& g) override;
    // The 58 px are 22 above the wheel and 36 below it for bar and text. The size is truncated
    // first: 85.33 gives 143.
    int rowHeight() const override { return int(Geometry{float(getWidth())}.size) + 58; }

    // Index of the bar being dragged, 0 to 2, or -1 for none; levelStartValue has meaning only
    // while it is not -1.
    std::int32_t dragLevel = -1;
    double levelStartValue = 0.0;

private:
    std::optional<std::pair<double, double>> wheelValue(int wheel) const override;
    void beginWheel(int wheel) override;
    void setWheel(int wheel, double hue, double amount) override;
    bool endWheel() override;
    void resetWheel(int wheel, std::optional<grading::ColourWheels::Fold> fold) override;
    std::int64_t historyMark() const override;
    void repaint() override { Component::repaint(); }
};

} // namespace lirvo::colourrows
