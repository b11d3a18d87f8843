#pragma once

#include "pelorin/gui/Component.h"
#include "pelorin/widgets/TooltipClient.h"
#include "ui/widgets/Icons.h"

#include <functional>
#include <string>

namespace lirvo {

// A square button showing one icon, with a tooltip and an optional lit state that owners set directly
// (and then repaint), as the snapping button follows the editor's flag.
class IconButton : public pelorin::Component, public pelorin::SettableTooltipClient {
public:
    IconButton(theme::Icon icon, const std::string& tooltip, std::function<void()> onClick);

    std::function<void()> onClick;
    theme::Icon icon;
    bool active = false;
    bool showBackground = true;
    pelorin::Colour colour {0xFFC8C8C8};
    pelorin::Colour activeColour {0xFF2D8CEB};

    // The names some panels use for the lit state and the background.
    bool& highlighted = active;
    bool& drawsBackground = showBackground;

    void mouseEnter(const pelorin::MouseEvent&) override { repaint(); }
    void mouseExit(const pelorin::MouseEvent&) override { repaint(); }
    void mouseDown(const pelorin::MouseEvent&) override { repaint(); }
    void mouseUp(const pelorin::MouseEvent& e) override;
    void paint(pelorin::Graphics& g) override;
};

// The hover (or, while pressed, the darker pressed) background of an icon button of size w x h.
void paintIconButtonBackground(pelorin::Graphics& g, float width, float height, bool pressed);

} // namespace lirvo
