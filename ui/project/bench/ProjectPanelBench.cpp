// The project panel on a large project (10,000 media, 2,000 subclips, 40 bins, 20 sequences) against the
// floors named for it: copying the pool's records, and one build of the rows; the import report's card
// layout against measuring every word once.
#include "editor/Editor.h"
#include "pelorin/core/MessageLoop.h"
#include "pelorin/core/bench/Paired.h"
#include "pelorin/graphics/Font.h"
#include "pelorin/graphics/Graphics.h"
#include "pelorin/gui/MouseEvent.h"
#include "pelorin/gui/tests/GuiHarness.h"
#include "testsupport/ScratchFolder.h"
#include "ui/project/ImportReport.h"
#include "ui/project/ProjectPanel.h"

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <cstdlib>
#include <memory>
#include <random>

namespace lirvo {
namespace {

// Building this is costly, so project() makes it once and the benchmarks share it.
struct LargeProject {
    LargeProject()
    {
        pelorin::MessageLoop::instance().setMessageThread();
        // Set before the Editor exists, so that its autosaves go to the scratch folder from the
        // start and not among the user's own.
        setenv("LIRVO_AUTOSAVE_DIR", (folder.path() / "Autosave").string().c_str(), 1);
        // The factory returns an empty list of device types, so the run does not depend on audio
        // hardware.
        editor = std::make_unique<Editor>([] { return pelorin::AudioDeviceManager::DeviceTypes(); });
        // Periodic work of the editor would otherwise fall into the timings.
        editor->stopTimer();
        // A fixed seed gives the same project on each run, which keeps results comparable.
        std::mt19937 random(7);
        for (int i = 0; i < 10000; ++i) {
            MediaItem item;
            // Every seventh item is audio: 1,429 of the 10,000, leaving 8,571 videos.
            item.kind = i % 7 == 0 ? MediaItem::audio : MediaItem::video;
            item.name = fmt::format("Clip {:05} take {}", i, i % 9);
            item.path = fmt::format("/media/shoot/{}.mov", i);
            item.duration = 5.0 + i % 60;
            item.fps = 25.0;
            item.width = 1920;
            item.height = 1080;
            item.hasVideo = item.kind == MediaItem::video;
            item.hasAudio = true;
            editor->mediaPool.insert(item);
        }
        for (int i = 0; i < 2000; ++i) {
            Subclip s;
            s.id = Subclip::kFirstSubclipId + i;
            s.mediaId = 1 + static_cast<std::int32_t>(random() % 10000);
            s.name = fmt::format("Selects {}", i);
            s.in = 1.0;
            s.out = 3.0;
            editor->subclips.push_back(s);
        }
        for (int i = 0; i < 40; ++i)
            editor->newBin();
        // Puts ids 1, 4, 7 up to 10000 into bins, 3,334 items in all. As 3 and 40 share no factor,
        // every bin is reached and holds 83 or 84 items; the rest stay at the top level.
        for (int id = 1; id <= 10000; id += 3)
            editor->binItems[id] = editor->bins[static_cast<std::size_t>(id) % 40];
        for (int i = 0; i < 19; ++i)
            editor->newSequence();
        panel = std::make_unique<ProjectPanel>(*editor);
        panel->setBounds({0, 0, 800, 600});
        // Messages queued during the setup are handled now rather than inside the first
        // measurement.
        pelorin::MessageLoop::instance().drain();
    }
    // The panel refers to the editor and has to go first. Spelling the order out also lets the
    // last messages run after both are gone but while the scratch folder still exists.
    ~LargeProject()
    {
        panel.reset();
        editor.reset();
        pelorin::MessageLoop::instance().drain();
    }
    lirvo::testing::ScratchFolder folder;
    std::unique_ptr<Editor> editor;
    std::unique_ptr<ProjectPanel> panel;
};

// The state of the panel carries over from one benchmark to the next, so each that changes the
// search text or the view mode sets it back at the end.
LargeProject& project()
{
    static LargeProject p;
    return p;
}

void BM_BuildRowsAgainstListingThePool(benchmark::State& state)
{
    LargeProject& p = project();
    // Written from inside the timed lambda, so the result of the build is used and can be reported
    // afterwards.
    std::size_t rows = 0;
    const auto times = pelorin::bench::runPaired(
        state, [&] { rows = p.panel->buildRows().size(); },
        [&] {
            benchmark::DoNotOptimize(p.editor->mediaPool.list());
            return true;
        },
        true);
    state.counters["rows"] = double(rows);
    state.counters["ratio to list()"] = times.ratio();
}
BENCHMARK(BM_BuildRowsAgainstListingThePool)->UseManualTime()->Unit(benchmark::kMillisecond);

// A search folds every name of the project (UTF-8 letters of every language, not ASCII alone) on each
// build of its rows; beside the build without one.
void BM_SearchBuildRowsAgainstUnsearched(benchmark::State& state)
{
    LargeProject& p = project();
    std::size_t rows = 0;
    const auto times = pelorin::bench::runPaired(
        state,
        [&] {
            // The capitals force case folding: the names hold "take 3" in lower case, in 1,111 of
            // the media. Each side sets its own text because the two run paired on the same panel.
            p.panel->searchField.setText("TAKE 3", false);
            rows = p.panel->buildRows().size();
        },
        [&] {
            p.panel->searchField.setText("", false);
            benchmark::DoNotOptimize(p.panel->buildRows());
            return true;
        },
        true);
    // Leaves the field empty for the benchmarks that follow.
    p.panel->searchField.setText("", false);
    state.counters["rows"] = double(rows);
    state.counters["ratio to unsearched"] = times.ratio();
}
BENCHMARK(BM_SearchBuildRowsAgainstUnsearched)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_ListPaintAgainstBuildingTheRows(benchmark::State& state)
{
    LargeProject& p = project();
    p.panel->setViewMode(0);
    pelorin::Image image(pelorin::Image::ARGB, 800, 600);
    const auto times = pelorin::bench::runPaired(
        state,
        [&] {
            pelorin::Graphics g(image);
            p.panel->paint(g);
        },
        [&] {
            benchmark::DoNotOptimize(p.panel->buildRows());
            return true;
        },
        true);
    const double iterations = double(state.iterations());
    // The times are totals in seconds over all iterations: 0.5 s more over 100 iterations comes
    // out as 5 ms per paint.
    state.counters["paint - buildRows (ms)"] = (times.ours - times.reference) / iterations * 1000.0;
    state.counters["ratio"] = times.ratio();
}
BENCHMARK(BM_ListPaintAgainstBuildingTheRows)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_IconHoverThatChangesNothing(benchmark::State& state)
{
    LargeProject& p = project();
    p.panel->setViewMode(1);
    pelorin::MouseEvent e;
    e.x = 225;
    e.y = 40;
    e.position = {225.0f, 40.0f};
    // This first move, outside the timing, settles the hover state, so the timed moves repeat the
    // same position and find nothing to change.
    p.panel->mouseMove(e);
    const auto times = pelorin::bench::runPaired(
        state, [&] { p.panel->mouseMove(e); },
        [&] {
            benchmark::DoNotOptimize(p.panel->buildRows());
            return true;
        },
        true);
    state.counters["ratio to buildRows"] = times.ratio();
    p.panel->setViewMode(0);
}
BENCHMARK(BM_IconHoverThatChangesNothing)->UseManualTime()->Unit(benchmark::kMillisecond);

// 100 failures whose decoder messages hold `words` words each.
std::vector<ImportFailure> failuresWithWords(int words)
{
    std::mt19937 random(11);
    std::vector<ImportFailure> failures(100);
    for (ImportFailure& f : failures) {
        f.path = "/media/shoot/broken.mov";
        f.problem = "The file could not be decoded.";
        // A line break precedes every fortieth word, so 2,000 words hold 50 breaks and the layout
        // meets both wrapped and explicit lines.
        for (int w = 0; w < words; ++w)
            f.decoderMessage += fmt::format("{}word{} ", (w % 40 == 39) ? "\n" : "", random() % 1000);
    }
    return failures;
}

void BM_LayoutCardsAgainstMeasuringEveryWord(benchmark::State& state)
{
    pelorin::MessageLoop::instance().setMessageThread();
    const int words = int(state.range(0));
    const std::vector<ImportFailure> failures = failuresWithWords(words);
    Cards cards(failures);
    const pelorin::Font mono = pelorin::Font::monospaced(11.0f);
    const auto times = pelorin::bench::runPaired(
        state, [&] { cards.layoutCards(628); },
        [&] {
            // The sum goes to DoNotOptimize below; without that use, the compiler could drop the
            // measuring.
            float total = 0;
            for (const ImportFailure& f : failures) {
                std::size_t start = 0;
                const std::string& text = f.decoderMessage;
                while (start < text.size()) {
                    std::size_t end = text.find_first_of(" \n", start);
                    if (end == std::string::npos)
                        end = text.size();
                    // A space followed by a line break leaves an empty piece, which is skipped. In
                    // "a \nb" the pieces are "a", nothing, and "b", so two strings are measured.
                    if (end > start)
                        total += mono.getStringWidth(std::string_view(text).substr(start, end - start));
                    start = end + 1;
                }
            }
            benchmark::DoNotOptimize(total);
            return true;
        },
        true);
    state.counters["ratio to measuring"] = times.ratio();
}
// The argument is the number of words per failure, so the 100 failures hold 200,000 and then
// 400,000 words. A ratio that rises between the two shows layout cost growing faster than the
// text.
BENCHMARK(BM_LayoutCardsAgainstMeasuringEveryWord)->Arg(2000)->Arg(4000)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace
} // namespace lirvo
