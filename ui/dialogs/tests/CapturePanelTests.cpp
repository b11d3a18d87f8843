/*
 * Drives the capture panel, its region overlay, the red frame and the floating recording control,
 * with a scripted recorder and backend in place of a real screen. Tests call the panel's handlers
 * directly and read its state back. Much of the panel's work is posted, so a test acts, checks
 * what holds at once, then calls drain() and checks the outcome. A second fixture puts the panel
 * in a main window over stub native views, so minimising and window places can be tested too. Text
 * and layout are compared with golden pictures in English and Turkish, and the pure geometry
 * functions are tested from tables.
 */
#include "ui/dialogs/CapturePanel.h"

#include "audio/CaptureBackend.h"
#include "base/Translations.h"
#include "pelorin/graphics/Graphics.h"
#include "pelorin/rasteriser/SoftwareRenderer.h"
#include "pelorin/widgets/tests/RecordingContext.h"
#include "testsupport/CutText.h"
#include "testsupport/GoldenImage.h"
#include "pelorin/gui/MouseEvent.h"
#include "pelorin/gui/NativeDesktop.h"
#include "pelorin/gui/TopLevelWindow.h"
#include "ui/dialogs/tests/EditingDialogFixture.h"
#include "ui/dialogs/tests/ScriptedCapture.h"

#include <chrono>
#include <sstream>
#include <tuple>
#include <thread>

namespace lirvo::test {
namespace {

// Leaves the panel unmade until open(), so that a test can install its source provider and backend
// before the panel first looks at them.
class CapturePanelTest : public EditingDialogTest {
protected:
    // The panel was built on the base fixture's editor, so it goes before the base teardown. The
    // source provider is set through a free function and outlives a test, so it is cleared here;
    // otherwise the next test would see this one's scripted list.
    void TearDown() override
    {
        panel.reset();
        setCaptureSourceProvider(nullptr);
        EditingDialogTest::TearDown();
    }
    // Calling this again builds the new panel first and then destroys the old one, so a reference
    // from an earlier call must not be used afterwards. At the default width the preview is 400
    // pixels wide, between margins of 10.
    CapturePanel& open(int w = 420, int h = 900)
    {
        panel = std::make_unique<CapturePanel>(*editor);
        panel->setSize(w, h);
        return *panel;
    }
    // Calls the handler on the panel without a window or any event routing. The test itself must
    // therefore send down, drag and up in a sensible order, after open(), in the panel's own
    // coordinates.
    void mouse(void (CapturePanel::*handler)(const pelorin::MouseEvent&), float x, float y)
    {
        (panel.get()->*handler)(pelorin::MouseEvent({x, y}, pelorin::ModifierKeys(0), panel.get(), panel.get(), 0.0, {x, y}, 0.0, 1, false));
    }
    std::unique_ptr<CapturePanel> panel;
};

TEST_F(CapturePanelTest, OnThisSystemItSaysRecordingIsUnavailable)
{
    CapturePanel& p = open();
    // No Allow button here, so no word of one.
    EXPECT_EQ(p.listText(), "Screen recording is not supported on this platform yet.");
    EXPECT_FALSE(p.allowButton.isVisible());
    EXPECT_TRUE(p.refreshButton.isVisible());
    EXPECT_FALSE(p.fullAreaButton.isVisible());
    EXPECT_FALSE(p.selectRegionButton.isVisible());
    EXPECT_FALSE(p.microphoneToggle.isEnabled());
    EXPECT_FALSE(p.microphoneToggle.getToggleState());
    EXPECT_EQ(p.microphoneToggle.getTooltip(), "Microphone recording is not available on this system");
    EXPECT_FALSE(p.startButton.isEnabled());
    EXPECT_EQ(p.startButton.text, "\xE2\x97\x8F Start Recording");
    EXPECT_EQ(p.statusText(), "Recordings: " + captureFolder().getPath());
    // Runs the click handler itself; the list it asks for arrives through posted work, hence the
    // drain before the message is checked again.
    p.refreshButton.onClick();
    drain();
    EXPECT_EQ(p.listText(), "Screen recording is not supported on this platform yet.");
    EXPECT_TRUE(p.sources.empty());
    EXPECT_FALSE(p.startButton.isEnabled());
    // A press in the preview changes nothing without a source.
    mouse(&CapturePanel::mouseDown, 100.0f, 250.0f);
    mouse(&CapturePanel::mouseDrag, 200.0f, 350.0f);
    EXPECT_EQ(p.region, pelorin::Rectangle<int>());
    // The disabled button is bypassed here: toggleRecording() has to refuse by itself when there
    // is no source, and gives its reason through the editor's message.
    p.toggleRecording();
    EXPECT_EQ(editor->recordingMessage, "Select a screen or window first.");
    EXPECT_FALSE(editor->screenRecording.has_value());
}

TEST_F(CapturePanelTest, ARecorderWaitingForPermissionAsksForAllowAndShowsIt)
{
    // Differs from the scripted recorder in the permission answer alone. The panel must read that
    // answer while it is being built, as no refresh follows open().
    struct Unpermitted : ScriptedRecorder {
        bool hasPermission() override { return false; }
    };
    setCaptureSourceProvider(std::make_shared<Unpermitted>());
    CapturePanel& p = open();
    EXPECT_EQ(p.listText(), "Press 'Allow' to see the displays (the desktop's screen sharing permission).");
    EXPECT_TRUE(p.allowButton.isVisible());
}

TEST_F(CapturePanelTest, ScriptedListsKeepTheSelectionByIdAndRegionDrags)
{
    auto recorder = std::make_shared<ScriptedRecorder>();
    setCaptureSourceProvider(recorder);
    // Ids and positions differ on purpose: Left is id 1 at index 1, Right is id 2 at index 2. A
    // mix-up of the two would show in the selection checks below.
    recorder->list = {window(7, "Notes", "Editor"), display(1, "Left", false), display(2, "Right", true)};
    CapturePanel& p = open();
    p.refreshSources();
    // refreshSources() merely starts the listing. The flag stays up until the posted result is
    // handled, and the same drain also picks a source and fetches its still.
    EXPECT_TRUE(p.listing);
    drain();
    EXPECT_FALSE(p.listing);
    EXPECT_EQ(p.selectedIndex, 2); // the last main display
    EXPECT_TRUE(p.still.isValid());
    EXPECT_TRUE(p.startButton.isEnabled());
    EXPECT_TRUE(p.selectRegionButton.isVisible());

    // A list starting with a window has one header: rows are WINDOWS, Notes, Left, Right.
    mouse(&CapturePanel::mouseDown, 50.0f, 38.0f + 22.0f * 2 + 5.0f);
    // Rows begin at y 38 and are 22 high, so y 87 falls in row 2. With one header row above it,
    // that is index 1, Left.
    mouse(&CapturePanel::mouseUp, 50.0f, 38.0f + 22.0f * 2 + 5.0f);
    EXPECT_EQ(p.selectedIndex, 1);
    mouse(&CapturePanel::mouseDown, 50.0f, 38.0f + 5.0f); // the header picks nothing
    EXPECT_EQ(p.selectedIndex, 1);

    // Drags in display pixels (the preview is 1:1 here): 33 x 47 becomes 32 x 46; under 32 the whole display.
    const pelorin::Rectangle<float> preview = p.previewArea();
    EXPECT_EQ(preview, (pelorin::Rectangle<float> {10.0f, 204.0f, 400.0f, 225.0f}));
    // The preview begins at (10, 204), so this press is display pixel (10, 10), the fixed corner
    // of the drags that follow up to the mouseUp.
    mouse(&CapturePanel::mouseDown, 20.0f, 214.0f);
    mouse(&CapturePanel::mouseDrag, 53.0f, 261.0f);
    EXPECT_EQ(p.region, (pelorin::Rectangle<int> {10, 10, 32, 46}));
    EXPECT_TRUE(p.fullAreaButton.isVisible());
    // Just 21 pixels wide, which drops the region set by the drag before. The press stays alive,
    // so the next drag can choose again.
    mouse(&CapturePanel::mouseDrag, 41.0f, 300.0f);
    EXPECT_EQ(p.region, pelorin::Rectangle<int>());
    // The preview ends at y 429, so the height is 429 - 214 = 215, brought down to the even 214.
    mouse(&CapturePanel::mouseDrag, 300.0f, 500.0f); // below the preview: clamped to its edge
    EXPECT_EQ(p.region, (pelorin::Rectangle<int> {10, 10, 280, 214}));
    mouse(&CapturePanel::mouseDrag, 300.0f, 400.0f);
    EXPECT_EQ(p.region, (pelorin::Rectangle<int> {10, 10, 280, 186}));
    mouse(&CapturePanel::mouseUp, 300.0f, 400.0f);
    EXPECT_EQ(p.buildOptions().region, p.region);

    // A new list with the selected id keeps selection, region and still; one without it starts afresh.
    const std::size_t stills = recorder->stillsAsked.size();
    // Id 1 moves from index 1 behind a new first entry and gets another name. The match has to be
    // by id, and because the source is the same no second still is asked for.
    recorder->list = {display(9, "New", false), display(1, "Left again", false)};
    p.refreshSources();
    drain();
    EXPECT_EQ(p.selectedIndex, 1);
    EXPECT_EQ(p.region, (pelorin::Rectangle<int> {10, 10, 280, 186}));
    EXPECT_EQ(recorder->stillsAsked.size(), stills);
    // Id 1 is gone and no display is marked main, so the selection falls back to index 0. The old
    // region belonged to another display and is dropped, and a still for id 3 is fetched.
    recorder->list = {display(3, "Only", false), window(8, "Mail", "Mail")};
    p.refreshSources();
    drain();
    EXPECT_EQ(p.selectedIndex, 0);
    EXPECT_EQ(p.region, pelorin::Rectangle<int>());
    EXPECT_EQ(recorder->stillsAsked.back(), 3u);

    // A window source has no region choice; a double click clears the region.
    mouse(&CapturePanel::mouseDown, 50.0f, 38.0f + 22.0f * 3 + 5.0f); // DISPLAYS, Only, WINDOWS, Mail
    // This list begins with a display, so both headers take a row: row 3 less the two headers
    // above it is index 1.
    EXPECT_EQ(p.selectedIndex, 1);
    EXPECT_FALSE(p.selectRegionButton.isVisible());
    EXPECT_EQ(p.buildOptions().source.id, 8u);
    EXPECT_TRUE(p.buildOptions().microphone == p.microphoneToggle.getToggleState());
}

TEST_F(CapturePanelTest, TheStartButtonFollowsTheRecording)
{
    auto recorder = std::make_shared<ScriptedRecorder>();
    setCaptureSourceProvider(recorder);
    recorder->list = {display(1, "Main", true)};
    auto owned = std::make_unique<ScriptedBackend>();
    // The editor takes ownership in the next line; the raw pointer remains so that the test can
    // script the clock, the refusal and the stop.
    ScriptedBackend* backend = owned.get();
    editor->setCaptureBackend(std::move(owned));
    CapturePanel& p = open();
    // With minimising off the recording begins inside toggleRecording(), which is why the check
    // right after it needs no wait. With it on, the start is delayed, as the window tests further
    // down show.
    p.minimiseToggle.setToggleState(false, pelorin::dontSendNotification);
    p.refreshSources();
    drain();
    p.toggleRecording();
    ASSERT_TRUE(editor->screenRecording.has_value());
    EXPECT_FALSE(p.frameRateBox.isEnabled());
    EXPECT_FALSE(p.microphoneToggle.isEnabled());
    EXPECT_FALSE(p.selectRegionButton.isEnabled());
    // Seconds are cut, not rounded: 59.9 still shows 00:59. Minutes run on past an hour: 3725 = 62
    // * 60 + 5 shows 62:05.
    for (const auto& [seconds, text] : std::vector<std::pair<double, std::string>> {
             {59.9, "\xE2\x96\xA0 Stop  00:59"}, {60.0, "\xE2\x96\xA0 Stop  01:00"}, {3725.0, "\xE2\x96\xA0 Stop  62:05"}}) {
        backend->seconds = seconds;
        p.updateStatus();
        EXPECT_EQ(p.startButton.text, text);
        EXPECT_TRUE(p.startButton.isEnabled());
    }
    p.toggleRecording(); // stops
    // Stopping has two steps. The backend keeps the completion callback in pendingStop, and until
    // it is called the button stays disabled, so that no new recording can begin while the file is
    // being closed.
    EXPECT_EQ(p.startButton.text, "Saving\xE2\x80\xA6");
    EXPECT_FALSE(p.startButton.isEnabled());
    EXPECT_EQ(p.statusText(), "Closing file\xE2\x80\xA6");

    // A refused start leaves the panel idle with the editor's reason in the status line.
    backend->recording = false;
    // Completes the held stop by hand, and the drain lets the editor finish with it. The refused
    // start below has to begin from an idle editor.
    if (backend->pendingStop)
        backend->pendingStop("not recording");
    drain();
    backend->refuse = true;
    p.toggleRecording();
    EXPECT_FALSE(editor->screenRecording.has_value());
    EXPECT_EQ(p.startButton.text, "\xE2\x97\x8F Start Recording");
    EXPECT_TRUE(p.frameRateBox.isEnabled());
    // Searches for the reason instead of comparing the whole line, as the status may put other
    // words around it.
    EXPECT_NE(p.statusText().find("the display went away"), std::string::npos) << p.statusText();
}

TEST_F(CapturePanelTest, OptionsFollowTheControls)
{
    CapturePanel& p = open();
    // rate and size are the item ids of the two boxes; frameRate and maxSize are what
    // buildOptions() must make of them.
    struct Case {
        int rate, size;
        double frameRate;
        int maxSize;
    };
    const Case cases[] = {{1, 1, 24.0, 0}, {2, 2, 30.0, 1920}, {3, 3, 60.0, 1280}};
    for (const Case& c : cases) {
        // No change notification is sent, so buildOptions() has to read the boxes when it is
        // called and cannot rely on a value stored by a change handler.
        p.frameRateBox.setSelectedId(c.rate, pelorin::dontSendNotification);
        p.sizeBox.setSelectedId(c.size, pelorin::dontSendNotification);
        EXPECT_EQ(p.buildOptions().frameRate, c.frameRate);
        EXPECT_EQ(p.buildOptions().maxSize, c.maxSize);
    }
    // Switches the toggle on although it is disabled, to show that buildOptions() checks for
    // microphone support itself and does not trust the toggle alone.
    p.microphoneToggle.setToggleState(true, pelorin::dontSendNotification);
    EXPECT_FALSE(p.buildOptions().microphone); // never without microphone support
    EXPECT_TRUE(p.buildOptions().systemAudio);
    EXPECT_TRUE(p.buildOptions().showCursor);
}

TEST_F(CapturePanelTest, PicturesOnThisSystemInEachLanguage)
{
    // The status line prints the recordings folder, so a fixed videos folder keeps the golden
    // pictures from depending on who runs the test.
    setenv("XDG_VIDEOS_DIR", "/home/user/Videos", 1);
    // At 250 the toggles wrap onto a second row, and the Turkish "minimise" caption onto a second line.
    for (const Language language : {Language::english, Language::turkish})
        for (const auto& [width, height, name] : {std::tuple {360, 640, ""}, std::tuple {250, 700, "250-"}}) {
            SCOPED_TRACE(width);
            setLanguage(language);
            CapturePanel& p = open(width, height);
            p.refreshSources();
            pelorin::Image image(pelorin::Image::ARGB, p.getWidth(), p.getHeight());
            // This context draws into the image and also logs each drawing call, so one paint
            // serves both the picture comparison and the text checks.
            pelorin::testing::RecordingContext context(image);
            pelorin::Graphics g(context);
            p.paintEntireComponent(g, false);
            // The comparison gives an empty string on a match and otherwise a text that the
            // failing check prints. The narrow English picture, for example, has \"250-\" before
            // its language code.
            EXPECT_EQ(lirvo::testing::compareWithGolden(image, std::string("ui/dialogs/capture-panel-") + name + languageCode(language)), "");
            // Every text whole: the list's message keeps its reason.
            std::string drawn;
            for (const auto& entry : context.log)
                if (entry.kind == "text") {
                    drawn += entry.text + " ";
                    EXPECT_FALSE(lirvo::testing::looksCut(entry.text)) << entry.text;
                }
            // Wrapping may split the message over several logged texts, so it is looked up word by
            // word in all the drawn text joined with spaces.
            std::istringstream words(p.listText());
            for (std::string word; words >> word;)
                EXPECT_NE(drawn.find(word), std::string::npos) << word;
        }
    // Language and environment belong to the whole process, so both are put back for the tests
    // that run later.
    setLanguage(Language::english);
    unsetenv("XDG_VIDEOS_DIR");
}

TEST(CaptureToggleWidths, ThirdsWhileEachFitsElseEachItsNeedAndTheRestShared)
{
    struct Case {
        const char* name;
        int inner;
        std::array<int, 3> needs, widths;
    };
    // Worked by hand: 340 / 3 is 113 with 1 over, which the last toggle takes. In the second row
    // the needs sum to 280, so 20 is shared as 6 each and the last gets the 2 left over: 116, 106,
    // 78. In the third the needs of 300 shrink to 200: 110 becomes 73, 100 becomes 66, and the
    // last takes the remaining 61.
    const Case cases[] = {
        {"each fits its third", 340, {110, 90, 60}, {113, 113, 114}},
        {"the first needs more than a third", 300, {110, 100, 70}, {116, 106, 78}},
        {"the needs pass the row: shrunk alike", 200, {110, 100, 90}, {73, 66, 61}},
        {"nothing to share", 0, {10, 10, 10}, {0, 0, 0}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CapturePanel::toggleWidths(c.inner, c.needs), c.widths) << c.name;
        const std::array<int, 3> w = CapturePanel::toggleWidths(c.inner, c.needs);
        // The widths must add up to the row exactly, whatever the rounding, so that the last
        // toggle ends at the row's edge.
        EXPECT_EQ(w[0] + w[1] + w[2], c.inner) << c.name;
    }
}

TEST(CaptureTogglePlaces, OneRowWhileTheCaptionsFitSideBySideElseWrappedAtTheirWidths)
{
    using R = pelorin::Rectangle<int>;
    struct Case {
        const char* name;
        int inner;
        std::array<int, 3> needs;
        std::array<R, 3> places;
    };
    // While the needs fit, the places use the shared widths of toggleWidths(). Once they do not,
    // each toggle keeps its own need: 130 + 110 = 240 fits into 260, and the third goes to the
    // next row. Rows are 26 high and 30 apart, and a need wider than the row is cut to it.
    const Case cases[] = {
        {"side by side", 300, {110, 100, 70}, {R {0, 0, 116, 26}, R {116, 0, 106, 26}, R {222, 0, 78, 26}}},
        {"the third wraps", 260, {130, 110, 70}, {R {0, 0, 130, 26}, R {130, 0, 110, 26}, R {0, 30, 70, 26}}},
        {"one a row", 120, {110, 100, 90}, {R {0, 0, 110, 26}, R {0, 30, 100, 26}, R {0, 60, 90, 26}}},
        {"wider than the row: the row's width", 80, {110, 60, 60}, {R {0, 0, 80, 26}, R {0, 30, 60, 26}, R {0, 60, 60, 26}}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CapturePanel::togglePlaces(c.inner, c.needs), c.places) << c.name;
}

// In the right-hand frame of a 1600-pixel screen the three toggles show their captions whole.
TEST_F(CapturePanelTest, TheTogglesCaptionsAreWholeAtTheWidthOfA1600PixelScreen)
{
    for (const Language language : {Language::english, Language::turkish}) {
        SCOPED_TRACE(languageCode(language));
        setLanguage(language);
        CapturePanel& p = open(319, 860);
        for (pelorin::ToggleButton* toggle : {&p.systemAudioToggle, &p.microphoneToggle, &p.cursorToggle}) {
            // Compares the width the layout gave with the width the toggle itself asks for at that
            // height; the text check below then confirms it on what is really drawn.
            EXPECT_GE(toggle->getWidth(), toggle->getBestWidthForHeight(toggle->getHeight())) << toggle->getButtonText();
            pelorin::Image image(pelorin::Image::ARGB, toggle->getWidth(), toggle->getHeight());
            pelorin::testing::RecordingContext context(image);
            pelorin::Graphics g(context);
            toggle->paintEntireComponent(g, false);
            std::string drawn;
            for (const auto& entry : context.log)
                if (entry.kind == "text")
                    drawn += entry.text;
            EXPECT_EQ(drawn, toggle->getButtonText());
        }
        // 309 is the panel's 319 less the margin of 10 on the right.
        EXPECT_EQ(p.cursorToggle.getX() + p.cursorToggle.getWidth(), 309) << "the row ends where it did";
    }
    setLanguage(Language::english);
}

// Like the fixture's mouse(), but for any component and with modifiers, which the overlay needs
// for its right button case. Coordinates are relative to the component.
pelorin::MouseEvent eventAt(pelorin::Component& c, float x, float y, int mods = 0)
{
    return pelorin::MouseEvent({x, y}, pelorin::ModifierKeys(mods), &c, &c, 0.0, {x, y}, 0.0, 1, false);
}

// Paints with the software renderer into real pixels. It needs a size but no window, so overlays
// and controls that were never shown can be pictured too.
pelorin::Image pictureOf(pelorin::Component& c)
{
    pelorin::Image image(pelorin::Image::ARGB, c.getWidth(), c.getHeight());
    image.clear({0, 0, image.getWidth(), image.getHeight()}, pelorin::Colour(0xff5a7a3a)); // a desktop behind the see-through parts
    pelorin::SoftwareRenderer renderer(image, {0, 0}, 1.0f);
    pelorin::Graphics g(renderer);
    c.paintEntireComponent(g, false);
    return image;
}

TEST(RegionOverlayGeometry, DragsRoundToEvenPixelsAndTheLabelMovesAboveNearTheBottom)
{
    struct Case {
        pelorin::Point<float> from, to;
        pelorin::Rectangle<int> chosen;
    };
    // The corner goes to the nearest pixel, (100.4, 50.6) to (100, 51), and the size of 101.2 by
    // 56.6 comes down to the even 100 by 56. An empty rectangle means that nothing was chosen,
    // which happens when either side is under 32.
    const Case cases[] = {
        {{100.4f, 50.6f}, {201.6f, 107.2f}, {100, 51, 100, 56}},
        {{201.6f, 107.2f}, {100.4f, 50.6f}, {100, 51, 100, 56}}, // dragged up and left
        {{10.0f, 10.0f}, {43.0f, 57.0f}, {10, 10, 32, 46}},
        {{10.0f, 10.0f}, {41.4f, 90.0f}, {}}, // 31 wide
        {{10.0f, 10.0f}, {90.0f, 41.4f}, {}},
        {{10.0f, 10.0f}, {10.0f, 10.0f}, {}}, // a click
    };
    for (const Case& c : cases)
        EXPECT_EQ(RegionOverlay::chosenArea(c.from, c.to), c.chosen) << c.from.x << "," << c.from.y << " -> " << c.to.x << "," << c.to.y;

    // The label sits 6 below the area: 50 + 56 + 6 = 112. The next two lines pin the limit on a
    // display 1080 high: a label ending at 1076 stays below, one that would end at 1077 moves
    // above, to 1000 - 6 - 20 = 974.
    EXPECT_EQ(RegionOverlay::labelArea({100.0f, 50.0f, 100.0f, 56.0f}, 1080.0f), (pelorin::Rectangle<float> {100.0f, 112.0f, 110.0f, 20.0f}));
    EXPECT_EQ(RegionOverlay::labelArea({100.0f, 1000.0f, 100.0f, 50.0f}, 1080.0f), (pelorin::Rectangle<float> {100.0f, 1056.0f, 110.0f, 20.0f}));
    EXPECT_EQ(RegionOverlay::labelArea({100.0f, 1000.0f, 100.0f, 51.0f}, 1080.0f), (pelorin::Rectangle<float> {100.0f, 974.0f, 110.0f, 20.0f}));
}

// A stub window that keeps where it was put.
struct PlacedView : pelorin::testing::StubNativeView {
    // Filled from the creation options by the factory below and changed by later moves;
    // windowBounds() reads it back through the peer.
    std::pair<float, float> at;
    std::pair<float, float> getScreenPosition() const override { return at; }
    void setScreenPosition(float x, float y) override { at = {x, y}; }
};

// The panel inside a main window on a stub desktop, with a scripted recorder listing one display.
class CaptureWindowsTest : public CapturePanelTest {
protected:
    void SetUp() override
    {
        CapturePanelTest::SetUp();
        // Has to be in place before the main window is made, as this factory supplies the native
        // views behind the windows. Options without a position count as (0, 0).
        pelorin::NativeView::setFactory([](const pelorin::NativeViewOptions& o, pelorin::ComponentPeer&) {
            auto view = std::make_unique<PlacedView>();
            view->at = {o.x.value_or(0.0f), o.y.value_or(0.0f)};
            return std::unique_ptr<pelorin::NativeView>(std::move(view));
        });
        recorder = std::make_shared<ScriptedRecorder>();
        // The main display is the second one and starts at x 1920, so it is selected at index 1,
        // and a window placed without adding the display's origin would fail the checks.
        recorder->list = {display(1, "Left", false, 1920, 1080), {0, 2, "Right", {}, {1920, 0, 1280, 720}, true}, window(7, "Notes", "Editor")};
        setCaptureSourceProvider(recorder);
        auto owned = std::make_unique<ScriptedBackend>();
        backend = owned.get();
        editor->setCaptureBackend(std::move(owned));
        mainWindow = std::make_unique<pelorin::DocumentWindow>("Lirvo", pelorin::Colour(0xff000000), pelorin::DocumentWindow::allButtons);
        mainWindow->setSize(800, 900);
        mainWindow->setVisible(true);
        open();
        // Non-owned because the fixture's unique_ptr already owns the panel; owning it twice would
        // delete it twice.
        mainWindow->setContentNonOwned(panel.get(), false);
        panel->refreshSources();
        drain();
    }
    void TearDown() override
    {
        // Resetting is harmless when a test has already destroyed the panel itself, as one below
        // does.
        panel.reset();
        mainWindow.reset();
        CapturePanelTest::TearDown();
    }
    // After minimising, the panel waits a moment before it starts recording. This sleeps in real
    // time for longer than that delay, then runs what has come due. It must be lengthened if the
    // panel's delay ever grows past it.
    void waitForDelayedStart()
    {
        std::this_thread::sleep_for(std::chrono::milliseconds(700));
        drain();
    }
    // Joins the peer's desktop position with the component's own size, so the component must
    // already have a window.
    static pelorin::Rectangle<int> windowBounds(pelorin::Component& c)
    {
        const pelorin::Point<float> at = c.getPeer()->getScreenPosition();
        return {static_cast<int>(at.x), static_cast<int>(at.y), c.getWidth(), c.getHeight()};
    }

    std::shared_ptr<ScriptedRecorder> recorder;
    ScriptedBackend* backend = nullptr;
    std::unique_ptr<pelorin::DocumentWindow> mainWindow;
};

TEST_F(CaptureWindowsTest, TheOverlayCoversTheDisplayAndEachWayOfEndingItRestoresTheWindow)
{
    CapturePanel& p = *panel;
    ASSERT_EQ(p.selectedIndex, 1);
    struct Case {
        const char* name;
        std::function<void(RegionOverlay&)> act;
        pelorin::Rectangle<int> region; // the panel's region afterwards
    };
    // The rows run in order on one panel and share its region. The second leaves {1200, 600, 80,
    // 120}, and the later ones choose nothing, so they expect that same region. Unlike a small
    // drag in the preview, a small one here keeps the old region.
    const Case cases[] = {
        {"drag",
         [](RegionOverlay& o) {
             o.mouseDown(eventAt(o, 100.4f, 50.6f));
             o.mouseDrag(eventAt(o, 201.6f, 107.2f));
             o.mouseUp(eventAt(o, 201.6f, 107.2f));
         },
         {100, 51, 100, 56}},
        {"drag past the edge",
         [](RegionOverlay& o) {
             o.mouseDown(eventAt(o, 1200.0f, 600.0f));
             // Clamped to the display of 1280 by 720: 1280 - 1200 = 80 and 720 - 600 = 120.
             o.mouseDrag(eventAt(o, 1500.0f, 900.0f));
             o.mouseUp(eventAt(o, 1500.0f, 900.0f));
         },
         {1200, 600, 80, 120}},
        {"small drag", [](RegionOverlay& o) {
             o.mouseDown(eventAt(o, 10.0f, 10.0f));
             o.mouseDrag(eventAt(o, 40.0f, 300.0f));
             o.mouseUp(eventAt(o, 40.0f, 300.0f));
         }, {1200, 600, 80, 120}},
        {"click", [](RegionOverlay& o) {
             o.mouseDown(eventAt(o, 10.0f, 10.0f));
             o.mouseUp(eventAt(o, 10.0f, 10.0f));
         }, {1200, 600, 80, 120}},
        {"right button", [](RegionOverlay& o) { o.mouseDown(eventAt(o, 10.0f, 10.0f, pelorin::ModifierKeys::rightButtonModifier)); },
         {1200, 600, 80, 120}},
        {"escape", [](RegionOverlay& o) {
             // An ordinary key is refused and leaves the overlay open; Escape ends it.
             EXPECT_FALSE(o.keyPressed(pelorin::KeyPress('a', pelorin::ModifierKeys(0), 'a')));
             EXPECT_TRUE(o.keyPressed(pelorin::KeyPress(pelorin::KeyPress::escapeKey, pelorin::ModifierKeys(0), 0)));
         }, {1200, 600, 80, 120}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        p.openRegionOverlay();
        ASSERT_NE(p.regionOverlay, nullptr);
        RegionOverlay& overlay = *p.regionOverlay;
        EXPECT_TRUE(mainWindow->isMinimised());
        EXPECT_TRUE(p.minimisedByPanel);
        ASSERT_NE(overlay.getPeer(), nullptr);
        EXPECT_EQ(overlay.getPeer()->getStyleFlags(), pelorin::ComponentPeer::windowIsSemiTransparent);
        EXPECT_EQ(windowBounds(overlay), (pelorin::Rectangle<int> {1920, 0, 1280, 720}));
        EXPECT_TRUE(overlay.isAlwaysOnTop());
        EXPECT_FALSE(overlay.isOpaque());
        EXPECT_EQ(overlay.getMouseCursor(), 5);
        EXPECT_EQ(overlay.source.id, 2u);
        c.act(overlay);
        c.act(overlay); // a second ending reports nothing more
        // The ending is reported from inside the overlay's own mouse or key handler. Destroying it
        // there would pull the object away from under running code, so it lives until the posted
        // report is handled.
        EXPECT_NE(p.regionOverlay, nullptr); // it goes on a later turn
        drain();
        EXPECT_EQ(p.regionOverlay, nullptr);
        EXPECT_EQ(p.region, c.region);
        EXPECT_FALSE(mainWindow->isMinimised());
        EXPECT_FALSE(p.minimisedByPanel);
        EXPECT_TRUE(p.fullAreaButton.isVisible());
    }

    // No overlay for a window source, nor while recording.
    p.mouseDown(eventAt(p, 50.0f, 38.0f + 22.0f * 4 + 5.0f)); // DISPLAYS, Left, Right, WINDOWS, Notes
    ASSERT_EQ(p.selectedIndex, 2);
    p.openRegionOverlay();
    EXPECT_EQ(p.regionOverlay, nullptr);
    // The refusal has to come before the minimising, or the window would vanish with no overlay to
    // bring it back.
    EXPECT_FALSE(mainWindow->isMinimised());
}

TEST_F(CaptureWindowsTest, AnOverlayEndedAfterThePanelWentDoesNothing)
{
    panel->openRegionOverlay();
    ASSERT_NE(panel->regionOverlay, nullptr);
    panel->regionOverlay->finish({0, 0, 100, 100});
    panel.reset(); // the overlay goes with the panel; its posted report finds the panel gone
    drain();
    EXPECT_TRUE(mainWindow->isMinimised()); // nobody is left to restore it
}

TEST_F(CaptureWindowsTest, TheFrameAndTheControlFollowARecordingOfARegion)
{
    CapturePanel& p = *panel;
    p.region = {100, 51, 100, 56};
    p.toggleRecording();
    // The window goes down at once while the recording itself waits, so for a while the panel is
    // starting and the editor has no recording yet.
    EXPECT_TRUE(mainWindow->isMinimised());
    EXPECT_TRUE(p.starting);
    EXPECT_EQ(p.startButton.text, "Starting\xE2\x80\xA6");
    EXPECT_FALSE(editor->screenRecording.has_value());
    waitForDelayedStart();
    ASSERT_TRUE(editor->screenRecording.has_value());

    // Strips 3 px thick just outside the region, on the right display's desktop place.
    ASSERT_EQ(p.frameParts.size(), 4u);
    // On the desktop the region is at (1920 + 100, 51), 100 by 56. The top and bottom strips cover
    // the corners, 100 + 2 * 3 = 106 wide; the side strips are as high as the region. None of them
    // overlaps it, so the frame stays out of the recording.
    const pelorin::Rectangle<int> strips[] = {{2017, 48, 106, 3}, {2017, 107, 106, 3}, {2017, 51, 3, 56}, {2120, 51, 3, 56}};
    for (std::size_t i = 0; i < 4; ++i) {
        FramePart& part = *p.frameParts[i];
        EXPECT_EQ(windowBounds(part), strips[i]) << i;
        EXPECT_EQ(part.getPeer()->getStyleFlags(), 0x204);
        EXPECT_TRUE(part.isAlwaysOnTop());
        const pelorin::Colour red = pictureOf(part).getPixelAt(1, 1);
        EXPECT_GT(red.getRed(), 230);
        EXPECT_LT(red.getGreen(), 80);
    }
    ASSERT_NE(p.recordingControl, nullptr);
    EXPECT_EQ(windowBounds(*p.recordingControl), (pelorin::Rectangle<int> {1920 + 640 - 110, 12, 220, 40}));
    EXPECT_EQ(p.recordingControl->getPeer()->getStyleFlags(), 0x200);
    // elapsedSeconds is a callback: it must give the backend's present value, not one taken when
    // the control was made.
    backend->seconds = 61.7;
    EXPECT_DOUBLE_EQ(p.recordingControl->elapsedSeconds(), 61.7);

    // Only the Stop button stops; the stop comes on a later turn.
    RecordingControl& control = *p.recordingControl;
    // Three misses, just left of, right of and below the button, which covers x from 128 up to but
    // not including 212 and y from 6 up to 34. The press at (128, 6) further down is its first
    // pixel.
    control.mouseUp(eventAt(control, 127.0f, 20.0f));
    control.mouseUp(eventAt(control, 212.0f, 20.0f));
    control.mouseUp(eventAt(control, 150.0f, 34.0f));
    drain();
    EXPECT_FALSE(editor->screenRecording->stopping);
    control.mouseUp(eventAt(control, 128.0f, 6.0f));
    EXPECT_FALSE(editor->screenRecording->stopping);
    drain();
    // The recording still exists while its file is being closed, yet the frame, the control and
    // the minimised state are already gone.
    ASSERT_TRUE(editor->screenRecording.has_value());
    EXPECT_TRUE(editor->screenRecording->stopping);
    EXPECT_TRUE(p.frameParts.empty());
    EXPECT_EQ(p.recordingControl, nullptr);
    EXPECT_FALSE(mainWindow->isMinimised());
    EXPECT_FALSE(p.minimisedByPanel);
}

TEST_F(CaptureWindowsTest, AWindowRecordingHasNoFrameAndItsControlSitsOnTheMainDisplay)
{
    // The second display is the main one and loses 24 pixels at its top to the desktop, so the
    // control belongs at y 24 + 12 = 36, not at 12.
    pelorin::NativeDesktop::getInstance().setDisplays(
        {{{0, 0, 1920, 1080}, {0, 30, 1920, 1050}, 1.0f, false}, {{1920, 0, 1280, 720}, {1920, 24, 1280, 696}, 1.0f, true}});
    CapturePanel& p = *panel;
    p.mouseDown(eventAt(p, 50.0f, 38.0f + 22.0f * 4 + 5.0f));
    ASSERT_EQ(p.selectedIndex, 2);
    p.toggleRecording();
    waitForDelayedStart();
    ASSERT_TRUE(editor->screenRecording.has_value());
    EXPECT_TRUE(p.frameParts.empty());
    ASSERT_NE(p.recordingControl, nullptr);
    EXPECT_EQ(windowBounds(*p.recordingControl), (pelorin::Rectangle<int> {1920 + 640 - 110, 24 + 12, 220, 40}));
    // The desktop is a shared instance, so the invented displays are removed again.
    pelorin::NativeDesktop::getInstance().setDisplays({});
}

TEST_F(CaptureWindowsTest, AFailingStartRestoresTheWindowAtOnce)
{
    // The refusal comes up only when the delayed start runs, by which time the window is already
    // minimised; the failure path has to undo that itself.
    backend->refuse = true;
    panel->toggleRecording();
    EXPECT_TRUE(mainWindow->isMinimised());
    waitForDelayedStart();
    EXPECT_FALSE(editor->screenRecording.has_value());
    EXPECT_FALSE(mainWindow->isMinimised());
    EXPECT_FALSE(panel->minimisedByPanel);
    EXPECT_EQ(panel->recordingControl, nullptr);
    EXPECT_EQ(panel->startButton.text, "\xE2\x97\x8F Start Recording");
}

TEST_F(CapturePanelTest, PicturesOfTheOverlayAndTheControlInEachLanguage)
{
    for (const Language language : {Language::english, Language::turkish}) {
        setLanguage(language);
        RegionOverlay overlay({0, 1, "Main", {}, {0, 0, 640, 360}, true}, nullptr);
        overlay.setSize(640, 360);
        overlay.mouseDown(eventAt(overlay, 120.4f, 150.6f));
        // No mouseUp follows, so the picture shows the area while it is still being dragged.
        overlay.mouseDrag(eventAt(overlay, 321.6f, 307.2f));
        EXPECT_EQ(lirvo::testing::compareWithGolden(pictureOf(overlay), std::string("ui/dialogs/region-overlay-") + languageCode(language)), "");
        RecordingControl control;
        // A fixed time in place of the backend's clock keeps the picture the same on each run.
        control.elapsedSeconds = [] { return 83.9; };
        EXPECT_EQ(lirvo::testing::compareWithGolden(pictureOf(control), std::string("ui/dialogs/recording-control-") + languageCode(language)), "");
    }
    setLanguage(Language::english);
}

} // namespace
} // namespace lirvo::test
