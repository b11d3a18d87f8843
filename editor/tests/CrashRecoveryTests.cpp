/*
 * Kills copies of the test program in the middle of their work and checks what they leave on disk.
 * The CrashChild tests are the children: each skips itself unless its environment variables are
 * set, then edits and writes until it dies by SIGKILL. The EditorTest tests are the parents: they
 * start the program again with a filter naming one child and point it at their own autosave
 * folder. The parent then lists, restores or reads the files left behind with its own editor.
 */
#include "editor/tests/EditorFixture.h"

#include "model/io/ProjectFile.h"
#include "testsupport/Process.h"

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <random>
#include <set>

namespace lirvo::test {
namespace {

// Its presence is what counts, not its value.
constexpr const char* kChildVariable = "LIRVO_TEST_CRASH_CHILD";
// Starts the line that carries the child's sequence, so that the parent can find it among the test
// framework's own output.
constexpr const char* kTextMarker = "SEQUENCE TEXT: ";
constexpr const char* kProjectVariable = "LIRVO_TEST_PROJECT";
constexpr const char* kMarkerVariable = "LIRVO_TEST_MARKER";

// The children are tests in this same program, so the parent starts its own executable again.
std::string selfPath()
{
    return pelorin::File::specialFolder(pelorin::File::SpecialFolder::executableFile).getPath();
}

// Two saved states of one project, told apart by their marker.
void markVersion(Editor& editor, int version)
{
    editor.perform("Mark", [version](Sequence& s) {
        // Clearing first leaves exactly one marker however often the versions alternate, and the
        // kill test asserts that count.
        s.markers.clear();
        s.markers.push_back(Marker{version, "version " + std::to_string(version), 0, 0, ""});
    });
}

// Run only as the child of the test below: edits, autosaves, says what it saved and dies at once.
TEST(CrashChild, EditAutosaveAndDie)
{
    // Without this guard an ordinary run of the whole suite would reach the SIGKILL below and die.
    if (!std::getenv(kChildVariable))
        GTEST_SKIP() << "runs only as the crash test's child";
    pelorin::MessageLoop::instance().setMessageThread();
    Editor editor;
    // With the timer stopped, the autosave asked for below is the one that gets written, at a
    // known point.
    editor.stopTimer();
    editor.perform("Add", [](Sequence& s) {
        // Clips start at 0, 100, 200, 300 and 400 and last 40 to 44 frames, in turn on two tracks.
        // None overlap and each length differs, so a lost or swapped clip shows in the text.
        for (int i = 0; i < 5; ++i) {
            Clip clip = s.newClip(ClipKind::video);
            clip.start = i * 100;
            clip.dur = 40 + i;
            edit::placeClip(s, TrackRef{TrackType::video, i % 2}, clip);
        }
        s.markers.push_back(Marker{7, "before the crash", 0, 0, ""});
    });
    // A failure leaves with its own exit code, which the parent tells apart from the -1 of a
    // killed child.
    if (!editor.autosave())
        std::_Exit(3);
    // The parent reads a single line, so the text must not contain a line break.
    std::printf("%s%s\n", kTextMarker, sequenceJson(editor.sequence).c_str());
    // Output to a pipe is buffered, and SIGKILL would drop whatever is not flushed.
    std::fflush(stdout);
    // SIGKILL cannot be caught and runs no destructors, so the editor gets no clean exit in which
    // to remove its autosave.
    std::raise(SIGKILL);
}

// Run only as a child: opens the project, adds a marker, autosaves and dies at once.
TEST(CrashChild, OpenEditAutosaveAndDie)
{
    const char* project = std::getenv(kProjectVariable);
    const char* marker = std::getenv(kMarkerVariable);
    if (!std::getenv(kChildVariable) || !project || !marker)
        GTEST_SKIP() << "runs only as a crash test's child";
    pelorin::MessageLoop::instance().setMessageThread();
    Editor editor;
    editor.stopTimer();
    if (!editor.openProject(pelorin::File(project)).empty())
        std::_Exit(4);
    // Added at the end, because the parent identifies a run by its last marker.
    editor.perform("Marker", [marker](Sequence& s) { s.markers.push_back(Marker{3, marker, 0, 0, ""}); });
    if (!editor.autosave())
        std::_Exit(3);
    std::raise(SIGKILL);
}

// Run only as a child: saves two versions of the project in turn until it is killed.
TEST(CrashChild, SaveForever)
{
    const char* project = std::getenv(kProjectVariable);
    if (!std::getenv(kChildVariable) || !project)
        GTEST_SKIP() << "runs only as a crash test's child";
    pelorin::MessageLoop::instance().setMessageThread();
    Editor editor;
    editor.stopTimer();
    editor.perform("Bulk", [](Sequence& s) {
        // 400 clips of 10 frames, end to end across three tracks, make each save longer and a kill
        // during one more likely.
        for (int i = 0; i < 400; ++i) {
            Clip clip = s.newClip(ClipKind::video);
            clip.start = i * 10;
            clip.dur = 10;
            edit::placeClip(s, TrackRef{TrackType::video, i % 3}, clip);
        }
    });
    // The version goes 0, 1, 0, 1, so each save replaces the file with different content. The loop
    // ends by the kill or by a failed save.
    for (int version = 0;; version = 1 - version) {
        markVersion(editor, version);
        if (!editor.saveProject(pelorin::File(project)).empty())
            std::_Exit(5);
    }
}

TEST_F(EditorTest, AKilledRunsWorkComesBack)
{
    const std::string self = selfPath();
    const auto child = lirvo::testing::runProcess(
        {self, "--gtest_filter=CrashChild.EditAutosaveAndDie"}, {},
        {std::string(kChildVariable) + "=1", "LIRVO_AUTOSAVE_DIR=" + editor->autosaveFolder.getPath()});
    // runProcess gives -1 for a child ended by a signal; 3 would mean that its autosave failed.
    EXPECT_EQ(child.exitCode, -1) << "the child must die by its signal\n" << child.out << child.err;
    std::string text;
    for (const auto& line : lirvo::testing::splitLines(child.out))
        if (line.rfind(kTextMarker, 0) == 0)
            text = line.substr(std::string(kTextMarker).size());
    ASSERT_FALSE(text.empty()) << child.out << child.err;

    const auto list = editor->listCrashAutosaves();
    ASSERT_FALSE(list.empty());
    EXPECT_EQ(editor->restoreAutosave(list.front()), "");
    EXPECT_EQ(sequenceJson(editor->sequence), text);
    EXPECT_EQ(editor->windowTitle(), "Lirvo - Untitled *");
    EXPECT_TRUE(editor->listCrashAutosaves().empty()) << "the restored pair is gone, its work in this run's autosave";
    EXPECT_TRUE(editor->autosavePath().exists());
}

// Two runs of one project crash in turn, the second opening the project directly: neither run's work is
// lost, and the newest comes back.
TEST_F(EditorTest, TwoCrashesOfOneProjectLoseNeitherAutosave)
{
    const pelorin::File project = folder.file("Walk.lirvo");
    // The children open this file, so it must be on disk before the first one starts. They leave
    // it unchanged and write autosaves, so the second run does not see the first run's marker.
    ASSERT_EQ(editor->saveProject(project), "");
    const std::vector<std::string> environment{std::string(kChildVariable) + "=1",
                                               "LIRVO_AUTOSAVE_DIR=" + editor->autosaveFolder.getPath(),
                                               std::string(kProjectVariable) + "=" + project.getPath()};
    for (const char* marker : {"first run", "second run"}) {
        auto env = environment;
        env.push_back(std::string(kMarkerVariable) + "=" + marker);
        const auto child = lirvo::testing::runProcess({selfPath(), "--gtest_filter=CrashChild.OpenEditAutosaveAndDie"}, {}, env);
        ASSERT_EQ(child.exitCode, -1) << child.out << child.err;
    }
    // Reads the autosave file itself, and needs it to be readable and to hold at least one marker.
    const auto markersOf = [](const CrashAutosave& entry) {
        return readProjectFile(entry.autosave).value->sequence.markers.back().name;
    };
    auto list = editor->listCrashAutosaves();
    ASSERT_EQ(list.size(), 2u);
    // A set, so the test does not depend on the order of the list.
    std::set<std::string> found{markersOf(list[0]), markersOf(list[1])};
    EXPECT_EQ(found, (std::set<std::string>{"first run", "second run"}));

    // The newest work comes back through recovery and is autosaved by this run at once.
    const CrashAutosave newest = markersOf(list[0]) == "second run" ? list[0] : list[1];
    ASSERT_EQ(editor->restoreAutosave(newest), "");
    EXPECT_EQ(editor->sequence.markers.back().name, "second run");
    // The restored work belongs to its project again, not to an untitled one.
    EXPECT_EQ(editor->projectPath, project);
    EXPECT_EQ(readProjectFile(editor->autosavePath()).value->sequence.markers.back().name, "second run");
    list = editor->listCrashAutosaves();
    ASSERT_EQ(list.size(), 1u) << "the other run's work is still there to restore";
    EXPECT_EQ(markersOf(list[0]), "first run");

    // A clean exit takes only this run's own autosave with it.
    editor.reset();
    // Stands for the next start of the program. The autosave folder is still set in the
    // environment, so it looks in the same place.
    Editor later;
    later.stopTimer();
    ASSERT_EQ(later.listCrashAutosaves().size(), 1u);
    EXPECT_EQ(markersOf(later.listCrashAutosaves()[0]), "first run");
}

// Saves killed at random moments leave the old file or the new one, whole, and no pile of temporaries.
TEST_F(EditorTest, SavesKilledPartWayLeaveAWholeFile)
{
    const pelorin::File project = folder.file("Killed.lirvo");
    const std::vector<std::string> environment{std::string(kChildVariable) + "=1",
                                               "LIRVO_AUTOSAVE_DIR=" + editor->autosaveFolder.getPath(),
                                               std::string(kProjectVariable) + "=" + project.getPath()};
    // The fixed seed repeats the delays, but where in a save the kill lands still depends on the
    // machine.
    std::mt19937 random(17);
    int whole = 0;
    for (int kill = 0; kill < 25; ++kill) {
        // Gives 0.150 to 0.399 seconds: a remainder of 7 makes 1157, and dropping the leading 1
        // leaves 0.157. The added 1000 keeps three digits with leading zeros should the base be
        // lowered.
        const std::string delay = "0." + std::to_string(1000 + 150 + random() % 250).substr(1);
        lirvo::testing::runProcess({"timeout", "-s", "KILL", delay, selfPath(), "--gtest_filter=CrashChild.SaveForever"}, {},
                                   environment);
        if (!project.exists())
            continue; // killed before its first save
        // The file stays from one round to the next, so each later kill strikes while an existing
        // good file is being replaced.
        const auto read = readProjectFile(project);
        ASSERT_TRUE(read.ok()) << read.error << " after kill " << kill;
        const auto& markers = read.value->sequence.markers;
        ASSERT_EQ(markers.size(), 1u);
        EXPECT_TRUE(markers[0].name == "version 0" || markers[0].name == "version 1");
        ++whole;
        int temporaries = 0;
        for (const auto& entry : std::filesystem::directory_iterator(folder.path()))
            temporaries += entry.path().filename().string().ends_with(".tmp") ? 1 : 0;
        // One kill may leave the temporary it interrupted, but those of earlier rounds must be
        // gone, or 25 kills could leave 25.
        EXPECT_LE(temporaries, 1) << "after kill " << kill;
    }
    // Guards against a run where each child died before its first save and nothing was checked.
    EXPECT_GT(whole, 0) << "no save ever finished before the kill";
}

} // namespace
} // namespace lirvo::test
