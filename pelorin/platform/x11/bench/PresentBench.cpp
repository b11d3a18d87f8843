// Presenting software frames under a private Xvfb: the window's image presenter against a bare
// XShmPutImage of the same pixels (the reference), full frames (copied from the caller's memory, and
// painted in the view's own frame memory) and one small dirty area.

#include "pelorin/platform/x11/X11Connection.h"
#include "pelorin/platform/x11/X11View.h"
#include "pelorin/platform/x11/bench/NullViewListener.h"
#include "testsupport/XvfbServer.h"

#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <benchmark/benchmark.h>
#include <sys/ipc.h>
#include <sys/shm.h>

#include <cstring>
#include <memory>
#include <vector>

namespace {

using namespace pelorin::x11;

// The window and the frames share this size, so a full frame is 1600 × 960 × 4 = 6,144,000 bytes.
constexpr int kWidth = 1600;
constexpr int kHeight = 960;


// One window serves all the benchmarks. The listener is declared before the view, so it is
// destroyed after it and the view's pointer to it stays valid throughout.
struct Setup {
    NullViewListener listener;
    std::unique_ptr<X11View> view;
    std::vector<std::uint32_t> frame = std::vector<std::uint32_t>(std::size_t(kWidth) * kHeight, 0xFF336699u);

    static Setup* get()
    {
        // The initialiser runs once, on the first call. A null result is kept too, so every
        // benchmark then skips without trying again.
        static std::unique_ptr<Setup> s = [] {
            std::unique_ptr<Setup> made;
            if (lirvo::testing::XvfbServer::shared() == nullptr || X11Connection::get() == nullptr)
                return made;
            made = std::make_unique<Setup>();
            X11ViewOptions o;
            o.width = kWidth;
            o.height = kHeight;
            // The listener's address is taken inside the heap object, so it still holds after the
            // unique_ptr is moved out.
            made->view = std::make_unique<X11View>(o, &made->listener);
            made->view->showAndBringToFront();
            X11Connection::get()->dispatchPending();
            return made;
        }();
        return s.get();
    }
};

void presenterFullFrame(benchmark::State& state)
{
    Setup* s = Setup::get();
    if (s == nullptr) {
        state.SkipWithError("no Xvfb");
        return;
    }
    for (auto _ : state)
        s->view->presentPixels(s->frame.data(), kWidth, kHeight, {{0, 0, kWidth, kHeight}});
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(presenterFullFrame)->Unit(benchmark::kMillisecond);

// What windows do: the frame is painted in the view's shared segment, so presenting it copies nothing.
void presenterFullFrameInFrameMemory(benchmark::State& state)
{
    Setup* s = Setup::get();
    if (s == nullptr) {
        state.SkipWithError("no Xvfb");
        return;
    }
    // The local's owner keeps the segment mapped until the function returns, past the last
    // presentPixels.
    X11View::FrameMemory memory = s->view->getFrameMemory(kWidth, kHeight);
    if (memory.pixels == nullptr) {
        state.SkipWithError("no MIT-SHM");
        return;
    }
    // Painted once, outside the timed loop, and row by row because the stride may be larger than
    // the width.
    for (int y = 0; y < kHeight; ++y)
        std::memcpy(memory.pixels + std::ptrdiff_t(y) * memory.stride, s->frame.data() + std::ptrdiff_t(y) * kWidth,
                    std::size_t(kWidth) * 4);
    for (auto _ : state)
        s->view->presentPixels(memory.pixels, memory.stride, kHeight, {{0, 0, kWidth, kHeight}});
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(presenterFullFrameInFrameMemory)->Unit(benchmark::kMillisecond);

void presenterDirtyArea(benchmark::State& state)
{
    Setup* s = Setup::get();
    if (s == nullptr) {
        state.SkipWithError("no Xvfb");
        return;
    }
    // 200 × 40 is 8,000 pixels, 1/192 of a full frame. The pointer still names the whole frame;
    // the area picks the part.
    for (auto _ : state)
        s->view->presentPixels(s->frame.data(), kWidth, kHeight, {{700, 460, 200, 40}});
}
BENCHMARK(presenterDirtyArea)->Unit(benchmark::kMicrosecond);

// The reference: the same pixels already in a shared segment, put and synced.
void referenceXShmPutImage(benchmark::State& state)
{
    Setup* s = Setup::get();
    if (s == nullptr) {
        state.SkipWithError("no Xvfb");
        return;
    }
    X11Connection& c = *X11Connection::get();
    Display* d = c.display();
    XShmSegmentInfo info {};
    // This call allocates no pixels. It works out bytes_per_line, from which the segment is sized.
    XImage* image = XShmCreateImage(d, DefaultVisual(d, c.screen()), unsigned(DefaultDepth(d, c.screen())), ZPixmap,
                                    nullptr, &info, kWidth, kHeight);
    info.shmid = shmget(IPC_PRIVATE, std::size_t(image->bytes_per_line) * kHeight, IPC_CREAT | 0600);
    info.shmaddr = image->data = static_cast<char*>(shmat(info.shmid, nullptr, 0));
    XShmAttach(d, &info);
    XSync(d, False);
    // Marks the segment to go once the last user detaches, so none is left behind if the process
    // dies. It comes after XSync, when the server has already handled the attach.
    shmctl(info.shmid, IPC_RMID, nullptr);
    std::memcpy(image->data, s->frame.data(), s->frame.size() * 4);
    const ::Window window = s->view->getNativeHandle();
    GC gc = XCreateGC(d, window, 0, nullptr);
    for (auto _ : state) {
        XShmPutImage(d, window, gc, image, 0, 0, 0, 0, kWidth, kHeight, False);
        // Waits until the server has carried out the put, so the time covers its copying and not
        // just the queueing of a request.
        XSync(d, False);
    }
    state.SetItemsProcessed(state.iterations());
    XFreeGC(d, gc);
    XShmDetach(d, &info);
    XSync(d, False);
    shmdt(info.shmaddr);
    // XDestroyImage would free the data pointer, but these pixels came from shmat and are already
    // detached.
    image->data = nullptr;
    XDestroyImage(image);
}
BENCHMARK(referenceXShmPutImage)->Unit(benchmark::kMillisecond);

} // namespace
