// A lock is the user's word that a track stays as it is: every edit that would change the clips of a
// locked track is put back whole and refused naming the track, whoever made it.

#include "editor/tests/EditorFixture.h"

#include "model/catalogue/EffectCatalogue.h"

#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace lirvo::test {
namespace {

class LockedTracks : public EditorTest {
protected:
    void SetUp() override
    {
        EditorTest::SetUp();
        std::tie(video, audio) = addPair(0, 0, 0, 100);
        later = addClip(0, 150, 50);
        open = addClip(1, 0, 100);
        Sequence stored = makeDefaultSequence();
        stored.id = 7;
        stored.name = "Stored";
        Clip kept = stored.newClip(ClipKind::video);
        kept.dur = 40;
        storedClip = kept.id;
        edit::placeClip(stored, TrackRef{TrackType::video, 0}, std::move(kept));
        stored.video[0].locked = true;
        editor->perform("Store", [&](Sequence&) { editor->sequences.push_back(stored); });
        editor->perform("Lock", [](Sequence& s) { s.video[0].locked = s.audio[0].locked = true; });
    }

    // The edit must be refused with `text`, leaving the project, the selection and the history as they were,
    // and (unless it changed something first) telling nobody.
    void expectRefused(const std::string& name, const std::function<void()>& edit, const std::string& text,
                       bool quiet = true)
    {
        SCOPED_TRACE(name);
        const Sequence live = editor->sequence;
        const std::vector<Sequence> stored = editor->sequences;
        const auto history = editor->historyNames();
        const auto selection = editor->selectedClips;
        RecordingListener listener;
        editor->addListener(&listener);
        std::optional<std::string> refusal;
        try {
            edit();
        } catch (const LockedTrackError& error) {
            refusal = error.what();
        }
        editor->removeListener(&listener);
        EXPECT_EQ(refusal, text);
        EXPECT_EQ(editor->sequence, live);
        EXPECT_EQ(editor->sequences, stored);
        EXPECT_EQ(editor->historyNames(), history);
        EXPECT_EQ(editor->selectedClips, selection);
        if (quiet) {
            EXPECT_TRUE(listener.calls.empty());
        }
    }

    std::int32_t video = 0, audio = 0, later = 0, open = 0, storedClip = 0;
};

TEST_F(LockedTracks, EveryEditOfALockedTracksClipsIsPutBackAndRefusedNamingTheTrack)
{
    editor->selectedClips = {open};
    struct Case {
        const char* name;
        Editor::Edit edit;
        const char* refusal;
    };
    const Case cases[] = {
        {"move", [&](Sequence& s) { s.findClip(video)->start = 300; }, "Track V1 is locked"},
        {"trim", [&](Sequence& s) { s.findClip(audio)->dur = 50; }, "Track A1 is locked"},
        {"rename a clip", [&](Sequence& s) { s.findClip(later)->name = "other"; }, "Track V1 is locked"},
        {"delete", [&](Sequence& s) { s.audio[0].clips.clear(); }, "Track A1 is locked"},
        {"add a clip", [&](Sequence& s) { addClip(0, 400, 10, s); }, "Track V1 is locked"},
        {"effect value", [&](Sequence& s) { s.findClip(video)->effects[0].params[0].value += 1.0; }, "Track V1 is locked"},
        {"keyframe", [&](Sequence& s) { s.findClip(video)->effects[0].params[0].setAnimated(true, 0); }, "Track V1 is locked"},
        {"added effect", [&](Sequence& s) { s.findClip(later)->effects.push_back(makeEffect(EffectType::invert)); },
         "Track V1 is locked"},
        {"transition", [&](Sequence& s) { s.findClip(later)->tin = {TransitionType::crossDissolve, 10, 0, 0}; },
         "Track V1 is locked"},
        {"remove the track", [](Sequence& s) { s.removeTrack(TrackRef{TrackType::audio, 0}); }, "Track A1 is locked"},
        {"a ripple over every track",
         [](Sequence& s) {
             for (auto* tracks : {&s.video, &s.audio})
                 for (Track& track : *tracks)
                     for (Clip& clip : track.clips)
                         clip.start += 10;
         },
         "Track V1 is locked"},
        // The open track's change goes back with the rest.
        {"an open and a locked clip",
         [&](Sequence& s) {
             s.findClip(open)->start = 20;
             s.findClip(audio)->start = 20;
         },
         "Track A1 is locked"},
        {"unlocked in the same edit",
         [&](Sequence& s) {
             s.video[0].locked = false;
             s.findClip(video)->start = 300;
         },
         "Track V1 is locked"},
        {"a stored sequence", [&](Sequence&) { editor->sequences[0].video[0].clips[0].start = 5; },
         "Track V1 of Stored is locked"},
    };
    const EditScope scope{{video, audio, later, open}, true};
    for (const Case& c : cases) {
        expectRefused(c.name, [&] { editor->perform(c.name, c.edit); }, c.refusal);
        // An edit that tells its scope is judged the same.
        expectRefused(std::string(c.name) + ", scoped", [&] { editor->perform(c.name, c.edit, scope); }, c.refusal);
        expectRefused(std::string(c.name) + ", without undo", [&] { editor->applyWithoutUndo(c.edit); }, c.refusal);
    }

    // Inside a transaction the refused step throws and the transaction puts back the steps before it (and
    // tells of that, as any transaction that ends unkept).
    expectRefused("a transaction",
                  [&] {
                      Editor::Transaction both(*editor);
                      editor->perform("Open", [&](Sequence& s) { s.findClip(open)->start = 30; });
                      editor->perform("Locked", [&](Sequence& s) { s.findClip(video)->start = 300; });
                      both.commit();
                  },
                  "Track V1 is locked", false);
}

// What a lock leaves open: the track's own settings, every other track, the lock itself, and the changes
// that keep clips in step with their sequence or media.
TEST_F(LockedTracks, TrackSettingsOtherTracksAndChangesInStepStayOpen)
{
    const auto steps = [&](const std::function<void()>& edit) {
        const std::size_t before = editor->undoStack.size();
        EXPECT_NO_THROW(edit());
        return editor->undoStack.size() - before;
    };
    EXPECT_EQ(steps([&] { editor->perform("Track", [](Sequence& s) {
        s.video[0].name = "Picture";
        s.audio[0].muted = true;
        s.audio[0].volume = -6.0;
    }); }), 1u);
    EXPECT_EQ(steps([&] { editor->setTrackAudio(0, {makeEffect(EffectType::reverb)}, {-3.0}); }), 1u);
    EXPECT_EQ(steps([&] { editor->perform("Open", [&](Sequence& s) { s.findClip(open)->start = 40; }); }), 1u);

    // A rate change puts the locked clips at their own times in the new frames.
    ASSERT_TRUE(editor->setSequenceSettings("Sequence 01", 1920, 1080, 60.0));
    EXPECT_EQ(editor->sequence.findClip(later)->start, 300);

    // A locked clip holding a value that is not a number is still the same clip.
    editor->sequence.audio[0].locked = false;
    editor->perform("NaN", [&](Sequence& s) {
        s.findClip(audio)->effects[0].params[0].value = std::numeric_limits<float>::quiet_NaN();
    });
    editor->sequence.audio[0].locked = true;
    EXPECT_EQ(steps([&] { editor->perform("Open", [&](Sequence& s) { s.findClip(open)->start = 50; }); }), 1u);
    EXPECT_EQ(steps([&] { editor->perform("Open", [&](Sequence& s) { s.findClip(open)->start = 60; },
                                          EditScope{{open}}); }), 1u);

    // Deleting a whole stored sequence is no write of its tracks.
    EXPECT_EQ(editor->deleteSequence(7), "");
    EXPECT_TRUE(editor->sequences.empty());

    // Unlocked, the track takes edits again.
    editor->perform("Unlock", [](Sequence& s) { s.video[0].locked = false; });
    EXPECT_EQ(steps([&] { editor->perform("Move", [&](Sequence& s) { s.findClip(video)->start = 400; }); }), 1u);
}

// A gesture that reaches a locked clip is held at its last step, as a limit holds a drag; it throws nothing,
// so that no window has to catch it mid-drag.
TEST_F(LockedTracks, AGestureReachingALockedTrackIsHeldAtItsLastStep)
{
    editor->beginLiveEdit("Drag");
    editor->updateLiveEdit([&](Sequence& s) { s.findClip(open)->start = 10; });
    EXPECT_NO_THROW(editor->updateLiveEdit([&](Sequence& s) {
        s.findClip(open)->start = 20;
        s.findClip(video)->start = 20;
    }));
    EXPECT_EQ(editor->sequence.findClip(open)->start, 10);
    EXPECT_EQ(editor->sequence.findClip(video)->start, 0);
    editor->endLiveEdit();
    EXPECT_EQ(lastStep(), "Drag");
    editor->undo();
    EXPECT_EQ(editor->sequence.findClip(open)->start, 0);
}

// What a call checks before it edits, so as not to answer for a change a lock kept it from making.
TEST_F(LockedTracks, RequireUnlockedNamesTheFirstLockedTrackOfTheClipsOrTheTrack)
{
    std::vector<std::int32_t> many;
    for (int i = 0; i < 20; ++i)
        many.push_back(9000 + i); // unknown ids pass: the caller reports them in its own words
    many.push_back(open);
    many.push_back(audio);
    const struct {
        std::vector<std::int32_t> clips;
        const char* refusal; // null: it passes
    } cases[] = {
        {{open}, nullptr},
        {{99999}, nullptr},
        {{}, nullptr},
        {{open, audio}, "Track A1 is locked"},
        {{later, audio}, "Track V1 is locked"},
        {many, "Track A1 is locked"},
    };
    for (const auto& c : cases) {
        std::optional<std::string> refusal;
        try {
            editor->requireUnlocked(c.clips);
        } catch (const LockedTrackError& error) {
            refusal = error.what();
        }
        EXPECT_EQ(refusal, c.refusal ? std::optional<std::string>(c.refusal) : std::nullopt) << c.clips.size();
    }
    EXPECT_THROW(editor->requireUnlocked(TrackRef{TrackType::audio, 0}), LockedTrackError);
    EXPECT_NO_THROW(editor->requireUnlocked(TrackRef{TrackType::video, 1}));
    EXPECT_NO_THROW(editor->requireUnlocked(TrackRef{TrackType::video, 40}));
}

} // namespace
} // namespace lirvo::test
