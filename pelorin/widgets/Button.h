#pragma once

#include "pelorin/core/Timer.h"
#include "pelorin/gui/Component.h"
#include "pelorin/gui/Value.h"
#include "pelorin/widgets/NotificationType.h"
#include "pelorin/widgets/TooltipClient.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace pelorin {

// The clickable-control base: mouse over and pressed states, clicks, an optional toggle state held in a
// shared Value, radio groups among siblings, auto-repeat, and the return key and space bar. Every
// notification path stops as soon as a callee has deleted the button.
class Button : public Component, public SettableTooltipClient, private Value::Listener {
public:
    enum ButtonState : int { buttonNormal = 0, buttonOver = 1, buttonDown = 2 };

    class Listener {
    public:
        virtual ~Listener() = default;
        virtual void buttonClicked(Button*) {}
        virtual void buttonStateChanged(Button*) {}
    };

    static constexpr int connectedOnLeft = 1, connectedOnRight = 2, connectedOnTop = 4, connectedOnBottom = 8;
    static constexpr int returnKeyCode = 0x1000D;
    static constexpr int spaceKeyCode = 32;
    static constexpr int rightButtonFlag = 0x40;
    // Accessibility roles and action of a button.
    static constexpr int pushButtonRole = 0, toggleButtonRole = 1, pressAction = 0;

    explicit Button(const std::string& name);
    ~Button() override;

    std::function<void()> onClick;
    std::function<void()> onStateChange;

    // Plain settings read by the handlers.
    bool clickTogglesState = false;
    bool triggeredOnMouseDown = false;
    int radioGroupId = 0;
    int connectedEdgeFlags = 0;
    int autoRepeatDelay = 0;
    int autoRepeatInterval = 0;

    void setButtonText(const std::string& newText);
    const std::string& getButtonText() const { return buttonText_; }
    ButtonState getState() const { return buttonState_; }
    bool getToggleState() const { return toggleState_.getValue().toBool(); }
    void setToggleState(bool on, NotificationType notification);
    // Shared with other holders, which may drive the toggle state from outside.
    Value& getToggleStateValue() { return toggleState_; }
    void triggerClick() { click(0); }
    // The auto-repeat timer, made at the first press that repeats; null before.
    Timer* getRepeatTimer() const;

    void addListener(Listener* l);
    void removeListener(Listener* l);

    void mouseEnter(const MouseEvent&) override;
    void mouseExit(const MouseEvent&) override;
    void mouseDown(const MouseEvent&) override;
    void mouseDrag(const MouseEvent&) override;
    void mouseUp(const MouseEvent&) override;
    void paint(Graphics& g) override;
    void enablementChanged() override;
    bool keyPressed(const KeyPress& key) override;
    void focusGained(int) override { repaint(); }
    void focusLost(int) override { repaint(); }
    std::unique_ptr<AccessibilityHandler> createAccessibilityHandler() override;

protected:
    virtual void paintButton(Graphics& g, bool shouldDrawAsHighlighted, bool shouldDrawAsDown) = 0;
    virtual void clicked(int /*modifiers*/) { clicked(); }
    virtual void clicked() {}
    virtual void buttonStateChanged() {}

private:
    class RepeatTimer;

    void setState(ButtonState newState);
    void click(int modifiers);
    void sendStateMessage();
    void turnOffOtherRadioButtons(NotificationType notification);
    void repeatTimerFired();
    void valueChanged(Value&) override;

    std::string buttonText_;
    ButtonState buttonState_ = buttonNormal;
    Value toggleState_ {Var(false)};
    std::vector<Listener*> listeners_;
    bool lastToggleState_ = false;
    std::unique_ptr<RepeatTimer> repeatTimer_;
    int repeatModifiers_ = 0;
};

// A filled button with a caption; the look-and-feel draws it.
class TextButton : public Button {
public:
    static constexpr int buttonColourId = 0x1000100;
    static constexpr int buttonOnColourId = 0x1000101;
    static constexpr int textColourOffId = 0x1000102;
    static constexpr int textColourOnId = 0x1000103;

    explicit TextButton(const std::string& name = {}, const std::string& tooltip = {});
    // Height plus the caption's width in the look-and-feel's button font, rounded up.
    int getBestWidthForHeight(int height);

protected:
    void paintButton(Graphics& g, bool highlighted, bool down) override;
};

// A tick box with a caption.
class ToggleButton : public Button {
public:
    explicit ToggleButton(const std::string& text = {});
    // The width that shows the box and the whole caption at this height, as the widgets' look draws them.
    int getBestWidthForHeight(int height);

protected:
    void paintButton(Graphics& g, bool highlighted, bool down) override;
};

} // namespace pelorin
