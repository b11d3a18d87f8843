#pragma once

#include "ui/effects/rows/Row.h"
#include "ui/widgets/IconButton.h"

namespace lirvo::effectrows {

// The buttons that create a mask: an ellipse, a four-point shape, or one drawn with the pen on the
// program monitor; for the whole clip (-1) or attached to the effect above.
class MaskToolsRow : public Row {
public:
    MaskToolsRow(EffectControlsPanel& panel, int effectIndex);

    const int effectIndex;
    IconButton ellipseButton;
    IconButton polygonButton;
    IconButton penButton;

    void paint(pelorin::Graphics& g) override;
    void resized() override;
};

} // namespace lirvo::effectrows
