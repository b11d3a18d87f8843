/*
 * Checks which values a slider stores, whom it tells and when, and how its text box, popup and
 * accessibility text follow the value. Heard counts the callbacks and can run a hook from inside
 * one. Tests of plain values and notifications use a bare Slider, while those needing a text box,
 * a mouse or a popup build on SliderWindow, which puts one configured slider into a test window.
 * Counts after asynchronous changes and button clicks are read once drain() has run the queued
 * work.
 */
#include "pelorin/gui/tests/GuiHarness.h"
#include "pelorin/widgets/Button.h"
#include "pelorin/widgets/Label.h"
#include "pelorin/widgets/Slider.h"
#include "pelorin/widgets/TextEditor.h"
#include "testsupport/CommaLocale.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace pelorin;
using namespace pelorin::testing;

namespace {

constexpr double inf = std::numeric_limits<double>::infinity();

// The change count goes up before the hook runs, so a hook that destroys the slider still leaves
// its own call counted.
struct Heard : Slider::Listener {
    int changes = 0, starts = 0, ends = 0;
    std::function<void()> then;
    void sliderValueChanged(Slider*) override
    {
        ++changes;
        // Calling an empty std::function throws, and most tests set no hook.
        if (then)
            then();
    }
    void sliderDragStarted(Slider*) override { ++starts; }
    void sliderDragEnded(Slider*) override { ++ends; }
};

TEST(SliderValue, SnapsClampsAndIgnoresNaN)
{
    struct Case {
        double in, stored;
    };
    // Snapping goes to the nearest multiple of 0.5: 3.26 is 6.52 steps and becomes 7 steps, 3.5,
    // while 3.24 is 6.48 steps and becomes 3.0. The tie at 7.75, 15.5 steps, goes up to 8.0.
    // Infinities end at the ends of the range.
    const Case cases[] = {{3.26, 3.5}, {-4, 0}, {10.2, 10}, {3.24, 3.0}, {inf, 10}, {-inf, 0}, {7.75, 8.0}};
    for (const Case& c : cases) {
        Slider s;
        s.setRange(0, 10, 0.5);
        // No row expects 5, so a setValue that did nothing could not pass.
        s.setValue(5, dontSendNotification);
        s.setValue(c.in, dontSendNotification);
        EXPECT_EQ(s.getValue(), c.stored) << c.in;
    }
    Slider s;
    s.setRange(0, 10, 0.5);
    s.setValue(4, dontSendNotification);
    Heard heard;
    s.addListener(&heard);
    // NaN compares unequal even to itself, so a bare "differs from the stored value" test would
    // notify on both calls.
    s.setValue(std::nan(""), sendNotificationSync);
    s.setValue(std::nan(""), sendNotificationSync);
    EXPECT_EQ(s.getValue(), 4) << "a NaN changes nothing";
    EXPECT_EQ(heard.changes, 0) << "and tells nobody, however often";
    s.setValue(4, sendNotificationSync);
    EXPECT_EQ(heard.changes, 0) << "the stored value again tells nobody";
    s.setValue(5, sendNotificationSync);
    EXPECT_EQ(heard.changes, 1);
}

TEST(SliderValue, AThreeValueSliderKeepsItsValueBetweenItsMinimumAndMaximum)
{
    Slider s("s", Slider::threeValueHorizontal);
    s.setRange(0, 10);
    s.setMinAndMaxValues(2, 8, dontSendNotification);
    // 9 lies inside the range of 0 to 10, but the upper bound here is the maximum value, 8.
    s.setValue(9, dontSendNotification);
    EXPECT_EQ(s.getValue(), 8);
    s.setValue(1, dontSendNotification);
    EXPECT_EQ(s.getValue(), 2);
    EXPECT_TRUE(s.isHorizontal());

    s.setMaxValue(1, dontSendNotification);
    EXPECT_EQ(s.getMinValue(), 1) << "a maximum below the minimum takes the minimum along";
    // The mirror case: the maximum is 1 by now, so a minimum of 9.5 pushes it up.
    s.setMinValue(9.5, dontSendNotification);
    EXPECT_EQ(s.getMaxValue(), 9.5);
    s.setMinValue(std::nan(""), dontSendNotification);
    EXPECT_EQ(s.getMinValue(), 9.5);
}

TEST(SliderNotification, AsynchronousChangesArriveAfterTheLoopRunsAndNotAtAllOnceDeleted)
{
    auto s = std::make_unique<Slider>();
    s->setRange(0, 10);
    Heard heard;
    int callbacks = 0;
    s->addListener(&heard);
    s->onValueChange = [&] { ++callbacks; };
    s->setValue(3, sendNotificationAsync);
    EXPECT_EQ(heard.changes, 0);
    drain();
    EXPECT_EQ(heard.changes, 1);
    EXPECT_EQ(callbacks, 1) << "after the listeners";

    // The change is still queued when the slider is destroyed, so the loop must drop it; the count
    // stays at the 1 from before.
    s->setValue(4, sendNotificationAsync);
    s.reset();
    drain();
    EXPECT_EQ(heard.changes, 1);
}

TEST(SliderNotification, AListenerDeletingTheSliderStopsTheWalk)
{
    auto s = std::make_unique<Slider>();
    Heard first, second;
    int callbacks = 0;
    s->addListener(&first);
    s->addListener(&second);
    s->onValueChange = [&] { ++callbacks; };
    // Listeners are called in the order they were added, so the slider is gone before the second
    // one's turn. The walk has to notice that before it touches the listener list or onValueChange
    // again.
    first.then = [&] { s.reset(); };
    s->setValue(1, sendNotificationSync);
    EXPECT_EQ(s, nullptr);
    EXPECT_EQ(second.changes, 0);
    EXPECT_EQ(callbacks, 0);
}

TEST(SliderButtons, AClickWithoutIntervalStepsAHundredthOfTheRange)
{
    Slider s("s", Slider::incDecButtons);
    s.setBounds(0, 0, 100, 24);
    s.setRange(0, 200);
    Heard heard;
    s.addListener(&heard);
    ASSERT_NE(s.getIncrementButton(), nullptr);
    // The step is 200 / 100 = 2. One click counts as a whole gesture: one start, one change, one
    // end.
    s.getIncrementButton()->triggerClick();
    drain();
    EXPECT_EQ(s.getValue(), 2);
    EXPECT_EQ(heard.starts, 1);
    EXPECT_EQ(heard.ends, 1);
    EXPECT_EQ(heard.changes, 1);
    // From 8 a step of 4 gives 12, which clamps to 10, a value off the grid of 0, 4, 8. Going
    // down, 10 - 4 = 6 is 1.5 steps, and the tie goes up to 8.
    s.setRange(0, 10, 4);
    s.setValue(8, dontSendNotification);
    s.getIncrementButton()->triggerClick();
    drain();
    EXPECT_EQ(s.getValue(), 10) << "the step beyond the end is clamped after snapping";
    s.getDecrementButton()->triggerClick();
    drain();
    EXPECT_EQ(s.getValue(), 8) << "10 - 4 snaps to the interval's grid";
}

// A 200 by 40 slider at the top left of its parent, with range 0 to 10, interval 0.5 and a 16
// pixel text box below the track. It starts at 5, set before the listener is added, so the counts
// begin at zero.
struct SliderWindow : ::testing::Test {
    Component top {"top"};
    Slider slider {"s", Slider::linearHorizontal};
    Heard heard;
    std::unique_ptr<TestWindow> window;

    void SetUp() override
    {
        slider.setBounds(0, 0, 200, 40);
        slider.setRange(0, 10, 0.5);
        slider.setTextBoxStyle(Slider::textBoxBelow, false, 60, 16);
        slider.setValue(5, dontSendNotification);
        slider.addListener(&heard);
        top.addAndMakeVisible(slider);
        window = std::make_unique<TestWindow>(top, 300, 100);
    }
    void TearDown() override
    {
        // Queued work runs while the window still exists; the window then goes before the
        // components it shows.
        drain();
        window.reset();
    }

    // Enters text through the value box's own editor; closing it with hideEditor(false) is what
    // commits the text to the slider. A failed ASSERT_NE returns from this helper only, so the
    // calling test carries on.
    void type(const std::string& text)
    {
        Label& box = *slider.getValueBox();
        box.showEditor();
        ASSERT_NE(box.getCurrentTextEditor(), nullptr);
        box.getCurrentTextEditor()->setText(text, false);
        box.hideEditor(false);
    }
};

TEST_F(SliderWindow, TypedTextLeavesAValueInRangeAndTheBoxRewritten)
{
    struct Case {
        const char* typed;
        double value;
        const char* box;
    };
    // The rows share one slider, so each starts from the value the row before left: the first
    // three keep 5 because their text gives no usable number. 1e999 overflows and ends at 10, and
    // trailing letters are ignored, as in "2.5abc".
    const Case cases[] = {
        {"abc", 5, "5.0"}, {"", 5, "5.0"},     {"nan", 5, "5.0"},   {"1e999", 10, "10.0"}, {"-inf", 0, "0.0"},
        {" 3.26 ", 3.5, "3.5"}, {"+7", 7, "7.0"}, {"-1e999", 0, "0.0"}, {"1e-999", 0, "0.0"}, {"2.5abc", 2.5, "2.5"},
    };
    ASSERT_NE(slider.getValueBox(), nullptr);
    EXPECT_EQ(slider.getValueBox()->getText(), "5.0");
    for (const Case& c : cases) {
        // Without the reset, "1e-999" would start at the 0 left by "-1e999" and pass even if it
        // were ignored. The std::string makes this compare characters, not pointers.
        if (c.typed == std::string("-1e999") || c.typed == std::string("1e-999"))
            slider.setValue(5, dontSendNotification);
        type(c.typed);
        EXPECT_EQ(slider.getValue(), c.value) << '"' << c.typed << '"';
        EXPECT_EQ(slider.getValueBox()->getText(), c.box) << '"' << c.typed << '"';
        EXPECT_TRUE(std::isfinite(slider.getValue()));
    }
}

TEST_F(SliderWindow, TextIsTheSameUnderCommaLocales)
{
    for (const char* language : {"de_DE", "tr_TR"}) {
        lirvo::testing::CommaLocale comma(language);
        // Without a comma locale in force the checks below would prove nothing.
        if (!comma.active())
            continue;
        // Under such a locale the C library prints 3,5 and stops reading "3.5" at the dot, giving
        // 3.
        EXPECT_EQ(slider.getTextFromValue(3.5), "3.5") << language;
        EXPECT_EQ(slider.getValueFromText("3.5"), 3.5) << language;
        type("4.5");
        EXPECT_EQ(slider.getValue(), 4.5) << language;
    }
}

TEST_F(SliderWindow, AChangeWhileHeldWaitsForTheReleaseWhenAsked)
{
    slider.setChangeNotificationOnlyOnRelease(true);
    window->press(20, 10);
    EXPECT_TRUE(slider.isMouseHeld());
    window->peer().handleMouseMove(150, 10, TestWindow::mods(ModifierKeys::leftButtonModifier));
    EXPECT_EQ(heard.changes, 0);
    EXPECT_TRUE(slider.hasPendingChange());
    EXPECT_EQ(heard.starts, 1);
    window->release(150, 10);
    EXPECT_EQ(heard.changes, 1) << "once, on release";
    EXPECT_EQ(heard.ends, 1);
    EXPECT_FALSE(slider.hasPendingChange());
    // Plain proportion gives 7.5; the tolerance is one interval.
    EXPECT_NEAR(slider.getValue(), 150.0 / 200 * 10, 0.5);
}

TEST_F(SliderWindow, ThePopupSitsAboveTheSliderOrBelowItAtTheTopEdge)
{
    slider.setPopupDisplayEnabled(true, &top);
    struct Case {
        int sliderY;
        bool below;
    };
    // At y 0 there is no room above, so the popup starts at 0 + 40 + 2 = 42. At y 50 it fits above
    // and its bottom edge is at 48.
    for (const Case c : {Case {0, true}, Case {50, false}}) {
        slider.setTopLeftPosition(30, c.sliderY);
        window->press(60, float(c.sliderY + 10));
        // The popup lives only while the button is held, so this pointer must not be used after
        // the release.
        SliderPopupDisplay* popup = slider.getPopupDisplay();
        ASSERT_NE(popup, nullptr);
        EXPECT_EQ(popup->getParentComponent(), &top);
        EXPECT_EQ(popup->getText(), slider.getTextFromValue(slider.getValue()));
        const Rectangle<int> b = popup->getBounds();
        if (c.below)
            EXPECT_EQ(b.y, c.sliderY + 40 + 2);
        else
            EXPECT_EQ(b.y + b.height + 2, c.sliderY);
        // Centred on the slider, whose middle is at 30 + 200 / 2 = 130, but never left of the
        // parent's edge.
        EXPECT_EQ(b.x, std::max(0, 30 + 100 - b.width / 2));
        window->release(60, float(c.sliderY + 10));
        EXPECT_EQ(slider.getPopupDisplay(), nullptr) << "gone with the button";
    }
}

TEST(SliderAccessibility, TheValueTextIsTheSlidersOwn)
{
    Slider s;
    // An interval of 0.25 gives two decimals in the text, where 0.5 gave one. The suffix is added
    // on output and accepted again on input.
    s.setRange(0, 1, 0.25);
    s.setValue(0.75, dontSendNotification);
    s.setTextValueSuffix(" dB");
    EXPECT_EQ(s.createAccessibilityHandler()->getValue(), "0.75 dB");
    EXPECT_EQ(s.getValueFromText("0.5 dB"), 0.5);
    EXPECT_EQ(s.getTextFromValue(-0.0), "0.00 dB") << "no negative zero";
}

} // namespace
