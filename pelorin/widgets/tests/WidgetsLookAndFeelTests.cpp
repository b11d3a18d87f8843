/*
 * Checks what WidgetsLookAndFeel paints by looking at pixels. The alert box is drawn into an
 * image, and its bytes and geometry go to a python script that draws the same box with cairo and
 * counts the pixels that disagree. The text editor is shown in a test window and sampled while its
 * focus, read-only and enabled states change in turn, so each check there builds on the state left
 * by the one before.
 */
#include "pelorin/gui/tests/GuiHarness.h"
#include "pelorin/widgets/AlertWindow.h"
#include "pelorin/widgets/WidgetsLookAndFeel.h"
#include "testsupport/Process.h"
#include "testsupport/TestPaths.h"

#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <utility>

using namespace pelorin;
using namespace pelorin::testing;

namespace {

// Premultiplied pixels as little-endian 32-bit words, as cairo's ARGB32 keeps them.
std::string rawPixels(const Image& image)
{
    const BitmapData data = image.getBitmapData();
    std::string out;
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x) {
            const std::uint32_t p = data.getPixelARGB(x, y);
            // The lowest byte goes first, so 0xFF102030 becomes 30 20 10 FF and alpha is the
            // fourth byte, the one the script's masks read. Rows follow each other without
            // padding, which is why the script steps through this buffer by w * 4 and through
            // cairo's by its stride.
            const char bytes[4] = {char(p & 0xFF), char((p >> 8) & 0xFF), char((p >> 16) & 0xFF), char(p >> 24)};
            out.append(bytes, 4);
        }
    return out;
}

// The box geometry drawn again by cairo; the icon's glyph (text) is left out of the comparison.
constexpr const char* cairoJudge = R"(
import sys, cairo
w, h, bx, by, bw, bh, icon = map(int, sys.argv[1:8])
sys.path.insert(0, sys.argv[8])
from judge_pictures import draw_alert_box
ours = sys.stdin.buffer.read()
surface = cairo.ImageSurface(cairo.FORMAT_ARGB32, w, h)
draw_alert_box(cairo.Context(surface), bx, by, bw, bh, icon)
surface.flush()
theirs = bytes(surface.get_data())
stride = surface.get_stride()
# Inside a flat area of cairo's picture (its 5 x 5 neighbourhood all alike) the colours must agree
# within 2 levels; the edges, as masks of alpha >= 128, must lie within 2 px of each other. Antialiased
# edge pixels themselves are not compared: the renderers shade them differently.
def px(buf, x, y, row):
    return tuple(buf[y * row + x * 4: y * row + x * 4 + 4])
def glyph(x, y):
    return icon and bx + 24 + 5 <= x < bx + 24 + 17 and by + 20 + 3 <= y < by + 20 + 19
mine = [[px(ours, x, y, w * 4) for x in range(w)] for y in range(h)]
cai = [[px(theirs, x, y, stride) for x in range(w)] for y in range(h)]
misses = 0
def near(mask, x, y):
    return any(mask[yy][xx] for yy in range(max(0, y - 2), min(h, y + 3)) for xx in range(max(0, x - 2), min(w, x + 3)))
mask_a = [[mine[y][x][3] >= 128 for x in range(w)] for y in range(h)]
mask_b = [[cai[y][x][3] >= 128 for x in range(w)] for y in range(h)]
for y in range(h):
    for x in range(w):
        if glyph(x, y):
            continue
        flat = all(cai[yy][xx] == cai[y][x] for yy in range(max(0, y - 2), min(h, y + 3)) for xx in range(max(0, x - 2), min(w, x + 3)))
        bad = flat and any(abs(mine[y][x][c] - cai[y][x][c]) > 2 for c in range(4))
        bad = bad or (mask_a[y][x] and not near(mask_b, x, y)) or (mask_b[y][x] and not near(mask_a, x, y))
        if bad:
            misses += 1
            if misses <= 4:
                sys.stderr.write("%d,%d ours %s cairo %s\n" % (x, y, mine[y][x], cai[y][x]))
print(misses)
)";

TEST(AlertBoxDrawing, BoxShadowOutlineAndIconCirclesMatchCairo)
{
    WidgetsLookAndFeel lf;
    // Icon 0 makes the script's glyph test false everywhere, so the whole picture is compared; the
    // other values leave out a 12 x 16 px patch.
    for (const int icon : {0, 1, 2, 3}) {
        AlertWindow alert("", "", icon);
        alert.setLookAndFeel(&lf);
        alert.setSize(400, 200);
        Image image(Image::ARGB, 400, 200);
        {
            Graphics g(image);
            lf.drawAlertBox(g, alert, alert.getTextArea());
        }
        const Rectangle<int> b = alert.getAlertBounds();
        // The arguments are positional: seven integers from argv[1] on, then the module directory
        // in argv[8]. The 400 and 200 must match the image's size, or the script cuts the rows in
        // the wrong places.
        const auto result = lirvo::testing::runProcess(
            {lirvo::testing::python3(), "-c", cairoJudge, "400", "200", std::to_string(b.x), std::to_string(b.y),
             std::to_string(b.width), std::to_string(b.height), std::to_string(icon), WIDGETS_MODELS_DIR},
            rawPixels(image));
        // Has to stop the test on failure, because std::stoi below throws when the script printed
        // no number.
        ASSERT_EQ(result.exitCode, 0) << result.err;
        EXPECT_EQ(std::stoi(result.out), 0) << "icon " << icon << ": pixels that disagree\n" << result.err;
    }
}

TEST(TextEditorDrawing, BackgroundAndOutlineFollowTheEditorsState)
{
    WidgetsLookAndFeel lf;
    Component top;
    TextEditor editor("e");
    editor.setLookAndFeel(&lf);
    editor.setBounds(0, 0, 60, 24);
    editor.setColour(TextEditor::ColourIds::background, Colour(0xFF102030));
    top.addAndMakeVisible(editor);
    TestWindow window(top, 60, 24);
    // The editor fills the 60 x 24 window, so (30, 12) is its middle and (30, 0) the middle of its
    // top edge, away from the corners.
    const auto paintAndSample = [&] {
        editor.repaint();
        window.frame();
        return std::pair {window.image().getPixelAt(30, 12), window.image().getPixelAt(30, 0)};
    };
    auto [inside, edge] = paintAndSample();
    EXPECT_EQ(inside.getARGB(), 0xFF102030u) << "the editor's own background colour";
    EXPECT_EQ(window.image().getPixelAt(0, 0).getARGB() == 0xFF102030u, false) << "the corner is rounded";
    const Colour unfocused = edge;
    editor.grabKeyboardFocus();
    std::tie(inside, edge) = paintAndSample();
    EXPECT_NE(edge.getARGB(), unfocused.getARGB()) << "focused outline colour";
    // The test does not take the focus away first, so this shows read-only winning over focus in
    // the choice of outline.
    editor.setReadOnly(true);
    std::tie(inside, edge) = paintAndSample();
    EXPECT_EQ(edge.getARGB(), unfocused.getARGB()) << "read-only: the plain outline";
    editor.setEnabled(false);
    std::tie(inside, edge) = paintAndSample();
    EXPECT_EQ(edge.getARGB(), 0xFF102030u) << "disabled: no outline";
    // Drops the focus while the local editor still exists, so that none is carried into later
    // tests.
    Component::clearKeyboardFocus();
}

} // namespace
