/*
 * Carries a mouse event's positions between component spaces and answers accessibility queries
 * from the component's own properties. An event stores its positions relative to one component, so
 * the screen getters convert through that component, and a relative copy converts both the current
 * and the mouse-down position. The event itself stays unchanged.
 */
#include "pelorin/gui/MouseEvent.h"

#include "pelorin/graphics/Rectangle.h"
#include "pelorin/gui/Component.h"

#include <cmath>

namespace pelorin {

MouseEvent::MouseEvent(Point<float> pos, ModifierKeys modifiers, Component* eventComp, Component* originator,
                       double time, Point<float> downPos, double downTime, int clicks, bool dragged)
    : position(pos), x(floatToIntClamped(pos.x)), y(floatToIntClamped(pos.y)), mods(modifiers),
      eventComponent(eventComp), originatingComponent(originator), eventTime(time), mouseDownPosition(downPos),
      mouseDownTime(downTime), numberOfClicks(clicks), mouseWasDragged(dragged)
{
}

float MouseEvent::getDistanceFromDragStart() const
{
    // Straight-line distance, not the path travelled: from (10, 10) to (13, 14) gives 3 and 4,
    // hence 5.
    const float dx = position.x - mouseDownPosition.x;
    const float dy = position.y - mouseDownPosition.y;
    return std::sqrt(dx * dx + dy * dy);
}

Point<float> MouseEvent::getScreenPosition() const
{
    return eventComponent != nullptr ? eventComponent->localPointToGlobal(position) : position;
}

Point<float> MouseEvent::getMouseDownScreenPosition() const
{
    return eventComponent != nullptr ? eventComponent->localPointToGlobal(mouseDownPosition) : mouseDownPosition;
}

MouseEvent MouseEvent::getEventRelativeTo(Component* other) const
{
    if (other == nullptr || other == eventComponent)
        return *this;
    MouseEvent e = *this;
    e.position = other->getLocalPoint(eventComponent, position);
    e.mouseDownPosition = other->getLocalPoint(eventComponent, mouseDownPosition);
    // The whole-number pair is derived from the position, so it must be recomputed after the
    // conversion or the two would disagree. The originating component, times and clicks carry over
    // as they were.
    e.x = floatToIntClamped(e.position.x);
    e.y = floatToIntClamped(e.position.y);
    e.eventComponent = other;
    return e;
}

std::string AccessibilityHandler::getTitle() const
{
    // An empty title falls back to the component's name; both are read at each call, so later
    // changes show.
    return component_.getTitle().empty() ? component_.getName() : component_.getTitle();
}

std::string AccessibilityHandler::getDescription() const { return component_.getDescription(); }
std::string AccessibilityHandler::getHelp() const { return component_.getHelpText(); }
bool AccessibilityHandler::isEnabled() const { return component_.isEnabled(); }

} // namespace pelorin
