// Editing and scrolling costs. The editor goals are ratios to one GlyphLayout::addLineOfText of the
// same text timed in the same loop (counter "ratio", of medians); typingScaling gives typing at 100,000
// characters over typing at 10,000; the others are time budgets (counter "us").

#include "pelorin/graphics/GlyphLayout.h"
#include "pelorin/widgets/TextEditor.h"
#include "pelorin/widgets/Viewport.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

using namespace pelorin;

namespace {

// Whole copies of a 63-character phrase, cut to size: 10,000 characters take 159 copies, or 10,017
// characters, less the last 17. The text is plain ASCII, so bytes and characters agree.
std::string prose(int characters)
{
    static const std::string words = "the quick brown fox jumps over a lazy dog and keeps on running ";
    std::string s;
    while (int(s.size()) < characters)
        s += words;
    s.resize(std::size_t(characters));
    return s;
}

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// Takes a copy because nth_element reorders it. For an even count it returns the upper of the two
// middle values: {4, 1, 3, 2} gives 3.
double median(std::vector<double> v)
{
    if (v.empty())
        return 0;
    const auto mid = v.begin() + std::ptrdiff_t(v.size() / 2);
    std::nth_element(v.begin(), mid, v.end());
    return *mid;
}

double layoutOnce(const Font& font, const std::string& text)
{
    const auto start = Clock::now();
    GlyphLayout layout;
    layout.addLineOfText(font, text, 0, 0);
    benchmark::DoNotOptimize(layout.getNumGlyphs());
    // The elapsed time is read before layout is destroyed, so freeing it is not counted.
    return secondsSince(start);
}

struct WrappedEditor {
    TextEditor editor {"bench"};
    Image image {Image::ARGB, 400, 300};

    // Wrapping and bounds are set before the text, so the text meets its final width from the
    // start. The closing paint takes first-time work out of the first timed step. The caret starts
    // mid-text, so an edit has text both before and after it.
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
    // Each call leaves one more character in the text, so the editor grows by one per iteration.
    double typeAndPaint()
    {
        const auto start = Clock::now();
        editor.insertTextAtCaret("x", true);
        paint();
        return secondsSince(start);
    }
};

// The machine is shared: the reference layout is timed in the same loop, one layout for every
// `stride` steps, and the medians are compared, so a burst of load falls on both sides alike.
void reportRatio(benchmark::State& state, const std::vector<double>& ours, const std::vector<double>& reference)
{
    state.counters["ratio"] = median(ours) / median(reference);
    state.counters["ours_us"] = median(ours) * 1e6;
    state.counters["layout_us"] = median(reference) * 1e6;
}

void typeAndPaint(benchmark::State& state)
{
    const int n = int(state.range(0));
    WrappedEditor e(n);
    const std::string text = prose(n);
    const Font font(15.0f, Font::plain);
    std::vector<double> ours, reference;
    for (auto _ : state) {
        ours.push_back(e.typeAndPaint());
        state.PauseTiming();
        reference.push_back(layoutOnce(font, text));
        state.ResumeTiming();
    }
    reportRatio(state, ours, reference);
}
BENCHMARK(typeAndPaint)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

// Typing at 100,000 characters against typing at 10,000, alternating in one loop.
void typingScaling(benchmark::State& state)
{
    // The sizes start at ten to one and both grow by one character per iteration. A typing cost
    // that does not depend on length gives a ratio near 1, a linear one near 10.
    WrappedEditor small(10000), large(100000);
    std::vector<double> smallTimes, largeTimes;
    for (auto _ : state) {
        smallTimes.push_back(small.typeAndPaint());
        largeTimes.push_back(large.typeAndPaint());
    }
    state.counters["ratio"] = median(largeTimes) / median(smallTimes);
}
BENCHMARK(typingScaling)->Unit(benchmark::kMillisecond);

void arrowAndPaint(benchmark::State& state)
{
    const int n = int(state.range(0));
    WrappedEditor e(n);
    const std::string text = prose(n);
    const Font font(15.0f, Font::plain);
    constexpr int stride = 16;
    std::vector<double> ours, reference;
    bool right = true;
    for (auto _ : state) {
        const auto start = Clock::now();
        // Right and left alternate, so the caret stays around the middle however long the run is.
        e.editor.keyPressed(KeyPress(right ? KeyPress::rightKey : KeyPress::leftKey));
        e.paint();
        ours.push_back(secondsSince(start));
        right = !right;
        // True for steps 1, 17, 33 and so on. Testing for 1 and not 0 gives even a one-step run a
        // reference sample, and the ratio needs at least one.
        if (ours.size() % stride == 1) {
            state.PauseTiming();
            reference.push_back(layoutOnce(font, text));
            state.ResumeTiming();
        }
    }
    reportRatio(state, ours, reference);
}
BENCHMARK(arrowAndPaint)->Arg(100000)->Unit(benchmark::kMillisecond);

void altLeftOverALongWord(benchmark::State& state)
{
    TextEditor editor("bench");
    editor.setBounds(0, 0, 400, 30);
    editor.setText(std::string(100000, 'w'), false);
    for (auto _ : state) {
        // Puts the caret back at the end before each press, so every iteration starts from the
        // same place; this reset is part of the time.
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
        // The content is 10,000 × 20 = 200,000 high. Going back to the top from 199,600, short of
        // the lowest position at about 199,700, leaves each wheel step room to scroll.
        if (viewport.getViewPosition().y >= rows * rowHeight - 400)
            viewport.setViewPosition(0, 0);
        Graphics g(image);
        viewport.paintEntireComponent(g, true);
        total += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    state.counters["us"] = total / double(state.iterations()) * 1e6;
    // paints is zeroed at the start of each frame, so this is the last frame's count alone.
    state.counters["rows painted"] = paints;
    // content is declared after viewport and so is destroyed first; detaching it keeps viewport
    // from holding a pointer to a dead component.
    viewport.setViewedComponent(nullptr);
}
BENCHMARK(viewportWheelFrame)->Unit(benchmark::kMicrosecond);

} // namespace
