// Effect Controls in Turkish: every name it draws from the effect catalogue (an effect's title, its
// parameters, the items of its boxes, the transitions and the animation presets) is a catalogue text and is
// drawn translated; no text it draws is an English catalogue key left untranslated.
#include "ui/effects/tests/EffectPanelFixture.h"

#include "base/Translations.h"
#include "model/edit/EditGaps.h"
#include "model/records/DisplayNames.h"
#include "pelorin/widgets/NotificationType.h"
#include "pelorin/widgets/tests/RecordingContext.h"
#include "ui/effects/rows/AnimationRow.h"
#include "ui/effects/rows/ChoiceParamRow.h"
#include "ui/effects/rows/TransitionRow.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <ranges>
#include <set>

namespace lirvo::test {
namespace {

using namespace lirvo::effectrows;

// Items that are numbers or units read the same in both languages.
const std::set<std::string> kSameInEveryLanguage = {"4", "6", "8", "12", "50 Hz", "60 Hz"};

std::vector<std::string> pieces(std::string_view choices)
{
    std::vector<std::string> out;
    for (const auto piece : std::views::split(choices, '|'))
        out.emplace_back(piece.begin(), piece.end());
    return out;
}

class EffectControlsTurkish : public EffectPanelTest {
protected:
    void SetUp() override
    {
        EffectPanelTest::SetUp();
        setLanguage(Language::turkish);
    }
    void TearDown() override
    {
        setLanguage(Language::english);
        EffectPanelTest::TearDown();
    }

    static bool inCatalogue(const std::string& english) { return turkishTable().count(english) != 0; }

    // Every text the panel and its rows draw, tall enough that no row is scrolled away.
    std::set<std::string> drawn()
    {
        panel->setBounds(0, 0, 900, 2400);
        pelorin::Image picture(pelorin::Image::ARGB, 900, 2400);
        pelorin::testing::RecordingContext context(picture);
        pelorin::Graphics g(context);
        panel->paintEntireComponent(g, false);
        std::set<std::string> texts;
        for (const auto& entry : context.log)
            if (entry.kind == "text")
                texts.insert(entry.text);
        return texts;
    }

    // A drawn text that is an English key with a Turkish text of its own was drawn untranslated.
    static void expectNoEnglish(const std::set<std::string>& texts, const std::string& where)
    {
        for (const std::string& text : texts) {
            const auto found = turkishTable().find(text);
            if (found != turkishTable().end()) {
                EXPECT_EQ(text, std::string(found->second)) << where << ": drawn in English";
            }
        }
    }

    static void expectItems(const pelorin::ComboBox& box, const std::vector<std::string>& english,
                            const std::string& where)
    {
        ASSERT_EQ(box.getNumItems(), int(english.size())) << where;
        for (int i = 0; i < box.getNumItems(); ++i) {
            const std::string& item = english[std::size_t(i)];
            if (kSameInEveryLanguage.count(item) != 0)
                continue;
            EXPECT_TRUE(inCatalogue(item)) << where << ": " << item;
            EXPECT_EQ(box.getItemText(i), tr(item)) << where;
        }
    }
};

TEST_F(EffectControlsTurkish, EveryEffectAndParameterNameIsDrawnTranslated)
{
    for (const EffectInfo& info : effectCatalogue()) {
        const std::string where(info.name);
        const ClipKind kind = info.graphicsOnly ? ClipKind::text : info.video ? ClipKind::video : ClipKind::audio;
        std::vector<EffectType> extra;
        if (!info.builtIn)
            extra.push_back(info.type);
        const std::int32_t id = videoClip(0, 100, extra, 0, kind);
        select(id);
        const Clip& clip = liveClip(id);
        const auto at = std::find_if(clip.effects.begin(), clip.effects.end(),
                                     [&](const Effect& e) { return e.type == info.type; });
        ASSERT_NE(at, clip.effects.end()) << where;
        const int index = int(at - clip.effects.begin());

        const std::set<std::string> texts = drawn();
        EXPECT_TRUE(inCatalogue(std::string(info.name))) << where;
        EXPECT_EQ(texts.count(tr(std::string(info.name))), 1u) << where << ": title";
        for (const ParamInfo& p : info.params) {
            EXPECT_TRUE(inCatalogue(std::string(p.name))) << where << ": " << p.name;
            EXPECT_EQ(texts.count(tr(std::string(p.name))), 1u) << where << ": " << p.name;
        }
        for (const ChoiceParamRow* row : rowsOf<ChoiceParamRow>()) {
            const auto& params = effectInfo(clip.effects[std::size_t(row->effectIndex)].type).params;
            const ParamInfo& p = params[std::size_t(row->paramIndex)];
            if (row->effectIndex == index && p.choices)
                expectItems(row->comboBox, pieces(*p.choices), where + " " + std::string(p.name));
        }
        expectNoEnglish(texts, where);
        editor->perform("Clear", [&](Sequence& s) { edit::deleteClips(s, {id}, false); });
    }
}

TEST_F(EffectControlsTurkish, PresetsTransitionsAndAttachedMasksAreTranslated)
{
    const std::int32_t first = videoClip(0, 100, {EffectType::gaussianBlur, EffectType::mask});
    const std::int32_t second = videoClip(100, 100);
    editor->perform("Masks", [&](Sequence& s) {
        // A mask right under an effect applies to it alone: its title names that effect.
        s.findClip(first)->effects[3].params[12].value = 1.0;
        s.findClip(second)->tin = Transition {TransitionType::crossDissolve, 24, 0, 0};
    });
    select(first);
    ASSERT_EQ(rowsOf<AnimationRow>().size(), 1u);
    std::vector<std::string> presets;
    for (int p = 0; p < 5; ++p)
        presets.emplace_back(graphicPresetName(GraphicPreset(p)));
    expectItems(rowsOf<AnimationRow>()[0]->presetBox, presets, "presets");
    std::set<std::string> texts = drawn();
    EXPECT_EQ(texts.count(trFormat("Mask ({})", tr(std::string("Gaussian Blur")))), 1u);
    expectNoEnglish(texts, "masks");

    editor->deselectAll();
    editor->setSelectedTransition(Editor::TransitionSel {second, 0});
    ASSERT_EQ(rowsOf<TransitionRow>().size(), 1u);
    std::vector<std::string> types;
    for (TransitionType t : allTransitionTypes())
        if (!isAudioTransition(t))
            types.emplace_back(transitionName(t));
    expectItems(rowsOf<TransitionRow>()[0]->typeBox, types, "transitions");
    texts = drawn();
    EXPECT_TRUE(std::any_of(texts.begin(), texts.end(), [](const std::string& t) {
        return t.find(tr(std::string("Cross Dissolve"))) != std::string::npos;
    })) << "the header names the transition";
    expectNoEnglish(texts, "transition");
}

// The preset stored as "Fade In && Out" reads with one ampersand in the box; applying it keeps the stored name.
TEST_F(EffectPanelTest, ThePresetBoxShowsOneAmpersand)
{
    const std::int32_t id = videoClip(0, 100);
    select(id);
    ASSERT_EQ(rowsOf<AnimationRow>().size(), 1u);
    pelorin::ComboBox& box = rowsOf<AnimationRow>()[0]->presetBox;
    EXPECT_EQ(box.getItemText(2), "Fade In & Out");
    box.setSelectedId(3, pelorin::sendNotificationSync);
    EXPECT_EQ(undoNames().back(), "Fade In && Out");
}

} // namespace
} // namespace lirvo::test
