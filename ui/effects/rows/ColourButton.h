#pragma once

#include "pelorin/gui/Component.h"

#include <cstdint>
#include <functional>

namespace lirvo {
class EffectControlsPanel;
}

namespace lirvo::effectrows {

// A colour swatch; a click opens a colour picker beside it whose changes it reports.
class ColourButton : public pelorin::Component {
public:
    explicit ColourButton(EffectControlsPanel& panel) : panel_(panel) {}

    std::uint32_t colour = 0xFFFFFFFF;
    std::function<void(std::uint32_t)> onChange;
    // Runs when the picker closes, also after the button is gone.
    std::function<void()> onPickerClosed;
    // The picker's selector flags: 14 shows the alpha slider.
    int selectorFlags = 14;

    void paint(pelorin::Graphics& g) override;
    void mouseUp(const pelorin::MouseEvent& e) override;

private:
    EffectControlsPanel& panel_;
};

} // namespace lirvo::effectrows
