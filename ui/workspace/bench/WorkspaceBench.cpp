// Costs of the workspace: laying the main component out, dragging a divider with its repaint, capturing and
// applying layouts, painting a bar of icon tabs and a drag move over a frame that changes nothing. Each
// figure is compared with its time budget.

#include "editor/Editor.h"
#include "pelorin/core/Json.h"
#include "pelorin/core/MessageLoop.h"
#include "pelorin/graphics/Graphics.h"
#include "pelorin/gui/ComponentPeer.h"
#include "pelorin/gui/NativeDesktop.h"
#include "ui/workspace/MainComponent.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <memory>

using namespace lirvo;

namespace {

// A main component for a fresh editor in a 1600 x 960 window without a view; its files in a temporary folder.
struct Workspace {
    Workspace()
    {
        pelorin::MessageLoop::instance().setMessageThread();
        const std::string folder = (std::filesystem::temp_directory_path() / "lirvo-workspace-bench").string();
        for (const char* variable : {"LIRVO_AUTOSAVE_DIR", "LIRVO_LAYOUT_FILE", "LIRVO_WORKSPACES_FILE",
                                     "LIRVO_SHORTCUTS_FILE"})
            setenv(variable, (folder + "/" + variable).c_str(), 1);
        pelorin::NativeDesktop::getInstance().setDisplays({{{0, 0, 1920, 1080}, {0, 0, 1920, 1040}, 1.0f, true}});
        editor = std::make_unique<Editor>([] { return pelorin::AudioDeviceManager::DeviceTypes(); });
        editor->stopTimer();
        main = std::make_unique<MainComponent>(*editor);
        main->setBounds(0, 0, 1600, 960);
        main->setVisible(true);
        main->addToDesktop(pelorin::ComponentPeer::windowHasNoView);
        frame();
    }
    ~Workspace()
    {
        main.reset();
        pelorin::MessageLoop::instance().drain();
        editor.reset();
    }
    void frame()
    {
        const pelorin::RectangleList region = main->getPeer()->takeDirtyRegion();
        pelorin::Graphics g(image);
        main->getPeer()->paintComponent(g, region);
    }
    void drain()
    {
        while (pelorin::MessageLoop::instance().drain() > 0) {
        }
    }

    std::unique_ptr<Editor> editor;
    std::unique_ptr<MainComponent> main;
    pelorin::Image image {pelorin::Image::ARGB, 1600, 960};
};

void resizeAt1600x960(benchmark::State& state)
{
    Workspace w;
    // Every other step goes to a size at which every split, dock and frame changes size, so all lay out.
    bool full = false;
    for (auto _ : state) {
        w.main->setSize(full ? 1600 : 1400, full ? 960 : 840);
        full = !full;
    }
}
BENCHMARK(resizeAt1600x960);

void dividerDragStepWithRepaint(benchmark::State& state)
{
    Workspace w;
    // The divider between the upper and the lower row, in the main component's coordinates.
    const int y = 34 + w.main->topSplit.getHeight() + 2;
    auto& peer = *w.main->getPeer();
    const auto mods = pelorin::ModifierState::fromKeys(pelorin::ModifierKeys(pelorin::ModifierKeys::leftButtonModifier));
    peer.handleMouseMove(300.0f, float(y), pelorin::ModifierState::fromKeys({}));
    peer.handleMouseDown(0, 300.0f, float(y), pelorin::ModifierState::fromKeys({}), 1);
    int step = 0;
    for (auto _ : state) {
        step = step == 0 ? 1 : 0;
        peer.handleMouseMove(300.0f, float(y + step), mods);
        w.frame();
    }
    peer.handleMouseUp(0, 300.0f, float(y), pelorin::ModifierState::fromKeys({}));
}
BENCHMARK(dividerDragStepWithRepaint);

void captureAndWriteLayout(benchmark::State& state)
{
    Workspace w;
    for (auto _ : state) {
        const std::string text =
            pelorin::toJson(MainComponent::layoutToVar(w.main->captureLayout()), {.pretty = true, .indent = 2});
        benchmark::DoNotOptimize(text.data());
    }
}
BENCHMARK(captureAndWriteLayout);

void applyLayoutOfSixDockFramesAndTwoWindows(benchmark::State& state)
{
    Workspace w;
    MainComponent& m = *w.main;
    // Six dock frames, one beside each of five frames and one more beside the first of them.
    const std::pair<PanelFrame*, int> sources[] = {{&m.bottomLeftFrame, 0}, {&m.bottomLeftFrame, 0},
                                                   {&m.topLeftFrame, 0},    {&m.rightFrame, 0},
                                                   {&m.bottomLeftFrame, 0}, {&m.topLeftFrame, 0}};
    PanelFrame* targets[] = {&m.topLeftFrame, &m.topRightFrame, &m.bottomLeftFrame, &m.timelineFrame, &m.rightFrame,
                             nullptr};
    for (int i = 0; i < 6; ++i) {
        PanelFrame* target = targets[i] != nullptr ? targets[i] : m.dockFrames.front().frame.get();
        m.dockTabAtEdge(*target, *sources[i].first, sources[i].second, DockEdge(1 + i % 4));
    }
    m.floatPanel(&m.history);
    m.floatPanel(&m.captions);
    w.drain();
    const MainComponent::Layout layout = m.captureLayout();
    if (m.dockFrames.size() != 6 || layout.floating.size() != 2)
        state.SkipWithError(("the arrangement is not the one measured: " + std::to_string(m.dockFrames.size())
                             + " dock frames, " + std::to_string(layout.floating.size()) + " windows")
                                .c_str());
    for (auto _ : state) {
        m.applyLayout(layout);
        w.drain();
    }
}
BENCHMARK(applyLayoutOfSixDockFramesAndTwoWindows);

struct Blank : pelorin::Component {};

void barOfEightIconTabs(benchmark::State& state)
{
    pelorin::MessageLoop::instance().setMessageThread();
    PanelFrame frame;
    frame.tabIcon = [](pelorin::Component*) -> std::optional<theme::Icon> { return theme::history; };
    Blank panels[8];
    for (int i = 0; i < 8; ++i)
        frame.addTab("Panel " + std::to_string(i), &panels[i]);
    frame.setBounds(0, 0, 200, 26);
    pelorin::Image image(pelorin::Image::ARGB, 200, 26);
    for (auto _ : state) {
        pelorin::Graphics g(image);
        frame.paint(g);
    }
    if (!frame.tabsOverflowing())
        state.SkipWithError("the tabs fit: no icon tabs");
}
BENCHMARK(barOfEightIconTabs);

// The whole main window painted from scratch (budget 8 ms).
void fullPaintAt1600x960(benchmark::State& state)
{
    Workspace w;
    for (auto _ : state) {
        w.main->repaint();
        w.frame();
    }
}
BENCHMARK(fullPaintAt1600x960)->Unit(benchmark::kMillisecond);

// The pointer moving between two window buttons: only the title bar repaints (budget 0.5 ms); the
// counter is the repainted area in pixels, at most the 1600 x 34 bar.
void hoverBetweenWindowButtons(benchmark::State& state)
{
    Workspace w;
    const auto hover = [&](float x) {
        w.main->getPeer()->handleMouseMove(x, 17.0f, pelorin::ModifierState::fromKeys(pelorin::ModifierKeys()));
    };
    std::int64_t pixels = 0;
    bool left = false;
    for (auto _ : state) {
        hover(left ? 1600.0f - 138.0f + 5.0f : 1600.0f - 46.0f + 5.0f);
        left = !left;
        const pelorin::RectangleList region = w.main->getPeer()->takeDirtyRegion();
        pixels = 0;
        for (const auto& r : region)
            pixels += std::int64_t(r.width) * r.height;
        pelorin::Graphics g(w.image);
        w.main->getPeer()->paintComponent(g, region);
    }
    state.counters["repainted px"] = double(pixels);
}
BENCHMARK(hoverBetweenWindowButtons)->Unit(benchmark::kMicrosecond);

// Every menu built on a sequence of 1,000 clips, all selected (budget 50 us each, 0.3 ms for all eight).
void allEightMenusOn1000Clips(benchmark::State& state)
{
    Workspace w;
    w.editor->perform("Clips", [](Sequence& s) {
        for (std::int64_t i = 0; i < 1000; ++i) {
            Clip clip = s.newClip(ClipKind::video);
            clip.start = i * 10;
            clip.dur = 10;
            s.video[std::size_t(i % 3)].clips.push_back(clip);
        }
    });
    w.editor->selectAll();
    for (auto _ : state)
        for (int i = 0; i < 8; ++i)
            benchmark::DoNotOptimize(w.main->getMenuForIndex(i, ""));
}
BENCHMARK(allEightMenusOn1000Clips)->Unit(benchmark::kMicrosecond);

void oneMenuOn1000Clips(benchmark::State& state)
{
    Workspace w;
    w.editor->perform("Clips", [](Sequence& s) {
        for (std::int64_t i = 0; i < 1000; ++i) {
            Clip clip = s.newClip(ClipKind::video);
            clip.start = i * 10;
            clip.dur = 10;
            s.video[std::size_t(i % 3)].clips.push_back(clip);
        }
    });
    w.editor->selectAll();
    const int index = int(state.range(0));
    for (auto _ : state)
        benchmark::DoNotOptimize(w.main->getMenuForIndex(index, ""));
}
BENCHMARK(oneMenuOn1000Clips)->DenseRange(0, 7)->Unit(benchmark::kMicrosecond);

// A key through the user's bindings and the tables to its editor call; V (the selection tool, already
// chosen) makes the call itself next to free (budget 2 us).
void keyToItsEditorCall(benchmark::State& state)
{
    Workspace w;
    const pelorin::KeyPress key('v');
    for (auto _ : state)
        benchmark::DoNotOptimize(w.main->keyPressed(key));
}
BENCHMARK(keyToItsEditorCall);

// The same editor call alone, to take out of the figure above.
void theEditorCallAlone(benchmark::State& state)
{
    Workspace w;
    for (auto _ : state)
        w.editor->setTool(0);
}
BENCHMARK(theEditorCallAlone);

// The default-key lookup alone.
void bindingLookupAlone(benchmark::State& state)
{
    Workspace w;
    const pelorin::KeyPress key('v');
    for (auto _ : state)
        benchmark::DoNotOptimize(w.main->shortcuts.toDefaultKey(key));
}
BENCHMARK(bindingLookupAlone);

void dragMoveThatChangesNothing(benchmark::State& state)
{
    pelorin::MessageLoop::instance().setMessageThread();
    PanelFrame source, target;
    Blank a, b;
    source.addTab("A", &a);
    target.addTab("B", &b);
    target.tabsMovable = target.canSplit = true;
    target.onDockDrop = [](PanelFrame&, PanelFrame&, int, DockEdge) {};
    target.setBounds(0, 0, 600, 400);
    const pelorin::DragAndDropTarget::SourceDetails details {
        pelorin::Var::makeObject({{"type", "panelTab"}, {"index", 0}}), &source, {300, 200}};
    target.itemDragMove(details);
    for (auto _ : state)
        target.itemDragMove(details);
}
BENCHMARK(dragMoveThatChangesNothing);

} // namespace
