/*
 * Checks where loadAppIcon looks and what the drawing routines produce. The search starts from the
 * running executable, so one test copies this test program into scratch folders, runs the copy
 * there and reads the line it prints. The last test compares the drawn card and logo with a stored
 * picture.
 */
#include "app/base/AppIcon.h"

#include "pelorin/core/File.h"
#include "pelorin/imageformats/ImageFileFormat.h"
#include "testsupport/GoldenImage.h"
#include "testsupport/Process.h"
#include "testsupport/ScratchFolder.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

namespace lirvo {
namespace {

using pelorin::Colour;
using pelorin::Image;

// Run in a copy of this program placed beside (or below) an icon file: reports what loadAppIcon found.
TEST(AppIcon, reportWhenRunAsACopy)
{
    if (std::getenv("LIRVO_APP_ICON_REPORT") == nullptr)
        GTEST_SKIP() << "only inside the copied program";
    const Image icon = loadAppIcon(64);
    std::printf("icon %d %d", icon.getWidth(), icon.getHeight());
    // Both points lie well inside their halves of the 64 pixel square, away from the middle, where
    // scaling blends the colours.
    if (icon.isValid())
        std::printf(" %08x %08x", icon.getPixelAt(8, 32).getARGB(), icon.getPixelAt(56, 32).getARGB());
    std::printf("\n");
}

// A 2:1 picture, red on the left and blue on the right, is found and stretched to the square.
TEST(AppIcon, foundBesideTheProgramOrInItsResourcesAndStretchedSquare)
{
    Image wide(Image::ARGB, 40, 20);
    {
        // The inner scope ends the drawing before the picture is saved.
        pelorin::Graphics g(wide);
        g.setColour(Colour(0xFFFF0000));
        g.fillRect(pelorin::Rectangle<int> {0, 0, 20, 20});
        g.setColour(Colour(0xFF0000FF));
        g.fillRect(pelorin::Rectangle<int> {20, 0, 20, 20});
    }
    struct Case {
        std::string program, icon, report;
    };
    // The first two rows are the places searched. The third shows that a resources folder beside
    // the executable is not one of them, and the empty name means that no icon is written.
    const Case cases[] {
        {"bin/lirvo", "bin/icon_1024.png", "icon 64 64 ffff0000 ff0000ff"},
        {"bin/lirvo", "resources/icon_1024.png", "icon 64 64 ffff0000 ff0000ff"},
        {"bin/lirvo", "bin/resources/icon_1024.png", "icon 0 0"},
        {"bin/lirvo", "", "icon 0 0"},
    };
    for (const Case& c : cases) {
        testing::ScratchFolder scratch;
        const auto program = scratch.path() / c.program;
        std::filesystem::create_directories(program.parent_path());
        std::filesystem::copy_file("/proc/self/exe", program);
        if (!c.icon.empty()) {
            std::filesystem::create_directories((scratch.path() / c.icon).parent_path());
            ASSERT_TRUE(pelorin::ImageFileFormat::saveFile(wide, pelorin::File((scratch.path() / c.icon).string())));
        }
        // The filter picks the reporting test and the variable keeps it from skipping itself.
        const auto result = testing::runProcess({program.string(), "--gtest_filter=AppIcon.reportWhenRunAsACopy"}, {},
                                                {"LIRVO_APP_ICON_REPORT=1"});
        ASSERT_EQ(result.exitCode, 0) << result.err;
        // The line is searched for because the test framework prints to the same output; the
        // newline makes sure that nothing follows the expected values.
        EXPECT_NE(result.out.find(c.report + "\n"), std::string::npos) << c.icon << "\n" << result.out;
    }
}

TEST(AppIcon, fallbackLogoAndCardMatchTheirGoldens)
{
    Image picture(Image::ARGB, 260, 220);
    pelorin::Graphics g(picture);
    paintCard(g, {12, 12, 236, 196}, 22.0f);
    // A null image selects the drawn logo.
    paintAppIcon(g, Image(), {46, 32, 156, 156});
    EXPECT_EQ(testing::compareWithGolden(picture, "app-icon-fallback-logo"), "");
}

} // namespace
} // namespace lirvo
