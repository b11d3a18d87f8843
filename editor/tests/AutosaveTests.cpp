/*
 * Drives an editor's autosave by hand and checks where the file goes, what it is called, when it
 * is written and what it holds. Time is the fixture's `now`, which a test moves before calling
 * `timerCallback()`, so intervals pass without waiting. Python serves as a second opinion on the
 * name hash and on the JSON. The timing tests need a first tick before anything can fall due.
 */
#include "editor/tests/EditorFixture.h"

#include "base/UserFolders.h"
#include "model/io/ProjectFile.h"
#include "testsupport/Process.h"
#include "testsupport/TestPaths.h"

#include <fmt/format.h>

namespace lirvo::test {
namespace {

using Autosave = EditorTest;

// The key travels over stdin, so non-ASCII paths are hashed as raw bytes. Python's integers don't
// wrap, hence the modulo after each multiplication to match 64-bit arithmetic. No output gives "",
// which can't equal a 16-digit hash, so a failed run fails the comparison.
std::string pythonFnv(const std::string& key)
{
    const char* script = R"(
import sys
h = 0x14650fb0739d0383
for b in sys.stdin.buffer.read():
    h = ((h ^ b) * 0x100000001b3) % (1 << 64)
print('%016x' % h)
)";
    const auto result = lirvo::testing::runProcess({lirvo::testing::python3(), "-c", script}, key);
    return lirvo::testing::splitLines(result.out).empty() ? "" : lirvo::testing::splitLines(result.out)[0];
}

TEST_F(Autosave, NamesAgreeWithPythonsHash)
{
    for (const std::string& key : {std::string(""), std::string("/films/Trip.lirvo"), std::string("/films/trip.lirvo"),
                                  std::string("1800000000-0x55d0c0ffee00"), std::string("/çay/Adsız.lirvo")})
        EXPECT_EQ(fmt::format("{:016x}", autosaveHash(key)), pythonFnv(key)) << key;
    EXPECT_NE(autosaveHash("/films/Trip.lirvo"), autosaveHash("/films/trip.lirvo"));

    // A project without a path is keyed by the session id; once `projectPath` is set, the path is
    // hashed instead and the file's stem leads the name.
    const std::string name = editor->autosavePath().getFileName();
    EXPECT_EQ(name, "Ads\xC4\xB1z-" + pythonFnv(editor->sessionId) + ".lirvo");
    editor->projectPath = pelorin::File("/films/Trip.lirvo");
    EXPECT_EQ(editor->autosavePath().getFileName(), "Trip-" + pythonFnv("/films/Trip.lirvo") + ".lirvo");
}

TEST_F(Autosave, WrittenWhenDueAndChangedOnly)
{
    editor->autosaveSeconds = 120.0;
    const pelorin::File path = editor->autosavePath();
    editor->timerCallback(); // the first tick starts the interval
    addClip(0, 0, 30);
    now += 119.0;
    editor->timerCallback();
    EXPECT_FALSE(path.exists()) << "not before the interval has passed";
    // 119 + 1 reaches exactly 120 s: the interval's end counts as due.
    now += 1.0;
    editor->timerCallback();
    ASSERT_TRUE(path.exists());
    const pelorin::File pid(path.getPath() + ".pid");
    EXPECT_EQ(lirvo::testing::readText(pid), std::to_string(currentProcessId()));

    // python finds the autosave's own keys.
    const auto read = lirvo::testing::runProcess(
        {lirvo::testing::python3(), "-c",
         "import json,sys; d=json.load(open(sys.argv[1])); print(repr(d['autosaveOf']), d['savedAt'])", path.getPath()});
    EXPECT_EQ(read.out, "'' 1800000000\n");

    // Nothing changed since: nothing written.
    path.remove();
    // 200 s is well past the 120 s interval, so only the lack of changes can hold the write back.
    // The file was removed first, so its existence would prove a new write.
    now += 200.0;
    editor->timerCallback();
    EXPECT_FALSE(path.exists());

    // A change that only sets `modified` (bins, labels, imports) makes one due too.
    editor->bins.push_back("Selects");
    editor->setModified(true);
    now += 200.0;
    editor->timerCallback();
    EXPECT_TRUE(path.exists());
}

TEST_F(Autosave, WaitsForAGestureAndStoresItsBase)
{
    editor->autosaveSeconds = 10.0;
    editor->timerCallback();
    const std::int32_t a = addClip(0, 0, 30);
    // The interval runs out while the edit is still open, so the tick has to hold back because of
    // the gesture, not the clock.
    editor->beginLiveEdit("Drag");
    editor->updateLiveEdit([&](Sequence& s) { s.findClip(a)->start = 50; });
    now += 20.0;
    editor->timerCallback();
    EXPECT_FALSE(editor->autosavePath().exists()) << "no autosave during a drag";
    EXPECT_TRUE(editor->autosave()) << "one that runs anyway stores the state before the drag";
    const auto stored = readProjectFile(editor->autosavePath());
    ASSERT_TRUE(stored.ok());
    EXPECT_EQ(stored.value->sequence.findClip(a)->start, 0);
    editor->endLiveEdit();
    // `now` hasn't moved since the skipped tick: the overdue autosave is made on the first tick
    // after the gesture ends, with the clip at 50.
    editor->timerCallback();
    EXPECT_EQ(readProjectFile(editor->autosavePath()).value->sequence.findClip(a)->start, 50);
}

TEST_F(Autosave, TheFolderComesFromTheEnvironmentAndIsMadeWhenNeeded)
{
    setenv("LIRVO_AUTOSAVE_DIR", "", 1);
    {
        Editor other;
        other.stopTimer();
        EXPECT_EQ(other.autosaveFolder.getPath(), stateDir().getChild("Autosave").getPath())
            << "an empty value counts as unset";
    }
    // Neither level exists yet; `autosave()` has to create both before it can write.
    const std::string nested = (folder.path() / "deep" / "er").string();
    setenv("LIRVO_AUTOSAVE_DIR", nested.c_str(), 1);
    // Built after the second `setenv`, since the folder is set up with the editor.
    Editor other;
    other.stopTimer();
    other.setModified(true);
    EXPECT_TRUE(other.autosave());
    EXPECT_TRUE(pelorin::File(nested).isFolder());
    // A clean exit leaves nothing to recover.
    const pelorin::File path = other.autosavePath();
    other.endSession();
    EXPECT_FALSE(path.exists());
    EXPECT_FALSE(pelorin::File(path.getPath() + ".pid").exists());
    drain();
}

} // namespace
} // namespace lirvo::test
