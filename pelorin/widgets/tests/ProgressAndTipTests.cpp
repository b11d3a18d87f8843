/*
 * Checks what a progress bar displays and when it ticks, then when and where a tooltip appears. A
 * bar reads its value through a pointer, so a test changes the variable and either calls
 * timerCallback() itself or gives a real timer the chance to fire through drain(). Tooltip tests
 * built on TipFixture swap the library clock for fakeNow, and pollAt() sets that time and polls
 * once, so delays are exact without sleeping. The clock source and the display list outlive a
 * test, which is why the fixture resets both. The last test runs on the real clock.
 */
#include "pelorin/core/Time.h"
#include "pelorin/gui/NativeDesktop.h"
#include "pelorin/gui/tests/GuiHarness.h"
#include "pelorin/widgets/Button.h"
#include "pelorin/widgets/ProgressBar.h"
#include "pelorin/widgets/TooltipWindow.h"
#include "pelorin/core/NumberText.h"
#include "testsupport/PythonJudge.h"
#include "testsupport/Process.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <limits>
#include <random>
#include <thread>

using namespace pelorin;
using namespace pelorin::testing;

namespace {

TEST(ProgressText, PercentagesAndMessages)
{
    struct Case {
        double value;
        const char* message;
        bool percentage;
        const char* text;
    };
    // A message wins over the percentage even when the value is out of range. Without one, a value
    // outside 0 to 1 or a NaN gives an empty text. 0.425 becomes 42.5 and shows as 43%, and 0.005
    // becomes 0.5 and shows as 1%.
    const Case cases[] = {
        {1.0, "", true, "100%"},  {0.005, "", true, "1%"},   {0.425, "", true, "43%"}, {0.0, "", true, "0%"},
        {-1.0, "", true, ""},     {1.5, "", true, ""},       {0.5, "", false, ""},     {-1.0, "Busy", true, "Busy"},
        {0.3, "Saving", true, "Saving"}, {std::numeric_limits<double>::quiet_NaN(), "", true, ""},
    };
    for (const Case& c : cases) {
        double v = c.value;
        ProgressBar bar(&v);
        bar.displayedMessage = c.message;
        bar.displayPercentage = c.percentage;
        EXPECT_EQ(bar.getDisplayText(), c.text) << c.value;
    }
    // With no pointer to read, the bar falls back on its own ownProgress.
    ProgressBar own(nullptr);
    own.ownProgress = 0.25;
    EXPECT_EQ(own.getDisplayText(), "25%");
}

TEST(ProgressText, RoundsHalvesAwayFromZeroAsPythonsDecimalDoes)
{
    // The fixed seed gives the same 2000 values on every run, so a failure can be repeated.
    std::mt19937_64 random(136);
    std::vector<double> values;
    std::string input;
    for (int i = 0; i < 2000; ++i) {
        // Many exact halves (k / 200) and some arbitrary fractions.
        const double v = i % 2 == 0 ? double(random() % 201) / 200.0 : double(random() % 1000001) / 1000000.0;
        values.push_back(v);
        input += std::to_string(i) + " " + formatDouble(v) + "\n";
    }
    // Python forms the same double product, 100.0 * v, before rounding, so a value that binary
    // fractions push just off a half is pushed the same way on both sides. Decimal then takes that
    // double exactly, and ROUND_HALF_UP sends a tie such as 42.5 to 43.
    const auto result = lirvo::testing::runPython(
        "import sys\nfrom decimal import Decimal, ROUND_HALF_UP\n"
        "for line in sys.stdin:\n"
        "    i, v = line.split()\n"
        "    print(str(Decimal(100.0 * float(v)).quantize(Decimal(1), rounding=ROUND_HALF_UP)) + '%')\n",
        input);
    ASSERT_EQ(result.exitCode, 0) << result.err;
    const auto expected = lirvo::testing::splitLines(result.out);
    // The loop below indexes expected by the position in values, so a short answer has to stop the
    // test here.
    ASSERT_EQ(expected.size(), values.size());
    for (std::size_t i = 0; i < values.size(); ++i) {
        double v = values[i];
        ProgressBar bar(&v);
        ASSERT_EQ(bar.getDisplayText(), expected[i]) << formatDouble(values[i]);
    }
}

// A busy bar moves its phase by 0.02 a tick and wraps at 1, while a bar with a steady value in
// range must leave the window clean.
TEST(ProgressTicks, OutOfRangeAndNaNAnimateWhileAnUnchangedValueDoesNotRepaint)
{
    Component top;
    double v = -1.0;
    ProgressBar bar(&v);
    bar.setBounds(0, 0, 100, 10);
    top.addAndMakeVisible(bar);
    TestWindow window(top, 100, 10);
    window.frame();
    for (int i = 0; i < 50; ++i)
        bar.timerCallback();
    const float phase = bar.getAnimationPhase();
    // Fifty float additions may land just below 1 or just above 0. Taking the shorter distance to
    // either end accepts both.
    EXPECT_LT(std::min(phase, 1.0f - phase), 1e-4f) << "50 ticks make one cycle";
    bar.timerCallback();
    // Adding 1 before fmod keeps the difference right across the wrap: from 0.99 to 0.01 is -0.98,
    // plus 1 gives 0.02.
    EXPECT_NEAR(std::fmod(bar.getAnimationPhase() - phase + 1.0f, 1.0f), 0.02f, 1e-5f);

    ProgressBar::setProgressValue(v, 0.0 / std::atof("0")); // an empty job's 0/0
    // The phase is near 0.02 here, far from the wrap, so a plain greater-than is enough to show
    // that it moved.
    const float before = bar.getAnimationPhase();
    bar.timerCallback();
    EXPECT_GT(bar.getAnimationPhase(), before) << "NaN is busy, not frozen";

    ProgressBar::setProgressValue(v, 0.5);
    bar.timerCallback();
    // The first tick after the change may repaint, and this frame comes before the second tick so
    // that only what that tick adds is left to find.
    window.frame();
    bar.timerCallback();
    EXPECT_TRUE(window.peer().takeDirtyRegion().isEmpty()) << "no repaint for an unchanged value";
}

TEST(ProgressTicks, AHiddenBarNeverTicks)
{
    // An out-of-range value makes a tick visible, because it would move the phase away from 0.
    double v = -1.0;
    ProgressBar bar(&v);
    bar.setVisible(false);
    const double start = secondsSinceStart();
    while (secondsSinceStart() - start < 0.1) {
        drain();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_EQ(bar.getAnimationPhase(), 0.0f);
}

TEST(ProgressTicks, ABarItsOwnerRepaintsKeepsNoTimer)
{
    double v = 0.5;
    ProgressBar bar(&v);
    bar.followsValue = false;
    // Hiding and showing again after followsValue is cleared gives the bar an occasion to start a
    // timer with the flag already off. The value goes out of range afterwards, so a stray tick
    // would show in the phase.
    bar.setVisible(false);
    bar.setVisible(true);
    v = -1.0;
    const double start = secondsSinceStart();
    while (secondsSinceStart() - start < 0.1) {
        drain();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_EQ(bar.getAnimationPhase(), 0.0f) << "no tick while shown either";
}

// The shared double is not atomic itself, so the writer goes through setProgressValue() while the
// bar reads in timerCallback(). The last step stores 20000 / 20000, exactly 1.
TEST(ProgressTicks, AnotherThreadMayWriteTheValueWhileTheBarReadsIt)
{
    double v = 0.0;
    ProgressBar bar(&v);
    std::atomic<bool> done {false};
    std::thread writer([&] {
        for (int i = 0; i <= 20000; ++i)
            ProgressBar::setProgressValue(v, double(i) / 20000.0);
        done = true;
    });
    while (!done)
        bar.timerCallback();
    writer.join();
    // The loop can end before a tick has seen the final value. After join() that value is in
    // place, and one more tick picks it up.
    bar.timerCallback();
    EXPECT_EQ(bar.getDisplayText(), "100%");
}

double fakeNow = 0;
double fakeClock() { return fakeNow; }

// Notes the area offered for each tip and the bounds the base class chose, then returns those
// bounds unchanged, so recording doesn't alter the layout.
struct AreaRecorder : LookAndFeel {
    std::vector<Rectangle<int>> areas, laidOut;
    Rectangle<int> getTooltipBounds(const std::string& text, Point<int> p, Rectangle<int> area) override
    {
        areas.push_back(area);
        laidOut.push_back(LookAndFeel::getTooltipBounds(text, p, area));
        return laidOut.back();
    }
};

struct TipFixture : ::testing::Test {
    Component top {"top"};
    TextButton one {"one", "Tip one"}, two {"two", "Tip two"};
    std::unique_ptr<TestWindow> window;
    AreaRecorder recorder;
    std::unique_ptr<TooltipWindow> tip;

    void SetUp() override
    {
        // The fake clock goes in before the tooltip window exists, so the tip never mixes real and
        // fake times.
        setSecondsSinceStartSource(&fakeClock);
        fakeNow = 0;
        one.setBounds(10, 10, 50, 20);
        two.setBounds(100, 10, 50, 20);
        top.addAndMakeVisible(one);
        top.addAndMakeVisible(two);
        window = std::make_unique<TestWindow>(top, 200, 100);
        tip = std::make_unique<TooltipWindow>(&top, 700);
        tip->setLookAndFeel(&recorder);
    }
    void TearDown() override
    {
        // The tip goes before the window and the component it was built on, and while the recorder
        // it uses as its look is still alive.
        tip.reset();
        window.reset();
        setSecondsSinceStartSource(nullptr);
        NativeDesktop::getInstance().setDisplays({});
        drain();
    }
    void pollAt(double t)
    {
        fakeNow = t;
        tip->timerCallback();
    }
};

using Tips = TipFixture;

TEST_F(Tips, ShowAfterTheDelayAndStayThroughSmallMoves)
{
    window->move(20, 20);
    pollAt(0.0);
    pollAt(0.6);
    EXPECT_FALSE(tip->isVisible());
    window->move(23, 20); // 3 px: still resting
    pollAt(0.7);
    ASSERT_TRUE(tip->isVisible());
    EXPECT_EQ(tip->getTipShowing(), "Tip one");
    EXPECT_EQ(tip->getPeer()->getStyleFlags(), 6 | ComponentPeer::windowHasNoView)
        << "temporary, mouse-ignoring, and headless like its window";
}

// The wait counts from the poll that noticed the move: 0.5 + 0.7 = 1.2. Distance is measured from
// the rest point, here x = 25, so two moves of 3 px each add up to 6 and hide the tip.
TEST_F(Tips, AMoveOfFivePixelsOrSmallMovesAddingUpPostponeTheTip)
{
    window->move(20, 20);
    pollAt(0.0);
    window->move(25, 20);
    pollAt(0.5);
    pollAt(1.1);
    EXPECT_FALSE(tip->isVisible()) << "the 5 px move restarted the wait at 0.5";
    pollAt(1.2);
    EXPECT_TRUE(tip->isVisible());

    window->move(28, 20);
    pollAt(1.3);
    window->move(31, 20); // 6 px from the rest point
    pollAt(1.4);
    EXPECT_FALSE(tip->isVisible());
}

TEST_F(Tips, APressHidesTheTipAndTheNextToolShowsSooner)
{
    window->move(20, 20);
    pollAt(0.0);
    pollAt(0.8);
    ASSERT_TRUE(tip->isVisible());
    window->press(20, 20);
    pollAt(0.9);
    EXPECT_FALSE(tip->isVisible());
    pollAt(2.0);
    EXPECT_FALSE(tip->isVisible()) << "none while the button is held";
    window->release(20, 20);
    pollAt(2.1);
    EXPECT_TRUE(tip->isVisible()) << "resting still after the release";

    // The hide at 2.25 starts the shorter wait, so 2.625 (0.375 s later) is too early and 2.6875
    // (0.4375 s later) is enough. The full 0.7 s would have lasted until 2.95. These times are
    // exact in binary, so rounding can't tip the result.
    window->move(110, 20);
    pollAt(2.25); // hides: another component
    EXPECT_FALSE(tip->isVisible());
    pollAt(2.625);
    EXPECT_FALSE(tip->isVisible());
    pollAt(2.6875);
    EXPECT_TRUE(tip->isVisible()) << "0.4 s within half a second of the last hide";
    EXPECT_EQ(tip->getTipShowing(), "Tip two");
}

// The tip's window opens once and is reused: each later tip still stands under the pointer that asked for it.
TEST_F(Tips, EachTipStandsUnderItsPointer)
{
    std::vector<int> lefts;
    for (const auto& [x, t] : {std::pair {20, 0.0}, std::pair {110, 2.0}}) {
        window->move(float(x), 20);
        pollAt(t);
        pollAt(t + 0.1);
        pollAt(t + 0.9);
        ASSERT_TRUE(tip->isVisible()) << x;
        EXPECT_EQ(tip->getScreenBounds(), recorder.laidOut.back()) << "the window is where the tip was laid out";
        lefts.push_back(tip->getScreenBounds().x);
        // Both buttons end at y = 30, so y = 60 leaves them and the next round starts from a
        // pointer over no tool.
        window->move(float(x), 60);
        pollAt(t + 1.0);
    }
    EXPECT_EQ(lefts[1] - lefts[0], 90);
}

TEST_F(Tips, TheAreaIsTheUserAreaOfTheDisplayUnderThePointer)
{
    // The two user areas differ from each other and from their full displays, so picking the wrong
    // display or the full area would give another rectangle.
    NativeDesktop::getInstance().setDisplays({{{-1000, 0, 1000, 800}, {-1000, 0, 1000, 760}, 1.0f, false},
                                              {{0, 0, 1920, 1080}, {0, 30, 1920, 1050}, 1.0f, true}});
    window->move(20, 20);
    pollAt(0.0);
    pollAt(0.7);
    ASSERT_FALSE(recorder.areas.empty());
    EXPECT_EQ(recorder.areas.back(), (Rectangle<int> {0, 30, 1920, 1050}));
}

// The rest is noticed at the next 100 ms poll and the tip shows at the first poll 700 ms after that:
// 700 to 900 ms after the move on a 100 ms poll. The fixture's clock checks that window; on the real clock a
// loaded machine only makes timers late, so only an early tip or one that never comes is a fault.
TEST(TipsRealTime, TheFirstTipShowsSevenHundredMillisecondsAfterTheRestIsNoticed)
{
    Component top;
    TextButton b("b", "Tip");
    b.setBounds(0, 0, 50, 20);
    top.addAndMakeVisible(b);
    TestWindow window(top, 60, 30);
    TooltipWindow tip(&top, 700);
    window.move(10, 10);
    const double start = secondsSinceStart();
    // The 20 s limit only ends a run in which no tip comes. The lower bound below allows 60 ms of
    // slack, so showing before 0.64 s fails.
    while (!tip.isVisible() && secondsSinceStart() - start < 20.0) {
        drain();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    const double took = secondsSinceStart() - start;
    EXPECT_TRUE(tip.isVisible());
    EXPECT_GT(took, 0.7 - 0.06);
}

} // namespace
