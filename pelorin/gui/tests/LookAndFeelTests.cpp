#include "pelorin/gui/Component.h"
#include "pelorin/gui/LookAndFeel.h"

#include <gtest/gtest.h>

#include <set>
#include <thread>
#include <vector>

using namespace pelorin;

namespace {

// The dark theme as written down for the designers, in table order.
const std::vector<std::pair<int, std::uint32_t>> expectedTable = {
    {0x1000100, 0xFF2A2D35}, {0x1000101, 0xFF4F8CFF}, {0x1000102, 0xFFE8E9ED}, {0x1000103, 0xFFFFFFFF},
    {0x1006501, 0xFFE8E9ED}, {0x1006502, 0xFFFFFFFF}, {0x1006503, 0xFF9AA0AB}, {0x1004010, 0xFFE8E9ED},
    {0x1004013, 0xFFFFFFFF}, {0x1004011, 0x00000000}, {0x1004012, 0xFF4F8CFF}, {0x1000280, 0x00000000},
    {0x1000281, 0xFFE8E9ED}, {0x1000282, 0x00000000}, {0x1000283, 0xFF15171B}, {0x1000284, 0xFFE8E9ED},
    {0x1000285, 0xFF4F8CFF}, {0x1000200, 0xFF15171B}, {0x1000201, 0xFFE8E9ED}, {0x1000202, 0x6E4F8CFF},
    {0x1000203, 0xFFE8E9ED}, {0x1000205, 0xFF3D414B}, {0x1000206, 0xFF4F8CFF}, {0x1000207, 0x38000000},
    {0x1001200, 0xFF2A2D35}, {0x1001300, 0xFFF2F3F5}, {0x1001310, 0xFF4F8CFF}, {0x1001311, 0xFF4F8CFF},
    {0x1001312, 0xFF3D414B}, {0x1001400, 0xFFE8E9ED}, {0x1001500, 0x00000000}, {0x1001600, 0x6E4F8CFF},
    {0x1001700, 0x00000000}, {0x1000B00, 0xFF2A2D35}, {0x1000A00, 0xFFE8E9ED}, {0x1000C00, 0xFF3D414B},
    {0x1000D00, 0xFF2A2D35}, {0x1000E00, 0xFF9AA0AB}, {0x1000F00, 0xFF4F8CFF}, {0x1000700, 0xFF24262D},
    {0x1000600, 0xFFE8E9ED}, {0x1000601, 0xFF9AA0AB}, {0x1000900, 0xFF4F8CFF}, {0x1000800, 0xFFFFFFFF},
    {0x1000300, 0x00000000}, {0x1000400, 0xFF5B606B}, {0x1000401, 0x00000000}, {0x1002800, 0xFF15171B},
    {0x1002810, 0xFF3D414B}, {0x1002820, 0xFFE8E9ED}, {0x1003800, 0xFF9AA0AB}, {0x1003810, 0xFF2A2D35},
    {0x1003820, 0xFF3D414B}, {0x1003830, 0xFF333743}, {0x1000500, 0xFF15171B}, {0x1000501, 0xFF3D414B},
    {0x1000502, 0xFF4F8CFF}, {0x1000503, 0x5A4F8CFF}, {0x1000504, 0x00000000}, {0x1000505, 0x00000000},
    {0x1005812, 0xFF3D414B}, {0x1005813, 0xFF9AA0AB}, {0x1005814, 0xFF4F8CFF}, {0x1005815, 0xFFE8E9ED},
    {0x1005800, 0xFF1B1D22}, {0x1005801, 0xFF3D414B}, {0x1005400, 0xFF3D414B}, {0x1005410, 0xFF9AA0AB},
    {0x1001900, 0xFF2A2D35}, {0x1001A00, 0xFF4F8CFF}, {0x1001B00, 0xF0303340}, {0x1001C00, 0xFFE8E9ED},
    {0x1001C10, 0xFF3D414B}, {0x1001800, 0xFF24262D}, {0x1001810, 0xFFE8E9ED}, {0x1001820, 0xFF3D414B},
    {0x1005700, 0xFF1B1D22},
};

// First in this binary, so the eight threads race for the very first construction.
TEST(LookAndFeelDefault, FirstCallsFromManyThreadsGiveOneInstanceAndADestroyedOverrideIsCleared)
{
    std::vector<LookAndFeel*> seen(8, nullptr);
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < seen.size(); ++i)
        threads.emplace_back([&seen, i] { seen[i] = &LookAndFeel::getDefaultLookAndFeel(); });
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(std::set<LookAndFeel*>(seen.begin(), seen.end()).size(), 1u);

    LookAndFeel* builtIn = seen[0];
    {
        LookAndFeel custom;
        LookAndFeel::setDefaultLookAndFeel(&custom);
        EXPECT_EQ(&LookAndFeel::getDefaultLookAndFeel(), &custom);
    }
    EXPECT_EQ(&LookAndFeel::getDefaultLookAndFeel(), builtIn);
}

TEST(LookAndFeelDefault, ProvidedDrawingStandsBelowAnOverrideKeepsTheFirstOfferAndIsForgottenWhenDestroyed)
{
    LookAndFeel* builtIn = &LookAndFeel::getDefaultLookAndFeel();
    {
        LookAndFeel provided, later, custom;
        LookAndFeel::provideDefaultDrawing(&provided);
        LookAndFeel::provideDefaultDrawing(&later);
        EXPECT_EQ(&LookAndFeel::getDefaultLookAndFeel(), &provided);
        LookAndFeel::setDefaultLookAndFeel(&custom);
        EXPECT_EQ(&LookAndFeel::getDefaultLookAndFeel(), &custom);
        LookAndFeel::setDefaultLookAndFeel(nullptr);
    }
    EXPECT_EQ(&LookAndFeel::getDefaultLookAndFeel(), builtIn);
}

TEST(LookAndFeelColours, TheDefaultTableHoldsExactlyTheThemeAndMissingIdsAreMagenta)
{
    const LookAndFeel laf;
    ASSERT_EQ(expectedTable.size(), 77u);
    EXPECT_EQ(laf.getColours().size(), 77u);
    for (const auto& [id, argb] : expectedTable)
        EXPECT_EQ(laf.findColour(id).getARGB(), argb) << std::hex << id;
    // Asked for only once a component has set it: not in the table.
    EXPECT_EQ(laf.findColour(0x1000204).getARGB(), 0xFFFF00FFu);
    EXPECT_EQ(laf.findColour(0).getARGB(), 0xFFFF00FFu);
}

TEST(LookAndFeelFonts, FontsAndMetricsFollowTheDefaultHeight)
{
    LookAndFeel laf;
    Component box20, box30;
    box20.setSize(100, 20);
    box30.setSize(100, 30);
    EXPECT_FLOAT_EQ(laf.getComboBoxFont(box20).getHeight(), 12.4f);
    EXPECT_FLOAT_EQ(laf.getComboBoxFont(box30).getHeight(), 14.5f);
    EXPECT_FLOAT_EQ(laf.getDefaultFont().getHeight(), 14.0f);
    EXPECT_EQ(laf.getDefaultFont().getStyle(), Font::plain);
    EXPECT_FLOAT_EQ(laf.getAlertWindowTitleFont().getHeight(), 17.0f);
    EXPECT_TRUE(laf.getAlertWindowTitleFont().isBold());
    EXPECT_FLOAT_EQ(laf.getAlertWindowMessageFont().getHeight(), 14.0f);
    EXPECT_EQ(laf.getAlertWindowButtonHeight(), 28);
    EXPECT_EQ(laf.getDefaultScrollbarWidth(), 10);
    // The default face's own ascent, not the 0.8 of a font without a face.
    const Font defaultFont = laf.getDefaultFont();
    ASSERT_NE(defaultFont.getTypeface(), nullptr);
    EXPECT_FLOAT_EQ(defaultFont.getAscent(), 14.0f * defaultFont.getTypeface()->getAscent());
    EXPECT_FLOAT_EQ(Font(std::shared_ptr<Typeface>(), 10.0f, Font::plain).getAscent(), 8.0f);
}

} // namespace
