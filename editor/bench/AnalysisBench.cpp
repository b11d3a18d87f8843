// The analysis jobs' poll while jobs run, and taking a large result over on a 10,000-clip project, against
// D: copying the live and stored sequences outright.
#include "editor/Editor.h"
#include "editor/bench/DeepCopy.h"
#include "model/catalogue/EffectCatalogue.h"
#include "model/edit/EditPlacement.h"
#include "pelorin/core/MessageLoop.h"
#include "pelorin/core/bench/AllocationCount.h"
#include "audio/Mixdown.h"
#include "pelorin/video/VideoReader.h"
#include "audio/LoudnessMeter.h"
#include "render/AudioSync.h"
#include "render/ColorMatch.h"
#include "render/CpuCompositor.h"
#include "render/SceneDetect.h"
#include "render/Stabilizer.h"
#include "pelorin/core/FileOutputStream.h"
#include "pelorin/formats/wav/WavWriter.h"
#include "testsupport/Process.h"
#include "testsupport/ScratchFolder.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <random>
#include <thread>
#include <memory>

namespace lirvo {
namespace {

// One editor serves all the benchmarks that call fixture(), so each of them must leave the project
// as it found it: the edits are undone and the jobs are polled until none is left.
struct Fixture {
    Fixture()
    {
        // The constructing thread becomes the message thread before the editor exists, because it
        // is also the one that drains the loop below.
        pelorin::MessageLoop::instance().setMessageThread();
        // Set before the editor is constructed, so that the value is there for anything that reads
        // it during construction. setenv copies the string, so the temporary may end with this
        // statement.
        setenv("LIRVO_AUTOSAVE_DIR", folder.path().string().c_str(), 1);
        editor = std::make_unique<Editor>();
        // With the timer stopped, the benchmarks themselves decide when the jobs are polled.
        editor->stopTimer();
        editor->setWallClockForTesting([] { return 1.0; });
        MediaItem item;
        item.path = "/media/footage.mov";
        item.width = 1920;
        item.height = 1080;
        media = editor->mediaPool.insert(item);
        Sequence& s = editor->sequence;
        // The loops below use track indices 0 to 3, whatever number of video tracks a new sequence
        // begins with.
        while (s.video.size() < 4)
            s.addTrack(TrackType::video);
        // 10,000 clips on four video tracks, and one long clip to analyse on V1.
        for (int i = 0; i < 10'000; ++i) {
            Clip clip = s.newClip(ClipKind::video);
            clip.media = media;
            // Three successive clips share a start, one on each of tracks 1 to 3, and starts on a
            // track lie 50 apart with 40 filled, so no two overlap. Clip i = 7 goes to track 2,
            // from 100,100 to 100,140.
            clip.start = 100'000 + static_cast<std::int64_t>(i / 3) * 50;
            clip.dur = 40;
            edit::placeClip(s, TrackRef{TrackType::video, 1 + i % 3}, std::move(clip));
        }
        Clip longClip = s.newClip(ClipKind::video);
        longClip.media = media;
        longClip.dur = 60'000;
        // Read here because the clip is moved from when it is placed.
        target = longClip.id;
        Effect mask = makeEffect(EffectType::mask);
        longClip.effects.push_back(mask);
        // Taken from the size rather than written as 0, since a new clip may come with effects of
        // its own: after two of them the mask would have index 2.
        maskIndex = static_cast<std::int32_t>(longClip.effects.size()) - 1;
        edit::placeClip(s, TrackRef{TrackType::video, 0}, std::move(longClip));
        editor->changed(true);
        // Messages queued by the set-up are handled now; otherwise the first measurement could pay
        // for them.
        while (pelorin::MessageLoop::instance().drain() > 0) {
        }
    }
    // A finished job for the long clip, as a worker leaves it.
    std::unique_ptr<AnalysisJob> finishedJob(std::int32_t kind) const
    {
        // No thread is started and `done` is already true, so the next poll can take the result
        // over without waiting for a worker.
        auto job = std::make_unique<AnalysisJob>();
        job->clipId = target;
        job->kind = kind;
        job->sequenceId = editor->sequence.id;
        // Made from the live clip at each call, so the job describes the clip as the preceding
        // undo left it. The clip must still be in the sequence, as the pointer from findClip is
        // dereferenced unchecked.
        job->target = AnalysedClip::of(editor->sequence, *editor->sequence.findClip(target), editor->mediaPool);
        job->done = true;
        return job;
    }

    // Declared before the editor and so destroyed after it: the folder is still there while the
    // editor shuts down.
    lirvo::testing::ScratchFolder folder;
    std::unique_ptr<Editor> editor;
    std::int32_t media = 0;
    std::int32_t target = 0;
    std::int32_t maskIndex = -1;
};

Fixture& fixture()
{
    // Built on the first call and kept until the program ends. The benchmarks call this ahead of
    // their loops, which keeps the set-up out of the timings.
    static Fixture instance;
    return instance;
}

void BM_D_CopyLiveAndStored(benchmark::State& state)
{
    Fixture& f = fixture();
    for (auto _ : state) {
        lirvo::bench::copyLiveAndStored(*f.editor);
    }
}

// Goal: at most 2 us, and no allocation between notifications.
void BM_PollEightRunningJobs(benchmark::State& state)
{
    Fixture& f = fixture();
    // Workers that only report progress until they are cancelled, as long analyses do.
    for (int i = 0; i < 8; ++i) {
        auto job = f.finishedJob(AnalysisJob::sceneEdits);
        job->done = false;
        // Refers to the job itself, not to the unique_ptr: moving the pointer into the list below
        // leaves the object where it is, so the worker's reference stays valid.
        AnalysisJob& running = *job;
        job->thread = std::thread([&running] {
            while (!running.cancel.load()) {
                running.progress = 0.5f;
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            // Set as the worker's last act, after it has seen `cancel`; the clean-up loop at the
            // end of the benchmark relies on it.
            running.done = true;
        });
        f.editor->analysisJobs.push_back(std::move(job));
    }
    f.editor->pollAnalyses(); // the first poll tells the listeners; the rest fall inside 0.25 s
    // Read after the first poll, so that what notifying the listeners allocates is not counted.
    const auto before = pelorin::bench::allocationCount();
    for (auto _ : state)
        f.editor->pollAnalyses();
    // An average over the polls: 5 allocations in 1,000 polls would show as 0.005, so even a rare
    // one keeps the figure above zero.
    state.counters["allocations_per_poll"] =
        static_cast<double>(pelorin::bench::allocationCount() - before) / static_cast<double>(state.iterations());
    // Read before the jobs are cancelled, so it shows whether all eight were still in the list
    // after the timed polls.
    state.counters["jobs"] = static_cast<double>(f.editor->analysisJobs.size());
    for (auto& job : f.editor->analysisJobs)
        job->cancel = true;
    // All jobs are told to stop first, so the workers wind down side by side. The list must be
    // empty before returning, or the later benchmarks on this editor would poll these jobs too.
    while (!f.editor->analysisJobs.empty())
        f.editor->pollAnalyses();
}

// What any one undoable step costs on this project: the floor under every result taken over.
void BM_PerformOneMove(benchmark::State& state)
{
    Fixture& f = fixture();
    for (auto _ : state) {
        // Adding 0 leaves the clip where it is, so the time is that of the undoable step and not
        // of the edit. The scope names the one clip the edit touches.
        f.editor->perform("Move", [&](Sequence& s) { s.findClip(f.target)->start += 0; }, EditScope{{f.target}});
        state.PauseTiming();
        f.editor->undo();
        // Undo leaves an entry for redo; clearing it makes each pass begin with the same stacks.
        f.editor->redoStack.clear();
        state.ResumeTiming();
    }
}

// Goal: each at most 1 x D.
void BM_TakeOverThousandPointTracking(benchmark::State& state)
{
    Fixture& f = fixture();
    for (auto _ : state) {
        // Making and filling the job lies inside the timed part, so the figure covers that as well
        // as the poll.
        auto job = f.finishedJob(AnalysisJob::stabiliserOrTracking);
        job->maskIndex = f.maskIndex;
        // A thousand different points: number 10 is {10, 10.0, 5.0, 0.0, 100.0}.
        for (std::int64_t i = 0; i < 1000; ++i)
            job->trackedPoints.push_back({i, static_cast<double>(i), 0.5 * static_cast<double>(i), 0.0, 100.0});
        f.editor->analysisJobs.push_back(std::move(job));
        f.editor->pollAnalyses();
        state.PauseTiming();
        f.editor->undo();
        f.editor->redoStack.clear();
        state.ResumeTiming();
    }
}

void BM_TakeOverFiveHundredSceneCuts(benchmark::State& state)
{
    Fixture& f = fixture();
    for (auto _ : state) {
        auto job = f.finishedJob(AnalysisJob::sceneEdits);
        // The times rise from 3.0 to 1500.0 in even steps, without duplicates.
        for (int i = 1; i <= 500; ++i)
            job->sceneTimes.push_back(static_cast<double>(i) * 3.0);
        f.editor->analysisJobs.push_back(std::move(job));
        f.editor->pollAnalyses();
        state.PauseTiming();
        f.editor->undo();
        f.editor->redoStack.clear();
        state.ResumeTiming();
    }
}

// Real footage and sound made by ffmpeg: eight seconds of moving pictures with three shots, a minute of
// tone; each analysis through the editor against the same analysis alone on the same file and range.
struct MediaFixture {
    MediaFixture()
    {
        pelorin::MessageLoop::instance().setMessageThread();
        editor = std::make_unique<Editor>();
        editor->stopTimer();
        // The same size and rate as the movie made below, so a sequence frame is a movie frame and
        // the eight seconds are 200 frames.
        editor->setSequenceSettings("Bench", 640, 360, 25.0);
        // Runs ffmpeg with the given arguments and returns the path of its output. The path goes
        // last because ffmpeg applies the options before an output name to that output.
        const auto make = [&](const std::string& name, std::vector<std::string> arguments) {
            std::vector<std::string> argv{"ffmpeg", "-hide_banner", "-loglevel", "error", "-y"};
            argv.insert(argv.end(), arguments.begin(), arguments.end());
            argv.push_back(folder.file(name).getPath());
            lirvo::testing::runProcess(argv);
            return folder.file(name).getPath();
        };
        // The hue turns by 0 degrees before second 3, by 120 from there and by 240 from second 6,
        // which gives the three shots. The backslash keeps ffmpeg from taking the comma inside
        // gte() as the end of the filter.
        moviePath = make("shots.mp4", {"-f", "lavfi", "-i", "testsrc2=size=640x360:rate=25:duration=8", "-vf",
                                       "hue=h=120*gte(t\\,3)+120*gte(t\\,6)", "-c:v", "libx264", "-pix_fmt",
                                       "yuv420p"});
        const std::string tonePath = make("tone.wav", {"-f", "lavfi", "-i", "sine=frequency=440:duration=60", "-ac", "2"});
        editor->importMedia({pelorin::File(moviePath), pelorin::File(tonePath)});
        // Waits for the import, draining the loop so that its messages are handled on this thread.
        // It stops early once both items are listed and the tone's sound is there, and gives up
        // after 4,000 turns, at least 20 seconds of sleep.
        for (int i = 0; i < 4000; ++i) {
            while (pelorin::MessageLoop::instance().drain() > 0) {
            }
            const auto items = editor->mediaPool.list();
            if (items.size() == 2 && editor->mediaPool.audio(items[1].id))
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        // The movie was imported first and the tone second, and the indices rely on that order.
        // With fewer than two items, at() throws.
        const auto items = editor->mediaPool.list();
        movie = items.at(0).id;
        const auto placed = editor->placeMedia(movie, -1, -1, 0, 0, -1, true, false, true);
        clip = placed.empty() ? 0 : placed.front();
        tone = items.at(1).id;
        const auto sound = editor->placeMedia(tone, -1, -1, 0, -1, 0, true, true, false);
        toneClip = sound.empty() ? 0 : sound.front();
    }
    // Polls until every job has been taken over. The sleep follows the last poll too, so at least
    // 200 microseconds of each measured run are waiting, and a job's end may be noticed about one
    // sleep late.
    void runJobs()
    {
        while (!editor->analysisJobs.empty()) {
            editor->pollAnalyses();
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    }
    // Opens a new reader at each call. The analysis takes it over, so the benchmarks of the bare
    // analyses pay for opening the file in every pass.
    std::unique_ptr<pelorin::VideoReader> reader() const { return editor->mediaPool.openReader(movie, false); }

    lirvo::testing::ScratchFolder folder;
    std::unique_ptr<Editor> editor;
    std::string moviePath;
    std::int32_t movie = 0;
    std::int32_t clip = 0;
    std::int32_t tone = 0;
    std::int32_t toneClip = 0;
};

MediaFixture& media()
{
    static MediaFixture instance;
    return instance;
}

void BM_SceneCutsAlone(benchmark::State& state)
{
    // The range from 0.0 to 8.0 is the whole movie.
    MediaFixture& f = media();
    for (auto _ : state)
        benchmark::DoNotOptimize(detectSceneCuts(f.reader(), 0.0, 8.0).times.size());
}

// Goal: at most 1.05 x BM_SceneCutsAlone.
void BM_SceneCutsThroughTheEditor(benchmark::State& state)
{
    MediaFixture& f = media();
    for (auto _ : state) {
        f.editor->detectSceneEdits(f.clip, Editor::SceneAction::addMarkers);
        f.runJobs();
        state.PauseTiming();
        // Takes the markers away again, so that the next pass does not add to them.
        f.editor->undo();
        state.ResumeTiming();
    }
}

void BM_StabiliserAlone(benchmark::State& state)
{
    MediaFixture& f = media();
    for (auto _ : state)
        benchmark::DoNotOptimize(analyzeStabilization(f.reader(), 0.0, 8.0, 25.0).size());
}

// Goal: at most 1.05 x BM_StabiliserAlone.
void BM_StabiliserThroughTheEditor(benchmark::State& state)
{
    MediaFixture& f = media();
    for (auto _ : state) {
        f.editor->analyzeStabilizer(f.clip);
        f.runJobs();
    }
}

void BM_ColourMatchParts(benchmark::State& state)
{
    MediaFixture& f = media();
    // At 25 frames a second, frame 10 lies 0.4 s in, in the first shot, and frame 100 lies 4 s in,
    // in the second. Their hues are 120 degrees apart, so there is a difference to match.
    f.editor->referenceFrame = 10;
    for (auto _ : state) {
        // Made anew in each pass, so nothing a compositor might keep from one render helps the
        // next pass.
        CpuCompositor compositor(f.editor->mediaPool);
        const pelorin::Image now = compositor.render(f.editor->sequence, 100, 384, 216, FrameRequest{0, 1, 0});
        const pelorin::Image reference = compositor.render(f.editor->sequence, 10, 384, 216, FrameRequest{0, 1, 0});
        benchmark::DoNotOptimize(colorMatchCurves(now, reference));
    }
}

// Goal: at most 1.2 x BM_ColourMatchParts.
void BM_ColourMatchThroughTheEditor(benchmark::State& state)
{
    MediaFixture& f = media();
    f.editor->referenceFrame = 10;
    f.editor->setPlayhead(100);
    for (auto _ : state) {
        f.editor->colorMatchToReference();
        state.PauseTiming();
        // Without this the next pass would start from a picture already matched to the reference.
        f.editor->undo();
        state.ResumeTiming();
    }
}

void BM_MixLoudnessAlone(benchmark::State& state)
{
    // The range is the whole sequence, so the time depends on what the shared editor holds by
    // then.
    MediaFixture& f = media();
    for (auto _ : state)
        benchmark::DoNotOptimize(mix::measureMixLoudness(f.editor->sequence, f.editor->mediaPool, 0,
                                                         f.editor->sequence.duration(), nullptr, nullptr));
}

// Goal: at most 1.2 x BM_MixLoudnessAlone.
void BM_MeasureLoudnessThroughTheEditor(benchmark::State& state)
{
    MediaFixture& f = media();
    for (auto _ : state)
        benchmark::DoNotOptimize(f.editor->measureLoudness());
}

// The tone again on A2, a second later, for the sync of the two.
std::vector<std::int32_t> syncPair(MediaFixture& f)
{
    // The clip is placed once, on the first call, because both sync benchmarks work on the same
    // shared sequence and must see the same pair.
    static std::vector<std::int32_t> ids;
    if (ids.empty()) {
        const auto placed = f.editor->placeMedia(f.tone, -1, -1, 25, -1, 1, true, true, false);
        ids = {f.toneClip, placed.empty() ? 0 : placed.front()};
    }
    return ids;
}

void BM_SyncPlanAlone(benchmark::State& state)
{
    MediaFixture& f = media();
    const auto ids = syncPair(f);
    for (auto _ : state)
        benchmark::DoNotOptimize(synchronizeClips(f.editor->sequence, f.editor->mediaPool, ids));
}

// Goal: at most 1.2 x BM_SyncPlanAlone.
void BM_SynchronizeSelection(benchmark::State& state)
{
    MediaFixture& f = media();
    const auto ids = syncPair(f);
    for (auto _ : state) {
        f.editor->setSelection(ids, false);
        // Reset in each pass, since it decides below whether there is a step to undo.
        std::int32_t moved = 0;
        benchmark::DoNotOptimize(f.editor->synchronizeSelection(false, &moved));
        state.PauseTiming();
        // When nothing moved, an undo could take back an earlier step instead, such as the placing
        // of the second tone.
        if (moved > 0)
            f.editor->undo();
        state.ResumeTiming();
    }
}

// A hundred one-minute clips of the tone on A3.
std::vector<std::int32_t> hundredClips(MediaFixture& f)
{
    static std::vector<std::int32_t> ids;
    while (ids.size() < 100) {
        // A minute is 1,500 frames at 25 frames a second, so the clips follow each other without
        // gap or overlap: the first starts at 10,000 and the hundredth at 158,500, well past the
        // other clips.
        const auto placed = f.editor->placeMedia(f.tone, -1, -1, 10'000 + 1500 * std::int64_t(ids.size()), -1, 2, true,
                                                 true, false);
        // Without this a refused placement would repeat forever. The list then stays short, and
        // the next call tries again.
        if (placed.empty())
            break;
        ids.push_back(placed.front());
    }
    return ids;
}

void BM_MeasureHundredClipsAlone(benchmark::State& state)
{
    MediaFixture& f = media();
    const auto ids = hundredClips(f);
    const auto audio = f.editor->mediaPool.audio(f.tone);
    // Room for the whole tone, allocated once outside the timed loop.
    std::vector<float> left(audio->numFrames()), right(audio->numFrames());
    for (auto _ : state)
        for (std::size_t i = 0; i < ids.size(); ++i) {
            // Every clip is the same whole tone, so reading and measuring it once per id is the
            // bare work of a hundred clips.
            audio->readFrames(0, audio->numFrames(), left.data(), right.data());
            benchmark::DoNotOptimize(dsp::measureLoudness(left.data(), right.data(),
                                                          static_cast<std::int64_t>(audio->numFrames()),
                                                          audio->sampleRate));
        }
}

// Goal: at most 1.2 x BM_MeasureHundredClipsAlone.
void BM_NormaliseHundredClips(benchmark::State& state)
{
    MediaFixture& f = media();
    const auto ids = hundredClips(f);
    for (auto _ : state) {
        f.editor->setSelection(ids, false);
        benchmark::DoNotOptimize(f.editor->normalizeClipLoudness(-16.0));
        state.PauseTiming();
        // Puts the clips back, so that each pass starts from the same loudness.
        f.editor->undo();
        state.ResumeTiming();
    }
}

// An hour of speech-like bursts (3 s on, 2 s off) on A1: at 48 kHz it is streamed from disk, as the pool
// does for any long file; at 8 kHz it is held in memory, where the reading costs least and the analysis
// shows most.
struct HourOfSound {
    HourOfSound(double rate, bool streamed)
    {
        pelorin::MessageLoop::instance().setMessageThread();
        editor = std::make_unique<Editor>();
        editor->stopTimer();
        const std::string path = folder.file("hour.wav").getPath();
        {
            pelorin::AudioWriterOptions options;
            options.sampleRate = rate;
            options.numChannels = 2;
            options.bitsPerSample = 16;
            // The writer owns the stream, and both end with the inner block, so the file is closed
            // before it is imported.
            pelorin::WavWriter writer(std::make_unique<pelorin::FileOutputStream>(path), options);
            // One second of noise written again and again: the level, not the waveform, is what counts.
            const auto second = static_cast<std::size_t>(rate);
            std::vector<float> noise(second), silence(second, 0.0f);
            // The fixed seed makes the noise the same on every run.
            std::mt19937 random(7);
            std::normal_distribution<float> normal(0.0f, 0.2f);
            for (float& sample : noise)
                sample = normal(random);
            for (int s = 0; s < 3600; ++s) {
                // In every five seconds, seconds 0 to 2 are noise and 3 and 4 are silence, which
                // makes 720 bursts in the hour. Both channels get the same block.
                const float* block = s % 5 < 3 ? noise.data() : silence.data();
                const float* channels[] = {block, block};
                writer.writeFloat(channels, static_cast<std::int64_t>(second));
            }
        }
        // Set before the import. The file lasts 3,600 seconds: above 120, so it is streamed, but
        // below 4,000, so it is held in memory.
        editor->mediaPool.streamThresholdSeconds = streamed ? 120.0 : 4000.0;
        editor->importMedia({pelorin::File(path)});
        const std::int32_t id = editor->mediaPool.list().back().id;
        // Waits without a limit until the pool has the sound; draining the loop lets the messages
        // of the import through.
        while (!editor->mediaPool.audio(id)) {
            pelorin::MessageLoop::instance().drain();
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        audio = editor->mediaPool.audio(id);
        const auto placed = editor->placeMedia(id, -1, -1, 0, -1, 0, true, true, false);
        clip = placed.empty() ? 0 : placed.front();
    }
    lirvo::testing::ScratchFolder folder;
    std::unique_ptr<Editor> editor;
    std::shared_ptr<AudioData> audio;
    std::int32_t clip = 0;
};

HourOfSound& hourOfSound(bool streamed)
{
    // Each variant is a static in its own scope, so a run that asks for only one of them does not
    // write and import the other hour.
    if (streamed) {
        static HourOfSound fromDisk(48000.0, true);
        return fromDisk;
    }
    static HourOfSound inMemory(8000.0, false);
    return inMemory;
}

// The bare part: every frame of the hour read once, a page of the stream at a time.
void readHourOnce(const HourOfSound& h, std::vector<float>& left, std::vector<float>& right)
{
    const std::uint64_t block = AudioStream::pageFrames;
    // The vectors belong to the caller, so only the first pass allocates.
    left.resize(block);
    right.resize(block);
    for (std::uint64_t at = 0; at < h.audio->numFrames(); at += block) {
        h.audio->readFrames(at, block, left.data(), right.data());
        benchmark::DoNotOptimize(left.data());
        benchmark::DoNotOptimize(right.data());
    }
}

void BM_ReadHourOnce(benchmark::State& state)
{
    HourOfSound& h = hourOfSound(state.range(0) != 0);
    std::vector<float> left, right;
    for (auto _ : state)
        readHourOnce(h, left, right);
}

// Goal: at most 1.2 x BM_ReadHourOnce on the same sound.
void BM_ActivityRegionsOfAnHour(benchmark::State& state)
{
    HourOfSound& h = hourOfSound(state.range(0) != 0);
    // Copied once, ahead of the timing, so that the loop measures the analysis without the lookup.
    const Clip clip = *h.editor->sequence.findClip(h.clip);
    std::size_t found = 0;
    for (auto _ : state)
        found = h.editor->activityRegions(clip, 6.0).size();
    state.counters["regions"] = static_cast<double>(found);
}

// The goal's fair reading on a shared machine: the read and the analysis of the hour in memory in turn, in
// A B B A order, so that a change of load or clock during the run weighs on both alike. Counters in
// milliseconds a pass.
void BM_ActivityRegionsAgainstReadInTurn(benchmark::State& state)
{
    HourOfSound& h = hourOfSound(false);
    const Clip clip = *h.editor->sequence.findClip(h.clip);
    std::vector<float> left, right;
    const auto read = [&] { readHourOnce(h, left, right); };
    std::size_t found = 0;
    const auto analyse = [&] { found = h.editor->activityRegions(clip, 6.0).size(); };
    using Clock = std::chrono::steady_clock;
    // Adds the milliseconds of one pass to the given total, using a clock that never goes
    // backwards.
    const auto timed = [](auto&& pass, double& total) {
        const auto begin = Clock::now();
        pass();
        total += std::chrono::duration<double, std::milli>(Clock::now() - begin).count();
    };
    // One untimed pass of each, so that the buffers are allocated and the caches warm before the
    // first timed one.
    read();
    analyse();
    double readMs = 0.0;
    double analyseMs = 0.0;
    for (auto _ : state) {
        // With a load that makes each pass 1 ms slower than the one before, the reads lose 0 + 3
        // ms and the analyses 1 + 2 ms: the same for both.
        timed(read, readMs);
        timed(analyse, analyseMs);
        timed(analyse, analyseMs);
        timed(read, readMs);
    }
    // Each iteration times two passes of each kind, so 20 iterations make 40.
    const double passes = 2.0 * static_cast<double>(state.iterations());
    state.counters["read_ms"] = readMs / passes;
    state.counters["regions_ms"] = analyseMs / passes;
    state.counters["regions_over_read"] = analyseMs / readMs;
    state.counters["regions"] = static_cast<double>(found);
}

// Wall time is used because the analyses run as jobs on other threads while this one mostly
// sleeps; its own CPU time would miss their work.
BENCHMARK(BM_SceneCutsAlone)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SceneCutsThroughTheEditor)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_StabiliserAlone)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_StabiliserThroughTheEditor)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ColourMatchParts)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ColourMatchThroughTheEditor)->Unit(benchmark::kMillisecond)->UseRealTime();
// Benchmarks run in the order of registration by default. The loudness of the mix comes before the
// benchmarks that add the second tone and the hundred clips, which would lengthen the sequence to
// be measured.
BENCHMARK(BM_MixLoudnessAlone)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MeasureLoudnessThroughTheEditor)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SyncPlanAlone)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SynchronizeSelection)->Unit(benchmark::kMillisecond);
// Fixed at two iterations, as a single pass already covers a hundred minutes of sound.
BENCHMARK(BM_MeasureHundredClipsAlone)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_NormaliseHundredClips)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_D_CopyLiveAndStored)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PollEightRunningJobs)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PerformOneMove)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TakeOverThousandPointTracking)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TakeOverFiveHundredSceneCuts)->Unit(benchmark::kMillisecond);
// 0: an hour at 8 kHz in memory; 1: an hour at 48 kHz streamed from disk.
BENCHMARK(BM_ReadHourOnce)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ActivityRegionsOfAnHour)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ActivityRegionsAgainstReadInTurn)->Unit(benchmark::kMillisecond)->Iterations(20)->UseRealTime();
// The streamed hour comes last and with few iterations: at 48 kHz, 16 bits and two channels it is
// about 691 MB, against 115 MB at 8 kHz.
BENCHMARK(BM_ReadHourOnce)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_ActivityRegionsOfAnHour)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

} // namespace
} // namespace lirvo

