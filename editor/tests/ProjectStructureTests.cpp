/*
 * Drives one editor through structural edits (import, subclips, bins, nests, multicam, frame
 * rates, an XML round trip), saves the project and has a Python checker outside the editor judge
 * the file. The first test then opens the saved file and saves it once more, so loading is covered
 * too. The second test damages a saved project on purpose and expects the checker to name the
 * damage. Media ids are written as plain numbers, so the order of imports matters.
 */
#include "editor/tests/EditorFixture.h"

#include "model/io/ProjectFile.h"
#include "testsupport/ProjectCheck.h"
#include "testsupport/Process.h"
#include "testsupport/TestPaths.h"

#include <filesystem>

namespace lirvo::test {
namespace {

class ProjectStructure : public EditorTest {
protected:
    void SetUp() override
    {
        // Skipping ends SetUp and the test body, but GoogleTest still calls TearDown, so the base
        // is set up first.
        EditorTest::SetUp();
        if (!lirvo::testing::programAvailable(lirvo::testing::python3()))
            GTEST_SKIP() << "python3 is not installed";
    }
    void movie(const std::string& relative, double seconds, bool hasAudio = true)
    {
        MediaItem item = probedItem(MediaItem::video, seconds);
        item.hasAudio = hasAudio;
        probedFile(relative, item);
    }
};

// A user's session through the project's structure, saved: the independent reader finds nothing wrong,
// and opening the file and saving it again gives the same text.
TEST_F(ProjectStructure, ASessionSavesAProjectThatAnotherReaderAccepts)
{
    movie("shoot/a.mov", 20.0);
    movie("shoot/b.mov", 12.0, false);
    movie("shoot/c.mov", 8.0);
    ASSERT_TRUE(editor->importMedia({folder.file("shoot")}).empty());
    ASSERT_TRUE(editor->setSequenceSettings("Edit", 1920, 1080, 25.0));
    const std::int32_t subclip = editor->makeSubclips(1, 2.0, 6.0, "");
    editor->moveToBin({1, subclip}, editor->newBin());
    editor->setLabel({subclip}, 8);
    editor->placeProjectItem(subclip, 0, TrackRef{TrackType::video, 0}, false);
    // Starts at frame 100, where the 4 second subclip ends at 25 fps (4 x 25), so the two clips
    // touch without overlapping.
    editor->placeMedia(3, 0.0, 4.0, 100, 0, 0, true, false, false);
    editor->addCaption("Hello");
    editor->setSelection({editor->sequence.video[0].clips.at(0).id}, false);
    editor->nestSelection();
    const std::int32_t multicam = editor->createMulticam({1, 2});
    editor->insertSequence(multicam, 300, TrackRef{TrackType::video, 1}, true);
    // Frame 310 lies inside the multicam inserted at 300, which gives the angle switch a clip to
    // act on.
    editor->setPlayhead(310);
    ASSERT_TRUE(editor->switchAngle(1));
    editor->interpretFootage(3, 50.0);
    ASSERT_TRUE(editor->setSequenceSettings("Edit 50", 1920, 1080, 50.0));
    const pelorin::File xml = folder.file("edit.xml");
    ASSERT_EQ(editor->exportFcpXml(xml), "");
    ASSERT_EQ(editor->importFcpXml(xml), "");
    editor->removeMedia(2);
    editor->undo();

    const pelorin::File first = folder.file("first.lirvo");
    ASSERT_EQ(editor->saveProject(first), "");
    EXPECT_EQ(lirvo::testing::projectFaults(first.getPath()), "");
    ASSERT_EQ(editor->openProject(first), "");
    const pelorin::File second = folder.file("second.lirvo");
    ASSERT_EQ(editor->saveProject(second), "");
    // Both files are parsed and written out again before comparing, so the raw bytes on disk are
    // not what is compared.
    EXPECT_EQ(projectToJson(*readProjectFile(first).value), projectToJson(*readProjectFile(second).value));
}

// The reader is a judge only if it notices damage: clips made to overlap, a nest of a sequence that is
// gone and a subclip id in the media range.
TEST_F(ProjectStructure, TheIndependentReaderFindsDamage)
{
    movie("a.mov", 10.0);
    ASSERT_TRUE(editor->importMedia({folder.file("a.mov")}).empty());
    editor->placeMedia(1, 0.0, 2.0, 0, 0, -1, true, false, true);
    editor->placeMedia(1, 0.0, 2.0, 100, 0, -1, true, false, true);
    editor->makeSubclips(1, 0.0, 1.0, "");
    const pelorin::File file = folder.file("p.lirvo");
    ASSERT_EQ(editor->saveProject(file), "");
    ASSERT_EQ(lirvo::testing::projectFaults(file.getPath()), "");
    // Moves the second clip to one frame after the first one's start, and appends a copy of the
    // first as a nest at frame 500, away from the others. The document is loaded completely before
    // the same path is opened for writing, which empties it.
    constexpr const char* kDamage = R"PY(
import json, sys
doc = json.load(open(sys.argv[1]))
clips = doc['sequence']['video'][0]['clips']
clips[1]['start'] = clips[0]['start'] + 1
clips.append(dict(clips[0], id=clips[1]['id'] + 1, kind='nest', sequence=77, angle=-1, start=500))
doc['subclips'][0]['id'] = 5
json.dump(doc, open(sys.argv[1], 'w'))
)PY";
    ASSERT_EQ(lirvo::testing::runProcess({lirvo::testing::python3(), "-c", kDamage, file.getPath()}).exitCode, 0);
    const std::string faults = lirvo::testing::projectFaults(file.getPath());
    EXPECT_NE(faults.find("overlaps the clip before"), std::string::npos) << faults;
    EXPECT_NE(faults.find("nests the missing sequence 77"), std::string::npos) << faults;
    EXPECT_NE(faults.find("subclip id 5"), std::string::npos) << faults;
}

} // namespace
} // namespace lirvo::test
