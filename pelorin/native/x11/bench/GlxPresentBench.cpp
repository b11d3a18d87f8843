// Software frames through GLX under a private Xvfb (llvmpipe): upload, blit and swap of a 1600×960 frame,
// and of one with a 200×40 dirty area (drawn and copied alone where GLX can), against the reference, XShmPutImage of the same pixels from the
// window's shared segment (the X image presenter painting in place, synced the same way).

#include "pelorin/graphics/Image.h"
#include "pelorin/native/x11/GlxPresenter.h"
#include "pelorin/platform/x11/X11Setup.h"
#include "pelorin/platform/x11/X11View.h"
#include "pelorin/platform/x11/bench/NullViewListener.h"
#include "testsupport/XvfbServer.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <memory>

namespace {

using namespace pelorin;

constexpr int kWidth = 1600;
constexpr int kHeight = 960;


// Shared by all three benchmarks and built by the first that asks. Members are destroyed from the
// bottom up, so the presenter goes before its window and the views go before the listener they
// report to.
struct Setup {
    x11::NullViewListener listener;
    std::unique_ptr<x11::X11View> glxView, shmView;
    std::unique_ptr<native::GlxPresenter> presenter;
    Image frame {Image::ARGB, kWidth, kHeight};

    static Setup* get()
    {
        // The result is kept even when it is null, so after one failed setup each benchmark skips
        // itself without trying again.
        static std::unique_ptr<Setup> s = [] {
            std::unique_ptr<Setup> made;
            if (lirvo::testing::XvfbServer::shared() == nullptr || !x11::hasX11Display())
                return made;
            made = std::make_unique<Setup>();
            made->frame.clear({0, 0, kWidth, kHeight}, Colour(0xFF336699));
            made->frame.clear({100, 100, 300, 200}, Colour(0xFFE0C020));
            x11::X11ViewOptions o;
            o.width = kWidth;
            o.height = kHeight;
            made->shmView = std::make_unique<x11::X11View>(o, &made->listener);
            // Set only after the first view was built: the two windows are alike except that this
            // one is opened for OpenGL.
            o.openGL = true;
            made->glxView = std::make_unique<x11::X11View>(o, &made->listener);
            made->glxView->showAndBringToFront();
            made->shmView->showAndBringToFront();
            made->presenter = std::make_unique<native::GlxPresenter>(made->glxView->getNativeHandle());
            // A trial frame shows whether GLX works here. It also takes first-use costs out of the
            // timed loops, which start with a presenter that has already shown a frame.
            if (!made->presenter->present(made->frame, {{0, 0, kWidth, kHeight}}, false))
                made.reset();
            x11::syncX11Connection();
            return made;
        }();
        return s.get();
    }
};

void glxFullFrame(benchmark::State& state)
{
    Setup* s = Setup::get();
    if (s == nullptr) {
        state.SkipWithError("no Xvfb with GLX");
        return;
    }
    for (auto _ : state) {
        s->presenter->present(s->frame, {{0, 0, kWidth, kHeight}}, false);
        // Waits for the server inside the timed loop. Without it an iteration could end with
        // requests merely queued, and the time would not compare with the reference.
        x11::syncX11Connection();
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(glxFullFrame)->Unit(benchmark::kMillisecond)->UseRealTime();

void glxDirtyArea(benchmark::State& state)
{
    Setup* s = Setup::get();
    if (s == nullptr) {
        state.SkipWithError("no Xvfb with GLX");
        return;
    }
    for (auto _ : state) {
        // The area is 8000 of 1,536,000 pixels, about half a percent, against the full frame
        // above. The picture itself never changes, so only presenting is measured.
        s->presenter->present(s->frame, {{700, 460, 200, 40}}, false);
        x11::syncX11Connection();
    }
}
BENCHMARK(glxDirtyArea)->Unit(benchmark::kMillisecond)->UseRealTime();

void referenceXShmPutImage(benchmark::State& state)
{
    // Uses the same setup, so this reference is skipped too where GLX is missing, although it
    // needs only shared memory.
    Setup* s = Setup::get();
    if (s == nullptr) {
        state.SkipWithError("no Xvfb with GLX");
        return;
    }
    x11::X11View::FrameMemory memory = s->shmView->getFrameMemory(kWidth, kHeight);
    // No shared segment means there is nothing to compare with, so the benchmark reports that
    // instead of timing another path.
    if (memory.pixels == nullptr) {
        state.SkipWithError("no MIT-SHM");
        return;
    }
    const BitmapData bits = s->frame.getBitmapData();
    // Filled once, outside the timing, to stand for a frame painted in place. Rows are copied
    // singly because the two strides may differ: each moves 6400 bytes, while the target advances
    // by its own stride in pixels.
    for (int y = 0; y < kHeight; ++y)
        std::memcpy(memory.pixels + std::ptrdiff_t(y) * memory.stride, bits.getLinePointer(y), std::size_t(kWidth) * 4);
    // presentPixels puts the segment in place and syncs: XShmPutImage and XSync, nothing copied.
    for (auto _ : state)
        s->shmView->presentPixels(memory.pixels, memory.stride, kHeight, {{0, 0, kWidth, kHeight}});
    // One item is one frame, as in glxFullFrame, so the two rates read as frames per second.
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(referenceXShmPutImage)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
