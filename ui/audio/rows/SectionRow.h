#pragma once

#include "ui/audio/rows/Row.h"

#include <functional>

namespace lirvo::soundrows {

// A section title with an optional action button at its right end.
class SectionRow : public Row {
public:
    explicit SectionRow(std::string title);
    ~SectionRow() override;

    std::string actionText;       // English; translated when painted
    std::function<void()> action; // the button shows only while this is set

    // The action button's box in a row of width w.
    static pelorin::Rectangle<float> actionBox(float w) { return {w - 112.0f, 5.0f, 104.0f, 18.0f}; }

    void mouseUp(const pelorin::MouseEvent& e) override;
    void paint(pelorin::Graphics& g) override;
    int rowHeight() const override { return 28; }
};

} // namespace lirvo::soundrows
