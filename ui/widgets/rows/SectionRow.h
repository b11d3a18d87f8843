#pragma once

#include "ui/widgets/rows/PanelRow.h"

#include <functional>

namespace lirvo::rows {

// A section title across the row, with an action button at its right end while it has an action, and a
// fold triangle when the panel gives it a fold to keep.
class SectionRow : public PanelRow {
public:
    explicit SectionRow(std::string title);
    ~SectionRow() override;

    std::string actionText = "Reset";  // English; translated when painted
    std::function<void()> action;      // the button shows only while this is set
    float actionWidth = 44.0f;         // of the button
    // The section's fold, kept by the panel; null for a section that does not fold. A release on the
    // row outside the button folds or unfolds it and then calls `onToggle`, which may rebuild the panel
    // only later, never inside.
    bool* collapsed = nullptr;
    std::function<void()> onToggle;

    // The action button's box in a row of width w.
    pelorin::Rectangle<float> actionBox(float w) const { return {w - 8.0f - actionWidth, 5.0f, actionWidth, 18.0f}; }

    void mouseUp(const pelorin::MouseEvent& e) override;
    void paint(pelorin::Graphics& g) override;
    int rowHeight() const override { return 28; }
};

} // namespace lirvo::rows
