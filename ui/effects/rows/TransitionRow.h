#pragma once

#include "model/records/Transition.h"
#include "pelorin/widgets/Button.h"
#include "pelorin/widgets/ComboBox.h"
#include "ui/effects/rows/FormRow.h"

#include <vector>

namespace lirvo::effectrows {

// The selected transition: its type, its duration, where it sits at the cut, and its removal.
class TransitionRow : public FormRow {
public:
    explicit TransitionRow(EffectControlsPanel& panel);

    pelorin::ComboBox typeBox;
    ValueField* durationField = nullptr;
    std::vector<TransitionType> types;
    pelorin::TextButton removeButton;

    // "Start at Cut", "Center at Cut" or "End at Cut" (English), or empty without a selection.
    std::string alignmentText() const;

    // The duration in seconds beside the field ("2.00 s"), or empty without a transition.
    std::string secondsText() const;

    void refresh() override;
    void paint(pelorin::Graphics& g) override;
};

} // namespace lirvo::effectrows
