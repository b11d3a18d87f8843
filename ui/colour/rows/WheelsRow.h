#pragma once

#include "pelorin/graphics/Image.h"
#include "ui/colour/rows/Row.h"

#include <cstdint>

namespace lirvo::colourrows {

// Shadows, midtones and highlights wheels of the clip's Color Wheels effect, each with a level bar.
class WheelsRow : public Row {
public:
    // Where the three wheels sit at a row width.
    struct Geometry {
        float size = 56.0f; // the wheel's diameter d
        float gap = 0.0f;
        float radius = 28.0f;
        explicit Geometry(float w);
        float left(int wheel) const { return gap + float(wheel) * (size + gap); }
        pelorin::Point<float> centre(int wheel) const { return {left(wheel) + radius, 22.0f + radius}; }
        bool hitsWheel(int wheel, pelorin::Point<float> p) const;
        float levelLength() const { return size - 8.0f; }
        bool hitsLevel(int wheel, pelorin::Point<float> p) const;
    };

    WheelsRow(TintaraPanel* owner, std::string rowName);
    ~WheelsRow() override;

    // Sets hue and amount of wheel i from the pointer; a starting press first opens the live edit.
    void setWheel(int wheel, pelorin::Point<float> p, bool starting);

    void mouseDown(const pelorin::MouseEvent& e) override;
    void mouseDrag(const pelorin::MouseEvent& e) override;
    void mouseUp(const pelorin::MouseEvent& e) override;
    void mouseDoubleClick(const pelorin::MouseEvent& e) override;
    void paint(pelorin::Graphics& g) override;
    int rowHeight() const override { return int(Geometry{float(getWidth())}.size) + 58; }

    std::int32_t dragWheel = -1;
    std::int32_t dragLevel = -1;
    double levelStartValue = 0.0;

private:
    // The colour disc depends only on the wheel size; drawing its 720 slices per wheel on every repaint
    // cost more than the rest of the panel together.
    const pelorin::Image& disc(float size) const;
    mutable pelorin::Image disc_;
    mutable float discSize_ = -1.0f;
};

} // namespace lirvo::colourrows
