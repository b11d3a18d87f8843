/*
 * Puts the splash screen through its states without waiting for real time or opening a real
 * window. The SplashStage fixture swaps in a clock the tests set by hand and a fixed display list,
 * then puts both back. Tests change the rows through the public calls or set fields directly, step
 * the timer callback themselves, and read the result from fields or from the pixels of a freshly
 * painted image. The last test uses neither the clock nor the fixed displays: it shows a splash on
 * an X server and asks command line tools where the window went.
 */
#include "app/SplashScreen.h"

#include "model/io/Translate.h"
#include "pelorin/core/MessageLoop.h"
#include "pelorin/core/Time.h"
#include "pelorin/gui/ComponentPeer.h"
#include "pelorin/gui/NativeDesktop.h"
#include "pelorin/imageformats/ImageFileFormat.h"
#include "pelorin/native/x11/tests/PeerTestSupport.h"
#include "testsupport/GoldenImage.h"
#include "testsupport/Process.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include <fmt/format.h>

namespace lirvo {
namespace {

using pelorin::Colour;
using pelorin::Image;

// Runs during static initialisation, so the variable is in the environment before the first test
// body draws text. Nothing reads the bool itself.
[[maybe_unused]] const bool ownTextRasteriser = [] {
    ::setenv("PELORIN_OWN_TEXT_RASTERISER", "1", 1);
    return true;
}();

// Seconds, at file level because testClock takes no argument and so has nowhere else to read them
// from.
double clockNow = 0.0;
double testClock() { return clockNow; }

// The splash on a set clock and one 1920 x 1080 display with a 40 px panel at the bottom.
struct SplashStage : ::testing::Test {
    // The splash member is constructed before this body runs, so its constructor does not yet see
    // the test clock or the test display; show() and the ticks that follow do.
    SplashStage()
    {
        pelorin::setSecondsSinceStartSource(&testClock);
        clockNow = 10.0;
        keptDisplays = pelorin::NativeDesktop::getInstance().getDisplays();
        // The second rectangle leaves out the panel: it is 40 px shorter than the first, which is
        // what lets the centring test tell the two apart.
        pelorin::NativeDesktop::getInstance().setDisplays({{{0, 0, 1920, 1080}, {0, 0, 1920, 1040}, 1.0f, true}});
    }
    ~SplashStage() override
    {
        // Members are destroyed after this body, so without the reset the splash would outlive the
        // clock and displays it was tested on.
        splash.reset();
        // Delivers what the test left in the queue, so that no message of this test arrives in the
        // next one.
        pelorin::MessageLoop::instance().drain();
        pelorin::NativeDesktop::getInstance().setDisplays(keptDisplays);
        pelorin::setSecondsSinceStartSource(nullptr);
    }
    Image painted() const
    {
        Image image(Image::ARGB, SplashScreen::width, SplashScreen::height);
        pelorin::Graphics g(image);
        splash->paint(g);
        return image;
    }
    // One timer tick at a chosen moment. The callback is called directly, so a tick happens even
    // when the splash's own timer is stopped.
    void at(double seconds)
    {
        clockNow = seconds;
        splash->timerCallback();
    }

    std::vector<pelorin::Display> keptDisplays;
    std::unique_ptr<SplashScreen> splash = std::make_unique<SplashScreen>();
};

TEST_F(SplashStage, checkRowsFillThreeColumnsTopDown)
{
    // The first two are the input, the other three the expected place. linesPerColumn is the count
    // divided by three, rounded up: 7 gives 3 and 10 gives 4.
    struct Case {
        std::size_t count, index;
        float column, line, linesPerColumn;
    };
    const Case cases[] {
        {9, 0, 0, 0, 3}, {9, 2, 0, 2, 3}, {9, 3, 1, 0, 3}, {9, 8, 2, 2, 3},
        {7, 2, 0, 2, 3}, {7, 6, 2, 0, 3}, {1, 0, 0, 0, 1},  {10, 9, 2, 1, 4},
    };
    // A margin of 46 px on each side leaves 548 px, so a column is about 182.67 px wide.
    const float columnWidth = (640.0f - 92) / 3;
    for (const Case& c : cases) {
        const auto origin = SplashScreen::checkRowOrigin(c.index, c.count, 640, 420);
        EXPECT_FLOAT_EQ(origin.x, 46 + c.column * columnWidth) << c.count << " " << c.index;
        // The block is anchored at its bottom edge, 420 - 84 = 336, and grows upwards: three lines
        // start at y 279, four at 260.
        EXPECT_FLOAT_EQ(origin.y, 420 - 84 - 19 * c.linesPerColumn + 19 * c.line) << c.count << " " << c.index;
    }
    // Seven checks leave the third column with one row: a dot there at line 0, none at line 1.
    splash->setChecks({"a", "b", "c", "d", "e", "f", "g"});
    const Image image = painted();
    // For row 6 of 7 the origin is about (411.3, 279), which gives the pixel (414, 288).
    const auto dotCentre = [](std::size_t index, std::size_t count) {
        const auto o = SplashScreen::checkRowOrigin(index, count, 640, 420);
        return std::pair {int(o.x) + 3, int(o.y) + 9};
    };
    const auto [x6, y6] = dotCentre(6, 7);
    EXPECT_EQ(image.getPixelAt(x6, y6).getARGB(), 0xFF3A4058u) << "a waiting dot";
    EXPECT_NE(image.getPixelAt(x6, y6 + 19).getARGB(), 0xFF3A4058u);
}

TEST_F(SplashStage, rowStatesDetailsAndStatus)
{
    splash->setChecks({"Graphics", "Audio", "Disk space"});
    splash->markRunning(0);
    EXPECT_EQ(splash->status, "Graphics\xE2\x80\xA6");
    // With three rows, 7 and 9 name nothing. Both calls must leave no trace: the row states below
    // and the count of one warning after finish would give them away.
    splash->markRunning(7);
    splash->markDone(9, 3, "ignored");
    splash->markDone(0, 2, "OpenGL 3.3");
    splash->markDone(1, 3, "no output device: playback is silent, and this sentence runs far past its column");
    // 2 is a passed row, 3 a warning, and 0 a row that has not been marked yet.
    EXPECT_EQ(splash->rows[0].state, 2);
    EXPECT_EQ(splash->rows[1].state, 3);
    EXPECT_EQ(splash->rows[2].state, 0);

    const Image image = painted();
    // The warning's detail is amber and cut at its column's edge; the passed one's is grey.
    const auto origin = SplashScreen::checkRowOrigin(1, 3, 640, 420);
    const float columnWidth = (640.0f - 92) / 3;
    int amberPixels = 0, beyond = 0;
    // The scan starts 50 px into the middle column and runs on through the third one, so text that
    // spills over is found as well.
    for (int y = int(origin.y); y < int(origin.y) + 19; ++y)
        for (int x = int(origin.x) + 50; x < 640 - 20; ++x) {
            const Colour c = image.getPixelAt(x, y);
            // A grey has nearly equal channels, so it cannot have red above 150 and blue below 110
            // at once; the passed row's detail is not counted.
            const bool isAmber = c.getRed() > 150 && c.getGreen() > 110 && c.getBlue() < 110;
            amberPixels += isAmber;
            beyond += isAmber && x > int(origin.x + columnWidth - 7);
        }
    // Rules out an empty pass: without any amber text the check on the overflow would hold too.
    EXPECT_GT(amberPixels, 20);
    EXPECT_EQ(beyond, 0);

    // finish accepts an empty callback and works the status out anew at each call, so the count
    // follows later marks (a warning with no detail counts too) and goes back to plain Ready once
    // setChecks has replaced the rows.
    splash->finish(nullptr);
    EXPECT_EQ(splash->status, "Ready \xC2\xB7 1 warnings (details in Help > About and the log)");
    splash->markDone(2, 3, "");
    splash->finish(nullptr);
    EXPECT_EQ(splash->status, "Ready \xC2\xB7 2 warnings (details in Help > About and the log)");
    splash->setChecks({"Graphics"});
    splash->finish(nullptr);
    EXPECT_EQ(splash->status, "Ready");
}

TEST_F(SplashStage, fadeWaitsForTheMinimumTimeShownAndClosesOnce)
{
    struct Case {
        double finishAt, fadeStart;
    };
    // The fade starts at the later of the finish and 1.2 s after show. The first splash is shown
    // at 10.0, so finishing at 10.3 waits until 11.2. The second is shown at 11.7, where the first
    // case left the clock, so by 15.0 its minimum is already over.
    for (const Case c : {Case {10.3, 11.2}, Case {15.0, 15.0}}) {
        splash = std::make_unique<SplashScreen>();
        int closedCalls = 0;
        // Starts as true so that the false expected at the end can come only from the callback.
        bool visibleWhenClosed = true;
        splash->show();
        clockNow = c.finishAt;
        // The callback refers to locals of this iteration, so the queue has to be drained before
        // the iteration ends.
        splash->finish([&] {
            ++closedCalls;
            visibleWhenClosed = splash->isVisible();
        });
        EXPECT_DOUBLE_EQ(splash->fadeStart, c.fadeStart);
        at(c.fadeStart - 0.01);
        EXPECT_EQ(splash->opacity, 1.0f);
        // Half of a linear fade of 0.35 s; the ticks at 0.34 and 0.351 then bracket its end.
        at(c.fadeStart + 0.175);
        EXPECT_NEAR(splash->opacity, 0.5f, 1e-4);
        at(c.fadeStart + 0.34);
        EXPECT_FALSE(splash->closed);
        at(c.fadeStart + 0.351);
        EXPECT_TRUE(splash->closed);
        EXPECT_FALSE(splash->isTimerRunning());
        EXPECT_EQ(closedCalls, 0) << "posted, not called from the timer";
        // One more tick after closing must not post the callback a second time.
        at(c.fadeStart + 0.5);
        pelorin::MessageLoop::instance().drain();
        EXPECT_EQ(closedCalls, 1);
        EXPECT_FALSE(visibleWhenClosed);
    }
}

TEST_F(SplashStage, progressFollowsTheRowsAndATinyShareStillShows)
{
    splash->show();
    splash->setChecks({"a", "b"});
    splash->markRunning(0);
    at(10.016);
    // With one of two rows running the bar heads for 0.175, and a tick covers 0.22 of the way:
    // from 0 to 0.0385.
    EXPECT_NEAR(splash->progress, 0.22f * 0.175f, 1e-6);
    splash->markDone(0, 2, "");
    splash->markDone(1, 3, "");
    // Enough ticks for the remaining gap to vanish: at 0.22 of the gap per tick, 0.78 to the power
    // of 200 is left.
    for (int i = 0; i < 200; ++i)
        at(10.1 + i * 0.016);
    EXPECT_NEAR(splash->progress, 1.0f, 1e-3);

    // 0.004 of the 548 px track would be about 2 px. The bar is still drawn 5 px wide from x 46,
    // so pixel 48 lies in it, while 52 already shows the bare track as 60 does.
    splash->progress = 0.004f;
    splash->phase = 0.0f;
    EXPECT_EQ(splash->percentageText(), "0%");
    const Image image = painted();
    const int barY = 420 - 68;
    EXPECT_NE(image.getPixelAt(48, barY).getARGB(), image.getPixelAt(60, barY).getARGB()) << "a bar 5 px wide";
    EXPECT_EQ(image.getPixelAt(52, barY).getARGB(), image.getPixelAt(60, barY).getARGB());
}

// Without rows the bar only sweeps and no percentage is shown; with rows it is.
TEST_F(SplashStage, percentageOnlyWithRows)
{
    // Paints anew on each call, so it sees the state the splash has at that moment.
    const auto brightPixelsInPercentBox = [this] {
        const Image image = painted();
        int bright = 0;
        for (int y = 420 - 55; y < 420 - 37; ++y)
            for (int x = 640 - 106; x < 640 - 46; ++x)
                bright += image.getPixelAt(x, y).getGreen() > 100;
        return bright;
    };
    splash->phase = 0.5f;
    EXPECT_EQ(brightPixelsInPercentBox(), 0);
    // The sweep is halfway along the track.
    EXPECT_NE(painted().getPixelAt(320, 420 - 68).getARGB(), painted().getPixelAt(60, 420 - 68).getARGB());
    splash->setChecks({"Graphics"});
    EXPECT_GT(brightPixelsInPercentBox(), 10);
}

TEST_F(SplashStage, shownCentredOnTheMainDisplayAndAbove)
{
    splash->show();
    ASSERT_NE(splash->getPeer(), nullptr);
    // (1920 - 640) / 2 = 640 and (1040 - 420) / 2 = 310; centring on the full height would give
    // 330.
    EXPECT_EQ(splash->getPeer()->getScreenPosition(), (pelorin::Point<float> {640, 310}));
    EXPECT_TRUE(splash->isAlwaysOnTop());
    EXPECT_TRUE(splash->isVisible());
    EXPECT_TRUE(splash->isTimerRunning());
    EXPECT_EQ(splash->getName(), "Lirvo");
    EXPECT_FALSE(splash->isOpaque());
}

TEST_F(SplashStage, picturesMatchTheirGoldens)
{
    EXPECT_TRUE(splash->buildLine.starts_with("Version ")) << splash->buildLine;
    splash->buildLine = "Version 1.0  \xC2\xB7  Pelorin  \xC2\xB7  build 1  \xC2\xB7  OpenGL 3.3"; // a version bump keeps the pictures
    // Seven rows cover the four states in one picture: passed with and without a detail, warned,
    // running and waiting.
    splash->setChecks({"Graphics", "Audio", "Disk space", "Fonts", "Plug-ins", "Project folder", "Network"});
    splash->markDone(0, 2, "OpenGL 3.3");
    splash->markDone(1, 3, "no output device");
    splash->markDone(2, 2, "");
    splash->markRunning(3);
    // No tick runs in this test, so progress and phase stay exactly as set and the picture is
    // repeatable.
    splash->progress = 0.45f;
    splash->phase = 0.0f;
    // The comparison returns an empty text on a match, so a failure prints what it returned.
    EXPECT_EQ(testing::compareWithGolden(painted(), "app-splash-checks-phase-0"), "");
    splash->rows.clear();
    splash->status = "Starting\xE2\x80\xA6";
    splash->phase = 0.5f;
    EXPECT_EQ(testing::compareWithGolden(painted(), "app-splash-sweep-phase-half"), "");
}

// Every shown text but the name passes through the interface language (here a stand-in table with
// Turkish texts, as the catalogue has none for these yet), and the longer texts still fit the card.
TEST_F(SplashStage, textsPassThroughTheInterfaceLanguage)
{
    // Static because the table is handed over by address and has to stay alive while it is set.
    static const TranslationTable turkish {
        {"Ready", "Hazır"},
        {"Ready \xC2\xB7 {} warnings (details in Help > About and the log)",
         "Hazır \xC2\xB7 {} uyarı (ayrıntılar Yardım > Hakkında bölümünde ve günlükte)"},
        {"Version {}", "Sürüm {}"},
        {"Video editor", "Video düzenleyici"},
        {"Graphics", "Grafik"},
    };
    setTranslationTable(&turkish);
    // Built after the table is set, since the build line is already translated at construction;
    // the fixture's own splash is too early for that.
    SplashScreen translated;
    translated.setChecks({"Graphics"});
    translated.markRunning(0);
    const std::string running = translated.status;
    translated.finish(nullptr);
    const std::string ready = translated.status;
    translated.markDone(0, 3, "");
    translated.finish(nullptr);
    const std::string warned = translated.status;
    Image image(Image::ARGB, SplashScreen::width, SplashScreen::height);
    {
        pelorin::Graphics g(image);
        translated.paint(g);
    }
    // The table is shared state, so it is taken away as soon as the texts are copied and the
    // picture is painted.
    setTranslationTable(nullptr);
    EXPECT_EQ(running, "Grafik\xE2\x80\xA6");
    EXPECT_EQ(ready, "Hazır");
    EXPECT_EQ(warned, "Hazır \xC2\xB7 1 uyarı (ayrıntılar Yardım > Hakkında bölümünde ve günlükte)");
    EXPECT_TRUE(translated.buildLine.starts_with("Sürüm ")) << translated.buildLine;
    EXPECT_LE(pelorin::Font(13.0f, false).getStringWidth(translated.buildLine), 360.0f) << "the build line fits";
    EXPECT_LE(pelorin::Font(12.0f, false).getStringWidth(warned), 640.0f - 162) << "the status fits";
    // Saves the picture for a person to look at when the variable names a folder; it is compared
    // with nothing.
    if (const char* out = std::getenv("LIRVO_GOLDEN_OUTPUT"))
        pelorin::ImageFileFormat::saveFile(image, pelorin::File(std::string(out) + "/app-splash-turkish.png"));
}

// On a real X server: the splash window sits in the middle of the main display and asks to stay above.
class SplashOnScreen : public pelorin::native::X11PeerTest {};

TEST_F(SplashOnScreen, centredOnTheMainDisplayAndKeptAbove)
{
    for (const char* tool : {"xwininfo", "xprop"})
        if (!testing::programAvailable(tool))
            GTEST_SKIP() << tool << " is not installed";
    // The splash is the program's first window: nothing has asked the server for its displays yet.
    ASSERT_EQ(pelorin::NativeDesktop::getInstance().findMainDisplay(), nullptr);
    SplashScreen splash;
    splash.setChecks({"Graphics", "Audio"});
    splash.show();
    // Read after show, which is what makes the program ask the server for its displays.
    const pelorin::Display* main = pelorin::NativeDesktop::getInstance().findMainDisplay();
    ASSERT_NE(main, nullptr);
    ASSERT_NE(splash.getPeer(), nullptr);
    ASSERT_NE(splash.getPeer()->getNativeView(), nullptr);
    // Waits for a drawn frame, so the tools below query a window that is really up.
    ASSERT_TRUE(pumpUntil([&] { return splash.getPeer()->getFrameCount() > 0; }));
    const std::string id = std::to_string(splash.getPeer()->getNativeView()->getNativeHandle());
    const std::string info = testing::runProcess({"xwininfo", "-id", id}).out;
    const pelorin::Rectangle<int> area = main->userArea;
    // Half of 640 and half of 420 taken from the middle of the area. The line break in the
    // searched texts keeps 640 from matching a longer number.
    const int x = area.x + area.width / 2 - 320, y = area.y + area.height / 2 - 210;
    EXPECT_NE(info.find(fmt::format("Absolute upper-left X:  {}\n", x)), std::string::npos) << info;
    EXPECT_NE(info.find(fmt::format("Absolute upper-left Y:  {}\n", y)), std::string::npos) << info;
    EXPECT_NE(info.find("Width: 640\n"), std::string::npos) << info;
    EXPECT_NE(info.find("Height: 420\n"), std::string::npos) << info;
    const std::string state = testing::runProcess({"xprop", "-id", id, "_NET_WM_STATE"}).out;
    EXPECT_NE(state.find("_NET_WM_STATE_ABOVE"), std::string::npos) << state;
    // A picture with 30 px of surroundings on each side, for viewing; its result is not checked.
    testing::runProcess({"import", "-window", "root", "-crop", fmt::format("700x480+{}+{}", x - 30, y - 30),
                         (std::filesystem::temp_directory_path() / "lirvo-splash-screen.png").string()});
}

} // namespace
} // namespace lirvo
