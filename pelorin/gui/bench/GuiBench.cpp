// Frame and lookup costs of component trees in a window without a view. Each goal is a ratio to a
// reference measured in the same run (a full frame of the same window) or a plain time budget; the
// counters "ratio" and "us" carry the figures to compare.

#include "pelorin/gui/Component.h"
#include "pelorin/gui/ComponentPeer.h"
#include "pelorin/rasteriser/SoftwareRenderer.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <vector>

using namespace pelorin;

namespace {

// A component that declares itself opaque and keeps to it by filling its whole area; the colours
// used here have full alpha.
struct Filled : Component {
    explicit Filled(Colour c) : fill(c) { setOpaque(true); }
    void paint(Graphics& g) override { g.fillAll(fill); }
    Colour fill;
};

// 40 panels of 25 opaque tiles in a 1600 x 1000 window.
struct TiledWindow {
    Filled root {Colour(0xFF101010)};
    // Members are destroyed in reverse order, so tiles go before panels and panels before the
    // root: no child outlives its parent.
    std::vector<std::unique_ptr<Filled>> panels, tiles;
    Image image {Image::ARGB, 1600, 1000};

    TiledWindow()
    {
        root.setBounds({0, 0, 1600, 1000});
        root.setVisible(true);
        for (int p = 0; p < 40; ++p) {
            auto panel = std::make_unique<Filled>(Colour(0xFF202020));
            // Eight columns and five rows of 200 pixel panels cover the window exactly. Panel 13
            // sits at (1000, 200).
            panel->setBounds({(p % 8) * 200, (p / 8) * 200, 200, 200});
            root.addAndMakeVisible(*panel);
            for (int t = 0; t < 25; ++t) {
                // The running index becomes the colour, so no two tiles look alike. The last one,
                // 999, is 0xFF0003E7.
                auto tile = std::make_unique<Filled>(Colour(0xFF000000u | std::uint32_t(p * 25 + t)));
                tile->setBounds({(t % 5) * 40, (t / 5) * 40, 40, 40});
                panel->addAndMakeVisible(*tile);
                tiles.push_back(std::move(tile));
            }
            panels.push_back(std::move(panel));
        }
        // Without a view the benchmarks need no display.
        root.addToDesktop(ComponentPeer::windowHasNoView);
        // Paints once during setup, so the first measured frame does not carry the initial repaint
        // of the new tree.
        frame();
    }
    void frame()
    {
        // Paints just what was marked since the last frame, so callers must call repaint() first
        // to have work to measure.
        const RectangleList region = root.getPeer()->takeDirtyRegion();
        Graphics g(image);
        root.getPeer()->paintComponent(g, region);
    }
};

// Returns the mean time of one call; repeats must be above zero.
double secondsOf(const std::function<void()>& f, int repeats)
{
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < repeats; ++i)
        f();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() / repeats;
}

void fullFrame(TiledWindow& w)
{
    w.root.repaint();
    w.frame();
}

void BM_FullFrame(benchmark::State& state)
{
    TiledWindow w;
    for (auto _ : state)
        fullFrame(w);
}
BENCHMARK(BM_FullFrame)->Unit(benchmark::kMillisecond);

void BM_OneTileFrameOverFullFrame(benchmark::State& state)
{
    TiledWindow w;
    const double full = secondsOf([&] { fullFrame(w); }, 20);
    double one = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        // Tile 517 is number 17 of panel 20, which puts it at (880, 520), near the middle of the
        // window.
        w.tiles[517]->repaint();
        w.frame();
        one = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        // Hands over the hand-measured time that UseManualTime() in the registration relies on.
        state.SetIterationTime(one);
    }
    // The ratio comes from its own 200 runs, as the loop's variable holds just the latest sample.
    state.counters["ratio"] = secondsOf([&] { w.tiles[517]->repaint(); w.frame(); }, 200) / full;
}
BENCHMARK(BM_OneTileFrameOverFullFrame)->UseManualTime()->Unit(benchmark::kMicrosecond);

void BM_ScatteredRepaintsOverFullFrame(benchmark::State& state)
{
    TiledWindow w;
    const double full = secondsOf([&] { fullFrame(w); }, 20);
    // 389 shares no factor with 1000, so the index visits every tile once: 0, 389, 778, 167 and so
    // on. Offsets stay below 30, which keeps the 10 pixel area inside its 40 pixel tile. One frame
    // then paints the whole batch.
    const auto scattered = [&] {
        // 1,000 repaints of tiles in an order that jumps across the window.
        for (int i = 0; i < 1000; ++i)
            w.tiles[std::size_t((i * 389) % 1000)]->repaintArea({(i * 7) % 30, (i * 11) % 30, 10, 10});
        w.frame();
    };
    for (auto _ : state)
        scattered();
    state.counters["ratio"] = secondsOf(scattered, 5) / full;
}
BENCHMARK(BM_ScatteredRepaintsOverFullFrame)->Unit(benchmark::kMillisecond);

void BM_ComponentAtFlat(benchmark::State& state)
{
    Component root;
    root.setBounds({0, 0, 1000, 1000});
    root.setVisible(true);
    std::vector<std::unique_ptr<Component>> children;
    for (int i = 0; i < 10000; ++i) {
        auto c = std::make_unique<Component>();
        // Lays the children out as 100 rows of 100, with no gaps, so every point looked up hits a
        // child.
        c->setBounds({(i % 100) * 10, (i / 100) * 10, 10, 10});
        root.addAndMakeVisible(*c);
        children.push_back(std::move(c));
    }
    // The steps vary the point from one search to the next while y stays below 100, in the first
    // ten rows. At 30 the point is (110, 90), which is child 911.
    int i = 0;
    for (auto _ : state) {
        // Low rows are near the bottom of the z-order: the search walks most of the list.
        benchmark::DoNotOptimize(root.getComponentAt(float((i * 37) % 1000), float((i * 13) % 100)));
        ++i;
    }
}
BENCHMARK(BM_ComponentAtFlat)->Unit(benchmark::kMicrosecond);

// Holds 10,000 leaves like the flat case, but split 10 x 10 x 100, so the two lookup times can be
// compared.
void BM_ComponentAtNested(benchmark::State& state)
{
    Component root;
    root.setBounds({0, 0, 1000, 1000});
    root.setVisible(true);
    std::vector<std::unique_ptr<Component>> all;
    for (int a = 0; a < 10; ++a) {
        auto& first = all.emplace_back(std::make_unique<Component>());
        first->setBounds({a * 100, 0, 100, 1000});
        root.addAndMakeVisible(*first);
        // The plain pointer is needed because first refers to a slot of the vector, and later
        // emplace_back calls may move the slots. The component itself stays put.
        Component* firstLevel = first.get();
        for (int b = 0; b < 10; ++b) {
            auto& second = all.emplace_back(std::make_unique<Component>());
            second->setBounds({0, b * 100, 100, 100});
            firstLevel->addAndMakeVisible(*second);
            Component* secondLevel = second.get();
            for (int c = 0; c < 100; ++c) {
                auto& leaf = all.emplace_back(std::make_unique<Component>());
                leaf->setBounds({(c % 10) * 10, (c / 10) * 10, 10, 10});
                secondLevel->addAndMakeVisible(*leaf);
            }
        }
    }
    int i = 0;
    for (auto _ : state) {
        // Here y spans the full height. At 10 the point (370, 530) leads to column 3, block 5 and
        // leaf 37.
        benchmark::DoNotOptimize(root.getComponentAt(float((i * 37) % 1000), float((i * 53) % 1000)));
        ++i;
    }
}
BENCHMARK(BM_ComponentAtNested)->Unit(benchmark::kMicrosecond);

struct Grid : Component {
    std::vector<std::unique_ptr<Component>> cells;
    int offset = 0;
    // Cells are 9 pixels wide on a 10 pixel step, so a shift by one pixel moves them without
    // overlap.
    void resized() override
    {
        for (std::size_t i = 0; i < cells.size(); ++i)
            cells[i]->setBounds({int(i % 100) * 10 + offset, int(i / 100) * 10, 9, 9});
    }
};

void BM_RelayoutTenThousand(benchmark::State& state)
{
    Grid grid;
    grid.setBounds({0, 0, 1000, 1000});
    grid.setVisible(true);
    for (int i = 0; i < 10000; ++i) {
        grid.cells.push_back(std::make_unique<Component>());
        grid.addAndMakeVisible(*grid.cells.back());
    }
    grid.addToDesktop(ComponentPeer::windowHasNoView);
    int width = 1000;
    for (auto _ : state) {
        // The offset flips between 0 and 1 so that each cell really gets new bounds, and the width
        // flips so that the grid's own size changes.
        grid.offset = (grid.offset + 1) % 2;
        width = width == 1000 ? 1001 : 1000;
        grid.setBounds({0, 0, width, 1000}); // the parent's resized moves every child
        // Empties the dirty region off the clock, so marks from earlier rounds do not pile up and
        // slow later ones.
        state.PauseTiming();
        grid.getPeer()->takeDirtyRegion();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_RelayoutTenThousand)->Unit(benchmark::kMillisecond);

} // namespace
