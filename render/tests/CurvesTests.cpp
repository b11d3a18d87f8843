/*
 * Feeds random and hand-made curves through curveValueAt, curvesTable and CurveSet and checks the
 * numbers that come out. The random tests draw from randomCurve with fixed seeds, so a failing
 * round comes back on the next run. One compares whole tables with a numpy script fed through
 * stdin; the other asks for properties, a rising curve that passes through its points. The
 * hand-made cases pin the edges: input outside the points, steps, empty curves, malformed encoded
 * data and the order in which channel and master curves apply.
 */
#include "render/Curves.h"

#include "model/catalogue/EffectCatalogue.h"
#include "render/tests/ColourTestHelpers.h"
#include "testsupport/Process.h"
#include "testsupport/TestPaths.h"

#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <limits>
#include <random>
#include <string>

namespace lirvo {
namespace {

// The evaluation written out in float32 numpy, independently of our code.
constexpr const char* kCurveScript = R"(
import sys, numpy as np
f = np.float32
def value_at(xs, ys, x):
    n = len(xs)
    if n == 0: return x
    if x <= xs[0]: return ys[0]
    if x >= xs[-1]: return ys[-1]
    s = [f((ys[k+1]-ys[k]) / max(f(xs[k+1]-xs[k]), f(1e-6))) for k in range(n-1)]
    m = [f(0)]*n
    m[0] = s[0]; m[n-1] = s[n-2]
    for k in range(1, n-1):
        m[k] = f((s[k-1]+s[k])/f(2)) if s[k-1]*s[k] > 0 else f(0)
    for k in range(n-1):
        if abs(s[k]) < f(1e-9):
            m[k] = f(0); m[k+1] = f(0)
        else:
            a = f(m[k]/s[k]); b = f(m[k+1]/s[k]); q = f(a*a+b*b)
            if q > 9:
                r = f(f(3)/np.sqrt(q)); m[k] = f(r*a*s[k]); m[k+1] = f(r*b*s[k])
    i = n-2
    for j in range(n-1):
        if x <= xs[j+1]: i = j; break
    h = max(f(xs[i+1]-xs[i]), f(1e-6)); t = f((x-xs[i])/h)
    v = (f(2)*t**3 - f(3)*t*t + f(1))*ys[i] + (t**3 - f(2)*t*t + t)*h*m[i] + (f(3)*t*t - f(2)*t**3)*ys[i+1] + (t**3 - t*t)*h*m[i+1]
    return min(max(f(v), f(0)), f(1))
out = []
for line in sys.stdin:
    v = [f(float(t)) for t in line.split()]
    n = int(v[0]); xs = v[1:1+2*n:2]; ys = v[2:2+2*n:2]
    out.append(' '.join(repr(float(value_at(xs, ys, f(i)/f(255)))) for i in range(256)))
print('\n'.join(out))
)";

// Gives 2 to 16 points with both coordinates in 0..1, ordered by x and then y. The generator is
// taken by reference, so successive calls carry on its sequence and give different curves.
Curve randomCurve(std::mt19937& rng)
{
    std::uniform_int_distribution<int> count(2, 16);
    std::uniform_real_distribution<float> level(0.0f, 1.0f);
    Curve curve;
    const int n = count(rng);
    for (int k = 0; k < n; ++k)
        curve.push_back({level(rng), level(rng)});
    // Equal x and flat runs are where the interval floor and the tangent limiting matter.
    if (n > 3) {
        // Done before the sort, which then puts the two points of equal x side by side, the lower
        // y first.
        curve[1].x = curve[2].x;
        curve[3].y = curve[0].y;
    }
    // The evaluation looks for the interval by walking the points in x order, so an unsorted curve
    // would make both sides meaningless.
    std::sort(curve.begin(), curve.end(),
              [](const CurvePoint& a, const CurvePoint& b) { return a.x < b.x || (a.x == b.x && a.y < b.y); });
    return curve;
}

TEST(CurvesTest, TablesMatchAnIndependentFloat32Evaluation)
{
    std::mt19937 rng(7);
    std::vector<Curve> curves;
    std::string input;
    for (int c = 0; c < 60; ++c) {
        curves.push_back(randomCurve(rng));
        // One line per curve: the count, then x and y in turn. For two points that is "2 x0 y0 x1
        // y1", which the script splits with a stride of 2.
        input += std::to_string(curves.back().size());
        for (const CurvePoint& p : curves.back())
            input += " " + colourtest::numberText(p.x) + " " + colourtest::numberText(p.y);
        input += "\n";
    }
    // All 60 curves go to a single Python process, so the interpreter and numpy start once.
    const auto result = testing::runProcess({testing::python3(), "-c", kCurveScript}, input);
    ASSERT_EQ(result.exitCode, 0) << result.err;
    const std::vector<double> expected = colourtest::parseNumbers(result.out);
    // 60 curves of 256 levels make 15360 numbers. A short output must stop the test here, before
    // the loop indexes past the end.
    ASSERT_EQ(expected.size(), curves.size() * 256);
    for (std::size_t c = 0; c < curves.size(); ++c) {
        CurveSet set;
        // Only red is replaced. The master stays the identity, so the first 256 table entries are
        // the red curve alone.
        set.red = curves[c];
        const CurvesTable table = curvesTable(set);
        for (int i = 0; i < 256; ++i)
            ASSERT_NEAR(table[std::size_t(i)], expected[c * 256 + std::size_t(i)], 1e-6) << "curve " << c << " level " << i;
    }
}

TEST(CurvesTest, MonotonePointsGiveAMonotoneTableThroughEveryPoint)
{
    std::mt19937 rng(11);
    for (int round = 0; round < 200; ++round) {
        Curve curve = randomCurve(rng);
        std::vector<float> ys;
        for (const CurvePoint& p : curve)
            ys.push_back(p.y);
        // The x values are already in order; sorting the y values separately and handing them back
        // in that order makes the points rise in both directions.
        std::sort(ys.begin(), ys.end());
        for (std::size_t k = 0; k < curve.size(); ++k)
            curve[k].y = ys[k];
        // Lies below the whole 0..1 range, so the first sample passes and each later one is held
        // against the sample before it, with 1e-6 of slack for rounding.
        float previous = -1.0f;
        for (int i = 0; i <= 1000; ++i) {
            const float v = curveValueAt(curve, static_cast<float>(i) / 1000.0f);
            ASSERT_GE(v, previous - 1e-6f) << "round " << round << " at " << i;
            previous = v;
        }
        // Only inner points are visited, since the test below reads a neighbour on each side. A
        // curve of two points has none.
        for (std::size_t k = 1; k + 1 < curve.size(); ++k) {
            // A point sharing its x with a neighbour is passed over by the step there.
            if (curve[k + 1].x - curve[k].x > 1e-4f && curve[k].x - curve[k - 1].x > 1e-4f) {
                EXPECT_NEAR(curveValueAt(curve, curve[k].x), curve[k].y, 1e-5f);
            }
        }
    }
}

TEST(CurvesTest, EvaluationEdges)
{
    const Curve bend{{0.0f, 0.0f}, {0.5f, 0.8f}, {1.0f, 1.0f}};
    EXPECT_FLOAT_EQ(curveValueAt(bend, 0.5f), 0.8f);
    EXPECT_FLOAT_EQ(curveValueAt(bend, -0.3f), 0.0f);
    EXPECT_FLOAT_EQ(curveValueAt(bend, 1.7f), 1.0f);
    // The first interval has slope 0, so both its tangents must be 0 as well. A tangent averaged
    // with the next slope of 1.6 would bend the curve away from 0.2 before x reaches 0.5.
    const Curve flat{{0.0f, 0.2f}, {0.5f, 0.2f}, {1.0f, 1.0f}};
    for (int i = 0; i <= 50; ++i)
        EXPECT_FLOAT_EQ(curveValueAt(flat, static_cast<float>(i) / 100.0f), 0.2f) << i;
    // The sample lies just right of the shared x, beside an interval of zero width. Dividing by
    // that width would give an infinity or NaN; the test asks only for a finite value.
    const Curve step{{0.0f, 0.0f}, {0.5f, 0.2f}, {0.5f, 0.7f}, {1.0f, 1.0f}};
    const float atStep = curveValueAt(step, 0.5000001f);
    EXPECT_TRUE(std::isfinite(atStep));
    // Without points the input comes back unchanged.
    EXPECT_FLOAT_EQ(curveValueAt({}, 0.3f), 0.3f);
    EXPECT_FLOAT_EQ(curveValueAt(bend, std::numeric_limits<float>::quiet_NaN()), 0.0f);
}

TEST(CurveSetTest, DecodeTable)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    // Four curves one after another, each a count followed by its x, y pairs. The identity has two
    // points per curve, so the counts sit at 0, 5, 10 and 15 and the whole is 4 * 5 = 20 floats.
    const std::vector<float> identity = CurveSet().encode();
    struct Case {
        const char* name;
        std::vector<float> data;
        bool identity;
    };
    std::vector<float> tooLong = identity;
    tooLong[15] = 3; // the blue curve claims more points than follow
    std::vector<float> countNan = identity;
    countNan[5] = nan;
    std::vector<float> countInf = identity;
    countInf[0] = inf;
    std::vector<float> countHuge = identity;
    // No integer type can be assumed to hold 1e30, and converting an out-of-range float is
    // undefined, so the count has to be judged while it is still a float.
    countHuge[10] = 1e30f;
    std::vector<float> countOne = identity;
    countOne[0] = 1;
    const Case cases[] = {
        {"empty", {}, true},
        {"short", std::vector<float>(identity.begin(), identity.begin() + 19), true},
        {"count past the end", tooLong, true},
        {"NaN count", countNan, true},
        {"infinite count", countInf, true},
        {"huge count", countHuge, true},
        {"count below 2", countOne, true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CurveSet::decode(c.data), CurveSet()) << c.name;

    // Clamped, sorted, NaN read as 0, and trailing floats ignored.
    std::vector<float> data{3, 0.9f, 0.5f, 1.4f, -0.2f, nan, 0.3f, 2, 0, 0, 1, 1, 2, 0, 0, 1, 1, 2, 0, 0, 1, 1, 42};
    // The master's points (0.9, 0.5), (1.4, -0.2) and (NaN, 0.3) become (0.9, 0.5), (1, 0) and (0,
    // 0.3), then are sorted by x. The four curves use 22 floats, and the 42 is left over.
    const CurveSet set = CurveSet::decode(data);
    EXPECT_EQ(set.master, (Curve{{0.0f, 0.3f}, {0.9f, 0.5f}, {1.0f, 0.0f}}));
    EXPECT_EQ(CurveSet::decode(set.encode()), set);
    EXPECT_EQ(identity.size(), 20u);
}

TEST(CurveSetTest, IdentityTolerance)
{
    CurveSet set;
    EXPECT_TRUE(set.isIdentity());
    const CurvesTable table = curvesTable(set);
    for (int i = 0; i < 768; ++i)
        EXPECT_NEAR(table[std::size_t(i)], (i % 256) / 255.0f, 1e-6f);
    // The middle point is 0.00005 off the diagonal and still counts as identity; at 0.51 it is
    // 0.01 off and no longer does.
    set.green = {{0.0f, 0.0f}, {0.5f, 0.50005f}, {1.0f, 1.0f}};
    EXPECT_TRUE(set.isIdentity());
    set.green[1].y = 0.51f;
    EXPECT_FALSE(set.isIdentity());
    // The channel's own curve first, then the master.
    CurveSet order;
    // Red turns every level into 0.5, which the master maps to 0. In the reverse order red would
    // come last and the entry would be 0.5.
    order.red = {{0.0f, 0.5f}, {1.0f, 0.5f}};
    order.master = {{0.0f, 0.0f}, {0.5f, 0.0f}, {1.0f, 1.0f}};
    EXPECT_FLOAT_EQ(curvesTable(order)[200], 0.0f);
}

} // namespace
} // namespace lirvo
