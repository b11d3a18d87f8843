#pragma once

#include "pelorin/widgets/ComboBox.h"
#include "ui/effects/rows/Row.h"

namespace lirvo::effectrows {

// Applies one of the animation presets (fades, slide, pop) to the clip as keys, one undo step each; the
// list goes back to its placeholder so the same preset can be applied again.
class AnimationRow : public Row {
public:
    // The box stands after the row's label, and no further left than `alignTo`, where the widgets of the
    // form rows above it start.
    explicit AnimationRow(EffectControlsPanel& panel, int alignTo = 0);

    pelorin::ComboBox presetBox;
    const int boxX;

    int rowHeight() const override { return 30; }
    void paint(pelorin::Graphics& g) override;
    void resized() override;

private:
    void applyChosenPreset();
};

} // namespace lirvo::effectrows
