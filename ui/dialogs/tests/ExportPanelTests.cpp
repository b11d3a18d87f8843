/*
 * Drives the export panel inside its dock as a user would, through its boxes, fields and actions,
 * and checks the status text, the editor's export state and the files written. The fixture points
 * the videos folder and the presets file into the test's own folder before it builds the dock.
 * Exports run in the background: a test starts one, waits until the direct export and the queue
 * are both idle, and then reads the result. Where an outside opinion is needed, Python, ffmpeg,
 * ffprobe or a golden picture gives it.
 */
#include "ui/dialogs/ExportDock.h"

#include "pelorin/widgets/tests/RecordingContext.h"

#include "base/Translations.h"
#include "pelorin/graphics/Graphics.h"
#include "pelorin/platform/ffmpeg/FfmpegLoading.h"
#include "pelorin/rasteriser/SoftwareRenderer.h"
#include "testsupport/CutText.h"
#include "testsupport/GoldenImage.h"
#include "pelorin/video/MovieWriter.h"
#include "render/gpu/GpuCompositor.h"
#include "testsupport/PollUntil.h"
#include "testsupport/PythonJudge.h"
#include "testsupport/TestIsolation.h"
#include "ui/dialogs/tests/EditingDialogFixture.h"

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#include <sys/stat.h>

namespace lirvo::test {
namespace {

// The environment variable that marks the child process. SetUp() reads it and the test without a
// movie writer passes it to inFreshChild(), so both must use this one name.
constexpr const char* kNoFfmpeg = "LIRVO_EXPORT_PANEL_NO_FFMPEG";

class ExportPanelTest : public EditingDialogTest {
protected:
    void SetUp() override
    {
        // The child that runs without FFmpeg says so before the editor first asks for it.
        if (std::getenv(kNoFfmpeg) != nullptr)
            pelorin::ffmpeg::useLibrariesForTesting(folder.path().string(), {"liblirvo-no-such-library.so.0"});
        EditingDialogTest::SetUp();
        videos = folder.file("Videos");
        videos.createFolders();
        // Both variables have to be set before the dock is built, because the panel proposes an
        // output file in the videos folder and lists the saved presets.
        setenv("XDG_VIDEOS_DIR", videos.getPath().c_str(), 1);
        setenv("LIRVO_PRESETS_FILE", presetsFile().getPath().c_str(), 1);
        dock = std::make_unique<ExportDock>(*editor);
        dock->setSize(560, 700);
    }
    void TearDown() override
    {
        // The dock refers to the editor, so it goes before the base fixture takes the editor down.
        dock.reset();
        unsetenv("XDG_VIDEOS_DIR");
        unsetenv("LIRVO_PRESETS_FILE");
        EditingDialogTest::TearDown();
    }
    // Only a path: the file does not exist until a test saves a preset.
    pelorin::File presetsFile() const { return folder.file("Export Presets.json"); }
    ExportPanel& panel() { return dock->panel; }
    // Reads each item's text by selecting it and then restoring the earlier selection. Both
    // changes are silent, so the panel does not react to them.
    static std::vector<std::string> items(pelorin::ComboBox& box)
    {
        std::vector<std::string> texts;
        for (int i = 0; i < box.getNumItems(); ++i) {
            const int id = box.getItemId(i);
            const int selected = box.getSelectedId();
            box.setSelectedId(id, pelorin::dontSendNotification);
            texts.push_back(box.getText());
            box.setSelectedId(selected, pelorin::dontSendNotification);
        }
        return texts;
    }
    // Chooses a preset by name as a user would. FAIL() leaves only this helper, so a test that
    // calls it runs on after an unknown name.
    void choosePreset(const std::string& name)
    {
        for (std::size_t i = 0; i < panel().presets.size(); ++i)
            if (panel().presets[i].name == name) {
                // Id 1 is "(Custom)", so the preset at index 0 has id 2. The synchronous
                // notification has the panel fill its controls before this returns.
                panel().presetBox.setSelectedId(static_cast<int>(i) + 2, pelorin::sendNotificationSync);
                return;
            }
        FAIL() << "no preset " << name;
    }
    // False when ten seconds pass without the condition coming true.
    bool waitFor(const std::function<bool()>& done)
    {
        return lirvo::testing::pollUntil(done, std::chrono::seconds(10));
    }
    // Waits for the direct export, the queue and the panel's own entry, since the first two can
    // run side by side. A timeout is not reported here; it shows in the caller's next check of the
    // status or state. The final drain() lets pending messages reach the panel before the test
    // reads it.
    void waitWhileRunning()
    {
        lirvo::testing::pollUntil(
            [&] {
                return !editor->isPanelExportRunning() && !editor->isExportQueueRunning()
                    && editor->panelExport.state != ExportQueueEntry::running;
            },
            std::chrono::seconds(60));
        drain();
    }
    // The wav format, so that the real job writes quickly without a movie encoder.
    void chooseWav(const std::string& name)
    {
        // Item ids are the format's value plus one, as 0 stands for no selection. The format comes
        // before the path because choosing one rewrites the extension in the output field.
        panel().formatBox.setSelectedId(static_cast<int>(ExportFormat::wav) + 1, pelorin::sendNotificationSync);
        panel().outputField.setText(folder.file(name).getPath(), false);
    }

    pelorin::File videos;
    std::unique_ptr<ExportDock> dock;
};

// Python works out the expected sizes independently. For 1080 x 1920 at 720 high the width is 405;
// half of it, 202.5, rounds up to 203, which gives the even width 406.
TEST(ExportFrameSizes, FollowTheSequencesAspectWithEvenWidthsAsPythonRoundsThem)
{
    const std::pair<int, int> sequences[] = {{1920, 1080}, {1080, 1920}, {1280, 720}, {3840, 2160}, {1000, 333}};
    std::string script = "import math\nfor w, h in [";
    // This leaves a comma after the last pair, which a Python list allows.
    for (const auto& [w, h] : sequences)
        script += fmt::format("({}, {}),", w, h);
    // Python's round() takes halves to even: the halves away from zero are floor(x + 0.5) for x > 0.
    script += "]:\n    out = [(w, h)] + [(2 * math.floor(w * s / h * 0.5 + 0.5), s) for s in (2160, 1440, 1080, 720, 540, 360)"
              " if s != h and s < 2 * h]\n    print(' '.join(f'{a}x{b}' for a, b in out))\n";
    const auto judged = lirvo::testing::runPython(script);
    ASSERT_EQ(judged.exitCode, 0) << judged.err;
    std::string ours;
    for (const auto& [w, h] : sequences) {
        std::string line;
        // Builds the lines just as the script prints them, one for each sequence, so that the two
        // outputs compare as whole strings.
        for (const auto& [a, b] : exportFrameSizes(w, h))
            line += fmt::format("{}{}x{}", line.empty() ? "" : " ", a, b);
        ours += line + "\n";
    }
    EXPECT_EQ(ours, judged.out);
    // The sequence's own size and the heights 1440, 720, 540 and 360. Height 1080 is the
    // sequence's own, and 2160 is not below twice 1080.
    EXPECT_EQ(exportFrameSizes(1920, 1080).size(), 5u);
    EXPECT_EQ(exportFrameSizes(1080, 1920),
              (std::vector<std::pair<int, int>> {{1080, 1920}, {1216, 2160}, {810, 1440}, {608, 1080}, {406, 720}, {304, 540}, {202, 360}}));
    // The own size and the heights 1080, 540 and 360; 1440 is exactly twice 720 and so left out.
    EXPECT_EQ(exportFrameSizes(1280, 720).size(), 4u);
}

TEST_F(ExportPanelTest, OpensOnTheSequenceWithItsDefaults)
{
    ExportPanel& p = panel();
    EXPECT_EQ(items(p.frameSizeBox), (std::vector<std::string> {"1920 x 1080  (Match Sequence)", "2560 x 1440", "1280 x 720",
                                                                "960 x 540", "640 x 360"}));
    // Id 1 is "(Custom)": no preset is applied at the start.
    EXPECT_EQ(p.presetBox.getSelectedId(), 1);
    EXPECT_EQ(p.bitrateBox.getText(), "Auto");
    EXPECT_EQ(p.loudnessBox.getText(), "Off");
    EXPECT_EQ(p.captionsBox.getText(), "None");
    // Without captions in the sequence there is nothing to choose here.
    EXPECT_FALSE(p.captionsBox.isEnabled());
    EXPECT_TRUE(p.audioToggle.getToggleState());
    EXPECT_EQ(p.gpuToggle.getButtonText(), "Render with GPU (OpenGL 3.3)");
    // Unticked on a software rasteriser, where the CPU compositor is faster; a tick still asks for the GPU.
    EXPECT_EQ(p.gpuToggle.getToggleState(), GpuCompositor::isDefaultChoice());
    EXPECT_EQ(p.gpuToggle.isEnabled(), GpuCompositor::isAvailable());
    // The proposed name is the sequence's name with the format's extension, in the folder set
    // through XDG_VIDEOS_DIR.
    EXPECT_EQ(p.outputField.getText(), videos.getChild("Sequence 01.mp4").getPath());
    EXPECT_FALSE(p.cancelButton.isVisible());
    // The full list of formats needs the movie writer; the next test covers the short list.
    if (pelorin::movieExportAvailable()) {
        EXPECT_EQ(p.formatBox.getNumItems(), 9);
    }

    // The first caption enables the box, picks burn-in as the sequence shows captions and names the file again.
    editor->addCaption("Hello");
    EXPECT_TRUE(p.captionsBox.isEnabled());
    EXPECT_EQ(p.captionsBox.getText(), "Burn Captions Into Video");
}

TEST_F(ExportPanelTest, WithoutTheMovieWriterOffersThreeFormatsAndKeepsTheFormatOfAMoviePreset)
{
    // The body below runs only in the child, where SetUp() has already named a library that does
    // not exist. The parent returns here.
    if (!lirvo::testing::inFreshChild(kNoFfmpeg))
        return;
    ASSERT_FALSE(pelorin::movieExportAvailable());
    // A second dock on the same editor, so that the panel's first state can be read before
    // anything has changed it.
    ExportDock bare(*editor);
    EXPECT_EQ(items(bare.panel.formatBox),
              (std::vector<std::string> {"Audio only (.wav)", "Animated GIF (.gif)", "PNG sequence (.png)"}));
    // GIF is the default here, not the first item of the list, and the proposed file takes its
    // extension.
    EXPECT_EQ(bare.panel.formatBox.getSelectedId(), static_cast<int>(ExportFormat::gif) + 1);
    EXPECT_EQ(bare.panel.outputField.getText(), videos.getChild("Sequence 01.gif").getPath());
    // A preset of a movie format: the format stays listed rather than none (which would export format -1).
    bare.panel.presetBox.setSelectedId(2, pelorin::sendNotificationSync);
    // The preset asks for format 0, which this box does not list, so the box keeps GIF.
    EXPECT_EQ(bare.panel.presets[0].format, 0);
    EXPECT_EQ(bare.panel.formatBox.getSelectedId(), static_cast<int>(ExportFormat::gif) + 1);
    // Gives the sequence frames to export; collectSettings() has no value when there are none.
    addClip(0, 0, 30);
    ASSERT_TRUE(bare.panel.collectSettings().has_value());
    EXPECT_EQ(bare.panel.collectSettings()->format, static_cast<int>(ExportFormat::gif));
}

TEST_F(ExportPanelTest, WideAndNarrowLayoutsAndTheDocksMinimumWidth)
{
    // The output field and the buttons are children of the dock, so their rectangles are in the
    // dock's coordinates. The first two cases stand on either side of the switch of layout: at 470
    // the GPU toggle is in the second column at x = 330, at 469 it moves to a row of its own at y
    // = 288 and the form grows from 382 to 416.
    struct Case {
        int dockWidth, dockHeight, panelWidth, panelHeight;
        pelorin::Rectangle<int> gpu, output, exportButton;
    };
    // The output row and the buttons sit in the dock's footer, below the scrolled form, at the dock's own width.
    const Case cases[] = {
        {470, 700, 470, 382, {330, 254, 124, 26}, {64, 626, 346, 26}, {344, 658, 110, 30}},
        {469, 700, 469, 416, {130, 288, 323, 26}, {64, 626, 345, 26}, {343, 658, 110, 30}},
        // Lower than the form: the scroll bar takes 12 pixels, and the output and the buttons stay in view.
        {600, 300, 588, 382, {330, 254, 242, 26}, {64, 226, 476, 26}, {474, 258, 110, 30}},
        // Too narrow for the choices beside their labels: the labels go above the boxes, the form is no
        // wider than its least width.
        {200, 700, 260, 542, {10, 414, 240, 26}, {64, 626, 76, 26}, {74, 658, 110, 30}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.dockWidth);
        dock->setSize(c.dockWidth, c.dockHeight);
        EXPECT_EQ(panel().getWidth(), c.panelWidth);
        EXPECT_EQ(panel().getHeight(), c.panelHeight);
        EXPECT_EQ(panel().gpuToggle.getBounds(), c.gpu);
        EXPECT_EQ(panel().outputField.getBounds(), c.output);
        // Being children of the dock keeps these controls in view while the form scrolls.
        EXPECT_EQ(panel().outputField.getParentComponent(), dock.get());
        EXPECT_EQ(panel().exportButton.getParentComponent(), dock.get());
        // The button keeps 16 pixels to the dock's right edge and 12 to its bottom: at 470 x 700
        // it ends at 344 + 110 = 454 and 658 + 30 = 688.
        EXPECT_EQ(panel().exportButton.getBounds(), c.exportButton);
        // The queue button ends 8 pixels left of the export button, whatever the width.
        EXPECT_EQ(panel().queueButton.getBounds().getRight(), c.exportButton.x - 8);
        EXPECT_LE(panel().exportButton.getBounds().getBottom(), c.dockHeight);
    }
}

TEST_F(ExportPanelTest, RangeItemsFollowTheRegionAndTheSelectedClips)
{
    ExportPanel& p = panel();
    // The clip ends at frame 300. The whole sequence counts from frame 0, so it lasts 10 seconds
    // although the clip itself lasts 9.
    const std::int32_t clip = addClip(0, 30, 270); // 300 frames at 30 fps
    EXPECT_EQ(items(p.rangeBox), (std::vector<std::string> {"Entire Sequence (00:00:10:00)", "Selected Region Only (In / Out)",
                                                            "Selected Clips Only"}));
    EXPECT_EQ(p.rangeBox.getSelectedId(), 1);

    editor->playhead = 100;
    editor->markIn();
    // With only an in point the region runs to the end: 300 - 100 = 200 frames, which is 6 seconds
    // and 20 frames. Setting it also moves the choice to the region.
    EXPECT_EQ(p.rangeBox.getText(), "Selected Region Only (00:00:06:20)");
    EXPECT_EQ(p.rangeBox.getSelectedId(), 2);
    // The user's choice stays while the region does.
    p.rangeBox.setSelectedId(1, pelorin::sendNotificationSync);
    editor->playhead = 200;
    editor->markOut();
    EXPECT_EQ(p.rangeBox.getSelectedId(), 1);

    editor->setSelection({clip}, false);
    p.rangeBox.setSelectedId(3, pelorin::sendNotificationSync);
    // The clip's own 270 frames make 9 seconds, and the export then starts at its first frame, 30.
    EXPECT_EQ(p.rangeBox.getText(), "Selected Clips Only (00:00:09:00)");
    ASSERT_TRUE(p.collectSettings().has_value());
    EXPECT_EQ(p.collectSettings()->startFrame, 30);
    EXPECT_EQ(p.collectSettings()->useGpu, GpuCompositor::isDefaultChoice());
    p.gpuToggle.setToggleState(true, pelorin::dontSendNotification);
    EXPECT_TRUE(p.collectSettings()->useGpu) << "a tick asks for the GPU wherever it is the default or not";
    // With no clip selected the third choice has nothing to export, so the box falls back to the
    // region while there is one, and to the whole sequence once that is cleared.
    editor->setSelection({}, false);
    EXPECT_EQ(p.rangeBox.getSelectedId(), 2); // back to the region
    editor->clearInOut();
    EXPECT_EQ(p.rangeBox.getSelectedId(), 1);
    EXPECT_EQ(p.rangeBox.getText(), "Entire Sequence (00:00:10:00)");

    // A selected clip brings its linked partners, as the editor's selection does.
    const auto [picture, sound] = addPair(1, 0, 400, 30);
    // Moves the sound to 450..480 while the picture stays at 400..430, so that the two answers
    // differ. The capture `sound = sound` makes a copy, as a structured binding could not be
    // captured directly before C++20.
    editor->perform("Slip", [&, sound = sound](Sequence& s) { s.findClip(sound)->start = 450; });
    for (const bool linked : {true, false}) {
        editor->linkedSelection = linked;
        // Written straight into the editor, with the notification sent by hand, so that the
        // selection holds the picture alone and the panel has to find the partner itself.
        editor->selectedClips = {picture};
        editor->notifyListeners(&Editor::Listener::selectionChanged);
        // Linked, the range spans both clips, 400 to 480; otherwise it is the picture's own, 400
        // to 430.
        EXPECT_EQ(p.selectedClipsRange(), (std::pair<std::int64_t, std::int64_t> {400, linked ? 480 : 430}));
    }
}

TEST_F(ExportPanelTest, OutputPathFollowsNameAndFormat)
{
    ExportPanel& p = panel();
    const std::int32_t id = editor->sequence.id;
    p.outputField.setText(folder.file("chosen/Sequence 01.mp4").getPath(), false);
    editor->renameSequence(id, "Promo");
    // A rename replaces only the file's name: the folder the user chose and the extension stay.
    EXPECT_EQ(p.outputField.getText(), folder.file("chosen/Promo.mp4").getPath());
    // A name with a slash or ".." stays one file in that folder.
    editor->renameSequence(id, "../a/b");
    // The leading dot and both slashes become underscores, so "../a/b" turns into "_._a_b".
    EXPECT_EQ(p.outputField.getText(), folder.file("chosen/_._a_b.mp4").getPath());

    // What a change of format does to the path. Only the last extension is replaced, a dot in a
    // folder's name does not count, and a name that merely starts with a dot has no extension, so
    // ".mp4" becomes ".mp4.gif".
    struct Case {
        std::string before, after;
    };
    const Case cases[] = {
        {"/x/clip.mp4", "/x/clip.gif"},
        {"/x/clip", "/x/clip.gif"},
        {"/x/.mp4", "/x/.mp4.gif"},
        {"/x.y/clip", "/x.y/clip.gif"},
        {"/x/a.b.mov", "/x/a.b.gif"},
    };
    for (const Case& c : cases) {
        p.outputField.setText(c.before, false);
        p.formatBox.setSelectedId(static_cast<int>(ExportFormat::gif) + 1, pelorin::sendNotificationSync);
        EXPECT_EQ(p.outputField.getText(), c.after) << c.before;
        // Goes back to wav silently, so that choosing GIF in the next case is again a change that
        // the panel hears of.
        p.formatBox.setSelectedId(static_cast<int>(ExportFormat::wav) + 1, pelorin::dontSendNotification);
    }
}

// Starting, queueing and saving a preset meet the same refusals: for each bad setup all three must
// give the same message and leave nothing behind.
TEST_F(ExportPanelTest, RefusalsStartQueueAndSaveNothing)
{
    ExportPanel& p = panel();
    addClip(0, 0, 60);
    struct Case {
        // Puts the panel or the sequence into the state that has to be refused.
        std::function<void()> arrange;
        std::string status;
    };
    const std::string missing = folder.file("nope").getPath();
    const std::string taken = folder.file("taken.mp4").getPath();
    // createFolders() gives a false value on success. The folder has to exist for the third case,
    // where the output path names it.
    ASSERT_FALSE(pelorin::File(taken).createFolders());
    const Case cases[] = {
        {[&] { p.outputField.setText(missing + "/a.mp4", false); },
         "Error: Could not write file: " + missing + "/a.mp4 (the folder does not exist)"},
        {[&] { p.outputField.setText("a.mp4", false); }, "Error: Could not write file: a.mp4 (not an absolute path)"},
        // Refused before the user is asked whether to replace what is there.
        {[&] { p.outputField.setText(taken, false); },
         "Error: Could not write file: " + taken + " (it names a folder, not a file)"},
        {[&] {
             p.outputField.setText(folder.file("a.wav").getPath(), false);
             // An in point after the out point leaves an empty region, although the sequence has
             // 60 frames. The two points stay set after this case, so a case added below it would
             // meet them too.
             editor->sequence.in = 50;
             editor->sequence.out = 20;
             editor->notifyListeners(&Editor::Listener::sequenceChanged);
             p.rangeBox.setSelectedId(2, pelorin::dontSendNotification);
         },
         "Nothing to export (the sequence is empty)."},
    };
    for (const Case& c : cases) {
        c.arrange();
        // Cleared before the action, so that a message left from earlier cannot pass for the new
        // one.
        p.status.clear();
        p.start();
        EXPECT_EQ(p.status, c.status);
        p.status.clear();
        p.queueExport();
        EXPECT_EQ(p.status, c.status);
        p.savePreset("Never");
        EXPECT_EQ(p.status, c.status);
        EXPECT_FALSE(editor->isPanelExportRunning());
        // The state of an entry that has not run.
        EXPECT_EQ(editor->panelExport.state, ExportQueueEntry::waiting);
        EXPECT_TRUE(editor->exportQueue.empty());
        EXPECT_FALSE(presetsFile().exists());
    }
}

TEST_F(ExportPanelTest, PresetsFillTheControls)
{
    ExportPanel& p = panel();
    // Applies one preset through the box as the panel does, with id 1 for "(Custom)" and id 2 for
    // the preset. Going to 1 silently first makes the step to 2 a change even when the same preset
    // is applied twice.
    const auto apply = [&](ExportPreset preset) {
        p.presets = {preset};
        p.presetBox.clear(pelorin::dontSendNotification);
        p.presetBox.addItem("(Custom)", 1);
        p.presetBox.addItem(preset.name, 2);
        p.presetBox.setSelectedId(1, pelorin::dontSendNotification);
        p.presetBox.setSelectedId(2, pelorin::sendNotificationSync);
    };
    ExportPreset loud;
    loud.name = "loud";
    loud.bitrate = 40e6;
    loud.lufs = -23;
    loud.captions = 1;
    apply(loud);
    EXPECT_EQ(p.bitrateBox.getText(), "40 Mbps");
    EXPECT_EQ(p.loudnessBox.getSelectedId(), 4);
    EXPECT_EQ(p.captionsBox.getText(), "None"); // disabled without captions: left alone

    ExportPreset odd;
    odd.name = "odd";
    odd.bitrate = 12e6;
    odd.lufs = -18;
    odd.audio = false;
    odd.width = 1080;
    odd.height = 1920;
    odd.gifFps = 10;
    apply(odd);
    // A bitrate the box does not list falls back to "Auto", while an unlisted loudness leaves the
    // earlier choice, here id 4 from the preset before.
    EXPECT_EQ(p.bitrateBox.getText(), "Auto");
    EXPECT_EQ(p.loudnessBox.getSelectedId(), 4); // -18 is none of the targets
    EXPECT_FALSE(p.audioToggle.getToggleState());
    // A size the box lacks is added to it: the five sizes of a 1920 x 1080 sequence become six.
    EXPECT_EQ(p.frameSizeBox.getText(), "1080 x 1920");
    EXPECT_EQ(p.gifFps, 10);
    apply(odd);
    EXPECT_EQ(p.frameSizes.size(), 6u); // appended once

    // A caption enables the box, so the same preset's choice of captions now takes effect.
    editor->addCaption("Hi");
    apply(loud);
    EXPECT_EQ(p.captionsBox.getText(), "Create Sidecar File (.srt)");
    // The built-in YouTube preset on a 1920 x 1080 sequence.
    p.refreshPresets();
    choosePreset("YouTube 1080p (H.264, -14 LUFS)");
    EXPECT_EQ(p.loudnessBox.getSelectedId(), 2);
    EXPECT_EQ(p.bitrateBox.getText(), "16 Mbps");
    // The preset's size equals the sequence's own, so the first item is chosen and nothing is
    // added.
    EXPECT_EQ(p.frameSizeBox.getSelectedId(), 1);
}

TEST_F(ExportPanelTest, SavedPresetsReplaceByNameAndKeepTheFilesKeyOrder)
{
    ExportPanel& p = panel();
    addClip(0, 0, 30);
    p.outputField.setText(folder.file("out.mp4").getPath(), false);
    p.savePreset("My Preset");
    p.savePreset("Other");
    // Id 3 is 16 Mbps. Changing it makes the second "My Preset" differ from the first, so the test
    // can tell which one was kept.
    p.bitrateBox.setSelectedId(3, pelorin::dontSendNotification);
    p.savePreset("My Preset");
    // A user preset may bear the name of a built-in one; it then takes the built-in's place in the
    // list.
    p.savePreset("GIF 480p 15 fps");
    const auto user = readUserExportPresets(presetsFile());
    ASSERT_TRUE(user.has_value());
    // Four saves leave three presets. Saving under a used name removes the old entry and puts the
    // new one last, so "My Preset" now follows "Other".
    ASSERT_EQ(user->size(), 3u);
    EXPECT_EQ((*user)[0].name, "Other");
    EXPECT_EQ((*user)[1].name, "My Preset");
    EXPECT_EQ((*user)[1].bitrate, 16e6);
    std::vector<std::string> listed;
    // Starts at 1 to pass over "(Custom)".
    for (int i = 1; i < p.presetBox.getNumItems(); ++i)
        listed.push_back(items(p.presetBox)[static_cast<std::size_t>(i)]);
    // The user's presets are marked with a star after two spaces, so an exact match without it can
    // only be the built-in.
    EXPECT_EQ(std::count(listed.begin(), listed.end(), "GIF 480p 15 fps"), 0); // the built-in is hidden
    EXPECT_EQ(std::count(listed.begin(), listed.end(), "GIF 480p 15 fps  *"), 1);
    EXPECT_EQ(listed.back(), "GIF 480p 15 fps  *");
    // Saving does not select the new preset.
    EXPECT_EQ(p.presetBox.getSelectedId(), 1);

    // Python keeps an object's keys in the order in which the file has them, so this prints the
    // order as written.
    const auto judged = lirvo::testing::runProcess(
        {lirvo::testing::python3(), "-c", "import json,sys\nprint(list(json.load(open(sys.argv[1]))[0].keys()))",
         presetsFile().getPath()});
    ASSERT_EQ(judged.exitCode, 0) << judged.err;
    EXPECT_EQ(judged.out, "['name', 'format', 'width', 'height', 'bitrate', 'audio', 'captions', 'lufs', 'gifFps']\n");

    // A file that cannot be read is left as it is.
    const std::string damaged = "[{\"name\": \"Mine\", \"format\": 0}, oops";
    // The text breaks off after the first preset. Saving has to read the list before writing it,
    // and on a failed read it must give up, or the user's presets would be lost.
    presetsFile().replaceContents(damaged.data(), damaged.size());
    p.savePreset("Third");
    EXPECT_EQ(readAll(presetsFile()), damaged);
    ASSERT_NE(alert(), nullptr);
    EXPECT_EQ(alert()->getMessage(), "Could not read " + presetsFile().getPath() + ": nothing was saved.");
}

TEST_F(ExportPanelTest, TheSavePresetDialogSavesOnlyANamedSave)
{
    ExportPanel& p = panel();
    addClip(0, 0, 30);
    p.outputField.setText(folder.file("out.wav").getPath(), false);
    struct Case {
        std::string name;
        int button;
        std::size_t saved;
    };
    // Button 0 cancels and button 1 saves. The counts are totals in the file, so the case that
    // saves comes last.
    const Case cases[] = {{"Kept", 0, 0}, {"", 1, 0}, {"Kept", 1, 1}};
    for (const Case& c : cases) {
        p.savePresetDialog();
        ASSERT_NE(alert(), nullptr);
        EXPECT_EQ(alert()->getTitle(), "Save Preset");
        // The name proposed stays the same, whatever was typed in the dialog before.
        EXPECT_EQ(alert()->getTextEditorContents("name"), "My Preset");
        alert()->getTextEditor("name")->setText(c.name, false);
        pelorin::AlertWindow* window = alert();
        window->exitModalState(c.button);
        // The answer is handled once messages run, so the file is read only after this; the alert
        // must also be gone before the next pass opens its own.
        drain();
        EXPECT_EQ(loadExportPresets(presetsFile()).size(), c.saved) << c.name << c.button;
    }
}

TEST_F(ExportPanelTest, DirectExportCompletesAndRevealsThenCancelKeepsTheOldFile)
{
    ExportPanel& p = panel();
    addClip(0, 0, 30);
    lirvo::testing::ScratchFolder scratch;
    const pelorin::File log = scratch.write("reveal.log", "");
    for (const char* program : {"gdbus", "xdg-open"}) {
        const pelorin::File stub = scratch.write(std::string("bin/") + program,
                                                 "#!/bin/sh\necho \"$0 $*\" >> '" + log.getPath() + "'\nexit 0\n");
        ::chmod(stub.getPath().c_str(), 0755);
    }
    // The stubs' folder goes in front of the old path so that they are found first; the other
    // programs stay reachable.
    const std::string oldPath = std::getenv("PATH") != nullptr ? std::getenv("PATH") : "";
    ::setenv("PATH", (scratch.file("bin").getPath() + ":" + oldPath).c_str(), 1);

    chooseWav("first.wav");
    p.start();
    // While the job runs, the Export button is disabled and Cancel is shown; both return to normal
    // after it.
    EXPECT_FALSE(p.exportButton.isEnabled());
    EXPECT_TRUE(p.cancelButton.isVisible());
    p.start(); // ignored while it runs
    waitWhileRunning();
    ::setenv("PATH", oldPath.c_str(), 1);
    EXPECT_EQ(p.status, "Completed: " + folder.file("first.wav").getPath());
    EXPECT_EQ(p.progress, 1.0);
    EXPECT_TRUE(p.exportButton.isEnabled());
    EXPECT_FALSE(p.cancelButton.isVisible());
    // A plain wav header takes 44 bytes, so a longer file holds samples too.
    EXPECT_TRUE(folder.file("first.wav").getSize() > 44);
    EXPECT_NE(readAll(log).find("first.wav"), std::string::npos) << readAll(log);

    // A second export to the same file asks first; Cancel leaves everything.
    const std::string before = readAll(folder.file("first.wav"));
    p.start();
    ASSERT_NE(alert(), nullptr);
    EXPECT_EQ(alert()->getMessage(), folder.file("first.wav").getPath() + " already exists. Replace it?");
    // Leaving with 0 is Cancel and with 1 is Replace.
    alert()->exitModalState(0);
    drain();
    EXPECT_FALSE(editor->isPanelExportRunning());

    // Replace, then cancel at once: the job stops and the old file is byte-equal.
    addClip(0, 30, 30 * 600);
    p.start();
    ASSERT_NE(alert(), nullptr);
    alert()->exitModalState(1);
    drain();
    // The added clip lasts 30 * 600 frames, ten minutes, so that the job is still at work when it
    // is cancelled.
    ASSERT_TRUE(editor->isPanelExportRunning());
    p.cancelExport();
    waitWhileRunning();
    EXPECT_EQ(p.status, "Error: Cancelled");
    EXPECT_EQ(readAll(folder.file("first.wav")), before);
}

TEST_F(ExportPanelTest, QueueRunsBesideTheDirectExportButNeverOnItsFile)
{
    ExportPanel& p = panel();
    // Two minutes of sequence keep the direct export running while the queue is tried beside it.
    addClip(0, 0, 30 * 120);
    chooseWav("direct.wav");
    p.start();
    ASSERT_TRUE(editor->isPanelExportRunning());
    // The output field still names the file being written, so the queue has to refuse it.
    p.queueExport();
    EXPECT_EQ(p.status, "Error: Another export is writing to " + folder.file("direct.wav").getPath());
    EXPECT_TRUE(editor->exportQueue.empty());

    chooseWav("queued.wav");
    p.queueExport();
    EXPECT_EQ(p.status, "Added to the export queue.");
    ASSERT_EQ(editor->exportQueue.size(), 1u);
    EXPECT_EQ(editor->exportQueue[0].label, "Sequence 01 -> queued.wav");
    p.queueExport();
    EXPECT_EQ(editor->exportQueue.size(), 1u); // the waiting or running entry has that file
    // Waits for both jobs, the direct one and the queued one.
    waitWhileRunning();
    EXPECT_EQ(editor->exportQueue[0].state, ExportQueueEntry::done);
    EXPECT_EQ(editor->panelExport.state, ExportQueueEntry::done);
    // The status reports the direct export, by the path it was started with, although the field
    // now names the queued file.
    EXPECT_EQ(p.status, "Completed: " + folder.file("direct.wav").getPath());
}

TEST_F(ExportPanelTest, FollowsNothingWhileItsExportRuns)
{
    ExportPanel& p = panel();
    // Five minutes of sequence, so that the changes below fall within the run.
    addClip(0, 0, 30 * 300);
    chooseWav("long.wav");
    p.start();
    ASSERT_TRUE(editor->isPanelExportRunning());
    // The rename and the in point would normally change the file name and the range; during the
    // export both must stay as they were.
    const std::string output = p.outputField.getText();
    editor->renameSequence(editor->sequence.id, "Renamed");
    editor->playhead = 10;
    editor->markIn();
    EXPECT_EQ(p.outputField.getText(), output);
    EXPECT_EQ(p.rangeBox.getSelectedId(), 1);
    p.cancelExport();
    waitWhileRunning();
    // The next change after the job has ended brings the panel up to date: it picks the region and
    // takes over the name given during the run.
    editor->markOut();
    EXPECT_EQ(p.rangeBox.getSelectedId(), 2);
    EXPECT_EQ(p.outputField.getText(), folder.file("Renamed.wav").getPath());
}

// A real movie of a real clip: what ffprobe reads of it, with and without the audio track, and the
// sidecar captions beside it.
TEST_F(ExportPanelTest, ARealMovieExportReadsBackWithFfprobe)
{
    if (!pelorin::movieExportAvailable() || !lirvo::testing::programAvailable("ffmpeg"))
        GTEST_SKIP() << "no movie writer or ffmpeg here";
    const std::string clip = folder.file("clip.mp4").getPath();
    // Makes a two-second clip with a test picture, 1920 x 1080 at 30 fps, and a 440 Hz tone.
    ASSERT_EQ(lirvo::testing::runProcess({"ffmpeg", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                                          "testsrc2=size=1920x1080:rate=30", "-f", "lavfi", "-i",
                                          "sine=frequency=440:sample_rate=48000", "-t", "2", "-c:v", "libx264",
                                          "-pix_fmt", "yuv420p", "-c:a", "aac", clip})
                  .exitCode,
              0);
    ASSERT_TRUE(editor->importMedia({pelorin::File(clip)}).empty());
    // Importing returns before the file has been read; a positive duration shows that it has been.
    ASSERT_TRUE(waitFor([&] { return !editor->mediaPool.list().empty() && editor->mediaPool.list().front().duration > 0; }));
    editor->placeProjectItem(editor->mediaPool.list().front().id, 0, TrackRef {TrackType::video, 0}, true);
    // Two seconds at 30 fps; the frame count ffprobe reports below rests on this.
    ASSERT_EQ(editor->sequence.duration(), 60);
    editor->addCaption("Hello");
    ExportPanel& p = panel();
    // The web preset normalises the mix: ffmpeg's own meter reads -14 LUFS.
    choosePreset("YouTube 1080p (H.264, -14 LUFS)");
    const std::string loud = folder.file("loud.mp4").getPath();
    p.outputField.setText(loud, false);
    p.start();
    waitWhileRunning();
    ASSERT_EQ(p.status, "Completed: " + loud);
    const auto meter = lirvo::testing::runProcess({"ffmpeg", "-nostats", "-i", loud, "-filter_complex", "ebur128", "-f", "null", "-"});
    // The filter prints running values before its summary, so the last "I:" is the loudness of the
    // whole file. ffmpeg writes these to the error stream.
    const std::size_t at = meter.err.rfind("I:");
    ASSERT_NE(at, std::string::npos) << meter.err;
    EXPECT_NEAR(std::strtod(meter.err.c_str() + at + 2, nullptr), -14.0, 1.0) << meter.err.substr(at, 40);
    // Sidecar captions and no loudness target. Silent changes are enough, as the export reads the
    // controls when it starts.
    p.captionsBox.setSelectedId(2, pelorin::dontSendNotification); // sidecar .srt
    p.loudnessBox.setSelectedId(1, pelorin::dontSendNotification);
    for (const bool audio : {true, false}) {
        SCOPED_TRACE(audio);
        // Each pass has its own file, so no question about replacing one comes up.
        const std::string out = folder.file(audio ? "with.mp4" : "without.mp4").getPath();
        p.outputField.setText(out, false);
        p.audioToggle.setToggleState(audio, pelorin::dontSendNotification);
        p.start();
        waitWhileRunning();
        ASSERT_EQ(p.status, "Completed: " + out);
        const auto probe = lirvo::testing::runProcess(
            {"ffprobe", "-v", "error", "-count_frames", "-show_entries", "stream=codec_name,width,height,nb_read_frames", "-of", "csv=p=0", out});
        // The first stream is the video, with codec, width, height and counted frames. The audio
        // codec may appear only when the toggle was on.
        EXPECT_EQ(lirvo::testing::splitLines(probe.out).front(), "h264,1920,1080,60");
        EXPECT_EQ(probe.out.find("aac") != std::string::npos, audio) << probe.out;
    }
    // The captions lie beside the movie under the same name. Reading them with ffmpeg shows that
    // another program accepts them.
    const std::string srt = folder.file("without.srt").getPath();
    const auto subtitles = lirvo::testing::runProcess({"ffmpeg", "-loglevel", "error", "-i", srt, "-f", "srt", "-"});
    EXPECT_EQ(subtitles.exitCode, 0) << subtitles.err;
    EXPECT_NE(subtitles.out.find("Hello"), std::string::npos) << subtitles.out;
}

TEST_F(ExportPanelTest, PicturesWideAndNarrowInEachLanguage)
{
    addClip(0, 0, 90);
    editor->addCaption("Hello");
    for (const Language language : {Language::english, Language::turkish}) {
        setLanguage(language);
        // One width on each side of the switch to the narrow layout at 470.
        for (const int width : {560, 420}) {
            const std::string golden = fmt::format("ui/dialogs/export-panel-{}-{}", width, languageCode(language));
            SCOPED_TRACE(golden);
            // A new dock for each picture, built after the language was set.
            ExportDock shown(*editor);
            shown.setSize(width, 560);
            shown.panel.outputField.setText("/home/user/Videos/Sequence 01.mp4", false);
            // The path, status and progress are fixed by hand, so that the picture does not depend
            // on the user's folders or on a running job.
            shown.panel.status = width == 560 ? trFormat("Error: {}", tr("Cancelled")) : tr("Added to the export queue.");
            shown.panel.progress = 0.4;
            // Ticked, so the picture does not depend on whether this machine's GPU is the default.
            shown.panel.gpuToggle.setToggleState(true, pelorin::dontSendNotification);
            pelorin::Image image(pelorin::Image::ARGB, shown.getWidth(), shown.getHeight());
            // Paints into the image and also logs the texts drawn, so that one painting serves
            // both checks.
            pelorin::testing::RecordingContext context(image);
            pelorin::Graphics g(context);
            shown.paintEntireComponent(g, false);
            EXPECT_EQ(lirvo::testing::compareWithGolden(image, golden), "");
            // At these widths every text is whole ("Hazır Ayarı Kaydet..." too).
            for (const auto& entry : context.log) {
                if (entry.kind == "text") {
                    // The texts passed along end in dots of their own, which must not be taken for
                    // a cut.
                    EXPECT_FALSE(lirvo::testing::looksCut(entry.text, {tr("Save Preset..."), "..."})) << entry.text;
                }
            }
        }
    }
    // The language is shared by the whole process, so it is set back for the tests that follow.
    setLanguage(Language::english);
}

} // namespace
} // namespace lirvo::test
