#include "ui/project/tests/PanelFixture.h"

#include "base/Translations.h"
#include "model/io/Translate.h"
#include "pelorin/widgets/tests/RecordingContext.h"
#include "testsupport/CutText.h"
#include "testsupport/GoldenImage.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace lirvo::test {
namespace {

// One of every kind of row: sequences plain and multi-camera, video with its subclip, audio, a still, an
// offline item, a label, a proxy, a deep HLG file, an interpreted rate, and three bins.
class PanelPaintTest : public PanelTest {
protected:
    void SetUp() override
    {
        PanelTest::SetUp();
        MediaItem hlg = probedItem(MediaItem::video, 12.0, 50.0);
        hlg.width = 3840;
        hlg.height = 2160;
        hlg.bitDepth = 10;
        hlg.transfer = "HLG";
        video = importAs("Interview take 3.mov", hlg);
        audio = importAs("Room tone.wav", MediaItem::audio, 30.0);
        still = importAs("Logo.png", MediaItem::image, 5.0);
        const std::int32_t proxied = importAs("Drone.mp4", MediaItem::video, 8.0);
        editor->mediaPool.setProxy(proxied, "/proxies/Drone.mov");
        editor->interpretFootage(proxied, 23.976);
        MediaItem gone = probedItem(MediaItem::video, 4.0);
        gone.name = "Missing.mov";
        gone.path = "/nowhere/Missing.mov";
        editor->mediaPool.insert(gone);
        addSubclip(video, 2.0, 5.5, "Best answer");
        editor->setLabel({audio}, 6);
        editor->createMulticam({video, proxied});
        editor->newBin();
        editor->newBin();
        editor->newBin();
        editor->moveToBin({still}, "Bin 1");
        editor->moveToBin({-2}, "Bin 3");
        panel->collapsedBins.insert("Bin 3");
        panel->selectedBin = "Bin 2";
        panel->dropTargetRow = 0;
        panel->selectedId = video;
        drain();
    }
    std::int32_t video = 0, audio = 0, still = 0;
};

TEST_F(PanelPaintTest, TheListViewShowsEveryKindOfRow)
{
    auto& w = show(800, 420);
    w.frame();
    EXPECT_EQ(lirvo::testing::compareWithGolden(w.image(), "ui/project/list-view"), "");
}

TEST_F(PanelPaintTest, TheIconViewShowsTilesAndTheHoverBar)
{
    auto& w = show(620, 520);
    panel->setViewMode(1);
    panel->hoverItem = video;
    panel->hoverFraction = 0.5;
    w.frame();
    EXPECT_EQ(lirvo::testing::compareWithGolden(w.image(), "ui/project/icon-view"), "");
}

// Narrower than the columns and the least name: they keep their places and run past the edge.
TEST_F(PanelPaintTest, ANarrowListKeepsItsColumns)
{
    auto& w = show(380, 300);
    w.frame();
    EXPECT_EQ(lirvo::testing::compareWithGolden(w.image(), "ui/project/list-view-narrow"), "");
}

TEST_F(PanelTest, AnEmptyProjectInvitesADrop)
{
    editor->sequences.clear();
    auto& w = show(400, 300);
    // The open sequence is always there: the empty text needs a search that finds nothing.
    panel->searchField.setText("zzz", false);
    panel->fileDragEnter({"/tmp/a.mov"}, 10, 10);
    w.frame();
    EXPECT_EQ(lirvo::testing::compareWithGolden(w.image(), "ui/project/empty-drop"), "");
}

// The panel's widths in the Editing and Color workspaces of a 1920-pixel screen, and in the Color workspace
// of a 1600-pixel one: headings, the open sequence's name and its kind are whole in both languages; where
// not every column fits beside the name, Video Info is left out rather than cut at the edge.
TEST_F(PanelTest, TheListFitsItsTextsAtTheDefaultWidths)
{
    importAs("Room tone.wav", MediaItem::audio, 3.0);
    for (const Language language : {Language::english, Language::turkish}) {
        setLanguage(language);
        for (const int width : {286, 347, 450}) {
            pelorin::Image picture(pelorin::Image::ARGB, width, 300);
            pelorin::testing::RecordingContext context(picture);
            pelorin::Graphics g(context);
            panel->setSize(width, 300);
            panel->paint(g);
            std::vector<std::string> texts;
            for (const auto& entry : context.log)
                if (entry.kind == "text")
                    texts.push_back(entry.text);
            const std::string where = std::string(languageCode(language)) + " " + std::to_string(width);
            for (const std::string& wanted : std::vector<std::string> {tr("Name"), tr("Frame Rate"), tr("Media Duration"),
                                                                       tr("Video Info"), "Room tone.wav"})
                EXPECT_EQ(std::find(texts.begin(), texts.end(), wanted) != texts.end(),
                          wanted != tr("Video Info") || width > 286)
                    << where << ": " << wanted;
            EXPECT_LE(ProjectPanelLayout::listColumns(width).right, width) << where;
            // The open sequence: its name whole, with its "(open)" mark where there is room.
            EXPECT_TRUE(std::any_of(texts.begin(), texts.end(), [&](const std::string& t) {
                return t == editor->sequence.name || t == editor->sequence.name + tr("  (open)");
            })) << where;
            // The kind label only beside a name with room for both; never over it.
            const bool kindShown = std::find(texts.begin(), texts.end(), tr("Sequence")) != texts.end();
            EXPECT_TRUE(kindShown || width < 450) << where;
            for (const std::string& text : texts)
                EXPECT_FALSE(lirvo::testing::looksCut(text)) << where << ": " << text;
        }
    }
    setLanguage(Language::english);
}

TEST_F(PanelTest, TheItemCountReadsOneItemInTheSingular)
{
    const auto countShown = [this] {
        pelorin::Image picture(pelorin::Image::ARGB, 800, 300);
        pelorin::testing::RecordingContext context(picture);
        pelorin::Graphics g(context);
        panel->setSize(800, 300);
        panel->paint(g);
        for (const auto& entry : context.log)
            if (entry.kind == "text" && entry.text.find("item") != std::string::npos)
                return entry.text;
        return std::string();
    };
    ASSERT_EQ(panel->buildRows().size(), 1u); // the open sequence
    EXPECT_EQ(countShown(), "1 item");
    importAs("Room tone.wav", MediaItem::audio, 3.0);
    EXPECT_EQ(countShown(), "2 items");
}

} // namespace
} // namespace lirvo::test
