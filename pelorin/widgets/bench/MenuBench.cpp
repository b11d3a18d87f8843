// Menu window and value notification costs. Each benchmark measures its goal against its reference in
// the same run: counters "ratio" (goal over reference) and "ms" or "us" (the reference's time).
//   open:    opening 1,000 items (copy, measure, layout, first paint) ≤ 30 ms; 10,000 items ≤ 12× that
//   paint, tick, move on a 900-px window: 1,000 items ≤ 1.2× 40 items (both scrolling)
//   values:  notifying 10,000 attached Values ≤ 12× notifying 1,000

#include "pelorin/core/MessageLoop.h"
#include "pelorin/gui/ComponentPeer.h"
#include "pelorin/gui/Value.h"
#include "pelorin/widgets/PopupMenuWindow.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

using namespace pelorin;

namespace {

double secondsOf(const std::function<void()>& f, int repeats)
{
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < repeats; ++i)
        f();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() / repeats;
}

// Ids run from 1 to items, so none equals the 0 that the benchmarks pass to dismissMenu.
PopupMenu menuOf(int items)
{
    PopupMenu m;
    for (int i = 1; i <= items; ++i)
        m.addItemWithId(i, "Menu entry number " + std::to_string(i));
    return m;
}

// An owner window 400 x 900 without a native view, and a target at its top.
struct Owner {
    Component top {"top"};
    Component target {"target"};
    Owner()
    {
        top.setBounds(0, 0, 400, 900);
        target.setBounds(0, 0, 100, 20);
        top.addAndMakeVisible(target);
        top.setVisible(true);
        top.addToDesktop(ComponentPeer::windowHasNoView);
    }
    // Relies on showMenuAsync adding its window to the active list before it returns, so that
    // back() is the one just opened. The caller must dismiss the window and drain the message loop
    // before opening the next.
    PopupMenuWindow* open(const PopupMenu& m)
    {
        PopupMenu::Options o;
        o.targetComponent = &target;
        m.showMenuAsync(o, [](int) {});
        return PopupMenuWindow::getActiveWindows().back();
    }
};

void paintOnce(PopupMenuWindow& w, Image& image)
{
    Graphics g(image);
    w.paintEntireComponent(g, false);
}

// The clock covers showing the menu, allocating the image and the first paint. Dismissal and the
// drain come after it stops, so work left queued by one menu is not charged to the next.
double openSeconds(Owner& owner, const PopupMenu& menu)
{
    double total = 0;
    const int repeats = 5;
    for (int i = 0; i < repeats; ++i) {
        const auto start = std::chrono::steady_clock::now();
        PopupMenuWindow* w = owner.open(menu);
        Image image(Image::ARGB, w->getWidth(), w->getHeight());
        paintOnce(*w, image);
        total += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        PopupMenuWindow::dismissMenu(w, 0);
        MessageLoop::instance().drain();
    }
    return total / repeats;
}

// Both menus are built once, before the loop. With ten times the items, a linear cost gives a
// ratio near 10, say 20 ms against 200 ms. Each iteration overwrites the counters, so the last one
// is reported.
void BM_MenuOpen(benchmark::State& state)
{
    Owner owner;
    const PopupMenu thousand = menuOf(1000), tenThousand = menuOf(10000);
    for (auto _ : state) {
        const double reference = openSeconds(owner, thousand);
        const double goal = openSeconds(owner, tenThousand);
        state.counters["ms"] = reference * 1e3;
        state.counters["ratio"] = goal / reference;
    }
}
BENCHMARK(BM_MenuOpen)->Iterations(3)->Unit(benchmark::kMillisecond);

// The per-event cost on an open, scrolling window of the given size.
double eventSeconds(Owner& owner, int items, const std::function<void(PopupMenuWindow&, Image&, int)>& event)
{
    // The menu is a temporary that dies at the end of this statement while the window stays open,
    // so the window must hold its own copy.
    PopupMenuWindow* w = owner.open(menuOf(items));
    Image image(Image::ARGB, w->getWidth(), w->getHeight());
    int n = 0;
    // The event gets n from 0 to 399 on one open window; opening, closing and the image allocation
    // stay outside the clock.
    const double s = secondsOf([&] { event(*w, image, n++); }, 400);
    PopupMenuWindow::dismissMenu(w, 0);
    MessageLoop::instance().drain();
    return s;
}

void compareSizes(benchmark::State& state, const std::function<void(PopupMenuWindow&, Image&, int)>& event)
{
    Owner owner;
    for (auto _ : state) {
        const double reference = eventSeconds(owner, 40, event);
        const double goal = eventSeconds(owner, 1000, event);
        state.counters["us"] = reference * 1e6;
        state.counters["ratio"] = goal / reference;
    }
}

void BM_MenuPaint(benchmark::State& state)
{
    compareSizes(state, [](PopupMenuWindow& w, Image& image, int n) {
        // Steps the highlight forward and back in turn, so each paint follows a request to move
        // it.
        w.moveHighlight(n % 2 == 0 ? 1 : -1);
        paintOnce(w, image);
    });
}
BENCHMARK(BM_MenuPaint)->Iterations(5);

void BM_MenuAutoScrollTick(benchmark::State& state)
{
    compareSizes(state, [](PopupMenuWindow& w, Image&, int n) {
        // Down into the bottom zone, then back up, so each tick really scrolls.
        const float y = n % 40 < 20 ? float(w.getHeight() - 4) : 4.0f;
        w.getPeer()->handleMouseMove(20, y, {});
        // Called directly, so a tick is timed without waiting for a real timer.
        w.timerCallback();
        benchmark::DoNotOptimize(w.getScrollOffset());
    });
}
BENCHMARK(BM_MenuAutoScrollTick)->Iterations(5);

void BM_MenuMouseMove(benchmark::State& state)
{
    compareSizes(state, [](PopupMenuWindow& w, Image&, int n) {
        // Steps of 7 px from 30, wrapping below 830: n = 114 gives 30 + 798 = 828 and n = 115
        // gives 35. As 7 and 800 share no factor, the 400 events all use different heights.
        w.getPeer()->handleMouseMove(20, float(30 + (n * 7) % 800), {});
        benchmark::DoNotOptimize(w.getHighlightedIndex());
    });
}
BENCHMARK(BM_MenuMouseMove)->Iterations(5);

struct Quiet : Value::Listener {
    long long calls = 0;
    void valueChanged(Value&) override { ++calls; }
};

double notifySeconds(int count)
{
    Value source {Var(0)};
    std::vector<std::unique_ptr<Value>> values;
    Quiet listener;
    for (int i = 0; i < count; ++i) {
        values.push_back(std::make_unique<Value>(source));
        values.back()->addListener(&listener);
    }
    int n = 0;
    // n is raised first, so the calls set 1 to 200 after the initial 0 and none repeats the value
    // already held.
    const double s = secondsOf([&] { source.setValue(Var(++n)); }, 200);
    benchmark::DoNotOptimize(listener.calls);
    return s;
}

void BM_ValueNotify(benchmark::State& state)
{
    for (auto _ : state) {
        const double reference = notifySeconds(1000);
        const double goal = notifySeconds(10000);
        state.counters["us"] = reference * 1e6;
        state.counters["ratio"] = goal / reference;
    }
}
BENCHMARK(BM_ValueNotify)->Iterations(3);

} // namespace
