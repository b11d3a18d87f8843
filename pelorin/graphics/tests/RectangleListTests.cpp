/*
 * Checks RectangleList against independent models, since its result is both a covered area and an
 * ordered list of members. Slow, literal versions of add, subtract and consolidate work on a plain
 * vector and pin down the exact members and their order. Long random scripts also run on a bitmap
 * and a pixman region, which know nothing of members and check coverage and area alone. Lists are
 * compared as text from describe, so a failed check shows both in full. Each random test has its
 * own fixed seed.
 */
#include "pelorin/graphics/RectangleList.h"

#include <gtest/gtest.h>
#include <pixman.h>

#include <algorithm>
#include <bitset>
#include <climits>
#include <random>
#include <vector>

namespace pelorin {
namespace {

using Rect = Rectangle<int>;
using Members = std::vector<Rect>;

// Copies the members in list order, because the tests compare order as well as coverage.
Members membersOf(const RectangleList& list) { return Members(list.begin(), list.end()); }

// Every number has a separator after it, so two lists give the same text only when they hold the
// same rectangles in the same order.
std::string describe(const Members& members)
{
    std::string s;
    for (const Rect& r : members)
        s += "{" + std::to_string(r.x) + "," + std::to_string(r.y) + "," + std::to_string(r.width) + ","
           + std::to_string(r.height) + "} ";
    return s;
}

// The consolidation rule read literally: rescan from the first pair after every merge.
bool mergeable(const Rect& a, const Rect& b)
{
    // The two must share a whole edge: the same column and touching vertically, or the same row
    // and touching horizontally. {0,0,10,10} and {10,0,10,10} qualify, as 0 + 10 is the second x.
    // The sums are plain int, so coordinates must stay well inside its range.
    return (a.x == b.x && a.width == b.width && (a.y + a.height == b.y || b.y + b.height == a.y))
        || (a.y == b.y && a.height == b.height && (a.x + a.width == b.x || b.x + b.width == a.x));
}

// The union takes the place of the earlier member and the later one is erased, so the result
// depends on the order of the pairs as well as on the rule.
void consolidateLiterally(Members& v)
{
restart:
    for (std::size_t i = 0; i < v.size(); ++i)
        for (std::size_t j = i + 1; j < v.size(); ++j)
            if (mergeable(v[i], v[j])) {
                v[i] = v[i].getUnion(v[j]);
                v.erase(v.begin() + std::ptrdiff_t(j));
                // The grown rectangle may now fit a member that was already passed, so the scan
                // can't simply go on. It ends because every merge makes the vector one shorter.
                goto restart;
            }
}

// The uncovered parts of p against e, and add and subtract built on them, read literally.
void appendUncoveredLiterally(Members& out, const Rect& p, const Rect& e)
{
    const Rect cut = p.getIntersection(e);
    if (cut.isEmpty()) {
        out.push_back(p);
        return;
    }
    const int x0 = cut.x, x1 = cut.x + cut.width, y0 = cut.y, y1 = cut.y + cut.height;
    // The strips come in the order top, bottom, left, right. Top and bottom take the full width
    // and the sides only the height of the cut, so no two overlap. {0,0,10,10} cut by {3,3,4,4}
    // gives {0,0,10,3}, {0,7,10,3}, {0,3,3,4} and {7,3,3,4}. If e covers p, nothing is appended.
    if (p.y < e.y)
        out.push_back({p.x, p.y, p.width, y0 - p.y});
    if (y1 < p.y + p.height)
        out.push_back({p.x, y1, p.width, p.y + p.height - y1});
    if (p.x < x0)
        out.push_back({p.x, y0, x0 - p.x, y1 - y0});
    if (x1 < p.x + p.width)
        out.push_back({x1, y0, p.x + p.width - x1, y1 - y0});
}

void addLiterally(Members& list, const Rect& r)
{
    if (r.isEmpty())
        return;
    if (list.empty()) {
        list.push_back(r);
        return;
    }
    // The new rectangle is cut by each member in turn and only what is left of it gets appended.
    // Existing members are not cut, so the list stays disjoint.
    Members pieces{r};
    for (const Rect& e : list) {
        Members next;
        for (const Rect& p : pieces)
            appendUncoveredLiterally(next, p, e);
        pieces = next;
        // Returns before the consolidation: adding a covered rectangle must not even merge
        // neighbours that an earlier subtract left behind.
        if (pieces.empty())
            return;
    }
    list.insert(list.end(), pieces.begin(), pieces.end());
    consolidateLiterally(list);
}

void subtractLiterally(Members& list, const Rect& r)
{
    if (r.isEmpty())
        return;
    // The pieces of a member take that member's place in the order and are not merged, so
    // neighbours that share a whole edge may remain.
    Members out;
    for (const Rect& m : list)
        appendUncoveredLiterally(out, m, r);
    list = out;
}

TEST(RectangleList, AddAndSubtractMatchTheLiteralRules)
{
    // Small rectangles on a coarse grid share edges often; the large ones cut many pieces at once.
    std::mt19937 engine(1623);
    for (int script = 0; script < 400; ++script) {
        RectangleList list;
        Members model;
        for (int step = 0; step < 60; ++step) {
            // In three steps out of four all numbers are multiples of 4, which makes shared edges
            // common. The others use single units and break the alignment.
            const int unit = (engine() % 4 == 0) ? 1 : 4;
            // The height can be 0, so both sides also have to ignore empty rectangles.
            const Rect r{int(engine() % 24) * unit, int(engine() % 24) * unit, int(1 + engine() % 6) * unit,
                         int(engine() % 7) * unit};
            if (engine() % 5 == 0) {
                list.subtract(r);
                subtractLiterally(model, r);
            } else {
                list.add(r);
                addLiterally(model, r);
            }
            // Comparing after every step names the first operation that goes wrong, before later
            // ones cover it up.
            ASSERT_EQ(describe(membersOf(list)), describe(model)) << "script " << script << " step " << step;
        }
    }
}

TEST(RectangleList, OperationsGiveTheirMembersInOrder)
{
    // The operation is a plain function pointer, so the lambdas in the table can't capture
    // anything.
    struct Case {
        const char* what;
        Members start;
        void (*op)(RectangleList&);
        Members want;
    };
    // In the cascade, {0,10,10,10} first joins {0,0,10,10} into a height of 20, which then touches
    // the member at y = 20 and grows to 30. In the last case the first member ends at INT_MIN +
    // INT_MAX = -1, exactly where the second begins, but their union would be wider than an int
    // can hold, so both must stay.
    const Case cases[] = {
        {"a rectangle already covered changes nothing", {{0, 0, 10, 10}, {10, 0, 5, 4}},
         [](RectangleList& l) { l.add({2, 2, 3, 3}); }, {{0, 0, 10, 10}, {10, 0, 5, 4}}},
        {"the uncovered pieces are appended in strip order", {{5, 5, 10, 10}},
         [](RectangleList& l) { l.add({0, 0, 10, 10}); }, {{5, 5, 10, 10}, {0, 0, 10, 5}, {0, 5, 5, 5}}},
        {"an abutting rectangle merges", {{0, 0, 10, 10}},
         [](RectangleList& l) { l.add({10, 0, 10, 10}); }, {{0, 0, 20, 10}}},
        {"an empty rectangle is ignored", {{0, 0, 10, 10}},
         [](RectangleList& l) { l.add({20, 0, 0, 10}); l.add({20, 0, 5, -1}); }, {{0, 0, 10, 10}}},
        {"a merge can cascade back to an earlier member", {{0, 0, 10, 10}, {0, 20, 10, 10}, {30, 30, 1, 1}},
         [](RectangleList& l) { l.add({0, 10, 10, 10}); }, {{0, 0, 10, 30}, {30, 30, 1, 1}}},
        {"subtracting a cover removes the member", {{0, 0, 10, 10}, {20, 0, 5, 5}},
         [](RectangleList& l) { l.subtract({-1, -1, 12, 12}); }, {{20, 0, 5, 5}}},
        {"subtracting the middle leaves four strips", {{0, 0, 10, 10}},
         [](RectangleList& l) { l.subtract({3, 3, 4, 4}); },
         {{0, 0, 10, 3}, {0, 7, 10, 3}, {0, 3, 3, 4}, {7, 3, 3, 4}}},
        {"subtracting does not consolidate", {{0, 0, 10, 10}},
         [](RectangleList& l) { l.subtract({0, 3, 4, 4}); }, {{0, 0, 10, 3}, {0, 7, 10, 3}, {4, 3, 6, 4}}},
        {"clipping to a rectangle keeps the order", {{0, 0, 10, 10}, {20, 0, 10, 10}, {40, 0, 10, 10}},
         [](RectangleList& l) { EXPECT_TRUE(l.clipTo(Rect{5, 5, 40, 40})); },
         {{5, 5, 5, 5}, {20, 5, 10, 5}, {40, 5, 5, 5}}},
        {"clipping to an empty rectangle empties the list", {{0, 0, 10, 10}},
         [](RectangleList& l) { EXPECT_FALSE(l.clipTo(Rect{0, 0, 0, 5})); }, {}},
        {"clipping to a list pairs members in order", {{0, 0, 10, 10}, {20, 0, 10, 10}},
         [](RectangleList& l) {
             // The list's own members form the outer loop: {0,0,10,10} meets only the second clip
             // rectangle, then {20,0,10,10} gives one piece for each clip rectangle, in the clip
             // list's order.
             RectangleList other(Members{{25, 0, 10, 2}, {5, 5, 20, 20}});
             EXPECT_TRUE(l.clipTo(other));
         },
         {{5, 5, 5, 5}, {25, 0, 5, 2}, {20, 5, 5, 5}}},
        {"clipping to an empty list empties it", {{0, 0, 10, 10}},
         [](RectangleList& l) { EXPECT_FALSE(l.clipTo(RectangleList())); }, {}},
        {"edges past INT_MAX are cut there", {},
         [](RectangleList& l) { l.add({INT_MAX - 10, INT_MAX - 4, 100, 100}); },
         {{INT_MAX - 10, INT_MAX - 4, 10, 4}}},
        {"far-apart halves of the int range do not merge past it", {{INT_MIN, 0, INT_MAX, 1}},
         [](RectangleList& l) { l.add({-1, 0, INT_MAX, 1}); }, {{INT_MIN, 0, INT_MAX, 1}, {-1, 0, INT_MAX, 1}}},
    };
    for (const Case& c : cases) {
        RectangleList list;
        // The start list is built with add, so it must be one that add leaves as written. The
        // assertion after the loop confirms this before the operation runs.
        for (const Rect& r : c.start)
            list.add(r);
        ASSERT_EQ(describe(membersOf(list)), describe(c.start)) << c.what;
        c.op(list);
        EXPECT_EQ(describe(membersOf(list)), describe(c.want)) << c.what;
    }
}

TEST(RectangleList, BoundsAndOverlapTests)
{
    EXPECT_EQ(RectangleList().getBounds(), (Rect{0, 0, 0, 0}));
    RectangleList list(Members{{10, 10, 5, 5}, {30, -5, 2, 2}});
    // The members span x from 10 to 32 and y from -5 to 15, which gives 22 by 20.
    EXPECT_EQ(list.getBounds(), (Rect{10, -5, 22, 20}));
    EXPECT_TRUE(list.intersectsRectangle({14, 14, 1, 1}));
    EXPECT_FALSE(list.intersectsRectangle({15, 10, 5, 5})); // touching is not overlapping
    // A rectangle of zero or negative size covers no pixel, so it overlaps nothing even with its
    // corner inside a member.
    EXPECT_FALSE(list.intersectsRectangle({10, 10, 0, 5}));
    EXPECT_FALSE(list.intersectsRectangle({10, 10, 5, -5}));
    EXPECT_FALSE(RectangleList().intersectsRectangle({0, 0, 5, 5}));
}

// The brute-force model of a list: one bit per pixel of the area the scripts reach (-8 .. 119).
class Grid {
public:
    // Random rectangles start at -8 or later and end at 64 + 40 = 104 at most, so they fit the
    // grid and the clamping in set loses nothing.
    static constexpr int kOrigin = -8, kSize = 128;
    void set(const Rect& r, bool on)
    {
        // The right and bottom edges are exclusive. With a size of zero or less the loops don't
        // run, so an empty rectangle changes no bit, just as the list must ignore it.
        for (int y = std::max(r.y, kOrigin); y < std::min<std::int64_t>(r.getBottom(), kOrigin + kSize); ++y)
            for (int x = std::max(r.x, kOrigin); x < std::min<std::int64_t>(r.getRight(), kOrigin + kSize); ++x)
                bits_[std::size_t((y - kOrigin) * kSize + (x - kOrigin))] = on;
    }
    // Clears each pixel that the mask lacks, which is the bitmap form of clipping.
    void keepOnly(const Grid& mask) { bits_ &= mask.bits_; }
    bool operator==(const Grid& o) const { return bits_ == o.bits_; }

private:
    std::bitset<kSize * kSize> bits_;
};

// Shows which pixels are covered but not how often, so overlapping members need a check of their
// own.
Grid gridOf(const RectangleList& list)
{
    Grid g;
    for (const Rect& r : list)
        g.set(r, true);
    return g;
}

// Pixman splits a region into bands that needn't match the list's members, so only the total can
// be compared. Its boxes don't overlap and x2 and y2 are exclusive, so the products add up to the
// covered area.
std::int64_t pixmanArea(pixman_region32_t* region)
{
    int n = 0;
    const pixman_box32_t* boxes = pixman_region32_rectangles(region, &n);
    std::int64_t area = 0;
    for (int i = 0; i < n; ++i)
        area += std::int64_t(boxes[i].x2 - boxes[i].x1) * (boxes[i].y2 - boxes[i].y1);
    return area;
}

TEST(RectangleList, RandomScriptsAgreeWithBitmapsAndPixman)
{
    std::mt19937 engine(1621);
    const auto randomRect = [&engine] {
        // Both ends are included, hence the + 1.
        const auto pick = [&engine](int lo, int hi) { return lo + int(engine() % unsigned(hi - lo + 1)); };
        // Sizes go down to -4, so empty and negative rectangles turn up in every kind of
        // operation.
        return Rect{pick(-8, 64), pick(-8, 64), pick(-4, 40), pick(-4, 40)}; // about a 64 x 64 area
    };
    for (int script = 0; script < 2000; ++script) {
        RectangleList list;
        Grid model;
        pixman_region32_t region;
        pixman_region32_init(&region);
        const int steps = 1 + int(engine() % 24);
        for (int step = 0; step < steps; ++step) {
            const Rect r = randomRect();
            // Of the eight values, four add, two subtract, one clips to a rectangle and one clips
            // to a list.
            const int op = int(engine() % 8);
            const bool nonEmpty = !r.isEmpty();
            // Kept so that the check on mergeable pairs can tell an add that did something from
            // one that found its rectangle covered.
            const Members before = membersOf(list);
            if (op < 4) {
                list.add(r);
                model.set(r, true);
                // Pixman takes unsigned sizes and a negative one would turn into a huge one, so
                // empty rectangles are kept away from it.
                if (nonEmpty)
                    pixman_region32_union_rect(&region, &region, r.x, r.y, unsigned(r.width), unsigned(r.height));
            } else if (op < 6) {
                list.subtract(r);
                model.set(r, false);
                if (nonEmpty) {
                    pixman_region32_t cut;
                    pixman_region32_init_rect(&cut, r.x, r.y, unsigned(r.width), unsigned(r.height));
                    pixman_region32_subtract(&region, &region, &cut);
                    pixman_region32_fini(&cut);
                }
            } else if (op == 6) {
                const bool nonEmptyAfter = list.clipTo(r);
                EXPECT_EQ(nonEmptyAfter, !list.isEmpty());
                // For an empty rectangle the mask stays blank and the model loses every pixel,
                // which is what clearing the region does on the pixman side.
                Grid mask;
                mask.set(r, true);
                model.keepOnly(mask);
                if (nonEmpty)
                    pixman_region32_intersect_rect(&region, &region, r.x, r.y, unsigned(r.width), unsigned(r.height));
                else
                    pixman_region32_clear(&region);
            } else {
                RectangleList other;
                Grid mask;
                pixman_region32_t otherRegion;
                pixman_region32_init(&otherRegion);
                // Adds up to three rectangles. With none, the clip list is empty and must empty
                // the list, the model and the region alike.
                for (int k = int(engine() % 4); k > 0; --k) {
                    const Rect o = randomRect();
                    other.add(o);
                    mask.set(o, true);
                    if (!o.isEmpty())
                        pixman_region32_union_rect(&otherRegion, &otherRegion, o.x, o.y, unsigned(o.width),
                                                   unsigned(o.height));
                }
                const bool nonEmptyAfter = list.clipTo(other);
                EXPECT_EQ(nonEmptyAfter, !list.isEmpty());
                model.keepOnly(mask);
                pixman_region32_intersect(&region, &region, &otherRegion);
                pixman_region32_fini(&otherRegion);
            }
            SCOPED_TRACE("script " + std::to_string(script) + " step " + std::to_string(step) + " op "
                         + std::to_string(op) + ": " + describe(membersOf(list)));
            ASSERT_TRUE(gridOf(list) == model);
            std::int64_t area = 0;
            Rect bounds;
            const Members m = membersOf(list);
            for (std::size_t i = 0; i < m.size(); ++i) {
                ASSERT_FALSE(m[i].isEmpty());
                // The sum equals the covered area only because the loop below also proves the
                // members disjoint.
                area += std::int64_t(m[i].width) * m[i].height;
                bounds = bounds.getUnion(m[i]);
                for (std::size_t j = i + 1; j < m.size(); ++j) {
                    ASSERT_FALSE(m[i].intersects(m[j]));
                    // An add that finds its rectangle covered changes nothing, merges included.
                    if (op < 4 && describe(before) != describe(m)) {
                        // Subtracting and clipping may leave neighbours that share a whole edge,
                        // so this holds only after an add that changed the list.
                        ASSERT_FALSE(mergeable(m[i], m[j])) << "members share a whole edge after an add";
                    }
                }
            }
            ASSERT_EQ(area, pixmanArea(&region));
            ASSERT_EQ(list.getBounds(), bounds);
            // Tests the overlap query against a plain walk over the members.
            for (int probe = 0; probe < 4; ++probe) {
                const Rect p = randomRect();
                bool overlaps = false;
                for (const Rect& member : m)
                    overlaps = overlaps || member.intersects(p);
                ASSERT_EQ(list.intersectsRectangle(p), overlaps);
            }
        }
        // Each script sets up its own region, and pixman needs this call to release the region's
        // storage.
        pixman_region32_fini(&region);
    }
}

// Disjoint members cut from one area by random guillotine splits, shuffled, some dropped: many pairs
// share whole edges, in any order.
Members randomDisjointList(std::mt19937& engine, int target)
{
    // Splitting one square keeps the pieces disjoint whatever the cuts, and the two halves of a
    // cut share a whole edge until one of them is split again.
    Members pieces{{0, 0, 240, 240}};
    while (int(pieces.size()) < target) {
        Rect& p = pieces[engine() % pieces.size()];
        const bool across = engine() % 2 != 0;
        const int extent = across ? p.width : p.height;
        // A side of 1 can't be split, so another piece is drawn. The loop relies on a target far
        // below the 57,600 unit squares of the area.
        if (extent < 2)
            continue;
        // The cut lies between 1 and extent - 1, so neither half is empty. An extent of 2 can only
        // be cut at 1.
        const int cut = 1 + int(engine() % unsigned(extent - 1));
        // Copied while p still has its full size, as p shrinks to the first half below.
        Rect rest = p;
        if (across) {
            rest.x += cut;
            rest.width -= cut;
            p.width = cut;
        } else {
            rest.y += cut;
            rest.height -= cut;
            p.height = cut;
        }
        // Comes after the last use of p, because push_back may move the vector's storage and leave
        // the reference dangling.
        pieces.push_back(rest);
    }
    std::shuffle(pieces.begin(), pieces.end(), engine);
    Members kept;
    // Drops about one piece in five, which leaves gaps that merges can't cross. The result can be
    // empty.
    for (const Rect& r : pieces)
        if (engine() % 5 != 0)
            kept.push_back(r);
    return kept;
}

TEST(RectangleList, ConsolidateMatchesTheLiteralRescan)
{
    std::mt19937 engine(1622);
    for (int round = 0; round < 5000; ++round) {
        Members members = randomDisjointList(engine, 1 + int(engine() % 300));
        if (round % 10 == 0 && !members.empty()) // overlapping members: the index cannot hold them
            members.push_back(members[engine() % members.size()]);
        RectangleList list(members);
        list.consolidate();
        // Works on the vector in place, so the list has to be built from it first.
        consolidateLiterally(members);
        ASSERT_EQ(describe(membersOf(list)), describe(members)) << "round " << round;
    }
}

} // namespace
} // namespace pelorin
