/*
 * Checks the look-and-feel defaults: which object getDefaultLookAndFeel() returns, the colour
 * table, and the font metrics. The default is shared by the whole process, so the tests that
 * replace it do so inside a scope and end by checking that the built-in object is back. Colours
 * are compared with a data file read at run time, fonts with literal numbers.
 */
#include "pelorin/gui/Component.h"
#include "pelorin/gui/LookAndFeel.h"
#include "testsupport/TestPaths.h"

#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <string>
#include <thread>
#include <vector>

using namespace pelorin;

namespace {

// The dark theme as the designers wrote it down, kept as data beside the other test files: id and ARGB of
// each row, in table order.
std::vector<std::pair<int, std::uint32_t>> themeTable()
{
    std::vector<std::pair<int, std::uint32_t>> rows;
    std::ifstream in(lirvo::testing::testdataDir() + "/gui/theme-colours.tsv");
    for (std::string line; std::getline(in, line);) {
        if (line.empty() || line[0] == '#')
            continue;
        const std::size_t tab = line.find('\t'), second = line.find('\t', tab + 1);
        // Both columns are hexadecimal. stoul is used because an opaque ARGB such as FF000000 does
        // not fit a signed 32-bit int.
        rows.emplace_back(int(std::stoul(line.substr(0, tab), nullptr, 16)),
                          std::uint32_t(std::stoul(line.substr(tab + 1, second - tab - 1), nullptr, 16)));
    }
    return rows;
}

// First in this binary, so the eight threads race for the very first construction.
TEST(LookAndFeelDefault, FirstCallsFromManyThreadsGiveOneInstanceAndADestroyedOverrideIsCleared)
{
    // Sized before the threads start, so each thread writes its own element and the vector never
    // reallocates under them.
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
    // custom was destroyed while it was still the default, so the getter has to fall back instead
    // of returning a dangling pointer.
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
        // Null removes the override. The three locals then die in reverse order, so later goes
        // before provided, and the built-in object must be the one left.
        LookAndFeel::setDefaultLookAndFeel(nullptr);
    }
    EXPECT_EQ(&LookAndFeel::getDefaultLookAndFeel(), builtIn);
}

TEST(LookAndFeelColours, TheDefaultTableHoldsExactlyTheThemeAndMissingIdsAreMagenta)
{
    const LookAndFeel laf;
    const auto table = themeTable();
    // An unreadable file gives no rows, and the loop below would then pass without comparing
    // anything, so the count is asserted first.
    ASSERT_EQ(table.size(), 77u);
    EXPECT_EQ(laf.getColours().size(), table.size());
    for (const auto& [id, argb] : table)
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
    // The font does not grow in proportion to the box: from 20 to 30 the box is 1.5 times as high,
    // the font about 1.17 times.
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
    // The typeface gives its ascent as a fraction of the height, hence the factor of 14.
    EXPECT_FLOAT_EQ(defaultFont.getAscent(), 14.0f * defaultFont.getTypeface()->getAscent());
    EXPECT_FLOAT_EQ(Font(std::shared_ptr<Typeface>(), 10.0f, Font::plain).getAscent(), 8.0f);
}

} // namespace
