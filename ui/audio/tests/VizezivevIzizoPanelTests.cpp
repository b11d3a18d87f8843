// The Vizezivev Izizo panel over a test editor: its layouts by audio type, its undo steps and its texts.

#include "ui/audio/VizezivevIzizoPanel.h"

#include "base/Translations.h"
#include "pelorin/widgets/tests/RecordingContext.h"
#include "testsupport/CutText.h"
#include "testsupport/GoldenImage.h"
#include "ui/widgets/rows/ButtonsRow.h"
#include "ui/widgets/rows/InfoRow.h"
#include "ui/widgets/rows/SectionRow.h"
#include "ui/widgets/rows/SliderRow.h"
#include "ui/project/tests/PanelFixture.h"

namespace lirvo::test {
namespace {

using rows::ButtonsRow;
using rows::SliderRow;

// Each test starts with three untyped 30-frame audio clips laid end to end, at frames 0, 30 and
// 60, on audio tracks 0, 1 and 2, plus one more clip whose id is in video. ids[i] belongs to "take
// i+1" on track i, so a test can name a clip by index. Actions go through the editor or through
// window clicks, then drain() lets the panel catch up before anything is checked.
class SoundPanelTest : public SidePanelTest<VizezivevIzizoPanel> {
protected:
    void SetUp() override
    {
        // The base has to be set up first: the lines below already use its editor.
        SidePanelTest<VizezivevIzizoPanel>::SetUp();
        editor->perform("Clips", [this](Sequence& s) {
            for (int i = 0; i < 3; ++i) {
                Clip c = s.newClip(ClipKind::audio);
                c.start = 30 * i;
                c.dur = 30;
                c.name = "take " + std::to_string(i + 1);
                // The id is noted before the clip is moved into the sequence; afterwards c must
                // not be read.
                ids.push_back(c.id);
                edit::placeClip(s, TrackRef {TrackType::audio, i}, std::move(c));
            }
        });
        video = addClip(0, 0, 30);
        show(320, 700);
    }
    void select(std::vector<std::int32_t> clips)
    {
        // A change of selection can replace the rows, so a pointer from row() taken before this
        // call must be fetched again after it.
        editor->setSelection(clips, false);
        drain();
        window->frame();
    }
    void setTypes(std::vector<AudioRole> roles)
    {
        // roles[i] goes to clip ids[i]. A list shorter than three leaves the remaining clips'
        // types as they were; a longer one would index past ids.
        editor->perform("Types", [this, roles](Sequence& s) {
            for (std::size_t i = 0; i < roles.size(); ++i)
                s.findClip(ids[i])->audioType = roles[i];
        });
        drain();
    }
    // The rows by name, a slider's as "name=value text".
    std::vector<std::string> rows()
    {
        std::vector<std::string> out;
        for (const auto& row : panel->getRows()) {
            // A slider is read through its own getValue and formatValue, so one comparison of this
            // list checks the order of the rows, their values and their number format together.
            if (auto* slider = dynamic_cast<SliderRow*>(row.get()))
                out.push_back(slider->name + "=" + slider->formatValue(slider->getValue()));
            else
                out.push_back(row->name);
        }
        return out;
    }
    template <typename Row>
    Row* row(const std::string& name)
    {
        // The first row with both the name and the type wins; one with the right name and another
        // type is passed over. Failing to find one marks the test failed but doesn't stop it, so
        // callers check for null before using the result for more than one expectation.
        for (const auto& r : panel->getRows())
            if (r->name == name)
                if (auto* typed = dynamic_cast<Row*>(r.get()))
                    return typed;
        ADD_FAILURE() << name;
        return nullptr;
    }
    // Where a row lies in the window: the header, then the row's place in the content.
    pelorin::Point<float> inWindow(const rows::PanelRow& r, float x, float y) const
    {
        // The 30 is the header's height. No scroll offset is added, so the point is right only
        // while the content sits at its top.
        return {x + float(r.getX()), y + float(r.getY()) + 30.0f};
    }
    void clickButton(const std::string& rowName, int index)
    {
        auto* r = row<ButtonsRow>(rowName);
        ASSERT_NE(r, nullptr);
        // Four pixels in from the box's corner is enough to be inside the button, whatever its
        // width. The click goes to the window and not to the row, so the press and release take
        // the path a user's would.
        const auto box = r->buttonBox(index, float(r->getWidth()));
        const auto at = inWindow(*r, box.x + 4, box.y + 4);
        window->click(at.x, at.y);
        drain();
        window->frame();
    }
    std::vector<std::string> namesSince(std::size_t from)
    {
        // from is the stack's size noted earlier by the test. If nothing was added since then the
        // loop doesn't run and the list is empty.
        std::vector<std::string> names;
        for (std::size_t i = from; i < editor->undoStack.size(); ++i)
            names.push_back(editor->undoStack[i].name);
        return names;
    }
    std::vector<std::int32_t> ids;
    std::int32_t video = 0;
};

TEST_F(SoundPanelTest, LayoutsByType)
{
    EXPECT_EQ(rows(), std::vector<std::string> {"info"});
    EXPECT_EQ(panel->headerText(), "\xe2\x80\x94");
    select({video});
    EXPECT_EQ(rows(), std::vector<std::string> {"info"});
    EXPECT_EQ(panel->headerText(), "\xe2\x80\x94");

    select({ids[0]});
    EXPECT_EQ(panel->headerText(), "take 1");
    EXPECT_EQ(rows(), (std::vector<std::string> {"Assign a Type", "types", "info"}));
    // Four large buttons in two columns: boxes 34 high start at 4 and 42, so the second line ends
    // at 76 and 6 pixels remain.
    EXPECT_EQ(row<ButtonsRow>("types")->rowHeight(), 82);
    setTypes({AudioRole::dialogue, AudioRole::music});
    // The video clip is in the selection but isn't counted: the header below says two clips, and
    // only the two audio types decide that they are mixed.
    select({ids[0], ids[1], video});
    EXPECT_EQ(panel->headerText(), "2 audio clips");
    EXPECT_EQ(rows(), (std::vector<std::string> {"Mixed Types", "types", "info"}));

    struct Case {
        AudioRole role;
        std::vector<std::string> rows;
    };
    const Case cases[] = {
        {AudioRole::dialogue,
         {"Dialogue", "Loudness", "loudness", "info", "Repair", "Reduce Noise=Off", "Reduce Rumble=Off", "DeHum", "DeEss=Off",
          "Clarity", "Dynamics=Off", "Enhance Speech=Off", "Clip Volume", "Level=+0.0 dB"}},
        {AudioRole::music,
         {"Music", "Loudness", "loudness", "info", "Ducking", "against", "Sensitivity=6.0", "Reduce By=-18.0 dB",
          "Fades=800 ms", "generate", "Clip Volume", "Level=+0.0 dB"}},
        {AudioRole::sfx, {"SFX", "Loudness", "loudness", "info", "Clip Volume", "Level=+0.0 dB"}},
        {AudioRole::ambience, {"Ambience", "Loudness", "loudness", "info", "Clip Volume", "Level=+0.0 dB"}},
    };
    // Indexed by the role's integer value. The empty entry 0 means the four roles tested must be
    // numbered 1 to 4; a renumbered enum needs this table reordered.
    const char* targets[] = {"", "Auto-Match (-23 LUFS)", "Auto-Match (-25 LUFS)", "Auto-Match (-21 LUFS)", "Auto-Match (-30 LUFS)"};
    for (const Case& c : cases) {
        // The selection made above still stands. Giving both audio clips the same role is what
        // turns the mixed layout into that role's own.
        setTypes({c.role, c.role});
        window->frame();
        EXPECT_EQ(rows(), c.rows) << int(c.role);
        EXPECT_EQ(row<ButtonsRow>("loudness")->buttons[0].text, targets[int(c.role)]);
        // With no status the info row stays in the list, so its name still shows in rows(), but it
        // takes no height.
        EXPECT_EQ(row<rows::InfoRow>("info")->rowHeight(), 0);
    }
    // The rows stack from the top, 12 pixels spare under the last.
    const auto& last = panel->getRows().back();
    EXPECT_EQ(panel->getContent().getHeight(), last->getY() + last->getHeight() + 12);
    EXPECT_EQ(last->getWidth(), 308);
}

TEST_F(SoundPanelTest, TypeButtonsAndClearRebuildAfterTheirClick)
{
    setTypes({AudioRole::dialogue, AudioRole::music});
    select({ids[0], ids[1]});
    const std::size_t from = editor->undoStack.size();
    clickButton("types", 1); // Music: the panel rebuilds once the row's own release has returned
    EXPECT_EQ(editor->sequence.findClip(ids[0])->audioType, AudioRole::music);
    EXPECT_EQ(rows().front(), "Music");
    EXPECT_EQ(panel->headerText(), "2 audio clips");

    // Fetched after the rebuild, since the "Assign a Type" or "Mixed Types" title from before is
    // no longer among the rows.
    auto* title = row<rows::SectionRow>("Music");
    ASSERT_NE(title, nullptr);
    // The title's action sits at its right end, so 60 pixels in from that edge hits it, and 14 is
    // half of the row's height of 28.
    const auto at = inWindow(*title, float(title->getWidth()) - 60.0f, 14.0f);
    window->click(at.x, at.y);
    drain();
    EXPECT_EQ(rows().front(), "Assign a Type");
    EXPECT_EQ(namesSince(from), (std::vector<std::string> {"Audio Type: Music", "Clear Audio Type"}));
}

TEST_F(SoundPanelTest, DialogueControlsAndTheirUndoSteps)
{
    setTypes({AudioRole::dialogue});
    select({ids[0]});
    const std::size_t from = editor->undoStack.size();
    // A drag on Reduce Noise is one entry; a still press on the thumb none.
    auto* noise = row<SliderRow>("Reduce Noise");
    ASSERT_NE(noise, nullptr);
    const auto start = inWindow(*noise, noise->track().xOf(0.0), 13);
    window->press(start.x, start.y);
    window->release(start.x, start.y);
    // The row calls beginEdit and endEdit even for a press without movement, so this checks that
    // an edit that changed nothing is dropped and not pushed as an empty step.
    EXPECT_EQ(editor->undoStack.size(), from);
    window->press(start.x, start.y);
    // Twelve moves, each of which may set a value, all within one press: they must end up as a
    // single undo entry.
    for (float dx = 5; dx <= 60; dx += 5)
        window->move(start.x + dx, start.y);
    window->release(start.x + 60, start.y);
    drain();
    EXPECT_GT(editor->selectedSoundControl(sound::Control::reduceNoise), 0.0);
    EXPECT_EQ(namesSince(from), std::vector<std::string> {"Vizezivev Izizo: Reduce Noise"});
    clickButton("DeHum", 2);
    EXPECT_EQ(editor->selectedDeHum(), 60);
    // The row is looked up anew for each check instead of being kept from before the click. The
    // choice is exclusive: with button 2 on, button 0 must be off.
    EXPECT_TRUE(row<ButtonsRow>("DeHum")->buttons[2].isOn());
    EXPECT_FALSE(row<ButtonsRow>("DeHum")->buttons[0].isOn());
    EXPECT_EQ(namesSince(from).back(), "Vizezivev Izizo: DeHum");
}

TEST_F(SoundPanelTest, LevelShowsThePlayheadValueAndReplacesTheKeys)
{
    setTypes({AudioRole::sfx, AudioRole::sfx});
    editor->perform("Keys", [this](Sequence& s) {
        Param& level = s.findClip(ids[1])->findEffect(EffectType::volume)->params.front();
        level.keys = {Keyframe {0, -12.0}, Keyframe {20, 0.0}};
    });
    select({ids[1], ids[0]});
    // Set directly, with no drain or frame after it: getValue has to read the playhead at the
    // moment it is called.
    editor->playhead = 30 + 10; // ten frames into the second clip
    auto* level = row<SliderRow>("Level");
    ASSERT_NE(level, nullptr);
    // Which clip comes first is asked of the editor, because the order given to select() need not
    // be the order it keeps. Key times count from the clip's start, hence the subtraction below.
    const auto& clips = editor->selectedAudioClips();
    const Clip* first = editor->sequence.findClip(clips.front());
    EXPECT_NEAR(level->getValue(), first->findEffect(EffectType::volume)->params.front().valueAt(editor->playhead - first->start), 1e-12);

    const std::size_t from = editor->undoStack.size();
    const auto at = inWindow(*level, level->track().xOf(0.0), 13);
    window->press(at.x, at.y);
    window->move(at.x - 40, at.y);
    window->release(at.x - 40, at.y);
    drain();
    // Two clips change, yet the drag is one step to undo.
    EXPECT_EQ(namesSince(from), std::vector<std::string> {"Clip Volume"});
    double shown = 0;
    for (const std::int32_t id : ids) {
        // The third clip isn't selected and keeps what it had. For the other two the drag must
        // leave a plain value and no keys, also on the clip that had two. shown ends up with the
        // value of ids[1], the last one visited.
        if (id == ids[2])
            continue;
        const Param& p = editor->sequence.findClip(id)->findEffect(EffectType::volume)->params.front();
        EXPECT_TRUE(p.keys.empty()) << id;
        shown = p.value;
    }
    EXPECT_LT(shown, 0.0);
    EXPECT_EQ(level->formatValue(-60.0), "-inf dB");
    EXPECT_EQ(level->formatValue(0.0), "+0.0 dB");
    // 3.25 is exact in binary, so this is a true tie, and it rounds to the even digit: 3.2, not
    // 3.3.
    EXPECT_EQ(level->formatValue(3.25), "+3.2 dB");
}

TEST_F(SoundPanelTest, DuckingOptionsAndStatusTexts)
{
    setTypes({AudioRole::music});
    select({ids[0]});
    auto* fades = row<SliderRow>("Fades");
    ASSERT_NE(fades, nullptr);
    EXPECT_EQ(fades->formatValue(fades->getValue()), "800 ms");
    // The slider holds seconds and shows milliseconds: k = 16 gives 0.8, read as "800 ms".
    // Products such as 3 * 0.05 aren't exact in binary, so each of the 61 steps is checked for a
    // text that is off by one.
    for (int k = 0; k <= 60; ++k)
        EXPECT_EQ(fades->formatValue(fades->quantise(k * 0.05)), fmt::format("{} ms", k * 50));
    EXPECT_EQ(fades->maximum, 3.0);
    // The amount is held as a positive number and the minus sign is added only in the text.
    EXPECT_EQ(row<SliderRow>("Reduce By")->formatValue(18.0), "-18.0 dB");

    // Only Dialogue is ducked against at first; all off reports that nothing was found.
    auto* against = row<ButtonsRow>("against");
    ASSERT_NE(against, nullptr);
    EXPECT_EQ(against->buttons[0].text, "Duck against Dialogue");
    EXPECT_TRUE(against->buttons[0].isOn());
    EXPECT_FALSE(against->buttons[1].isOn());
    clickButton("against", 0);
    // Switching off the one type that was on leaves an empty set, which the panel accepts; it is
    // generate that reports it.
    EXPECT_TRUE(panel->duckingAgainst().empty());
    const std::size_t entries = editor->undoStack.size();
    clickButton("generate", 0);
    EXPECT_EQ(panel->getStatus(), "Ducking: no audio in the selected types (or no clips of type Music).");
    // One line of status takes 34 pixels, so more than that shows that the long message was
    // wrapped.
    EXPECT_GT(row<rows::InfoRow>("info")->rowHeight(), 34) << "the status takes a second line";
    clickButton("loudness", 0);
    EXPECT_EQ(panel->getStatus(), "Auto-Match: no audio to measure.");
    EXPECT_EQ(editor->undoStack.size(), entries) << "the option buttons and failed runs leave no entry";
    // A sequence change keeps the status; another selection drops it.
    editor->perform("Move", [](Sequence& s) { s.master = -1.0; });
    // The panel has to have handled the change before the status is read, or the check would pass
    // without testing anything.
    drain();
    EXPECT_EQ(panel->getStatus(), "Auto-Match: no audio to measure.");
    select({ids[1]});
    EXPECT_EQ(panel->getStatus(), "");
}

// An agent may change the selection while a slider is held: the row goes, and its edit must not stay open.
TEST_F(SoundPanelTest, ARebuildUnderAPressedSliderEndsItsEdit)
{
    setTypes({AudioRole::dialogue});
    select({ids[0]});
    auto* noise = row<SliderRow>("Reduce Noise");
    ASSERT_NE(noise, nullptr);
    const auto start = inWindow(*noise, noise->track().xOf(0.0), 13);
    window->press(start.x, start.y);
    window->move(start.x + 30, start.y);
    EXPECT_TRUE(editor->liveEditActive);
    // Noted while the edit is still open, so the entry found below can only come from the edit
    // being closed by the rebuild.
    const std::size_t from = editor->undoStack.size();
    editor->setSelection({ids[1]}, false);
    // From here on noise may point to a row that is gone. Only the stored start point is used for
    // the rest of the drag.
    drain();
    EXPECT_FALSE(editor->liveEditActive);
    EXPECT_EQ(namesSince(from), std::vector<std::string> {"Vizezivev Izizo: Reduce Noise"});
    // The pointer is still down as far as the window knows. The late move and release must not
    // open a second edit.
    window->move(start.x + 60, start.y);
    window->release(start.x + 60, start.y);
    EXPECT_FALSE(editor->liveEditActive);
}

// At the width the panel has on a 1600-pixel screen, each hint and status is drawn whole, on as many
// lines as it needs, and the rows below start under it. Both languages.
TEST_F(SoundPanelTest, HintsAndStatusesAreDrawnWholeOnTheLinesTheyNeed)
{
    // Wrapping breaks a text at its blanks, so both sides are compared without them.
    const auto withoutBlanks = [](std::string text) {
        std::erase(text, ' ');
        return text;
    };
    const auto check = [&](const char* state) {
        SCOPED_TRACE(state);
        window->frame();
        auto* info = row<rows::InfoRow>("info");
        ASSERT_NE(info, nullptr);
        const std::string shown = info->text();
        ASSERT_FALSE(shown.empty());
        // The row is painted at the size the panel has given it, so a height reckoned for too few
        // lines shows up as cut text.
        const auto drawn = lirvo::testing::drawnTexts(
            pelorin::testing::record([&](pelorin::Graphics& g) { info->paint(g); }, info->getWidth(), info->getHeight()));
        EXPECT_EQ(drawn.cut, std::vector<std::string>());
        EXPECT_EQ(drawn.joined, withoutBlanks(shown));
        const auto& all = panel->getRows();
        // Written as i + 1 < size because size() - 1 would wrap around to a huge number for an
        // empty list.
        for (std::size_t i = 0; i + 1 < all.size(); ++i)
            EXPECT_EQ(all[i + 1]->getY(), all[i]->getY() + all[i]->getHeight()) << all[i]->name;
    };
    for (const Language language : {Language::english, Language::turkish}) {
        SCOPED_TRACE(language == Language::english ? "English" : "Turkish");
        setLanguage(language);
        panel->setSize(319, 700);
        select({});
        check("nothing selected");
        select({ids[0]});
        check("no type yet");
        setTypes({AudioRole::music});
        select({ids[0]});
        auto* against = row<ButtonsRow>("against");
        ASSERT_NE(against, nullptr);
        // Both languages run on the same panel, so the button may already be off from the first
        // pass; an unconditional click would then switch it on again.
        if (against->buttons[0].isOn())
            clickButton("against", 0);
        clickButton("generate", 0);
        check("ducking found nothing");
        // Clears the type, so that the second pass finds ids[0] untyped again for "no type yet".
        setTypes({AudioRole::none});
    }
    // The other tests compare English texts, so the language is put back.
    setLanguage(Language::english);
}

TEST_F(SoundPanelTest, Pictures)
{
    for (const auto& [role, golden] : {std::pair {AudioRole::dialogue, "audio_sound_panel_dialogue"},
                                       std::pair {AudioRole::music, "audio_sound_panel_music"}}) {
        setTypes({role, role});
        select({ids[0], ids[1]});
        panel->repaint();
        window->frame();
        // An empty string from the comparison means the pictures match; otherwise its text appears
        // in the failure.
        EXPECT_EQ(lirvo::testing::compareWithGolden(window->image(), golden), "");
    }
}

} // namespace
} // namespace lirvo::test
