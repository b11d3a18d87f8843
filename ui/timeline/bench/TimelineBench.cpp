// What the timeline costs per paint and per pointer move: a busy 1600 x 400 view (and cairo drawing the
// same calls), a whole hour at the lowest zoom, both hit tests with the hover cursor, frame snapping and
// move snapping.
#include "editor/Editor.h"
#include "model/edit/EditNesting.h"
#include "model/edit/EditPlacement.h"
#include "pelorin/core/MessageLoop.h"
#include "pelorin/imageformats/ImageFileFormat.h"
#include "pelorin/rasteriser/bench/RecordedCalls.h"
#include "pelorin/rasteriser/bench/UiScene.h"
#include "testsupport/ScratchFolder.h"
#include "ui/timeline/TimelinePanel.h"
#include "ui/timeline/bench/BenchSupport.h"

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <random>
#include <thread>

namespace lirvo {
namespace {

// Handling a message can post further ones, so the queue is run until a pass handles none.
void drain()
{
    while (pelorin::MessageLoop::instance().drain() > 0) {
    }
}

void writeSquareWave(const std::string& path, int seconds)
{
    // The sign flips every 50 samples, a period of 100, which is 480 Hz at the 48000 samples a
    // second that writeWave puts in the header. Even an hour, 172,800,000 samples of 2 bytes, fits
    // the header's 32-bit sizes.
    bench::writeWave(path, 48000u * std::uint32_t(seconds),
                     [](std::uint32_t i) { return (i / 50) % 2 ? -16000 : 16000; });
}

// An editor with a still picture and a sound in its pool, both ready, and a panel over it.
struct Scene {
    // The order of the members matters: the panel holds a reference to the editor, and the
    // editor's files lie in the folder, so the folder is declared first and destroyed last.
    lirvo::testing::ScratchFolder folder;
    std::unique_ptr<Editor> editor;
    std::unique_ptr<TimelinePanel> panel;
    std::int32_t picture = 0, sound = 0;

    Scene(int soundSeconds)
    {
        // The constructing thread takes the message loop's role before the editor exists, because
        // this same thread drains the loop below.
        pelorin::MessageLoop::instance().setMessageThread();
        // Set before the editor is made, so that the variable is already in place when its
        // constructor runs.
        setenv("LIRVO_AUTOSAVE_DIR", (folder.path() / "Autosave").string().c_str(), 1);
        // The device factory returns an empty list, so the benchmark does not depend on the sound
        // hardware of the machine.
        editor = std::make_unique<Editor>([] { return pelorin::AudioDeviceManager::DeviceTypes(); });
        editor->stopTimer();
        pelorin::Image image(pelorin::Image::ARGB, 160, 90);
        // A gradient in which the red and green values stay within a byte: x reaches 159 and y * 2
        // reaches 178.
        for (int y = 0; y < 90; ++y)
            for (int x = 0; x < 160; ++x)
                image.setPixelAt(x, y, pelorin::Colour::fromRGBA(std::uint8_t(x), std::uint8_t(y * 2), 128, 255));
        const pelorin::File still((folder.path() / "still.png").string());
        pelorin::ImageFileFormat::saveFile(image, still);
        const std::string wav = (folder.path() / "square.wav").string();
        writeSquareWave(wav, soundSeconds);
        std::string error;
        picture = editor->mediaPool.importFile(still, error);
        sound = editor->mediaPool.importFile(pelorin::File(wav), error);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        // The sound becomes ready some time after importFile returns. The loop has to drain
        // messages while it waits, as no other code runs them here. The wait ends after 60 seconds
        // at the latest, whether or not the sound has arrived.
        while (!editor->mediaPool.audio(sound) && std::chrono::steady_clock::now() < deadline) {
            drain();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        panel = std::make_unique<TimelinePanel>(*editor);
    }
    // The panel goes before the editor it refers to, and the last drain runs whatever messages the
    // two left behind while the folder still exists.
    ~Scene()
    {
        panel.reset();
        editor.reset();
        drain();
    }
};

// 8 tracks, 500 clips in view at 1.1 px a frame: 200 stills, 200 sounds, 100 titles, mattes and shapes;
// 40 transitions, 20 markers, 10 captions.
void fillBusy(Scene& scene)
{
    scene.editor->applyWithoutUndo([&](Sequence& s) {
        bench::fourAndFourTracks(s);
        for (int i = 0; i < 500; ++i) {
            // Indices 0 to 199 are stills, 200 to 399 sounds, and 400 to 499 the generated kinds,
            // taken in turn by i % 3: 402 is a text clip, 403 a color clip.
            const bool audio = i >= 200 && i < 400;
            const ClipKind kind = i < 200 ? ClipKind::video
                                  : audio ? ClipKind::audio
                                          : (i % 3 == 0 ? ClipKind::text : i % 3 == 1 ? ClipKind::color : ClipKind::shape);
            Clip c = s.newClip(kind);
            // The slot counts separately for picture and sound tracks. Stills take picture slots 0
            // to 199 and the generated clips continue at 200, while sounds use 0 to 199 of their
            // own.
            const int slot = audio ? i - 200 : i < 200 ? i : i - 200;
            const int track = slot % 4;
            // Four slots share one start, one on each track, and starts lie 17 frames apart for
            // clips of 15, so no two clips overlap. Slot 7 goes to track 3 at frame 17; the last
            // slot, 299, starts at 74 * 17 = 1258 and ends at 1273, about 1400 pixels along at
            // this zoom.
            c.start = std::int64_t(slot / 4) * 17;
            c.dur = 15;
            c.name = fmt::format("clip {}", i);
            c.media = kind == ClipKind::video ? scene.picture : audio ? scene.sound : 0;
            if (i % 12 == 0)
                c.tout = {TransitionType::crossDissolve, 6};
            edit::placeClip(s, {audio ? TrackType::audio : TrackType::video, std::int32_t(track)}, std::move(c));
        }
        for (int i = 0; i < 20; ++i)
            s.markers.push_back({std::int64_t(i) * 60, "m", 0xffe0c030, i % 2 ? 10 : 0, ""});
        // Captions of 80 frames start every 120, leaving gaps of 40 between them.
        for (int i = 0; i < 10; ++i)
            s.captions.push_back({std::int64_t(i) * 120, std::int64_t(i) * 120 + 80, "A caption line"});
        s.in = 100;
        s.out = 900;
    });
    scene.panel->setBounds(0, 0, 1600, 400);
    // The fields are set directly, without the zoom functions and their clamping, so the view is
    // the same in each run.
    scene.panel->pixelsPerFrame = 1.1;
    scene.panel->scrollFrame = 0;
}

void BM_PaintBusyView(benchmark::State& state)
{
    Scene scene(10);
    fillBusy(scene);
    pelorin::Image image(pelorin::Image::ARGB, 1600, 400);
    {
        pelorin::Graphics warm(image);
        scene.panel->paint(warm); // the thumbnails are made on this first paint
    }
    // The optional snapshot is painted and saved before the timed loop, so it adds nothing to the
    // measurement.
    if (const char* out = std::getenv("LIRVO_TIMELINE_SNAPSHOT")) {
        pelorin::Graphics g(image);
        scene.panel->paint(g);
        pelorin::ImageFileFormat::saveFile(image, pelorin::File(out));
    }
    for (auto _ : state) {
        // The Graphics object is made anew for each pass, so its set-up and tear-down count as
        // part of a paint.
        pelorin::Graphics g(image);
        scene.panel->paint(g);
        benchmark::DoNotOptimize(image.getPixelAt(800, 200));
    }
}
BENCHMARK(BM_PaintBusyView)->Unit(benchmark::kMillisecond);

// The reference for the busy paint: the same paint's calls recorded once, replayed by cairo each time.
void BM_PaintBusyViewInCairo(benchmark::State& state)
{
    Scene scene(10);
    fillBusy(scene);
    {
        // This paint goes to an image that is thrown away. It gets the thumbnails made first, so
        // the recording holds the calls of a repeated paint, like those timed in BM_PaintBusyView.
        pelorin::Image warm(pelorin::Image::ARGB, 1600, 400);
        pelorin::Graphics g(warm);
        scene.panel->paint(g);
    }
    pelorin::bench::RecordedCalls recorded;
    {
        // The recording context takes the place of an image: the paint's calls go into recorded,
        // which outlives this block and is replayed below.
        pelorin::bench::RecordingContext context(recorded, 1600, 400);
        pelorin::Graphics g(context);
        scene.panel->paint(g);
    }
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 1600, 400);
    pelorin::bench::CairoReplay replay(pelorin::bench::sceneTypeface()->getEmHeight());
    for (auto _ : state) {
        // A new cairo context for each pass mirrors the new Graphics in the other benchmark. The
        // flush makes cairo finish its pending drawing within the timed part.
        cairo_t* cr = cairo_create(surface);
        replay.replay(recorded, cr);
        cairo_destroy(cr);
        cairo_surface_flush(surface);
        benchmark::DoNotOptimize(cairo_image_surface_get_data(surface));
    }
    // Written after the loop, from what the last replay left on the surface, and before the
    // surface is destroyed.
    if (const char* out = std::getenv("LIRVO_TIMELINE_CAIRO_SNAPSHOT"))
        cairo_surface_write_to_png(surface, out);
    state.counters["calls"] = double(recorded.calls.size());
    cairo_surface_destroy(surface);
}
BENCHMARK(BM_PaintBusyViewInCairo)->Unit(benchmark::kMillisecond);

void BM_PaintHourAtLowestZoom(benchmark::State& state)
{
    // A sound of 3600 seconds, to match clips of 30 * 3600 = 108,000 frames, an hour at 30 frames
    // a second.
    Scene scene(3600);
    scene.editor->applyWithoutUndo([&](Sequence& s) {
        // Tracks 0 to 2 are used as the new editor's sequence has them; only the fourth is added,
        // after this loop.
        for (int i = 0; i < 3; ++i) {
            Clip c = s.newClip(ClipKind::audio);
            c.dur = 30 * 3600;
            c.media = scene.sound;
            edit::placeClip(s, {TrackType::audio, std::int32_t(i)}, std::move(c));
        }
        s.addTrack(TrackType::audio);
        Clip c = s.newClip(ClipKind::audio);
        c.dur = 30 * 3600;
        c.media = scene.sound;
        edit::placeClip(s, {TrackType::audio, 3}, std::move(c));
    });
    scene.panel->setBounds(0, 0, 1600, 400);
    // At 0.01 pixels a frame the 108,000 frames take 1080 pixels, so the whole hour fits in the
    // width of 1600.
    scene.panel->pixelsPerFrame = 0.01;
    pelorin::Image image(pelorin::Image::ARGB, 1600, 400);
    for (auto _ : state) {
        pelorin::Graphics g(image);
        scene.panel->paint(g);
        benchmark::DoNotOptimize(image.getPixelAt(800, 200));
    }
}
BENCHMARK(BM_PaintHourAtLowestZoom)->Unit(benchmark::kMillisecond);

// 8 rows of 1,000 clips each.
Sequence thousandsOfClips()
{
    Sequence s;
    for (int i = 0; i < 4; ++i) {
        s.addTrack(TrackType::video);
        s.addTrack(TrackType::audio);
    }
    // Clips are appended straight to each track in rising order of start, with 2 free frames
    // between neighbours. The pointer to the track list also decides the kind of clip.
    for (auto* tracks : {&s.video, &s.audio})
        for (Track& t : *tracks)
            for (int i = 0; i < 1000; ++i) {
                Clip c = s.newClip(tracks == &s.video ? ClipKind::video : ClipKind::audio);
                c.start = std::int64_t(i) * 12;
                c.dur = 10;
                if (i % 7 == 0)
                    c.tin = {TransitionType::crossDissolve, 4};
                t.clips.push_back(std::move(c));
            }
    return s;
}

void BM_HitTestsAndHoverPerPoint(benchmark::State& state)
{
    const Sequence s = thousandsOfClips();
    timeline::View view {1.0, 3000.0, 0, 1600, 500};
    // The rows are worked out once, outside the loop, so only the tests themselves are timed.
    const auto rows = timeline::trackRows(s, 0);
    // The fixed seed gives the same 10,000 points in each run, which keeps results comparable.
    std::mt19937 random(1);
    std::vector<std::pair<float, float>> points(10000);
    for (auto& p : points)
        p = {std::uniform_real_distribution<float>(0, 1600)(random), std::uniform_real_distribution<float>(0, 486)(random)};
    const timeline::SnapContext snap {true, 1.0, 0};
    for (auto _ : state)
        for (const auto& [x, y] : points) {
            benchmark::DoNotOptimize(timeline::hitTestClip(s, view, rows, x, y));
            benchmark::DoNotOptimize(timeline::hitTestTransition(s, view, rows, x, y));
            benchmark::DoNotOptimize(timeline::hoverAt(s, view, rows, snap, EditTool::selection, x, y));
        }
    // Counting points rather than passes makes the reported rate points per second, with all three
    // calls included in each.
    state.SetItemsProcessed(state.iterations() * std::int64_t(points.size()));
}
BENCHMARK(BM_HitTestsAndHoverPerPoint)->Unit(benchmark::kMillisecond);

// One row of 1,000 clips: 2,000 edit points.
Sequence oneRowOfClips()
{
    Sequence s;
    s.addTrack(TrackType::video);
    for (int i = 0; i < 1000; ++i) {
        Clip c = s.newClip(ClipKind::video);
        c.start = std::int64_t(i) * 12;
        c.dur = 10;
        s.video[0].clips.push_back(std::move(c));
    }
    return s;
}

void BM_SnapFrameOver2000Candidates(benchmark::State& state)
{
    const Sequence s = oneRowOfClips();
    const timeline::SnapContext snap {true, 1.0, 5000};
    double f = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(timeline::snapFrame(s, snap, f, {}));
        // Steps of 7.3 spread the queries over the row's 12,000 frames, about 1,644 of them before
        // the position wraps round, and mostly fall between whole frames.
        f = std::fmod(f + 7.3, 12000.0);
    }
}
BENCHMARK(BM_SnapFrameOver2000Candidates)->Unit(benchmark::kMicrosecond);

// The same search against edit points gathered once, as a gesture can keep them.
void BM_SnapFrameToGatheredCandidates(benchmark::State& state)
{
    const Sequence s = oneRowOfClips();
    // Gathered before the loop, so the difference from the benchmark above is the cost of
    // collecting the points on each call.
    const auto points = edit::snapPoints(s, {});
    const timeline::SnapContext snap {true, 1.0, 5000};
    double f = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(timeline::snapFrameTo(points, snap, f));
        f = std::fmod(f + 7.3, 12000.0);
    }
}
BENCHMARK(BM_SnapFrameToGatheredCandidates)->Unit(benchmark::kMicrosecond);

void BM_SnapMoveDeltaFor100Clips(benchmark::State& state)
{
    const Sequence s = thousandsOfClips();
    std::vector<std::int32_t> moving;
    // Takes the ids of the first 100 clips on the first video track, which cover frames 0 to 1198.
    for (const Clip& c : s.video[0].clips)
        if (moving.size() < 100)
            moving.push_back(c.id);
    const timeline::SnapContext snap {true, 1.0, 5000};
    std::int64_t a = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(timeline::snapMoveDelta(s, snap, a, 0, moving));
        // As 13 and 500 share no factor, the delta passes through all 500 values from 0 to 499
        // before it repeats.
        a = (a + 13) % 500;
    }
}
BENCHMARK(BM_SnapMoveDeltaFor100Clips)->Unit(benchmark::kMicrosecond);

} // namespace
} // namespace lirvo
