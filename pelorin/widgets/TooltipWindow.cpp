/*
 * Polls the mouse on a timer and shows the tip of the component the pointer rests on in a small
 * desktop window. Each poll compares the pointer with the last recorded component and position. A
 * change records the new state and hides a visible tip, while a still pointer lets the wait run
 * until displayTip is called. Hiding stamps a time that shortens the wait for the next tip.
 * Placing and drawing the tip are left to the look-and-feel.
 */
#include "pelorin/widgets/TooltipWindow.h"

#include "pelorin/widgets/WidgetsLookAndFeel.h"

#include "pelorin/core/Time.h"
#include "pelorin/gui/ComponentPeer.h"
#include "pelorin/gui/LookAndFeel.h"
#include "pelorin/gui/ModalComponentManager.h"
#include "pelorin/gui/NativeDesktop.h"
#include "pelorin/widgets/TooltipClient.h"

#include <cmath>

namespace pelorin {

TooltipWindow::TooltipWindow(Component* parent, int millisecondsBeforeTipAppears)
    : Component("tooltip"), parent_(parent), millisecondsBeforeTipAppears_(millisecondsBeforeTipAppears)
{
    WidgetsLookAndFeel::installAsDefaultDrawing();
    setInterceptsMouseClicks(false, false);
    setAlwaysOnTop(true);
    startTimer(pollMs);
}

TooltipWindow::~TooltipWindow()
{
    stopTimer();
    if (isOnDesktop())
        removeFromDesktop();
}

void TooltipWindow::hideTip(double now)
{
    setVisible(false);
    tipShowing_.clear();
    lastHideTime_ = now;
}

void TooltipWindow::timerCallback()
{
    MouseTracker& tracker = MouseTracker::getInstance();
    Component* under = tracker.componentUnderMouse.getComponent();
    // With a live parent, a component in another top-level window counts as none, so this window
    // shows no tips for it.
    if (Component* p = parent_.getComponent(); p != nullptr && under != nullptr && under != p
        && under->getTopLevelComponent() != p->getTopLevelComponent())
        under = nullptr;
    const Point<float> m = tracker.lastScreenPosition;
    const double now = secondsSinceStart();
    const float dx = m.x - lastMousePosition_.x, dy = m.y - lastMousePosition_.y;

    // The distance is taken from the last recorded position, which stays put while the pointer
    // rests, so slow drift adds up: steps of 1.5 pixels in one direction give 1.5, 3 and then 4.5,
    // and the third counts as a move.
    if (under == lastComponentUnderMouse_ && std::sqrt(dx * dx + dy * dy) <= stillDistance) {
        if (tracker.componentHoldingButton.getComponent() != nullptr) {
            if (isVisible())
                hideTip(now);
            return;
        }
        if (under == nullptr || isVisible())
            return;
        double wait = millisecondsBeforeTipAppears_ / 1000.0;
        // Only longer waits are cut: 0.7 s becomes 0.4 s within half a second of a tip hiding, but
        // a wait of 0.3 s stays as it is.
        if (now - lastHideTime_ < quickWindow && wait >= quickDelay)
            wait = quickDelay;
        if (now - lastMouseMoveTime_ < wait)
            return;
        for (Component* c = under; c != nullptr; c = c->getParentComponent()) {
            // The nearest TooltipClient going up the parents decides. If its text is empty the
            // search still ends, so an outer component's tip does not appear in its place.
            if (auto* client = dynamic_cast<TooltipClient*>(c)) {
                const std::string text = client->getTooltip();
                if (!text.empty())
                    displayTip({int(m.x), int(m.y) + belowPointer}, text);
                return;
            }
        }
        return;
    }
    lastComponentUnderMouse_ = under;
    lastMousePosition_ = m;
    lastMouseMoveTime_ = now;
    if (isVisible())
        hideTip(now);
}

void TooltipWindow::displayTip(Point<int> screenPosition, const std::string& text)
{
    if (text.empty())
        return;
    Component* reference = parent_.getComponent();
    if (reference == nullptr)
        reference = MouseTracker::getInstance().componentUnderMouse.getComponent();
    if (reference == nullptr)
        return;
    Component* top = reference->getTopLevelComponent();
    if (top == nullptr)
        return;
    tipShowing_ = text;
    // Temporary and mouse-ignoring; headless only when the reference window is headless itself.
    int flags = tipStyleFlags;
    if (const ComponentPeer* peer = top->getPeer())
        flags |= peer->getStyleFlags() & ComponentPeer::windowHasNoView;
    if (Component* p = getParentComponent())
        p->removeChildComponent(this);
    const Display* display = NativeDesktop::getInstance().findDisplayAt(screenPosition);
    const Rectangle<int> area = display != nullptr ? display->userArea : top->getScreenBounds();
    const Rectangle<int> bounds = getLookAndFeel().getTooltipBounds(text, screenPosition, area);
    // Flags are handed over only in addToDesktop, so a window opened with different ones has to be
    // closed and opened again.
    if (isOnDesktop() && getPeer()->getStyleFlags() != flags)
        removeFromDesktop();
    if (!isOnDesktop()) {
        setBounds(bounds); // the new window opens there
        addToDesktop(flags);
    }
    // On the desktop the component sits at (0, 0) and its window holds the place: the reused window is
    // moved to each tip, or it would stay where the first one showed.
    setBounds({0, 0, bounds.width, bounds.height});
    getPeer()->setScreenPosition({float(bounds.x), float(bounds.y)});
    setVisible(true);
    repaint();
}

void TooltipWindow::paint(Graphics& g) { getLookAndFeel().drawTooltip(g, tipShowing_, getWidth(), getHeight()); }

} // namespace pelorin
