// The audio commands' choice of clips and their refusals, without decoded sound.
#include "editor/tests/EditorFixture.h"

#include <limits>

namespace lirvo::test {
namespace {

class AudioCommandTest : public EditorTest {
protected:
    // Places a 50 frame audio clip as one history step and returns its id. The id is read before
    // the clip is moved into the sequence.
    std::int32_t addAudio(std::int32_t track, std::int64_t start, AudioRole role)
    {
        std::int32_t id = 0;
        editor->perform("Add", [&](Sequence& s) {
            Clip clip = s.newClip(ClipKind::audio);
            clip.start = start;
            clip.dur = 50;
            clip.audioType = role;
            id = clip.id;
            edit::placeClip(s, TrackRef{TrackType::audio, track}, std::move(clip));
        });
        return id;
    }
};

TEST_F(AudioCommandTest, TheSelectedAudioRoleIsTheirCommonType)
{
    const std::int32_t music = addAudio(0, 0, AudioRole::music);
    const std::int32_t dialogue = addAudio(1, 0, AudioRole::dialogue);
    const std::int32_t picture = addClip(0, 0, 50);
    const auto [linkedPicture, linkedSound] = addPair(1, 2, 100, 50);
    // Only the sound half gets the role, so a selection holding just the picture has to find it
    // through the link.
    editor->perform("Type", [&](Sequence& s) { s.findClip(linkedSound)->audioType = AudioRole::sfx; });
    struct Case {
        std::vector<std::int32_t> selection;
        std::optional<AudioRole> role;
    };
    // Clips without sound are passed over, so picture and music together still give music. Two
    // different roles have no common one, which reads the same as an empty selection.
    const Case cases[] = {
        {{}, std::nullopt},
        {{picture}, std::nullopt},
        {{music, dialogue}, std::nullopt},
        {{picture, music}, AudioRole::music},
        {{linkedPicture}, AudioRole::sfx}, // through its linked partner
    };
    for (const Case& c : cases) {
        editor->setSelection(c.selection, false);
        EXPECT_EQ(editor->selectedAudioRole(), c.role) << c.selection.size();
    }
}

TEST_F(AudioCommandTest, CommandsWithoutTargetsOrWithBadNumbersRecordNothing)
{
    const std::int32_t music = addAudio(0, 0, AudioRole::music);
    const std::int32_t picture = addClip(0, 0, 50);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // `locked` applies to audio track 0, where the music clip lies; `command` runs with
    // `selection` selected.
    struct Case {
        const char* name;
        std::vector<std::int32_t> selection;
        bool locked;
        std::function<void()> command;
    };
    // The NaN cases select a valid clip on an unlocked track, so the number alone must cause the
    // refusal. The ducking case hides its NaN in the last setting, behind two usable ones.
    const Case cases[] = {
        {"role, no audio selected", {picture}, false, [&] { editor->setAudioRole(AudioRole::dialogue); }},
        {"control, no audio selected", {}, false, [&] { editor->setSoundControl(sound::Control::dynamics, 4); }},
        {"de-hum, no audio selected", {picture}, false, [&] { editor->setDeHum(50); }},
        {"control amount NaN", {music}, false, [&] { editor->setSoundControl(sound::Control::dynamics, nan); }},
        {"normalise to NaN", {music}, false, [&] { EXPECT_EQ(editor->normalizeClipLoudness(nan), 0); }},
        {"role on a locked track", {music}, true, [&] { editor->setAudioRole(AudioRole::dialogue); }},
        {"de-hum on a locked track", {music}, true, [&] { editor->setDeHum(60); }},
        {"ducking with a NaN fade", {music}, false,
         [&] { EXPECT_EQ(editor->generateDucking({AudioRole::dialogue}, {6.0, 18.0, nan}), 0); }},
    };
    for (const Case& c : cases) {
        editor->setSelection(c.selection, false);
        // Set in every round, so a lock never carries over into the next case, and set directly,
        // so it adds no step that would upset the count.
        editor->sequence.audio[0].locked = c.locked;
        const std::size_t steps = editor->historyNames().size();
        c.command();
        EXPECT_EQ(editor->historyNames().size(), steps) << c.name;
        // An unchanged step count alone would miss a change made without history, so the clip's
        // role is checked too.
        EXPECT_EQ(editor->sequence.findClip(music)->audioType, AudioRole::music) << c.name;
    }
    EXPECT_TRUE(editor->activityRegions(*editor->sequence.findClip(music), nan).empty());

    editor->sequence.audio[0].locked = false;
    // The same clip and commands with good values do record steps, which shows that the refusals
    // above came from their inputs.
    editor->setSelection({music}, false);
    editor->setAudioRole(AudioRole::none);
    // Setting the role to none is recorded under a name of its own.
    EXPECT_EQ(lastStep(), "Clear Audio Type");
    editor->setDeHum(60);
    EXPECT_EQ(editor->selectedDeHum(), 60);
    editor->setSoundControl(sound::Control::dynamics, 4.0);
    EXPECT_EQ(lastStep(), "Vizezivev Izizo: Dynamics");
    EXPECT_DOUBLE_EQ(editor->selectedSoundControl(sound::Control::dynamics), 4.0);
}

// A repair slider's drag is one live edit: its steps fold into it and make no entry of their own.
TEST_F(AudioCommandTest, AControlDuringADragFoldsIntoTheLiveEdit)
{
    const std::int32_t music = addAudio(0, 0, AudioRole::music);
    editor->setSelection({music}, false);
    const std::size_t steps = editor->historyNames().size();
    // From here until `endLiveEdit()` each control change goes into the open edit instead of
    // history.
    editor->beginLiveEdit("Vizezivev Izizo: Reduce Noise");
    for (const double amount : {2.0, 5.0, 7.0})
        editor->setSoundControl(sound::Control::reduceNoise, amount);
    editor->endLiveEdit();
    // Three amounts were set, but one undo step covers the whole drag.
    EXPECT_EQ(editor->historyNames().size(), steps + 1);
    // Each amount replaces the one before, so 7 remains and not the sum of 14.
    EXPECT_DOUBLE_EQ(editor->selectedSoundControl(sound::Control::reduceNoise), 7.0);
}

} // namespace
} // namespace lirvo::test
