/*
 * Covers the project data kept beside the sequence: bins, colour labels, subclips and the rate
 * footage is interpreted at. Each test calls the editor directly and reads back its fields. Bin,
 * label and subclip changes add no undo step, while interpreting footage changes clips in the open
 * sequence and is recorded. Media items and subclips share the same bin and label lookups, keyed
 * by id.
 */
#include "editor/tests/EditorFixture.h"

#include "model/io/Translate.h"

namespace lirvo::test {
namespace {

using Bins = EditorTest;

// Gaps are filled before the count grows: with 1 and 3 taken the next is 2, not 4.
TEST_F(Bins, NewBinTakesTheFirstFreeNumber)
{
    EXPECT_EQ(editor->newBin(), trFormat("Bin {}", 1));
    editor->bins = {trFormat("Bin {}", 1), trFormat("Bin {}", 3)};
    EXPECT_EQ(editor->newBin(), trFormat("Bin {}", 2));
    EXPECT_TRUE(editor->modified);
}

TEST_F(Bins, RenameMovesAssignmentsAndRefusesUnusableNames)
{
    editor->bins = {"A", "B"};
    editor->binItems = {{1, "A"}, {2, "B"}};
    // Refused are an empty name, the bin's own name and one another bin already has. `modified` is
    // cleared on every pass so that one refusal can't hide behind another.
    for (const std::string name : {"", "A", "B"}) {
        editor->setModified(false);
        editor->renameBin("A", name);
        EXPECT_EQ(editor->bins, (std::vector<std::string>{"A", "B"})) << name;
        EXPECT_FALSE(editor->modified) << name;
    }
    editor->renameBin("A", "C");
    EXPECT_EQ(editor->bins, (std::vector<std::string>{"C", "B"}));
    // Items refer to a bin by name, so a rename has to rewrite their assignments as well as the
    // list.
    EXPECT_EQ(editor->binOf(1), "C");
    editor->deleteBin("C");
    EXPECT_EQ(editor->bins, (std::vector<std::string>{"B"}));
    // Deleting a bin keeps its items and leaves them in no bin, which `binOf` reports as "".
    EXPECT_EQ(editor->binOf(1), "");
    // The target needn't be in `bins`: the assignment is stored even for a name the list doesn't
    // have.
    editor->moveToBin({1, 3}, "Nowhere");
    EXPECT_EQ(editor->binOf(3), "Nowhere");
    editor->moveToBin({3}, "");
    EXPECT_EQ(editor->binOf(3), "");
}

// Out-of-range labels aren't held at the nearest end: 9 gives 0, not 8. The label is set back to 8
// before each case, so every removal starts from a labelled item.
TEST_F(Bins, LabelsOutsideOneToEightRemove)
{
    editor->setLabel({1, 2}, 8);
    EXPECT_EQ(editor->labelOf(1), 8);
    for (const std::int32_t label : {0, 9, -1}) {
        editor->setLabel({1}, 8);
        editor->setLabel({1}, label);
        EXPECT_EQ(editor->labelOf(1), 0) << label;
    }
    EXPECT_EQ(editor->labelOf(2), 8);
}

TEST_F(Bins, SubclipsAreCutInsideTheItem)
{
    editor->sequence.fps = 30.0;
    const std::int32_t media = addMedia(MediaItem::video, 10.0);
    // Inserted with id 0, so the pool gives it the next number. `interview` below counts on that
    // being `media + 1`; inserting anything in between would break it.
    editor->mediaPool.insert([] {
        MediaItem item;
        item.id = 0;
        item.name = "interview.mov";
        item.duration = 10.0;
        item.fps = 25.0;
        item.hasVideo = true;
        return item;
    }());
    drain();
    const std::int32_t interview = media + 1;
    const std::int32_t picture = addMedia(MediaItem::image, 0.0);
    // `wantIn` and `wantOut` are read only when `made` is true.
    struct Case {
        std::int32_t media;
        double in, out;
        bool made;
        double wantIn, wantOut;
    };
    const Case cases[] = {
        {media, 2.0, -1.0, true, 2.0, 10.0},    // a negative out runs to the end
        {media, -3.0, 4.0, true, 0.0, 4.0},     // in held at 0
        {media, 1.0, 99.0, true, 1.0, 10.0},    // out past the end is the end
        {media, 9.99, 10.0, false, 0, 0},        // less than one frame at 30 fps
        {picture, 0.0, 1.0, false, 0, 0},        // stills have no range
        {4242, 0.0, 1.0, false, 0, 0},           // no such item
    };
    for (const Case& c : cases) {
        // A refusal returns id 0 and must leave the list as long as it was.
        const auto count = editor->subclips.size();
        const std::int32_t id = editor->makeSubclips(c.media, c.in, c.out, "cut");
        EXPECT_EQ(id != 0, c.made) << c.in << " " << c.out;
        if (!c.made) {
            EXPECT_EQ(editor->subclips.size(), count);
            continue;
        }
        EXPECT_EQ(editor->subclips.back().in, c.wantIn);
        EXPECT_EQ(editor->subclips.back().out, c.wantOut);
    }
    // The three cuts made take 1000001 to 1000003 and the three refusals use up no number, so the
    // next one is 1000004.
    EXPECT_EQ(editor->subclips.front().id, 1000001);
    const std::int32_t named = editor->makeSubclips(interview, 0.0, 2.0, "");
    EXPECT_EQ(named, 1000004); // one counter for subclips of every item
    // The number in a default name is separate from the id: this is the fourth subclip, yet it is
    // named 01. The item's extension is left out.
    EXPECT_EQ(editor->subclips.back().name, trFormat("{} Subclip {:02}", "interview", 1));
}

TEST_F(Bins, ASubclipStartsInItsItemsBinWithItsLabel)
{
    const std::int32_t media = addMedia(MediaItem::video, 10.0);
    editor->moveToBin({media}, "Selects");
    editor->setLabel({media}, 3);
    const std::int32_t id = editor->makeSubclips(media, 1.0, 3.0, "");
    EXPECT_EQ(editor->binOf(id), "Selects");
    EXPECT_EQ(editor->labelOf(id), 3);
    // An empty name isn't stored; it brings back the default one.
    editor->renameSubclip(id, "");
    EXPECT_EQ(editor->subclips.back().name, trFormat("{} Subclip {:02}", "item1", 1));
    editor->renameSubclip(id, "Best");
    EXPECT_EQ(editor->subclips.back().name, "Best");

    // Opening a subclip loads the item it was cut from, with the subclip's range as in and out
    // points and the source position at its start.
    editor->openInSource(id);
    EXPECT_EQ(editor->sourceMedia, media);
    EXPECT_EQ(editor->sourceIn, 1.0);
    EXPECT_EQ(editor->sourceOut, 3.0);
    EXPECT_EQ(editor->sourceTime, 1.0);

    // The bin and label entries go with the subclip, so none are left under an id that no longer
    // exists.
    editor->deleteSubclip(id);
    EXPECT_TRUE(editor->subclips.empty());
    EXPECT_EQ(editor->binOf(id), "");
    EXPECT_EQ(editor->labelOf(id), 0);
    EXPECT_TRUE(editor->historyNames().empty()); // project data, not sequence edits
}

using InterpretFootage = EditorTest;

// A clip's speed becomes the interpreted rate over the file's own: 25 / 50 = 0.5, so the same
// stretch of source fills twice as many frames.
TEST_F(InterpretFootage, ClipsOfTheItemFollowTheInterpretedRate)
{
    const std::int32_t media = addMedia(MediaItem::video, 100.0, 50.0, false);
    const std::int32_t other = addMedia(MediaItem::video, 100.0, 50.0, false);
    const auto ids = editor->placeMedia(media, 0.0, 2.0, 0, 0, -1, true, false, true);
    ASSERT_EQ(ids.size(), 1u);
    const std::int32_t untouched = editor->placeMedia(other, 0.0, 2.0, 200, 0, -1, true, false, true).at(0);
    // A copy with another id stands in for a sequence that isn't open. Its clip keeps speed 1.0:
    // only the open sequence is adjusted.
    Sequence stored = editor->sequence;
    stored.id = 7;
    editor->sequences.push_back(stored);
    const auto steps = editor->historyNames().size();
    const std::int64_t frames = editor->sequence.findClip(ids[0])->dur;

    editor->interpretFootage(media, 25.0);
    EXPECT_EQ(editor->interpretedFps(media), 25.0);
    EXPECT_DOUBLE_EQ(editor->sequence.findClip(ids[0])->speed, 0.5);
    EXPECT_EQ(editor->sequence.findClip(ids[0])->dur, 2 * frames);
    EXPECT_DOUBLE_EQ(editor->sequence.findClip(untouched)->speed, 1.0);
    EXPECT_DOUBLE_EQ(editor->sequences.back().findClip(ids[0])->speed, 1.0);
    EXPECT_EQ(lastStep(), "Interpret Footage");
    // Setting the rate already in force records nothing, so the history grows by one step for both
    // calls.
    editor->interpretFootage(media, 25.0);
    EXPECT_EQ(editor->historyNames().size(), steps + 1);

    // A rate of 0 removes the interpretation and puts the clip back to its normal speed.
    editor->interpretFootage(media, 0.0);
    EXPECT_FALSE(editor->interpretedFps(media));
    EXPECT_DOUBLE_EQ(editor->sequence.findClip(ids[0])->speed, 1.0);

    editor->interpretFootage(media, 1.0); // 1/50 would be 0.02: held at the slowest speed
    EXPECT_DOUBLE_EQ(editor->sequence.findClip(ids[0])->speed, kMinSpeed);
}

TEST_F(InterpretFootage, ItemsWithoutARateAndUnusableRatesChangeNothing)
{
    const std::int32_t sound = addMedia(MediaItem::audio, 10.0);
    const std::int32_t movie = addMedia(MediaItem::video, 10.0, 25.0);
    editor->setModified(false);
    editor->interpretFootage(sound, 25.0);
    EXPECT_FALSE(editor->modified);
    // 0.5 is refused although 0 is a valid request to clear and 1.0 is accepted. `modified` was
    // cleared once before all these calls, so the check after the loop covers every one.
    for (const double fps : {1e9, std::nan(""), 0.5}) {
        editor->interpretFootage(movie, fps);
        EXPECT_FALSE(editor->interpretedFps(movie)) << fps;
    }
    EXPECT_FALSE(editor->modified);
}

} // namespace
} // namespace lirvo::test
