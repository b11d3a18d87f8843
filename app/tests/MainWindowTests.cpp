// Where the main window goes on the work area.

#include "app/MainWindow.h"

#include <gtest/gtest.h>

namespace lirvo {
namespace {

using Bounds = pelorin::Rectangle<int>;

// Runs saved window bounds and work areas from a table through one static placement call and
// compares the four resulting numbers with the expected ones.
TEST(MainWindowPlacement, TheTitleBarStaysOnTheWorkArea)
{
    struct Case {
        const char* name;
        Bounds bounds, area, expected;
    };
    // Rows read x, y, width, height. Bounds saved at 1500, 900 on a 1920 x 1080 area move back to
    // 1920 - 1000 = 920 and 1080 - 640 = 440. Width is cut to the area but height is not, so 640
    // stays on a 480 high screen and the bottom hangs off.
    const Case cases[] = {
        {"centred on a large area: unchanged", {460, 220, 1000, 640}, {0, 0, 1920, 1040}, {460, 220, 1000, 640}},
        {"a 640 x 480 screen: the top-left corner, as wide as the area", {-180, -80, 1000, 640}, {0, 0, 640, 480},
         {0, 0, 640, 640}},
        {"a panel on the left and at the top", {0, 0, 1000, 640}, {48, 28, 1872, 1052}, {48, 28, 1000, 640}},
        {"saved past the right and bottom edges", {1500, 900, 1000, 640}, {0, 0, 1920, 1080}, {920, 440, 1000, 640}},
        {"taller than the area: the top stays on it", {0, 300, 1000, 640}, {0, 0, 1024, 600}, {0, 0, 1000, 640}},
        {"saved on a second monitor to the left", {-1800, 100, 1200, 800}, {-1920, 0, 1920, 1080},
         {-1800, 100, 1200, 800}},
        {"no work area known", {-180, -80, 1000, 640}, {0, 0, 0, 0}, {-180, -80, 1000, 640}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Bounds placed = MainWindow::placedOnWorkArea(c.bounds, c.area);
        EXPECT_EQ(placed.x, c.expected.x);
        EXPECT_EQ(placed.y, c.expected.y);
        EXPECT_EQ(placed.width, c.expected.width);
        EXPECT_EQ(placed.height, c.expected.height);
    }
}

} // namespace
} // namespace lirvo
