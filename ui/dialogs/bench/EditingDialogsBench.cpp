// The editing dialogs on a 10,000-clip sequence: OK of the speed dialog against the same edit through
// Editor::perform alone, OK of the sequence settings with a rate change against Editor::setSequenceSettings
// alone, and opening each dialog (build, layout, first paint) on 10 and on 10,000 clips.
#include "editor/Editor.h"
#include "model/edit/EditClips.h"
#include "model/edit/EditPlacement.h"
#include "pelorin/core/MessageLoop.h"
#include "pelorin/graphics/Graphics.h"
#include "pelorin/gui/ModalComponentManager.h"
#include "pelorin/gui/NativeView.h"
#include "pelorin/gui/tests/GuiHarness.h"
#include "pelorin/gui/tests/StubNativeView.h"
#include "pelorin/widgets/ComboBox.h"
#include "pelorin/widgets/DialogWindow.h"
#include "testsupport/ScratchFolder.h"
#include "ui/dialogs/AttributesDialog.h"
#include "ui/dialogs/CaptionEditor.h"
#include "ui/dialogs/CaptionStyleDialog.h"
#include "ui/dialogs/ClipSpeedDialog.h"
#include "ui/dialogs/DialogFrame.h"
#include "ui/dialogs/MarkerDialog.h"
#include "ui/dialogs/SequenceSettingsDialog.h"
#include "ui/widgets/FlatButton.h"

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>

namespace lirvo {
namespace {

// An editor on a sequence of the given number of clips, with one marker and one caption, and its
// first video clip selected and copied. The constructor needs at least one clip, since it takes
// the front clip of the first video track.
struct Project {
    explicit Project(int clips)
    {
        pelorin::MessageLoop::instance().setMessageThread();
        // From here on windows get stub views, which must be in place before the first dialog
        // opens.
        pelorin::NativeView::setFactory([](const pelorin::NativeViewOptions&, pelorin::ComponentPeer&) {
            return std::unique_ptr<pelorin::NativeView>(std::make_unique<pelorin::testing::StubNativeView>());
        });
        // Set before the editor is built, so that the scratch folder is already named when the
        // editor starts.
        setenv("LIRVO_AUTOSAVE_DIR", (folder.path() / "Autosave").string().c_str(), 1);
        editor = std::make_unique<Editor>([] { return pelorin::AudioDeviceManager::DeviceTypes(); });
        // With its timer stopped, the editor's periodic work cannot fall into a timed stretch.
        editor->stopTimer();
        editor->applyWithoutUndo([clips](Sequence& s) {
            for (int i = 0; i < clips; ++i) {
                Clip clip = s.newClip(ClipKind::video);
                clip.start = std::int64_t(i) * 40;
                clip.dur = 30;
                clip.srcLen = 60.0;
                // Clips alternate between two tracks and never overlap: clip 3 goes on track 1
                // from 120 to 150, and the next one there, clip 5, starts at 200.
                edit::placeClip(s, TrackRef {TrackType::video, i % 2}, std::move(clip));
            }
            // The marker and caption dialogs are opened on index 0, so one of each must exist.
            s.markers = {Marker {90, "Chorus", 0xffe0443a, 15, ""}};
            s.captions = {{120, 180, "A caption"}};
        });
        first = editor->sequence.video[0].clips.front().id;
        editor->setSelection({first}, false);
        editor->copySelection();
        pelorin::testing::drain();
    }

    // Declared before the editor so that it is destroyed after it: the folder outlasts everything
    // the editor may still do there.
    lirvo::testing::ScratchFolder folder;
    std::unique_ptr<Editor> editor;
    std::int32_t first = 0;
};

// Builds a project the first time its size is asked for and keeps it until the process ends.
// References stay valid, but benchmarks of the same size share one editor, so a change made by one
// is still there for the next.
Project& project(int clips)
{
    static std::map<int, std::unique_ptr<Project>> projects;
    auto& p = projects[clips];
    if (!p)
        p = std::make_unique<Project>(clips);
    return *p;
}

// Call this only while a DialogWindow is the front modal component, as the window is used without
// a test. The result is null if its content is not a Form.
Form* openForm()
{
    auto* window = dynamic_cast<pelorin::DialogWindow*>(pelorin::ModalComponentManager::getInstance().getModalComponent(0));
    return dynamic_cast<Form*>(window->getContentComponent());
}

// Wall time from the steady clock, which does not jump when the system time is set.
template <typename Run>
double secondsOf(Run&& run)
{
    const auto start = std::chrono::steady_clock::now();
    run();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Ours (an OK, its dialog opened untimed) and the reference in turn on each iteration; each undoes what
// the other did, so both always make the same change.
template <typename Open, typename Reference>
void pairOk(benchmark::State& state, Open&& open, Reference&& reference)
{
    // The times are summed and divided at the end, so the counter is a ratio of totals: 60 ms
    // against 50 ms gives 1.2, however single iterations vary.
    double ours = 0, theirs = 0;
    for (auto _ : state) {
        open();
        Form* form = openForm();
        // The handler is called directly, so no mouse handling is timed.
        const double ok = secondsOf([&] { form->getOkButton().onClick(); });
        // Work that OK left on the message queue runs here, outside both timings; otherwise it
        // could fall into the reference's share.
        pelorin::testing::drain();
        const double ref = secondsOf(reference);
        ours += ok;
        theirs += ref;
        state.SetIterationTime(ok);
    }
    state.counters["ratio to the editor alone"] = theirs > 0 ? ours / theirs : 0;
}

void BM_SpeedOkAgainstPerformAlone(benchmark::State& state)
{
    Project& p = project(10000);
    Editor& editor = *p.editor;
    pairOk(
        state,
        [&] {
            showSpeedDialog(editor, nullptr);
            // The field takes percent while setSpeed takes a factor: the 50 entered here is half
            // speed, and the reference's 1.0 brings back full speed, so the next OK has a change
            // to make again.
            dynamic_cast<pelorin::TextEditor*>(openForm()->getRows()[0].control)->setText("50");
        },
        [&] {
            // The look-up of the ids is inside the reference's timed stretch, along with the edit.
            const std::vector<std::int32_t> ids = editor.unlockedClipIds(editor.selectedClipIds());
            editor.perform("Speed/Duration", [&](Sequence& s) { edit::setSpeed(s, ids, 1.0, false); });
        });
}
// Manual time makes the library use the value from SetIterationTime; without it, opening the
// dialog and the reference edit would count too.
BENCHMARK(BM_SpeedOkAgainstPerformAlone)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_SequenceSettingsOkAgainstTheEditorAlone(benchmark::State& state)
{
    Project& p = project(10000);
    Editor& editor = *p.editor;
    // The project is shared, so the rate is put to 30 first; the first OK then makes a real change
    // to 60.
    editor.setSequenceSettings(editor.sequence.name, 1920, 1080, 30.0);
    pairOk(
        state,
        [&] {
            showSequenceSettings(editor, nullptr);
            // Both the row and the item are found by position, so a new order of the form's rows
            // or of the rate list must be followed here.
            auto* rate = dynamic_cast<pelorin::ComboBox*>(openForm()->getRows()[2].control);
            rate->setSelectedId(rate->getItemId(7), pelorin::dontSendNotification); // 60 fps
        },
        [&] { editor.setSequenceSettings(editor.sequence.name, 1920, 1080, 30.0); });
}
BENCHMARK(BM_SequenceSettingsOkAgainstTheEditorAlone)->UseManualTime()->Unit(benchmark::kMillisecond);

// Opening a dialog: building it, laying it out and painting it once.
void BM_OpenDialog(benchmark::State& state)
{
    Project& p = project(static_cast<int>(state.range(1)));
    Editor& editor = *p.editor;
    // The order must match the names below and the numbers 0 to 5 given at registration.
    const std::function<void()> opens[] = {
        [&] { showSpeedDialog(editor, nullptr); },
        [&] { showAttributesDialog(editor, nullptr, false); },
        [&] { showMarkerDialog(editor, 0, nullptr); },
        [&] { showCaptionEditor(editor, 0, nullptr); },
        [&] { showCaptionStyleDialog(editor, nullptr); },
        [&] { showSequenceSettings(editor, nullptr); },
    };
    static const char* names[] = {"speed", "attributes", "marker", "caption", "caption style", "sequence settings"};
    const auto& open = opens[state.range(0)];
    state.SetLabel(fmt::format("{}, {} clips", names[state.range(0)], state.range(1)));
    for (auto _ : state) {
        // The timed stretch includes making the image, whose size is known only once the dialog is
        // laid out.
        const double seconds = secondsOf([&] {
            open();
            auto* window = dynamic_cast<pelorin::DialogWindow*>(
                pelorin::ModalComponentManager::getInstance().getModalComponent(0));
            pelorin::Component* content = window->getContentComponent();
            pelorin::Image image(pelorin::Image::ARGB, content->getWidth(), content->getHeight());
            pelorin::Graphics g(image);
            content->paintEntireComponent(g, false);
        });
        // Closing is untimed, and it must happen before the next round so that modal component 0
        // is again the dialog just opened.
        pelorin::testing::endAllModalStates();
        state.SetIterationTime(seconds);
    }
}
// Six dialogs by two sizes make twelve runs.
BENCHMARK(BM_OpenDialog)
    ->ArgsProduct({{0, 1, 2, 3, 4, 5}, {10, 10000}})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// The same opening on 10,000 clips and on 10 in turn, so that the machine's load falls on both alike:
// the ratio is the goal's (within 1.2). With a second argument of 1 each opening follows an edit (made
// untimed), so the selection's look-ups are answered afresh rather than as the last opening left them.
void BM_OpenDialog10000Against10(benchmark::State& state)
{
    // Both projects are built before the loop, so neither construction is timed.
    Editor& large = *project(10000).editor;
    Editor& small = *project(10).editor;
    // The returned functions keep a reference to the editor, which is fine because the projects
    // live until the process ends.
    const auto opener = [&](Editor& editor) -> std::function<void()> {
        switch (state.range(0)) {
        case 0: return [&editor] { showSpeedDialog(editor, nullptr); };
        case 1: return [&editor] { showAttributesDialog(editor, nullptr, false); };
        case 2: return [&editor] { showMarkerDialog(editor, 0, nullptr); };
        case 3: return [&editor] { showCaptionEditor(editor, 0, nullptr); };
        case 4: return [&editor] { showCaptionStyleDialog(editor, nullptr); };
        default: return [&editor] { showSequenceSettings(editor, nullptr); };
        }
    };
    static const char* names[] = {"speed", "attributes", "marker", "caption", "caption style", "sequence settings"};
    const bool afterAnEdit = state.range(1) != 0;
    state.SetLabel(fmt::format("{}{}", names[state.range(0)], afterAnEdit ? ", after an edit" : ""));
    const auto edit = [afterAnEdit](Editor& editor) {
        // The edit changes no clip, so each round still opens on the same content.
        if (afterAnEdit)
            editor.applyWithoutUndo([](Sequence&) {});
    };
    const auto openAndPaint = [](const std::function<void()>& open) {
        open();
        auto* window = dynamic_cast<pelorin::DialogWindow*>(pelorin::ModalComponentManager::getInstance().getModalComponent(0));
        pelorin::Component* content = window->getContentComponent();
        pelorin::Image image(pelorin::Image::ARGB, content->getWidth(), content->getHeight());
        pelorin::Graphics g(image);
        content->paintEntireComponent(g, false);
    };
    const std::function<void()> openLarge = opener(large), openSmall = opener(small);
    double ours = 0, theirs = 0;
    for (auto _ : state) {
        edit(large);
        const double l = secondsOf([&] { openAndPaint(openLarge); });
        pelorin::testing::endAllModalStates();
        edit(small);
        const double s = secondsOf([&] { openAndPaint(openSmall); });
        pelorin::testing::endAllModalStates();
        ours += l;
        theirs += s;
        // The reported time is the large project's alone; the small one shows only in the counter.
        state.SetIterationTime(l);
    }
    // 6 ms against 5 ms gives 1.2, the edge of the goal. The figure is only reported: nothing
    // fails when it is higher.
    state.counters["10000 / 10 clips"] = theirs > 0 ? ours / theirs : 0;
}
// The two products add up: all six dialogs without an edit, then speed and attributes after one,
// eight runs in all.
BENCHMARK(BM_OpenDialog10000Against10)
    ->ArgsProduct({{0, 1, 2, 3, 4, 5}, {0}})
    ->ArgsProduct({{0, 1}, {1}})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

} // namespace
} // namespace lirvo

namespace lirvo {
namespace {

// What the speed and attributes dialogs ask the editor for when they open: the part of their opening
// that grows with the sequence.
void BM_SelectionLookups(benchmark::State& state)
{
    Editor& editor = *project(static_cast<int>(state.range(0))).editor;
    for (auto _ : state) {
        // DoNotOptimize keeps the compiler from dropping calls whose results go unused. No edit
        // comes between rounds, so these are repeated look-ups on an unchanged sequence.
        benchmark::DoNotOptimize(editor.selectedClip());
        benchmark::DoNotOptimize(editor.selectedClipIds());
    }
}
BENCHMARK(BM_SelectionLookups)->Arg(10)->Arg(10000)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace lirvo
