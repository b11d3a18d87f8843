// The panel's own behaviour: toolbar, listener callbacks, track names, presses on the rubber bands and
// the captions lane, hover feedback.

#include "ui/timeline/tests/TimelinePanelFixture.h"

#include "pelorin/gui/ModalComponentManager.h"
#include "app/base/Translations.h"
#include "pelorin/widgets/AlertWindow.h"
#include "ui/dialogs/SequenceSettingsDialog.h"

#include <algorithm>

namespace lirvo::test {
namespace {

// Pixel positions in these tests follow from lanes that begin at x 168, after the track headers:
// at 4 px per frame and no scroll, frame f lies at 168 + 4f, so frame 10 is at 208 and frame 30 at
// 288. Changing the header width or the fixture's zoom moves nearly every number below.
const TrackRef V1 {TrackType::video, 0};
const TrackRef A1 {TrackType::audio, 0};

// Keeps the order of the controls passed in, so a comparison with the layout's rectangles also
// checks which control got which place.
std::vector<pelorin::Rectangle<int>> boundsOf(const std::vector<pelorin::Component*>& controls)
{
    std::vector<pelorin::Rectangle<int>> out;
    for (const auto* c : controls)
        out.push_back(c->getBounds());
    return out;
}

TEST_F(TimelinePanelTest, TheZoomHookAndTheListenerLiveAsLongAsThePanel)
{
    // The hook is set by the panel's constructor, since nothing in the test installs it.
    ASSERT_TRUE(editor->onZoomToFit);
    addClipOf(ClipKind::video, V1, 0, 600);
    panel->pixelsPerFrame = 17;
    panel->scrollFrame = 40;
    editor->fitTimeline();
    // Fitting replaces the zoom of 17: the lanes are 1000 - 168 = 832 px wide, 40 px of that stays
    // free, and 792 px over 600 frames gives 1.32 px per frame.
    EXPECT_NEAR(panel->pixelsPerFrame, (832.0 - 40.0) / 600.0, 1e-9);
    EXPECT_EQ(panel->scrollFrame, 0.0);

    // Destroying the panel must both empty the hook and take it off the editor's listeners. The
    // calls after this have no expectations of their own; they pass by not reaching the destroyed
    // panel. TearDown resets the pointer again, which does nothing on null.
    panel.reset();
    EXPECT_FALSE(editor->onZoomToFit);
    editor->fitTimeline();     // nothing left to call
    editor->setPlayhead(12);   // and nobody to tell
    editor->setSnapping(false);
}

TEST_F(TimelinePanelTest, ToolbarControlsSitWhereTheLayoutPutsThem)
{
    panel->setBounds(0, 0, 1600, 300);
    // The order has to match that of the rectangles from toolbarLayout, because the two lists are
    // compared element by element.
    const std::vector<pelorin::Component*> controls = {
        &panel->timecodeField,          &panel->snapButton,      &panel->linkedSelectionButton,
        &panel->addMarkerButton,        &panel->sequenceSettingsButton, &panel->voiceoverButton,
        &panel->sequenceSelector,       &panel->newSequenceButton};
    const auto expected = timeline::toolbarLayout(1600, 300);
    EXPECT_EQ(boundsOf(controls), std::vector<pelorin::Rectangle<int>>(expected.begin(), expected.end()));
    // One rectangle is pinned as plain numbers, so a change inside toolbarLayout itself is noticed
    // and not just compared with its own result.
    EXPECT_EQ(panel->sequenceSelector.getBounds(), (pelorin::Rectangle<int> {318, 5, 200, 24}));
    for (auto* c : controls)
        EXPECT_TRUE(c->isVisible());
}

TEST_F(TimelinePanelTest, ToolbarButtonsAskTheEditor)
{
    // The starting value is read and not assumed, so only the toggle is tested. The linked
    // selection check below does rely on that setting being on at the start.
    const bool snapping = editor->snapping;
    panel->snapButton.onClick();
    EXPECT_EQ(editor->snapping, !snapping);
    EXPECT_EQ(panel->snapButton.active, editor->snapping);
    panel->linkedSelectionButton.onClick();
    EXPECT_FALSE(editor->linkedSelection);
    EXPECT_FALSE(panel->linkedSelectionButton.active);

    editor->setPlayhead(30);
    panel->addMarkerButton.onClick();
    ASSERT_EQ(editor->sequence.markers.size(), 1u);
    EXPECT_EQ(editor->sequence.markers[0].frame, 30);
    EXPECT_EQ(lastStep(), "Add Marker");

    // Only the difference is checked, so requests counted before this click don't matter.
    const int requests = sequenceSettingsRequests();
    panel->sequenceSettingsButton.onClick();
    EXPECT_EQ(sequenceSettingsRequests(), requests + 1);

    const int first = editor->sequence.id;
    panel->newSequenceButton.onClick();
    EXPECT_NE(editor->sequence.id, first);
    EXPECT_EQ(panel->sequenceSelector.getSelectedId(), editor->sequence.id);
    // The list holds the live sequence as well as the stored one, hence two entries after one new
    // sequence.
    EXPECT_EQ(panel->sequenceSelector.getNumItems(), 2);

    // Choosing the first sequence again in the selector makes it the live one.
    panel->sequenceSelector.setSelectedId(first, pelorin::sendNotificationSync);
    EXPECT_EQ(editor->sequence.id, first);

    panel->timecodeField.onChange(42);
    EXPECT_EQ(editor->playhead, 42);
}

TEST_F(TimelinePanelTest, AVoiceoverThatCannotStartIsShownTitledVoiceover)
{
    panel->voiceoverButton.onClick(); // no audio device in the tests: the microphone cannot open
    ASSERT_FALSE(editor->isRecordingVoiceover());
    ASSERT_GT(pelorin::Component::getNumModalComponents(), 0);
    auto* alert = dynamic_cast<pelorin::AlertWindow*>(pelorin::ModalComponentManager::getInstance().getModalComponent(0));
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(alert->getTitle(), "Voiceover");
    EXPECT_FALSE(alert->getMessage().empty());
    EXPECT_EQ(alert->getIconType(), pelorin::AlertWindow::InfoIcon);
    ASSERT_EQ(alert->getButtons().size(), 1u);
    EXPECT_EQ(alert->getButtons()[0].button->getButtonText(), "OK");
    EXPECT_FALSE(panel->voiceoverButton.active);
    // Closes the first box, so that the one looked up after the next click is the Turkish one.
    pelorin::testing::endAllModalStates();

    // In Turkish the box's button speaks the catalogue's word.
    setLanguage(Language::turkish);
    panel->voiceoverButton.onClick();
    alert = dynamic_cast<pelorin::AlertWindow*>(pelorin::ModalComponentManager::getInstance().getModalComponent(0));
    // English comes back before the assertion, because a failed ASSERT leaves the test at once and
    // would otherwise leave Turkish set for the tests that follow.
    setLanguage(Language::english);
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(alert->getButtons()[0].button->getButtonText(), "Tamam");
}

TEST_F(TimelinePanelTest, TheSequenceListMarksMulticamSequences)
{
    editor->newSequence();
    // The editor's list holds just the sequences that are not live: the former one moved there
    // when the new one took its place.
    ASSERT_EQ(editor->sequences.size(), 1u);
    editor->sequences[0].multicam = true;
    // The flag was written straight into the field, which tells no listener, so the callback is
    // called by hand to rebuild the entries.
    panel->sequenceListChanged();
    const int stored = editor->sequences[0].id;
    // Selects the stored entry just to read its text. Without a notification the editor keeps its
    // live sequence, which lets the refresh below show that the selection goes back to it.
    panel->sequenceSelector.setSelectedId(stored, pelorin::dontSendNotification);
    EXPECT_EQ(panel->sequenceSelector.getText(), editor->sequences[0].name + "  [MC]");
    panel->refreshSequenceList();
    EXPECT_EQ(panel->sequenceSelector.getSelectedId(), editor->sequence.id); // the live one, quietly
}

TEST_F(TimelinePanelTest, ANamedTrackGrowsToShowItsNameAndAnEmptyNameGivesTheDefault)
{
    const TrackRef V2 {TrackType::video, 1};
    const auto undoBefore = editor->undoStack.size();
    panel->applyTrackName(V2, "Dialogue");
    EXPECT_EQ(editor->sequence.video[1].name, "Dialogue");
    EXPECT_EQ(editor->sequence.video[1].height, 62);
    // The new name and the greater height form a single undo step.
    EXPECT_EQ(editor->undoStack.size(), undoBefore + 1);
    EXPECT_EQ(lastStep(), "Rename Track");

    panel->applyTrackName(V2, "");
    EXPECT_EQ(editor->sequence.video[1].name, "V2");
    // Clearing the name restores the default "V2" but does not shrink the row again.
    EXPECT_EQ(editor->sequence.video[1].height, 62);

    // 62 is a minimum and not a fixed height: a row already 90 px high keeps its size when named.
    editor->applyWithoutUndo([](Sequence& s) { s.audio[0].height = 90; });
    panel->applyTrackName(A1, "Music");
    EXPECT_EQ(editor->sequence.audio[0].height, 90); // tall enough already
}

TEST_F(TimelinePanelTest, RowsThatFitTakeBackTheScrollOnResize)
{
    editor->applyWithoutUndo([](Sequence& s) {
        s.video.resize(2);
        s.audio.resize(2);
    });
    // Written to the field directly, because setVerticalScroll would limit the value to 0 while
    // all rows fit, and resized() would have nothing to correct.
    panel->verticalScroll = 40;
    panel->resized();
    EXPECT_EQ(panel->verticalScroll, 0);
    EXPECT_TRUE(panel->scrollThumbBounds().isEmpty());
    panel->setVerticalScroll(10);
    EXPECT_EQ(panel->verticalScroll, 0);

    panel->setSize(1000, 200);
    panel->setVerticalScroll(500);
    // At 200 px high the rows no longer fit, and the request for 500 is cut to the greatest
    // offset, 62.
    EXPECT_EQ(panel->verticalScroll, 62);
}

TEST_F(TimelinePanelTest, APlayingPlayheadLeavingTheLanesPagesTheView)
{
    addClipOf(ClipKind::video, V1, 0, 3000);
    // Frame 250 lies at x 168 + 1000 = 1168, past the panel's right edge at 1000.
    editor->setPlayhead(250);
    EXPECT_EQ(panel->scrollFrame, 0.0); // paused: the view stays
    EXPECT_EQ(panel->timecodeField.getFps(), 30.0);
    editor->play();
    ASSERT_TRUE(editor->engine.isPlaying());
    editor->setPlayhead(251);
    // The page turn puts the playhead 5 frames after the left edge of the lanes: 251 - 5 = 246,
    // which is x 168 + 20 = 188. Frame 300 is then at x 384, still in view, so the next step
    // doesn't scroll.
    EXPECT_DOUBLE_EQ(panel->scrollFrame, 246.0);
    EXPECT_DOUBLE_EQ(panel->xForFrame(251), 188.0);
    editor->setPlayhead(300);
    EXPECT_DOUBLE_EQ(panel->scrollFrame, 246.0);
    editor->stop();
}

TEST_F(TimelinePanelTest, TransportLightsTheVoiceoverButtonOnlyWhileRecording)
{
    // Set by hand with no recording running, so the callback has to work the state out afresh and
    // not keep the old one.
    panel->voiceoverButton.active = true;
    panel->transportChanged();
    EXPECT_FALSE(panel->voiceoverButton.active);
}

// A video clip on V1 (y 150 … 196, the clip 151 … 194) from frame 10, 20 frames long: its Opacity line runs
// from y 170 (100 %) to 191 (0 %).
class RubberBandPressTest : public TimelinePanelTest {
protected:
    void SetUp() override
    {
        TimelinePanelTest::SetUp();
        // Key frames count from the clip's start, so the keys at 0 and 10 sit at sequence frames
        // 10 and 20, x 208 and 248. The line falls between them and stays at 0 % for the rest of
        // the clip.
        clip = addClipOf(ClipKind::video, V1, 10, 20, [](Clip& c) {
            Param& opacity = c.findEffect(EffectType::opacity)->params[0];
            opacity.setAnimated(true, 0);        // 100 at frame 0
            opacity.setValueAt(10, 0.0);         // falling to 0 at frame 10
        });
    }
    // Looks the clip up by its id on each call, so it shows the state after the latest edit. Take
    // a copy, not a reference, to compare across an edit.
    const Param& opacity() const { return editor->sequence.findClip(clip)->findEffect(EffectType::opacity)->params[0]; }
    // rubberMouseDown takes the hit along with the event; both must be made from the same point.
    TimelinePanel::Hit hitAt(float x, float y) const { return panel->hitTestClip(x, y); }

    std::int32_t clip = 0;
};

// The press at (212, 173) is 4 px across and 3 px down from the key at (208, 170), exactly 5 px
// away, so it tests the limit itself. Grabbing a key also selects its clip and opens a live edit.
TEST_F(RubberBandPressTest, AKeyWithinFivePixelsIsGrabbed)
{
    ASSERT_EQ(panel->clipBounds(*editor->sequence.findClip(clip), V1), (pelorin::Rectangle<float> {208, 151, 80, 43}));
    const auto hit = hitAt(212, 173);
    ASSERT_EQ(hit.clip, clip);
    EXPECT_TRUE(panel->rubberMouseDown(press(212, 173), hit)); // the key at (208, 170)
    EXPECT_EQ(panel->drag.mode, TimelinePanel::rubberKeyDrag);
    EXPECT_EQ(panel->drag.rubber.keyFrame, 0);
    EXPECT_EQ(panel->drag.rubber.clip, clip);
    EXPECT_TRUE(editor->liveEditActive);
    EXPECT_EQ(editor->liveEditBase.name, "Move Keyframe");
    EXPECT_EQ(editor->selectedClips, (std::set<std::int32_t> {clip}));
}

TEST_F(RubberBandPressTest, TheLineWithinFourPixelsStartsALineDragOrTakesAKeyWithCtrl)
{
    // Frame 15 is clip frame 5: 50 %, y 180.5.
    EXPECT_FALSE(panel->rubberMouseDown(press(229, 186), hitAt(229, 186)));
    // At y 186 the press is 5.5 px below the line's 180.5 and is refused without opening an edit;
    // at 184 it is 3.5 px away and is taken.
    EXPECT_FALSE(editor->liveEditActive);
    EXPECT_TRUE(panel->rubberMouseDown(press(229, 184), hitAt(229, 184)));
    EXPECT_EQ(panel->drag.mode, TimelinePanel::rubberLineDrag);
    EXPECT_EQ(editor->liveEditBase.name, "Opacity");
    // The drag keeps the keys as they stood at the press; nothing has moved yet, so they equal the
    // clip's own.
    EXPECT_EQ(panel->drag.rubber.keys, opacity().keys);
    editor->endLiveEdit();

    // Copied by value, since the next press changes the clip's parameter.
    const Param before = opacity();
    const auto undo = editor->undoStack.size();
    const int ctrl = pelorin::ModifierKeys::leftButtonModifier | pelorin::ModifierKeys::ctrlModifier
                     | pelorin::ModifierKeys::commandModifier;
    EXPECT_TRUE(panel->rubberMouseDown(press(229, 180, ctrl), hitAt(229, 180)));
    EXPECT_EQ(editor->undoStack.size(), undo + 1);
    EXPECT_EQ(lastStep(), "Add Keyframe");
    EXPECT_EQ(opacity().keys.size(), 3u);
    EXPECT_TRUE(opacity().hasKeyAt(5));
    // The new key takes the value the line already had at clip frame 5, so the curve must not
    // change anywhere. The range also covers frames before the first key and past the clip's end.
    for (std::int64_t f = -3; f < 25; ++f)
        EXPECT_DOUBLE_EQ(opacity().valueAt(f), before.valueAt(f)) << f;
}

TEST_F(RubberBandPressTest, AnAudioClipsLineIsItsVolumeAndAStaticLineGetsItsFirstKey)
{
    const std::int32_t sound = addClipOf(ClipKind::audio, A1, 10, 20); // A1 at y 202, line at 0 dB
    const Clip& c = *editor->sequence.findClip(sound);
    const auto r = panel->clipBounds(c, A1);
    const auto band = timeline::rubberBand(r, timeline::findRubberBandEffect(c));
    // The height of 0 dB is asked from the band itself, so the press lands on the line whatever
    // scale the band uses.
    const float y = float(band.yForValue(0.0));
    EXPECT_TRUE(panel->rubberMouseDown(press(240, y), hitAt(240, y)));
    EXPECT_EQ(editor->liveEditBase.name, "Volume");
    editor->endLiveEdit();
    EXPECT_TRUE(panel->rubberMouseDown(press(240, y, pelorin::ModifierKeys::commandModifier), hitAt(240, y)));
    // The clip is looked up again after the edit, and not read through the earlier reference,
    // which the edit may have left stale.
    const Param& level = editor->sequence.findClip(sound)->findEffect(EffectType::volume)->params[0];
    ASSERT_EQ(level.keys.size(), 1u);
    // x 240 is sequence frame (240 - 168) / 4 = 18, and the clip starts at 10, so the key falls on
    // clip frame 8.
    EXPECT_EQ(level.keys[0].frame, 8);
    EXPECT_DOUBLE_EQ(level.keys[0].value, 0.0);
}

TEST_F(RubberBandPressTest, ShortRowsHaveNoBand)
{
    // A clip is 3 px lower than its row, so the limit lies between clips of 26 px and 27 px.
    editor->applyWithoutUndo([](Sequence& s) { s.video[0].height = 29; }); // a clip 26 px high
    EXPECT_FALSE(panel->rubberMouseDown(press(212, 160), hitAt(212, 160)));
    editor->applyWithoutUndo([](Sequence& s) { s.video[0].height = 30; });
    const auto r = panel->clipBounds(*editor->sequence.findClip(clip), V1);
    const auto band = timeline::rubberBand(r, timeline::findRubberBandEffect(*editor->sequence.findClip(clip)));
    ASSERT_TRUE(band.usable());
    // The first key is at 100 %, the top of the band, and x 212 is 4 px from it, so this press is
    // within reach of the key.
    EXPECT_TRUE(panel->rubberMouseDown(press(212, float(band.top)), hitAt(212, float(band.top))));
}

class CaptionsLaneTest : public TimelinePanelTest {
protected:
    void SetUp() override
    {
        TimelinePanelTest::SetUp();
        editor->perform("Captions", [](Sequence& s) {
            s.captions.push_back({30, 60, "First"}); // x 288 … 408
            s.captions.push_back({100, 130, "Second"});
        });
    }
};

TEST_F(CaptionsLaneTest, PressesChooseTheEdgeOrTheMove)
{
    // Mode 1 moves the caption, 2 takes its start and 3 its end. An edge reaches 4 px outside and
    // 5 px inside the caption: for the start at 288 that is 284 to 293, for the end at 408 it is
    // 403 to 412. The second caption starts at 568, so 570 takes its start.
    struct Case {
        float x;
        int mode;
        std::int64_t index;
    };
    for (const Case c : {Case {284, 2, 0}, Case {293, 2, 0}, Case {294, 1, 0}, Case {402, 1, 0}, Case {403, 3, 0},
                         Case {412, 3, 0}, Case {570, 2, 1}}) {
        EXPECT_TRUE(panel->captionsLaneMouseDown(press(c.x, 70))) << c.x;
        EXPECT_EQ(panel->captionDrag.mode, c.mode) << c.x;
        EXPECT_EQ(panel->captionDrag.index, c.index) << c.x;
        EXPECT_EQ(editor->selectedCaption, c.index) << c.x;
        EXPECT_EQ(panel->captionDrag.original, editor->sequence.captions[std::size_t(c.index)]);
        EXPECT_EQ(editor->liveEditBase.name, "Move Caption");
        // Each press opens a live edit; cancelling it lets the next case start from unchanged
        // captions.
        editor->cancelLiveEdit();
    }
}

TEST_F(CaptionsLaneTest, TheHeaderTakesEveryPressAndOnlyTheEyeActs)
{
    // The eye reacts from x 116 to 137, both tested here by switching the captions off and on
    // again. The rest of the header returns true too, so the press counts as handled, but it
    // changes nothing.
    EXPECT_TRUE(panel->captionsLaneMouseDown(press(116, 70)));
    EXPECT_FALSE(editor->sequence.captionsVisible);
    EXPECT_TRUE(panel->captionsLaneMouseDown(press(137, 70)));
    EXPECT_TRUE(editor->sequence.captionsVisible);
    const auto undo = editor->undoStack.size();
    for (float x : {115.0f, 138.0f, 20.0f, 167.0f})
        EXPECT_TRUE(panel->captionsLaneMouseDown(press(x, 70))) << x;
    EXPECT_EQ(editor->undoStack.size(), undo);
    EXPECT_FALSE(editor->liveEditActive);
}

TEST_F(CaptionsLaneTest, AnEmptyPartOfTheLaneMovesThePlayhead)
{
    // Selects the first caption, so that the -1 below proves that the empty press cleared the
    // selection.
    panel->captionsLaneMouseDown(press(300, 70));
    editor->cancelLiveEdit();
    EXPECT_TRUE(panel->captionsLaneMouseDown(press(901, 70)));
    EXPECT_EQ(editor->selectedCaption, -1);
    // (901 - 168) / 4 = 183.25, which gives frame 183.
    EXPECT_EQ(editor->playhead, 183);
    // y 57 and 84 are just outside the lane, above and below, and the press is left for others to
    // handle.
    EXPECT_FALSE(panel->captionsLaneMouseDown(press(901, 57)));
    EXPECT_FALSE(panel->captionsLaneMouseDown(press(901, 84)));
    // Without captions the lane is gone, so the same point that was taken before is now refused.
    editor->perform("No captions", [](Sequence& s) { s.captions.clear(); });
    EXPECT_FALSE(panel->captionsLaneMouseDown(press(901, 70)));
}

TEST_F(TimelinePanelTest, HoverSetsTheCursorAndTheRazorLine)
{
    addClipOf(ClipKind::video, V1, 10, 20);
    editor->setTool(int(EditTool::razor));
    // No button is held, hence modifiers 0. x 215 is 7 px from the clip's start at 208, near
    // enough to snap.
    panel->mouseMove(press(215, 170, 0));
    EXPECT_EQ(panel->getMouseCursor(), timeline::crosshairCursor);
    EXPECT_FLOAT_EQ(panel->razorHoverX, 208.0f); // snapped to the clip's start
    panel->mouseExit(press(215, 170, 0));
    // A negative position means that no razor line is shown.
    EXPECT_LT(panel->razorHoverX, 0.0f);
    editor->setTool(int(EditTool::selection));
    // One pixel before the clip's start still counts as its edge, and with the selection tool that
    // gives the trim cursor and no razor line.
    panel->mouseMove(press(207, 170, 0));
    EXPECT_EQ(panel->getMouseCursor(), timeline::leftRightCursor);
    EXPECT_LT(panel->razorHoverX, 0.0f);

    // A drop preview left behind by a drag that has ended goes at the next move.
    panel->dropPreview = {true, {200, 160, 50, 20}, {}, "Drop"};
    panel->mouseMove(press(400, 170, 0));
    EXPECT_FALSE(panel->dropPreview.shown);
    EXPECT_TRUE(panel->dropPreview.label.empty());
}

} // namespace
} // namespace lirvo::test
