/*
 * Checks the mask model without comparing any pixels: how an effect's parameters become a
 * MaskState, and how that state becomes a transform, an outline and a cache key. The second part
 * concerns chains, where an attached mask has to find the effect above it that it limits. Expected
 * values are worked out by hand and often listed in tables, so a new case is usually one more row.
 * Small helpers turn index and value pairs, or a string of letters, into the effects under test.
 */
#include "model/catalogue/EffectCatalogue.h"
#include "render/Mask.h"
#include "render/MaskCompositing.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <random>

namespace lirvo {
namespace {

// Sets static values by parameter index and leaves the others at their catalogue values. The index
// is not checked, so it must lie within the mask's parameter list.
Effect maskWith(std::initializer_list<std::pair<std::size_t, double>> values)
{
    Effect e = makeEffect(EffectType::mask);
    for (const auto& [index, value] : values)
        e.params[index].value = value;
    return e;
}

TEST(MaskModel, ShapeRoundsHalvesAwayFromZeroAndAnythingElseIsAnEllipse)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // 0.5 becomes 1 and 2.5 becomes 3, where rounding halves to even would give 0 and 2. After
    // rounding, only 1 and 2 name another shape. NaN and 1e300 do not fit an integer, and
    // converting them unchecked would be undefined behaviour.
    const struct {
        double value;
        MaskShape shape;
    } cases[] = {{0, MaskShape::Ellipse},   {1.4, MaskShape::Rectangle}, {1.5, MaskShape::Bezier},
                 {2.4, MaskShape::Bezier},  {2.5, MaskShape::Ellipse},   {3, MaskShape::Ellipse},
                 {-1, MaskShape::Ellipse},  {0.5, MaskShape::Rectangle}, {nan, MaskShape::Ellipse},
                 {1e300, MaskShape::Ellipse}, {-1e300, MaskShape::Ellipse}};
    for (const auto& c : cases)
        EXPECT_EQ(evaluateMask(maskWith({{maskparam::shape, c.value}}), 0).shape, c.shape) << c.value;
}

TEST(MaskModel, MissingParametersKeepTheirDefaultsAndNothingIsClamped)
{
    Effect nine = maskWith({{maskparam::width, 50}, {maskparam::rotation, 7}});
    // Nine parameters still include the rotation but no longer the scale and opacity, which must
    // then read as 100 instead of being looked up past the end.
    nine.params.resize(9);
    const MaskState s = evaluateMask(nine, 0);
    EXPECT_EQ(s.width, 50);
    EXPECT_EQ(s.rotation, 7);
    EXPECT_EQ(s.scale, 100);
    EXPECT_EQ(s.opacity, 100);

    Effect none = makeEffect(EffectType::mask);
    none.params.clear();
    const MaskState d = evaluateMask(none, 0);
    EXPECT_EQ(d.width, 600);
    EXPECT_EQ(d.height, 400);
    EXPECT_EQ(d.feather, 40);
    EXPECT_FALSE(d.inverted);
    EXPECT_TRUE(d.path.closed);

    // Evaluation passes odd values through as they are. Holding them to a drawable range is left
    // to the later steps, as the test on huge geometry shows for the outline.
    const MaskState wild = evaluateMask(maskWith({{maskparam::width, 1e300}, {maskparam::opacity, 150}}), 0);
    EXPECT_EQ(wild.width, 1e300);
    EXPECT_EQ(wild.opacity, 150);
}

TEST(MaskModel, KeyedInvertedSwitchesWhereTheValueReachesAHalf)
{
    Effect e = makeEffect(EffectType::mask);
    // The value rises by 0.1 a frame: 0.4 at frame 4 is still off, 0.5 at frame 5 is on, and after
    // the last key it stays at 1.
    e.params[maskparam::inverted].keys = {{0, 0.0}, {10, 1.0}};
    EXPECT_FALSE(evaluateMask(e, 4).inverted);
    EXPECT_TRUE(evaluateMask(e, 5).inverted);
    EXPECT_TRUE(evaluateMask(e, 20).inverted);
}

TEST(MaskModel, OnlyABezierReadsItsPathFromTheData)
{
    MaskPath path;
    path.points = {{1, 2, 0, 0, 0, 0}, {3, 4, 0, 0, 0, 0}, {5, 6, 0, 0, 0, 0}};
    path.closed = false;
    Effect e = maskWith({{maskparam::shape, 2}});
    e.data = path.encode();
    EXPECT_EQ(evaluateMask(e, 0).path, path);
    // The effect still carries the path data at this point, and only the shape decides that it is
    // ignored.
    e.params[maskparam::shape].value = 0;
    EXPECT_TRUE(evaluateMask(e, 0).path.points.empty());
}

TEST(MaskModel, TransformScalesRotatesClockwiseAndMovesToTheCentre)
{
    MaskState s;
    s.centreX = 30;
    s.centreY = -20;
    s.rotation = 90;
    // With y pointing down, a clockwise quarter turn takes (10, 0) to (0, 10), and the centre (30,
    // -20) then moves it to (30, -10). The comparison allows a small error because the cosine of
    // 90 degrees is not exactly 0 in floating point.
    float x = 10, y = 0;
    maskTransform(s).transformPoint(x, y);
    EXPECT_NEAR(x, 30, 1e-5);
    EXPECT_NEAR(y, -10, 1e-5);

    // A scale of zero or less collapses every point onto the centre, so a negative scale does not
    // mirror the mask.
    for (const double scale : {0.0, -50.0}) {
        s.scale = scale;
        // transformPoint overwrites its arguments, so each pass needs a new starting point away
        // from the centre.
        x = 123;
        y = -45;
        maskTransform(s).transformPoint(x, y);
        EXPECT_EQ(x, 30) << scale;
        EXPECT_EQ(y, -20) << scale;
    }
}

// The outline's element kinds in order, as letters: m move, l line, c cubic, z close.
std::string kinds(const pelorin::Path& p)
{
    // The element type indexes the string directly, which relies on the types being numbered from
    // 0 in the order move, line, quadratic, cubic, close.
    std::string s;
    for (const auto& e : p.getElements())
        s += "mlqcz"[e.type];
    return s;
}

TEST(MaskModel, BezierSegmentsAreStraightOnlyBetweenTwoCorners)
{
    // A point holds its position, then its in-tangent and its out-tangent, both as offsets from
    // that position. A corner has both at zero.
    const MaskPoint a{0, 0, 0, 0, 0, 0}, b{10, 0, 0, 0, 0, 0}, c{10, 10, 0, 0, 0, 0};
    const MaskPoint inOnly{0, 0, -3, 2, 0, 0}, smooth{10, 10, -2, -2, 2, 2};
    const struct {
        std::vector<MaskPoint> points;
        bool closed;
        std::string kinds;
    } cases[] = {
        {{}, true, ""},
        {{a}, true, ""},
        {{a, b}, true, "ml"},       // two points get no closing segment
        {{a, b}, false, "ml"},
        {{a, b, c}, true, "mlllz"}, // a triangle closed by a line
        {{a, b, c}, false, "mll"},
        {{a, b, smooth}, true, "mlccz"},
        {{inOnly, b}, false, "mc"}, // a tangent on either end makes the segment a cubic
    };
    // Closing a path of three or more points draws a real segment back to the first point before
    // the close element, hence three lines for the triangle. A single point gives no outline at
    // all.
    for (const auto& t : cases) {
        MaskState s;
        s.shape = MaskShape::Bezier;
        s.path.points = t.points;
        s.path.closed = t.closed;
        const pelorin::Path outline = maskOutline(s);
        EXPECT_EQ(kinds(outline), t.kinds) << t.points.size() << " " << t.closed;
    }

    // The in-tangent of the first point is not on its first segment: that cubic is the straight line.
    MaskState s;
    s.shape = MaskShape::Bezier;
    s.path.points = {inOnly, b};
    s.path.closed = false;
    const pelorin::Path line = maskOutline(s);
    const auto& e = line.getElements();
    // A move and one cubic are expected. The size has to hold before the second element is read.
    ASSERT_EQ(e.size(), 2u);
    // The control points are the first point plus its out-tangent and the second plus its
    // in-tangent, (0, 0) and (10, 0). Had the in-tangent (-3, 2) been used, it would show up here.
    EXPECT_EQ(e[1].x1, 0);
    EXPECT_EQ(e[1].y1, 0);
    EXPECT_EQ(e[1].x2, 10);
    EXPECT_EQ(e[1].y2, 0);
}

TEST(MaskModel, EllipseAndRectangleOutlinesSpanTheirSizeAboutTheCentre)
{
    for (const MaskShape shape : {MaskShape::Ellipse, MaskShape::Rectangle}) {
        MaskState s;
        s.shape = shape;
        s.centreX = 100;
        s.width = 60;
        s.height = 40;
        // Half scale turns 60 by 40 into 30 by 20. Around the centre (100, 0) the box then starts
        // at x = 100 - 15 = 85 and y = -10.
        s.scale = 50;
        const auto b = maskOutline(s).getBounds();
        EXPECT_NEAR(b.x, 85, 0.01);
        EXPECT_NEAR(b.y, -10, 0.01);
        EXPECT_NEAR(b.width, 30, 0.01);
        EXPECT_NEAR(b.height, 20, 0.01);
    }
}

TEST(MaskModel, HugeOrNonFiniteGeometryBuildsAnOutlineWithoutOverflow)
{
    const double inf = std::numeric_limits<double>::infinity(), nan = std::numeric_limits<double>::quiet_NaN();
    for (const double v : {1e300, -1e300, inf, nan}) {
        for (const MaskShape shape : {MaskShape::Ellipse, MaskShape::Rectangle}) {
            SCOPED_TRACE(v);
            MaskState s;
            s.shape = shape;
            s.width = v;
            s.centreX = v;
            s.rotation = v;
            s.scale = v;
            const pelorin::AffineTransform t = maskTransform(s);
            // Floats end near 3.4e38, so a value such as 1e300 has to be limited before it is
            // narrowed into the matrix.
            for (const float m : {t.mat00, t.mat01, t.mat02, t.mat10, t.mat11, t.mat12})
                EXPECT_TRUE(std::isfinite(m)) << m;
            // Lengths and the scale are each held to 1e9 units, so no point lies further out than their product.
            const pelorin::Rectangle<float> box = maskOutline(s).getBounds();
            // The far edges are sums, so they are checked as well as the corner and the size they
            // come from.
            for (const float edge : {box.x, box.y, box.x + box.width, box.y + box.height}) {
                EXPECT_TRUE(std::isfinite(edge)) << edge;
                EXPECT_LE(std::abs(edge), 2e18f) << edge;
            }
        }
    }
}

TEST(MaskModel, RandomPathsSurviveEncodeAndDecode)
{
    std::mt19937 random(37);
    std::uniform_real_distribution<float> value(-5000, 5000);
    for (int trial = 0; trial < 50; ++trial) {
        MaskPath path;
        path.closed = trial % 2 == 0;
        // The count runs from 0 to 39, so empty paths can occur too. Equality is exact because the
        // data holds the same floats as the points.
        const int n = int(random() % 40);
        for (int i = 0; i < n; ++i)
            path.points.push_back({value(random), value(random), value(random), value(random), value(random), value(random)});
        EXPECT_EQ(MaskPath::decode(path.encode()), path);
    }
}

// Effects of a chain by a letter each: B blur (on), b blur (off), T Tintara Color, D Drop Shadow,
// K Track Matte Key, C clip mask, A attached mask, a attached mask switched off.
Clip chain(std::string_view letters)
{
    // A letter's position in the string is the effect's index in the clip, which the tables below
    // count on.
    Clip clip;
    for (const char l : letters) {
        Effect e;
        switch (l) {
        case 'B':
        case 'b': e = makeEffect(EffectType::gaussianBlur); break;
        case 'T': e = makeEffect(EffectType::tintaraColor); break;
        case 'D': e = makeEffect(EffectType::dropShadow); break;
        case 'K': e = makeEffect(EffectType::trackMatteKey); break;
        // C, A and a all land here, and so does any letter not listed above.
        default: e = makeEffect(EffectType::mask); break;
        }
        if (l == 'A' || l == 'a')
            e.params[maskparam::applyTo].value = 1;
        e.on = l != 'b' && l != 'a';
        clip.effects.push_back(e);
    }
    return clip;
}

TEST(MaskCompositing, AttachedMasksJoinTheGroupOfTheEffectAboveThem)
{
    using G = MaskedEffectGroup;
    // A group is an effect's index followed by the indices of the masks attached to it, counted
    // over the whole chain with switched-off effects included. A clip mask is a step of its own
    // and can be limited: in "TCA" the attached mask goes to C at 1, not to T at 0. Drop Shadow
    // and Track Matte Key form no group, and a mask attached below them is dropped with them.
    const struct {
        const char* chain;
        std::vector<G> groups;
    } cases[] = {
        {"BAA", {{0, {1, 2}}}},
        {"AB", {{1, {}}}},
        {"bA", {}},
        {"TCA", {{0, {}}, {1, {2}}}},
        {"DA", {}},
        {"KA", {}},
        {"BaA", {{0, {2}}}},     // an off mask between is passed over, the later one still finds the blur
        {"BAaA", {{0, {1, 3}}}},
        {"C", {{0, {}}}},
        {"BT", {{0, {}}, {1, {}}}},
        {"", {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(maskedEffectGroups(chain(c.chain)), c.groups) << c.chain;
}

TEST(MaskCompositing, AttachedMaskTargetNamesTheEffectItWouldLimit)
{
    // The answer is the index of the limited effect, or -1 when there is none. The rows agree with
    // the groups above, and an index outside the chain, such as 5 or -1 for "BA", also gives -1.
    const struct {
        const char* chain;
        int mask;
        int target;
    } cases[] = {{"BAA", 1, 0}, {"BAA", 2, 0}, {"AB", 0, -1}, {"DA", 1, -1}, {"bA", 1, -1}, {"TCA", 2, 1},
                 {"BaA", 2, 0}, {"BA", 5, -1}, {"BA", -1, -1}};
    for (const auto& c : cases)
        EXPECT_EQ(attachedMaskTarget(chain(c.chain), c.mask), c.target) << c.chain << " " << c.mask;
}

// Every field and every number of the path takes part: one change anywhere makes another key.
TEST(MaskModel, StateKeyChangesWithEveryFieldAndPathValue)
{
    // The base must differ from the value each change sets. It is an open bezier, for example, so
    // that "closed" and "shape" really alter it.
    MaskState base;
    base.shape = MaskShape::Bezier;
    base.path.points = {{1, 2, 3, 4, 5, 6}, {7, 8, 0, 0, 0, 0}};
    base.path.closed = false;
    const std::string key = maskStateKey(base, 640, 360, 1.0);
    // Equal input has to give an equal key first, or the inequalities below would prove nothing.
    EXPECT_EQ(key, maskStateKey(base, 640, 360, 1.0));
    std::vector<std::pair<const char*, std::function<void(MaskState&)>>> changes = {
        {"shape", [](MaskState& s) { s.shape = MaskShape::Rectangle; }},
        {"centre x", [](MaskState& s) { s.centreX = 0.5; }},
        {"centre y", [](MaskState& s) { s.centreY = -1; }},
        {"width", [](MaskState& s) { s.width = 601; }},
        {"height", [](MaskState& s) { s.height = 1e-9; }},
        {"feather", [](MaskState& s) { s.feather = 41; }},
        {"expansion", [](MaskState& s) { s.expansion = 1; }},
        {"rotation", [](MaskState& s) { s.rotation = 0.1; }},
        {"scale", [](MaskState& s) { s.scale = 99.9; }},
        {"opacity", [](MaskState& s) { s.opacity = 50; }},
        {"inverted", [](MaskState& s) { s.inverted = true; }},
        {"closed", [](MaskState& s) { s.path.closed = true; }},
        {"point added", [](MaskState& s) { s.path.points.push_back({}); }},
        {"point removed", [](MaskState& s) { s.path.points.pop_back(); }},
    };
    for (int field = 0; field < 6; ++field)
        for (int point = 0; point < 2; ++point)
            changes.emplace_back("path value", [field, point](MaskState& s) {
                // The array of addresses lets a number choose the field, giving 6 x 2 = 12 further
                // changes. The lambda captures field and point by value because it runs only after
                // both loops have ended.
                float* values[] = {&s.path.points[point].x,   &s.path.points[point].y,    &s.path.points[point].inX,
                                   &s.path.points[point].inY, &s.path.points[point].outX, &s.path.points[point].outY};
                *values[field] += 0.25f;
            });
    for (const auto& [name, change] : changes) {
        // Each change starts from a fresh copy, so a key that ignores one field cannot hide behind
        // an earlier change.
        MaskState changed = base;
        change(changed);
        EXPECT_NE(maskStateKey(changed, 640, 360, 1.0), key) << name;
    }
    // The same mask drawn at another width, height or scale is another picture, so these three
    // belong to the key too.
    EXPECT_NE(maskStateKey(base, 641, 360, 1.0), key);
    EXPECT_NE(maskStateKey(base, 640, 361, 1.0), key);
    EXPECT_NE(maskStateKey(base, 640, 360, 2.0), key);
}

} // namespace
} // namespace lirvo
