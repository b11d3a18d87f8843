/*
 * Checks how media is tied to files again: linking an offline item, and replacing an item's
 * footage with another file. Linking also picks up offline neighbours whose names exist in the new
 * folder. Replacing keeps the media id, so clips, subclips and source marks that refer to it have
 * to be fitted to the new length, in the live sequence and in the stored ones. A refused
 * replacement must change nothing.
 */
#include "editor/tests/EditorFixture.h"

#include "model/io/ProjectFile.h"
#include "model/io/Translate.h"

namespace lirvo::test {
namespace {

class Relink : public EditorTest {
protected:
    // Passing hasVideo as false makes an item of video kind without a picture. The flag can only
    // take the picture away, so an audio item does not gain one.
    pelorin::File file(const std::string& relative, MediaItem::Kind kind, double seconds, bool hasVideo = true)
    {
        MediaItem item = probedItem(kind, seconds);
        item.hasVideo = item.hasVideo && hasVideo;
        return probedFile(relative, item);
    }
    // Puts the item straight into the pool without an import, so its path need not exist.
    std::int32_t offline(const std::string& path)
    {
        MediaItem item;
        item.path = path;
        item.name = pelorin::File(path).getFileName();
        item.kind = MediaItem::video;
        item.hasVideo = true;
        return editor->mediaPool.insert(item);
    }
};

TEST_F(Relink, LinkingOneFindsItsNeighboursInTheNewFolder)
{
    const std::int32_t a = offline("/old/a.mov");
    const std::int32_t b = offline("/old/b.mov");
    const std::int32_t c = offline("/old/c.mov");
    file("new/a.mov", MediaItem::video, 10.0);
    file("new/b.mov", MediaItem::video, 10.0);
    std::string error;
    // The result counts the linked items, here a and b. No c.mov exists in the new folder, so c
    // stays offline.
    EXPECT_EQ(editor->linkMedia(a, folder.file("new/a.mov"), &error), 2);
    EXPECT_FALSE(editor->mediaPool.find(a)->offline);
    EXPECT_FALSE(editor->mediaPool.find(b)->offline);
    EXPECT_TRUE(editor->mediaPool.find(c)->offline);
    EXPECT_TRUE(editor->modified);

    // An unknown id links nothing and gives no message, while a missing file below does give one.
    EXPECT_EQ(editor->linkMedia(999, folder.file("new/a.mov"), &error), 0);
    EXPECT_EQ(error, "");
    EXPECT_EQ(editor->linkMedia(c, folder.file("new/none.mov"), &error), 0);
    EXPECT_EQ(error, trFormat("File not found: {}", folder.file("new/none.mov").getPath()));
    EXPECT_TRUE(editor->mediaPool.find(c)->offline);
}

TEST_F(Relink, ReplacingWithAShorterFileTrimsWhatRunsPast)
{
    const std::int32_t media = editor->importMedia({file("long.mov", MediaItem::video, 20.0)}).empty() ? 1 : 0;
    ASSERT_EQ(media, 1);
    // The frame counts below rest on this rate: 4 seconds are 100 frames and 8 seconds are 200.
    editor->sequence.fps = 25.0;
    const std::int32_t early = editor->placeMedia(media, 0.0, 4.0, 0, 0, -1, true, false, true).at(0);
    const std::int32_t late = editor->placeMedia(media, 12.0, 16.0, 200, 0, -1, true, false, true).at(0);
    const std::int32_t running = editor->placeMedia(media, 2.0, 10.0, 400, 0, -1, true, false, true).at(0);
    const std::int32_t held = editor->placeMedia(media, 2.0, 10.0, 800, 0, -1, true, false, true).at(0);
    editor->perform("Setup", [&](Sequence& s) {
        s.findClip(running)->tout = Transition{TransitionType::crossDissolve, 10, 0, 0};
        // A held clip shows one source moment, second 3, however long it is. Its length does not
        // depend on the footage, so it keeps its 200 frames.
        s.findClip(held)->hold = 3.0;
    });
    // A copy under another id holds the same clip ids, so the same lookups and expectations serve
    // for both sequences.
    Sequence stored = editor->sequence;
    stored.id = 3;
    editor->sequences.push_back(stored);
    const std::int32_t beyond = editor->makeSubclips(media, 7.0, 9.0, "");
    const std::int32_t across = editor->makeSubclips(media, 1.0, 9.0, "");
    editor->setSourceMedia(media);
    editor->sourceIn = 1.0;

    // Six seconds cut each item differently: early fits, late starts past the end, running loses
    // its tail and the transition on it, the subclip from 7 to 9 disappears and the one from 1 to
    // 9 ends at 6.
    const pelorin::File shorter = file("short.mov", MediaItem::video, 6.0);
    std::string error;
    ASSERT_TRUE(editor->replaceFootage(media, shorter, &error)) << error;
    EXPECT_EQ(lastStep(), "Replace Footage");
    for (const Sequence* s : {&editor->sequence, &editor->sequences.back()}) {
        const Clip* e = s->findClip(early);
        EXPECT_EQ(e->dur, 100);
        EXPECT_EQ(e->name, "short.mov");
        EXPECT_EQ(e->srcLen, 6.0);
        const Clip* l = s->findClip(late);
        EXPECT_EQ(l->in, 0.0); // its in point lay past the new end
        EXPECT_EQ(l->dur, 100);
        const Clip* r = s->findClip(running);
        EXPECT_EQ(r->dur, 100); // 4 s left from 2 s
        EXPECT_EQ(r->tout.type, TransitionType::none);
        EXPECT_EQ(s->findClip(held)->dur, 200);
    }
    EXPECT_EQ(editor->findSubclip(beyond), nullptr);
    ASSERT_NE(editor->findSubclip(across), nullptr);
    EXPECT_EQ(editor->findSubclip(across)->out, 6.0);
    EXPECT_EQ(editor->sourceIn, -1.0);
    // Undo brings back the clip's 200 frames but not the old file, so the timeline and the pool
    // can differ in length afterwards.
    editor->undo();
    EXPECT_EQ(editor->sequence.findClip(running)->dur, 200);
    EXPECT_EQ(editor->mediaPool.find(media)->name, "short.mov"); // the file stays replaced
}

TEST_F(Relink, ReplacementsOfAnotherKindAreRefused)
{
    ASSERT_TRUE(editor->importMedia({file("v.mov", MediaItem::video, 5.0)}).empty());
    const std::int32_t media = 1;
    editor->placeMedia(media, 0.0, 1.0, 0, 0, -1, true, false, true);
    const std::string same = tr("The new file must be the same kind of media (video, audio or picture).");
    struct Case {
        pelorin::File with;
        std::string error;
    };
    const Case cases[] = {
        {file("s.wav", MediaItem::audio, 5.0), same},
        {file("blind.mov", MediaItem::video, 5.0, false), same},
        {folder.write("notes.txt", "x"), trFormat("{}: unsupported file", "notes.txt")},
        {folder.file("gone.mov"), trFormat("File not found: {}", folder.file("gone.mov").getPath())},
    };
    // The sequence is compared as text after the loop, which shows that no refusal touched a clip.
    const std::string before = sequenceJson(editor->sequence);
    for (const Case& c : cases) {
        std::string error;
        EXPECT_FALSE(editor->replaceFootage(media, c.with, &error)) << c.with.getPath();
        EXPECT_EQ(error, c.error);
        EXPECT_EQ(editor->mediaPool.find(media)->name, "v.mov");
    }
    EXPECT_EQ(sequenceJson(editor->sequence), before);
    // Also covers an unknown id and a call without a place for the error text.
    EXPECT_FALSE(editor->replaceFootage(404, folder.file("v.mov")));
}

TEST_F(Relink, AReplacementWithoutDurationTrimsNothing)
{
    ASSERT_TRUE(editor->importMedia({file("v.mov", MediaItem::video, 5.0)}).empty());
    const std::int32_t clip = editor->placeMedia(1, 0.0, 4.0, 0, 0, -1, true, false, true).at(0);
    const std::int32_t subclip = editor->makeSubclips(1, 3.0, 4.0, "");
    // A duration of 0 means that the length is unknown, not that the file is empty. Trimming to it
    // would leave nothing of the clip or of the subclip from 3 to 4 seconds.
    ASSERT_TRUE(editor->replaceFootage(1, file("still.mov", MediaItem::video, 0.0)));
    const Clip* c = editor->sequence.findClip(clip);
    EXPECT_EQ(c->name, "still.mov");
    EXPECT_EQ(c->srcLen, 0.0);
    EXPECT_EQ(c->dur, static_cast<std::int64_t>(std::llround(4.0 * editor->sequence.fps)));
    EXPECT_NE(editor->findSubclip(subclip), nullptr);
}

} // namespace
} // namespace lirvo::test
