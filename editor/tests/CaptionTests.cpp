/*
 * Follows captions through adding, editing, importing and exporting. A caption is a start frame,
 * an end frame that no longer belongs to it, and a text; files hold times, so import and export
 * convert with the sequence's frame rate. Import and export return an error text, empty on
 * success. Tests that assign `sequence.captions` directly bypass the undo history, so the recorded
 * steps come only from the calls under test. The selected caption is an index, with -1 for none.
 */
#include "editor/tests/EditorFixture.h"

#include "model/io/CaptionFiles.h"
#include "testsupport/Process.h"

#include <fstream>
#include <sstream>

namespace lirvo::test {
namespace {

using Captions = EditorTest;

// Binary mode keeps line ends as they are on disk, so texts compare byte for byte. A file that
// can't be opened reads as "".
std::string readText(const pelorin::File& file)
{
    std::ifstream in(file.getPath(), std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// A failed ASSERT returns from this helper only; the calling test is marked as failed but carries
// on.
void writeText(const pelorin::File& file, const std::string& text) { ASSERT_TRUE(file.replaceContents(text.data(), text.size())); }

TEST_F(Captions, AddCaptionLengths)
{
    struct Case {
        double fps;
        std::int64_t playhead;
        std::vector<Caption> existing;
        Caption made;
    };
    // A new caption lasts three seconds unless the next one starts sooner: 90 frames at 30 fps
    // give 100 to 190, and 71.9 frames at 23.976 fps round to 72, giving 10 to 82. With the next
    // caption at 120 it stops there, and with one at 101 a single frame is left. A caption ending
    // at 100 doesn't cover frame 100, so one can be added there.
    const Case cases[] = {
        {30.0, 100, {{120, 150, "next"}}, {100, 120, "Caption"}},
        {30.0, 100, {{300, 350, "far"}}, {100, 190, "Caption"}},
        {23.976, 10, {}, {10, 82, "Caption"}},
        {30.0, 100, {{101, 150, "next"}}, {100, 101, "Caption"}},
        {30.0, 100, {{20, 100, "before"}}, {100, 190, "Caption"}},
    };
    for (const Case& c : cases) {
        // Starts every case with an empty history, so "Add Caption" has to be its only step.
        editor->newProject();
        editor->sequence.fps = c.fps;
        editor->sequence.captions = c.existing;
        // A clip selection is put in place so that the check below can see it give way to the
        // caption.
        editor->selectedClips = {1};
        editor->setPlayhead(c.playhead);
        editor->addCaption("Caption");
        const int index = editor->sequence.captionAt(c.playhead);
        ASSERT_GE(index, 0);
        EXPECT_EQ(editor->sequence.captions[static_cast<std::size_t>(index)], c.made) << c.fps << " " << c.playhead;
        EXPECT_EQ(editor->selectedCaption, index);
        EXPECT_TRUE(editor->selectedClips.empty());
        EXPECT_EQ(editor->historyNames(), (std::vector<std::string>{"Add Caption"}));
    }
    // Inside a caption it is selected, nothing is added, however often.
    editor->setPlayhead(150);
    // The state is the last case's: captions at 20 to 100 and 100 to 190, so frame 150 lies in
    // index 1. Clearing the selection first shows that `addCaption` sets it.
    editor->selectCaption(-1);
    editor->addCaption("Other");
    editor->addCaption("Other");
    EXPECT_EQ(editor->selectedCaption, 1);
    EXPECT_EQ(editor->historyNames().size(), 1u);
    EXPECT_EQ(editor->sequence.captions.size(), 2u);
}

TEST_F(Captions, EditsThatChangeNothingRecordNothing)
{
    editor->sequence.captions = {{0, 30, "a"}, {40, 60, "b"}};
    editor->selectCaption(1);
    // Indices on either side of the valid range are ignored, and so are values equal to those
    // already set, including captions that are visible to begin with.
    editor->deleteCaption(-1);
    editor->deleteCaption(2);
    editor->setCaptionText(5, "x");
    editor->setCaptionText(0, "a");
    editor->setCaptionsVisible(true);
    editor->setCaptionStyle(editor->sequence.captionStyle);
    EXPECT_TRUE(editor->historyNames().empty());
    EXPECT_EQ(editor->selectedCaption, 1);

    editor->setCaptionText(0, "A");
    editor->setCaptionsVisible(false);
    CaptionStyle style;
    style.size = 40.0;
    editor->setCaptionStyle(style);
    editor->deleteCaption(1);
    EXPECT_EQ(editor->historyNames(),
              (std::vector<std::string>{"Edit Caption", "Hide Captions", "Caption Style", "Delete Caption"}));
    // The selected caption was the one deleted, so nothing is selected; the selection doesn't pass
    // to the caption that remains.
    EXPECT_EQ(editor->selectedCaption, -1);
    EXPECT_EQ(editor->sequence.captions, (std::vector<Caption>{{0, 30, "A"}}));
    EXPECT_EQ(editor->sequence.captionStyle.size, 40.0);
}

TEST_F(Captions, ImportReplacesExactlyWhatItOverlaps)
{
    editor->sequence.captions = {{0, 30, "keep"}, {60, 90, "gone"}, {120, 150, "also kept"}};
    const pelorin::File file = folder.file("in.srt");
    // At 30 fps, 2.5 s to 3.5 s is frames 75 to 105. That overlaps 60 to 90, which is removed
    // whole rather than trimmed to 60 to 75; the captions on either side aren't touched.
    writeText(file, "1\n00:00:02,500 --> 00:00:03,500\nnew one\n\n");
    EXPECT_EQ(editor->importCaptions(file), "");
    EXPECT_EQ(editor->sequence.captions,
              (std::vector<Caption>{{0, 30, "keep"}, {75, 105, "new one"}, {120, 150, "also kept"}}));
    EXPECT_EQ(editor->historyNames().back(), "Import Captions");

    // A failed import must add no step, so the history is compared before and after.
    const auto history = editor->historyNames();
    EXPECT_EQ(editor->importCaptions(folder.file("missing.srt")), "could not open file: " + folder.file("missing.srt").getPath());
    EXPECT_EQ(editor->historyNames(), history);
}

TEST_F(Captions, ExportChoosesTheFormatByExtension)
{
    editor->sequence.captions = {{30, 60, "one"}};
    struct Case {
        const char* name;
        bool vtt;
    };
    // Only the last extension counts, in either case: "e.vtt.srt" is written as SRT. Anything that
    // isn't vtt, or no extension at all, gives SRT too.
    for (const Case c : {Case{"a.VTT", true}, Case{"b.vtt", true}, Case{"c.txt", false}, Case{"d", false},
                         Case{"e.vtt.srt", false}}) {
        const pelorin::File file = folder.file(c.name);
        ASSERT_EQ(editor->exportCaptions(file), "") << c.name;
        const std::string text = readText(file);
        EXPECT_EQ(text.rfind("WEBVTT\n\n", 0) == 0, c.vtt) << c.name;
        // Frames 30 to 60 at 30 fps are seconds 1 to 2.
        EXPECT_EQ(text.rfind("1\n00:00:01,000 --> 00:00:02,000\none", 0) == 0, !c.vtt) << c.name;
    }
}

TEST_F(Captions, ExportNeverReplacesTheProjectItsAutosavesOrItsMedia)
{
    editor->sequence.captions = {{30, 60, "one"}};
    const pelorin::File project = folder.file("p.lirvo");
    ASSERT_EQ(editor->saveProject(project), "");
    const pelorin::File media = folder.file("clip.mov");
    const pelorin::File proxy = folder.file("clip_Proxy.mov");
    writeText(media, "movie bytes");
    writeText(proxy, "proxy bytes");
    MediaItem item;
    item.path = media.getPath();
    item.proxy = proxy.getPath();
    editor->mediaPool.insert(item);
    drain();
    editor->setModified(true);
    ASSERT_TRUE(editor->autosave());
    // Read after the project was saved, since the autosave's name depends on the project's path.
    const pelorin::File autosave = editor->autosavePath();

    const std::string projectBytes = readText(project);
    const std::string autosaveBytes = readText(autosave);
    // Other spellings of the same files count as well (through a folder that is there: the system resolves
    // "sub/.." only then).
    ASSERT_FALSE(folder.file("sub").createFolders());
    // The last entry is just another name in the autosave folder: the folder as a whole is off
    // limits, not only this session's autosave.
    const std::vector<pelorin::File> protectedFiles{
        project, pelorin::File(folder.path().string() + "/./sub/../p.lirvo"), autosave, media, proxy,
        editor->autosaveFolder.getChild("other.vtt")};
    for (const pelorin::File& file : protectedFiles)
        EXPECT_EQ(editor->exportCaptions(file), "Could not write the file: " + file.getPath()) << file.getPath();
    // The error text alone doesn't prove that nothing was written, so the contents are compared
    // with what they were before the attempts.
    EXPECT_EQ(readText(project), projectBytes);
    EXPECT_EQ(readText(autosave), autosaveBytes);
    EXPECT_EQ(readText(media), "movie bytes");
    EXPECT_EQ(readText(proxy), "proxy bytes");

    // A folder in the way is refused, and stays.
    const pelorin::File folderTarget = folder.file("taken.srt");
    // `createFolders` gives a result that tests false on success, hence ASSERT_FALSE.
    ASSERT_FALSE(folderTarget.createFolders());
    EXPECT_EQ(editor->exportCaptions(folderTarget),
              "Could not write file: " + folderTarget.getPath() + " (it names a folder, not a file)");
    EXPECT_TRUE(folderTarget.isFolder());
}

// ffmpeg reads what we write with the same times to the millisecond, and we read what it writes.
TEST_F(Captions, AnIndependentToolAgrees)
{
    if (!lirvo::testing::programAvailable("ffmpeg"))
        GTEST_SKIP() << "ffmpeg is not installed";
    // At 29.97 fps frames don't fall on whole milliseconds, so the written times are rounded and
    // this tests the rounding as well.
    editor->sequence.fps = 29.97;
    editor->sequence.captions = {{0, 45, "First line"}, {46, 91, "Two\nlines"}, {3000, 3097, "Later: caf\xC3\xA9"}};
    const auto expectedSrt = captionsToSrt(editor->sequence.captions, 29.97, 0);
    // Both of our formats are converted to SRT by ffmpeg and have to end up as the same text.
    for (const char* ours : {"ours.vtt", "ours.srt"}) {
        const pelorin::File file = folder.file(ours);
        ASSERT_EQ(editor->exportCaptions(file), "");
        const pelorin::File theirs = folder.file(std::string("theirs-") + ours + ".srt");
        const auto run = lirvo::testing::runProcess(
            {"ffmpeg", "-v", "error", "-y", "-i", file.getPath(), theirs.getPath()});
        ASSERT_EQ(run.exitCode, 0) << run.err;
        std::string text = readText(theirs);
        // ffmpeg ends the lines inside a cue's text with CR LF.
        for (std::size_t at = 0; (at = text.find("\r\n", at)) != std::string::npos;)
            text.erase(at, 1);
        EXPECT_EQ(text, expectedSrt) << ours;
    }

    // The other direction: ffmpeg turns our SRT from the loop above into VTT, which we then
    // import.
    const pelorin::File vtt = folder.file("theirs.vtt");
    const auto run = lirvo::testing::runProcess(
        {"ffmpeg", "-v", "error", "-y", "-i", folder.file("ours.srt").getPath(), vtt.getPath()});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    // A copy, because the sequence's list is emptied before the import has to rebuild it. Frame 46
    // is about 1.535 s, and 1.535 × 29.97 is 46.004, which must come back as frame 46.
    const auto captions = editor->sequence.captions;
    editor->sequence.captions.clear();
    ASSERT_EQ(editor->importCaptions(vtt), "");
    EXPECT_EQ(editor->sequence.captions, captions);
}

} // namespace
} // namespace lirvo::test

namespace lirvo::test {
namespace {

TEST_F(Captions, TheSelectionFollowsItsCaptionThroughEditsUndoAndRedo)
{
    // Goes through `perform` rather than a direct assignment so that the edits form a history that
    // undo and redo can walk.
    editor->perform("Captions", [](Sequence& s) {
        s.captions = {{0, 10, "a"}, {20, 30, "b"}, {40, 50, "c"}};
    });
    editor->selectCaption(1);
    // An agent's edit inserts a caption before it: the highlight stays on "b".
    editor->perform("Insert", [](Sequence& s) { s.captions.insert(s.captions.begin(), Caption {-20, -10, "z"}); });
    EXPECT_EQ(editor->selectedCaption, 2);
    // Undo takes the inserted caption out again, so "b" returns from index 2 to 1 and the
    // selection has to go with it.
    editor->undo();
    EXPECT_EQ(editor->selectedCaption, 1);
    editor->redo();
    EXPECT_EQ(editor->selectedCaption, 2);
    // Editing its text keeps it; removing it clears the selection instead of moving it to a neighbour.
    editor->setCaptionText(2, "b2");
    EXPECT_EQ(editor->selectedCaption, 2);
    // Index 2 is the selected caption, now reading "b2"; "c" slides into its place, and an index
    // left alone would highlight that instead.
    editor->perform("Remove", [](Sequence& s) { s.captions.erase(s.captions.begin() + 2); });
    EXPECT_EQ(editor->selectedCaption, -1);
    // An edit that leaves the captions alone changes nothing.
    editor->selectCaption(0);
    editor->perform("Other", [](Sequence& s) { s.name = "other"; });
    EXPECT_EQ(editor->selectedCaption, 0);
}

} // namespace
} // namespace lirvo::test
