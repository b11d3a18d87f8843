/*
 * Input handlers for mouse, timer, keyboard and accessibility feed two private paths: setState for
 * the normal, over and down look, and click for the action itself. A click first flips the toggle
 * state where that applies, then runs the clicked hook, the listeners and onClick, in that order.
 * The toggle state can also be written from outside through the shared Value, which arrives in
 * valueChanged; lastToggleState_ tells a real change from one already handled. Callbacks may
 * delete the button, so a SafePointer to it is taken before they run and tested before members are
 * used again.
 */
#include "pelorin/widgets/Button.h"

#include "pelorin/widgets/WidgetsLookAndFeel.h"

#include "pelorin/core/MessageLoop.h"
#include "pelorin/gui/LookAndFeel.h"

#include <algorithm>
#include <cmath>

namespace pelorin {

namespace {
// The callee may delete the button, and with it the function object being run.
void callCopyOf(const std::function<void()>& f)
{
    if (f) {
        const auto copy = f;
        copy();
    }
}
} // namespace

// Passes ticks on to the button that owns it. The plain reference holds because the button
// destroys this timer in its own destructor.
class Button::RepeatTimer final : public Timer {
public:
    explicit RepeatTimer(Button& b) : button_(b) {}
    // Nothing may follow this call: the tick can end in a click whose callback deletes the button,
    // and this timer with it.
    void timerCallback() override { button_.repeatTimerFired(); }

private:
    Button& button_;
};

Button::Button(const std::string& name) : Component(name), buttonText_(name)
{
    WidgetsLookAndFeel::installAsDefaultDrawing();
    setWantsKeyboardFocus(true);
    toggleState_.addListener(this);
}

Button::~Button()
{
    // Unregisters before the members go, so a change made by another holder of the value can't
    // reach a half-destroyed button.
    toggleState_.removeListener(this);
    repeatTimer_.reset();
}

void Button::setButtonText(const std::string& newText)
{
    if (newText == buttonText_)
        return;
    buttonText_ = newText;
    repaint();
}

void Button::addListener(Listener* l)
{
    // Null and repeated listeners are dropped here, so the notification loops need no null test
    // and call a listener once per event.
    if (l != nullptr && std::find(listeners_.begin(), listeners_.end(), l) == listeners_.end())
        listeners_.push_back(l);
}

void Button::removeListener(Listener* l) { listeners_.erase(std::remove(listeners_.begin(), listeners_.end(), l), listeners_.end()); }

// The new state is stored before any callback runs, so hooks and listeners read it through
// getState. An unchanged state returns at once, which keeps a stream of drag events from notifying
// again and again.
void Button::setState(ButtonState newState)
{
    if (newState == buttonState_)
        return;
    buttonState_ = newState;
    repaint();
    SafePointer self(this);
    buttonStateChanged();
    if (self != nullptr)
        sendStateMessage();
}

void Button::click(int modifiers)
{
    SafePointer self(this);
    // A radio button that is already on stays on: with radioGroupId 3 and the toggle on, a click
    // skips this step but still runs the hook, the listeners and onClick.
    if (clickTogglesState && !(radioGroupId != 0 && getToggleState()))
        setToggleState(!getToggleState(), sendNotification);
    if (self == nullptr)
        return;
    clicked(modifiers);
    if (self == nullptr)
        return;
    // Walks a copy, because a listener may add or remove listeners during the call and invalidate
    // iterators into listeners_.
    const std::vector<Listener*> copy = listeners_;
    for (Listener* l : copy) {
        l->buttonClicked(this);
        if (self == nullptr)
            return;
    }
    callCopyOf(onClick);
}

void Button::sendStateMessage()
{
    SafePointer self(this);
    const std::vector<Listener*> copy = listeners_;
    for (Listener* l : copy) {
        l->buttonStateChanged(this);
        if (self == nullptr)
            return;
    }
    callCopyOf(onStateChange);
}

void Button::setToggleState(bool on, NotificationType notification)
{
    if (getToggleState() == on)
        return;
    // Recorded before the write, so valueChanged sees no difference if it is later told of this
    // same value.
    lastToggleState_ = on;
    // Other holders of a shared value hear of it; this button does not hear its own write.
    toggleState_.removeListener(this);
    toggleState_.setValue(Var(on));
    toggleState_.addListener(this);

    SafePointer self(this);
    repaint();
    // Switching off never comes back here, so the calls between siblings end after one level. The
    // siblings get the same notification mode, so a silent change is silent for the whole group.
    if (on)
        turnOffOtherRadioButtons(notification);
    if (self == nullptr)
        return;
    switch (notification) {
    case dontSendNotification: return;
    case sendNotificationAsync:
        // The weak pointer is captured by value: if the button is deleted before the message runs,
        // the lambda does nothing.
        MessageLoop::instance().callAsync([self] {
            if (auto* b = self.as<Button>())
                b->sendStateMessage();
        });
        return;
    default: sendStateMessage(); return;
    }
}

void Button::turnOffOtherRadioButtons(NotificationType notification)
{
    Component* parent = getParentComponent();
    if (radioGroupId == 0 || parent == nullptr)
        return;
    // A snapshot of weak pointers, since a sibling's callback may change the parent's child list
    // or delete another sibling.
    std::vector<SafePointer> siblings;
    for (Component* c : parent->getChildren())
        siblings.emplace_back(c);
    for (const SafePointer& s : siblings) {
        auto* b = s.as<Button>();
        if (b != nullptr && b != this && b->radioGroupId == radioGroupId)
            b->setToggleState(false, notification);
    }
}

// Handles writes by other holders of the shared value. A write that leaves the boolean as it was
// is ignored; a real change repaints, clears the radio group and runs onStateChange, but not the
// listeners.
void Button::valueChanged(Value&)
{
    const bool now = getToggleState();
    if (now == lastToggleState_)
        return;
    lastToggleState_ = now;
    SafePointer self(this);
    repaint();
    if (now)
        turnOffOtherRadioButtons(sendNotification);
    if (self != nullptr)
        callCopyOf(onStateChange);
}

void Button::mouseEnter(const MouseEvent&)
{
    if (isEnabled())
        setState(isMouseButtonDown() ? buttonDown : buttonOver);
}

void Button::mouseExit(const MouseEvent&) { setState(buttonNormal); }

void Button::mouseDown(const MouseEvent& e)
{
    if (!isEnabled() || (e.mods.getRawFlags() & rightButtonFlag) != 0)
        return;
    SafePointer self(this);
    setState(buttonDown);
    if (self == nullptr)
        return;
    if (autoRepeatInterval > 0) {
        if (repeatTimer_ == nullptr)
            repeatTimer_ = std::make_unique<RepeatTimer>(*this);
        repeatModifiers_ = e.mods.getRawFlags();
        // The timer starts before the click, as the click may delete the button. With a delay of
        // 300 and an interval of 50, clicks come at 0, 300, 350 and 400 in the timer's units.
        repeatTimer_->startTimer(std::max(1, autoRepeatDelay));
        click(repeatModifiers_);
    } else if (triggeredOnMouseDown) {
        click(e.mods.getRawFlags());
    }
}

void Button::mouseDrag(const MouseEvent& e)
{
    if (!isEnabled() || (e.mods.getRawFlags() & rightButtonFlag) != 0)
        return;
    // Sliding off shows the button as released and sliding back presses it again, so letting go
    // outside is the way to cancel a click.
    setState(containsPoint(e.position) ? buttonDown : buttonNormal);
}

void Button::mouseUp(const MouseEvent& e)
{
    if (!isEnabled())
        return;
    const bool inside = containsPoint(e.position);
    // Kept because setState overwrites it, and the click below depends on whether the button was
    // down before the release.
    const ButtonState old = buttonState_;
    SafePointer self(this);
    setState(inside ? buttonOver : buttonNormal);
    if (self == nullptr)
        return;
    // An auto-repeating button has already clicked on the press, so the release just stops the
    // timer.
    if (repeatTimer_ != nullptr && autoRepeatInterval > 0) {
        repeatTimer_->stopTimer();
        return;
    }
    if (old == buttonDown && inside && !triggeredOnMouseDown && (e.mods.getRawFlags() & rightButtonFlag) == 0)
        click(e.mods.getRawFlags());
}

Timer* Button::getRepeatTimer() const { return repeatTimer_.get(); }

void Button::repeatTimerFired()
{
    if (buttonState_ == buttonDown && isEnabled()) {
        // Moves from the initial delay to the repeat interval, again ahead of a click that may
        // delete the button.
        repeatTimer_->startTimer(std::max(1, autoRepeatInterval));
        click(repeatModifiers_);
    } else {
        repeatTimer_->stopTimer();
    }
}

bool Button::keyPressed(const KeyPress& key)
{
    if (!isEnabled() || (key.getKeyCode() != returnKeyCode && key.getKeyCode() != spaceKeyCode))
        return false;
    click(0);
    return true;
}

void Button::enablementChanged()
{
    // Leaving the down state also ends auto-repeat, as the next tick finds the button not pressed
    // and stops the timer.
    if (!isEnabled())
        setState(buttonNormal);
    repaint();
}

void Button::paint(Graphics& g)
{
    const bool enabled = isEnabled();
    paintButton(g, enabled && buttonState_ != buttonNormal, enabled && buttonState_ == buttonDown);
}

std::unique_ptr<AccessibilityHandler> Button::createAccessibilityHandler()
{
    // The role is fixed when the handler is made; changing clickTogglesState later doesn't alter
    // an existing handler.
    auto handler = std::make_unique<AccessibilityHandler>(*this, clickTogglesState ? toggleButtonRole : pushButtonRole);
    SafePointer self(this);
    handler->addAction(pressAction, [self] {
        if (auto* b = self.as<Button>())
            b->click(0);
    });
    return handler;
}

TextButton::TextButton(const std::string& name, const std::string& tooltip) : Button(name) { setTooltip(tooltip); }

int TextButton::getBestWidthForHeight(int height)
{
    const Font font = getLookAndFeel().getTextButtonFont(*this, height);
    return height + int(std::ceil(font.getStringWidth(getButtonText())));
}

void TextButton::paintButton(Graphics& g, bool highlighted, bool down)
{
    LookAndFeel& lf = getLookAndFeel();
    lf.drawButtonBackground(g, *this, findColour(getToggleState() ? buttonOnColourId : buttonColourId), highlighted, down);
    lf.drawButtonText(g, *this, highlighted, down);
}

ToggleButton::ToggleButton(const std::string& text) : Button(text) { clickTogglesState = true; }

int ToggleButton::getBestWidthForHeight(int height)
{
    // The box's side, the gap after it, the caption and a pixel either side of it.
    const float box = std::min(0.7f * float(height), 16.0f);
    // At height 20 with a caption 50.3 wide: 14 + 10 + 50.3 + 2 = 76.3, so 77. From about height
    // 23 up the box stays at 16.
    return int(std::ceil(box + 10.0f + getLookAndFeel().getDefaultFont().getStringWidth(getButtonText()) + 2.0f));
}

void ToggleButton::paintButton(Graphics& g, bool highlighted, bool down)
{
    getLookAndFeel().drawToggleButton(g, *this, highlighted, down);
}

} // namespace pelorin
