#pragma once

#include "ui/colour/rows/Row.h"

#include <functional>

namespace lirvo::colourrows {

// A foldable section header, with a "Reset" button while it has a reset function.
class SectionRow : public Row {
public:
    SectionRow(TintaraPanel* owner, std::string title, std::function<void()> reset);
    ~SectionRow() override;

    static pelorin::Rectangle<float> resetBox(float width) { return {width - 52.0f, 5.0f, 44.0f, 18.0f}; }

    void mouseUp(const pelorin::MouseEvent& e) override;
    void paint(pelorin::Graphics& g) override;
    int rowHeight() const override { return 28; }

    std::function<void()> onReset;
    // Called after the section folded or unfolded; it may rebuild the panel only later, never inside.
    std::function<void()> onToggle;
};

} // namespace lirvo::colourrows
