#include "ui/project/tests/PanelFixture.h"

#include <gtest/gtest.h>

namespace lirvo::test {
namespace {

using Strings = std::vector<std::string>;

TEST_F(PanelTest, RowsListSequencesThenMediaEachFollowedByItsSubclips)
{
    const std::int32_t a = addMedia(MediaItem::video, 10.0);
    const std::int32_t b = addMedia(MediaItem::audio, 4.0);
    // Subclips keep the editor's order, not their ids'.
    const std::int32_t late = addSubclip(b, 1.0, 2.0, "b sub");
    const std::int32_t first = addSubclip(a, 2.0, 5.0, "a sub 1");
    const std::int32_t second = addSubclip(a, 6.0, 7.5, "a sub 2");
    editor->newSequence(); // stored as sequence 2 and made active
    EXPECT_EQ(ids(), (std::vector<std::int32_t> {-1, -2, a, first, second, b, late}));
    EXPECT_EQ(names(), (Strings {"Sequence 01", "Sequence 02  (open)", "item1", "a sub 1", "a sub 2", "item2", "b sub"}));

    const std::vector<ProjectRow> rows = panel->buildRows();
    const ProjectRow& sub = rows[3];
    EXPECT_EQ(sub.duration, 3.0);
    EXPECT_EQ(sub.codec, "subclip");
    EXPECT_EQ(sub.fps, 25.0);
    EXPECT_TRUE(sub.proxy.empty());
    EXPECT_EQ(rows[1].codec, "sequence");
    EXPECT_EQ(rows[1].width, editor->sequence.width);
}

TEST_F(PanelTest, BinsGroupTheirMembersAndCollapsedBinsHideThem)
{
    const std::int32_t a = addMedia(MediaItem::video, 10.0);
    const std::int32_t b = addMedia(MediaItem::video, 10.0);
    const std::int32_t c = addMedia(MediaItem::image, 5.0);
    const std::int32_t sub = addSubclip(a, 1.0, 2.0, "a sub");
    editor->newBin();
    editor->newBin();
    editor->moveToBin({c, -1}, "Bin 2");
    editor->moveToBin({sub}, "Bin 1");
    EXPECT_EQ(names(), (Strings {"[Bin 1]", "a sub ^", "[Bin 2]", "Sequence 01  (open) ^", "item3 ^", "item1", "item2"}));

    panel->collapsedBins.insert("Bin 2");
    EXPECT_EQ(names(), (Strings {"[Bin 1]", "a sub ^", "[Bin 2]", "item1", "item2"}));
    (void)b;
}

// A damaged file may file items under a bin the project does not list: they stay in sight, unbinned.
TEST_F(PanelTest, AnItemOfAnUnknownBinIsListedWithTheUnbinnedOnes)
{
    const std::int32_t a = addMedia(MediaItem::video, 10.0);
    editor->binItems[a] = "Lost";
    EXPECT_EQ(names(), (Strings {"Sequence 01  (open)", "item1"}));
    EXPECT_EQ(panel->buildRows().back().depth, 0);
}

TEST_F(PanelTest, ASearchListsMatchesFromEveryBinWithoutBinRows)
{
    MediaItem named;
    named.name = "Bin Interview İstanbul";
    named.path = "/media/interview.mov";
    named.duration = 10.0;
    const std::int32_t a = editor->mediaPool.insert(named);
    addMedia(MediaItem::video, 10.0);
    editor->newBin();
    editor->moveToBin({a}, "Bin 1");
    panel->collapsedBins.insert("Bin 1");
    struct Case {
        const char* search;
        Strings names;
    };
    const Case cases[] = {
        {"OPEN", {"Sequence 01  (open)"}},
        {"bin", {"Bin Interview İstanbul"}},
        // Every letter folds as the search boxes fold: a dotted capital I finds the i of "item2" too, and
        // "ı" the I of "Interview"; an i with a combining dot is another text.
        {"İ", {"Bin Interview İstanbul", "item2"}},
        {"ınt", {"Bin Interview İstanbul"}},
        {"i̇", {}},
        {"ITEM2", {"item2"}},
        {"nothing", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.search);
        panel->searchField.setText(c.search, false);
        EXPECT_EQ(names(), c.names);
    }
}

} // namespace
} // namespace lirvo::test
