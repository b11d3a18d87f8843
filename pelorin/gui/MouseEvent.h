#pragma once

#include "pelorin/graphics/Point.h"
#include "pelorin/gui/KeyPress.h"

#include <functional>
#include <map>
#include <memory>
#include <string>

namespace pelorin {

class Component;

// What every mouse callback receives; positions are in the space of `eventComponent`.
class MouseEvent {
public:
    Point<float> position;
    int x = 0, y = 0;
    ModifierKeys mods;
    Component* eventComponent = nullptr;
    Component* originatingComponent = nullptr;
    double eventTime = 0.0;
    Point<float> mouseDownPosition;
    double mouseDownTime = 0.0;
    int numberOfClicks = 1;
    bool mouseWasDragged = false;

    MouseEvent() = default;
    MouseEvent(Point<float> pos, ModifierKeys modifiers, Component* eventComp, Component* originator, double time,
               Point<float> downPos, double downTime, int clicks, bool dragged);

    float getDistanceFromDragStart() const;
    Point<float> getScreenPosition() const;
    Point<float> getMouseDownScreenPosition() const;
    // The same event in `other`'s space; an exact copy for null or the event component.
    MouseEvent getEventRelativeTo(Component* other) const;
};

// What a wheel turn delivers, in notches of the system wheel.
struct MouseWheelDetails {
    float deltaX = 0.0f;
    float deltaY = 0.0f;
    bool isReversed = false;
    bool isSmooth = false;
};

// Describes a component to assistive technology.
class AccessibilityHandler {
public:
    static constexpr int plainComponentRole = 23;

    AccessibilityHandler(Component& component, int role) : component_(component), role_(role) {}
    virtual ~AccessibilityHandler() = default;

    virtual std::string getTitle() const;
    virtual std::string getDescription() const;
    virtual std::string getHelp() const;
    virtual std::string getValue() const { return {}; }
    virtual bool isEnabled() const;

    Component& getComponent() const { return component_; }
    int getRole() const { return role_; }
    void addAction(int actionType, std::function<void()> action) { actions_[actionType] = std::move(action); }
    const std::map<int, std::function<void()>>& getActions() const { return actions_; }

private:
    Component& component_;
    int role_;
    std::map<int, std::function<void()>> actions_;
};

} // namespace pelorin
