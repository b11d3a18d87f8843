#pragma once

#include "ui/effects/rows/Row.h"

#include <functional>
#include <string>

namespace lirvo::effectrows {

// A line of hint or status text, optionally clickable.
class InfoRow : public Row {
public:
    InfoRow(EffectControlsPanel& owner, std::string shownText, std::function<void()> clickAction = {})
        : Row(owner), text(std::move(shownText)), onClick(std::move(clickAction))
    {
    }

    std::string text; // already translated
    std::function<void()> onClick;

    void paint(pelorin::Graphics& g) override;
    void mouseUp(const pelorin::MouseEvent&) override
    {
        if (onClick)
            onClick();
    }
};

} // namespace lirvo::effectrows
