#pragma once

#include "ui/effects/EffectControlsPanel.h"
#include "ui/widgets/rows/InfoRow.h"

#include <functional>
#include <string>

namespace lirvo::effectrows {

// A line of hint or status text in the controls column, optionally clickable, with the row's lane beside it.
class InfoRow : public rows::InfoRow {
public:
    InfoRow(EffectControlsPanel& owner, std::string shownText, std::function<void()> clickAction = {});

    EffectControlsPanel& panel;

    pelorin::Rectangle<float> textBox() const override;
    void paint(pelorin::Graphics& g) override;
};

} // namespace lirvo::effectrows
