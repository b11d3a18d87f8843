// The scope pictures against a numpy/PIL drawing of the same picture, the automatic correction on a 1080p
// movie, a scopes refresh after a playhead move, a colour-panel slider drag step on a large project, and the
// curves and wheels rows: their paint and one drag step of each.

#include "editor/Editor.h"
#include "model/catalogue/EffectCatalogue.h"
#include "model/edit/EditPlacement.h"
#include "pelorin/core/MessageLoop.h"
#include "pelorin/graphics/Graphics.h"
#include "pelorin/gui/tests/GuiHarness.h"
#include "testsupport/PythonJudge.h"
#include "render/Curves.h"
#include "testsupport/ScratchFolder.h"
#include "ui/colour/ScopeImage.h"
#include "ui/colour/ScopesPanel.h"
#include "ui/colour/TintaraPanel.h"
#include "ui/colour/rows/CollapsedSections.h"
#include "ui/colour/rows/SliderLook.h"
#include "ui/colour/tests/ScopeFrames.h"

#include <benchmark/benchmark.h>

#include <array>
#include <chrono>
#include <functional>
#include <memory>
#include <thread>

namespace lirvo {
namespace {

// The reference: PIL's histogram with numpy bars; numpy add.at grids, density and a uniform_filter glow
// resized by PIL. Prints the seconds per picture of each mode.
constexpr const char* kReference = R"(
import sys, time, numpy as np
from PIL import Image
from scipy.ndimage import uniform_filter
raw = np.frombuffer(sys.stdin.buffer.read(), np.uint8).reshape(360, 640, 4)
rgb8 = np.ascontiguousarray(raw[:, :, 2::-1]); rgb = rgb8.astype(np.float32) / 255
R, G, B = rgb[..., 0], rgb[..., 1], rgb[..., 2]
W, H = 1280, 720
def out(c, w, h):
    img = Image.fromarray(np.rint(np.clip(c + np.array([11, 11, 13]) / 255, 0, 1) * 255).astype(np.uint8), 'RGB')
    return img if img.size == (w, h) else img.resize((w, h), Image.BILINEAR)
def glow(c, r, a): return c + a * uniform_filter(c, size=(2 * r + 1, 2 * r + 1, 1), mode='nearest')
def split(v, cols, gw):
    pos = (1 - v) * 255; i0 = np.clip(np.floor(pos), 0, 255).astype(int); t = np.clip(pos - i0, 0, 1)
    g = np.zeros((256, gw), np.float32); np.add.at(g, (i0, cols), 1 - t); np.add.at(g, (np.minimum(i0 + 1, 255), cols), t)
    return g, i0, t
cols = np.broadcast_to(np.arange(640), (360, 640))
def waveform():
    Y = 0.2126 * R + 0.7152 * G + 0.0722 * B
    n, i0, t = split(Y, cols, 640)
    sums = []
    for ch in (R, G, B):
        s = np.zeros((256, 640), np.float32); np.add.at(s, (i0, cols), (1 - t) * ch); np.add.at(s, (np.minimum(i0 + 1, 255), cols), t * ch); sums.append(s)
    m = n > 0; avg = np.stack([s / np.where(m, n, 1) for s in sums], -1); mx = np.maximum(avg.max(-1), 1e-4)
    base = np.array([0.74, 0.86, 0.80]); e = np.where(m, 1 - np.exp(-n / 5.625), 0)[..., None]
    c = (base + (0.22 + 0.78 * avg / mx[..., None] - base) * np.clip(5 * mx, 0, 1)[..., None]) * e
    return out(glow(c, 2, 0.55), W, H)
def parade():
    pw = 426; margin = 13; iw = pw - 26; c = np.zeros((256, 3 * pw, 3), np.float32)
    pc = np.broadcast_to(np.minimum(np.arange(640) * iw // 640, iw - 1), (360, 640))
    for k, ch in enumerate((R, G, B)):
        n, _, _ = split(ch, pc, iw); e = np.where(n > 0, 1 - np.exp(-n / 3.6), 0); T = np.array([(1, .27, .25), (.3, .95, .36), (.32, .52, 1)][k])
        c[:, margin + k * pw: margin + k * pw + iw] = ((1 - T) * (0.35 * e * e)[..., None] + T) * e[..., None]
    return out(glow(c, 2, 0.5), W, H)
def vectorscope():
    g = 512; cb = -0.1146 * R - 0.3854 * G + 0.5 * B; cr = 0.5 * R - 0.4542 * G - 0.0458 * B
    px = (cb / 1.12 + 0.5) * (g - 1); py = (-cr / 1.12 + 0.5) * (g - 1)
    ix = np.clip(np.floor(px), 0, g - 1).astype(int); iy = np.clip(np.floor(py), 0, g - 1).astype(int); tx = px - ix; ty = py - iy
    n = np.zeros((g, g), np.float32)
    for ox, oy, w in ((0, 0, (1 - tx) * (1 - ty)), (1, 0, tx * (1 - ty)), (0, 1, (1 - tx) * ty), (1, 1, tx * ty)):
        np.add.at(n, (np.minimum(iy + oy, g - 1), np.minimum(ix + ox, g - 1)), w)
    e = np.where(n > 0, 1 - np.exp(-n / 0.88), 0)[..., None]
    c = np.repeat(0.88 * e, 3, -1)
    return out(glow(c, 3, 0.6), g, g).resize((720, 720), Image.BILINEAR)
def histogram():
    h = np.array(Image.fromarray(rgb8).histogram(), np.float32).reshape(3, 256)
    Y = np.clip(np.rint((0.2126 * R + 0.7152 * G + 0.0722 * B) * 255), 0, 255).astype(int)
    hist = np.vstack([np.bincount(Y.ravel(), minlength=256), h]); peak = max(1, hist[:, 1:255].max())
    pos = np.arange(W) / (W - 1) * 255; i = np.floor(pos).astype(int); j = np.minimum(i, 254) + 1; f = pos - i
    v = np.minimum(((1 - f) * hist[:, i] + f * hist[:, j]) / peak, 1)
    rows = np.arange(H)[:, None]; c = np.zeros((H, W, 3), np.float32)
    for k, T in enumerate([(.92, .16, .14), (.12, .86, .22), (.2, .36, 1)]):
        top = H - 1 - np.rint(v[k + 1] * (H - 3)); d = rows - top
        c += (np.where(d < 0, 0, np.where(d < 2, 1.0, 0.5)))[..., None] * np.array(T, np.float32)
    return out(c, W, H)
for f in (waveform, parade, vectorscope, histogram):
    f(); t = time.perf_counter(); k = 0
    while time.perf_counter() - t < 0.5: f(); k += 1
    print((time.perf_counter() - t) / k)
)";

// The frame is made once, on the first call, and shared by the Python reference and the timed C++
// code, so both draw the same pixels. Its 640 by 360 size is fixed in the script too, which
// reshapes its input to (360, 640, 4); changing one means changing the other.
const lirvo::test::SourceFrame& testFrame()
{
    static const lirvo::test::SourceFrame frame = lirvo::test::sourceFrame("testsrc2", 640, 360);
    return frame;
}

// Python runs once per process, on the first call, because the script spends at least half a
// second on each of its four pictures after an untimed warm-up call. The script prints waveform,
// parade, vectorscope and histogram in that order, and the position in the array is used as the
// mode number.
const std::array<double, 4>& referenceSeconds()
{
    static const std::array<double, 4> seconds = [] {
        std::array<double, 4> s{};
        const auto result = lirvo::testing::runPython(kReference, testFrame().bgra);
        const auto numbers = lirvo::testing::numbersIn(result.out);
        // Stops at whichever ends first, the array or the numbers found, so a run that printed too
        // little leaves zeros, which the benchmark reports as a ratio of 0.
        for (std::size_t i = 0; i < 4 && i < numbers.size(); ++i)
            s[i] = numbers[i];
        return s;
    }();
    return seconds;
}

// Times one mode of makeScopeImage at 1280 by 720 and sets it beside the reference for the same
// mode. The loop keeps its own clock because the ratio needs the mean as a number inside the
// function.
void BM_ScopeImage(benchmark::State& state)
{
    const int mode = int(state.range(0));
    const auto& frame = testFrame();
    if (!frame.image.isValid()) {
        state.SkipWithError("ffmpeg is needed for the test frame");
        return;
    }
    // Fetched before the loop, so the Python run of the first call stays out of the measured time.
    const double reference = referenceSeconds()[std::size_t(mode)];
    double seconds = 0;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(makeScopeImage(mode, frame.image, 1280, 720));
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    }
    // At least 1 is used as the divisor, so a run without iterations does not divide by zero.
    const double mean = seconds / double(std::max<std::int64_t>(state.iterations(), 1));
    state.counters["reference_ms"] = reference * 1e3;
    // Below 1 means faster than the reference: a mean of 0.002 s against 0.020 s gives 0.1. A
    // reference of 0 means that no time was read, and the ratio is then 0 too.
    state.counters["ratio_to_reference"] = reference > 0 ? mean / reference : 0.0;
}
// DenseRange includes both ends, so this registers modes 0, 1, 2 and 3.
BENCHMARK(BM_ScopeImage)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);

// An editor with a 1080p H.264 movie on V1, selected, the playhead in the middle of it.
struct MovieProject {
    lirvo::testing::ScratchFolder folder;
    std::unique_ptr<Editor> editor;
    // Stays 0 when no clip reached the first video track; the benchmarks test for that and skip.
    std::int32_t clipId = 0;

    // keyFrameEvery: the encoder's key-frame interval; 250 is the encoder's default, 30 a camera's.
    explicit MovieProject(int keyFrameEvery)
    {
        pelorin::MessageLoop::instance().setMessageThread();
        // Set before the editor is built, so that it can find the scratch folder from its first
        // moment. The variable belongs to the whole process, so each fixture points it at its own
        // folder.
        setenv("LIRVO_AUTOSAVE_DIR", (folder.path() / "Autosave").string().c_str(), 1);
        editor = std::make_unique<Editor>([] { return pelorin::AudioDeviceManager::DeviceTypes(); });
        // Keeps the editor's periodic work from running in the middle of a measurement.
        editor->stopTimer();
        const auto movie = folder.path() / "movie.mp4";
        // Four seconds at 30 frames per second make 120 frames, which is why a playhead at 60
        // stands in the middle.
        lirvo::testing::runProcess({"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", "testsrc2=size=1920x1080:rate=30:duration=4",
                                    "-c:v", "libx264", "-g", std::to_string(keyFrameEvery), "-pix_fmt", "yuv420p", movie.string()});
        std::string error;
        const std::int32_t item = editor->mediaPool.importFile(pelorin::File(movie.string()), error);
        drain();
        editor->placeProjectItem(item, 0, {TrackType::video, 0}, false);
        drain();
        // The id is read only after the queue is drained, so that work posted by the placement has
        // been done.
        if (!editor->sequence.video[0].clips.empty())
            clipId = editor->sequence.video[0].clips[0].id;
        editor->setSelection({clipId}, false);
        editor->setPlayhead(60);
        drain();
    }
    ~MovieProject()
    {
        // The editor goes first, while the scratch folder still exists; the drain then handles the
        // messages it left, so that they don't run inside the next benchmark.
        editor.reset();
        drain();
    }
    // Repeats until a pass handles nothing, so messages posted by other messages are handled as
    // well.
    static void drain()
    {
        while (pelorin::MessageLoop::instance().drain() > 0) {
        }
    }
};

// Measures a full automatic correction, with the key-frame interval as argument. An interval of
// 250 is longer than the 120-frame movie, so the encoder need not place a key frame after the
// first, and reaching the middle can mean decoding many frames; 30 gives at least one key frame
// per second of movie.
void BM_RunAutoOn1080pMovie(benchmark::State& state)
{
    MovieProject project(int(state.range(0)));
    if (project.clipId == 0) {
        state.SkipWithError("no movie");
        return;
    }
    TintaraPanel panel(*project.editor);
    for (auto _ : state)
        panel.runAuto(TintaraPanel::AutoMode::All);
}
// Wall-clock time is reported, since CPU time of this thread would leave out work done or waited
// for elsewhere.
BENCHMARK(BM_RunAutoOn1080pMovie)->Arg(250)->Arg(30)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

// Measures the time from a playhead move until the panel holds a new picture, with the message
// loop pumped by the benchmark itself.
void BM_ScopesRefreshAfterPlayheadMove(benchmark::State& state)
{
    MovieProject project(30);
    if (project.clipId == 0) {
        state.SkipWithError("no movie");
        return;
    }
    ScopesPanel panel(*project.editor);
    panel.setPreferGpu(false);
    pelorin::testing::TestWindow window(panel, 600, 340);
    // Passes through hidden, so that the panel goes from hidden to visible whatever state the
    // window left it in.
    panel.setVisible(false);
    panel.setVisible(true);
    // Forty iterations take the playhead from 31 to 70, inside the movie, and each position
    // differs from the one before, so every iteration is a real move.
    std::int64_t frame = 30;
    // Returns once the panel holds a valid picture whose id differs from the one given. Draining
    // runs whatever has been posted to this thread, and yielding gives other threads a turn. There
    // is no time limit, so call it only after something that leads to a new picture.
    auto waitForPicture = [&](std::uint64_t before) {
        while (panel.getPicture().getUniqueId() == std::int64_t(before) || !panel.getPicture().isValid()) {
            MovieProject::drain();
            std::this_thread::yield();
        }
    };
    // Waits for the first valid picture here, so that opening the panel is not counted in the
    // first iteration.
    waitForPicture(0);
    for (auto _ : state) {
        // The id has to be read before the move; read afterwards, it could already be the new
        // picture's and the wait would not end.
        const auto before = std::uint64_t(panel.getPicture().getUniqueId());
        project.editor->setPlayhead(++frame);
        waitForPicture(before);
    }
}
BENCHMARK(BM_ScopesRefreshAfterPlayheadMove)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(40);

// 1,000 forty-frame clips over four video tracks; the first, which `first` may dress, is returned.
std::int32_t fillLargeProject(Editor& editor, const std::function<void(Clip&)>& first = {})
{
    // The clips go round the four tracks, each 40 frames long and starting 50 after the last on
    // its track, so none overlap. Clip 5 lands on track 1 at frame 50, and clip 999 on track 3 at
    // frame 12450.
    std::int32_t target = 0;
    editor.perform("Fill", [&](Sequence& s) {
        // The clips below address tracks 0 to 3, so all four must exist first.
        while (s.video.size() < 4)
            s.addTrack(TrackType::video);
        for (int i = 0; i < 1000; ++i) {
            Clip clip = s.newClip(ClipKind::video);
            clip.start = std::int64_t(i / 4) * 50;
            clip.dur = 40;
            if (i == 0) {
                // The id is noted and `first` is run before the clip is moved into the sequence,
                // since `clip` must not be read after that.
                target = clip.id;
                if (first)
                    first(clip);
            }
            edit::placeClip(s, TrackRef{TrackType::video, i % 4}, std::move(clip));
        }
    });
    return target;
}

// 1,000 clips over four tracks, the colour panel on one of them; one drag step of its Contrast slider.
void BM_SliderDragStepOnLargeProject(benchmark::State& state)
{
    // Handles what an earlier benchmark left in the queue before this one's editor exists.
    MovieProject::drain();
    pelorin::MessageLoop::instance().setMessageThread();
    lirvo::testing::ScratchFolder folder;
    setenv("LIRVO_AUTOSAVE_DIR", (folder.path() / "Autosave").string().c_str(), 1);
    Editor editor([] { return pelorin::AudioDeviceManager::DeviceTypes(); });
    editor.stopTimer();
    editor.setSelection({fillLargeProject(editor)}, false);
    // Argument 1 opens the wheels section and 0 folds it, which shows what the wheels add to a
    // step. The flag is shared by the whole process and is set before the panel is built.
    colourrows::sectionCollapsed("Color Wheels") = state.range(0) == 0;
    TintaraPanel panel(editor);
    pelorin::testing::TestWindow window(panel, 320, 1400);
    window.frame();
    auto* slider = static_cast<rows::SliderRow*>(panel.findRow("Contrast"));
    const rows::SliderTrack track = slider->track();
    // The press lands on the slider's position for value 0, converted from the row's coordinates
    // to the panel's, because the window takes panel positions.
    const auto start = panel.getLocalPoint(slider, pelorin::Point<float>{track.xOf(0), 12});
    window.move(start.x, start.y);
    window.press(start.x, start.y);
    float dx = 0;
    double panelSeconds = 0;
    for (auto _ : state) {
        // Runs from 1 to 101 and then starts again at 1, so each step moves the mouse to a new
        // place.
        dx = dx > 100 ? 1 : dx + 1;
        window.move(start.x + dx, start.y);
        const auto t0 = std::chrono::steady_clock::now();
        window.frame(); // the panel's share: repainting what the change made dirty
        panelSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    }
    window.release(start.x + dx, start.y);
    // kAvgIterations divides the sum by the iteration count, giving milliseconds per step. The
    // benchmark's own time covers the move and the repaint together.
    state.counters["paint_ms"] = benchmark::Counter(panelSeconds * 1e3, benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_SliderDragStepOnLargeProject)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

// 1,000 clips over four tracks; the colour panel at 320 px on one graded with a five-point master curve, a
// red curve and two turned wheels.
struct GradedPanel {
    GradedPanel()
    {
        MovieProject::drain();
        pelorin::MessageLoop::instance().setMessageThread();
        setenv("LIRVO_AUTOSAVE_DIR", (folder.path() / "Autosave").string().c_str(), 1);
        editor.stopTimer();
        const std::int32_t target = fillLargeProject(editor, [](Clip& clip) {
            CurveSet set;
            set.master = {{0, 0}, {0.25f, 0.2f}, {0.5f, 0.55f}, {0.75f, 0.8f}, {1, 1}};
            set.red = {{0, 0.05f}, {0.6f, 0.5f}, {1, 1}};
            Effect curves = makeEffect(EffectType::rgbCurves);
            curves.data = set.encode();
            clip.effects.push_back(std::move(curves));
            Effect wheels = makeEffect(EffectType::colorWheels);
            wheels.params[1].value = 40;
            wheels.params[7].value = 25;
            clip.effects.push_back(std::move(wheels));
        });
        editor.setSelection({target}, false);
        // Every section named here is set explicitly, because the flags outlive a benchmark: the
        // slider one, for example, ends with the wheels folded. They are set before the panel is
        // built.
        for (const char* title : {"Basic Correction", "Creative", "HSL Secondary", "Vignette"})
            colourrows::sectionCollapsed(title) = true;
        for (const char* title : {"Curves", "Color Wheels"})
            colourrows::sectionCollapsed(title) = false;
        panel = std::make_unique<TintaraPanel>(editor);
        window = std::make_unique<pelorin::testing::TestWindow>(*panel, 320, 1400);
        window->frame();
    }
    ~GradedPanel()
    {
        // The window shows the panel and the panel uses the editor, so they go in that order. The
        // drain comes while the editor, a member, is still alive.
        window.reset();
        panel.reset();
        MovieProject::drain();
    }

    lirvo::testing::ScratchFolder folder;
    Editor editor{[] { return pelorin::AudioDeviceManager::DeviceTypes(); }};
    std::unique_ptr<TintaraPanel> panel;
    std::unique_ptr<pelorin::testing::TestWindow> window;
};

// Mean milliseconds for painting the whole row into an off-screen image; n must be above 0. The
// image is made before the clock starts and is not cleared between passes.
double paintMs(pelorin::Component& row, int n)
{
    pelorin::Image image(pelorin::Image::ARGB, std::max(1, row.getWidth()), std::max(1, row.getHeight()));
    const auto t0 = std::chrono::steady_clock::now();
    for (int i = 0; i < n; ++i) {
        pelorin::Graphics g(image);
        row.paintEntireComponent(g, false);
    }
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count() / n;
}

void BM_ColourCurvesAndWheelsPaint(benchmark::State& state)
{
    GradedPanel p;
    auto* curves = p.panel->findRow("curves");
    auto* wheels = p.panel->findRow("wheels");
    double curvesMs = 0, wheelsMs = 0;
    int n = 0;
    for (auto _ : state) {
        // Each iteration paints both rows five times, so the benchmark's own time covers ten
        // paints, while the two counters give the time of a single one.
        curvesMs += paintMs(*curves, 5);
        wheelsMs += paintMs(*wheels, 5);
        ++n;
    }
    state.counters["curves_paint_ms"] = curvesMs / n;
    state.counters["wheels_paint_ms"] = wheelsMs / n;
}
BENCHMARK(BM_ColourCurvesAndWheelsPaint)->Unit(benchmark::kMillisecond)->Iterations(50);

// A step as the mouse makes it through the window: the row's gesture, the panel's live edit, and the
// repaint of what the change made dirty.
void BM_ColourCurveAndWheelDragSteps(benchmark::State& state)
{
    GradedPanel p;
    auto* curves = p.panel->findRow("curves");
    auto* wheels = p.panel->findRow("wheels");
    // The master curve's middle point (0.5, 0.55) on the 260-px graph centred in the 320-px row.
    const auto point = p.panel->getLocalPoint(curves, pelorin::Point<float>{30 + 130, 32 + 260 - 143});
    const auto centre = p.panel->getLocalPoint(wheels, pelorin::Point<float>{float(wheels->getWidth()) / 2, 22 + 46});
    double curveMs = 0, wheelMs = 0;
    int n = 0;
    p.window->move(point.x, point.y);
    p.window->press(point.x, point.y);
    for (auto _ : state) {
        // The offset runs from 0 to 19 and repeats; y falls as x grows, so the point is dragged up
        // and to the right, then jumps back.
        const float d = float(n % 20);
        const auto t0 = std::chrono::steady_clock::now();
        p.window->move(point.x + d, point.y - d);
        p.window->frame();
        curveMs += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
        ++n;
    }
    p.window->release(point.x, point.y);
    p.window->move(centre.x, centre.y);
    p.window->press(centre.x, centre.y);
    // The wheel steps run after the benchmark loop, as many as the curve steps. They therefore
    // show only in wheel_step_ms, and the benchmark's own time is that of the curve steps alone.
    for (int i = 0; i < n; ++i) {
        const auto t0 = std::chrono::steady_clock::now();
        p.window->move(centre.x + float(i % 30), centre.y - 10);
        p.window->frame();
        wheelMs += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
    }
    p.window->release(centre.x, centre.y);
    state.counters["curve_step_ms"] = curveMs / n;
    state.counters["wheel_step_ms"] = wheelMs / n;
}
BENCHMARK(BM_ColourCurveAndWheelDragSteps)->Unit(benchmark::kMillisecond)->Iterations(100);

} // namespace
} // namespace lirvo
