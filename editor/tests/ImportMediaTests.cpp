/*
 * Media files are imported into the pool and removed from it again, with all that depends on an
 * item. The files exist on disk, but what a probe finds comes from the fixture's table, so a file
 * without an entry acts as one that cannot be read. Ids are given in order of import, which is why
 * the tests can expect plain numbers such as 2 for the second item. The removal tests then follow
 * clips, labels, subclips and stored sequences through removal, undo, redo, saving and reopening,
 * where an id must not come to mean another item.
 */
#include "editor/tests/EditorFixture.h"

#include "model/io/ProjectFile.h"
#include "model/io/Translate.h"
#include "testsupport/Process.h"

#include <filesystem>

namespace lirvo::test {
namespace {

// Real scratch files, probed by a table: what is in the table imports, anything else is "not found".
class ImportMedia : public EditorTest {
protected:
    // Writes the file and enters its path in the probe table in one step. The default bytes serve
    // videos as well, because kind and length come from the table.
    pelorin::File media(const std::string& relative, MediaItem::Kind kind, double seconds = 10.0,
                        std::string_view bytes = "RIFF\x10\0\0\0WAVEfmt ")
    {
        return probedFile(relative, probedItem(kind, seconds), bytes);
    }
    std::vector<std::string> importedNames() const
    {
        std::vector<std::string> names;
        for (const MediaItem& item : editor->mediaPool.list())
            names.push_back(item.name);
        return names;
    }
};

TEST_F(ImportMedia, AFolderImportsItsMediaInNameOrderAndSkipsTheRest)
{
    media("shoot/b.mov", MediaItem::video);
    // Written after b.mov but expected first, so the order must come from the names and not from
    // the order of creation.
    media("shoot/a.wav", MediaItem::audio);
    folder.write("shoot/notes.txt", "notes");
    std::filesystem::create_directories(folder.path() / "shoot" / "x");
    const auto messages = editor->importMedia({folder.file("shoot")});
    // Inside a folder an unsupported file such as notes.txt is passed over silently; the next test
    // names one directly and gets a message.
    EXPECT_TRUE(messages.empty());
    EXPECT_TRUE(editor->importFailures.empty());
    EXPECT_EQ(importedNames(), (std::vector<std::string>{"a.wav", "b.mov"}));
    EXPECT_EQ(editor->sourceMedia, 2); // the folder's last file
    EXPECT_TRUE(editor->modified);
}

TEST_F(ImportMedia, FailuresAreExplainedAndBelongToTheLatestImport)
{
    const pelorin::File good = media("a.mov", MediaItem::video);
    // The file exists but has no entry in the table, so the probe fails. The detected type below
    // comes from its leading bytes, against the .mov in its name.
    const pelorin::File missing = folder.write("broken.mov", "\x1A\x45\xDF\xA3 not really");
    const pelorin::File readme = folder.write("readme.txt", "hello");
    media("inner/c.wav", MediaItem::audio);
    folder.write("inner/d.mp4", "....ftypisom");
    auto messages = editor->importMedia({good, missing, readme, folder.file("inner")});
    // One message each for broken.mov, readme.txt and inner/d.mp4. The good files around them are
    // still imported, so a failure does not end the import.
    ASSERT_EQ(messages.size(), 3u);
    EXPECT_EQ(messages[0], trFormat("File not found: {}", missing.getPath()));
    EXPECT_EQ(messages[1], trFormat("{}: unsupported file", "readme.txt"));
    ASSERT_EQ(editor->importFailures.size(), 3u);
    const ImportFailure& broken = editor->importFailures[0];
    EXPECT_EQ(broken.path, missing.getPath());
    EXPECT_EQ(broken.kind, ImportFailure::notDecodable);
    EXPECT_EQ(broken.detectedType, "Matroska (MKV)");
    EXPECT_EQ(broken.size, missing.getSize());
    EXPECT_EQ(editor->importFailures[1].kind, ImportFailure::unsupportedType);
    EXPECT_EQ(editor->importFailures[2].detectedType, "MPEG-4 (MP4)"); // from inside the folder
    EXPECT_EQ(editor->sourceMedia, 2); // the folder's call loads its last file before its caller ends

    // The second import replaces the list of failures instead of adding to it. Naming a.mov again
    // makes no second item, so the pool stays at two.
    messages = editor->importMedia({good, readme});
    EXPECT_EQ(messages.size(), 1u);
    ASSERT_EQ(editor->importFailures.size(), 1u);
    EXPECT_EQ(editor->importFailures[0].path, readme.getPath());
    EXPECT_EQ(editor->mediaPool.list().size(), 2u); // a.mov once
}

TEST_F(ImportMedia, TheLastFileGoesToAnEmptySourceMonitorOnly)
{
    const pelorin::File a = media("a.mov", MediaItem::video);
    const pelorin::File b = media("b.mov", MediaItem::video);
    editor->importMedia({a, b});
    // Of two files imported together, the last one is loaded. The later c.mov finds the monitor in
    // use and must leave it alone.
    EXPECT_EQ(editor->sourceMedia, 2);
    const pelorin::File c = media("c.mov", MediaItem::video);
    editor->importMedia({c});
    EXPECT_EQ(editor->sourceMedia, 2);
}

TEST_F(ImportMedia, ALinkBackIntoTheFolderEnds)
{
    media("loop/a.wav", MediaItem::audio);
    // A folder whose name passes as media, pointing back up: imported as a folder, once.
    std::filesystem::create_directory_symlink(folder.path() / "loop", folder.path() / "loop" / "back.mov");
    // Following the link without remembering visited folders would go on through
    // loop/back.mov/back.mov and so on, so the import has to notice that it has been here before.
    const auto messages = editor->importMedia({folder.file("loop")});
    EXPECT_TRUE(messages.empty());
    EXPECT_EQ(importedNames(), (std::vector<std::string>{"a.wav"}));
}

TEST_F(ImportMedia, SpecialFilesAreNeverProbed)
{
    const std::string fifo = (folder.path() / "pipe.wav").string();
    ASSERT_EQ(lirvo::testing::runProcess({"mkfifo", fifo}).exitCode, 0);
    // The table would accept this path, so only a check made before the probe can refuse it.
    // Opening a pipe that has no writer can block, and /dev/zero has no end.
    probeAs(fifo, probedItem(MediaItem::audio, 1.0));
    const auto messages = editor->importMedia({pelorin::File(fifo), pelorin::File("/dev/zero")});
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages[0], trFormat("Not a regular file: {}", fifo));
    EXPECT_TRUE(editor->mediaPool.list().empty());
    EXPECT_EQ(editor->importFailures[0].size, 0u);
}

using RemoveMedia = ImportMedia;

TEST_F(RemoveMedia, RemovesTheItemWithWhatHangsOnIt)
{
    const std::int32_t used = addMedia(MediaItem::video, 10.0);
    const std::int32_t kept = addMedia(MediaItem::video, 10.0);
    const auto first = editor->placeMedia(used, 0.0, 1.0, 0, 0, 0, true, false, false);
    editor->placeMedia(used, 0.0, 1.0, 100, 1, -1, true, false, true);
    const auto other = editor->placeMedia(kept, 0.0, 1.0, 200, 0, -1, true, false, true);
    // Copied after the clips were placed, so the stored sequence holds clips with the same ids
    // that use the same item.
    Sequence stored = editor->sequence;
    stored.id = 9;
    editor->sequences.push_back(stored);
    const std::int32_t subclip = editor->makeSubclips(used, 0.0, 2.0, "");
    editor->setLabel({used, subclip}, 2);
    editor->moveToBin({used, subclip}, "B");
    editor->interpretFootage(used, 50.0);
    // Loaded into the monitor so that the removal has something to clear there.
    editor->setSourceMedia(used);

    editor->removeMedia(used);
    EXPECT_EQ(lastStep(), "Remove Media");
    EXPECT_FALSE(editor->mediaPool.find(used));
    EXPECT_EQ(editor->sequence.findClip(first[0]), nullptr);
    EXPECT_NE(editor->sequence.findClip(other[0]), nullptr);
    // Removal takes clips out of the open sequence only; the stored one keeps its clips, which go
    // on naming the removed item.
    EXPECT_NE(editor->sequences.back().findClip(first[0]), nullptr);
    EXPECT_EQ(editor->sourceMedia, 0);
    EXPECT_TRUE(editor->subclips.empty());
    EXPECT_EQ(editor->labelOf(used), 0);
    EXPECT_EQ(editor->labelOf(subclip), 0);
    EXPECT_EQ(editor->binOf(subclip), "");
    // The bin is the exception: the item's own entry stays, while its label and frame rate are
    // dropped. The subclip loses its label and its bin.
    EXPECT_EQ(editor->binOf(used), "B");
    EXPECT_FALSE(editor->interpretedFps(used));

    // The clips come back with their own record, offline, never with another item's.
    editor->undo();
    ASSERT_NE(editor->sequence.findClip(first[0]), nullptr);
    const auto back = editor->mediaPool.find(used);
    ASSERT_TRUE(back);
    EXPECT_TRUE(back->offline);
    EXPECT_EQ(back->name, "item1");
}

// An item that was online comes back online, with its label and interpretation, whichever way it left:
// with its clips (the window's command) or alone (its clips staying, offline). Undo of another step never
// brings back an item removed alone.
TEST_F(RemoveMedia, UndoPutsTheItemBackAsItWasOnline)
{
    // The flag chooses between the two removal calls; each must add exactly one undo entry,
    // whatever it took away.
    for (const bool withClips : {true, false}) {
        SCOPED_TRACE(withClips ? "with its clips" : "alone");
        editor->newProject();
        const pelorin::File file = media("shot.mov", MediaItem::video);
        ASSERT_TRUE(editor->importMedia({file}).empty());
        const std::int32_t id = editor->mediaPool.list().back().id;
        const auto clips = editor->placeMedia(id, 0.0, 1.0, 0, 0, 0, true, false, false);
        editor->setLabel({id}, 3);
        editor->interpretFootage(id, 50.0);
        // Kept as the state to compare with: the undo must give it back in both cases, and the
        // removal that keeps the clips must not change it at all.
        const Sequence placed = editor->sequence;
        const std::size_t entries = editor->undoStack.size();

        if (withClips)
            editor->removeMedia(id);
        else
            editor->removeMediaKeepingClips(id);
        EXPECT_EQ(lastStep(), "Remove Media");
        EXPECT_EQ(editor->undoStack.size(), entries + 1);
        EXPECT_FALSE(editor->mediaPool.find(id));
        // The clip is there exactly when the item was removed alone.
        EXPECT_EQ(editor->sequence.findClip(clips[0]) != nullptr, !withClips);

        editor->undo();
        EXPECT_EQ(editor->sequence, placed);
        ASSERT_TRUE(editor->mediaPool.find(id));
        EXPECT_FALSE(editor->mediaPool.isOffline(id));
        EXPECT_EQ(editor->mediaPool.find(id)->path, file.getPath());
        EXPECT_EQ(editor->labelOf(id), 3);
        EXPECT_EQ(editor->interpretedFps(id), std::optional<double>(50.0));

        editor->redo();
        EXPECT_FALSE(editor->mediaPool.find(id));
        // The rest concerns only an item removed while its clips stay.
        if (withClips)
            continue;
        EXPECT_EQ(editor->sequence, placed) << "the clips stay";
        // Another step's undo leaves the removal alone.
        editor->perform("Name", [&](Sequence& s) { s.findClip(clips[0])->name = "renamed"; });
        // Undoes the renaming, which lies above the removal in the history; the item must stay
        // away. Only the next undo reaches the removal and brings it back.
        editor->undo();
        EXPECT_FALSE(editor->mediaPool.find(id));
        editor->undo();
        EXPECT_FALSE(editor->mediaPool.isOffline(id));
    }
}

// Removed clips are kept for later copies and undo swaps clips in place: every cycle must still give
// back the exact states, with the clips that stay in their order, on tracks that shrink and grow.
TEST_F(RemoveMedia, RepeatedRemoveUndoRedoGivesBackExactStates)
{
    const std::int32_t used = addMedia(MediaItem::video, 10.0);
    const std::int32_t kept = addMedia(MediaItem::video, 10.0);
    // i of 0 and 3 uses the kept item, at frames 0 and 300. The other four clips, at 100, 200, 400
    // and 500, use the item that will be removed, so the removal leaves gaps between clips that
    // stay.
    for (int i = 0; i < 6; ++i)
        editor->placeMedia(i % 3 ? used : kept, 0.0, 1.0, i * 100, 0, 0, true, false, true);
    // Different names let the comparison notice two clips of the same item that have changed
    // places.
    for (Clip& clip : editor->sequence.video[0].clips)
        clip.name = "clip at " + std::to_string(clip.start);
    // The names were set directly and not through perform, so the editor is told of the change
    // before the reference state is copied.
    editor->changed(true);
    const Sequence before = editor->sequence;
    for (int cycle = 0; cycle < 3; ++cycle) {
        editor->removeMedia(used);
        std::vector<std::int64_t> starts;
        for (const Clip& clip : editor->sequence.video[0].clips)
            starts.push_back(clip.start);
        EXPECT_EQ(starts, (std::vector<std::int64_t>{0, 300})) << cycle;
        const Sequence after = editor->sequence;
        editor->undo();
        EXPECT_EQ(editor->sequence, before) << cycle;
        editor->redo();
        EXPECT_EQ(editor->sequence, after) << cycle;
        // Each cycle ends on an undo, so the next removal starts from the same state, now with a
        // history that has been used before.
        editor->undo();
        EXPECT_EQ(editor->sequence, before) << cycle;
    }
}

TEST_F(RemoveMedia, UnusedIdsChangeOnlyTheModifiedFlag)
{
    editor->setModified(false);
    // No item and no clip has this id, so there is nothing to undo and no step is recorded; still,
    // the call marks the project as modified.
    editor->removeMedia(77);
    EXPECT_TRUE(editor->historyNames().empty());
    EXPECT_TRUE(editor->modified);
}

TEST_F(RemoveMedia, AReopenedProjectNeverGivesARemovedIdToANewImport)
{
    const pelorin::File a = media("a.mov", MediaItem::video);
    const pelorin::File b = media("b.mov", MediaItem::video);
    editor->importMedia({a, b});
    // The clip uses item 2, b.mov, and the stored copy of the sequence made next carries it along.
    const auto clip = editor->placeMedia(2, 0.0, 1.0, 0, 0, -1, true, false, true);
    Sequence stored = editor->sequence;
    stored.id = 4;
    editor->sequences.push_back(stored);
    editor->removeMedia(2); // the stored sequence's clip still names it
    const pelorin::File project = folder.file("p.lirvo");
    ASSERT_EQ(editor->saveProject(project), "");
    ASSERT_EQ(editor->openProject(project), "");
    const pelorin::File c = media("c.mov", MediaItem::video);
    editor->importMedia({c});
    // Only item 1 is left in the pool, so counting on from there would give 2 again, and the
    // stored sequence's clip would then show c.mov. The next id has to take the ids named by clips
    // into account.
    EXPECT_EQ(editor->mediaPool.list().back().id, 3);
}

TEST_F(RemoveMedia, MediaIdsNeverReachTheSubclipRange)
{
    MediaItem item = probedItem(MediaItem::video, 1.0);
    // One above the limit is refused with 0, while the limit itself is accepted and returned as
    // the id.
    item.id = MediaPool::kMaxId + 1;
    EXPECT_EQ(editor->mediaPool.insert(item), 0);
    item.id = MediaPool::kMaxId;
    EXPECT_EQ(editor->mediaPool.insert(item), MediaPool::kMaxId);
    // An id of 0 asks the pool to choose the next one. The highest is already in use, so the
    // insert fails, and the import below has to report that as a failure too.
    item.id = 0;
    EXPECT_EQ(editor->mediaPool.insert(item), 0); // the next id would be a subclip's
    const pelorin::File a = media("a.mov", MediaItem::video);
    EXPECT_FALSE(editor->importMedia({a}).empty());

    const pelorin::File project = folder.write("bad.lirvo", "");
    Project saved;
    saved.sequence = makeDefaultSequence();
    // The loader must apply the limit as well, because an id from a file does not come from the
    // pool's own counting.
    item.id = 1000001;
    saved.media.push_back(item);
    // Written by the project's own serialiser, so the text is well formed and the id is the one
    // thing for the loader to refuse.
    const std::string text = projectToJson(saved);
    ASSERT_TRUE(project.replaceContents(text.data(), text.size()));
    EXPECT_EQ(editor->openProject(project), trFormat("Media id out of range: {}", 1000001));
}

} // namespace
} // namespace lirvo::test
