#pragma once

#include "pelorin/gui/Component.h"

#include <functional>
#include <string>

namespace lirvo {

// A flat text button of the program's own look; the primary one is the blue call to action. It takes no
// keyboard focus, so clicking it leaves the focus where the user was typing.
class FlatButton : public pelorin::Component {
public:
    FlatButton(std::string text, std::function<void()> onClick, bool primary = false);

    std::string text;
    std::function<void()> onClick;
    bool primary = false;

    void setText(std::string newText);
    void setPrimary(bool shouldBePrimary);

    void mouseEnter(const pelorin::MouseEvent&) override { repaint(); }
    void mouseExit(const pelorin::MouseEvent&) override { repaint(); }
    void enablementChanged() override { repaint(); }
    void mouseUp(const pelorin::MouseEvent& e) override;
    void paint(pelorin::Graphics& g) override;
};

// Whether a release at the event's integer position lies inside the component: the clicks of the flat and
// icon buttons count only there.
bool releasedInside(const pelorin::Component& c, const pelorin::MouseEvent& e);

} // namespace lirvo
