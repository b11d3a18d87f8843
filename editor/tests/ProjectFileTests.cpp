/*
 * Drives an Editor through saving, opening, autosaving and restoring project files, and checks
 * what reaches the disk and what the editor still holds afterwards. Media come from a fake prober,
 * so the paths in the projects need not exist. Crash cases are staged by writing an autosave and
 * its ".pid" file by hand, after which the editor must find, restore or move them without losing
 * work. The tests rely on the fixture's editor, scratch folder and clock value, and several open a
 * second Editor to see a project as a new run would.
 */
#include "editor/tests/EditorFixture.h"

#include "base/UserFolders.h"
#include "model/io/ProjectFile.h"
#include "media/tests/FakeProber.h"
#include "pelorin/core/Time.h"
#include "testsupport/OtherWriter.h"
#include "testsupport/Process.h"

#include <csignal>
#include <filesystem>
#include <functional>
#include <map>
#include <fmt/format.h>

namespace lirvo::test {
namespace {

using ProjectFiles = EditorTest;

// Builds the record the fake prober returns for a path. Everything but audio counts as having a
// picture, images included, and only audio has sound, so a video made here is silent.
MediaItem mediaNamed(const std::string& name, MediaItem::Kind kind = MediaItem::video)
{
    MediaItem item;
    item.name = name;
    item.kind = kind;
    item.hasVideo = kind != MediaItem::audio;
    item.hasAudio = kind == MediaItem::audio;
    item.duration = 10.0;
    item.fps = 25.0;
    return item;
}

TEST_F(ProjectFiles, SaveThenOpenGivesTheSameProject)
{
    const pelorin::File project = folder.file("Trip.lirvo");
    editor->mediaPool.setProber(lirvo::testing::fakeProber({{"/media/a.mov", mediaNamed("a.mov")}}));
    std::string error;
    const int media = editor->mediaPool.importFile(pelorin::File("/media/a.mov"), error);
    ASSERT_EQ(media, 1) << error;
    addClip(0, 10, 40);
    // Bins, their contents and a second sequence are set so that the comparison of saved texts
    // below covers more than the open sequence.
    editor->bins = {"Selects"};
    editor->binItems[media] = "Selects";
    Sequence stored = makeDefaultSequence();
    // An id well above the default makes the reopened editor's next id worth checking.
    stored.id = 5;
    editor->sequences.push_back(stored);
    EXPECT_EQ(editor->windowTitle(), "Lirvo - Untitled *");

    // The never-saved project's autosave goes once it is saved.
    now += 1000.0;
    editor->timerCallback();
    editor->timerCallback();
    // The path is taken while the project is still unnamed, so the later check looks at this same
    // file whatever autosavePath() gives after the save.
    const pelorin::File untitled = editor->autosavePath();
    editor->autosave();
    ASSERT_TRUE(untitled.exists());
    ASSERT_EQ(editor->saveProject(project), "");
    EXPECT_FALSE(untitled.exists());
    EXPECT_EQ(editor->windowTitle(), "Lirvo - Trip");
    EXPECT_FALSE(editor->modified);

    // Kept as JSON text, so one comparison at the end covers everything the format stores.
    const std::string saved = projectToJson(*readProjectFile(project).value);
    Editor reopened;
    // With its timer stopped, the second editor does no periodic work between the steps of the
    // test.
    reopened.stopTimer();
    // Each editor has its own media pool and so needs its own prober. Without this one the
    // invented path would count as missing media.
    reopened.mediaPool.setProber(lirvo::testing::fakeProber({{"/media/a.mov", mediaNamed("a.mov")}}));
    EXPECT_EQ(reopened.openProject(project), "");
    drain();
    // The clip starts at frame 10 and lasts 40, so the sequence ends at 50.
    EXPECT_EQ(reopened.sequence.duration(), 50);
    // The highest id in the file is 5, and the counter has to go past it or a new sequence would
    // share an id with a stored one.
    EXPECT_EQ(reopened.nextSequenceId, 6);
    EXPECT_TRUE(reopened.undoStack.empty());
    EXPECT_FALSE(reopened.modified);
    ASSERT_TRUE(reopened.saveProject(folder.file("Again.lirvo")).empty());
    // Saving again gives the same text, which shows that opening neither dropped nor altered
    // anything the file holds.
    EXPECT_EQ(projectToJson(*readProjectFile(folder.file("Again.lirvo")).value), saved);
}

TEST_F(ProjectFiles, MissingMediaStayOfflineUnderTheirIds)
{
    const pelorin::File project = folder.file("Three.lirvo");
    editor->mediaPool.setProber(lirvo::testing::fakeProber(
        {{"/m/1.mov", mediaNamed("1")}, {"/m/2.wav", mediaNamed("2", MediaItem::audio)}, {"/m/3.png", mediaNamed("3", MediaItem::image)}}));
    std::string error;
    // Ids are given in import order, so these become media 1, 2 and 3, and the subclips below
    // refer to them by number.
    for (const char* path : {"/m/1.mov", "/m/2.wav", "/m/3.png"})
        editor->mediaPool.importFile(pelorin::File(path), error);
    editor->subclips.push_back(Subclip{1000000, 2, "cut", 1.0, 2.0});
    // Nothing was imported as medium 9, so this subclip points at nothing, in contrast to the one
    // before it, whose medium is only missing from disk at the reopen.
    editor->subclips.push_back(Subclip{1000001, 9, "orphan", 1.0, 2.0});
    ASSERT_EQ(editor->saveProject(project), "");

    Editor reopened;
    reopened.stopTimer();
    // The second prober does not know /m/2.wav, which is how the file comes to be missing.
    reopened.mediaPool.setProber(lirvo::testing::fakeProber({{"/m/1.mov", mediaNamed("1")}, {"/m/3.png", mediaNamed("3")}}));
    // A non-empty result is not always a failure: here it is a notice about media, and the project
    // is open behind it.
    EXPECT_EQ(reopened.openProject(project), "Missing media:\n/m/2.wav");
    drain();
    ASSERT_TRUE(reopened.mediaPool.find(2));
    // The medium keeps id 2 while offline, so clips and subclips that refer to it still fit once
    // the file is found again.
    EXPECT_TRUE(reopened.mediaPool.isOffline(2));
    ASSERT_EQ(reopened.subclips.size(), 1u) << "a subclip of media not in the file goes; one of missing media stays";
    EXPECT_EQ(reopened.subclips[0].mediaId, 2);
}

TEST_F(ProjectFiles, FailuresChangeNothing)
{
    addClip(0, 0, 30);
    const Sequence before = editor->sequence;
    const auto history = editor->historyNames();
    // Well-formed JSON that is not a project, so the refusal has to come from the content and not
    // from the parser.
    const pelorin::File junk = folder.write("junk.lirvo", "{\"not\": \"a project\"}");
    EXPECT_FALSE(editor->openProject(junk).empty());
    EXPECT_FALSE(editor->openProject(folder.file("absent.lirvo")).empty());
    // The sequence and the undo history are both compared, since an open that cleared either
    // before it had read the file would lose the user's work.
    EXPECT_EQ(editor->sequence, before);
    EXPECT_EQ(editor->historyNames(), history);

    const std::string title = editor->windowTitle();
    // A failed save must not adopt the new path or clear the modified flag, or the editor would
    // show the work as stored when it is not.
    EXPECT_FALSE(editor->saveProject(folder.file("no/such/folder/x.lirvo")).empty());
    EXPECT_TRUE(editor->modified);
    EXPECT_EQ(editor->windowTitle(), title);
}

// The window's writers (Save As, the caption and interchange exports, the export panel and queue) refuse a
// path no file may be written at as one message names it, make no folder, and leave the project's name.
TEST_F(ProjectFiles, EveryWriterRefusesAPathNoFileMayBeWrittenAt)
{
    addClip(0, 0, 30);
    editor->sequence.captions = {{0, 10, "one"}};
    // createFolders() gives a true value on failure, so false here means the folder now exists and
    // occupies the name used by the third path.
    ASSERT_FALSE(folder.file("taken").createFolders());
    // Gives every writer the same shape, a path in and an error text out, so that each can be run
    // against each path: five writers and three paths make fifteen checks.
    const std::map<std::string, std::function<std::string(const pelorin::File&)>> writers = {
        {"save", [&](const pelorin::File& f) { return editor->saveProject(f); }},
        {"captions", [&](const pelorin::File& f) { return editor->exportCaptions(f); }},
        {"edl", [&](const pelorin::File& f) { return editor->exportEdl(f); }},
        {"xml", [&](const pelorin::File& f) { return editor->exportFcpXml(f); }},
        {"export", [&](const pelorin::File& f) {
             // The export is asked only for its refusal of these settings, so nothing is rendered.
             // The path travels inside the settings and not as an argument.
             ExportSettings settings;
             settings.format = static_cast<std::int32_t>(ExportFormat::wav);
             settings.path = f.getPath();
             settings.endFrame = 30;
             return editor->exportTargetRefusal(settings);
         }},
    };
    const std::string root = folder.path().string();
    const struct {
        std::string path;
        const char* reason;
    } cases[] = {
        {"out.file", "not an absolute path"},
        {root + "/missing/deeper/out.file", "the folder does not exist"},
        {root + "/taken", "it names a folder, not a file"},
    };
    for (const auto& [name, write] : writers) {
        for (const auto& c : cases) {
            SCOPED_TRACE(name + " " + c.path);
            // The whole message is compared, for example "Could not write file: out.file (not an
            // absolute path)", so a writer with wording of its own fails.
            EXPECT_EQ(write(pelorin::File(c.path)), "Could not write file: " + c.path + " (" + c.reason + ")");
        }
    }
    EXPECT_FALSE(std::filesystem::exists(folder.path() / "missing"));
    // A relative path would land in the working directory of the test program and not in the
    // scratch folder, so that place is checked as well.
    EXPECT_FALSE(std::filesystem::exists("out.file"));
    // The "save" writer was among those refused, and none of its attempts may have given the
    // untitled project a name.
    EXPECT_TRUE(editor->projectPath.getPath().empty());
    EXPECT_TRUE(editor->modified);
}

// Writes an autosave as a crashed run would have left it: the file, and a ".pid" naming `pid`.
pelorin::File leaveAutosave(const pelorin::File& folder, const std::string& name, std::int64_t savedAt,
                            std::optional<std::int64_t> pid, const std::string& projectPath = {})
{
    Project project;
    project.sequence = makeDefaultSequence();
    Clip clip = project.sequence.newClip(ClipKind::video);
    // The clip's length depends on the time, so a test can tell autosaves apart by duration: a
    // savedAt of 500 gives 10 frames and 150 gives 60.
    clip.dur = 10 + savedAt % 100;
    edit::placeClip(project.sequence, TrackRef{}, clip);
    // An empty path marks the autosave of a project that was never saved.
    project.autosaveOf = projectPath;
    project.savedAt = savedAt;
    folder.createFolders();
    const pelorin::File file = folder.getChild(name);
    EXPECT_FALSE(writeProjectFile(file, project).has_value());
    // Without an id no ".pid" file is written, which leaves an autosave that names no owner.
    if (pid) {
        const std::string text = std::to_string(*pid);
        pelorin::File(file.getPath() + ".pid").replaceContents(text.data(), text.size());
    }
    return file;
}

// A process id that no process has now.
std::int64_t deadPid()
{
    // The shell prints its own process id and then ends. stoll stops at the newline that follows
    // the digits.
    const auto result = lirvo::testing::runProcess({"sh", "-c", "echo $$"});
    return std::stoll(result.out);
}

TEST_F(ProjectFiles, CrashAutosavesAreListedNewestFirst)
{
    const pelorin::File autosaves = editor->autosaveFolder;
    // The files are not made in order of age, so the expected order of 300, 200, 100 can only come
    // from the savedAt stored in each one.
    leaveAutosave(autosaves, "old-1.lirvo", 100, deadPid());
    leaveAutosave(autosaves, "new-2.lirvo", 300, std::nullopt);
    leaveAutosave(autosaves, "mid-3.lirvo", 200, deadPid());
    // A running process that started after its ".pid" was written did not write it: the id was reused.
    const pelorin::File reused = leaveAutosave(autosaves, "reused-4.lirvo", 150, 1);
    const pelorin::File stamp(reused.getPath() + ".pid");
    // The live one: this test's parent process, which started before the file.
    leaveAutosave(autosaves, "live-5.lirvo", 400, static_cast<std::int64_t>(getppid()));
    // A file that cannot be read as a project is left out of the list and does not keep the others
    // from being listed.
    folder.write("Autosave/broken-6.lirvo", "not json");
    std::vector<std::string> names;
    for (const auto& entry : editor->listCrashAutosaves())
        names.push_back(entry.autosave.getFileName());
    EXPECT_EQ(names, (std::vector<std::string>{"new-2.lirvo", "mid-3.lirvo", "old-1.lirvo"}))
        << "process 1 started at boot, before any file here, so its .pid is a live instance's";
}

TEST_F(ProjectFiles, RestoringKeepsTheWorkAndNeverLosesAnotherAutosave)
{
    const pelorin::File autosaves = editor->autosaveFolder;
    // The name holds a letter outside ASCII, so finding and removing the pair has to work with
    // UTF-8 file names too.
    const pelorin::File crashed = leaveAutosave(autosaves, "Adsız-0000000000000001.lirvo", 500, deadPid());
    auto list = editor->listCrashAutosaves();
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(editor->restoreAutosave(list[0]), "");
    // The restored work stays untitled and modified, because no project file holds it yet and the
    // user still has to choose where to save it.
    EXPECT_TRUE(editor->projectPath.isEmpty());
    EXPECT_TRUE(editor->modified);
    EXPECT_EQ(editor->windowTitle(), "Lirvo - Untitled *");
    EXPECT_FALSE(crashed.exists()) << "the old pair goes once this run's autosave holds the work";
    ASSERT_TRUE(editor->autosavePath().exists());
    // 500 % 100 is 0, so the staged clip is 10 frames long. Finding that length here shows that
    // the new autosave holds the restored work and not an empty project.
    EXPECT_EQ(readProjectFile(editor->autosavePath()).value->sequence.duration(), 10);

    // An unreadable autosave, with work open: nothing changes and the files stay.
    const pelorin::File bad = folder.write("Autosave/bad.lirvo", "{ broken");
    const Sequence before = editor->sequence;
    // The entry is made by hand with a project path of its own, so a restore that took over the
    // path before reading the file would show up in the next check.
    EXPECT_FALSE(editor->restoreAutosave(CrashAutosave{bad, "/somewhere/else.lirvo", 1}).empty());
    EXPECT_TRUE(editor->projectPath.isEmpty());
    EXPECT_EQ(editor->sequence, before);
    EXPECT_TRUE(bad.exists());
}

TEST_F(ProjectFiles, ReopeningACrashedProjectKeepsItsAutosave)
{
    const pelorin::File project = folder.file("Film.lirvo");
    ASSERT_EQ(editor->saveProject(project), "");
    // A crashed run of this project left its autosave in the slot this run will use.
    const pelorin::File slot = editor->autosavePath();
    leaveAutosave(editor->autosaveFolder, slot.getFileName(), 700, deadPid(), project.getPath());
    // Leaves the project, so that the open below is the step that meets the crashed run's file in
    // the slot.
    editor->newProject();
    ASSERT_EQ(editor->openProject(project), "");
    EXPECT_FALSE(slot.exists()) << "moved aside, not left to be overwritten";
    const auto list = editor->listCrashAutosaves();
    ASSERT_EQ(list.size(), 1u);
    // The time and the project path identify the entry as the staged autosave, now under another
    // name, and not as one written by this run.
    EXPECT_EQ(list[0].savedAt, 700);
    EXPECT_EQ(list[0].projectPath, project.getPath());
    addClip(0, 0, 5);
    // This writes to the slot that was just freed. Had the crashed run's file still been there,
    // its work would be overwritten now.
    editor->autosave();
    editor->endSession();
    EXPECT_EQ(editor->listCrashAutosaves().size(), 1u) << "this run's own writes leave the moved pair alone";
}

// Another program's write to the project file since this run opened or saved it is seen, in each of its
// forms, until this run writes the file itself; a file that is gone, and another file, are no such case.
TEST_F(ProjectFiles, AnotherProgramsWriteToTheProjectFileIsSeenUntilTheNextSave)
{
    using lirvo::testing::OtherWrite;
    const pelorin::File project = folder.file("Film.lirvo");
    constexpr std::time_t kThen = 1767323045; // the other program's time
    // pelorin::Time counts in milliseconds and time_t in seconds, hence the factor of 1000.
    // Formatting it through the same class avoids fixing a time zone in the expected text.
    const std::string modified = pelorin::Time(std::int64_t(kThen) * 1000).formatted("%d.%m.%Y %H:%M:%S");
    struct Case {
        OtherWrite how;
        bool opened; // noted at an open, else at a save
    };
    // Replacement is tried after an open and after a save, because both must note which file they
    // saw and the report says which of them it was.
    for (const Case c : {Case {OtherWrite::touched, true}, Case {OtherWrite::rewritten, false},
                         Case {OtherWrite::replaced, true}, Case {OtherWrite::replaced, false}}) {
        SCOPED_TRACE(std::string(nameOf(c.how)) + (c.opened ? " after the open" : " after the save"));
        editor->newProject();
        addClip(0, 0, 10);
        ASSERT_EQ(editor->saveProject(project), "");
        if (c.opened) {
            // Opening the project just saved makes the open the latest moment at which the file
            // was noted, so sinceSave becomes false.
            ASSERT_EQ(editor->openProject(project), "");
        }
        EXPECT_FALSE(editor->projectFileChange(project)) << "nothing changed yet";
        // Taken before the other write, as the message for a rewritten file gives the old size
        // next to the new one.
        const std::uintmax_t size = std::filesystem::file_size(project.getPath());
        // The text {"other":1} is 11 bytes long, which is the number in the expected message for a
        // rewrite.
        ASSERT_TRUE(lirvo::testing::writeAsAnotherProgram(c.how, project.getPath(), "{\"other\":1}", kThen));

        const std::optional<ProjectFileChange> change = editor->projectFileChange(project);
        ASSERT_TRUE(change);
        EXPECT_EQ(change->sinceSave, !c.opened);
        const std::string expected =
            c.how == OtherWrite::replaced ? "another file has taken its place (modified " + modified + ")"
            : c.how == OtherWrite::rewritten
                ? fmt::format("it was rewritten on {}: 11 bytes, where it had {}", modified, size)
                : "it was modified on " + modified + ", its size unchanged";
        EXPECT_EQ(describeChange(*change), expected);

        // The autosave writes its own file: the other program's stays as it left it.
        const auto bytesOf = [&project] {
            const auto bytes = project.readBytes();
            return bytes ? std::string(bytes->begin(), bytes->end()) : std::string("<unreadable>");
        };
        const std::string theirs = bytesOf();
        // A new edit gives the autosave something to store.
        addClip(1, 0, 10);
        now += 1000.0;
        ASSERT_TRUE(editor->autosave());
        EXPECT_EQ(bytesOf(), theirs);
        // An autosave must not count as this run having written the project file, or the warning
        // would vanish before the user's next save.
        EXPECT_TRUE(editor->projectFileChange(project));

        // The save itself goes through and overwrites the other program's write. Detecting the
        // change only reports it, and acting on it is up to the caller.
        ASSERT_EQ(editor->saveProject(project), "");
        EXPECT_FALSE(editor->projectFileChange(project)) << "this run's own save is the file now";
    }

    // A link to the project's file names it too; another file, and a file that is gone, have nothing to lose.
    ASSERT_TRUE(lirvo::testing::writeAsAnotherProgram(OtherWrite::touched, project.getPath(), {}, kThen));
    const pelorin::File link = folder.file("link.lirvo");
    ASSERT_EQ(::symlink(project.getPath().c_str(), link.getPath().c_str()), 0);
    // The link's path differs from the project's, so the match has to be made on the file it leads
    // to and not on the text of the path.
    EXPECT_TRUE(editor->projectFileChange(link));
    const pelorin::File other = folder.write("other.lirvo", "{}");
    EXPECT_FALSE(editor->projectFileChange(other));
    ASSERT_TRUE(project.remove());
    // With the file gone there is nothing a save could overwrite, so the answer is empty and not
    // an error.
    EXPECT_FALSE(editor->projectFileChange(project));

    // Save As elsewhere notes that file; a new project has none.
    ASSERT_EQ(editor->saveProject(other), "");
    // Saving to other.lirvo makes it the noted file, with its state as just written, although it
    // existed before with different content.
    EXPECT_FALSE(editor->projectFileChange(other));
    editor->newProject();
    ASSERT_TRUE(lirvo::testing::writeAsAnotherProgram(OtherWrite::touched, other.getPath(), {}, kThen));
    // The file has changed since it was saved, but the new project has dropped the note about it,
    // so there is nothing to compare with.
    EXPECT_FALSE(editor->projectFileChange(other));
}

} // namespace
} // namespace lirvo::test
