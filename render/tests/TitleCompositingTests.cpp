// A title and a shape as a new user makes them, through the CPU compositor to a PNG that PIL reads.

#include "render/CpuCompositor.h"
#include "render/GeneratedLayer.h"
#include "renderlist/TextLayout.h"
#include "render/tests/CompositorFixture.h"
#include "render/tests/LayerPictureFixture.h"

#include <gtest/gtest.h>

namespace lirvo {
namespace {

using namespace fixture;

// The box of pixels that are not black, in the top or the bottom half of a PNG.
const char* kLitBoxScript = R"(
import sys, numpy as np
from PIL import Image
p = np.asarray(Image.open(sys.argv[1]).convert('RGB')).astype(np.int64)
lit = p.max(axis=2) > 0
h = lit.shape[0] // 2
for part, top in ((lit[:h], 0), (lit[h:], h)):
    ys, xs = np.nonzero(part)
    print(xs.min(), ys.min() + top, xs.max(), ys.max() + top)
)";

class TitleCompositing : public testing::CompositorTest {};

TEST_F(TitleCompositing, BoxedShadowedTitleAndGradientShapeLandWhereLaidOut)
{
    Sequence sequence;
    sequence.width = 1280, sequence.height = 720;
    sequence.video.resize(2);
    sequence.video[0].id = 1, sequence.video[1].id = 2;

    Clip title = sequence.newClip(ClipKind::text);
    title.start = 0, title.dur = 100;
    title.text = textClip("AB\nBA", 60).text;
    title.text.bg = true, title.text.bgColour = 0xFF303030;
    title.text.stroke = 4, title.text.strokeColour = 0xFF00FF00;
    title.text.shadow = true, title.text.shadowColour = 0xFF400040; // lit over the black canvas
    title.effects[0].params[1].value = -180; // Position Y: the top half
    title.effects.push_back(makeEffect(EffectType::dropShadow));
    title.effects.back().params[0].value = 0xFF800000;
    title.effects.push_back(makeEffect(EffectType::outerGlow));
    sequence.video[1].clips.push_back(title);

    Clip shape = sequence.newClip(ClipKind::shape);
    shape.start = 0, shape.dur = 100;
    shape.shape.type = ShapeType::roundedRectangle;
    shape.shape.w = 300, shape.shape.h = 120, shape.shape.corner = 30;
    shape.effects[0].params[1].value = 200; // the bottom half
    shape.effects.push_back(makeEffect(EffectType::gradientFill));
    sequence.video[0].clips.push_back(shape);

    CpuCompositor compositor(pool);
    const int W = 640, H = 360;
    const double scale = double(W) / sequence.width;
    const pelorin::Image frame = compositor.render(sequence, 10, W, H, FrameRequest{});
    ASSERT_TRUE(frame.isValid());
    const auto lit = judgePicture(frame, kLitBoxScript);
    ASSERT_EQ(lit.size(), 8u);

    // The title: its own picture's visible box, moved by the position.
    const AlphaBox own = alphaBox(renderGeneratedLayer(title, W, H, scale, 10));
    const double dy = -180 * scale;
    EXPECT_NEAR(lit[0], own.x0, 2);
    EXPECT_NEAR(lit[1], own.y0 + dy, 2);
    EXPECT_NEAR(lit[2], own.x1, 2);
    EXPECT_NEAR(lit[3], own.y1 + dy, 2);
    const auto bounds = textShapeBounds(title);
    EXPECT_LE(lit[0], W / 2 + bounds.x * scale) << "the box and outline inside the lit area";
    EXPECT_GE(lit[2] + 1, W / 2 + bounds.getRight() * scale);

    // The shape: exactly its bounds, moved.
    const auto s = textShapeBounds(shape);
    EXPECT_NEAR(lit[4], W / 2 + s.x * scale, 2);
    EXPECT_NEAR(lit[5], H / 2 + (200 + s.y) * scale, 2);
    EXPECT_NEAR(lit[6] + 1, W / 2 + s.getRight() * scale, 2);
    EXPECT_NEAR(lit[7] + 1, H / 2 + (200 + s.getBottom()) * scale, 2);
}

} // namespace
} // namespace lirvo
