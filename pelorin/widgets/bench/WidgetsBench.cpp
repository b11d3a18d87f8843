// Editing and scrolling costs. The editor goals are ratios to one GlyphLayout::addLineOfText of the
// same text in the same run (counter "ratio"); the others are time budgets (counter "us").

#include "pelorin/graphics/GlyphLayout.h"
#include "pelorin/widgets/TextEditor.h"
#include "pelorin/widgets/Viewport.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <string>

using namespace pelorin;

namespace {

std::string prose(int characters)
{
    static const std::string words = "the quick brown fox jumps over a lazy dog and keeps on running ";
    std::string s;
    while (int(s.size()) < characters)
        s += words;
    s.resize(std::size_t(characters));
    return s;
}

double secondsOf(const std::function<void()>& f, int repeats)
{
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < repeats; ++i)
        f();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() / repeats;
}

double layoutSeconds(const std::string& text)
{
    const Font font(15.0f, Font::plain);
    return secondsOf(
        [&] {
            GlyphLayout layout;
            layout.addLineOfText(font, text, 0, 0);
            benchmark::DoNotOptimize(layout.getNumGlyphs());
        },
        5);
}

struct WrappedEditor {
    TextEditor editor {"bench"};
    Image image {Image::ARGB, 400, 300};

    explicit WrappedEditor(int characters)
    {
        editor.setMultiLine(true, true);
        editor.setBounds(0, 0, 400, 300);
        editor.setText(prose(characters), false);
        editor.moveCaretTo(characters / 2, false);
        paint();
    }
    void paint()
    {
        Graphics g(image);
        editor.paint(g);
    }
};

void typeAndPaint(benchmark::State& state)
{
    const int n = int(state.range(0));
    WrappedEditor e(n);
    const double reference = layoutSeconds(prose(n));
    double total = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        e.editor.insertTextAtCaret("x", true);
        e.paint();
        total += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    state.counters["ratio"] = total / double(state.iterations()) / reference;
}
BENCHMARK(typeAndPaint)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

void arrowAndPaint(benchmark::State& state)
{
    const int n = int(state.range(0));
    WrappedEditor e(n);
    const double reference = layoutSeconds(prose(n));
    double total = 0;
    bool right = true;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        e.editor.keyPressed(KeyPress(right ? KeyPress::rightKey : KeyPress::leftKey));
        e.paint();
        total += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        right = !right;
    }
    state.counters["ratio"] = total / double(state.iterations()) / reference;
}
BENCHMARK(arrowAndPaint)->Arg(100000)->Unit(benchmark::kMillisecond);

void altLeftOverALongWord(benchmark::State& state)
{
    TextEditor editor("bench");
    editor.setBounds(0, 0, 400, 30);
    editor.setText(std::string(100000, 'w'), false);
    for (auto _ : state) {
        editor.moveCaretTo(100000, false);
        editor.keyPressed(KeyPress(KeyPress::leftKey, ModifierKeys(ModifierKeys::altModifier)));
        benchmark::DoNotOptimize(editor.getCaretPosition());
    }
}
BENCHMARK(altLeftOverALongWord)->Unit(benchmark::kMillisecond);

struct Row : Component {
    int* paints;
    explicit Row(int* p) : paints(p) {}
    void paint(Graphics& g) override
    {
        ++*paints;
        g.fillAll(Colour(0xFF203040));
    }
};

void viewportWheelFrame(benchmark::State& state)
{
    constexpr int rows = 10000, rowHeight = 20;
    int paints = 0;
    Viewport viewport;
    viewport.setBounds(0, 0, 400, 300);
    Component content;
    content.setSize(380, rows * rowHeight);
    std::vector<std::unique_ptr<Row>> children;
    for (int i = 0; i < rows; ++i) {
        children.push_back(std::make_unique<Row>(&paints));
        children.back()->setBounds(0, i * rowHeight, 380, rowHeight);
        content.addAndMakeVisible(*children.back());
    }
    viewport.setViewedComponent(&content, false);
    viewport.setVisible(true);
    Image image(Image::ARGB, 400, 300);
    MouseWheelDetails wheel;
    wheel.deltaY = -1;
    double total = 0;
    for (auto _ : state) {
        paints = 0;
        const auto start = std::chrono::steady_clock::now();
        viewport.mouseWheelMove(MouseEvent(), wheel);
        if (viewport.getViewPosition().y >= rows * rowHeight - 400)
            viewport.setViewPosition(0, 0);
        Graphics g(image);
        viewport.paintEntireComponent(g, true);
        total += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    state.counters["us"] = total / double(state.iterations()) * 1e6;
    state.counters["rows painted"] = paints;
    viewport.setViewedComponent(nullptr);
}
BENCHMARK(viewportWheelFrame)->Unit(benchmark::kMicrosecond);

} // namespace
