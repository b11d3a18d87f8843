#pragma once

// The "box" face that fontTools builds at test time (testdata/fonts/make_box_font.py), and named faces for
// catalogue folders, built table by table.

#include "pelorin/graphics/Typeface.h"
#include "pelorin/graphics/tests/FontFixture.h"
#include "testsupport/Process.h"
#include "testsupport/ScratchFolder.h"
#include "testsupport/TestPaths.h"

#include <gtest/gtest.h>

#include <string>

namespace pelorin::fixture {

// The path of the box face built once per process; empty when fontTools failed (the test then fails).
inline std::string boxFontPath(bool italic = false)
{
    static lirvo::testing::ScratchFolder folder;
    const auto build = [](bool slanted) {
        const std::string out = (folder.path() / (slanted ? "box-italic.ttf" : "box.ttf")).string();
        std::vector<std::string> argv{lirvo::testing::python3(), lirvo::testing::testdataDir() + "/fonts/make_box_font.py", out};
        if (slanted)
            argv.push_back("--italic");
        const auto result = lirvo::testing::runProcess(argv);
        EXPECT_EQ(result.exitCode, 0) << result.err;
        return result.exitCode == 0 ? out : std::string();
    };
    static const std::string upright = build(false), slanted = build(true);
    return italic ? slanted : upright;
}

inline std::shared_ptr<Typeface> boxTypeface(bool italic = false)
{
    static const auto upright = Typeface::loadFromFile(boxFontPath(false), 0);
    static const auto slanted = Typeface::loadFromFile(boxFontPath(true), 0);
    return italic ? slanted : upright;
}

// The box face's advance of a code point, in font heights.
inline float boxAdvance(std::uint32_t c) { return 0.45f + 0.05f * float(c % 7); }

// A face the catalogue lists: named, with a weight and italic bit, square glyphs for `ranges` of code points.
struct FaceRecipe {
    std::string family;
    std::string style = "Regular";
    unsigned weight = 400;
    bool italic = false;
    std::vector<std::array<std::uint32_t, 3>> ranges{{0x41, 0x5A, 1}};
    unsigned os2Length = 78;
};

inline Bytes namedFace(const FaceRecipe& recipe)
{
    auto tables = minimalTables(64);
    tables["name"] = nameTable({{3, 1, 0x0409, 1, utf16(std::u16string(recipe.family.begin(), recipe.family.end()))},
                                {3, 1, 0x0409, 2, utf16(std::u16string(recipe.style.begin(), recipe.style.end()))}});
    tables["OS/2"] = os2(recipe.os2Length, recipe.weight, recipe.italic ? 1 : 0x40);
    tables["cmap"] = cmapRanges(recipe.ranges);
    return sfnt(tables);
}

inline std::string asText(const Bytes& b) { return std::string(b.begin(), b.end()); }

} // namespace pelorin::fixture
