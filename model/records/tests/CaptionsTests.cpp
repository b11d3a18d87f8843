/*
 * Checks the functions that edit a sequence's caption list: inserting, retiming, removing,
 * changing text and adding in bulk. Tables of cases give the list before and after, and each case
 * starts from a fresh sequence so that none sees another's edits. Two rules run through them: a
 * new caption replaces whole captions it overlaps instead of trimming them, and the functions that
 * take an index neither reorder the list nor act on an index outside it.
 */
#include "model/records/Captions.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace lirvo {
namespace {

Sequence withCaptions(std::vector<Caption> captions)
{
    Sequence sequence;
    sequence.captions = std::move(captions);
    return sequence;
}

TEST(Captions, InsertReplacesWhatItOverlapsAndKeepsStartOrder)
{
    // Three captions that touch, then a gap from 30 to 40 that the "touching both neighbours" case
    // fills exactly.
    const std::vector<Caption> three = {{0, 10, "a"}, {10, 20, "b"}, {20, 30, "c"}, {40, 50, "d"}};
    struct Case {
        const char* what;
        std::vector<Caption> before;
        Caption inserted;
        std::int32_t index;
        std::vector<Caption> after;
    };
    // Ends are exclusive, so 30-40 disturbs neither 20-30 nor 40-50, while 10-11 removes all of
    // 10-20. An end at or before the start becomes start + 1, except at INT64_MAX, where adding 1
    // would overflow and the end stays equal to the start.
    const Case cases[] = {
        {"into an empty list", {}, {5, 9, "x"}, 0, {{5, 9, "x"}}},
        {"end at the start becomes one frame", {}, {5, 5, "x"}, 0, {{5, 6, "x"}}},
        {"end before the start becomes one frame", {}, {5, 2, "x"}, 0, {{5, 6, "x"}}},
        {"spanning three", three, {5, 25, "x"}, 0, {{5, 25, "x"}, {40, 50, "d"}}},
        {"touching both neighbours", three, {30, 40, "x"}, 3, {{0, 10, "a"}, {10, 20, "b"}, {20, 30, "c"}, {30, 40, "x"}, {40, 50, "d"}}},
        {"same start as an existing one", three, {10, 11, "x"}, 1, {{0, 10, "a"}, {10, 11, "x"}, {20, 30, "c"}, {40, 50, "d"}}},
        {"at the very end of the range", {}, {INT64_MAX, 0, "x"}, 0, {{INT64_MAX, INT64_MAX, "x"}}},
    };
    for (const Case& c : cases) {
        Sequence sequence = withCaptions(c.before);
        EXPECT_EQ(insertCaption(sequence, c.inserted), c.index) << c.what;
        EXPECT_EQ(sequence.captions, c.after) << c.what;
    }
}

TEST(Captions, RetimeStaysBetweenNeighbours)
{
    struct Case {
        const char* what;
        std::vector<Caption> before;
        std::int32_t index;
        std::int64_t start, end;
        std::int64_t wantStart, wantEnd;
    };
    const std::vector<Caption> list = {{10, 20, "a"}, {30, 40, "b"}, {50, 60, "c"}};
    // Caption "b" may move between 20, where "a" ends, and 50, where "c" starts. Asked for 70-80
    // it becomes 49-50, because one frame must remain before the next start. In the last case the
    // previous end and the next start are both 20; the result 19-20 overlaps the previous caption
    // and not the next.
    const Case cases[] = {
        {"first to a negative start", list, 0, -5, 15, 0, 15},
        {"past the next start", list, 1, 70, 80, 49, 50},
        {"end past the next start", list, 1, 25, 55, 25, 50},
        {"start before the previous end", list, 1, 5, 35, 20, 35},
        {"end at or before the new start", list, 1, 35, 30, 35, 36},
        {"last has no limit but the sentinel", list, 2, 1000000, 2000000, 1000000, 2000000},
        {"last past the sentinel", list, 2, kNoNextCaption + 5, kNoNextCaption + 9, kNoNextCaption - 1, kNoNextCaption},
        {"no room: the next start wins", {{0, 20, "a"}, {25, 30, "b"}, {20, 40, "c"}}, 1, 22, 24, 19, 20},
    };
    for (const Case& c : cases) {
        Sequence sequence = withCaptions(c.before);
        retimeCaption(sequence, c.index, c.start, c.end);
        const Caption& moved = sequence.captions[static_cast<std::size_t>(c.index)];
        EXPECT_EQ(moved.start, c.wantStart) << c.what;
        EXPECT_EQ(moved.end, c.wantEnd) << c.what;
        EXPECT_EQ(moved.text, c.before[static_cast<std::size_t>(c.index)].text) << c.what;
    }
}

TEST(Captions, InvalidIndexChangesNothing)
{
    const Sequence original = withCaptions({{0, 10, "a"}, {20, 30, "b"}});
    // 2 is one past the end of this two-caption list; the extreme values would expose a careless
    // conversion to an unsigned index.
    for (const std::int32_t index : {-1, 2, INT32_MIN, INT32_MAX}) {
        Sequence sequence = original;
        removeCaptionAt(sequence, index);
        retimeCaption(sequence, index, 3, 4);
        setCaptionTextAt(sequence, index, "x");
        EXPECT_EQ(sequence.captions, original.captions) << index;
    }
}

TEST(Captions, RemoveAndSetTextKeepOrder)
{
    // Deliberately unsorted: neither operation may sort.
    Sequence sequence = withCaptions({{50, 60, "c"}, {0, 10, "a"}, {20, 30, "b"}});
    // The text is set first because the removal moves index 2 down to 1. The other way round,
    // index 2 would be out of range and "b" would keep its text.
    setCaptionTextAt(sequence, 2, "line 1\nline 2");
    removeCaptionAt(sequence, 1);
    EXPECT_EQ(sequence.captions, (std::vector<Caption>{{50, 60, "c"}, {20, 30, "line 1\nline 2"}}));
}

TEST(Captions, AddShiftsReplacesAndSorts)
{
    Sequence sequence = withCaptions({{0, 10, "old a"}, {100, 110, "old b"}});
    // With the offset, "first" becomes 100-110 and takes the place of "old b"; then "overlaps
    // first", at 103-125, replaces "first" in turn. Captions in one batch therefore replace each
    // other, the later one winning.
    addCaptions(sequence,
                {{95, 105, "first"}, {98, 120, "overlaps first"}, {-50, -40, "negative"}, {7, 3, "inverted"}}, 5);
    // The offset alone moves frames: negative ones stay negative and an inverted caption stays inverted.
    EXPECT_EQ(sequence.captions, (std::vector<Caption>{{-45, -35, "negative"}, {0, 10, "old a"}, {12, 8, "inverted"},
                                                      {103, 125, "overlaps first"}}));
}

TEST(Captions, AddingNothingKeepsAnUnsortedList)
{
    Sequence sequence = withCaptions({{50, 60, "c"}, {0, 10, "a"}});
    const std::vector<Caption> before = sequence.captions;
    // An empty batch must leave the list alone entirely, without even the sorting that a real one
    // brings.
    addCaptions(sequence, {}, 0);
    EXPECT_EQ(sequence.captions, before);
}

} // namespace
} // namespace lirvo
