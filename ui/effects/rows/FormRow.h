#pragma once

#include "ui/effects/rows/ColourButton.h"
#include "ui/effects/rows/Row.h"
#include "ui/widgets/IconButton.h"
#include "ui/widgets/ValueField.h"

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace lirvo::effectrows {

// A row of labelled lines of widgets: a label at x 16, the widgets after the label column, 26 px a line.
class FormRow : public Row {
public:
    using Row::Row;

    struct Line {
        std::string label; // English; translated when painted
        std::vector<pelorin::Component*> widgets;
        std::vector<int> widths;
    };

    std::vector<Line> lines;
    // As wide as the widest translated label and a gap before the widgets, at least 78 px: a label that
    // needs more than kWidestLabel wraps instead of pushing the widgets out of the column.
    int labelWidth = kNarrowestLabel;
    static constexpr int kNarrowestLabel = 78;
    static constexpr int kLabelGap = 8;
    static constexpr int kWidestLabel = 150;
    int widgetsX() const { return 16 + labelWidth + 2; }
    std::vector<std::unique_ptr<pelorin::Component>> owned;
    int topOffset = 0;

    template <typename W>
    W& own(std::unique_ptr<W> widget)
    {
        W& ref = *widget;
        addAndMakeVisible(ref, -1);
        owned.push_back(std::move(widget));
        return ref;
    }
    void addLine(std::string label, std::vector<std::pair<pelorin::Component*, int>> widgets);

    // A button whose click is one undo step of `edit` on the shown clip.
    IconButton& toggle(theme::Icon icon, const std::string& undoName, std::function<void(Clip&)> edit);
    // A number whose drag or typed value is one live edit of `edit` on the shown clip.
    ValueField& number(double minimum, double maximum, double step, int decimals, const std::string& undoName,
                       std::function<void(Clip&, double)> edit, std::string suffix = {});
    // A swatch whose picker session is one undo step of `edit` on the shown clip.
    ColourButton& colour(const std::string& undoName, std::function<void(Clip&, std::uint32_t)> edit);
    // One undo step of `edit` on the clip the panel shows now.
    void apply(const std::string& undoName, std::function<void(Clip&)> edit);

    int rowHeight() const override { return topOffset + 26 * int(lines.size()) + 8; }
    void paint(pelorin::Graphics& g) override;
    void resized() override;
};

} // namespace lirvo::effectrows
