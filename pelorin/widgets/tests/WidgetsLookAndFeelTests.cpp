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
            const char bytes[4] = {char(p & 0xFF), char((p >> 8) & 0xFF), char((p >> 16) & 0xFF), char(p >> 24)};
            out.append(bytes, 4);
        }
    return out;
}

// The box geometry drawn again by cairo; the icon's glyph (text) is left out of the comparison.
constexpr const char* cairoJudge = R"(
import sys, math, cairo
w, h, bx, by, bw, bh, icon = map(int, sys.argv[1:8])
ours = sys.stdin.buffer.read()
surface = cairo.ImageSurface(cairo.FORMAT_ARGB32, w, h)
cr = cairo.Context(surface)
def rounded(x, y, rw, rh, r):
    r = min(r, rw / 2, rh / 2)
    cr.new_sub_path()
    cr.arc(x + rw - r, y + r, r, -math.pi / 2, 0)
    cr.arc(x + rw - r, y + rh - r, r, 0, math.pi / 2)
    cr.arc(x + r, y + rh - r, r, math.pi / 2, math.pi)
    cr.arc(x + r, y + r, r, math.pi, 3 * math.pi / 2)
    cr.close_path()
def colour(argb):
    cr.set_source_rgba(((argb >> 16) & 255) / 255, ((argb >> 8) & 255) / 255, (argb & 255) / 255, (argb >> 24) / 255)
colour(0x60000000); rounded(bx - 2, by + 2, bw + 4, bh + 4, 10); cr.fill()
colour(0xFF24262D); rounded(bx, by, bw, bh, 8); cr.fill()
colour(0xFF3D414B); cr.set_line_width(1.0); rounded(bx + 0.5, by + 0.5, bw - 1, bh - 1, 8); cr.stroke()
if icon:
    colour({1: 0xFF4F8CFF, 2: 0xFFF5A524, 3: 0xFF3CCF91}[icon])
    cr.arc(bx + 24 + 11, by + 20 + 11, 11, 0, 2 * math.pi); cr.fill()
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
        const auto result = lirvo::testing::runProcess(
            {lirvo::testing::python3(), "-c", cairoJudge, "400", "200", std::to_string(b.x), std::to_string(b.y),
             std::to_string(b.width), std::to_string(b.height), std::to_string(icon)},
            rawPixels(image));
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
    editor.setReadOnly(true);
    std::tie(inside, edge) = paintAndSample();
    EXPECT_EQ(edge.getARGB(), unfocused.getARGB()) << "read-only: the plain outline";
    editor.setEnabled(false);
    std::tie(inside, edge) = paintAndSample();
    EXPECT_EQ(edge.getARGB(), 0xFF102030u) << "disabled: no outline";
    Component::clearKeyboardFocus();
}

} // namespace
