/*
 * Checks the mixer: what a track's effects and send levels are stored as, and how buses are added,
 * changed and removed. A track's `sends` is matched to `buses` by position, so entry 1 feeds bus
 * 1. Dropping or removing an entry must therefore never shift a level onto another bus.
 */
#include "editor/tests/EditorFixture.h"

#include "base/Translations.h"
#include "model/catalogue/EffectCatalogue.h"

#include <limits>

namespace lirvo::test {
namespace {

using Buses = EditorTest;

// Levels of -60 and below count as silent and are cut from the end only: {-6, -80, -70} becomes
// {-6}, but {-80, -6} stays whole because the -80 holds bus 0's place. Levels that are too high
// are held at 24.
TEST_F(Buses, TrailingSilentSendsAreDropped)
{
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        std::vector<double> given, stored;
    };
    for (const Case& c : std::vector<Case>{{{-6, -80, -70}, {-6}},
                                           {{-80, -6}, {-80, -6}},
                                           {{-60}, {}},
                                           {{-inf}, {}},
                                           {{1e300}, {24.0}}}) {
        editor->sequence.audio[0].locked = true; // mixer settings stay allowed
        editor->setTrackAudio(0, {makeEffect(EffectType::reverb)}, c.given);
        EXPECT_EQ(lastStep(), "Track Effects");
        EXPECT_EQ(editor->sequence.audio[0].sends, c.stored);
        EXPECT_EQ(editor->sequence.audio[0].effects.size(), 1u);
    }
    // A NaN level or a track that doesn't exist refuses the whole call, effects included.
    const std::size_t steps = editor->historyNames().size();
    editor->setTrackAudio(0, {}, {std::numeric_limits<double>::quiet_NaN()});
    editor->setTrackAudio(99, {}, {});
    EXPECT_EQ(editor->historyNames().size(), steps);
}

TEST_F(Buses, AddSetAndRemoveKeepSendsOnTheirBuses)
{
    EXPECT_EQ(editor->addBus(EffectType::reverb), 0);
    EXPECT_EQ(lastStep(), "Add Bus");
    // A reference into the vector: adding another bus may move the elements, so every use has to
    // come before the next `addBus`.
    const AudioBus& reverb = editor->sequence.buses[0];
    EXPECT_EQ(reverb.name, effectInfo(EffectType::reverb).name);
    ASSERT_EQ(reverb.effects.size(), 1u);
    bool mixAtFull = false;
    const auto& params = effectInfo(EffectType::reverb).params;
    for (std::size_t i = 0; i < params.size(); ++i)
        mixAtFull = mixAtFull || (params[i].name == "Mix" && reverb.effects[0].params[i].value == 100.0);
    EXPECT_TRUE(mixAtFull);
    EXPECT_EQ(editor->addBus(EffectType::gain), 1);
    EXPECT_EQ(editor->sequence.buses[1].effects[0], makeEffect(EffectType::gain));
    editor->addBus(EffectType::delay);

    // A bus is named in the language the user reads.
    setLanguage(Language::turkish);
    editor->addBus(EffectType::reverb);
    setLanguage(Language::english);
    EXPECT_EQ(editor->sequence.buses.back().name, "Yankı");
    // Leaves buses 0 to 2, which makes 3 the first index out of range below.
    editor->undo();

    editor->sequence.audio[0].sends = {-10, -20, -30};
    editor->sequence.audio[1].sends = {-10};
    const std::size_t steps = editor->historyNames().size();
    editor->removeBus(3);
    editor->setBus(3, AudioBus{});
    EXPECT_EQ(editor->historyNames().size(), steps);
    editor->setBus(2, AudioBus{"Echo", {}, -3.0, true});
    EXPECT_EQ(lastStep(), "Audio Bus");
    // Entry 1 leaves each track's sends with the bus: {-10, -20, -30} becomes {-10, -30}. "Echo"
    // moves from 2 to 1 and keeps its -30, while the track with one send has nothing to lose.
    editor->removeBus(1);
    EXPECT_EQ(lastStep(), "Delete Bus");
    ASSERT_EQ(editor->sequence.buses.size(), 2u);
    EXPECT_EQ(editor->sequence.buses[1].name, "Echo");
    EXPECT_EQ(editor->sequence.audio[0].sends, (std::vector<double>{-10, -30}));
    EXPECT_EQ(editor->sequence.audio[1].sends, (std::vector<double>{-10}));
}

} // namespace
} // namespace lirvo::test
