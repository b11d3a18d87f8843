// The colour panel: which clip it grades, the effects and keys it writes, looks, bypass, the automatic
// correction and its intensity, the folds, and the faults it must not have.

#include "ui/colour/tests/ColourPanelFixture.h"

#include "base/Translations.h"
#include "pelorin/widgets/tests/RecordingContext.h"
#include "render/gpu/AnyCompositor.h"
#include "testsupport/CutText.h"
#include "testsupport/GoldenImage.h"
#include "testsupport/Process.h"
#include "testsupport/PythonJudge.h"
#include "ui/widgets/rows/ButtonsRow.h"
#include "ui/widgets/rows/SectionRow.h"
#include "ui/colour/rows/SliderLook.h"

#include <cmath>
#include <iostream>
#include <fmt/format.h>

namespace lirvo::test {
namespace {

// Drives the colour panel through the fixture's editor and test window, either by calling it
// directly or by pressing, dragging and releasing on rows found by name. The outcome is read from
// the clip's effect parameters, the undo stack and the rows that are present. Edits made with
// editor->perform stand for changes from outside the panel, and drain() runs posted work, such as
// a rebuild of the rows, before the next look. Tests of the automatic correction place a generated
// still first, because the analysis works on rendered pixels.
constexpr EffectType kColour = EffectType::tintaraColor;

class ColourPanel : public ColourPanelTest {
protected:
    // Clicks a section header away from its Reset button and lets the posted rebuild run.
    void toggle(const std::string& title)
    {
        press(title, 40, 14);
        release(title, 40, 14);
        // The fold is carried out by a posted call, so without this the next findRow would still
        // see the old rows.
        drain();
    }
    // A still of `width` x `height` made by the script (which writes the PNG to sys.argv[1]) in a
    // sequence of the given size, alone on V1 and selected.
    std::int32_t placeStill(const std::string& script, int seqWidth, int seqHeight)
    {
        // Each still in a test gets its own file name, so a second one neither overwrites the
        // first nor is imported under the same path.
        const auto png = folder.path() / ("still" + std::to_string(++stills) + ".png");
        const auto made = lirvo::testing::runProcess({lirvo::testing::python3(), "-c", script, png.string()});
        EXPECT_EQ(made.exitCode, 0) << made.err;
        // Clears all video tracks, so the fixture's clipId then names a clip that is gone. A test
        // that goes on reading that clip must store the returned id in clipId, as the intensity
        // test does.
        editor->perform("Size", [&](Sequence& s) {
            s.width = seqWidth;
            s.height = seqHeight;
            for (Track& t : s.video)
                t.clips.clear();
        });
        std::string error;
        const std::int32_t item = editor->mediaPool.importFile(pelorin::File(png.string()), error);
        EXPECT_GT(item, 0) << error;
        drain();
        editor->placeProjectItem(item, 0, {TrackType::video, 0}, false);
        drain();
        // at() throws when the placement added no clip, which ends the test here instead of
        // reading a clip that is not there.
        const std::int32_t id = editor->sequence.video[0].clips.at(0).id;
        editor->setSelection({id}, false);
        // The still starts at frame 0, so this puts it under the playhead as well as in the
        // selection.
        editor->setPlayhead(0);
        drain();
        return id;
    }
    int stills = 0;
};

TEST(ColourSections, LessUsedSectionsStartFolded)
{
    const auto initial = colourrows::initialCollapsedSections();
    EXPECT_TRUE(initial.at("HSL Secondary"));
    EXPECT_TRUE(initial.at("Vignette"));
    // The key must be missing from the map, not merely false: count() looks at the key and not at
    // its value.
    EXPECT_EQ(initial.count("Basic Correction"), 0u);
}

// The steps build on each other: selected video clip, selected audio clip, muted track, disabled
// clip, empty playhead. Each leaves its state to the next, so they can't be reordered freely. A
// target of 0 means that there is no clip to grade.
TEST_F(ColourPanel, TargetIsTheSelectedVideoClipElseTheTopmostUnderThePlayhead)
{
    const std::int32_t upper = addClip(1, 0, 100);
    std::int32_t sound = 0;
    editor->perform("Sound", [&](Sequence& s) {
        Clip c = s.newClip(ClipKind::audio);
        c.start = 0;
        c.dur = 100;
        // The id is read before the clip is moved into the track, since the local clip can't be
        // relied on afterwards.
        sound = c.id;
        edit::placeClip(s, TrackRef{TrackType::audio, 0}, std::move(c));
    });
    editor->setSelection({clipId}, false);
    EXPECT_EQ(panel->targetId(), clipId);

    // An audio clip selected does not count: V2 over V1, and the header says it follows the playhead.
    editor->setSelection({sound}, false);
    // Brings the rows up to date with the new selection, so the rebuild looked for below can only
    // come from muting V2.
    drain();
    EXPECT_EQ(panel->targetId(), upper);
    // Only the address is compared later. The row itself may be gone by then and must not be read
    // through this pointer.
    rows::PanelRow* before = panel->getRows().front();
    // No drain() follows on purpose: target and rows must have changed by the time perform
    // returns.
    editor->perform("Mute V2", [](Sequence& s) { s.video[1].muted = true; });
    EXPECT_EQ(panel->targetId(), clipId);
    EXPECT_NE(panel->getRows().front(), before) << "rebuilt at the callback";
    // The track is unmuted in the same edit that disables the clip, so V2 is now passed over
    // because of the clip's own flag and not because of the mute.
    editor->perform("Unmute, disable", [&](Sequence& s) {
        s.video[1].muted = false;
        s.findClip(upper)->enabled = false;
    });
    EXPECT_EQ(panel->targetId(), clipId);
    // No clip lies under frame 150 and no video clip is selected, so the panel falls back to a
    // single row, the hint.
    editor->setPlayhead(150);
    EXPECT_EQ(panel->targetId(), 0);
    ASSERT_EQ(panel->getRows().size(), 1u);
    EXPECT_EQ(panel->getRows().front()->name, "info");
}

// The clip has no such effect until setParam first writes to it. Values come as pairs of parameter
// index and value, and the last argument becomes the undo entry's name after "Tintara: ".
TEST_F(ColourPanel, FirstChangeAppendsTheEffectsAtTheEnd)
{
    const std::size_t before = clip().effects.size();
    panel->setParam(kColour, {{1, 20}}, TintaraPanel::Phase::Commit, "Contrast");
    ASSERT_EQ(clip().effects.size(), before + 1);
    EXPECT_EQ(clip().effects.back().type, kColour);
    EXPECT_EQ(param(kColour, 1), 20.0);
    EXPECT_EQ(param(kColour, 6), 100.0) << "the others keep the catalogue's defaults";
    EXPECT_EQ(lastUndo(), "Tintara: Contrast");

    panel->setParam(EffectType::vignette, {{1, 70}}, TintaraPanel::Phase::Commit, "Midpoint");
    EXPECT_EQ(param(EffectType::vignette, 0), 0.0) << "a new vignette changes nothing visible";
    EXPECT_EQ(param(EffectType::vignette, 1), 70.0);
    // The vignette exists by now, so this second write must reach the same effect and leave its
    // midpoint alone.
    panel->setParam(EffectType::vignette, {{0, 30}}, TintaraPanel::Phase::Commit, "Amount");
    EXPECT_EQ(param(EffectType::vignette, 0), 30.0);
}

TEST_F(ColourPanel, KeyedParameterGetsAKeyAtThePlayhead)
{
    // Leaves two keys, at frames 0 and 50. The panel's write at frame 10 must add a third between
    // them, giving 0, 10 and 50, and must not shift the key that holds 40.
    editor->perform("Animate", [&](Sequence& s) {
        Param& p = s.findClip(clipId)->effectOfKind(kColour).params[1];
        p.setAnimated(true, 0);
        p.setValueAt(50, 40);
    });
    editor->setPlayhead(10);
    panel->setParam(kColour, {{1, -30}}, TintaraPanel::Phase::Commit, "Contrast");
    const auto& keys = effect(kColour)->params[1].keys;
    ASSERT_EQ(keys.size(), 3u);
    EXPECT_EQ(keys[1].frame, 10);
    EXPECT_EQ(keys[1].value, -30.0);
    EXPECT_EQ(keys[2].value, 40.0);
    // The panel shows the value at the playhead, which is the new key's -30 and not the 40 of the
    // key at 50.
    EXPECT_EQ(panel->paramValue(kColour, 1, 0), -30.0);
}

TEST_F(ColourPanel, LooksWriteTheirSevenValues)
{
    struct Look {
        int index;
        const char* name;
        std::array<double, 7> values;
    };
    // The seven values stand in the order of the params array below: for Warm, 100 goes to
    // parameter 6, 15 to parameter 7 and 30 to parameter 11. None comes last because its values
    // are those of an ungraded clip, so tried first it would pass without writing anything.
    const Look looks[] = {
        {1, "Warm", {100, 15, 0, 30, 12, 40, 28}},      {2, "Cool", {100, 10, 0, 205, 28, 190, 12}},
        {3, "Teal & Orange", {105, 15, 0, 190, 45, 30, 40}}, {4, "Vintage", {80, -10, 45, 200, 10, 45, 28}},
        {5, "Bleach", {45, -20, 0, 210, 0, 40, 0}},     {6, "Black & White", {0, 0, 0, 210, 0, 40, 0}},
        {7, "Vivid", {115, 45, 0, 210, 0, 40, 0}},      {0, "None", {100, 0, 0, 210, 0, 40, 0}},
    };
    const int params[7] = {6, 7, 10, 11, 12, 13, 14};
    for (const Look& look : looks) {
        panel->applyLook(look.index);
        EXPECT_EQ(lastUndo(), std::string("Tintara: Look ") + look.name);
        for (int i = 0; i < 7; ++i)
            EXPECT_EQ(param(kColour, params[i]), look.values[std::size_t(i)]) << look.name << " " << params[i];
    }
    // The looks run from 0 to 7. Index 8 must be ignored without leaving an empty undo entry.
    const std::size_t entries = editor->undoStack.size();
    panel->applyLook(8);
    EXPECT_EQ(editor->undoStack.size(), entries);
}

// The looks' buttons show the look the clip holds, read from the painted row: after a click, an undo, a
// slider moved since, another clip chosen, and an edit from outside the panel.
TEST_F(ColourPanel, TheAppliedLooksButtonIsShownChosen)
{
    // Looks the row up on each call, because a rebuild since the last call may have replaced it.
    const auto box = [&](int index) {
        auto& looks = static_cast<rows::ButtonsRow&>(row("looks"));
        return looks.buttonBox(index, float(looks.getWidth()));
    };
    // Returns every lit button, not just the first, so a comparison with one index also fails when
    // a second button is lit. The row is painted straight into an image of its own, without a
    // window frame.
    const auto chosen = [&] {
        auto& looks = row("looks");
        pelorin::Image image(pelorin::Image::ARGB, looks.getWidth(), looks.getHeight());
        pelorin::Graphics g(image);
        looks.paint(g);
        std::vector<int> lit;
        for (int i = 0; i < 8; ++i) {
            const auto b = box(i);
            // Inside the fill, left of the centred label.
            if (image.getPixelAt(int(b.x) + 4, int(b.y + b.height / 2)).getARGB() == 0xff2f5f9eu)
                lit.push_back(i);
        }
        return lit;
    };
    const auto click = [&](int index) {
        const auto b = box(index);
        press("looks", b.x + b.width / 2, b.y + b.height / 2);
        release("looks", b.x + b.width / 2, b.y + b.height / 2);
        drain();
    };
    const std::int32_t other = addClip(0, 100, 100);
    // Writes plain parameter values through the editor and not through the panel, so the panel has
    // to learn of the change by itself.
    const auto grade = [&](std::int32_t id, const std::vector<std::pair<int, double>>& values) {
        editor->perform("Grade", [&](Sequence& s) {
            Effect& e = s.findClip(id)->effectOfKind(kColour);
            for (const auto& [index, value] : values)
                e.params[std::size_t(index)].value = value;
        });
        drain();
    };
    EXPECT_EQ(chosen(), std::vector<int> {0}) << "an ungraded clip holds no look";
    click(1);
    EXPECT_EQ(chosen(), std::vector<int> {1}) << "Warm clicked";
    click(4);
    EXPECT_EQ(chosen(), std::vector<int> {4}) << "Vintage clicked";
    editor->undo();
    drain();
    EXPECT_EQ(chosen(), std::vector<int> {1}) << "Vintage undone";
    // Warm sets parameter 7 to 15, so 16 is a single step off one of seven values. That is enough
    // to light no button at all, not even None.
    grade(clipId, {{7, 16.0}});
    EXPECT_EQ(chosen(), std::vector<int> {}) << "vibrance moved off Warm's";
    // These are Cool's seven values, written while the other clip is not the selected one. Its
    // button may light up only after the selection moves there.
    grade(other, {{6, 100}, {7, 10}, {10, 0}, {11, 205}, {12, 28}, {13, 190}, {14, 12}});
    editor->setSelection({other}, false);
    drain();
    EXPECT_EQ(chosen(), std::vector<int> {2}) << "the other clip, graded Cool from outside the panel";
    editor->setSelection({clipId}, false);
    drain();
    grade(clipId, {{7, 15.0}});
    EXPECT_EQ(chosen(), std::vector<int> {1}) << "back to Warm's values by an edit from outside";
}

TEST_F(ColourPanel, BypassTurnsThePanelsEffectsOffTogether)
{
    auto& buttons = row("basic buttons");
    // Presses and releases at the middle of the button, so both events fall on the same one. Index
    // 1 is the button that switches the effects off and on.
    auto click = [&](int index) {
        const auto box = static_cast<rows::ButtonsRow&>(buttons).buttonBox(index, float(buttons.getWidth()));
        press("basic buttons", (box.x + box.width / 2), (box.y + box.height / 2));
        release("basic buttons", (box.x + box.width / 2), (box.y + box.height / 2));
        drain();
    };
    const std::size_t before = clip().effects.size();
    const std::size_t entries = editor->undoStack.size();
    click(1);
    EXPECT_EQ(editor->undoStack.size(), entries) << "nothing to turn off: no entry";
    EXPECT_EQ(clip().effects.size(), before) << "creates no effect";
    EXPECT_FALSE(panel->isBypassed()) << "with none of the effects the button stays unlit";

    // One effect off and one on. A single effect that is still on is enough for isBypassed to be
    // false, so the next click turns the rest off and does not turn the first one on. effectOfKind
    // adds the effects here, as the clip had neither.
    editor->perform("Mixed", [&](Sequence& s) {
        Clip& c = *s.findClip(clipId);
        c.effectOfKind(kColour).on = false;
        c.effectOfKind(EffectType::rgbCurves).on = true;
    });
    EXPECT_FALSE(panel->isBypassed());
    click(1);
    EXPECT_TRUE(panel->isBypassed());
    EXPECT_FALSE(effect(EffectType::rgbCurves)->on);
    // Turning on again does not bring back the earlier mix: the colour effect was off before the
    // bypass and is on after it.
    click(1);
    EXPECT_EQ(lastUndo(), "Tintara: Enable");
    EXPECT_TRUE(effect(kColour)->on);
    EXPECT_TRUE(effect(EffectType::rgbCurves)->on);
}

TEST_F(ColourPanel, ResetsTouchOnlyTheirSection)
{
    // The value 3 differs from the reset values 0, 100 and 210 checked below, so a parameter that
    // still holds 3 was not touched.
    editor->perform("Grade", [&](Sequence& s) {
        Effect& e = s.findClip(clipId)->effectOfKind(kColour);
        for (int i : {0, 1, 4, 6, 7, 11, 15, 16})
            e.params[std::size_t(i)].value = 3;
    });
    auto reset = [&](const std::string& title) {
        // The Reset button sits inside the header that folds on a click. Pressing in its box must
        // run the reset and leave the section open.
        const auto box = static_cast<rows::SectionRow&>(row(title)).actionBox(float(row(title).getWidth()));
        press(title, (box.x + box.width / 2), (box.y + box.height / 2));
        release(title, (box.x + box.width / 2), (box.y + box.height / 2));
        drain();
    };
    reset("Creative");
    EXPECT_EQ(lastUndo(), "Tintara: Reset Creative");
    EXPECT_EQ(param(kColour, 7), 0.0);
    EXPECT_EQ(param(kColour, 11), 210.0);
    EXPECT_EQ(param(kColour, 6), 3.0) << "saturation belongs to Basic";
    reset("Basic Correction");
    EXPECT_EQ(lastUndo(), "Tintara: Reset Basic");
    EXPECT_EQ(param(kColour, 0), 0.0);
    EXPECT_EQ(param(kColour, 6), 100.0);
    // Parameter 15 belongs to neither of the two sections and must outlast both resets.
    EXPECT_EQ(param(kColour, 15), 3.0);
    EXPECT_NE(panel->findRow("Basic Correction"), nullptr) << "a reset does not fold";
}

// A header's release used to rebuild the rows inside that row's own handler.
TEST_F(ColourPanel, FoldingASectionRebuildsAfterTheRelease)
{
    ASSERT_NE(panel->findRow("Exposure"), nullptr);
    toggle("Basic Correction");
    EXPECT_EQ(panel->findRow("Exposure"), nullptr);
    // The fold state is kept outside the panel, under the section's title, so it outlives the rows
    // that a rebuild replaces.
    EXPECT_TRUE(colourrows::sectionCollapsed("Basic Correction"));
    toggle("Basic Correction");
    EXPECT_NE(panel->findRow("Exposure"), nullptr);
    // Vignette has not been opened yet and starts folded, so its rows are missing until the toggle
    // below.
    EXPECT_EQ(panel->findRow("Midpoint"), nullptr);
    toggle("Vignette");
    EXPECT_NE(panel->findRow("Amount"), nullptr);
    EXPECT_NE(panel->findRow("Midpoint"), nullptr);
}

// Once another edit closed a drag's live edit, every further move used to be an undo entry of its own.
TEST_F(ColourPanel, DragInterruptedByAnotherEditStaysOneEntry)
{
    const rows::SliderTrack t = static_cast<rows::SliderRow&>(row("Contrast")).track();
    // The press lands where the value is 0, the clip's present contrast, so the press itself
    // changes nothing and the drag's distance alone gives the result.
    const float x = t.xOf(0);
    press("Contrast", x, 12);
    dragTo("Contrast", x + 5, 12);
    editor->perform("Elsewhere", [&](Sequence& s) { s.findClip(clipId)->name = "renamed"; });
    // Counted after the foreign edit. The ten moves and the release that follow may add just one
    // entry between them.
    const std::size_t entries = editor->undoStack.size();
    for (int dx = 6; dx < 16; ++dx)
        dragTo("Contrast", x + float(dx), 12);
    release("Contrast", x + 15, 12);
    EXPECT_EQ(editor->undoStack.size(), entries + 1);
    EXPECT_EQ(lastUndo(), "Tintara: Contrast");
    // The distance counts from the first press, 15 pixels in all, and not from the interruption.
    // The slider covers 200 units over its length and rounds to one decimal: with a length of 140,
    // 15 * 200 / 140 = 21.43 gives 21.4.
    EXPECT_NEAR(param(kColour, 1), std::round(15 * 200.0 / t.length * 10) / 10, 1e-9);
}

// With 101 frames the samples are 10, 30, 50, 70 and 90 plus the playhead's 33, in ascending
// order. With one frame they all fall on frame 0, and duplicates must be dropped or the same
// picture would be rendered and weighed several times.
TEST_F(ColourPanel, OneFrameClipSamplesOnce)
{
    editor->perform("Short", [&](Sequence& s) { s.findClip(clipId)->dur = 1; });
    editor->setPlayhead(0);
    EXPECT_EQ(panel->autoFrames(), (std::vector<std::int64_t>{0}));
    editor->perform("Long", [&](Sequence& s) { s.findClip(clipId)->dur = 101; });
    editor->setPlayhead(33);
    EXPECT_EQ(panel->autoFrames(), (std::vector<std::int64_t>{10, 30, 33, 50, 70, 90}));
}

// A very tall sequence used to ask for a render of 240 x 3,932,160.
TEST_F(ColourPanel, AutoRenderHeightIsBounded)
{
    // A render 240 wide in the shape of 1 x 16384 would be 240 * 16384 = 3,932,160 lines high. The
    // clip is a plain colour and one frame long, so a single render without media makes up all the
    // samples.
    editor->perform("Tall", [&](Sequence& s) {
        s.width = 1;
        s.height = 16384;
        Clip& c = *s.findClip(clipId);
        c.kind = ClipKind::color;
        c.dur = 1;
    });
    editor->setPlayhead(0);
    const auto samples = panel->autoSamples();
    // The limit is 3,932,160 samples, whereas the unbounded render would hold 240 times as many.
    // The check for more than zero makes sure that the height was limited and the render not
    // simply given up.
    EXPECT_LE(samples.size(), std::size_t(240) * 16384);
    EXPECT_GT(samples.size(), 0u);
}

// Four wide bands of grey from dark to light, 4:3: resampled to any width they keep their proportions.
constexpr const char* kRamp = R"(
import sys, numpy as np
from PIL import Image
w, h = 1440, 1080
row = np.repeat(np.array([40, 90, 150, 210], np.uint8), w // 4)
Image.fromarray(np.repeat(np.repeat(row[None, :, None], h, 0), 3, 2), 'RGB').save(sys.argv[1])
)";

TEST_F(ColourPanel, AutoThenIntensityFiftyHalvesEveryValue)
{
    // placeStill removed the fixture's clip, so clipId has to follow for param() to read the
    // still.
    clipId = placeStill(kRamp, 1440, 1080);
    panel->runAuto(TintaraPanel::AutoMode::All);
    // A copy of the correction at full strength. The values expected below are worked out from it,
    // not from parameters that are already reduced.
    const AutoCorrection a = panel->storedCorrection();
    ASSERT_TRUE(a.valid);

    EXPECT_EQ(lastUndo(), "Tintara: Auto");
    ASSERT_NE(panel->findRow("Intensity"), nullptr);
    const std::size_t entries = editor->undoStack.size();

    // Rebuilds the slider's geometry from the row's size and the range 0 to 100, to find the
    // pixels at which the intensity is 100 and 50.
    const rows::SliderTrack t(float(row("Intensity").getWidth()), float(row("Intensity").getHeight()), 0, 100,
                              colourrows::kSliderWidths);
    press("Intensity", t.xOf(100), 12);
    dragTo("Intensity", t.xOf(50), 12);
    release("Intensity", t.xOf(50), 12);
    EXPECT_EQ(panel->autoIntensity, 50.0);
    EXPECT_EQ(editor->undoStack.size(), entries + 1);
    EXPECT_EQ(lastUndo(), "Tintara: Auto");
    // Exposure keeps two decimals, so half of it is taken as hundredths: 1.234 * 50 = 61.7 rounds
    // to 62 and gives 0.62. The other parameters are rounded to whole numbers.
    EXPECT_DOUBLE_EQ(param(kColour, 0), std::round(a.exposure * 50) / 100);
    EXPECT_EQ(param(kColour, 1), std::round(a.contrast * 0.5));
    EXPECT_EQ(param(kColour, 3), std::round(a.shadows * 0.5));
    EXPECT_EQ(param(kColour, 4), std::round(a.temperature * 0.5));
    // Saturation is neutral at 100, so only the distance from 100 is halved: 120 becomes 110.
    // Halving the value itself would give 60 and drain the colour.
    EXPECT_EQ(param(kColour, 6), std::round((a.saturation - 100) * 0.5 + 100));

    // Without a stored correction for the target, the intensity does nothing.
    editor->setSelection({addClip(1, 200, 10)}, false);
    // Counted once the new clip is in place, so only applyAuto could add an entry after this.
    const std::size_t count = editor->undoStack.size();
    panel->applyAuto(20, TintaraPanel::Phase::Commit);
    EXPECT_EQ(editor->undoStack.size(), count);
}


// Black bars around a clip that does not fill the frame used to count as its picture.
TEST_F(ColourPanel, PillarboxedClipGetsTheCorrectionOfTheSamePictureFillingTheFrame)
{
    placeStill(kRamp, 1440, 1080);
    panel->runAuto(TintaraPanel::AutoMode::All);
    // Copied, so the second run can't change the numbers it is compared with.
    const AutoCorrection filling = panel->storedCorrection();
    ASSERT_TRUE(filling.valid);
    // The still is 1440 wide in a frame of 1920, which leaves 480 columns of bars.
    placeStill(kRamp, 1920, 1080);
    panel->runAuto(TintaraPanel::AutoMode::All);
    const AutoCorrection boxed = panel->storedCorrection();
    ASSERT_TRUE(boxed.valid);
    // In the 240-wide renders the picture itself comes out at two different sizes, so the results
    // may differ slightly. The tolerances allow about one step: 0.01 for exposure and 1 for the
    // rest.
    EXPECT_NEAR(boxed.exposure, filling.exposure, 0.011);
    EXPECT_NEAR(boxed.shadows, filling.shadows, 1.0);
    EXPECT_NEAR(boxed.blacks, filling.blacks, 1.0);
    EXPECT_NEAR(boxed.whites, filling.whites, 1.0);
    EXPECT_NEAR(boxed.contrast, filling.contrast, 1.0);
}

// Mean Rec.709 luma of the clip rendered alone on the CPU compositor.
double renderedLuma(Editor& editor)
{
    AnyCompositor compositor(editor.mediaPool, false);
    compositor.setSequences(editor.sequencesSnapshot());
    // 240 x 135 has the shape of the 640 x 360 still, so no bars pull the mean down.
    const pelorin::Image picture = compositor.render(editor.sequence, editor.playhead, 240, 135, FrameRequest{});
    double sum = 0;
    for (int y = 0; y < picture.getHeight(); ++y)
        for (int x = 0; x < picture.getWidth(); ++x) {
            const std::uint32_t c = picture.getPixelAt(x, y).getARGB();
            // The weights add up to 1, so the mean stays between 0 for black and 255 for white,
            // the scale on which the test takes 128 as mid-grey.
            sum += 0.2126 * ((c >> 16) & 0xFF) + 0.7152 * ((c >> 8) & 0xFF) + 0.0722 * (c & 0xFF);
        }
    return sum / (picture.getWidth() * picture.getHeight());
}

TEST_F(ColourPanel, DarkenedClipIsLiftedTowardsMidGrey)
{
    if (!lirvo::testing::programAvailable("ffmpeg"))
        GTEST_SKIP() << "ffmpeg makes the darkened picture";
    // ffmpeg is started from Python because placeStill runs Python scripts. check=True turns a
    // failure of ffmpeg into a failed script, which placeStill reports through the exit code.
    const std::string script = "import subprocess, sys\nsubprocess.run(['ffmpeg', '-v', 'error', '-y', '-f', 'lavfi', '-i', "
                               "'testsrc2=size=640x360', '-vf', 'eq=brightness=-0.25', '-frames:v', '1', sys.argv[1]], check=True)\n";
    placeStill(script, 640, 360);
    const double before = renderedLuma(*editor);
    panel->runAuto(TintaraPanel::AutoMode::All);
    ASSERT_TRUE(panel->storedCorrection().valid);
    // The analysis lifts a darkened picture through its whites and highlights as much as its exposure.
    const AutoCorrection& a = panel->storedCorrection();
    // Whites and highlights are divided by 100 to bring them near the scale of exposure before the
    // three are added.
    EXPECT_GT(a.exposure + a.whites / 100.0 + a.highlights / 100.0, 0.0);
    const double after = renderedLuma(*editor);
    // Compares distances from mid-grey, so overshooting fails too: from 70 to 95 the distance
    // falls from 58 to 33, but from 70 to 200 it grows to 72.
    EXPECT_LT(std::abs(after - 128.0), std::abs(before - 128.0)) << before << " -> " << after;
}

// The samples are the opaque pixels of the 240-wide CPU renders at the sampled frames, as numpy reads them.
TEST_F(ColourPanel, AutoSamplesAreTheOpaquePixelsOfTheRenders)
{
    placeStill(kRamp, 1920, 1080);
    const auto samples = panel->autoSamples();
    AnyCompositor compositor(editor->mediaPool, false);
    compositor.setSequences(editor->sequencesSnapshot());
    FrameRequest request;
    // Keeps the bars transparent. Without it they could not be told from black picture by their
    // alpha.
    request.keepTransparency = 1;
    std::string raw;
    const auto frames = panel->autoFrames();
    // The pixels must be gathered frame by frame and row by row in the order of autoFrames, since
    // the result is compared byte for byte.
    for (std::int64_t frame : frames) {
        const pelorin::Image picture = compositor.render(editor->sequence, frame, 240, 135, request);
        for (int y = 0; y < picture.getHeight(); ++y)
            for (int x = 0; x < picture.getWidth(); ++x)
                lirvo::testing::appendRaw(raw, picture.getPixelAt(x, y).getARGB());
    }
    // Each pixel arrives as a 32-bit ARGB word. Those with an alpha of 128 or more are kept and
    // written as three bytes: 0xFF285A96 becomes 40, 90, 150.
    const auto judged = lirvo::testing::runPython(
        "import sys, numpy as np\nw = np.frombuffer(sys.stdin.buffer.read(), np.uint32)\nw = w[(w >> 24) >= 128]\n"
        "rgb = np.stack([(w >> 16) & 255, (w >> 8) & 255, w & 255], 1).astype(np.uint8)\nsys.stdout.buffer.write(rgb.tobytes())\n",
        raw);
    ASSERT_EQ(judged.exitCode, 0) << judged.err;
    // Must stop the test on a mismatch, because memcmp below reads this many bytes from both
    // sides.
    ASSERT_EQ(judged.out.size(), samples.size() * 3);
    EXPECT_EQ(std::memcmp(judged.out.data(), samples.data(), judged.out.size()), 0);
    EXPECT_LT(samples.size(), frames.size() * 240 * 135) << "the bars are not sampled";
}

TEST_F(ColourPanel, GoldenPanelWithBasicAndCreativeOpen)
{
    // The folds are set before the new panel is built, so that it starts with only the wanted
    // sections open.
    colourrows::sectionCollapsed("Curves") = true;
    colourrows::sectionCollapsed("Color Wheels") = true;
    editor->perform("Grade", [&](Sequence& s) {
        Clip& c = *s.findClip(clipId);
        c.name = "Harbour at dusk";
        Effect& e = c.effectOfKind(kColour);
        e.params[0].value = 0.75;
        e.params[4].value = -20;
        e.params[6].value = 130;
        e.params[12].value = 25;
    });
    // The window shows the panel by reference, so it has to go before the panel is replaced and be
    // made again afterwards.
    window.reset();
    panel = std::make_unique<TintaraPanel>(*editor);
    window = std::make_unique<pelorin::testing::TestWindow>(*panel, 320, 900);
    drain();
    window->frame();
    EXPECT_EQ(lirvo::testing::compareWithGolden(window->image(), "colour_panel"), "");
}

} // namespace
} // namespace lirvo::test

namespace lirvo::test {
namespace {

// The header's title ends before the "playhead" note instead of running under it.
TEST_F(ColourPanel, LongTitleStopsBeforeThePlayheadNote)
{
    editor->perform("Name", [&](Sequence& s) { s.findClip(clipId)->name = std::string(80, 'W'); });
    // Without a selection the panel follows the playhead, and only then does the header carry the
    // note.
    editor->deselectAll();
    drain();
    window->frame();
    const pelorin::Font small(10.0f, pelorin::Font::plain);
    // The note ends 12 pixels before the right edge of the 320-pixel panel: a text 45 wide starts
    // at 263.
    const int noteLeft = int(320 - 12 - small.getStringWidth("playhead"));
    // The title's colour is 0xFFC8C8C8: none of it may reach the note's columns.
    int titlePixels = 0;
    for (int y = 5; y < 25; ++y)
        for (int x = noteLeft - 2; x < 308; ++x) {
            const std::uint32_t c = window->image().getPixelAt(x, y).getARGB();
            // Looks at red alone: the title's 0xC8 lies above the limit of 0xA0, which also
            // catches edge pixels blended slightly towards the background.
            titlePixels += ((c >> 16) & 0xFF) > 0xA0 ? 1 : 0;
        }
    EXPECT_EQ(titlePixels, 0);
}

// With no clip to grade, the hint is drawn whole on the lines its width needs, at the widths the panel has
// on a 1600-pixel screen and narrower, in both languages.
TEST_F(ColourPanel, HintWithoutAClipIsDrawnWhole)
{
    editor->deselectAll();
    editor->setPlayhead(150);
    drain();
    ASSERT_EQ(panel->getRows().size(), 1u);
    for (const Language language : {Language::english, Language::turkish})
        for (const int width : {320, 260, 200}) {
            SCOPED_TRACE(fmt::format("{} at {}", language == Language::english ? "English" : "Turkish", width));
            setLanguage(language);
            panel->setSize(width, 600);
            // Fetched again after the language and the width have changed, as either may have led
            // to new rows.
            rows::PanelRow* info = panel->getRows().front();
            const auto drawn = lirvo::testing::drawnTexts(
                pelorin::testing::record([&](pelorin::Graphics& g) { info->paint(g); }, info->getWidth(), info->getHeight()));
            EXPECT_EQ(drawn.cut, std::vector<std::string>());
            // Spaces are left out of the comparison, because a line break takes the place of a
            // space at a point that depends on width and language.
            std::string whole = tr("Select a video clip in the timeline to color correct it.");
            std::erase(whole, ' ');
            EXPECT_EQ(drawn.joined, whole);
        }
    // The language is shared by the whole program, so tests that run later need English back.
    setLanguage(Language::english);
}

} // namespace
} // namespace lirvo::test
