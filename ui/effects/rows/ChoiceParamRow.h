#pragma once

#include "model/catalogue/EffectCatalogue.h"
#include "pelorin/widgets/ComboBox.h"
#include "ui/effects/rows/ColourButton.h"
#include "ui/effects/rows/ColourPickerSession.h"
#include "ui/effects/rows/Row.h"

#include <memory>

namespace lirvo::effectrows {

// A parameter that is a choice (a list) or a colour (a swatch). It sets the static value and drops keys.
class ChoiceParamRow : public Row {
public:
    ChoiceParamRow(EffectControlsPanel& panel, int effectIndex, int paramIndex);

    const int effectIndex;
    const int paramIndex;
    pelorin::ComboBox comboBox;
    ColourButton colourButton;

    // The list id a stored choice selects: the rounded index + 1, or 0 (no item) for a value that names
    // no index at all.
    static int itemIdForValue(double value);

    void set(double value);
    void refresh() override;
    void paint(pelorin::Graphics& g) override;
    void resized() override;

private:
    const Param* param() const;
    const ParamInfo* descriptor() const;
    std::shared_ptr<ColourPickerSession> session;
};

} // namespace lirvo::effectrows
