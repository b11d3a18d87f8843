#pragma once

#include "ui/widgets/rows/PanelRow.h"

#include <cstdint>
#include <functional>

namespace lirvo::rows {

// A section title across the row, with an action button at its right end while it has an action, and a
// fold triangle when the panel gives it a fold to keep. It heads a group of rows.
class SectionRow : public PanelRow {
public:
    // How the title bar is drawn; the side panels keep the defaults.
    struct Look {
        int height = 28;
        std::uint32_t fill = 0xff26282d;
        float fillInset = 1.0f; // bare lines above and below the fill
        std::uint32_t titleColour = 0xffc8c8c8;
        float titleHeight = 12.0f; // of the bold font
        float titleX = 12.0f;      // 10 px further with a fold triangle
        // Whether the title stops before the action button's place, or runs to the row's end.
        bool titleSparesButton = true;
    };

    explicit SectionRow(std::string title);
    SectionRow(std::string title, Look rowLook);
    ~SectionRow() override;

    Look look;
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
    int rowHeight() const override { return look.height; }
    bool isHeader() const override { return true; }
};

} // namespace lirvo::rows
