/*
 * Edits one effect parameter through either a combo box or a colour swatch, chosen once in the
 * constructor by whether the catalogue entry has a choice list. Both widgets report to set, which
 * drops the keys and stores the value as a double; refresh carries the stored value back to the
 * widget. The row keeps indices instead of pointers, so param and descriptor look everything up
 * again on each call and give null once the clip or effect is gone. A list choice is its own undo
 * step, while the colours of one open picker share a step through the session.
 */
#include "ui/effects/rows/ChoiceParamRow.h"

#include "base/UndoNames.h"
#include "model/catalogue/EffectCatalogue.h"
#include "model/io/Translate.h"
#include "pelorin/graphics/Graphics.h"
#include "pelorin/widgets/NotificationType.h"
#include "render/EffectValues.h"
#include "ui/effects/rows/ParamRow.h"

#include <climits>
#include <cmath>

namespace lirvo::effectrows {

namespace {

// Keeps empty pieces, since a piece's position is the value that gets stored: "a||b" gives three
// items and "b" stays index 2. An empty text gives one empty item.
std::vector<std::string> splitChoices(std::string_view text)
{
    std::vector<std::string> pieces;
    std::size_t start = 0;
    while (true) {
        const std::size_t bar = text.find('|', start);
        pieces.emplace_back(text.substr(start, bar == std::string_view::npos ? std::string_view::npos : bar - start));
        if (bar == std::string_view::npos)
            return pieces;
        start = bar + 1;
    }
}

} // namespace

ChoiceParamRow::ChoiceParamRow(EffectControlsPanel& owner, int effect, int paramIdx)
    : Row(owner), effectIndex(effect), paramIndex(paramIdx), colourButton(owner)
{
    const ParamInfo* info = descriptor();
    if (info != nullptr && info->choices) {
        // The stored value is the item's index, so the items can read in the interface language.
        std::vector<std::string> items = splitChoices(*info->choices);
        for (std::string& item : items)
            item = tr(item);
        comboBox.addItemList(items, 1);
        // Undoes the + 1 of itemIdForValue: the first item has id 1 and is stored as 0.
        comboBox.onChange = [this] { set(double(comboBox.getSelectedId() - 1)); };
        addAndMakeVisible(comboBox);
    } else {
        session = std::make_shared<ColourPickerSession>(editor(),
                                                        undoName(undo_format::changeParameter, info ? info->name : std::string_view {}));
        colourButton.onChange = [this](std::uint32_t c) { set(double(c)); };
        // The handler holds its own share of the session and not the row, so the live edit can
        // still be ended after the row is destroyed.
        colourButton.onPickerClosed = [s = session] { s->end(); };
        addAndMakeVisible(colourButton);
    }
}

const Param* ChoiceParamRow::param() const
{
    const Clip* c = clip();
    if (c == nullptr || effectIndex < 0 || std::size_t(effectIndex) >= c->effects.size())
        return nullptr;
    const Effect& e = c->effects[std::size_t(effectIndex)];
    // The index must fit both the clip's own parameter list and the catalogue's, as the two can
    // differ in length.
    if (paramIndex < 0 || std::size_t(paramIndex) >= e.params.size()
        || std::size_t(paramIndex) >= effectInfo(e.type).params.size())
        return nullptr;
    return &e.params[std::size_t(paramIndex)];
}

const ParamInfo* ChoiceParamRow::descriptor() const
{
    const Clip* c = clip();
    if (c == nullptr || effectIndex < 0 || std::size_t(effectIndex) >= c->effects.size())
        return nullptr;
    const auto& params = effectInfo(c->effects[std::size_t(effectIndex)].type).params;
    return paramIndex >= 0 && std::size_t(paramIndex) < params.size() ? &params[std::size_t(paramIndex)] : nullptr;
}

int ChoiceParamRow::itemIdForValue(double value)
{
    // A value from a file or an agent may be anything; outside int it names no item.
    if (!std::isfinite(value))
        return 0;
    const double index = std::round(value);
    // INT_MAX itself is refused because the + 1 below would overflow. Otherwise 1.6 rounds to 2
    // and gives id 3, while -0.4 rounds to zero and gives id 1.
    if (index < 0.0 || index >= double(INT_MAX))
        return 0;
    return int(index) + 1;
}

void ChoiceParamRow::set(double value)
{
    const Param* p = param();
    const ParamInfo* info = descriptor();
    // A value equal to the stored one ends here, so it adds no undo step.
    if (p == nullptr || info == nullptr || !std::isfinite(value) || value == p->value)
        return;
    const std::int32_t id = panel.clipId;
    const int ei = effectIndex, pi = paramIndex;
    // clip() needs no null check here, because param() above has already found this effect in it.
    const EffectType type = clip()->effects[std::size_t(effectIndex)].type;
    // The edit captures plain values and finds its target again in the sequence it is given, so it
    // holds no pointer into the clip.
    auto edit = [=](Sequence& s) {
        if (Param* target = findParam(s, id, ei, type, pi)) {
            target->keys.clear();
            target->value = value;
        }
    };
    if (info->colour && session)
        session->apply(edit);
    else
        editor().perform(undoName(undo_format::changeParameter, info->name), edit);
}

void ChoiceParamRow::refresh()
{
    const Param* p = param();
    const ParamInfo* info = descriptor();
    if (p == nullptr || info == nullptr)
        return;
    if (info->choices) {
        // Set without notification, otherwise showing a value would come back through onChange as
        // an edit.
        comboBox.setSelectedId(itemIdForValue(p->value), pelorin::dontSendNotification);
    } else {
        colourButton.colour = colourFromDouble(p->value, colourFromDouble(info->defaultValue, 0xFFFFFFFF));
        colourButton.repaint();
    }
}

void ChoiceParamRow::resized()
{
    const int cw = panel.controlsWidth();
    // The widgets start at half the controls column but never left of 150: a column of 400 gives b
    // = 200 and a box 190 wide, one of 200 gives b = 150 and the minimum width of 80.
    const int b = std::max(cw / 2, 150);
    comboBox.setBounds({b, 2, std::max(cw - b - 10, 80), 20});
    colourButton.setBounds({b, 0, 44, 24});
}

void ChoiceParamRow::paint(pelorin::Graphics& g)
{
    if (const ParamInfo* info = descriptor(); info != nullptr && param() != nullptr) {
        const int half = panel.controlsWidth() / 2;
        g.setColour(pelorin::Colour(0xFFC8C8C8));
        g.setFont(pelorin::Font(12.0f, false));
        // Starting at 38 with a width of b - 40, the name ends 2 pixels before the widget that
        // resized places at b.
        g.drawText(tr(info->name), {38.0f, 0.0f, float(std::max(half, 150) - 40), float(getHeight())},
                   pelorin::Justification::left | pelorin::Justification::centredVertically, true);
    }
    paintLane(g);
}

} // namespace lirvo::effectrows
