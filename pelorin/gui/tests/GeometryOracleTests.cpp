/*
 * Checks component geometry against separate python calculations done with numpy in double
 * precision. Both tests build component trees from a fixed seed, print them as text, run one
 * python script over the whole input and compare its numbers with what the components answer. The
 * text is positional: nodes and points must be written in the order the script reads them, and its
 * answers are consumed in that same order. The components are kept alive until the answers are
 * back, because the script runs once, after all input is built.
 */
#include "pelorin/core/Random.h"
#include "pelorin/gui/Component.h"
#include "testsupport/PythonJudge.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <random>
#include <sstream>

using namespace pelorin;
using lirvo::testing::numbersIn;
using lirvo::testing::runPython;

namespace {

// Picks one of four kinds with equal chance: identity, rotation, axis scaling, or shear and scale
// followed by a rotation. All of them can be inverted, which the python inverse and the downward
// conversion need. In the last kind the determinant of the sheared part is the scale minus the
// product of the two shears, so at least 0.5 - 0.25 = 0.25.
AffineTransform randomTransform(std::mt19937& rng)
{
    std::uniform_real_distribution<float> angle(-3.1f, 3.1f), scale(0.5f, 2.0f), shear(-0.5f, 0.5f);
    switch (rng() % 4) {
    case 0: return {};
    case 1: return AffineTransform::rotation(angle(rng));
    case 2: {
        const float s = scale(rng);
        return {s, 0, 0, 0, scale(rng), 0};
    }
    default: {
        const AffineTransform r = AffineTransform::rotation(angle(rng));
        // Braced initialisers are evaluated left to right, so the three draws happen in a fixed
        // order for a given seed.
        const AffineTransform sh {1, shear(rng), 0, shear(rng), scale(rng), 0};
        return sh.followedBy(r);
    }
    }
}

// Writes one line of ten numbers: x, y, width, height, then the two matrix rows. The chain script
// unpacks them by position as x, y, w, h, a, b, c, d, e, f, so a new order here needs the same
// change there.
void appendNode(std::ostringstream& out, const Component& c)
{
    const AffineTransform& t = c.getTransform();
    out << c.getX() << ' ' << c.getY() << ' ' << c.getWidth() << ' ' << c.getHeight() << ' ' << t.mat00 << ' '
        << t.mat01 << ' ' << t.mat02 << ' ' << t.mat10 << ' ' << t.mat11 << ' ' << t.mat12 << '\n';
}

// Five levels below a root; every level has its own position and transform.
constexpr const char* chainOracle = R"(
import sys, numpy as np
data = [list(map(float, l.split())) for l in sys.stdin.read().strip().split('\n')]
trees, points = int(data[0][0]), int(data[0][1])
row = 1
out = []
for _ in range(trees):
    nodes = data[row:row + 5]; row += 5
    def up(p):
        for x, y, w, h, a, b, c, d, e, f in reversed(nodes):
            m = np.array([[a, b, c], [d, e, f], [0, 0, 1]])
            p = (m @ np.array([p[0], p[1], 1.0]))[:2] + np.array([x, y])
        return p
    for x, y, w, h, a, b, c, d, e, f in nodes:
        m = np.array([[a, b, c], [d, e, f]])
        corners = np.array([[0, 0, 1], [w, 0, 1], [0, h, 1], [w, h, 1]], dtype=float) @ m.T
        lo = np.floor(corners.min(axis=0).astype(np.float32)); hi = np.ceil(corners.max(axis=0).astype(np.float32))
        out += [lo[0] + x, lo[1] + y, hi[0] - lo[0], hi[1] - lo[1]]
    for _ in range(points):
        p = data[row]; row += 1
        out += list(up(p))
print(' '.join(repr(float(v)) for v in out))
)";

// The script maps a point upwards from the deepest node: at each level it applies the node's
// matrix and then adds its position. With position (10, 5) and a scaling by 2, local (3, 4)
// becomes (6, 8) and then (16, 13) in the parent. Bounds in the parent are the box of the four
// transformed corners, rounded outwards to whole pixels, plus the position.
TEST(ComponentGeometry, ConversionsAndBoundsInParentMatchAffineComposition)
{
    std::mt19937 rng(1234);
    std::uniform_int_distribution<int> pos(-50, 50), size(1, 200);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    constexpr int trees = 40, points = 25;
    std::ostringstream in;
    // Nine significant digits restore any float exactly, so both sides start from the same input.
    in.precision(9);
    in << trees << ' ' << points << '\n';
    std::vector<std::vector<std::unique_ptr<Component>>> kept;
    std::vector<std::vector<Point<float>>> locals;
    for (int t = 0; t < trees; ++t) {
        auto& chain = kept.emplace_back();
        chain.push_back(std::make_unique<Component>());
        // The root's position is not sent to python. Results are expected in the root's own space,
        // so a root offset leaking into a conversion shows up as a mismatch.
        chain[0]->setBounds({pos(rng), pos(rng), 300, 300});
        for (int level = 1; level <= 5; ++level) {
            auto c = std::make_unique<Component>();
            c->setBounds({pos(rng), pos(rng), size(rng), size(rng)});
            c->setTransform(randomTransform(rng));
            chain[std::size_t(level - 1)]->addChildComponent(*c);
            // Written after the bounds and the transform are set, because the values are read back
            // from the component.
            appendNode(in, *c);
            // Moving the pointer leaves the component at its address, so the parent's link to it
            // stays valid.
            chain.push_back(std::move(c));
        }
        auto& pts = locals.emplace_back();
        for (int i = 0; i < points; ++i) {
            const Component& deepest = *chain.back();
            pts.push_back({unit(rng) * float(deepest.getWidth()), unit(rng) * float(deepest.getHeight())});
            in << pts.back().x << ' ' << pts.back().y << '\n';
        }
    }
    const auto result = runPython(chainOracle, in.str());
    ASSERT_EQ(result.exitCode, 0) << result.err;
    const std::vector<double> expected = numbersIn(result.out);
    // Each tree gives 5 * 4 bounds values and 25 * 2 coordinates, so 40 * 70 = 2800 numbers. This
    // must hold before the loops below, which index expected without a range check.
    ASSERT_EQ(expected.size(), std::size_t(trees * (5 * 4 + points * 2)));
    // Position in the flat answer list: it moves by 4 per level and by 2 per point, as python
    // appended them.
    std::size_t k = 0;
    for (int t = 0; t < trees; ++t) {
        auto& chain = kept[std::size_t(t)];
        for (int level = 1; level <= 5; ++level) {
            const Rectangle<int> b = chain[std::size_t(level)]->getBoundsInParent();
            // The script prints whole numbers here, so the cast loses nothing and the comparison
            // can be exact. It rounds the corners to float before floor and ceil, so that noise
            // below float precision does not move an edge by a pixel.
            EXPECT_EQ(b.x, int(expected[k])) << t << ' ' << level;
            EXPECT_EQ(b.y, int(expected[k + 1])) << t << ' ' << level;
            EXPECT_EQ(b.width, int(expected[k + 2])) << t << ' ' << level;
            EXPECT_EQ(b.height, int(expected[k + 3])) << t << ' ' << level;
            k += 4;
        }
        const Component& deepest = *chain.back();
        const Component& root = *chain.front();
        for (const Point<float>& p : locals[std::size_t(t)]) {
            const Point<float> inRoot = root.getLocalPoint(&deepest, p);
            // The root has no window, so the global point is in the root's own space.
            const Point<float> global = deepest.localPointToGlobal(p);
            // The tolerance grows with the size of the coordinates, as float error does: an
            // expected point of (300, -200) allows 0.5, while one near the origin allows 0.001.
            const double tolerance = 1e-3 * std::max(1.0, std::abs(expected[k]) + std::abs(expected[k + 1]));
            EXPECT_NEAR(inRoot.x, expected[k], tolerance);
            EXPECT_NEAR(inRoot.y, expected[k + 1], tolerance);
            EXPECT_NEAR(global.x, expected[k], tolerance);
            EXPECT_NEAR(global.y, expected[k + 1], tolerance);
            // And back down again.
            const Point<float> back = deepest.getLocalPoint(&root, inRoot);
            // Local coordinates lie between 0 and 200, so a fixed tolerance is enough for the
            // round trip.
            EXPECT_NEAR(back.x, p.x, 1e-2);
            EXPECT_NEAR(back.y, p.y, 1e-2);
            k += 2;
        }
    }
}

// The lookup rules searched by brute force: for each point every component is visited, and a point
// within 1e-3 of an edge is marked as too close to call.
constexpr const char* lookupOracle = R"(
import sys, math, numpy as np
lines = sys.stdin.read().strip().split('\n')
n = int(lines[0])
nodes = []
for i in range(n):
    v = lines[1 + i].split()
    parent, vis, clicks, childClicks = int(v[0]), int(v[1]), int(v[2]), int(v[3])
    x, y, w, h = map(float, v[4:8]); m = list(map(float, v[8:14]))
    inv = np.linalg.inv(np.array([[m[0], m[1], m[2]], [m[3], m[4], m[5]], [0, 0, 1]]))
    nodes.append(dict(parent=parent, vis=vis, clicks=clicks, cc=childClicks, x=x, y=y, w=w, h=h, inv=inv, kids=[]))
for i, nd in enumerate(nodes):
    if nd['parent'] >= 0: nodes[nd['parent']]['kids'].append(i)
close = [False]
def toChild(k, p):
    q = nodes[k]['inv'] @ np.array([p[0] - nodes[k]['x'], p[1] - nodes[k]['y'], 1.0])
    return q[:2]
def inside(k, p):
    w, h = nodes[k]['w'], nodes[k]['h']
    if min(abs(p[0]), abs(p[1]), abs(p[0] - w), abs(p[1] - h)) < 1e-3: close[0] = True
    return 0 <= p[0] < w and 0 <= p[1] < h
def hit(k, ix, iy):
    if nodes[k]['clicks']: return True
    for c in nodes[k]['kids']:
        if not nodes[c]['vis']: continue
        q = toChild(c, (ix, iy))
        if inside(c, q) and hit(c, math.floor(q[0]), math.floor(q[1])): return True
    return False
def at(k, p):
    if not nodes[k]['vis'] or not inside(k, p) or not hit(k, math.floor(p[0]), math.floor(p[1])): return -1
    if nodes[k]['cc']:
        for c in reversed(nodes[k]['kids']):
            if not nodes[c]['vis']: continue
            r = at(c, toChild(c, p))
            if r >= 0: return r
    return k if nodes[k]['clicks'] else -1
out = []
for line in lines[1 + n:]:
    px, py = map(float, line.split())
    close[0] = False
    r = at(0, (px, py))
    out.append('%d %d' % (r, 1 if close[0] else 0))
print(' '.join(out))
)";

// The script's rules: a component must be visible, contain the point and pass a hit test at the
// floored coordinates. Its children are then asked from the last added to the first, and it
// answers for itself only if it takes clicks. One that takes no clicks still passes the hit test
// through a visible child that is hit; if it also blocks clicks on children, the answer is -1.
TEST(ComponentGeometry, ComponentAtMatchesABruteForceSearch)
{
    std::mt19937 rng(99);
    std::uniform_int_distribution<int> pos(0, 150), size(10, 120);
    std::vector<std::unique_ptr<Component>> nodes;
    std::ostringstream in;
    in.precision(9);
    constexpr int count = 40;
    in << count << '\n';
    for (int i = 0; i < count; ++i) {
        auto c = std::make_unique<Component>();
        // The parent has a lower index, so it already exists, and is among the first twelve nodes:
        // node 1 gets node 0, node 5 one of 0 to 4, node 30 one of 0 to 11.
        const int parent = i == 0 ? -1 : int(rng() % std::uint32_t(std::min(i, 12)));
        if (i == 0) {
            c->setBounds({0, 0, 256, 256});
            c->setVisible(true);
        } else {
            // Positions run from -20 to 130, so children can stick out of their parent, where they
            // must not be found.
            c->setBounds({pos(rng) - 20, pos(rng) - 20, size(rng), size(rng)});
            if (rng() % 3 == 0)
                c->setTransform(randomTransform(rng));
            c->setVisible(rng() % 6 != 0);
            c->setInterceptsMouseClicks(rng() % 4 != 0, rng() % 5 != 0);
            // Children are added in index order, which the script relies on when it searches
            // siblings from the highest index down.
            nodes[std::size_t(parent)]->addChildComponent(*c);
        }
        // The values are read back from the component, including the root's default click flags,
        // so the script sees the tree as it was built.
        const AffineTransform& t = c->getTransform();
        in << parent << ' ' << c->isVisible() << ' ' << c->getInterceptsMouseClicks() << ' '
           << c->getInterceptsMouseClicksOnChildren() << ' ' << c->getX() << ' ' << c->getY() << ' ' << c->getWidth()
           << ' ' << c->getHeight() << ' ' << t.mat00 << ' ' << t.mat01 << ' ' << t.mat02 << ' ' << t.mat10 << ' '
           << t.mat11 << ' ' << t.mat12 << '\n';
        nodes.push_back(std::move(c));
    }
    std::uniform_real_distribution<float> coord(-5.0f, 260.0f);
    std::vector<Point<float>> points;
    for (int i = 0; i < 10000; ++i) {
        points.push_back({coord(rng), coord(rng)});
        in << points.back().x << ' ' << points.back().y << '\n';
    }
    const auto result = runPython(lookupOracle, in.str());
    ASSERT_EQ(result.exitCode, 0) << result.err;
    const std::vector<double> expected = numbersIn(result.out);
    ASSERT_EQ(expected.size(), points.size() * 2);
    int compared = 0, hits = 0;
    for (std::size_t i = 0; i < points.size(); ++i) {
        // Rounding alone can put a marked point on either side of an edge, so it is not compared.
        if (expected[2 * i + 1] != 0)
            continue;
        ++compared;
        Component* found = nodes[0]->getComponentAt(points[i]);
        // Null becomes -1, the script's answer for nothing. A component that is not in nodes would
        // become 40, which matches no answer.
        const int index = found == nullptr ? -1
                                           : int(std::find_if(nodes.begin(), nodes.end(),
                                                              [&](const auto& n) { return n.get() == found; })
                                                 - nodes.begin());
        // Counts hits below the root, since the root is index 0 and a miss is -1.
        hits += index > 0;
        EXPECT_EQ(index, int(expected[2 * i])) << points[i].x << ',' << points[i].y;
    }
    // Keeps the test from passing by skipping: at most 999 of the 10000 points may be too close to
    // call.
    EXPECT_GT(compared, 9000);
    EXPECT_GT(hits, 1000); // the tree is not mostly empty space
}

} // namespace
