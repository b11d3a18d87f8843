#pragma once

#include "pelorin/widgets/ComboBox.h"
#include "ui/effects/rows/Row.h"

namespace lirvo::effectrows {

// Applies one of the animation presets (fades, slide, pop) to the clip as keys, one undo step each; the
// list goes back to its placeholder so the same preset can be applied again.
class AnimationRow : public Row {
public:
    explicit AnimationRow(EffectControlsPanel& panel);

    pelorin::ComboBox presetBox;

    int rowHeight() const override { return 30; }
    void paint(pelorin::Graphics& g) override;
    void resized() override;

private:
    void applyChosenPreset();
};

} // namespace lirvo::effectrows
