#include "ui/workspace/tests/MainWindowFixture.h"

#include "base/Translations.h"
#include "model/io/Translate.h"
#include "pelorin/core/Time.h"
#include "pelorin/gui/ModalComponentManager.h"
#include "pelorin/widgets/AlertWindow.h"
#include "testsupport/OtherWriter.h"
#include "testsupport/PollUntil.h"
#include "testsupport/ScriptedAudioDevice.h"
#include "testsupport/SyncSounds.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <ctime>
#include <filesystem>
#include <thread>

namespace lirvo::test {
namespace {

using Rows = std::vector<std::string>;

// A menu as text, one row per item: "label [shortcut]", then " -" when disabled and " *" when ticked;
// "---" for a separator; a sub-menu "label >" followed by its rows indented by two blanks.
void flatten(const pelorin::PopupMenu& menu, const std::string& indent, Rows& out)
{
    for (const pelorin::PopupMenu::Item& item : menu.getItems()) {
        if (item.isSeparator) {
            out.push_back(indent + "---");
            continue;
        }
        std::string row = indent + item.text;
        if (!item.shortcutKeyDescription.empty())
            row += " [" + item.shortcutKeyDescription + "]";
        if (item.subMenu)
            row += " >";
        if (!item.isEnabled)
            row += " -";
        if (item.isTicked)
            row += " *";
        out.push_back(row);
        if (item.subMenu)
            flatten(*item.subMenu, indent + "  ", out);
    }
}

class MainMenuTest : public MainWindowContentTest {
protected:
    void SetUp() override
    {
        MainWindowContentTest::SetUp();
        main->dialogHook = [this](const std::string& name) { dialogsReached.push_back(name); };
    }
    Rows rowsOf(int index)
    {
        Rows rows;
        flatten(main->getMenuForIndex(index, ""), "", rows);
        return rows;
    }
    // Rows of `index` that start with `prefix`.
    Rows rowsStarting(int index, const std::string& prefix)
    {
        Rows all = rowsOf(index), picked;
        for (const std::string& row : all)
            if (row.starts_with(prefix))
                picked.push_back(row);
        return picked;
    }
    pelorin::AlertWindow* topAlert() const
    {
        return dynamic_cast<pelorin::AlertWindow*>(pelorin::ModalComponentManager::getInstance().getModalComponent(0));
    }
    std::vector<std::string> dialogsReached;
};

const std::vector<Rows> emptyProjectMenus {
    {"New Project", "Open Project... [ctrl + O]", "---", "Save [ctrl + S]", "Save As... [ctrl + shift + S]", "---",
     "Import... [ctrl + I]", "Import Image Sequence...", "Import Final Cut Pro XML...", "Export EDL (CMX3600)...",
     "Export Final Cut Pro XML...", "Import Captions (.srt / .vtt)...", "Link Media... -",
     "Export Captions (.srt / .vtt)... -", "---", "Export Media... [ctrl + M]", "Export Frame"},
    {"Undo [ctrl + Z] -", "Redo [ctrl + shift + Z] -", "---", "Cut [ctrl + X] -", "Copy [ctrl + C] -",
     "Paste [ctrl + V]", "Paste Insert [ctrl + shift + V]", "Paste Attributes... [ctrl + alt + V] -",
     "Remove Attributes... -", "Clear -", "Ripple Delete -", "---", "Select All [ctrl + A]",
     "Select Clip at Playhead (D)", "Nudge Selection Left (Ctrl+Left, Shift: 5) -",
     "Nudge Selection Right (Ctrl+Right, Shift: 5) -", "Nudge Selection Up (Alt+Up) -",
     "Nudge Selection Down (Alt+Down) -", "---", "Preferences... [ctrl + ,]", "Keyboard Shortcuts... [ctrl + alt + K]",
     "Deselect All [ctrl + shift + A]"},
    {"Speed/Duration... [ctrl + R] -", "Time Interpolation > -", "  Frame Sampling", "  Frame Blending",
     "  Optical Flow", "Enable -", "Link -", "Unlink -", "Synchronize by Audio -", "Merge Clips -", "---",
     "Replace With Source Clip -", "Nest... -", "---", "Set Reference Frame", "Comparison View",
     "Color Match to Reference -", "---", "Add Frame Hold", "Insert Frame Hold Segment", "Remove Frame Hold -",
     "Time Remapping (Speed Keyframes)", "---", "Audio Gain: Normalize to -16 LUFS -",
     "Audio Gain: Normalize to -23 LUFS (EBU R128) -", "---", "Insert (,) -", "Overwrite (.) -"},
    {"New Sequence", "Sequence Settings...", "---", "Playback Engine: GPU Acceleration (OpenGL 3.3)",
     "Playback Engine: Software Only *", "---", "Match Frame (F)", "Add Edit [ctrl + K]", "Trim Mode [shift + T]",
     "Audio Buses >", "  Add Reverb Bus", "  Add Delay Bus", "Auto Reframe Sequence >", "  Square 1:1",
     "  Vertical 9:16", "  Vertical 4:5", "  Horizontal 16:9", "Add Edit to All Tracks [ctrl + shift + K]",
     "Apply Video Transition [ctrl + D]", "Apply Audio Transition [ctrl + shift + D]", "---", "Lift (;)",
     "Extract (')", "---", "Ripple Trim Previous Edit to Playhead (Q)", "Ripple Trim Next Edit to Playhead (W)",
     "Trim Previous Edit to Playhead (Shift+Q)", "Trim Next Edit to Playhead (Shift+W)", "---",
     "Play In to Out (Shift+Space)", "Play Around (Shift+K)", "---", "Zoom In (=)", "Zoom Out (-)",
     "Zoom to Sequence (\\)", "Snap in Timeline (S) *", "Linked Selection *", "---", "Add Video Track",
     "Add Audio Track", "Delete Empty Tracks", "Expand All Tracks (Shift+=)", "Minimize All Tracks (Shift+-)"},
    {"Mark In (I)", "Mark Out (O)", "Mark Clip (X)", "Mark Selection (/)", "Clear In (Alt+I) -", "Clear Out (Alt+O) -",
     "Clear In and Out (Alt+X)", "---", "Add Marker (M)", "Go to Next Marker (Shift+M)", "---",
     "Play Audio While Scrubbing *", "Loop Playback", "Enable Proxies", "---", "Render In to Out [return]",
     "Delete Render Files", "Record Voiceover", "Add Caption [ctrl + alt + C]", "Show Captions *", "Caption Style...",
     "---", "Measure Loudness", "Go to Previous Marker [ctrl + shift + M]", "Clear All Markers -"},
    {"New Title [ctrl + T]", "New Color Matte", "New Adjustment Layer", "---", "New Shape: Rectangle",
     "New Shape: Rounded Rectangle", "New Shape: Ellipse", "---", "Animate: Fade In -", "Animate: Fade Out -",
     "Animate: Fade In && Out -", "Animate: Slide Up -", "Animate: Pop In -"},
    {"Workspace: Editing *", "Workspace: Color", "Workspace: Effects", "Workspace: Audio", "---", "Source Monitor",
     "Effect Controls", "Project", "Effects", "Markers", "Tintara Scopes", "Audio Track Mixer", "Tintara Color",
     "Vizezivev Izizo", "Export", "AI Assistant", "AI Settings...", "Screen Capture...", "---",
     "Full Screen Program: Display 1 (main) [ctrl + shift + F]", "Exit Full Screen (Esc) -", "Captions", "History",
     "Export Queue", "---", "Workspace: Editing *", "Workspace: Color", "Workspace: Effects", "Workspace: Audio",
     "Save as New Workspace...", "---", "MCP Server (AI Assistants)..."},
    {"About Lirvo", "---", "Save Diagnostic Report...", "Show Log Folder"},
};

TEST_F(MainMenuTest, anEmptyProjectsMenusHoldTheirRowsInOrder)
{
    const Rows names = main->getMenuBarNames();
    EXPECT_EQ(names, (Rows {"File", "Edit", "Clip", "Sequence", "Markers", "Graphics", "Window", "Help"}));
    editor->gpuPreferred = false;
    editor->setUseGpu(false);
    for (int i = 0; i < 8; ++i) {
        Rows expected = emptyProjectMenus[std::size_t(i)];
        if (i == 3 && !Editor::gpuAvailable())
            expected[3] += " -";
        EXPECT_EQ(rowsOf(i), expected) << names[std::size_t(i)];
    }
}

TEST_F(MainMenuTest, aSelectionAndAClipboardEnableTheirRows)
{
    const auto [video, audio] = addPair(0, 0, 0, 50);
    editor->sequence.in = 10;
    editor->addMarker();
    editor->selectedClips = {video, audio};
    editor->focusedClip = video;
    editor->copySelection();
    EXPECT_EQ(rowsStarting(1, "Paste Attributes"), Rows {"Paste Attributes... [ctrl + alt + V]"});
    EXPECT_EQ(rowsStarting(1, "Cut"), Rows {"Cut [ctrl + X]"});
    EXPECT_EQ(rowsStarting(2, "Link"), Rows {"Link"});
    EXPECT_EQ(rowsStarting(2, "Enable"), Rows {"Enable *"});
    EXPECT_EQ(rowsStarting(2, "  Frame Sampling"), Rows {"  Frame Sampling *"}) << "the video clip is the one shown";
    EXPECT_EQ(rowsStarting(4, "Clear In ("), Rows {"Clear In (Alt+I)"});
    EXPECT_EQ(rowsStarting(4, "Clear All"), Rows {"Clear All Markers"});
    EXPECT_EQ(rowsStarting(5, "Animate: Pop"), Rows {"Animate: Pop In"});

    // One audio clip alone: no time interpolation, and linking wants two.
    editor->selectedClips = {audio};
    editor->focusedClip = audio;
    EXPECT_EQ(rowsStarting(2, "Time Interpolation"), Rows {"Time Interpolation > -"});
    EXPECT_EQ(rowsStarting(2, "Unlink"), Rows {"Unlink"});
    EXPECT_EQ(rowsStarting(2, "Link"), Rows {"Link -"});
}

TEST_F(MainMenuTest, multiCameraAnglesBusesDisplaysAndSavedWorkspacesAreListed)
{
    // A nest of a 12-camera sequence under the playhead offers nine angles, the clip's own ticked.
    Sequence nested;
    nested.id = 900;
    nested.name = "Cameras";
    nested.video.resize(12);
    editor->sequences.push_back(nested);
    const std::int32_t cameras = nested.id;
    editor->perform("Add", [&](Sequence& s) {
        Clip clip = s.newClip(ClipKind::nest);
        clip.sequence = cameras;
        clip.angle = 2;
        clip.dur = 100;
        edit::placeClip(s, TrackRef {TrackType::video, 0}, std::move(clip));
    });
    const Rows angles = rowsStarting(2, "Multi-Camera");
    ASSERT_EQ(angles.size(), 9u);
    EXPECT_EQ(angles.front(), "Multi-Camera: Camera 1 (1)");
    EXPECT_EQ(angles[2], "Multi-Camera: Camera 3 (3) *");
    EXPECT_EQ(angles.back(), "Multi-Camera: Camera 9 (9)");

    editor->perform("Buses", [](Sequence& s) {
        s.buses.resize(2);
        s.buses[0].name = "Reverb";
        s.buses[1].name = "Delay";
    });
    EXPECT_EQ(rowsStarting(3, "  "), (Rows {"  Reverb...", "  Delay...", "  ---", "  Add Reverb Bus", "  Add Delay Bus",
                                           "  Square 1:1", "  Vertical 9:16", "  Vertical 4:5", "  Horizontal 16:9"}));

    pelorin::NativeDesktop::getInstance().setDisplays({{{0, 0, 1920, 1080}, {0, 0, 1920, 1040}, 1.0f, false},
                                                       {{1920, 0, 1920, 1080}, {1920, 0, 1920, 1080}, 1.0f, true},
                                                       {{3840, 0, 800, 600}, {3840, 0, 800, 600}, 1.0f, false}});
    EXPECT_EQ(rowsStarting(6, "Full Screen"),
              (Rows {"Full Screen Program: Display 1 [ctrl + shift + F]", "Full Screen Program: Display 2 (main)",
                     "Full Screen Program: Display 3"}));

    main->savedWorkspaces["b"] = main->captureLayout();
    main->savedWorkspaces["A"] = main->captureLayout();
    const Rows windowMenu = rowsOf(6);
    const auto save = std::find(windowMenu.begin(), windowMenu.end(), "Save as New Workspace...");
    ASSERT_NE(save, windowMenu.end());
    EXPECT_EQ(*(save - 2), "Workspace: A");
    EXPECT_EQ(*(save - 1), "Workspace: b");
    EXPECT_EQ(*(save - 3), "Workspace: Audio");
}

TEST_F(MainMenuTest, runningJobsAndRecordingsChangeTheirLabels)
{
    // A recording already stopping: the item still reads Stop, and choosing it shows the capture panel.
    editor->screenRecording = ScreenRecordingState {};
    editor->screenRecording->stopping = true;
    EXPECT_EQ(rowsStarting(6, "Stop Screen"), Rows {"Stop Screen Recording"});
    EXPECT_TRUE(run(6, "Stop Screen Recording"));
    EXPECT_EQ(PanelFrame::activeFrame, main->findFrameOfPanel(&main->capture));
    editor->screenRecording.reset();
    EXPECT_EQ(rowsStarting(6, "Screen Capture"), Rows {"Screen Capture..."});
}

TEST_F(MainMenuTest, itemsReachTheirEditorStepsAndDialogs)
{
    const auto [video, audio] = addPair(0, 0, 10, 50);
    struct Case {
        int menu;
        const char* label;
        const char* undoName; // the newest undo step afterwards, or empty
        const char* dialog;   // the dialog reached, or empty
    };
    const Case cases[] {
        {1, "Nudge Selection Right (Ctrl+Right, Shift: 5)", "Nudge Right 1 Frame", ""},
        {1, "Paste Attributes...", "", "paste attributes"},
        {1, "Remove Attributes...", "", "remove attributes"},
        {1, "Preferences...", "", "preferences 0"},
        {1, "Keyboard Shortcuts...", "", "preferences 1"},
        {2, "Speed/Duration...", "", "speed"},
        {2, "Nest...", "Nest", ""},
        {3, "Sequence Settings...", "", "sequence settings"},
        {3, "Add Video Track", "Add Track", ""},
        {4, "Add Marker (M)", "Add Marker", ""},
        {4, "Clear All Markers", "Clear Markers", ""},
        {4, "Add Caption", "Add Caption", ""},
        {4, "Caption Style...", "", "caption style"},
        {5, "New Color Matte", "Color Matte", ""},
        {5, "New Shape: Ellipse", "New Shape", ""},
        {5, "New Adjustment Layer", "Adjustment Layer", ""},
        {7, "About Lirvo", "", "about"},
        {6, "AI Settings...", "", "ai settings"},
        {3, "New Sequence", "New Sequence", ""},
    };
    for (const Case& c : cases) {
        editor->selectedClips = {video, audio};
        editor->focusedClip = video;
        editor->copySelection();
        dialogsReached.clear();
        const std::size_t undoDepth = editor->undoStack.size();
        ASSERT_TRUE(run(c.menu, c.label)) << c.label;
        if (*c.undoName != '\0')
            EXPECT_EQ(lastStep(), c.undoName) << c.label;
        else
            EXPECT_EQ(editor->undoStack.size(), undoDepth) << c.label;
        EXPECT_EQ(dialogsReached, *c.dialog ? Rows {c.dialog} : Rows {}) << c.label;
    }
    // The animation presets go by their stored names, doubled ampersand and all.
    editor->perform("Add", [](Sequence&) {});
    const std::int32_t title = editor->newTitle(0, 0.0, 0.0);
    editor->selectedClips = {title};
    ASSERT_TRUE(run(5, "Animate: Fade In && Out"));
    EXPECT_EQ(lastStep(), "Fade In && Out");
}

TEST_F(MainMenuTest, clearingEveryMarkerIsOneUndoStep)
{
    editor->addMarker();
    editor->setPlayhead(20);
    editor->addMarker();
    ASSERT_TRUE(run(4, "Clear All Markers"));
    EXPECT_TRUE(editor->sequence.markers.empty());
    editor->undo();
    EXPECT_EQ(editor->sequence.markers.size(), 2u);
}

TEST_F(MainMenuTest, refusalsAndFailedDialogsSayWhy)
{
    ASSERT_TRUE(run(3, "Vertical 9:16"));
    EXPECT_EQ(messages, Rows {"Auto Reframe: The sequence has no video clips to reframe."});
    messages.clear();
    editor->referenceFrame = 0;
    ASSERT_TRUE(run(2, "Color Match to Reference"));
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_TRUE(messages[0].starts_with("Color Match: Set a reference frame first")) << messages[0];
}

TEST_F(MainMenuTest, interchangeExportsProposeSafeNamesAndACancelDoesNothing)
{
    editor->sequence.name = "cut/one";
    dialogs->answers = {std::nullopt, path("list.edl"), path("cut.xml")};
    ASSERT_TRUE(run(0, "Export EDL (CMX3600)..."));
    EXPECT_EQ(dialogs->asked.back().defaultName, "cut_one.edl");
    EXPECT_TRUE(messages.empty()) << "a cancel says nothing";
    ASSERT_TRUE(run(0, "Export EDL (CMX3600)..."));
    EXPECT_TRUE(std::filesystem::exists(path("list.edl")));
    ASSERT_TRUE(run(0, "Export Final Cut Pro XML..."));
    EXPECT_EQ(dialogs->asked.back().defaultName, "cut_one.xml");
    EXPECT_TRUE(std::filesystem::exists(path("cut.xml")));
    EXPECT_TRUE(messages.empty()) << messages.front();
}

TEST_F(MainMenuTest, labelsAreTranslatedBeforeFillingAndShortcutsNever)
{
    static const TranslationTable table {{"Undo {}", "Geri Al: {}"}, {"Add Track", "Parça Ekle"},
                                         {"Open Project...", "Proje Aç..."}, {"Workspace: {}", "Çalışma Alanı: {}"},
                                         {"Editing", "Düzenleme"}, {"Animate: {}", "Canlandır: {}"},
                                         {"Pop In", "Zıplayarak Giriş"}};
    setTranslationTable(&table);
    editor->addTrack(TrackType::video);
    const Rows edit = rowsOf(1), file = rowsOf(0), windowMenu = rowsOf(6);
    const Rows animate = rowsStarting(5, "Canlandır: Zıp");
    setTranslationTable(nullptr);
    EXPECT_EQ(edit.front(), "Geri Al: Parça Ekle [ctrl + Z]");
    EXPECT_EQ(file[1], "Proje Aç... [ctrl + O]");
    EXPECT_EQ(windowMenu.front(), "Çalışma Alanı: Düzenleme *");
    EXPECT_EQ(animate, Rows {"Canlandır: Zıplayarak Giriş -"}); // the preset's name translated too
}

// Undo names filled from a format read in Turkish too, though the undo entry keeps them in English.
TEST_F(MainMenuTest, undoAndRedoNamesFilledFromAFormatReadInTurkish)
{
    const auto [video, audio] = addPair(0, 20, 10, 50);
    editor->setSelection({video, audio}, false);
    struct Case {
        std::function<void()> act;
        const char* english;
        const char* undoRow;
    };
    const Case cases[] = {
        {[&] { editor->nudgeSelection(1); }, "Nudge Right 1 Frame", "Geri Al: 1 Kare Sağa İt [ctrl + Z]"},
        {[&] { editor->nudgeSelection(-5); }, "Nudge Left 5 Frames", "Geri Al: 5 Kare Sola İt [ctrl + Z]"},
        {[&, video = video] { editor->addEffect(video, EffectType::timeRemapping); }, "Add Time Remapping",
         "Geri Al: Zaman Yeniden Eşleme Ekle [ctrl + Z]"},
    };
    for (const Case& c : cases) {
        c.act();
        ASSERT_EQ(lastStep(), c.english);
        setTranslationTable(&turkishTable());
        const Rows edit = rowsOf(1);
        setTranslationTable(nullptr);
        EXPECT_EQ(edit.front(), c.undoRow) << c.english;
    }
    editor->undo();
    setTranslationTable(&turkishTable());
    const Rows edit = rowsOf(1);
    setTranslationTable(nullptr);
    EXPECT_EQ(edit[1], "Yinele: Zaman Yeniden Eşleme Ekle [ctrl + shift + Z]");
}

TEST_F(MainMenuTest, saveWorkspaceStoresANamedArrangementOnlyWhenNamed)
{
    struct Case {
        const char* name;
        int button;
        bool stored;
    };
    for (const Case& c : {Case {"Cut", 1, true}, Case {"", 1, false}, Case {"Other", 0, false}}) {
        main->savedWorkspaces.clear();
        std::filesystem::remove(path("Workspaces.json"));
        ASSERT_TRUE(run(6, "Save as New Workspace..."));
        pelorin::AlertWindow* alert = topAlert();
        ASSERT_NE(alert, nullptr);
        EXPECT_EQ(alert->getTitle(), "Save Workspace");
        EXPECT_EQ(alert->getTextEditorContents("name"), "My Layout");
        alert->getTextEditor("name")->setText(c.name);
        alert->exitModalState(c.button);
        drain();
        EXPECT_EQ(main->savedWorkspaces.count(c.name) == 1, c.stored) << c.name;
        EXPECT_EQ(std::filesystem::exists(path("Workspaces.json")), c.stored) << c.name;
    }
}

TEST_F(MainMenuTest, loudnessIsMeasuredOnAWorkerAndReportedOnce)
{
    ASSERT_TRUE(run(4, "Measure Loudness"));
    main->measureLoudnessReport(); // a second request while one runs does nothing
    lirvo::testing::pollUntil([&] { return !main->isMeasuringLoudness(); }, std::chrono::seconds(10));
    drain();
    EXPECT_EQ(messages, Rows {"Loudness: The sequence is silent."});
}

TEST_F(MainMenuTest, theMcpDialogQuotesThePathForAShell)
{
    struct Case {
        const char* path;
        const char* quoted;
    };
    for (const Case& c : {Case {"/opt/Lirvo App/lirvo", "'/opt/Lirvo App/lirvo'"},
                          Case {"/tmp/it's/lirvo", "'/tmp/it'\\''s/lirvo'"},
                          Case {"/tmp/$(rm -rf x)/`id`/\"q\"", "'/tmp/$(rm -rf x)/`id`/\"q\"'"}}) {
        EXPECT_EQ(mcpInfo("", c.path).stdioCommand, std::string("claude mcp add lirvo -- ") + c.quoted + " --mcp");
    }
    const McpInfo off = mcpInfo("", "/bin/lirvo");
    EXPECT_TRUE(off.message.starts_with("The MCP server is off (Preferences > MCP Server).\n\n"));
    EXPECT_TRUE(off.httpCommand.empty());
    const McpInfo on = mcpInfo("http://127.0.0.1:47800/mcp", "/bin/lirvo");
    EXPECT_EQ(on.httpCommand, "claude mcp add --transport http lirvo http://127.0.0.1:47800/mcp");
    EXPECT_TRUE(on.message.starts_with("The MCP server is running (this computer only):\nhttp://127.0.0.1:47800/mcp"));

    // An endpoint that mcp.json could not name is told with the reason: the stdio command cannot find it.
    const std::string full = "/home/u/Lirvo/mcp.json: No space left on device";
    const std::string untold = "The address could not be published, so the stdio command below does not find this "
                               "window:\n" + full + "\n\n";
    struct Dialog {
        const char* endpoint;
        std::string unpublished;
        Rows buttons;
    };
    for (const Dialog& d : {Dialog {"", "", {"Copy stdio Command", "Close"}},
                            Dialog {"http://127.0.0.1:1/mcp", "", {"Copy stdio Command", "Copy HTTP Command", "Close"}},
                            Dialog {"http://127.0.0.1:1/mcp", full, {"Copy stdio Command", "Copy HTTP Command", "Close"}}}) {
        editor->mcpAddress = d.endpoint;
        editor->mcpAddressUnpublished = d.unpublished;
        ASSERT_TRUE(run(6, "MCP Server (AI Assistants)..."));
        pelorin::AlertWindow* alert = topAlert();
        ASSERT_NE(alert, nullptr);
        EXPECT_EQ(alert->getTitle(), "MCP Server");
        const std::size_t told = alert->getMessage().find(untold);
        EXPECT_EQ(told != std::string::npos, !d.unpublished.empty()) << alert->getMessage();
        if (told != std::string::npos) {
            EXPECT_LT(alert->getMessage().find(d.endpoint), told) << "after the address it is about";
        }
        Rows buttons;
        for (const auto& button : alert->getButtons())
            buttons.push_back(button.button->getButtonText());
        EXPECT_EQ(buttons, d.buttons);
        alert->exitModalState(0);
        drain();
    }
}

TEST_F(MainMenuTest, theDiagnosticReportIsProposedUnderTheLocalTime)
{
    std::tm local {};
    local.tm_year = 2026 - 1900;
    local.tm_mon = 0;
    local.tm_mday = 3;
    local.tm_hour = 9;
    local.tm_min = 5;
    local.tm_isdst = -1;
    const std::int64_t ms = std::int64_t(std::mktime(&local)) * 1000;
    main->clock = [ms] { return pelorin::Time(ms); };
    std::vector<std::string> written;
    main->writeDiagnosticReport = [&](const pelorin::File& file) {
        written.push_back(file.getPath());
        return std::string("disk full");
    };
    dialogs->answers = {std::nullopt, path("report.zip")};
    main->saveDiagnosticReport();
    EXPECT_EQ(dialogs->asked.back().defaultName, "Lirvo-report-20260103-0905.zip");
    EXPECT_TRUE(written.empty()) << "cancelled";
    main->saveDiagnosticReport();
    EXPECT_EQ(written, Rows {path("report.zip")});
    EXPECT_EQ(messages, Rows {"Diagnostic Report: disk full"});
}

// An export job whose running flag the test sets.
struct RunningExport : ExportRunner {
    bool running = true;
    void start(std::shared_ptr<const Sequence>, std::shared_ptr<const std::map<std::int32_t, Sequence>>,
               ExportSettings, Progress, Completion) override
    {
    }
    bool isRunning() const override { return running; }
    void cancel() override { running = false; }
};

TEST_F(MainMenuTest, quittingDuringAnExportAsksBeforeCuttingIt)
{
    editor->setExportRunner(std::make_unique<RunningExport>());
    ASSERT_TRUE(editor->isExportQueueRunning());
    struct Case {
        int answer;
        int quitsAfter;
    };
    for (const Case& c : {Case {0, 0}, Case {1, 1}}) {
        main->requestQuit();
        pelorin::AlertWindow* alert = topAlert();
        ASSERT_NE(alert, nullptr);
        EXPECT_EQ(alert->getMessage(), "An export is still running. Quit and cancel it?");
        ASSERT_EQ(alert->getButtons().size(), 2u);
        EXPECT_EQ(alert->getButtons()[0].button->getButtonText(), "Quit");
        alert->exitModalState(c.answer);
        drain();
        EXPECT_EQ(quits, c.quitsAfter) << c.answer;
    }
}

// Every box the main window asks with reads in the interface language, its buttons too: the quit question
// once kept the framework's English Yes / No / Cancel in a Turkish window.
TEST_F(MainMenuTest, theBoxesTheWindowAsksWithReadInTurkish)
{
    struct Case {
        const char* what;
        std::function<void()> ask;
        Rows english, turkish;
        std::string turkishMessage;
    };
    const Case cases[] = {
        {"quit with unsaved changes", [&] { main->requestQuit(); }, {"Yes", "No", "Cancel"},
         {"Evet", "Hayır", "İptal"}, "Projedeki değişiklikler kaydedilsin mi?"},
        {"quit during an export",
         [&] {
             editor->setExportRunner(std::make_unique<RunningExport>());
             main->requestQuit();
         },
         {"Quit", "Cancel"}, {"Çık", "İptal"}, ""},
        {"new project over unsaved changes", [&] { ASSERT_TRUE(run(0, tr("New Project"))); }, {"Continue", "Cancel"},
         {"Devam Et", "İptal"}, ""},
        {"open project over unsaved changes", [&] { main->openProjectDialog(); }, {"Continue", "Cancel"},
         {"Devam Et", "İptal"}, ""},
        {"save a workspace", [&] { main->saveWorkspaceDialog(); }, {"Save", "Cancel"}, {"Kaydet", "İptal"}, ""},
    };
    const auto buttonsOf = [](const pelorin::AlertWindow& alert) {
        Rows texts;
        for (const auto& button : alert.getButtons())
            texts.push_back(button.button->getButtonText());
        return texts;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (const bool turkish : {false, true}) {
            editor->setExportRunner(nullptr);
            editor->addTrack(TrackType::audio);
            setTranslationTable(turkish ? &turkishTable() : nullptr);
            c.ask();
            setTranslationTable(nullptr);
            pelorin::AlertWindow* alert = topAlert();
            ASSERT_NE(alert, nullptr);
            EXPECT_EQ(buttonsOf(*alert), turkish ? c.turkish : c.english);
            if (turkish && !c.turkishMessage.empty()) {
                EXPECT_EQ(alert->getMessage(), c.turkishMessage);
            }
            alert->exitModalState(0);
            drain();
        }
    }
    EXPECT_EQ(quits, 0);

    // The Turkish quit question keeps its keys and answers: Escape stays, "Hayır" quits without saving.
    setTranslationTable(&turkishTable());
    main->requestQuit();
    setTranslationTable(nullptr);
    ASSERT_NE(topAlert(), nullptr);
    EXPECT_TRUE(topAlert()->keyPressed(pelorin::KeyPress(pelorin::KeyPress::escapeKey)));
    drain();
    EXPECT_EQ(topAlert(), nullptr);
    EXPECT_EQ(quits, 0);
    EXPECT_TRUE(editor->modified);
    setTranslationTable(&turkishTable());
    main->requestQuit();
    setTranslationTable(nullptr);
    ASSERT_NE(topAlert(), nullptr);
    const auto& buttons = topAlert()->getButtons();
    const auto no = std::ranges::find_if(buttons, [](const auto& b) { return b.button->getButtonText() == "Hayır"; });
    ASSERT_NE(no, buttons.end());
    no->button->triggerClick();
    drain();
    EXPECT_EQ(quits, 1);
    EXPECT_TRUE(dialogs->asked.empty()) << "no file was asked for";
}

TEST_F(MainMenuTest, keysReachTheirCommandsByModifierSourceAndTrimMode)
{
    using K = pelorin::KeyPress;
    using M = pelorin::ModifierKeys;
    const int cmd = M::commandModifier, shift = M::shiftModifier, alt = M::altModifier;
    addClip(0, 0, 50);
    addClip(0, 50, 50);
    const std::int32_t clip = editor->sequence.video[0].clips[0].id;
    std::size_t undoBefore = 0;
    struct Case {
        int key, mods;
        bool sourceActive;
        bool handled;
        std::function<bool()> holds;
        const char* what;
    };
    const Case cases[] {
        {'B', 0, false, true, [&] { return editor->tool == 1; }, "upper-case B: ripple tool"},
        {'a', shift, false, true, [&] { return editor->tool == 13; }, "shift+A: track select backward"},
        {'e', 0, false, false, [] { return true; }, "plain E is no key"},
        {'f', cmd, false, false, [] { return true; }, "ctrl+F alone is no key"},
        {'9', 0, false, false, [] { return true; }, "no ninth camera angle"},
        {'k', cmd | alt, false, true,
         [&] { return dialogsReached == Rows {"preferences 1"} && lastStep() != "Add Edit"; }, "ctrl+alt+K: shortcuts"},
        {',', cmd, false, true, [&] { return dialogsReached == Rows {"preferences 0"}; }, "ctrl+,: preferences"},
        {'r', cmd, false, true, [&] { return dialogsReached == Rows {"speed"}; }, "ctrl+R: speed"},
        {'v', cmd | alt, false, true, [&] { return dialogsReached == Rows {"paste attributes"}; }, "ctrl+alt+V"},
        {K::rightKey, cmd, false, true, [&] { return lastStep() == "Nudge Right 1 Frame"; }, "ctrl+right"},
        {K::rightKey, cmd | shift, false, true, [&] { return lastStep() == "Nudge Right 5 Frames"; }, "ctrl+shift+right"},
        {K::escapeKey, 0, false, true, [&] { return editor->tool == 0 && editor->selectedClips.empty(); }, "escape"},
        {'q', 0, true, true, [&] { return editor->undoStack.size() == undoBefore; }, "Q with the source active does nothing"},
        {'i', alt, true, true, [&] { return editor->sourceIn < 0 && editor->modified; }, "alt+I clears the source in"},
        {'t', 0, false, true, [&] { return editor->tool == 8; }, "T: type tool"},
        {'t', shift, false, true, [&] { return editor->trimMode.active; }, "shift+T enters trim mode"},
        {'k', cmd, false, true, [&] { return lastStep() == "Add Edit"; }, "ctrl+K: add edit"},
    };
    for (const Case& c : cases) {
        editor->setTool(5);
        editor->selectedClips = {clip};
        editor->setPlayhead(50);
        editor->sourceIn = 2.0;
        editor->setModified(false);
        dialogsReached.clear();
        undoBefore = editor->undoStack.size();
        PanelFrame* sourceFrame = main->findFrameOfPanel(&main->sourceMonitor);
        ASSERT_NE(sourceFrame, nullptr);
        if (c.sourceActive)
            sourceFrame->setCurrentTab(sourceFrame->indexOfTab(&main->sourceMonitor));
        PanelFrame::setActive(c.sourceActive ? sourceFrame : nullptr);
        EXPECT_EQ(main->keyPressed(K(c.key, M(c.mods))), c.handled) << c.what;
        EXPECT_TRUE(c.holds()) << c.what;
    }
    PanelFrame::setActive(nullptr);
}

// A key that moves the playhead out of a zoomed-in timeline scrolls the view to it at the same zoom; Home
// and End used to leave it out of view, as did the edit points, the marks and the markers.
TEST_F(MainMenuTest, keysThatMoveThePlayheadScrollTheTimelineToIt)
{
    using K = pelorin::KeyPress;
    using M = pelorin::ModifierKeys;
    addClip(0, 0, 3000);
    addClip(0, 3000, 3000);
    editor->perform("Marks", [](Sequence& s) {
        s.in = 4500;
        s.out = 5200;
        Marker marker;
        marker.frame = 1500;
        s.markers.push_back(marker);
    });
    TimelinePanel& timeline = main->timeline;
    ASSERT_GT(timeline.getWidth(), 400);
    timeline.pixelsPerFrame = 8.0; // some 170 frames of the 6000 show
    const auto shows = [&](std::int64_t frame) {
        const double x = timeline.xForFrame(double(frame));
        return x >= timeline::headerWidth && x <= timeline.getWidth() - 20;
    };
    struct Case {
        int key, mods;
        std::int64_t from, to;
        const char* what;
    };
    const Case cases[] = {
        {K::endKey, 0, 100, 6000, "End"},
        {K::homeKey, 0, 5900, 0, "Home"},
        {K::downKey, 0, 10, 3000, "next edit point"},
        {K::upKey, 0, 5990, 3000, "previous edit point"},
        {'i', M::shiftModifier, 10, 4500, "go to in"},
        {'o', M::shiftModifier, 10, 5199, "go to out"},
        {'m', M::shiftModifier, 10, 1500, "next marker"},
        {'m', M::commandModifier | M::shiftModifier, 5990, 1500, "previous marker"},
    };
    PanelFrame::setActive(nullptr);
    for (const Case& c : cases) {
        editor->setPlayhead(c.from);
        timeline.scrollFrame = double(std::max<std::int64_t>(c.from - 50, 0));
        ASSERT_TRUE(shows(c.from)) << c.what;
        window->key(c.key, c.mods);
        EXPECT_EQ(editor->playhead, c.to) << c.what;
        EXPECT_TRUE(shows(c.to)) << c.what << ": left frame " << timeline.scrollFrame;
        EXPECT_EQ(timeline.pixelsPerFrame, 8.0) << c.what << ": the zoom stays";
    }

    // A move that stays in view, and a key that does not move the playhead, leave the view where it is.
    editor->setPlayhead(100);
    timeline.scrollFrame = 50.0;
    window->key(K::rightKey);
    EXPECT_EQ(editor->playhead, 101);
    EXPECT_EQ(timeline.scrollFrame, 50.0);
    timeline.scrollFrame = 2000.0;
    window->key('s');
    EXPECT_EQ(timeline.scrollFrame, 2000.0);

    // The Markers menu's jumps bring the view along too.
    editor->setPlayhead(5990);
    timeline.scrollFrame = 5900.0;
    ASSERT_TRUE(run(4, "Go to Previous Marker"));
    EXPECT_EQ(editor->playhead, 1500);
    EXPECT_TRUE(shows(1500));
}

TEST_F(MainMenuTest, keysAFloatingPanelLeavesReachTheMainWindow)
{
    main->floatPanel(&main->markers);
    ASSERT_EQ(main->floatingPanels.size(), 1u);
    EXPECT_TRUE(main->floatingPanels[0]->keyPressed(pelorin::KeyPress('m')));
    EXPECT_EQ(editor->sequence.markers.size(), 1u);
}

TEST_F(MainMenuTest, aReboundPlayKeyPlaysAndSpaceNoLonger)
{
    main->shortcuts.assign("play", pelorin::KeyPress('p'));
    EXPECT_FALSE(main->keyPressed(pelorin::KeyPress(pelorin::KeyPress::spaceKey)));
    EXPECT_FALSE(editor->engine.isPlaying());
    EXPECT_TRUE(main->keyPressed(pelorin::KeyPress('p')));
    EXPECT_TRUE(editor->engine.isPlaying());
    editor->stop();
}

TEST_F(MainMenuTest, backquoteEnlargesTheActiveFrameAndRestoresThePreset)
{
    main->applyWorkspacePreset(0);
    const float main0 = main->mainSplit.getRatio(), top0 = main->topSplit.getRatio();
    PanelFrame::setActive(&main->topLeftFrame);
    EXPECT_TRUE(main->keyPressed(pelorin::KeyPress('`')));
    EXPECT_FLOAT_EQ(main->mainSplit.getRatio(), 0.92f);
    EXPECT_FLOAT_EQ(main->topSplit.getRatio(), 0.92f);
    EXPECT_TRUE(main->keyPressed(pelorin::KeyPress('`')));
    EXPECT_FLOAT_EQ(main->mainSplit.getRatio(), main0);
    EXPECT_FLOAT_EQ(main->topSplit.getRatio(), top0);
    EXPECT_FALSE(MainComponent::panelMaximised);
    PanelFrame::setActive(nullptr);
}

TEST_F(MainMenuTest, zoomStepsKeepTheCentreFrameUntilTheLimit)
{
    TimelinePanel& timeline = main->timeline;
    timeline.setSize(968, 300); // 800 px of lanes
    timeline.pixelsPerFrame = 0.5;
    timeline.scrollFrame = 1000.0;
    const double centre = 1000.0 + 400.0 / 0.5;
    for (int i = 0; i < 20; ++i) {
        const double before = timeline.pixelsPerFrame;
        EXPECT_TRUE(main->keyPressed(pelorin::KeyPress('=')));
        if (before * 1.5 <= 60.0) {
            EXPECT_NEAR(timeline.scrollFrame + 400.0 / timeline.pixelsPerFrame, centre, 1e-3) << i;
        }
    }
    EXPECT_DOUBLE_EQ(timeline.pixelsPerFrame, 60.0);
    // Out again from the top: 0.01 is the floor, and the first frame never goes below 0.
    for (int i = 0; i < 40; ++i)
        timeline.zoomOut();
    EXPECT_DOUBLE_EQ(timeline.pixelsPerFrame, 0.01);
    EXPECT_GE(timeline.scrollFrame, 0.0);
    timeline.pixelsPerFrame = 50.0;
    ASSERT_TRUE(run(3, "Zoom In (=)"));
    EXPECT_DOUBLE_EQ(timeline.pixelsPerFrame, 60.0);
}

// A long render of real frames: it still runs while the keys are pressed.
class RunningRenderTest : public MainMenuTest {
protected:
    void SetUp() override
    {
        setenv("LIRVO_CACHE_DIR", (folder.path() / "Cache").string().c_str(), 1);
        MainMenuTest::SetUp();
    }
    void TearDown() override
    {
        MainMenuTest::TearDown();
        unsetenv("LIRVO_CACHE_DIR");
    }
    void startRender()
    {
        editor->sequence.width = 640;
        editor->sequence.height = 360;
        const std::int32_t media = addMedia(MediaItem::video, 200.0, 30.0);
        const std::int32_t id = addClip(1, 0, 6000);
        editor->perform("Media", [&](Sequence& s) { s.findClip(id)->media = media; });
        editor->renderInToOut();
        ASSERT_NE(editor->renderCacheJob, nullptr);
    }
    bool rendering() const { return editor->renderCacheJob != nullptr && !editor->renderCacheJob->isDone(); }
    void waitForRenderEnd()
    {
        lirvo::testing::pollUntil([this] { return !rendering(); }, std::chrono::seconds(30), lirvo::testing::nap);
    }
};

TEST_F(RunningRenderTest, trimModeTakesTheArrowsAndEscapeEndsTrimThenTheRenderThenFullScreen)
{
    using K = pelorin::KeyPress;
    using M = pelorin::ModifierKeys;
    const std::int32_t outgoing = addClip(0, 0, 50);
    addClip(0, 50, 50);
    editor->perform("Handles", [&](Sequence& s) {
        for (Clip& c : s.video[0].clips) {
            c.in = 10.0;
            c.srcLen = 400.0;
        }
    });
    editor->setPlayhead(50);
    editor->toggleTrimMode();
    ASSERT_TRUE(editor->trimMode.active);
    const auto cut = [&] {
        const Clip* c = editor->sequence.findClip(outgoing);
        return c ? c->start + c->dur : -1;
    };
    struct Case {
        int key, mods;
        std::int64_t cutAfter;
        const char* what;
    };
    for (const Case& c : {Case {K::rightKey, 0, 51, "right: the cut one frame later"},
                          Case {K::leftKey, M::shiftModifier, 46, "shift+left: five frames earlier"},
                          Case {K::rightKey, M::shiftModifier, 51, "shift+right: five later"}}) {
        EXPECT_TRUE(main->keyPressed(K(c.key, M(c.mods)))) << c.what;
        EXPECT_EQ(cut(), c.cutAfter) << c.what;
        EXPECT_EQ(lastStep(), "Rolling Edit") << c.what;
        EXPECT_EQ(editor->playhead, c.cutAfter) << c.what << ": the playhead stays on the cut";
    }

    startRender();
    main->programMonitor.openFullscreen(0);
    ASSERT_NE(main->programMonitor.getFullscreen(), nullptr);
    EXPECT_EQ(rowsStarting(4, "Cancel Render"), Rows {"Cancel Render [return]"});
    EXPECT_EQ(rowsStarting(6, "Exit Full Screen"), Rows {"Exit Full Screen (Esc)"});
    editor->selectedClips = {outgoing};
    editor->setTool(5);

    // Each Escape ends the innermost state only.
    EXPECT_TRUE(main->keyPressed(K(K::escapeKey)));
    EXPECT_FALSE(editor->trimMode.active);
    EXPECT_TRUE(rendering());
    EXPECT_NE(main->programMonitor.getFullscreen(), nullptr);

    EXPECT_TRUE(main->keyPressed(K(K::escapeKey)));
    waitForRenderEnd();
    ASSERT_FALSE(rendering()) << "Escape cancels the running render";
    EXPECT_LT(editor->renderCacheJob->framesRendered(), 6000);
    EXPECT_NE(main->programMonitor.getFullscreen(), nullptr);
    EXPECT_EQ(rowsStarting(4, "Render In to Out"), Rows {"Render In to Out [return]"});

    EXPECT_TRUE(main->keyPressed(K(K::escapeKey)));
    EXPECT_EQ(main->programMonitor.getFullscreen(), nullptr);
    EXPECT_EQ(editor->tool, 5);
    EXPECT_EQ(rowsStarting(6, "Exit Full Screen"), Rows {"Exit Full Screen (Esc) -"});

    EXPECT_TRUE(main->keyPressed(K(K::escapeKey)));
    EXPECT_EQ(editor->tool, 0);
    EXPECT_TRUE(editor->selectedClips.empty());

    // ctrl+shift+F opens the program on the first display and closes it again.
    EXPECT_TRUE(main->keyPressed(K('f', M(M::commandModifier | M::shiftModifier))));
    ASSERT_NE(main->programMonitor.getFullscreen(), nullptr);
    EXPECT_EQ(main->programMonitor.getFullscreen()->getBounds(), (pelorin::Rectangle<int> {0, 0, 1920, 1080}));
    EXPECT_TRUE(main->keyPressed(K('f', M(M::commandModifier | M::shiftModifier))));
    EXPECT_EQ(main->programMonitor.getFullscreen(), nullptr);
}

TEST_F(MainMenuTest, aVoiceoverRecordingIsStoppedFromItsMenuAndBeforeTheQuitQuestion)
{
    // An editor whose scripted device has a microphone.
    auto script = std::make_shared<lirvo::testing::AudioScript>();
    window.reset();
    main.reset();
    editor.reset();
    drain();
    editor = std::make_unique<Editor>(lirvo::testing::scriptedAudio(script));
    editor->stopTimer();
    editor->projectPath = folder.file("film.lirvo");
    addClip(0, 0, 3000);
    build();
    main->dialogHook = [this](const std::string& name) { dialogsReached.push_back(name); };
    main->quit = [this] { ++quits; };
    main->messageHook = [this](const std::string& title, const std::string& text) {
        messages.push_back(title + ": " + text);
    };

    // Lets the device feed a fifth of a second of input.
    const auto feed = [&] {
        const std::int64_t until = script->framesFed + std::int64_t(0.2 * lirvo::testing::AudioScript::kRate);
        lirvo::testing::pollUntil([&] { return script->framesFed >= until; }, std::chrono::seconds(20),
                                  lirvo::testing::nap);
    };
    EXPECT_TRUE(run(4, "Record Voiceover"));
    ASSERT_TRUE(editor->isRecordingVoiceover()) << (messages.empty() ? "" : messages.back());
    feed();
    EXPECT_EQ(rowsStarting(4, "Stop Voiceover"), Rows {"Stop Voiceover Recording"});
    EXPECT_TRUE(rowsStarting(4, "Record Voiceover").empty());
    EXPECT_TRUE(run(4, "Stop Voiceover Recording"));
    EXPECT_FALSE(editor->isRecordingVoiceover());
    EXPECT_EQ(lastStep(), "Record Voiceover") << "the take lands in the project";

    // Quitting while recording keeps the take: it is stopped before the usual question.
    ASSERT_EQ(editor->startVoiceover(true), "");
    feed();
    const std::size_t steps = editor->undoStack.size();
    main->requestQuit();
    EXPECT_FALSE(editor->isRecordingVoiceover());
    EXPECT_EQ(editor->undoStack.size(), steps + 1);
    EXPECT_EQ(lastStep(), "Record Voiceover");
    pelorin::AlertWindow* alert = topAlert();
    ASSERT_NE(alert, nullptr) << "the project has unsaved changes";
    EXPECT_EQ(alert->getMessage(), "Save changes to the project?");
    alert->exitModalState(0);
    drain();
}

TEST_F(MainMenuTest, yesOnANeverSavedProjectAsksForANameAndItsCancelKeepsRunning)
{
    editor->addTrack(TrackType::audio);
    main->requestQuit();
    ASSERT_NE(topAlert(), nullptr);
    dialogs->answers = {std::nullopt};
    topAlert()->exitModalState(1);
    drain();
    ASSERT_EQ(dialogs->asked.size(), 1u);
    EXPECT_EQ(dialogs->asked[0].defaultName, "Sequence 01.lirvo");
    EXPECT_EQ(quits, 0) << "the cancelled save keeps the program running";
    EXPECT_TRUE(editor->modified);
    EXPECT_TRUE(messages.empty()) << "a plain cancel says nothing";

    main->requestQuit();
    dialogs->answers = {path("edit")};
    topAlert()->exitModalState(1);
    drain();
    EXPECT_EQ(quits, 1);
    EXPECT_TRUE(std::filesystem::exists(path("edit.lirvo")));
    EXPECT_FALSE(editor->modified);
}

// Saving in place over a project file that another program changed since it was opened or saved asks
// first, and each answer does what it says: Overwrite writes over it, Save As writes the file chosen, and
// Cancel writes nothing; a save on the way out quits only once the project is written.
TEST_F(MainMenuTest, savingOverAFileAnotherProgramChangedAsksFirst)
{
    using lirvo::testing::OtherWrite;
    constexpr std::time_t kThen = 1767323045;
    const std::string modified = pelorin::Time(std::int64_t(kThen) * 1000).formatted("%d.%m.%Y %H:%M:%S");
    const std::string film = path("film.lirvo"), aside = path("aside.lirvo");
    enum Trigger { ctrlS, fileMenuAfterOpen, quitting };
    enum Answer { cancel = 0, overwrite = 1, saveAs = 2 };
    struct Case {
        OtherWrite how;
        Trigger trigger;
        Answer answer;
    };
    const Case cases[] = {
        {OtherWrite::touched, ctrlS, overwrite},
        {OtherWrite::rewritten, ctrlS, saveAs},
        {OtherWrite::replaced, ctrlS, cancel},
        {OtherWrite::replaced, fileMenuAfterOpen, overwrite},
        {OtherWrite::touched, quitting, overwrite},
        {OtherWrite::rewritten, quitting, cancel},
    };
    const auto contents = [](const std::string& file) {
        const auto bytes = pelorin::File(file).readBytes();
        return bytes ? std::string(bytes->begin(), bytes->end()) : std::string("<none>");
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << nameOf(c.how) << ", trigger " << c.trigger << ", answer " << c.answer);
        editor->newProject();
        std::filesystem::remove(aside);
        addClip(0, 0, 10);
        ASSERT_EQ(editor->saveProject(pelorin::File(film)), "");
        if (c.trigger == fileMenuAfterOpen) {
            ASSERT_EQ(editor->openProject(pelorin::File(film)), "");
        }
        const std::uintmax_t size = std::filesystem::file_size(film);
        ASSERT_TRUE(lirvo::testing::writeAsAnotherProgram(c.how, film, "{\"other\":1}", kThen));
        const std::string theirs = contents(film);
        addClip(0, 20, 10);
        dialogs->answers = {aside};
        const int quitsBefore = quits;

        if (c.trigger == ctrlS) {
            const int cmd = pelorin::ModifierKeys::commandModifier;
            EXPECT_TRUE(main->keyPressed(pelorin::KeyPress('s', pelorin::ModifierKeys(cmd))));
        } else if (c.trigger == fileMenuAfterOpen) {
            ASSERT_TRUE(run(0, "Save"));
        } else {
            main->requestQuit();
            ASSERT_NE(topAlert(), nullptr);
            ASSERT_EQ(topAlert()->getMessage(), "Save changes to the project?");
            topAlert()->exitModalState(1);
            drain();
        }
        pelorin::AlertWindow* alert = topAlert();
        ASSERT_NE(alert, nullptr);
        const std::string what =
            c.how == OtherWrite::replaced ? "another file has taken its place (modified " + modified + ")"
            : c.how == OtherWrite::rewritten
                ? fmt::format("it was rewritten on {}: 11 bytes, where it had {}", modified, size)
                : "it was modified on " + modified + ", its size unchanged";
        EXPECT_EQ(alert->getTitle(), "Save");
        EXPECT_EQ(alert->getMessage(), std::string("\"film.lirvo\" has changed on disk since ")
                                           + (c.trigger == fileMenuAfterOpen ? "you opened it: " : "you last saved it: ")
                                           + what
                                           + ".\n\nOverwrite it with this project, or save the project as another file?");
        Rows buttons;
        for (const auto& button : alert->getButtons())
            buttons.push_back(button.button->getButtonText());
        EXPECT_EQ(buttons, (Rows {"Overwrite", "Save As...", "Cancel"}));
        EXPECT_EQ(contents(film), theirs) << "nothing is written before the answer";

        alert->exitModalState(c.answer);
        drain();
        EXPECT_EQ(topAlert(), nullptr);
        EXPECT_TRUE(messages.empty()) << messages.front();
        EXPECT_EQ(dialogs->answers.empty(), c.answer == saveAs) << "the file dialog opens for Save As alone";
        EXPECT_EQ(contents(film) == theirs, c.answer != overwrite);
        EXPECT_EQ(std::filesystem::exists(aside), c.answer == saveAs);
        EXPECT_EQ(editor->projectPath.getPath(), c.answer == saveAs ? aside : film);
        EXPECT_EQ(editor->modified, c.answer == cancel);
        EXPECT_EQ(quits, quitsBefore + (c.trigger == quitting && c.answer != cancel ? 1 : 0));
        if (c.answer == cancel)
            continue;
        // The file written is the one this run knows now: the next save asks nothing.
        addClip(0, 40, 10);
        EXPECT_TRUE(main->saveProjectDialog(false));
        EXPECT_EQ(topAlert(), nullptr);
    }
}

TEST_F(MainMenuTest, aProjectThatFailsToOpenShowsTheEditorsReason)
{
    const std::string broken = path("broken.lirvo");
    std::FILE* file = std::fopen(broken.c_str(), "wb");
    ASSERT_NE(file, nullptr);
    std::fputs("{\"version\": 1, \"sequence\": [", file);
    std::fclose(file);
    Editor judge([] { return pelorin::AudioDeviceManager::DeviceTypes(); });
    judge.stopTimer();
    const std::string reason = judge.openProject(pelorin::File(broken));
    ASSERT_FALSE(reason.empty());

    dialogs->answers = {broken};
    EXPECT_TRUE(run(0, "Open Project..."));
    drain();
    EXPECT_EQ(messages, Rows {"Open Project: " + reason});
    EXPECT_TRUE(editor->projectPath.isEmpty()) << "nothing was opened";
}

TEST_F(MainMenuTest, synchronisingShowsTheEditorsTextOrTheCountWithWhatWasNotAligned)
{
    // Two clips without sound: the editor's own sentence, alone.
    const std::int32_t a = addClip(0, 0, 50), b = addClip(1, 0, 50);
    editor->setSelection({a, b}, false);
    EXPECT_TRUE(run(2, "Synchronize by Audio"));
    EXPECT_EQ(messages, Rows {"Synchronize by Audio: Select at least two clips with audio on different tracks."});

    // Seeded noise bursts and two copies 1.37 s later: one copy aligns, the other sits on a locked track.
    const std::string original = path("original.wav"), copy = path("copy.wav"), locked = path("locked.wav");
    const auto made = lirvo::testing::writeDelayedSoundCopies(original, {copy, locked});
    ASSERT_EQ(made.exitCode, 0) << made.err;
    std::vector<std::int32_t> clips;
    for (std::size_t i = 0; i < 3; ++i) {
        const std::string file = std::vector<std::string> {original, copy, locked}[i];
        ASSERT_TRUE(editor->importMedia({pelorin::File(file)}).empty()) << file;
        drain();
        const std::int32_t media = editor->mediaPool.list().back().id;
        lirvo::testing::pollUntil([&] { return editor->mediaPool.audio(media) != nullptr; }, std::chrono::seconds(20));
        while (editor->sequence.audio.size() < 3)
            editor->addTrack(TrackType::audio);
        const auto ids = editor->placeMedia(media, 0.0, -1, 100, -1, std::int32_t(i), true, true, false);
        ASSERT_FALSE(ids.empty());
        clips.push_back(ids.front());
    }
    editor->sequence.audio[2].locked = true;
    editor->setSelection({clips[0], clips[1], clips[2]}, false);
    messages.clear();
    EXPECT_TRUE(run(2, "Synchronize by Audio"));
    EXPECT_EQ(lastStep(), "Synchronize");
    const std::string lockedName = editor->sequence.findClip(clips[2])->name;
    EXPECT_EQ(messages, Rows {"Synchronize by Audio: 1 clips were aligned.\n\nNot aligned:\n" + lockedName
                              + ": its track is locked\n"});
}

} // namespace
} // namespace lirvo::test
