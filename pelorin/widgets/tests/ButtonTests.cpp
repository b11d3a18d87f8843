/*
 * Tests when a button clicks, which state it shows and whom it tells, using real mouse and key
 * events sent through a small test window. CountingButton logs the modifiers of every click, so
 * the tests read the size of that log as the number of clicks. The fixture serves the mouse and
 * key tests, ButtonInWindow serves auto-repeat, and the toggle and listener tests use bare buttons
 * without a window. Synchronous effects are checked straight after the call, while asynchronous
 * ones need drain() first.
 */
#include "pelorin/core/Time.h"
#include "pelorin/gui/tests/GuiHarness.h"
#include "pelorin/widgets/Button.h"

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cmath>
#include <memory>
#include <thread>
#include <string>
#include <vector>

using namespace pelorin;
using namespace pelorin::testing;

namespace {

// The override with a parameter would hide the other clicked() overloads of the base, so they are
// brought back by a using declaration.
struct CountingButton : TextButton {
    using TextButton::TextButton;
    std::vector<int> clickModifiers;
    using TextButton::clicked;
    void clicked(int modifiers) override { clickModifiers.push_back(modifiers); }
};

// A 50 x 20 counting button alone in a 60 x 30 window.
struct ButtonInWindow {
    // The members are built in this order: window's initialiser calls placed(), which already uses
    // top and b. The tests also unpack the struct by position, so reordering the members breaks
    // both.
    Component top;
    CountingButton b {"r"};
    TestWindow window {placed(), 60, 30};

    Component& placed()
    {
        b.setBounds(0, 0, 50, 20);
        top.addAndMakeVisible(b);
        return top;
    }
};

struct ButtonFixture : ::testing::Test {
    Component top {"top"};
    CountingButton button {"ok"};
    std::unique_ptr<TestWindow> window;

    void SetUp() override
    {
        // The button covers x from 10 to 90 and y from 10 to 40 in the 200 x 100 window; the
        // coordinates in the tests rely on this.
        button.setBounds(10, 10, 80, 30);
        top.addAndMakeVisible(button);
        window = std::make_unique<TestWindow>(top, 200, 100);
    }
    void TearDown() override
    {
        // The window goes first, then the messages still pending are run while the button exists.
        window.reset();
        drain();
        Component::clearKeyboardFocus();
    }
};

using ButtonMouse = ButtonFixture;

struct Gesture {
    const char* name;
    // The path may be empty: the button is then released without having been moved.
    std::vector<std::array<float, 2>> dragPath; // moves while the button is held
    float releaseX;
    int button; // 0 left, 1 right
    int clicks;
};

TEST_F(ButtonMouse, PressDragAndReleaseDecideTheClick)
{
    const std::vector<Gesture> cases {
        {"release inside", {}, 50, 0, 1},
        {"drag out and release outside", {{150, 20}}, 150, 0, 0},
        {"drag out and back in", {{150, 20}, {40, 20}}, 40, 0, 1},
        {"right button", {}, 50, 1, 0},
    };
    for (const Gesture& g : cases) {
        button.clickModifiers.clear();
        window->move(50, 20);
        window->press(50, 20, g.button);
        // The right button must not even show the button as pressed, besides not clicking it.
        if (g.button == 1) {
            EXPECT_NE(button.getState(), Button::buttonDown) << g.name;
        }
        for (const auto& p : g.dragPath) {
            window->move(p[0], p[1]);
            // 90 is the right edge of the button, 10 + 80. Dragging to 150 shows it as normal
            // though the mouse is still held, and coming back to 40 shows it as down again, which
            // is why that release clicks.
            EXPECT_EQ(button.getState(), p[0] < 90 ? Button::buttonDown : Button::buttonNormal) << g.name;
        }
        window->release(g.releaseX, 20, g.button);
        EXPECT_EQ(int(button.clickModifiers.size()), g.clicks) << g.name;
        // Parks the mouse off the button so that the next case does not begin with it hovered.
        window->move(180, 80);
    }
}

TEST_F(ButtonMouse, TriggeredOnMouseDownClicksAtThePressOnly)
{
    button.triggeredOnMouseDown = true;
    window->move(50, 20);
    window->press(50, 20);
    EXPECT_EQ(button.clickModifiers.size(), 1u);
    window->release(50, 20);
    EXPECT_EQ(button.clickModifiers.size(), 1u);
}

TEST_F(ButtonMouse, ReturnAndSpaceClickAnEnabledButtonOnly)
{
    button.grabKeyboardFocus();
    EXPECT_TRUE(window->key(KeyPress::returnKey));
    EXPECT_TRUE(window->key(KeyPress::spaceKey));
    EXPECT_EQ(button.clickModifiers.size(), 2u);
    // A key the button has no use for is refused, which leaves it for others to handle.
    EXPECT_FALSE(button.keyPressed(KeyPress('A')));
    button.setEnabled(false);
    // The key goes straight to the button, so the refusal is the button's own and does not depend
    // on where the window would send it.
    EXPECT_FALSE(button.keyPressed(KeyPress(KeyPress::returnKey)));
    EXPECT_EQ(button.clickModifiers.size(), 2u);
}

TEST_F(ButtonMouse, DisablingReturnsToNormal)
{
    window->move(50, 20);
    window->press(50, 20);
    EXPECT_EQ(button.getState(), Button::buttonDown);
    // Disabled in the middle of a press: the state drops back at once, and the later release no
    // longer counts as a click.
    button.setEnabled(false);
    EXPECT_EQ(button.getState(), Button::buttonNormal);
    window->release(50, 20);
    EXPECT_TRUE(button.clickModifiers.empty());
}

TEST(ButtonRadio, AGroupStaysExclusiveAndAnOnMemberCannotBeClickedOff)
{
    Component parent;
    ToggleButton a("a"), b("b"), other("other");
    for (ToggleButton* t : {&a, &b})
        t->radioGroupId = 5;
    parent.addAndMakeVisible(a);
    parent.addAndMakeVisible(b);
    parent.addAndMakeVisible(other);
    // Switched on first and without notification; it must stay on while the group of a and b
    // changes around it.
    other.setToggleState(true, dontSendNotification);
    int aChanges = 0;
    a.onStateChange = [&] { ++aChanges; };

    a.triggerClick();
    EXPECT_TRUE(a.getToggleState());
    a.triggerClick(); // on radio member stays on
    EXPECT_TRUE(a.getToggleState());
    // Counted from here, so that only the change made by b's click is measured.
    const int before = aChanges;
    b.triggerClick();
    EXPECT_TRUE(b.getToggleState());
    EXPECT_FALSE(a.getToggleState());
    EXPECT_EQ(aChanges, before + 1) << "turned off with notification 1, synchronously";
    EXPECT_TRUE(other.getToggleState()) << "group 0 is no group";
}

TEST(ButtonToggle, ASharedValueDrivesTheStateWithoutTheListenersStateMessage)
{
    ToggleButton t("t");
    struct L : Button::Listener {
        int states = 0;
        void buttonStateChanged(Button*) override { ++states; }
    } listener;
    t.addListener(&listener);
    int changes = 0;
    t.onStateChange = [&] { ++changes; };
    // Refers to the same underlying value as the button's state, so a change on either side shows
    // on the other.
    Value outside(t.getToggleStateValue());
    outside.setValue(Var(true));
    EXPECT_TRUE(t.getToggleState());
    EXPECT_EQ(changes, 1);
    // A change through the value runs onStateChange but sends the listeners nothing;
    // setToggleState with sendNotification below reaches both.
    EXPECT_EQ(listener.states, 0);

    t.setToggleState(false, sendNotification);
    EXPECT_EQ(listener.states, 1);
    EXPECT_EQ(changes, 2);
    EXPECT_FALSE(outside.getValue().toBool());
}

TEST(ButtonToggle, AnAsyncMessageToADeletedButtonCallsNobody)
{
    int heard = 0;
    {
        ToggleButton t("t");
        t.onStateChange = [&] { ++heard; };
        t.setToggleState(true, sendNotificationAsync);
        // Nothing may be heard before drain(); the button is then destroyed with its message still
        // pending.
        EXPECT_EQ(heard, 0);
    }
    drain();
    EXPECT_EQ(heard, 0);

    // The counterpart: with the button alive the same message arrives, so the silence above comes
    // from the deletion and not from a message that is never sent.
    ToggleButton kept("kept");
    kept.onStateChange = [&] { ++heard; };
    kept.setToggleState(true, sendNotificationAsync);
    drain();
    EXPECT_EQ(heard, 1);
}

TEST(ButtonListeners, AListenerDeletingTheButtonStopsTheRest)
{
    auto* b = new TextButton("b");
    struct Deleter : Button::Listener {
        void buttonClicked(Button* button) override { delete button; }
    } deleter;
    struct Counter : Button::Listener {
        int clicks = 0;
        void buttonClicked(Button*) override { ++clicks; }
    } counter;
    bool onClickRan = false;
    // The deleting listener is added first, so that there is still a listener and an onClick left
    // to be skipped.
    b->addListener(&deleter);
    b->addListener(&counter);
    b->onClick = [&] { onClickRan = true; };
    // The button is gone when this returns, so b must not be used after it.
    b->triggerClick();
    EXPECT_EQ(counter.clicks, 0);
    EXPECT_FALSE(onClickRan);
}

TEST(ButtonRepeat, ARepeatingButtonClicksAtThePressAndNeverOnRelease)
{
    ButtonInWindow rig;
    auto& [top, b, window] = rig;
    b.autoRepeatDelay = 0;
    b.autoRepeatInterval = 100;
    window.move(10, 10);
    window.press(10, 10);
    EXPECT_EQ(b.clickModifiers.size(), 1u) << "clicks at the press";
    window.release(10, 10);
    EXPECT_EQ(b.clickModifiers.size(), 1u) << "never on release";
}

// Auto-repeat through its timer's callback: the press starts the first wait, each callback while the
// button is held restarts the timer at the interval and clicks with the press's modifiers, and a callback
// once the button is no longer held down, or no longer enabled, stops it.
TEST(ButtonRepeat, EachCallbackWhileHeldRestartsAtTheIntervalAndOtherwiseStops)
{
    struct Case {
        const char* name;
        int delay, interval;
        // The first wait is the delay but at least 1 ms, so 0 and -20 both give 1.
        int firstWait, repeatWait;
        bool disableInsteadOfLeaving;
    };
    const Case cases[] = {
        {"delay, then the interval", 500, 100, 500, 100, false},
        {"no delay waits one millisecond", 0, 100, 1, 100, true},
        {"a negative delay too", -20, 40, 1, 40, false},
    };
    constexpr int shiftKey = 1;
    for (const Case& c : cases) {
        ButtonInWindow rig;
        auto& [top, b, window] = rig;
        b.autoRepeatDelay = c.delay;
        b.autoRepeatInterval = c.interval;
        window.move(10, 10);
        // Pressed with shift held, so that the repeated clicks can be checked for the modifiers of
        // the press.
        window.press(10, 10, 0, shiftKey);
        Timer* timer = b.getRepeatTimer();
        ASSERT_NE(timer, nullptr) << c.name;
        EXPECT_EQ(timer->getTimerInterval(), c.firstWait) << c.name;
        for (int repeat = 1; repeat <= 2; ++repeat) {
            // Calling the callback directly stands for the timer firing, so the test does not wait
            // in real time.
            timer->timerCallback();
            EXPECT_EQ(timer->getTimerInterval(), c.repeatWait) << c.name;
            // One click from the press and one per callback: 2, then 3. It is an assertion because
            // back() below needs a non-empty list.
            ASSERT_EQ(b.clickModifiers.size(), std::size_t(1 + repeat)) << c.name;
            EXPECT_EQ(b.clickModifiers.back() & shiftKey, shiftKey) << c.name << ": the press's modifiers";
        }
        if (c.disableInsteadOfLeaving)
            b.setEnabled(false);
        else
            window.move(40, 25); // dragged off: no longer down
        timer->timerCallback();
        EXPECT_FALSE(timer->isTimerRunning()) << c.name;
        EXPECT_EQ(b.clickModifiers.size(), 3u) << c.name << ": no click once it stopped";
        window.release(40, 25);
    }

    ButtonInWindow plain;
    // A delay alone does not switch repeating on; no timer is even created.
    plain.b.autoRepeatDelay = 300;
    plain.window.click(10, 10);
    EXPECT_EQ(plain.b.getRepeatTimer(), nullptr) << "without an interval nothing repeats";
}

TEST(ButtonRepeat, RealTimeHoldClicksAtThePressThenAtDelayAndEachInterval)
{
    ButtonInWindow rig;
    auto& [top, b, window] = rig;
    b.autoRepeatDelay = 500;
    b.autoRepeatInterval = 100;
    std::vector<double> times;
    const double start = secondsSinceStart();
    b.onClick = [&] { times.push_back(secondsSinceStart() - start); };
    window.move(10, 10);
    window.press(10, 10);
    // Gives up after 3 seconds, so that a button that does not repeat fails the count below and
    // does not hang the test.
    while (times.size() < 4 && secondsSinceStart() - start < 3.0) {
        drain();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    window.release(10, 10);
    drain();
    ASSERT_GE(times.size(), 4u);
    // Never early; a loaded machine may make each click late, but not by a further whole wait.
    const double expected[] = {0.0, 0.5, 0.6, 0.7};
    for (std::size_t i = 0; i < 4; ++i) {
        // Gaps are compared rather than absolute times, so one late click does not make the
        // following ones look late too. For the second click the gap must lie between 0.44 and 0.8
        // s.
        const double sinceLast = i == 0 ? times[0] : times[i] - times[i - 1];
        const double wanted = i == 0 ? 0.0 : expected[i] - expected[i - 1];
        EXPECT_GT(sinceLast, wanted - 0.06) << i;
        EXPECT_LT(sinceLast, wanted + 0.3) << i;
    }
}

TEST(TextButtonWidth, IsHeightPlusTheCeiledCaptionWidth)
{
    TextButton b("Cancel");
    const Font f = b.getLookAndFeel().getTextButtonFont(b, 28);
    // The caption width is rounded up so that a fraction of a pixel is not cut off: a caption 40.2
    // wide would give 28 + 41 = 69.
    EXPECT_EQ(b.getBestWidthForHeight(28), 28 + int(std::ceil(f.getStringWidth("Cancel"))));
}

} // namespace
