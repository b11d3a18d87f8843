/*
 * Checks which rows the panel assembles for a selection, in what order and with what texts, and
 * that edits made through rows reach the clip and the undo list. The fixture turns the panel's
 * rows into a list of words that a test compares with the expected list, and a list of row
 * addresses tells a refresh from a rebuild. Rows are read after a clip has been selected, since
 * the selection decides what the panel shows.
 */
#include "ui/effects/tests/EffectPanelFixture.h"

#include "editor/AnalysisJob.h"
#include "pelorin/widgets/ColourSelector.h"
#include "ui/effects/rows/AnimationRow.h"
#include "ui/effects/rows/ChoiceParamRow.h"
#include "ui/effects/rows/EffectHeaderRow.h"
#include "ui/effects/rows/InfoRow.h"
#include "ui/effects/rows/MaskToolsRow.h"
#include "ui/effects/rows/MaskTrackRow.h"
#include "ui/effects/rows/ParamRow.h"
#include "ui/effects/rows/LutRow.h"
#include "ui/effects/rows/TextRow.h"
#include "ui/effects/rows/TransitionRow.h"
#include "ui/widgets/rows/SectionRow.h"

#include <gtest/gtest.h>

namespace lirvo::test {
namespace {

using namespace lirvo::effectrows;
using rows::SectionRow;

// Reads the panel's rows back in a form that can be compared. Both readers take the rows as they
// are at the call, so a test calls them again after an edit.
class AssemblyTest : public EffectPanelTest {
protected:
    // The rows from the top, one word each: a section's title, an effect header's name, "param" and
    // "choice" rows, an info row's text, "transition".
    std::vector<std::string> layout() const
    {
        std::vector<std::string> out;
        // With nothing selected there are no rows, so the clip is dereferenced only for the effect
        // headers of a shown clip.
        const Clip* c = panel->shownClip();
        for (const auto& row : panel->getRows()) {
            if (auto* s = dynamic_cast<SectionRow*>(row.get()))
                out.push_back("[" + s->name + "]");
            else if (auto* h = dynamic_cast<EffectHeaderRow*>(row.get()))
                out.push_back(EffectHeaderRow::titleFor(*c, h->effectIndex));
            else if (dynamic_cast<ParamRow*>(row.get()))
                out.push_back("param");
            else if (dynamic_cast<ChoiceParamRow*>(row.get()))
                out.push_back("choice");
            else if (auto* i = dynamic_cast<InfoRow*>(row.get()))
                out.push_back(i->text());
            else if (dynamic_cast<LutRow*>(row.get()))
                out.push_back("lut");
            else if (dynamic_cast<TextRow*>(row.get()))
                out.push_back("text");
            else if (dynamic_cast<ShapeRow*>(row.get()))
                out.push_back("shape");
            else if (dynamic_cast<AnimationRow*>(row.get()))
                out.push_back("animation");
            else if (dynamic_cast<MaskToolsRow*>(row.get()))
                out.push_back("masks");
            else if (dynamic_cast<MaskTrackRow*>(row.get()))
                out.push_back("track");
            else if (dynamic_cast<TransitionRow*>(row.get()))
                out.push_back("transition");
            else
                out.push_back("?");
        }
        // A row of a type not listed above has added "?" and so makes the comparison fail instead
        // of slipping through unnoticed.
        return out;
    }
    // Addresses of the row objects, for comparison only. Equal lists before and after an edit,
    // while the rows stay alive, mean that the panel kept its rows.
    std::vector<const void*> identities() const
    {
        std::vector<const void*> ids;
        for (const auto& r : panel->getRows())
            ids.push_back(r.get());
        return ids;
    }
    using L = std::vector<std::string>;
    // The title and six parameters of the effect every picture clip starts with.
    const L motion {"Motion", "param", "param", "param", "param", "param", "param"};
    // The mask tools come straight after the header, ahead of the effect's own parameters.
    const L opacity {"Opacity", "masks", "param", "choice"};
    // Strings the shared blocks together in the order given, so a case spells out only what is
    // particular to its kind.
    static L join(std::initializer_list<L> parts)
    {
        L all;
        for (const L& p : parts)
            all.insert(all.end(), p.begin(), p.end());
        return all;
    }
};

TEST_F(AssemblyTest, OrderForEveryKindOfSelection)
{
    show();
    EXPECT_EQ(layout(), L {});
    struct Case {
        const char* what;
        ClipKind kind;
        std::vector<EffectType> extra;
        L rows;
    };
    // The kinds differ at the top: text and shape clips get a subsection with their own settings,
    // a matte gets the colour hint after the animation row, and audio has neither animation,
    // motion nor opacity. Added effects follow the built-in ones.
    const Case cases[] = {
        {"video", ClipKind::video, {EffectType::gaussianBlur},
         join({{"[Video]", "animation"}, motion, opacity, {"Gaussian Blur", "masks", "param"}})},
        {"text", ClipKind::text, {}, join({{"[Video]", "[  Text]", "text", "animation"}, motion, opacity})},
        {"shape", ClipKind::shape, {}, join({{"[Video]", "[  Shape]", "shape", "animation"}, motion, opacity})},
        {"matte", ClipKind::color, {}, join({{"[Video]", "animation", tr("  Color: click to pick")}, motion, opacity})},
        {"audio", ClipKind::audio, {EffectType::gain}, {"[Audio]", "Volume", "param", "param", "Gain", "param"}},
        {"lut", ClipKind::video, {EffectType::lut},
         join({{"[Video]", "animation"}, motion, opacity, {"LUT (.cube)", "lut", "masks", "param"}})},
        {"mask", ClipKind::video, {EffectType::mask}, join({{"[Video]", "animation"}, motion, opacity, {"Mask", "track"}})},
    };
    for (const Case& c : cases) {
        const std::int32_t id = videoClip(0, 100, c.extra, 0, c.kind);
        select(id);
        L rows = layout();
        // The mask's parameter rows are cut from the end by the count in its effect description,
        // so the case does not depend on how many there are. Reading extra[0] requires each video
        // case to list at least one effect.
        if (c.kind == ClipKind::video && c.extra[0] == EffectType::mask)
            rows.resize(rows.size() - effectInfo(EffectType::mask).params.size()); // its parameters follow
        EXPECT_EQ(rows, c.rows) << c.what;
        // Moves the finished clip far to the right, so that the next case finds frames 0 to 100
        // free.
        editor->perform("clear", [&](Sequence& s) { s.findClip(id)->start = 100000; });
        drain();
    }
    editor->deselectAll();
    EXPECT_EQ(layout(), L {});
}

TEST_F(AssemblyTest, StabiliserStatusAndSpeedLine)
{
    const std::int32_t id = videoClip(0, 100, {EffectType::stabilizer});
    // Half speed with a source length of 10 gives the speed line something to show; the end of the
    // test takes the length away again.
    editor->perform("speed", [&](Sequence& s) {
        s.findClip(id)->speed = 0.5;
        s.findClip(id)->srcLen = 10.0;
    });
    auto job = std::make_unique<AnalysisJob>();
    job->clipId = id;
    job->progress = 0.426f;
    editor->analysisJobs.push_back(std::move(job));
    select(id);
    show();
    const std::string name(effectInfo(EffectType::stabilizer).name);
    // The line right under the stabiliser's header.
    auto status = [&] {
        // Looks two rows below the header, since the mask tools stand between. An absent header,
        // other row or short list gives an empty string, which matches none of the expected texts.
        const L rows = layout();
        const auto at = std::find(rows.begin(), rows.end(), name);
        // After the stabiliser's own mask tools.
        return at != rows.end() && at + 2 < rows.end() && *(at + 1) == "masks" ? *(at + 2) : std::string();
    };
    // 0.426 is 42.6 percent and is shown rounded, not cut to 42.
    EXPECT_EQ(status(), "Analyzing in background (43%)");
    L rows = layout();
    EXPECT_EQ(rows.back(), "Speed: 50%   (Clip > Speed/Duration, Ctrl+R)");
    // With the job gone the status depends on the data stored in the effect: present in the next
    // step, cleared in the one after.
    editor->analysisJobs.clear();

    editor->perform("done", [&](Sequence& s) { s.findClip(id)->effects[2].data = {1, 1, 0, 0, 1, 0, 0, 0}; });
    select(id);
    EXPECT_EQ(status(), "Stabilized (analysis done)");
    editor->perform("none", [&](Sequence& s) {
        s.findClip(id)->effects[2].data.clear();
        s.findClip(id)->srcLen = 0.0;
    });
    select(id);
    EXPECT_EQ(status(), "Not analyzed (Clip must be video)");
    rows = layout();
    EXPECT_TRUE(rows.back() == "param" || rows.back() == "choice"); // no speed line without a source length
}

TEST_F(AssemblyTest, AnimationPresetIsOneStepAndTheListReturnsToItsPlaceholder)
{
    const std::int32_t id = videoClip(0, 100);
    select(id);
    show();
    auto rows = rowsOf<AnimationRow>();
    ASSERT_EQ(rows.size(), 1u);
    AnimationRow* row = rows[0];
    ASSERT_EQ(row->presetBox.getNumItems(), 5);
    const auto entries = undoCount();
    // The synchronous notification runs the handler before the call returns, so the undo count can
    // be checked at once.
    row->presetBox.setSelectedId(5, pelorin::sendNotificationSync);
    EXPECT_EQ(undoCount(), entries + 1);
    EXPECT_EQ(undoNames().back(), "Pop In");
    // The preset has written keyframes into the clip's first built-in effect, not merely left an
    // undo name.
    EXPECT_FALSE(liveClip(id).effects[0].params[2].keys.empty());
    EXPECT_EQ(row->presetBox.getSelectedId(), 0);
    row->presetBox.setSelectedId(3, pelorin::sendNotificationSync);
    // The doubled ampersand is part of the stored undo name.
    EXPECT_EQ(undoNames().back(), "Fade In && Out");
}

TEST_F(AssemblyTest, MatteColourPickerIsOneEntryPerSession)
{
    const std::int32_t id = videoClip(0, 100, {}, 0, ClipKind::color);
    select(id);
    show();
    InfoRow* hint = nullptr;
    // Keeps the last info row found; a matte clip without added effects has just the colour hint.
    for (auto* r : rowsOf<InfoRow>())
        hint = r;
    ASSERT_NE(hint, nullptr);
    const auto entries = undoCount();
    clickIn(*hint, 40, 10);
    auto* selector = dynamic_cast<pelorin::ColourSelector*>(callOut.get());
    ASSERT_NE(selector, nullptr);
    // The picker opens on the clip's present colour.
    EXPECT_EQ(selector->getCurrentColour().getARGB(), liveClip(id).colour);
    const auto before = identities();
    // A whole drag through the picker: hundreds of reported colours.
    for (std::uint32_t i = 0; i < 300; ++i)
        selector->onColourChanged(pelorin::Colour(0xFF000000u | (i * 0x010203u)));
    EXPECT_EQ(identities(), before); // refreshed, not rebuilt
    dismissCallOut();
    EXPECT_EQ(undoCount(), entries + 1);
    EXPECT_EQ(undoNames().back(), "Matte Colour");
    // The last colour wins: 299 times 0x010203 is 0x012D5981, and with the alpha bits set the clip
    // holds 0xFF2D5981. From i = 255 the product carries into bit 24, which the opaque alpha
    // absorbs.
    EXPECT_EQ(liveClip(id).colour, 0xFF000000u | (299u * 0x010203u));
    // A closed picker whose clip is gone changes nothing.
    clickIn(*hint, 40, 10);
    selector = dynamic_cast<pelorin::ColourSelector*>(callOut.get());
    editor->perform("Gone", [&](Sequence& s) { s.findClip(id)->start = 0; });
    // Deletes the clip while the call-out still holds the picker, so the next colour arrives for a
    // clip id the sequence no longer has.
    editor->deleteSelection(false);
    selector->onColourChanged(pelorin::Colour(0xFFFFFFFFu));
    dismissCallOut();
    EXPECT_EQ(editor->sequence.findClip(id), nullptr);
}

} // namespace
} // namespace lirvo::test
