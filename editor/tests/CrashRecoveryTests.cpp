#include "editor/tests/EditorFixture.h"

#include "model/io/ProjectFile.h"
#include "testsupport/Process.h"

#include <csignal>
#include <cstdio>

namespace lirvo::test {
namespace {

constexpr const char* kChildVariable = "LIRVO_TEST_CRASH_CHILD";
constexpr const char* kTextMarker = "SEQUENCE TEXT: ";

// Run only as the child of the test below: edits, autosaves, says what it saved and dies at once.
TEST(CrashChild, EditAutosaveAndDie)
{
    if (!std::getenv(kChildVariable))
        GTEST_SKIP() << "runs only as the crash test's child";
    pelorin::MessageLoop::instance().setMessageThread();
    Editor editor;
    editor.stopTimer();
    editor.perform("Add", [](Sequence& s) {
        for (int i = 0; i < 5; ++i) {
            Clip clip = s.newClip(ClipKind::video);
            clip.start = i * 100;
            clip.dur = 40 + i;
            edit::placeClip(s, TrackRef{TrackType::video, i % 2}, clip);
        }
        s.markers.push_back(Marker{7, "before the crash", 0, 0, ""});
    });
    if (!editor.autosave())
        std::_Exit(3);
    std::printf("%s%s\n", kTextMarker, sequenceJson(editor.sequence).c_str());
    std::fflush(stdout);
    std::raise(SIGKILL);
}

TEST_F(EditorTest, AKilledRunsWorkComesBack)
{
    const std::string self = pelorin::File::specialFolder(pelorin::File::SpecialFolder::executableFile).getPath();
    const auto child = lirvo::testing::runProcess(
        {self, "--gtest_filter=CrashChild.EditAutosaveAndDie"}, {},
        {std::string(kChildVariable) + "=1", "LIRVO_AUTOSAVE_DIR=" + editor->autosaveFolder.getPath()});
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

} // namespace
} // namespace lirvo::test
