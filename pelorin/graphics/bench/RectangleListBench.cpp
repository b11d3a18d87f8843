// Consolidation of three lists at 10,000 and 20,000 members (the doubling shows the growth), and
// one-at-a-time adds against pixman's region union doing the same.

#include "pelorin/graphics/RectangleList.h"

#include <benchmark/benchmark.h>
#include <pixman.h>

#include <algorithm>
#include <random>
#include <vector>

namespace {

using Rect = pelorin::Rectangle<int>;

// Random rectangles, one inside each cell of a grid, never touching: nothing merges.
std::vector<Rect> disjointRandom(int n, std::mt19937& engine)
{
    std::vector<Rect> rects;
    const int columns = 100;
    for (int i = 0; i < n; ++i) {
        const int cx = (i % columns) * 40, cy = (i / columns) * 40;
        const int w = 1 + int(engine() % 30), h = 1 + int(engine() % 30);
        rects.push_back({cx + 1 + int(engine() % unsigned(38 - w)), cy + 1 + int(engine() % unsigned(38 - h)), w, h});
    }
    std::shuffle(rects.begin(), rects.end(), engine);
    return rects;
}

// A grid of abutting 10 x 10 tiles, 100 wide, in shuffled order: everything merges into one.
std::vector<Rect> shuffledTiles(int n, std::mt19937& engine)
{
    std::vector<Rect> rects;
    for (int i = 0; i < n; ++i)
        rects.push_back({(i % 100) * 10, (i / 100) * 10, 10, 10});
    std::shuffle(rects.begin(), rects.end(), engine);
    return rects;
}

// Isolated squares first, then a strip of tiles in order: a literal rescan passes every square again
// after each merge of the strip.
std::vector<Rect> squaresThenStrip(int n, std::mt19937&)
{
    std::vector<Rect> rects;
    for (int i = 0; i < n / 2; ++i)
        rects.push_back({i * 3, -100, 1, 1});
    for (int i = 0; i < n - n / 2; ++i)
        rects.push_back({i * 10, 0, 10, 10});
    return rects;
}

template <std::vector<Rect> (*Make)(int, std::mt19937&)>
void BM_Consolidate(benchmark::State& state)
{
    std::mt19937 engine(11);
    const std::vector<Rect> rects = Make(int(state.range(0)), engine);
    std::size_t members = 0;
    for (auto _ : state) {
        state.PauseTiming();
        pelorin::RectangleList list(rects);
        state.ResumeTiming();
        list.consolidate();
        members = list.getRectangles().size();
        benchmark::DoNotOptimize(members);
    }
    state.counters["members_after"] = double(members);
}

// Overlapping random rectangles over a 2000 x 2000 area, as repaint areas pile up.
std::vector<Rect> repaintAreas(int n)
{
    std::mt19937 engine(12);
    std::vector<Rect> rects;
    for (int i = 0; i < n; ++i)
        rects.push_back({int(engine() % 2000), int(engine() % 2000), 1 + int(engine() % 60), 1 + int(engine() % 60)});
    return rects;
}

void BM_AddOneAtATime(benchmark::State& state)
{
    const std::vector<Rect> rects = repaintAreas(int(state.range(0)));
    std::size_t members = 0;
    for (auto _ : state) {
        pelorin::RectangleList list;
        for (const Rect& r : rects)
            list.add(r);
        members = list.getRectangles().size();
        benchmark::DoNotOptimize(members);
    }
    state.counters["members_after"] = double(members);
}

void BM_PixmanUnionRect(benchmark::State& state)
{
    const std::vector<Rect> rects = repaintAreas(int(state.range(0)));
    int boxes = 0;
    for (auto _ : state) {
        pixman_region32_t region;
        pixman_region32_init(&region);
        for (const Rect& r : rects)
            pixman_region32_union_rect(&region, &region, r.x, r.y, unsigned(r.width), unsigned(r.height));
        pixman_region32_rectangles(&region, &boxes);
        pixman_region32_fini(&region);
    }
    state.counters["members_after"] = double(boxes);
}

BENCHMARK(BM_Consolidate<disjointRandom>)->Arg(10000)->Arg(20000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Consolidate<shuffledTiles>)->Arg(10000)->Arg(20000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Consolidate<squaresThenStrip>)->Arg(10000)->Arg(20000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AddOneAtATime)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PixmanUnionRect)->Arg(10000)->Unit(benchmark::kMillisecond);

} // namespace
