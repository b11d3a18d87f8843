/*
 * Builds a form out of labelled lines of widgets and wires the widgets to edits on the clip. The
 * factories toggle, number and colour create a widget the row owns and return it, and addLine then
 * puts widgets on a line and widens the shared label column. Toggles make one undo step per click,
 * number fields keep a live edit open during a drag, and colours use a picker session. Each edit
 * finds the clip by id when it runs and does nothing if the clip is gone.
 */
#include "ui/effects/rows/FormRow.h"

#include "model/io/Translate.h"
#include "pelorin/graphics/Graphics.h"
#include "ui/effects/rows/ColourPickerSession.h"

#include <algorithm>
#include <cmath>

namespace lirvo::effectrows {

void FormRow::addLine(std::string label, std::vector<std::pair<pelorin::Component*, int>> widgets)
{
    Line line;
    line.label = std::move(label);
    const float shown = pelorin::Font(11.0f, false).getStringWidth(tr(line.label));
    // The column grows to the widest label so far, up to kWidestLabel. Labels needing 60 and then
    // 45 leave it at 60, so widgets line up across all lines.
    labelWidth = std::max(labelWidth, std::min(int(std::ceil(shown)) + kLabelGap, kWidestLabel));
    for (const auto& [widget, width] : widgets) {
        // The line keeps plain pointers, so the widgets must live as long as the row.
        line.widgets.push_back(widget);
        line.widths.push_back(width);
    }
    lines.push_back(std::move(line));
}

IconButton& FormRow::toggle(theme::Icon icon, const std::string& undoName, std::function<void(Clip&)> edit)
{
    auto& button = own(std::make_unique<IconButton>(icon, tr(undoName), nullptr));
    // The edit is passed on as a copy, so the button still has it for the next click.
    button.onClick = [this, undoName, edit = std::move(edit)] { apply(undoName, edit); };
    return button;
}

ValueField& FormRow::number(double minimum, double maximum, double step, int decimals, const std::string& undoName,
                            std::function<void(Clip&, double)> edit, std::string suffix)
{
    auto& field = own(std::make_unique<ValueField>());
    field.minimum = minimum;
    field.maximum = maximum;
    field.step = step;
    field.decimals = decimals;
    field.setSuffix(std::move(suffix));
    // The three handlers form one undo step: the live edit opens here, takes a new value on each
    // change and closes in onDragEnd.
    field.onDragStart = [this, undoName] { editor().beginLiveEdit(undoName); };
    field.onChange = [this, edit = std::move(edit)](double v) {
        // The field clamps what it is dragged to, but a typed text can still name no number at all.
        if (!std::isfinite(v))
            return;
        const std::int32_t id = panel.clipId;
        editor().updateLiveEdit([id, v, edit](Sequence& s) {
            if (Clip* c = s.findClip(id))
                edit(*c, v);
        });
    };
    field.onDragEnd = [this] { editor().endLiveEdit(); };
    return field;
}

ColourButton& FormRow::colour(const std::string& undoName, std::function<void(Clip&, std::uint32_t)> edit)
{
    auto& button = own(std::make_unique<ColourButton>(panel));
    // Both handlers share this session, and the closing one does not hold the row, so an open live
    // edit can end after the row is gone.
    auto session = std::make_shared<ColourPickerSession>(editor(), undoName);
    button.onChange = [this, session, edit = std::move(edit)](std::uint32_t c) {
        const std::int32_t id = panel.clipId;
        session->apply([id, c, edit](Sequence& s) {
            if (Clip* target = s.findClip(id))
                edit(*target, c);
        });
    };
    button.onPickerClosed = [session] { session->end(); };
    return button;
}

void FormRow::apply(const std::string& undoName, std::function<void(Clip&)> edit)
{
    // The id is read at the time of the click, not when the widget was made.
    const std::int32_t id = panel.clipId;
    editor().perform(undoName, [id, edit = std::move(edit)](Sequence& s) {
        if (Clip* c = s.findClip(id))
            edit(*c);
    });
}

void FormRow::resized()
{
    for (std::size_t i = 0; i < lines.size(); ++i) {
        // Lines are 26 apart: with a topOffset of 0 the third line starts at 54 and its widgets at
        // 55. The paint method repeats this formula, so the two must change together.
        const int y = topOffset + 2 + 26 * int(i);
        int x = widgetsX();
        for (std::size_t w = 0; w < lines[i].widgets.size(); ++w) {
            lines[i].widgets[w]->setBounds({x, y + 1, lines[i].widths[w], 22});
            // Leaves 6 pixels between neighbouring widgets.
            x += lines[i].widths[w] + 6;
        }
    }
}

void FormRow::paint(pelorin::Graphics& g)
{
    g.setColour(pelorin::Colour(0xFF8A8A8A));
    g.setFont(pelorin::Font(11.0f, false));
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const int y = topOffset + 2 + 26 * int(i);
        // Only a label wider than the widest column wraps onto a second line; none is cut.
        g.drawFittedText(tr(lines[i].label), {16, y, labelWidth, 24},
                         pelorin::Justification::left | pelorin::Justification::centredVertically, 2, 1.0f);
    }
    paintLane(g);
}

} // namespace lirvo::effectrows
