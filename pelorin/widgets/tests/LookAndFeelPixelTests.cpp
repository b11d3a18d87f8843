// The default drawing's pixels against pycairo drawing the same shapes at 16 × 16 samples per pixel
// without antialiasing, box-averaged: pixels without an edge exactly (one code value for translucent
// colours), straight edges within 2 code values, curved edges within the 0.2-px flattening band.

#include "pelorin/graphics/Graphics.h"
#include "pelorin/widgets/Button.h"
#include "pelorin/widgets/ScrollBar.h"
#include "pelorin/widgets/WidgetsLookAndFeel.h"
#include "testsupport/PythonJudge.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <sstream>

using namespace pelorin;

namespace {

// One shape described twice: draw paints it with the look-and-feel, commands spells it out for the
// judge. Both start from an unfilled image, so alpha is compared as well as colour.
struct PixelCase {
    // One word without spaces, since the judge splits the header line, and free of the letters
    // bad, which the test looks for in the whole output.
    const char* name;
    // Selects the tolerance: straight shapes may differ by 2.5 in each channel, curved ones by a
    // quarter of full alpha at an edge pixel and by 1.5 % in summed alpha.
    bool curved;
    int width, height;
    // Drawing commands for the judge, one per line (see the script).
    const char* commands;
    std::function<void(Graphics&, WidgetsLookAndFeel&)> draw;
};

// Reads for each case a header line, its commands and one line of pixels, and prints one verdict
// line. A command holds a word, its numbers and a colour; an unknown word draws nothing. The
// reference is the mean of 256 samples: a rectangle that starts at 0.5 covers 8 of 16 sample
// columns in the first pixel, which gives alpha 127.5. Reference channels are premultiplied, so
// the pixels handed in have to be as well.
const char* const judge = R"(
import cairo, sys
import numpy as np
K = 0.5522848
def rrect(c, x, y, w, h, r):
    q = 1 - K
    c.move_to(x, y + r); c.curve_to(x, y + q * r, x + q * r, y, x + r, y)
    c.line_to(x + w - r, y); c.curve_to(x + w - q * r, y, x + w, y + q * r, x + w, y + r)
    c.line_to(x + w, y + h - r); c.curve_to(x + w, y + h - q * r, x + w - q * r, y + h, x + w - r, y + h)
    c.line_to(x + r, y + h); c.curve_to(x + q * r, y + h, x, y + h - q * r, x, y + h - r)
    c.close_path()
def ellipse(c, x, y, w, h):
    cx, cy, rx, ry = x + w / 2, y + h / 2, w / 2, h / 2
    c.move_to(cx, y)
    c.curve_to(cx + K * rx, y, x + w, cy - K * ry, x + w, cy)
    c.curve_to(x + w, cy + K * ry, cx + K * rx, y + h, cx, y + h)
    c.curve_to(cx - K * rx, y + h, x, cy + K * ry, x, cy)
    c.curve_to(x, cy - K * ry, cx - K * rx, y, cx, y)
    c.close_path()
def colour(c, argb):
    a = argb >> 24
    c.set_source_rgba(((argb >> 16) & 255) / 255, ((argb >> 8) & 255) / 255, (argb & 255) / 255, a / 255)
data = sys.stdin.read().split('\n')
i = 0
while i < len(data) and data[i]:
    name, curved, w, h, n = data[i].split(); w, h, n, curved = int(w), int(h), int(n), curved == '1'
    cmds = data[i + 1:i + 1 + n]
    ours = np.array([int(v, 16) for v in data[i + 1 + n].split()], dtype=np.uint32).reshape(h, w)
    i += n + 2
    S = 16
    surf = cairo.ImageSurface(cairo.FORMAT_ARGB32, w * S, h * S)
    c = cairo.Context(surf)
    c.set_antialias(cairo.ANTIALIAS_NONE)
    c.set_tolerance(0.2 * S)  # curves flattened as finely as the renderer flattens them, in device samples
    c.scale(S, S)
    for cmd in cmds:
        p = cmd.split(); op = p[0]; v = [float(t) for t in p[1:-1]]; argb = int(p[-1], 16)
        c.new_path(); colour(c, argb)
        if op == 'rrect': rrect(c, *v); c.fill()
        elif op == 'ellipse': ellipse(c, *v); c.fill()
        elif op == 'rect': c.rectangle(*v); c.fill()
        elif op == 'rrect-line':
            rrect(c, *v[:5]); c.set_line_width(v[5]); c.set_line_join(cairo.LINE_JOIN_MITER); c.set_line_cap(cairo.LINE_CAP_BUTT); c.stroke()
        elif op == 'ellipse-line':
            ellipse(c, *v[:4]); c.set_line_width(v[4]); c.stroke()
        elif op == 'poly-round':
            t = v[0]; pts = v[1:]
            c.move_to(pts[0], pts[1])
            for k in range(2, len(pts), 2): c.line_to(pts[k], pts[k + 1])
            c.set_line_width(t); c.set_line_join(cairo.LINE_JOIN_ROUND); c.set_line_cap(cairo.LINE_CAP_ROUND); c.stroke()
    big = np.frombuffer(surf.get_data(), dtype=np.uint8).reshape(h * S, surf.get_stride() // 4, 4)[:, :w * S, :].astype(np.float64)
    ref = big.reshape(h, S, w, S, 4).mean(axis=(1, 3))   # B, G, R, A premultiplied
    blocks = big.reshape(h, S, w, S, 4)
    # A pixel whose samples are all alike has no edge in it.
    solid = (blocks.max(axis=(1, 3)) == blocks.min(axis=(1, 3))).all(axis=-1)
    got = np.stack([(ours >> s) & 255 for s in (0, 8, 16, 24)], axis=-1).astype(np.float64)
    diff = np.abs(got - ref)
    problems = []
    # Interiors and empty pixels exactly, but for one code value where a translucent colour is rounded
    # the other library's way.
    if (diff[solid] > 1.5).any():
        problems.append('interior differs by %.1f' % diff[solid].max())
    if curved:
        # Both sides flatten curves into chords 0.2 px from the curve, at different places: an edge
        # pixel may differ by that band, and small round shapes lose up to about 1.5 % of their area.
        if diff[:, :, 3].max() > 0.25 * 255: problems.append('edge alpha differs by %.1f' % diff[:, :, 3].max())
        sg, sr = got[:, :, 3].sum(), ref[:, :, 3].sum()
        if abs(sg - sr) > 0.015 * sr: problems.append('summed alpha %.1f vs %.1f' % (sg, sr))
    elif diff.max() > 2 + 0.5: problems.append('edge differs by %.1f' % diff.max())
    print(name, 'ok' if not problems else 'bad ' + '; '.join(problems))
)";

const PixelCase cases[] = {
    {"square-button", false, 64, 28, "rect 0.5 0.5 59 23 FF2A2D35",
     [](Graphics& g, WidgetsLookAndFeel& lf) {
         TextButton b("b");
         b.setBounds({0, 0, 60, 24});
         // Four connected edges leave no round corner. The 60 × 24 bounds shrink by half a pixel
         // on each side, hence the rectangle 0.5 0.5 59 23.
         b.connectedEdgeFlags = 15;
         b.setToggleState(true, dontSendNotification); // no outline
         lf.drawButtonBackground(g, b, Colour(0xFF2A2D35), false, false);
     }},
    {"rounded-button-with-outline", true, 64, 28, "rrect 0.5 0.5 59 23 4 FF2A2D35\nrrect-line 0.5 0.5 59 23 4 1 FF3D414B",
     [](Graphics& g, WidgetsLookAndFeel& lf) {
         TextButton b("b");
         b.setBounds({0, 0, 60, 24});
         lf.drawButtonBackground(g, b, Colour(0xFF2A2D35), false, false);
     }},
    {"ticked-box", true, 24, 24, "rrect 3 4 16 16 3 FF4F8CFF\npoly-round 1.92 6.84 12.32 9.88 15.36 15.32 8.96 FFFFFFFF",
     [](Graphics& g, WidgetsLookAndFeel& lf) {
         Component owner;
         // The tick comes from fractions of the box: 3 + 0.24 · 16 = 6.84 and 4 + 0.52 · 16 =
         // 12.32 are its first point, 0.12 · 16 = 1.92 its thickness.
         lf.drawTickBox(g, owner, {3, 4, 16, 16}, true, true, false, false);
     }},
    {"radio-on", true, 24, 24, "ellipse 3 4 16 16 FF4F8CFF\nellipse 8.12 9.12 5.76 5.76 FFFFFFFF",
     [](Graphics& g, WidgetsLookAndFeel& lf) {
         // No caption, as the judge can't draw text. The circle is 0.7 of the height but at most
         // 16; the dot is 0.36 of it, 5.76 wide, and so starts 5.12 further in, at 8.12.
         ToggleButton b("");
         b.setBounds({0, 0, 24, 24});
         b.radioGroupId = 1;
         b.setToggleState(true, dontSendNotification);
         lf.drawToggleButton(g, b, false, false);
     }},
    {"submenu-arrow", true, 60, 24, "poly-round 1.5 41.5 7.5 46 12 41.5 16.5 FFE8E9ED",
     [](Graphics& g, WidgetsLookAndFeel& lf) {
         // Insets of 4 leave the row's right end at 56. The arrow's reference point is 12 before
         // it, at 44, which gives x = 41.5 and 46.
         lf.drawPopupMenuItem(g, {0, 0, 60, 24}, false, true, false, false, true, "", "", Colour(0));
     }},
    {"scroll-thumb", true, 12, 60, "rrect 2.5 12.5 7 25 3.5 995B606B",
     [](Graphics& g, WidgetsLookAndFeel& lf) {
         ScrollBar bar(true);
         // The thumb spans 10 to 40 and loses 2.5 on each side, so it starts at 12.5 and is 25
         // long. At rest its alpha is 0.6 of 255, which is 153 or hex 99.
         lf.drawScrollbar(g, bar, {0, 0, 12, 60}, true, 10, 30, false, false);
     }},
};

TEST(LookAndFeelPixels, ShapesMatchCairoAtSixteenSamples)
{
    WidgetsLookAndFeel lf;
    std::ostringstream in;
    int count = 0;
    for (const auto& c : cases) {
        Image image(Image::ARGB, c.width, c.height);
        {
            Graphics g(image);
            c.draw(g, lf);
        }
        std::string commands = c.commands;
        // The commands have no newline at their end, so the 1 stands for the last line: one
        // newline in the outlined button means two lines.
        const int lines = 1 + int(std::count(commands.begin(), commands.end(), '\n'));
        in << c.name << ' ' << (c.curved ? 1 : 0) << ' ' << c.width << ' ' << c.height << ' ' << lines << '\n'
           << commands << '\n';
        // Row by row, as the judge reshapes the list to height × width. The return to decimal
        // matters because the stream keeps its base, and the next header has decimal sizes.
        for (int y = 0; y < c.height; ++y)
            for (int x = 0; x < c.width; ++x)
                in << std::hex << image.getBitmapData().getPixelARGB(x, y) << std::dec << ' ';
        in << '\n';
        ++count;
    }
    const auto judged = lirvo::testing::runPython(judge, in.str());
    ASSERT_EQ(judged.exitCode, 0) << judged.err;
    // Counts the verdicts, so that a script which ended early can't pass merely because no bad was
    // printed.
    EXPECT_EQ(std::count(judged.out.begin(), judged.out.end(), '\n'), count) << judged.out;
    EXPECT_EQ(judged.out.find("bad"), std::string::npos) << judged.out;
}

} // namespace
