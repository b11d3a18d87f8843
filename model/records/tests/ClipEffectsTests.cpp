/*
 * Checks which effects may be added to which kind of clip, and which effects a new clip starts
 * with. The first test walks the whole effect catalogue against one expected row per group of
 * effects, so a new catalogue entry is covered without a change here. The second relies on
 * positions in the effect list.
 */
#include "model/catalogue/EffectCatalogue.h"
#include "model/records/Clip.h"
#include "model/records/Sequence.h"

#include <gtest/gtest.h>

#include <string_view>

namespace lirvo {
namespace {

TEST(ClipEffects, ApplicabilityByClipKind)
{
    // One mark per clip kind in the order video, audio, text, color, shape, nest, adjustment.
    const std::string_view kBuiltIn = ".......";
    const std::string_view kVideo = "Y.YYYYY";
    const std::string_view kAudio = ".Y.....";
    const std::string_view kGraphics = "..Y.Y..";
    for (const EffectInfo& info : effectCatalogue()) {
        // The order of the choice matters: built-in effects are refused everywhere, and
        // graphicsOnly then overrides the row picked here.
        std::string_view expected = info.builtIn ? kBuiltIn : info.video ? kVideo : kAudio;
        if (info.graphicsOnly)
            expected = info.type == EffectType::typewriter ? std::string_view("..Y....") : kGraphics;
        for (int kind = 0; kind < 7; ++kind) {
            Clip clip;
            // The cast ties the rows to the enum's values 0 to 6; reordering ClipKind would shift
            // each mark.
            clip.kind = ClipKind(kind);
            EXPECT_EQ(isEffectApplicable(info.type, clip), expected[std::size_t(kind)] == 'Y')
                << info.name << " on clip kind " << kind;
        }
    }
    Clip video;
    EXPECT_FALSE(isEffectApplicable(EffectType(99), video)) << "an unknown id is looked up as Motion";
    Clip shape;
    shape.kind = ClipKind::shape;
    EXPECT_TRUE(isEffectApplicable(EffectType::dropShadow, shape));
    EXPECT_FALSE(isEffectApplicable(EffectType::typewriter, shape));
    EXPECT_FALSE(isEffectApplicable(EffectType::dropShadow, video));
    EXPECT_FALSE(isEffectApplicable(EffectType::gain, video));
}

TEST(ClipEffects, NewClipsGetTheirDefaultEffects)
{
    Sequence sequence = makeDefaultSequence();
    for (int kind = 0; kind < 7; ++kind) {
        const Clip clip = sequence.newClip(ClipKind(kind));
        SCOPED_TRACE(kind);
        EXPECT_EQ(clip.kind, ClipKind(kind));
        if (clip.kind == ClipKind::audio) {
            // ASSERT rather than EXPECT, as the next lines index into the list.
            ASSERT_EQ(clip.effects.size(), 1u);
            EXPECT_EQ(clip.effects[0], makeEffect(EffectType::volume));
        } else {
            ASSERT_EQ(clip.effects.size(), 2u);
            EXPECT_EQ(clip.effects[0], makeEffect(EffectType::motion));
            EXPECT_EQ(clip.effects[1], makeEffect(EffectType::opacity));
        }
    }
    // Motion comes first and Opacity second; the graphic presets' tests address them by these
    // positions too.
    Clip text = sequence.newClip(ClipKind::text);
    EXPECT_EQ(text.effects[0].params[2].value, 100.0);
    EXPECT_EQ(text.effects[1].params[0].value, 100.0);
    EXPECT_EQ(text.effects[1].params[1].value, 0.0);
}

} // namespace
} // namespace lirvo
