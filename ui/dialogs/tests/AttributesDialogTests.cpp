/*
 * Tests the dialog that pastes copied clip settings or removes them, chosen by the last argument
 * of showAttributesDialog. The fixture leaves a source clip with changed settings on the clipboard
 * and a linked video and audio pair in the sequence, with the video clip selected. From there the
 * tests open the dialog, read or flip its toggles by row, and compare the sequence and the undo
 * stack with their state before. Selection, clipboard and linked selection belong to the editor
 * and carry over between the cases of a loop, so the order of the cases matters.
 */
#include "ui/dialogs/AttributesDialog.h"

#include "ui/dialogs/tests/EditingDialogFixture.h"

#include <algorithm>

namespace lirvo::test {
namespace {

// A video clip and its linked audio clip, selected; a video clip whose motion and opacity differ from
// the defaults, copied.
class AttributesTest : public EditingDialogTest {
protected:
    void SetUp() override
    {
        EditingDialogTest::SetUp();
        const auto pair = addPair(0, 0, 0, 60);
        picture = pair.first;
        sound = pair.second;
        source = addClip(1, 0, 30);
        // Opacity becomes 0.25 and the first motion value moves by 40, so a paste that carries
        // either setting over can be told from one that does not.
        editor->perform("Look", [&](Sequence& s) {
            Clip& c = *s.findClip(source);
            c.effectOfKind(EffectType::opacity).params.at(0).value = 0.25;
            c.effectOfKind(EffectType::motion).params.at(0).value += 40.0;
        });
        // Copying works on the selection, so the source is selected for the copy and the selection
        // then moves to the clip that receives the settings.
        editor->setSelection({source}, false);
        editor->copySelection();
        editor->setSelection({picture}, false);
        // Taken last, so the entries made by this setup do not count as the dialog's.
        entries = editor->undoStack.size();
    }
    // Relies on every row holding a toggle: the cast is not checked, and a row with another
    // control would crash here.
    std::vector<std::string> toggleTexts()
    {
        std::vector<std::string> out;
        for (const Form::Row& row : content()->getRows())
            out.push_back(dynamic_cast<pelorin::ToggleButton*>(row.control)->getButtonText());
        return out;
    }
    // The first parameter of the clip's effect of that type. The clip must exist and have the
    // effect, since neither lookup is checked.
    double value(std::int32_t clip, EffectType type)
    {
        return editor->sequence.findClip(clip)->findEffect(type)->params.at(0).value;
    }

    // Clip ids, which are looked up again in the sequence at each use.
    std::int32_t picture = 0, sound = 0, source = 0;
    std::size_t entries = 0;
};

TEST_F(AttributesTest, TheGroupsFitTheClipsInvolved)
{
    struct Case {
        const char* name;
        bool remove;
        bool audioOnly;         // select only the audio clip
        bool bothOnClipboard;   // copy the linked pair as well
        std::vector<std::string> labels, toggles;
        int height;
    };
    // Paste offers a family only if the clipboard has it: the first case lists no audio although
    // the selected clip is linked to one. Remove needs no clipboard and has no Keyframes row. The
    // height is 72 plus 32 for each row: 2 rows give 136, 5 give 232, 6 give 264 and 7 give 296.
    const Case cases[] = {
        {"paste a video clip onto a linked pair", false, false, false,
         {"Video", "", "", "", "Keyframes"}, {"Motion", "Opacity", "Time Remapping", "Effects", "Scale Attribute Times"}, 232},
        {"remove on audio clips", true, true, false, {"Audio", ""}, {"Volume", "Effects"}, 136},
        {"paste with both families", false, false, true,
         {"Video", "", "", "", "Audio", "", "Keyframes"},
         {"Motion", "Opacity", "Time Remapping", "Effects", "Volume", "Effects", "Scale Attribute Times"}, 296},
        {"remove on a linked pair", true, false, false,
         {"Video", "", "", "", "Audio", ""}, {"Motion", "Opacity", "Time Remapping", "Effects", "Volume", "Effects"}, 264},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Has to come before the selection: with linking on, selecting the audio clip would bring
        // its video clip along.
        editor->setLinkedSelection(!c.audioOnly);
        // This replaces the clipboard for the cases that follow, so the case that needs only the
        // video source there comes earlier.
        if (c.bothOnClipboard) {
            editor->setSelection({picture}, false);
            editor->copySelection();
        }
        editor->setSelection({c.audioOnly ? sound : picture}, false);
        showAttributesDialog(*editor, nullptr, c.remove);
        ASSERT_NE(content(), nullptr);
        EXPECT_EQ(dialog()->getName(), c.remove ? "Remove Attributes" : "Paste Attributes");
        EXPECT_EQ(content()->getOkButton().text, c.remove ? "Remove" : "Paste");
        EXPECT_EQ(content()->getWidth(), 360);
        EXPECT_EQ(content()->getHeight(), c.height);
        EXPECT_EQ(content()->labelWidth, 90);
        EXPECT_EQ(labels(), c.labels);
        EXPECT_EQ(toggleTexts(), c.toggles);
        // Every group starts ticked; only the scaling of keyframe times has to be asked for.
        for (std::size_t i = 0; i < c.toggles.size(); ++i)
            EXPECT_EQ(toggle(static_cast<int>(i))->getToggleState(), c.toggles[i] != "Scale Attribute Times");
        EXPECT_EQ(pelorin::Component::getCurrentlyFocusedComponent(), toggle(0));
        pelorin::testing::endAllModalStates();
    }
}

TEST_F(AttributesTest, WithNothingToWorkOnItSaysSo)
{
    struct Case {
        bool remove, emptyClipboard, noSelection;
        const char* title;
        const char* message;
    };
    const char* pasteMessage = "Copy a clip, then select the clips that should get its settings.";
    // The case that empties the clipboard is last. The one before it still has a copied clip, so
    // its message comes from the missing selection alone.
    const Case cases[] = {
        {true, false, true, "Remove Attributes", "Select the clips to reset first."},
        {false, false, true, "Paste Attributes", pasteMessage},
        {false, true, false, "Paste Attributes", pasteMessage},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        if (c.emptyClipboard)
            editor->clipboard.clear();
        if (c.noSelection)
            editor->deselectAll();
        else
            editor->setSelection({picture}, false);
        showAttributesDialog(*editor, nullptr, c.remove);
        EXPECT_EQ(dialog(), nullptr);
        ASSERT_NE(alert(), nullptr);
        EXPECT_EQ(alert()->getTitle(), c.title);
        EXPECT_EQ(alert()->getMessage(), c.message);
        pelorin::testing::endAllModalStates();
    }
}

TEST_F(AttributesTest, OkPastesOnlyWhatIsTicked)
{
    struct Case {
        const char* name;
        std::vector<int> on; // the toggles left on, by row
        bool changes;
    };
    // Row 4 is the time scaling, which has nothing to act on when no group is ticked, so it leaves
    // no undo entry. The one case that changes something comes last, so the earlier ones can
    // expect an empty list.
    const Case cases[] = {
        {"all off", {}, false},
        {"only the time scaling", {4}, false},
        {"opacity alone", {1}, true},
    };
    const double motionBefore = value(picture, EffectType::motion);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Sequence before = editor->sequence;
        showAttributesDialog(*editor, nullptr, false);
        // The states are set without a notification, so the dialog has to read the toggles when OK
        // is clicked.
        for (int row = 0; row < 5; ++row)
            toggle(row)->setToggleState(std::find(c.on.begin(), c.on.end(), row) != c.on.end(),
                                        pelorin::dontSendNotification);
        clickOk();
        drain();
        EXPECT_EQ(dialog(), nullptr);
        if (!c.changes) {
            EXPECT_EQ(editor->sequence, before);
            EXPECT_EQ(undoNamesSince(entries), std::vector<std::string> {});
        }
    }
    EXPECT_EQ(undoNamesSince(entries), (std::vector<std::string> {"Paste Attributes"}));
    EXPECT_DOUBLE_EQ(value(picture, EffectType::opacity), 0.25);
    // The source's motion differs by 40, so an unchanged value proves that the unticked group was
    // left out.
    EXPECT_DOUBLE_EQ(value(picture, EffectType::motion), motionBefore);
}

TEST_F(AttributesTest, EscapeOnTheFirstToggleAndCancelChangeNothing)
{
    for (const Dismissal how : {Dismissal::cancel, Dismissal::closeButton}) {
        showAttributesDialog(*editor, nullptr, true);
        dismiss(how);
        EXPECT_EQ(dialog(), nullptr);
    }
    showAttributesDialog(*editor, nullptr, false);
    // Return goes to the focused first toggle and flips it off. It must not act as OK, or the
    // dialog would be gone before the next check.
    press(pelorin::KeyPress::returnKey);
    EXPECT_FALSE(toggle(0)->getToggleState());
    press(pelorin::KeyPress::escapeKey);
    EXPECT_EQ(dialog(), nullptr);
    EXPECT_EQ(editor->undoStack.size(), entries);
}

} // namespace
} // namespace lirvo::test
