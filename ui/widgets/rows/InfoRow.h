#pragma once

#include "ui/widgets/rows/PanelRow.h"

#include <functional>

namespace lirvo::rows {

// A grey hint or status line of one line, shortened with an ellipsis, or wrapped onto as many lines as its
// width needs; its text is asked for at every paint and layout, already translated. A release anywhere on
// it runs its click action, when it has one.
class InfoRow : public PanelRow {
public:
    struct Look {
        int height = 36;
        bool hiddenWhenEmpty = false; // no room at all while the text is empty
        bool wraps = false;           // the row grows to the lines its width needs (set the width first)
    };

    InfoRow(std::string rowName, std::function<std::string()> textFunction, Look look);
    ~InfoRow() override;

    std::function<std::string()> text;
    Look look;
    std::function<void()> onClick; // may be empty: clicks do nothing

    // Where the text lies in the row.
    virtual pelorin::Rectangle<float> textBox() const;

    void mouseUp(const pelorin::MouseEvent& e) override;
    void paint(pelorin::Graphics& g) override;
    int rowHeight() const override;

private:
    // The lines the text takes at the text box's width; kept for the last text, width and font, since a
    // panel's layout asks on every resize and the paint asks again.
    int lineCount(const std::string& shown) const;

    mutable std::string countedText_;
    mutable float countedWidth_ = -1.0f;
    mutable float countedFontHeight_ = -1.0f;
    mutable int countedLines_ = 1;
};

} // namespace lirvo::rows
