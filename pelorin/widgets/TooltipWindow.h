#pragma once

#include "pelorin/core/Timer.h"
#include "pelorin/gui/Component.h"

#include <string>

namespace pelorin {

// The one floating window that shows the tooltip of the component the mouse rests on.
class TooltipWindow : public Component, private Timer {
public:
    static constexpr int pollMs = 100;
    static constexpr float stillDistance = 4.0f;   // pixels the pointer may wander and still rest
    static constexpr double quickDelay = 0.4;      // seconds, moving from one tool to the next
    static constexpr double quickWindow = 0.5;     // seconds after a tip hid
    static constexpr int belowPointer = 18;        // pixels from the pointer to the tip's top
    static constexpr int tipStyleFlags = 6;        // temporary, ignores the mouse

    explicit TooltipWindow(Component* parent = nullptr, int millisecondsBeforeTipAppears = 700);
    ~TooltipWindow() override;

    void displayTip(Point<int> screenPosition, const std::string& text);
    const std::string& getTipShowing() const { return tipShowing_; }

    void paint(Graphics& g) override;
    // One poll; public so that tests can drive it under a settable clock.
    void timerCallback() override;

private:
    void hideTip(double now);

    SafePointer parent_;
    int millisecondsBeforeTipAppears_;
    std::string tipShowing_;
    const Component* lastComponentUnderMouse_ = nullptr;
    Point<float> lastMousePosition_;
    double lastMouseMoveTime_ = 0;
    double lastHideTime_ = -1.0e9;
};

} // namespace pelorin
