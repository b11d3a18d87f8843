#include "ui/dialogs/CapturePanel.h"

#include "audio/CaptureBackend.h"
#include "base/Translations.h"
#include "pelorin/graphics/Graphics.h"
#include "pelorin/rasteriser/SoftwareRenderer.h"
#include "testsupport/GoldenImage.h"
#include "pelorin/gui/MouseEvent.h"
#include "ui/dialogs/tests/EditingDialogFixture.h"

namespace lirvo::test {
namespace {

// A recorder that can record: it lists what the test gives and answers stills at once.
struct ScriptedRecorder : CaptureSourceProvider {
    std::vector<pelorin::ScreenCaptureSource> list;
    std::vector<std::uint32_t> stillsAsked;
    bool isAvailable() override { return true; }
    bool hasPermission() override { return true; }
    bool supportsMicrophone() override { return true; }
    void getSources(const pelorin::ScreenRecorder::SourcesCallback& callback) override { callback(list, {}); }
    void captureStill(const pelorin::ScreenCaptureSource& source, int, const pelorin::ScreenRecorder::StillCallback& callback) override
    {
        stillsAsked.push_back(source.id);
        callback(pelorin::Image(pelorin::Image::ARGB, 16, 9), {});
    }
};

pelorin::ScreenCaptureSource display(std::uint32_t id, const std::string& title, bool main, int w = 400, int h = 225)
{
    return {0, id, title, {}, {0, 0, w, h}, main};
}
pelorin::ScreenCaptureSource window(std::uint32_t id, const std::string& title, const std::string& owner)
{
    return {1, id, title, owner, {0, 0, 800, 600}, false};
}

class CapturePanelTest : public EditingDialogTest {
protected:
    void TearDown() override
    {
        panel.reset();
        setCaptureSourceProvider(nullptr);
        EditingDialogTest::TearDown();
    }
    CapturePanel& open(int w = 420, int h = 900)
    {
        panel = std::make_unique<CapturePanel>(*editor);
        panel->setSize(w, h);
        return *panel;
    }
    void mouse(void (CapturePanel::*handler)(const pelorin::MouseEvent&), float x, float y)
    {
        (panel.get()->*handler)(pelorin::MouseEvent({x, y}, pelorin::ModifierKeys(0), panel.get(), panel.get(), 0.0, {x, y}, 0.0, 1, false));
    }
    std::unique_ptr<CapturePanel> panel;
};

TEST_F(CapturePanelTest, OnThisSystemItSaysRecordingIsUnavailable)
{
    CapturePanel& p = open();
    EXPECT_EQ(p.listText(), "Press 'Allow' to see the displays (macOS screen recording permission).");
    EXPECT_FALSE(p.allowButton.isVisible());
    EXPECT_TRUE(p.refreshButton.isVisible());
    EXPECT_FALSE(p.fullAreaButton.isVisible());
    EXPECT_FALSE(p.selectRegionButton.isVisible());
    EXPECT_FALSE(p.microphoneToggle.isEnabled());
    EXPECT_FALSE(p.microphoneToggle.getToggleState());
    EXPECT_EQ(p.microphoneToggle.getTooltip(), "Microphone recording requires macOS 15");
    EXPECT_FALSE(p.startButton.isEnabled());
    EXPECT_EQ(p.startButton.text, "\xE2\x97\x8F Start Recording");
    EXPECT_EQ(p.statusText(), "Recordings: " + captureFolder().getPath());
    p.refreshButton.onClick();
    drain();
    EXPECT_EQ(p.listText(), "Screen recording is not available on this system (requires macOS 13).");
    EXPECT_TRUE(p.sources.empty());
    EXPECT_FALSE(p.startButton.isEnabled());
    // A press in the preview changes nothing without a source.
    mouse(&CapturePanel::mouseDown, 100.0f, 250.0f);
    mouse(&CapturePanel::mouseDrag, 200.0f, 350.0f);
    EXPECT_EQ(p.region, pelorin::Rectangle<int>());
    p.toggleRecording();
    EXPECT_EQ(editor->recordingMessage, "Select a screen or window first.");
    EXPECT_FALSE(editor->screenRecording.has_value());
}

TEST_F(CapturePanelTest, ScriptedListsKeepTheSelectionByIdAndRegionDrags)
{
    auto recorder = std::make_shared<ScriptedRecorder>();
    setCaptureSourceProvider(recorder);
    recorder->list = {window(7, "Notes", "Editor"), display(1, "Left", false), display(2, "Right", true)};
    CapturePanel& p = open();
    p.refreshSources();
    EXPECT_TRUE(p.listing);
    drain();
    EXPECT_FALSE(p.listing);
    EXPECT_EQ(p.selectedIndex, 2); // the last main display
    EXPECT_TRUE(p.still.isValid());
    EXPECT_TRUE(p.startButton.isEnabled());
    EXPECT_TRUE(p.selectRegionButton.isVisible());

    // A list starting with a window has one header: rows are WINDOWS, Notes, Left, Right.
    mouse(&CapturePanel::mouseDown, 50.0f, 38.0f + 22.0f * 2 + 5.0f);
    mouse(&CapturePanel::mouseUp, 50.0f, 38.0f + 22.0f * 2 + 5.0f);
    EXPECT_EQ(p.selectedIndex, 1);
    mouse(&CapturePanel::mouseDown, 50.0f, 38.0f + 5.0f); // the header picks nothing
    EXPECT_EQ(p.selectedIndex, 1);

    // Drags in display pixels (the preview is 1:1 here): 33 x 47 becomes 32 x 46; under 32 the whole display.
    const pelorin::Rectangle<float> preview = p.previewArea();
    EXPECT_EQ(preview, (pelorin::Rectangle<float> {10.0f, 204.0f, 400.0f, 225.0f}));
    mouse(&CapturePanel::mouseDown, 20.0f, 214.0f);
    mouse(&CapturePanel::mouseDrag, 53.0f, 261.0f);
    EXPECT_EQ(p.region, (pelorin::Rectangle<int> {10, 10, 32, 46}));
    EXPECT_TRUE(p.fullAreaButton.isVisible());
    mouse(&CapturePanel::mouseDrag, 41.0f, 300.0f);
    EXPECT_EQ(p.region, pelorin::Rectangle<int>());
    mouse(&CapturePanel::mouseDrag, 300.0f, 500.0f); // below the preview: clamped to its edge
    EXPECT_EQ(p.region, (pelorin::Rectangle<int> {10, 10, 280, 214}));
    mouse(&CapturePanel::mouseDrag, 300.0f, 400.0f);
    EXPECT_EQ(p.region, (pelorin::Rectangle<int> {10, 10, 280, 186}));
    mouse(&CapturePanel::mouseUp, 300.0f, 400.0f);
    EXPECT_EQ(p.buildOptions().region, p.region);

    // A new list with the selected id keeps selection, region and still; one without it starts afresh.
    const std::size_t stills = recorder->stillsAsked.size();
    recorder->list = {display(9, "New", false), display(1, "Left again", false)};
    p.refreshSources();
    drain();
    EXPECT_EQ(p.selectedIndex, 1);
    EXPECT_EQ(p.region, (pelorin::Rectangle<int> {10, 10, 280, 186}));
    EXPECT_EQ(recorder->stillsAsked.size(), stills);
    recorder->list = {display(3, "Only", false), window(8, "Mail", "Mail")};
    p.refreshSources();
    drain();
    EXPECT_EQ(p.selectedIndex, 0);
    EXPECT_EQ(p.region, pelorin::Rectangle<int>());
    EXPECT_EQ(recorder->stillsAsked.back(), 3u);

    // A window source has no region choice; a double click clears the region.
    mouse(&CapturePanel::mouseDown, 50.0f, 38.0f + 22.0f * 3 + 5.0f); // DISPLAYS, Only, WINDOWS, Mail
    EXPECT_EQ(p.selectedIndex, 1);
    EXPECT_FALSE(p.selectRegionButton.isVisible());
    EXPECT_EQ(p.buildOptions().source.id, 8u);
    EXPECT_TRUE(p.buildOptions().microphone == p.microphoneToggle.getToggleState());
}

// A recording back end the test drives: it starts or refuses, and reports the elapsed time it is told.
struct ScriptedBackend : CaptureBackend {
    bool refuse = false;
    bool recording = false;
    double seconds = 0.0;
    std::function<void(std::string)> pendingStop;
    bool start(const pelorin::ScreenRecorder::Options&, std::string& error) override
    {
        if (refuse) {
            error = "the display went away";
            return false;
        }
        recording = true;
        return true;
    }
    void stop(std::function<void(std::string)> completion) override { pendingStop = std::move(completion); }
    bool isRecording() const override { return recording; }
    double elapsedSeconds() const override { return seconds; }
    pelorin::Image previewFrame() const override { return {}; }
};

TEST_F(CapturePanelTest, TheStartButtonFollowsTheRecording)
{
    auto recorder = std::make_shared<ScriptedRecorder>();
    setCaptureSourceProvider(recorder);
    recorder->list = {display(1, "Main", true)};
    auto owned = std::make_unique<ScriptedBackend>();
    ScriptedBackend* backend = owned.get();
    editor->setCaptureBackend(std::move(owned));
    CapturePanel& p = open();
    p.minimiseToggle.setToggleState(false, pelorin::dontSendNotification);
    p.refreshSources();
    drain();
    p.toggleRecording();
    ASSERT_TRUE(editor->screenRecording.has_value());
    EXPECT_FALSE(p.frameRateBox.isEnabled());
    EXPECT_FALSE(p.microphoneToggle.isEnabled());
    EXPECT_FALSE(p.selectRegionButton.isEnabled());
    for (const auto& [seconds, text] : std::vector<std::pair<double, std::string>> {
             {59.9, "\xE2\x96\xA0 Stop  00:59"}, {60.0, "\xE2\x96\xA0 Stop  01:00"}, {3725.0, "\xE2\x96\xA0 Stop  62:05"}}) {
        backend->seconds = seconds;
        p.updateStatus();
        EXPECT_EQ(p.startButton.text, text);
        EXPECT_TRUE(p.startButton.isEnabled());
    }
    p.toggleRecording(); // stops
    EXPECT_EQ(p.startButton.text, "Saving\xE2\x80\xA6");
    EXPECT_FALSE(p.startButton.isEnabled());
    EXPECT_EQ(p.statusText(), "Closing file\xE2\x80\xA6");

    // A refused start leaves the panel idle with the editor's reason in the status line.
    backend->recording = false;
    if (backend->pendingStop)
        backend->pendingStop("not recording");
    drain();
    backend->refuse = true;
    p.toggleRecording();
    EXPECT_FALSE(editor->screenRecording.has_value());
    EXPECT_EQ(p.startButton.text, "\xE2\x97\x8F Start Recording");
    EXPECT_TRUE(p.frameRateBox.isEnabled());
    EXPECT_NE(p.statusText().find("the display went away"), std::string::npos) << p.statusText();
}

TEST_F(CapturePanelTest, OptionsFollowTheControls)
{
    CapturePanel& p = open();
    struct Case {
        int rate, size;
        double frameRate;
        int maxSize;
    };
    const Case cases[] = {{1, 1, 24.0, 0}, {2, 2, 30.0, 1920}, {3, 3, 60.0, 1280}};
    for (const Case& c : cases) {
        p.frameRateBox.setSelectedId(c.rate, pelorin::dontSendNotification);
        p.sizeBox.setSelectedId(c.size, pelorin::dontSendNotification);
        EXPECT_EQ(p.buildOptions().frameRate, c.frameRate);
        EXPECT_EQ(p.buildOptions().maxSize, c.maxSize);
    }
    p.microphoneToggle.setToggleState(true, pelorin::dontSendNotification);
    EXPECT_FALSE(p.buildOptions().microphone); // never without microphone support
    EXPECT_TRUE(p.buildOptions().systemAudio);
    EXPECT_TRUE(p.buildOptions().showCursor);
}

TEST_F(CapturePanelTest, PicturesOnThisSystemInEachLanguage)
{
    setenv("XDG_VIDEOS_DIR", "/home/user/Videos", 1);
    for (const Language language : {Language::english, Language::turkish}) {
        setLanguage(language);
        CapturePanel& p = open(360, 640);
        p.refreshSources();
        pelorin::Image image(pelorin::Image::ARGB, p.getWidth(), p.getHeight());
        pelorin::SoftwareRenderer renderer(image, {0, 0}, 1.0f);
        pelorin::Graphics g(renderer);
        p.paintEntireComponent(g, false);
        EXPECT_EQ(lirvo::testing::compareWithGolden(image, std::string("ui/dialogs/capture-panel-") + languageCode(language)), "");
    }
    setLanguage(Language::english);
    unsetenv("XDG_VIDEOS_DIR");
}

} // namespace
} // namespace lirvo::test
