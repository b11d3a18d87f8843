// One streamed piece of reply into a long transcript: the layout that keeps each entry's lines against
// a full re-wrap of every entry (a new view holds no kept lines), and the paint of the visible part.
// A 2,000-byte word wrapped 400 wide against measuring every start of it; a 100,000-byte word (goal 20 ms).
// A paint of the panel's header strip, with the read of "ai.json" it makes, against its 0.3 ms goal.
// A new panel at the width of the Editing workspace's right frame on a 1600 x 900 screen (its provider
// on a row of its own, its placeholder on two lines): laid out, and painted whole.

#include "ui/assistant/AiPanel.h"
#include "ui/assistant/tests/CountDownWrap.h"

#include "editor/Editor.h"

#include "pelorin/core/MessageLoop.h"
#include "pelorin/graphics/Graphics.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>

namespace {

using lirvo::AiEvent;
using lirvo::AiPanel;

struct Fixture {
    Fixture()
    {
        setenv("LIRVO_AI_FILE", "/nonexistent/ai.json", 1);
        pelorin::MessageLoop::instance().setMessageThread();
        editor = std::make_unique<lirvo::Editor>([] { return pelorin::AudioDeviceManager::DeviceTypes(); });
        editor->stopTimer();
        panel = std::make_unique<AiPanel>(*editor);
        panel->setSize(410, 800);
        for (int i = 0; i < 2000; ++i) {
            panel->onEvent(AiEvent::of(AiEvent::ToolStarted, "get_timeline", R"({"from":0,"to":250})"));
            panel->onEvent(AiEvent::of(AiEvent::Text, "The timeline holds three clips on V1 and a music bed on A1; "
                                                      "I will split the second clip at two seconds."));
        }
    }
    std::unique_ptr<lirvo::Editor> editor;
    std::unique_ptr<AiPanel> panel;
};

Fixture& fixture()
{
    static Fixture f;
    return f;
}

AiEvent piece()
{
    AiEvent e = AiEvent::of(AiEvent::Text, " more");
    e.append = true;
    return e;
}

void BM_StreamedPieceKeptLines(benchmark::State& state)
{
    Fixture& f = fixture();
    pelorin::Image picture(pelorin::Image::ARGB, 400, 800);
    for (auto _ : state) {
        f.panel->onEvent(piece()); // appends, lays out and follows
        pelorin::Graphics g(picture);
        f.panel->transcriptView().paintEntireComponent(g, true);
    }
}
BENCHMARK(BM_StreamedPieceKeptLines)->Unit(benchmark::kMillisecond);

void BM_StreamedPieceFullRewrap(benchmark::State& state)
{
    Fixture& f = fixture();
    for (auto _ : state) {
        f.panel->onEvent(piece());
        AiPanel::Transcript fresh(*f.panel);
        benchmark::DoNotOptimize(fresh.layout(400));
    }
}
BENCHMARK(BM_StreamedPieceFullRewrap)->Unit(benchmark::kMillisecond);

std::string longWord(std::size_t bytes)
{
    std::string word;
    while (word.size() + 2 <= bytes)
        word += word.size() % 7 == 0 ? "\xC4\x9F" : "ab"; // some two-byte letters among the ASCII
    return word;
}

void BM_LongWordWrap(benchmark::State& state)
{
    const pelorin::Font font(15.0f, pelorin::Font::plain);
    const std::string word = longWord(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(lirvo::wrapTranscriptText(word, font, 400));
}
BENCHMARK(BM_LongWordWrap)->Arg(2000)->Arg(100000)->Unit(benchmark::kMicrosecond);

void BM_R_LongWordCountDown(benchmark::State& state)
{
    const pelorin::Font font(15.0f, pelorin::Font::plain);
    const std::string word = longWord(2000);
    for (auto _ : state)
        benchmark::DoNotOptimize(lirvo::test::countDownWrap(word, font, 400));
}
BENCHMARK(BM_R_LongWordCountDown)->Unit(benchmark::kMicrosecond);

void BM_HeaderPaint(benchmark::State& state)
{
    Fixture& f = fixture();
    const std::filesystem::path file = std::filesystem::temp_directory_path() / "lirvo-header-bench-ai.json";
    std::ofstream(file) << R"({"provider":"gemini","instructions":"","providers":{"claude":{"mode":"api","model":"sonnet"},)"
                           R"("codex":{"mode":"localSession"},"gemini":{"mode":"localSession","model":"gemini-pro"}},)"
                           R"("generation":{"voiceId":"v","maxImages":40}})";
    setenv("LIRVO_AI_FILE", file.c_str(), 1);
    pelorin::Image strip(pelorin::Image::ARGB, 410, 36);
    for (auto _ : state) {
        pelorin::Graphics g(strip);
        f.panel->paint(g);
    }
    if (f.panel->headerText().rfind("Gemini", 0) != 0)
        state.SkipWithError("the header did not read the file");
    setenv("LIRVO_AI_FILE", "/nonexistent/ai.json", 1);
    std::filesystem::remove(file);
}
BENCHMARK(BM_HeaderPaint)->Unit(benchmark::kMicrosecond);

void BM_NarrowPanelLayoutAndPaint(benchmark::State& state)
{
    Fixture& f = fixture();
    AiPanel panel(*f.editor);
    panel.setSize(296, 780);
    pelorin::Image image(pelorin::Image::ARGB, 296, 780);
    int step = 0;
    for (auto _ : state) {
        if (state.range(0) == 0) {
            panel.setSize(296 + (step++ % 2), 780);
        } else {
            pelorin::Graphics g(image);
            panel.paintEntireComponent(g, false);
        }
    }
}
BENCHMARK(BM_NarrowPanelLayoutAndPaint)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

} // namespace
