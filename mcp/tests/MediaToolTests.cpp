// Media and project tools: importing and removing media, saving, opening and starting projects.

#include "ToolFixture.h"

#include "pelorin/core/Time.h"
#include "testsupport/OtherWriter.h"
#include "testsupport/Process.h"
#include "testsupport/PythonJudge.h"
#include "testsupport/TestPaths.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace lirvo::test {
namespace {

using pelorin::Var;
using MediaToolTest = ToolTest;

// Runs the tools that import and remove media and that save, open and start projects, checking
// replies against the media pool, the undo stack and the files on disk. Many tests first bring the
// project or a file into a certain state, such as saved, then edited, then changed from outside,
// and the order of those steps decides which answer is right. File contents are compared as whole
// byte strings, so a save that was refused or failed can be shown to have left the file as it was.
// Some cases mount a small tmpfs to make writing fail.
std::string contentsOf(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST_F(MediaToolTest, ImportReportsOnlyNewItemsAndIsAnErrorOnlyWhenNothingCameIn)
{
    // Two files that can be imported and one that cannot, so a single call can produce a new item,
    // a known item and an error.
    const pelorin::File song = probedFile("song.wav", probedItem(MediaItem::audio, 3.0));
    const pelorin::File voice = probedFile("voice.wav", probedItem(MediaItem::audio, 1.0));
    const pelorin::File notes = folder.write("notes.txt", "not media");
    const std::string quoted = "\"" + song.getPath() + "\"";
    // The item already in the pool is named again but is not new.
    ok("import_media", R"({"paths":[)" + quoted + "]}");
    // Counted after the first import. The check at the end therefore covers the import of
    // voice.wav, which must add no undo entry.
    const auto undoBefore = editor->undoStack.size();

    const Var both = callTool("import_media", R"({"paths":[)" + quoted + ",\"" + voice.getPath() + "\",\"" +
                                                  notes.getPath() + "\"]}");
    // One new item is enough for the call to count as a success; the failure of notes.txt is
    // reported in the errors list beside it.
    EXPECT_FALSE(both.get("isError").toBool());
    const Var value = pelorin::parseJsonOrNull(textOf(both));
    ASSERT_EQ(value.get("imported").size(), 1u) << textOf(both);
    EXPECT_EQ(value.get("imported").at(0).get("name").toString(), "voice.wav");
    // The song took id 1 in the first import, and naming it again uses up no id, so the voice gets
    // 2.
    EXPECT_EQ(value.get("imported").at(0).get("id").toInt(), 2);
    ASSERT_EQ(value.get("errors").size(), 1u);
    EXPECT_NE(value.get("errors").at(0).toString().find("notes.txt"), std::string::npos);

    // When nothing came in, the call is an error, but its text is still the same JSON object with
    // both lists.
    const Var none = pelorin::parseJsonOrNull(fails("import_media", R"({"paths":[")" + notes.getPath() + "\"]}"));
    EXPECT_EQ(none.get("imported").size(), 0u);
    EXPECT_EQ(none.get("errors").size(), 1u);

    // A single text is no list of paths: refused, where it was answered as an import of nothing.
    EXPECT_EQ(fails("import_media", R"({"paths":)" + quoted + "}"), "paths: expected a non-empty list of texts, got " + quoted);
    EXPECT_EQ(editor->undoStack.size(), undoBefore);
}

// A path already in the project is read again and the answer says what that did: an agent must be able to
// tell "up to date" from "nothing happened".
TEST_F(MediaToolTest, ImportOfAPathAlreadyThereSaysWhetherItWasRefreshed)
{
    namespace fs = std::filesystem;
    const fs::path gui = fs::path(lirvo::testing::testdataDir()) / "gui";
    const fs::path still = folder.path() / "logo.png";
    // Works on a copy in the temporary folder, because the test goes on to overwrite the picture
    // twice.
    fs::copy_file(gui / "tabs.png", still);
    const std::string paths = R"({"paths":[")" + still.string() + "\"]}";
    ASSERT_EQ(okJson("import_media", paths).get("imported").size(), 1u);
    const std::int32_t id = editor->mediaPool.list().at(0).id;
    // Builds the entry expected for a known path. The refreshed case below adds a changed text to
    // the same entry.
    const auto alreadyThere = [&](const std::string& state) {
        return Var::makeObject({{"id", Var(id)}, {"path", Var(still.string())}, {"state", Var(state)}});
    };
    const auto listOf = [](Var entry) {
        Var list = Var::array();
        list.append(std::move(entry));
        return list;
    };

    // Moves only the modification time, by an hour. The bytes are the same, so the state must be
    // unchanged: a newer time alone is no refresh.
    fs::last_write_time(still, fs::last_write_time(still) + std::chrono::hours(1));
    const Var touched = okJson("import_media", paths);
    EXPECT_EQ(touched.get("imported").size(), 0u);
    EXPECT_EQ(touched.get("already_in_project"), listOf(alreadyThere("unchanged"))) << pelorin::toJson(touched);

    // A different picture under the same path. The reply gives the new size first and the old one
    // after it, both taken here from the source files.
    fs::copy_file(gui / "combo.png", still, fs::copy_options::overwrite_existing);
    const Var rewritten = okJson("import_media", paths);
    Var refreshed = alreadyThere("refreshed");
    refreshed.set("changed", Var(fmt::format("{} bytes, was {}", fs::file_size(gui / "combo.png"),
                                             fs::file_size(gui / "tabs.png"))));
    EXPECT_EQ(rewritten.get("already_in_project"), listOf(refreshed)) << pelorin::toJson(rewritten);
    EXPECT_EQ(rewritten.get("errors").size(), 0u);
    // Reading the file again updates the item in place; a second pool entry would mean that the
    // path had been imported twice.
    EXPECT_EQ(editor->mediaPool.list().size(), 1u);

    // Unreadable now: an error, as a first import of it would be, and nothing else done.
    std::ofstream(still, std::ios::binary | std::ios::trunc) << "not a picture";
    const Var unreadable = pelorin::parseJsonOrNull(fails("import_media", paths));
    // The item is known, yet it is listed under errors alone, so one path is not reported in both
    // lists.
    EXPECT_EQ(unreadable.get("already_in_project").size(), 0u);
    ASSERT_EQ(unreadable.get("errors").size(), 1u);
    EXPECT_TRUE(unreadable.get("errors").at(0).toString().starts_with("Could not read image: "));
}

// As the tool says: the clips stay, offline, and one undo step puts the item back as it was, online.
TEST_F(MediaToolTest, RemovedMediaLeavesItsClipsOfflineAndUndoPutsItBackOnline)
{
    // The two items differ in what undo can restore: this one has no file behind it, while the
    // shot below does and can come back online.
    const std::int32_t unused = addMedia(MediaItem::audio, 2.0);
    const pelorin::File shot = probedFile("shot.mov", probedItem(MediaItem::video, 4.0));
    std::string error;
    // Imports through the pool directly, where 0 instead of an id means failure and the reason is
    // in error.
    const std::int32_t used = editor->mediaPool.importFile(shot, error);
    ASSERT_NE(used, 0) << error;
    const std::int32_t clipId = okJson("add_clip", R"({"media_id":)" + std::to_string(used) + R"(,"at":0})")
                                    .get("clips").at(0).get("id").toInt();
    // Taken after the clip was placed and compared after removal, undo and redo, to show that none
    // of them touches the sequence.
    const std::string placed = state();
    const auto entries = editor->undoStack.size();

    EXPECT_EQ(ok("remove_media", R"({"media_id":)" + std::to_string(unused) + "}"), "Removed media " + std::to_string(unused));
    // The removal is a single undo step, so one undo has to be enough to bring the item back.
    EXPECT_EQ(editor->undoStack.size(), entries + 1);
    EXPECT_FALSE(editor->mediaPool.find(unused));
    ok("undo");
    EXPECT_TRUE(editor->mediaPool.isOffline(unused)) << "back as it was: it had no file";

    ok("remove_media", R"({"media_id":)" + std::to_string(used) + "}");
    EXPECT_EQ(lastStep(), "Remove Media");
    EXPECT_EQ(state(), placed) << "the clips stay";
    EXPECT_FALSE(editor->mediaPool.find(used));
    // The clip keeps the id of the missing item, and through that id it finds its media again
    // after the undo.
    EXPECT_EQ(okJson("get_clip", R"({"clip_id":)" + std::to_string(clipId) + "}").get("media_id").toInt(), used);
    ok("undo");
    ASSERT_TRUE(editor->mediaPool.find(used));
    EXPECT_FALSE(editor->mediaPool.isOffline(used));
    EXPECT_EQ(state(), placed);
    // Redo has to remove the item again and, like the first removal, leave the clips in place.
    ok("undo", R"({"redo":true})");
    EXPECT_FALSE(editor->mediaPool.find(used));
    EXPECT_EQ(state(), placed);

    EXPECT_EQ(refused("remove_media", R"({"media_id":999})"), "media_id: No media with id 999");
}

TEST_F(MediaToolTest, SaveAddsTheProjectExtensionAndWritesJsonThatPythonReads)
{
    EXPECT_EQ(fails("save_project"), "The project has no file yet: give a path");
    // An empty path is treated like one left out, so without a project file both get the same
    // refusal.
    EXPECT_EQ(fails("save_project", R"({"path":""})"), "The project has no file yet: give a path");

    // A file name as the client gives it, and the name the project is really saved under.
    struct Case {
        std::string given;
        std::string written;
    };
    // The extension is added unless the name already ends in it in lower case: cut.LIRVO gets a
    // second one. A name that is nothing but the extension counts as having none, so it gets one
    // as well.
    const Case cases[] = {{"cut", "cut.lirvo"},
                          {"cut.txt", "cut.txt.lirvo"},
                          {"cut.LIRVO", "cut.LIRVO.lirvo"},
                          {"cut.lirvo", "cut.lirvo"},
                          {".lirvo", ".lirvo.lirvo"}};
    for (const Case& c : cases) {
        // An edit before each save, so that the check of the modified flag shows the save clearing
        // it.
        addClip(0, 0, 10);
        const auto entries = editor->undoStack.size();
        const std::string path = folder.file(c.given).getPath();
        const std::string expected = folder.file(c.written).getPath();
        EXPECT_EQ(ok("save_project", R"({"path":")" + path + "\"}"), "Saved " + expected) << c.given;
        EXPECT_FALSE(editor->modified);
        EXPECT_EQ(editor->undoStack.size(), entries); // saving is no edit
        // A separate JSON reader has to accept the file, which a check with the program's own
        // parser would not show.
        const auto parsed = lirvo::testing::runProcess(
            {lirvo::testing::python3(), "-c", "import json,sys; d=json.load(open(sys.argv[1])); print(d['app'])", expected});
        EXPECT_EQ(parsed.out, "Lirvo\n") << c.given << parsed.err;
    }
    // Without a path the current file is written again.
    addClip(1, 0, 10);
    // The last case left the project with this file, so a save without a path goes there.
    EXPECT_EQ(ok("save_project"), "Saved " + folder.file(".lirvo.lirvo").getPath());
}

// The tool cannot ask whether another program's work on the project file may go: a save in place (no path,
// or the file's own) refuses, naming the file and what changed, and writes nothing; another path saves.
TEST_F(MediaToolTest, SavingInPlaceRefusesOverAFileAnotherProgramChanged)
{
    using lirvo::testing::OtherWrite;
    // A fixed modification time for the other program's write, so the date in the refusal can be
    // predicted. Time counts in milliseconds, hence the factor of 1000 below.
    constexpr std::time_t kThen = 1767323045;
    const std::string modified = pelorin::Time(std::int64_t(kThen) * 1000).formatted("%d.%m.%Y %H:%M:%S");
    const std::string path = folder.file("film.lirvo").getPath();
    // What the other program does to the file, whether the project is opened again first, and the
    // part of the refusal that depends on both.
    struct Case {
        OtherWrite how;
        bool reopened;
        std::string said;
    };
    // The wording follows how the project last met its file: after a save it says saved here,
    // after opening it says opened here. It also tells a replaced file from one whose time alone
    // moved.
    const Case cases[] = {
        {OtherWrite::replaced, false, "saved here: another file has taken its place (modified " + modified + ")"},
        {OtherWrite::touched, true, "opened here: it was modified on " + modified + ", its size unchanged"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(nameOf(c.how));
        addClip(0, 0, 10);
        ok("save_project", R"({"path":")" + path + "\"}");
        if (c.reopened)
            ok("open_project", R"({"path":")" + path + "\"}");
        ASSERT_TRUE(lirvo::testing::writeAsAnotherProgram(c.how, path, "{\"other\":1}", kThen));
        // Read after the other program's write: this is the content that the refused saves must
        // leave alone.
        const std::string theirs = contentsOf(path);
        addClip(1, 0, 10);
        // An empty argument object and the project's own path both mean a save in place, so naming
        // the path does not count as permission to overwrite.
        for (const std::string& arguments : {std::string("{}"), R"({"path":")" + path + "\"}"}) {
            EXPECT_EQ(fails("save_project", arguments),
                      path + " has changed on disk since it was " + c.said
                          + ". It was not overwritten: give another path to save the project there")
                << arguments;
            EXPECT_EQ(contentsOf(path), theirs);
            // The refused save must leave the project marked as modified, or the unsaved edit
            // could later be dropped without a warning.
            EXPECT_TRUE(editor->modified);
        }
        const std::string aside = folder.file("film-2.lirvo").getPath();
        EXPECT_EQ(ok("save_project", R"({"path":")" + aside + "\"}"), "Saved " + aside);
        EXPECT_FALSE(editor->modified);
        EXPECT_EQ(contentsOf(path), theirs);
        // The other file is the project's now, and a save in place writes it again.
        addClip(1, 20, 10);
        EXPECT_EQ(ok("save_project"), "Saved " + aside);
        // Separates the project from film-2.lirvo before the next round, which starts by saving to
        // film.lirvo again.
        ok("new_project");
    }
}

// A folder that refuses writes, even to root: a read-only tmpfs, or a small one that is full.
class MountedFolder {
public:
    // Mounting usually needs privileges. Failure is kept in mounted_ instead of being reported, so
    // the test can ask and skip.
    MountedFolder(const std::filesystem::path& at, const std::string& options) : at_(at)
    {
        std::filesystem::create_directories(at_);
        mounted_ = lirvo::testing::runProcess({"mount", "-t", "tmpfs", "-o", options, "tmpfs", at_.string()}).exitCode == 0;
    }
    // Unmounts only what the constructor mounted. The object lives inside one round of the test's
    // loop, so this runs before the next round and before the temporary folder goes.
    ~MountedFolder()
    {
        if (mounted_)
            lirvo::testing::runProcess({"umount", at_.string()});
    }
    bool mounted() const { return mounted_; }
    // Changes the options of the mounted folder in place, so files already in it stay. The exit
    // code is not looked at.
    void remount(const std::string& options)
    {
        lirvo::testing::runProcess({"mount", "-o", "remount," + options, at_.string()});
    }

private:
    std::filesystem::path at_;
    bool mounted_ = false;
};

TEST_F(MediaToolTest, AFailedSaveKeepsTheOldFileByteForByteAndTheProjectModified)
{
    // The same steps run for two causes of failure, each on its own mount: a folder that turned
    // read-only and a disk with no room left.
    for (const bool full : {false, true}) {
        SCOPED_TRACE(full ? "full" : "read-only");
        MountedFolder mount(folder.path() / (full ? "full" : "readonly"), "size=64k");
        if (!mount.mounted())
            GTEST_SKIP() << "tmpfs cannot be mounted here";
        const std::string path = (folder.path() / (full ? "full" : "readonly") / "p.lirvo").string();
        addClip(0, 0, 10);
        // The first save has to succeed while the folder still takes writes, since it makes the
        // old file that the failed save must preserve.
        ok("save_project", R"({"path":")" + path + "\"}");
        const std::string before = contentsOf(path);
        if (full) {
            // Whatever room is left goes to a filler, so the next save has nowhere to write.
            std::ofstream filler((folder.path() / "full" / "filler").string(), std::ios::binary);
            const std::string block(4096, 'x');
            // The loop has no body because the write is its condition: it ends when the disk takes
            // no further block and the stream goes into its failed state.
            while (filler.write(block.data(), static_cast<std::streamsize>(block.size())))
                ;
        } else {
            mount.remount("ro");
        }
        // Forty more clips make the project both modified and larger than the file saved before.
        for (int i = 0; i < 40; ++i)
            addClip(1, 20 * i, 10);
        const std::string error = fails("save_project");
        EXPECT_FALSE(error.empty());
        EXPECT_EQ(contentsOf(path), before);
        // The edits exist nowhere but in memory after the failure, so the flag has to stay set.
        EXPECT_TRUE(editor->modified);
        if (!full)
            mount.remount("rw");
    }
}

TEST_F(MediaToolTest, OpenAndNewRefuseToDropUnsavedChangesUnlessTold)
{
    const std::string saved = folder.file("keep.lirvo").getPath();
    addClip(0, 0, 10);
    ok("save_project", R"({"path":")" + saved + "\"}");
    // An edit after the save creates the unsaved change that both tools must refuse to drop.
    addClip(1, 0, 10);
    const std::string refusal = "The current project has unsaved changes (save it or pass discard_unsaved: true)";
    EXPECT_EQ(fails("open_project", R"({"path":")" + saved + "\"}"), refusal);
    EXPECT_EQ(fails("new_project"), refusal);
    // The flag may come as text, but only certain words count. "no" is refused as an argument,
    // while "false" in the next call is understood and leads to the refusal about unsaved changes.
    EXPECT_EQ(fails("new_project", R"({"discard_unsaved":"no"})"), R"(discard_unsaved: expected true or false, got "no")");
    EXPECT_EQ(fails("new_project", R"({"discard_unsaved":"false"})"), refusal);

    // "1" is read as true, so the edit made after the save is dropped and the saved file is
    // loaded.
    const Var opened = okJson("open_project", R"({"path":")" + saved + R"(","discard_unsaved":"1"})");
    EXPECT_EQ(opened.get("project_file").toString(), saved);
    EXPECT_FALSE(opened.get("unsaved_changes").toBool());
    // Undo steps of the project left behind do not carry over into the opened one.
    EXPECT_TRUE(editor->undoStack.empty());

    // Unreadable file: the editor's text, and the open project stays.
    EXPECT_FALSE(fails("open_project", R"({"path":")" + folder.file("missing.lirvo").getPath() + "\"}").empty());
    EXPECT_EQ(editor->projectPath.getPath(), saved);

    // Needs no discard_unsaved: the project was just opened, and the failed attempt to open
    // another one did not mark it as modified.
    const Var fresh = okJson("new_project");
    EXPECT_EQ(fresh.get("project_file").toString(), "");
    EXPECT_EQ(fresh.get("active_sequence").get("duration").toInt(), 0);
}

} // namespace
} // namespace lirvo::test
