/*
 * Exercises the markers and captions side panels over a test editor, along with two plain
 * functions, the marker highlight rule and legalFileName. Sequence contents go in through
 * editor->perform, the panel is painted in a headless window, and results are read as pixels,
 * golden pictures, recorded text or editor state after simulated clicks. Caption import and export
 * get their paths from a scripted chooser, with ffmpeg as an independent writer and reader of the
 * files. A change shows in the pixels only after another frame(), and the tests drain messages
 * before looking for a dialog opened by a click.
 */
#include "base/Translations.h"
#include "model/io/Translate.h"
#include "pelorin/graphics/Font.h"
#include "pelorin/native/x11/FileDialogs.h"
#include "pelorin/widgets/AlertWindow.h"
#include "pelorin/widgets/tests/RecordingContext.h"
#include "testsupport/GoldenImage.h"
#include "pelorin/gui/ModalComponentManager.h"
#include "pelorin/widgets/DialogWindow.h"
#include "ui/dialogs/CaptionEditor.h"
#include "ui/project/CaptionsPanel.h"
#include "ui/project/MarkersPanel.h"
#include "ui/project/tests/ScriptedChooser.h"
#include "ui/project/tests/PanelFixture.h"

#include <gtest/gtest.h>

#include <fstream>
#include <set>

namespace lirvo::test {
namespace {

// Background of a marker row that has the playhead on it.
constexpr std::uint32_t lit = 0xff2d4a6e;

class MarkersTest : public SidePanelTest<MarkersPanel> {
protected:
    // Appends the markers in a single edit and names them after their frame, so frame 30 becomes
    // "m30".
    void markers(std::initializer_list<std::pair<std::int64_t, std::int64_t>> frameAndDuration)
    {
        editor->perform("Markers", [&](Sequence& s) {
            for (const auto& [frame, duration] : frameAndDuration)
                s.markers.push_back({frame, "m" + std::to_string(frame), 0xffff0000u, duration, "note"});
        });
    }
};

TEST(MarkerHighlight, CoversTheMarkerFromStartToEndInclusive)
{
    struct Case {
        std::int64_t frame, duration, playhead;
        bool lit;
    };
    const Case cases[] = {
        {10, 0, 10, true}, {10, 0, 9, false}, {10, 0, 11, false},   // a point marker
        {10, 5, 10, true}, {10, 5, 15, true}, {10, 5, 16, false},   // both ends included
        {10, -5, 10, true}, {10, -5, 9, false}, {10, -5, 5, false}, // a negative duration counts as 0
    };
    for (const Case& c : cases)
        EXPECT_EQ(MarkersPanel::isUnderPlayhead({c.frame, "", 0, c.duration, ""}, c.playhead), c.lit)
            << c.frame << "+" << c.duration << " @ " << c.playhead;
}

// The panel's widths in the default layouts: Editing at 1920 and 1600 px, Color and Audio at 1920 (345 px),
// Color at 1600 (286 px). Every heading drawn is whole and clear of the next column, and so is a marker's
// usual name; where the Comments heading cannot be whole the column is left out, not cut.
TEST_F(MarkersTest, TheHeadingsAndANameFitAtTheDefaultWidths)
{
    editor->perform("Marker", [](Sequence& s) { s.markers.push_back({30, "Marker 1", 0xffff0000u, 0, "note"}); });
    struct Case {
        int width;
        bool comments;
    };
    const Case cases[] = {{600, true}, {450, true}, {372, true}, {345, true}, {286, false}};
    const pelorin::Font small(11.0f, false);
    // Heading widths depend on the translation, so the same columns have to work for both
    // languages.
    for (const Language language : {Language::english, Language::turkish}) {
        setLanguage(language);
        for (const Case& c : cases) {
            const std::string where = std::string(languageCode(language)) + " " + std::to_string(c.width);
            const MarkersPanel::Columns columns = MarkersPanel::columns(c.width);
            EXPECT_EQ(columns.showsComments, c.comments) << where;
            // In, Out and Duration are one step wide, so a step must hold a whole timecode.
            EXPECT_GE(columns.step, pelorin::Font::monospaced(11.0f).getStringWidth("00:00:00:00")) << where;
            const std::pair<const char*, float> headings[] = {{"Name", 26.0f},
                                                              {"In", columns.in},
                                                              {"Out", columns.in + columns.step},
                                                              {"Duration", columns.in + 2 * columns.step},
                                                              {"Comments", columns.comments()}};
            for (std::size_t i = 0; i < 5; ++i) {
                // A heading may reach as far as the start of the next one, and the last as far as
                // the panel's edge. Comments is measured only at widths where it is shown.
                const float end = i < 4 ? headings[i + 1].second : float(c.width);
                if (i < 4 || c.comments) {
                    EXPECT_LE(headings[i].second + small.getStringWidth(tr(headings[i].first)), end)
                        << where << ": " << headings[i].first;
                }
            }
            pelorin::Image picture(pelorin::Image::ARGB, c.width, 120);
            // Records the drawing calls, so that the texts can be compared as strings instead of
            // pixels.
            pelorin::testing::RecordingContext context(picture);
            pelorin::Graphics g(context);
            panel->setSize(c.width, 120);
            panel->paint(g);
            // A set folds repeated draws together, so the counts below are 0 or 1.
            std::set<std::string> texts;
            for (const auto& entry : context.log)
                if (entry.kind == "text")
                    texts.insert(entry.text);
            EXPECT_EQ(texts.count("Marker 1"), 1u) << where;
            EXPECT_EQ(texts.count(tr("Comments")), c.comments ? 1u : 0u) << where;
            EXPECT_EQ(texts.count("note"), c.comments ? 1u : 0u) << where;
        }
    }
    // The language outlives this test, so it is put back for the tests that follow.
    setLanguage(Language::english);
    // In a wide panel the In column starts at 28% of the width plus the 26 px before the names:
    // 336 + 26 = 362.
    EXPECT_FLOAT_EQ(MarkersPanel::columns(1200).in, 0.28f * 1200 + 26);
}

TEST_F(MarkersTest, RowsLightUnderThePlayheadAndClicksMoveIt)
{
    // The header and the rows are 24 px high, so the rows start at y 24, 48 and 72. Playhead 100
    // lies within the second marker, which covers frames 90 to 120.
    markers({{30, 0}, {90, 30}, {200, 0}});
    editor->setPlayhead(100);
    show(400, 300);
    // Read in the empty Comments column, clear of the timecodes.
    EXPECT_NE(pixel(396, 24 + 12), lit);
    EXPECT_EQ(pixel(396, 48 + 12), lit);
    EXPECT_NE(pixel(396, 72 + 12), lit);

    auto& w = *window;
    w.click(300, 10); // the header
    // Three rows end at 24 * 4 = 96, so y 98 is just past the last one.
    w.click(300, 24 * 4 + 2); // below the list
    EXPECT_EQ(editor->playhead, 100);
    // Playback is started so that the row click can be seen to stop it as well as to move the
    // playhead.
    editor->play();
    ASSERT_TRUE(editor->engine.isPlaying());
    // y 95 is the last pixel line of the third row, which spans 72 to 95.
    w.click(5, 72 + 23); // any x on the row
    EXPECT_FALSE(editor->engine.isPlaying());
    EXPECT_EQ(editor->playhead, 200);
    w.frame();
    EXPECT_EQ(pixel(396, 72 + 12), lit);

    std::vector<std::int32_t> opened;
    // Replacing the callback records the row index instead of opening the marker dialog.
    panel->openMarker = [&](std::int32_t index) { opened.push_back(index); };
    // The last argument is the click count. y 53 falls in the second row, index 1, while the same
    // double click on the header must open nothing.
    w.press(100, 48 + 5, 0, 0, 2);
    w.release(100, 48 + 5);
    w.press(100, 5, 0, 0, 2);
    w.release(100, 5);
    EXPECT_EQ(opened, std::vector<std::int32_t> {1});
    // The double click also moved the playhead, from 200 to the start of its marker.
    EXPECT_EQ(editor->playhead, 90);
}

TEST_F(MarkersTest, EmptyListShowsTheHintAndLongListsPaintTheSame)
{
    show(400, 120);
    EXPECT_EQ(lirvo::testing::compareWithGolden(window->image(), "ui/project/markers-empty"), "");
    // A paint clipped to a strip draws the same pixels as the whole paint there.
    std::initializer_list<std::pair<std::int64_t, std::int64_t>> many = {{0, 5}, {10, -4}, {20, 0}, {30, 0}, {40, 0},
                                                                         {50, 0}, {60, 0}, {70, 0}};
    markers(many);
    // Eight rows and the header need 24 + 8 * 24 = 216 px, so at 120 px the list runs past the
    // bottom edge.
    panel->setBounds(0, 0, 400, 120);
    window->frame();
    // A copy, because the window's image is about to be painted again.
    const pelorin::Image whole = window->image().createCopy();
    // The strip covers y 70 to 89 and so cuts through two rows, the last 2 px of one and most of
    // the row that starts at 72.
    panel->repaintArea({0, 70, 400, 20});
    window->frame();
    for (int y = 0; y < 120; ++y)
        for (int x = 0; x < 400; x += 3)
            ASSERT_EQ(whole.getPixelAt(x, y), window->image().getPixelAt(x, y)) << x << "," << y;
    EXPECT_EQ(lirvo::testing::compareWithGolden(window->image(), "ui/project/markers-rows"), "");
}

// Runs the captions panel with a scripted file chooser in place of the system dialog, and takes it
// out again before the panel is destroyed.
class CaptionsTest : public SidePanelTest<CaptionsPanel> {
protected:
    void SetUp() override
    {
        SidePanelTest::SetUp();
        auto owned = std::make_unique<ScriptedChooser>();
        // The provider takes ownership on the next line, so this plain pointer is kept for the
        // tests. It must not be used once TearDown has removed the provider.
        chooser = owned.get();
        pelorin::native::setFileDialogProvider(std::move(owned));
    }
    void TearDown() override
    {
        pelorin::native::setFileDialogProvider(nullptr);
        SidePanelTest::TearDown();
    }
    void captions(std::initializer_list<Caption> list)
    {
        editor->perform("Captions", [&](Sequence& s) { s.captions.insert(s.captions.end(), list); });
    }
    // The alert's title and text joined by a bar, empty when nothing is modal. Another kind of
    // modal window gives "?", so it cannot pass for either.
    std::string message() const
    {
        if (pelorin::Component::getNumModalComponents() == 0)
            return {};
        auto* alert = dynamic_cast<pelorin::AlertWindow*>(
            pelorin::ModalComponentManager::getInstance().getModalComponent(0));
        return alert ? alert->getName() + "|" + alert->getMessage() : std::string("?");
    }
    // Without text no file is created and only the path is returned, which serves both for
    // ffmpeg's output and for a file that must be missing.
    std::string scratch(const std::string& name, const std::string& text = {})
    {
        const std::string path = folder.path().string() + "/" + name;
        if (!text.empty())
            std::ofstream(path) << text;
        return path;
    }
    ScriptedChooser* chooser = nullptr;
};

TEST_F(CaptionsTest, RowsColourSelectedOverCurrentAndClicksSelect)
{
    captions({{0, 30, "one"}, {30, 60, "two"}, {60, 90, "three"}, {90, 120, "four"}});
    editor->setPlayhead(30); // the end of the first, the start of the second
    editor->selectCaption(2);
    show(400, 130); // three rows start above 130, the fourth below
    // The button strip is 30 px high and rows are 36, so they start at 30, 66 and 102. At frame 30
    // the first row stays plain: a caption's end is exclusive, unlike a marker's.
    EXPECT_EQ(pixel(300, 30 + 18), 0xff202020u);
    EXPECT_EQ(pixel(300, 66 + 18), 0xff2a2a36u);
    EXPECT_EQ(pixel(300, 102 + 18), 0xff3b3456u);
    // The fifth button ends at 6 + 28 * 4 + 24 = 142, so the clicks at x 170 miss the buttons.
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(panel->getChildComponent(i)->getBounds(), pelorin::Rectangle<int>(6 + 28 * i, 4, 24, 22)) << i;

    auto& w = *window;
    w.click(170, 15); // the strip, beside the buttons
    w.click(170, 29);
    // y 29 is the strip's last pixel line, so neither click reached a row.
    EXPECT_EQ(editor->selectedCaption, 2);
    w.click(170, 30 + 36 + 1);
    EXPECT_EQ(editor->selectedCaption, 1);
    EXPECT_EQ(editor->playhead, 30);
    w.frame();
    // This row is now both selected and under the playhead, and the selection colour wins.
    EXPECT_EQ(pixel(300, 66 + 18), 0xff3b3456u);

    std::vector<std::int32_t> opened;
    panel->openCaption = [&](std::int32_t index) { opened.push_back(index); };
    w.press(50, 102 + 3, 0, 0, 2);
    w.release(50, 102 + 3);
    EXPECT_EQ(opened, std::vector<std::int32_t> {2});
}

// Left as built, the panels open the editing dialogs on the row that was double-clicked.
TEST_F(CaptionsTest, DoubleClicksAndTheStyleButtonOpenTheirDialogs)
{
    captions({{0, 30, "First"}, {30, 60, "Second"}});
    show(400, 300);
    auto& w = *window;
    // y 69 is in the second row, so the dialog must open on index 1.
    w.press(50, 30 + 36 + 3, 0, 0, 2);
    w.release(50, 30 + 36 + 3);
    drain();
    auto* editorWindow = dynamic_cast<pelorin::DialogWindow*>(topModal());
    ASSERT_NE(editorWindow, nullptr);
    EXPECT_EQ(editorWindow->getName(), "Caption");
    auto* captionEditor = dynamic_cast<CaptionEditor*>(editorWindow->getContentComponent());
    ASSERT_NE(captionEditor, nullptr);
    EXPECT_EQ(captionEditor->index, 1);
    EXPECT_EQ(captionEditor->text.getText(), "Second");
    // The caption dialog is ended first, so that the modal window found next is the one opened by
    // the style button.
    pelorin::testing::endAllModalStates();
    drain();

    panel->styleButton.onClick();
    drain();
    ASSERT_NE(dynamic_cast<pelorin::DialogWindow*>(topModal()), nullptr);
    EXPECT_EQ(topModal()->getName(), "Caption Style");
}

TEST_F(MarkersTest, DoubleClickOpensTheMarkerDialogForItsRow)
{
    markers({{30, 0}, {90, 30}});
    show(400, 300);
    window->press(100, 48 + 5, 0, 0, 2);
    window->release(100, 48 + 5);
    drain();
    ASSERT_NE(dynamic_cast<pelorin::DialogWindow*>(topModal()), nullptr);
    // Frame 90 reads as three seconds, so the test sequence runs at 30 frames per second.
    EXPECT_EQ(topModal()->getName(), "Marker @ 00:00:03:00");
}

TEST_F(CaptionsTest, LongTextIsFittedOnTwoLines)
{
    captions({{0, 45, "A caption long enough that it needs two lines and then some squeezing to fit in the box"},
              {45, 90, "Short"}});
    // The strip and two rows need 30 + 2 * 36 = 102 px, so both captions are wholly in the
    // picture.
    show(320, 110);
    EXPECT_EQ(lirvo::testing::compareWithGolden(window->image(), "ui/project/captions-rows"), "");
}

TEST_F(CaptionsTest, ImportReadsFfmpegFilesAndShowsReaderErrors)
{
    const std::string srt = scratch("cues.srt", "1\n00:00:01,000 --> 00:00:02,500\nHello\n\n2\n00:00:03,000 --> "
                                                "00:00:04,000\nSecond line\ntwo rows\n\n");
    const std::string vtt = scratch("cues.vtt");
    // ffmpeg writes the WebVTT file, so the importer is tried on output it had no part in.
    ASSERT_EQ(std::system(("ffmpeg -loglevel error -y -i " + srt + " " + vtt).c_str()), 0);
    show(400, 300);
    for (const std::string& path : {srt, vtt}) {
        // Emptied for each file, so the count of two comes from this import alone.
        editor->perform("Clear", [](Sequence& s) { s.captions.clear(); });
        chooser->answers = {path};
        panel->importCaptions();
        ASSERT_EQ(editor->sequence.captions.size(), 2u) << path;
        // At 30 frames per second, 1 s to 2.5 s becomes frames 30 to 75, and 3 s to 4 s becomes 90
        // to 120.
        EXPECT_EQ(editor->sequence.captions[0], (Caption {30, 75, "Hello"})) << path;
        EXPECT_EQ(editor->sequence.captions[1], (Caption {90, 120, "Second line\ntwo rows"})) << path;
        EXPECT_EQ(message(), "");
    }
    ASSERT_FALSE(chooser->asked.empty());
    EXPECT_EQ(chooser->asked[0].title, "Import Captions");
    ASSERT_EQ(chooser->asked[0].filters.size(), 1u);
    EXPECT_EQ(chooser->asked[0].filters[0].extensions, (std::vector<std::string> {"srt", "vtt"}));

    // Three ways to fail: a file that was never created, one with nothing but blank lines, and one
    // whose second line has a bad timestamp.
    const std::string bad[] = {scratch("missing.srt"), scratch("empty.srt", "\n\n"),
                               scratch("broken.srt", "1\n00:00:xx --> 00:00:02,000\nHi\n")};
    const std::string expected[] = {"could not open file: " + bad[0], "no captions found",
                                    "line 2: could not read timestamp"};
    for (int i = 0; i < 3; ++i) {
        chooser->answers = {bad[i]};
        panel->importCaptions();
        EXPECT_EQ(message(), "Import Captions|" + expected[i]);
        // Ends the alert, so the next round reads its own message and not this one.
        pelorin::testing::endAllModalStates();
    }
    // No path stands for a cancelled chooser, which must leave the whole sequence as it was.
    chooser->answers = {std::nullopt};
    const Sequence before = editor->sequence;
    panel->importCaptions();
    EXPECT_EQ(editor->sequence, before);
}

TEST_F(CaptionsTest, ExportWritesWhatFfmpegReadsBack)
{
    show(400, 300);
    panel->exportCaptions(); // no captions: no chooser
    EXPECT_TRUE(chooser->asked.empty());

    captions({{30, 75, "Hello"}, {90, 120, "Two"}});
    editor->perform("Name", [](Sequence& s) { s.name = "../up/Cut 1"; });
    // Cancelling is enough here, since the chooser still records what it was asked.
    chooser->answers = {std::nullopt};
    panel->exportCaptions();
    ASSERT_EQ(chooser->asked.size(), 1u);
    EXPECT_TRUE(chooser->asked[0].save);
    // The first dot and both slashes of "../up/Cut 1" become underscores while the second dot
    // stays, so the proposed name cannot lead out of the folder.
    EXPECT_EQ(chooser->asked[0].defaultName, "_._up_Cut 1.srt");
    ASSERT_EQ(chooser->asked[0].filters.size(), 2u);
    EXPECT_EQ(chooser->asked[0].filters[1].name, "WebVTT");

    // The extension picks the format: .VTT counts in capitals too, and a name without an extension
    // gets SubRip under exactly that name.
    for (const char* name : {"x.srt", "x.VTT", "x"}) {
        const std::string path = scratch(name);
        chooser->answers = {path};
        panel->exportCaptions();
        EXPECT_EQ(message(), "") << name;
        // ffmpeg turns whatever was written back into SubRip, so the same two searches serve both
        // formats.
        const std::string back = scratch(std::string(name) + ".back.srt");
        ASSERT_EQ(std::system(("ffmpeg -loglevel error -y -i '" + path + "' -f srt '" + back + "'").c_str()), 0)
            << name;
        std::ifstream in(back);
        const std::string text((std::istreambuf_iterator<char>(in)), {});
        EXPECT_NE(text.find("00:00:01,000 --> 00:00:02,500\nHello"), std::string::npos) << name << text;
        EXPECT_NE(text.find("00:00:03,000 --> 00:00:04,000\nTwo"), std::string::npos) << name << text;
        std::ifstream raw(path);
        const std::string first((std::istreambuf_iterator<char>(raw)), {});
        // rfind from position 0 tests for a prefix: the WebVTT header must be there for x.VTT and
        // absent for the other two.
        EXPECT_EQ(first.rfind("WEBVTT", 0) == 0, std::string(name) == "x.VTT") << name;
    }
}

TEST(LegalFileName, KeepsAProposedNameInsideTheFolder)
{
    struct Case {
        std::string in, out;
    };
    // A leading dot is replaced before trailing dots and spaces are cut, so ".." gives "_" and not
    // the fallback. " . " starts with a space, is cut to nothing and becomes "Sequence". The limit
    // of 200 counts bytes, and a letter that would cross it is dropped whole.
    const Case cases[] = {
        {"Cut 1", "Cut 1"},       {"a/b\\c", "a_b_c"},   {"..", "_"},
        {".hidden", "_hidden"},   {"tab\there", "tab_here"}, {"end. . ", "end"},
        {"", "Sequence"},         {" . ", "Sequence"},   {"Sıra ğ", "Sıra ğ"},
        {std::string(199, 'a') + "ğ", std::string(199, 'a')}, // the two-byte letter would pass 200
    };
    for (const Case& c : cases)
        EXPECT_EQ(pelorin::legalFileName(c.in), c.out) << c.in;
}

} // namespace
} // namespace lirvo::test
