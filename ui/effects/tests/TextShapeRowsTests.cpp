/*
 * Checks the settings rows of title and shape clips: typing, fonts, toggles, number fields, colour
 * swatches and label layout. A test shows one of the two clips, works the widgets as a user would,
 * then compares the live clip with the names and count of undo entries. Much of it concerns where
 * one undo entry ends: a run of typing or a picker session collects many changes into one, and a
 * choice that changes nothing adds none. Rows are fetched again through the fixture after most
 * edits, because an edit or a selection may replace them.
 */
#include "ui/effects/tests/EffectPanelFixture.h"

#include "base/Translations.h"
#include "pelorin/graphics/FontCatalogue.h"
#include "pelorin/widgets/ColourSelector.h"
#include "ui/effects/rows/AnimationRow.h"
#include "ui/effects/rows/TextRow.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace lirvo::test {
namespace {

using namespace lirvo::effectrows;

// The panel's width in the Editing workspace of a 1920 x 1080 screen.
constexpr int kEditingWidth = 747;

// The members are public because the table of number fields calls textRow() and shapeRow() through
// a TextShapeTest reference, which protected access would not allow from a test's own class.
class TextShapeTest : public EffectPanelTest {
public:
    std::int32_t title = 0;
    std::int32_t shape = 0;

    void SetUp() override
    {
        EffectPanelTest::SetUp();
        // The title takes frames 0 to 100 and the shape 200 to 300, so the two never overlap.
        title = videoClip(0, 100, {}, 0, ClipKind::text);
        shape = videoClip(200, 100, {}, 0, ClipKind::shape);
    }
    // Looks the row up at each call. A reference kept from an earlier call is good only while the
    // panel keeps its rows.
    TextRow& textRow()
    {
        auto found = rowsOf<TextRow>();
        EXPECT_EQ(found.size(), 1u);
        return *found.front();
    }
    ShapeRow& shapeRow()
    {
        auto found = rowsOf<ShapeRow>();
        EXPECT_EQ(found.size(), 1u);
        return *found.front();
    }
    void showClip(std::int32_t id)
    {
        select(id);
        show(640, 720);
    }
    // Keys as a user types them: one text input a character, Return as its key.
    void typeKeys(const std::string& utf8)
    {
        // Goes byte by byte, so the text has to be ASCII; a longer UTF-8 character would arrive in
        // pieces.
        for (char ch : utf8) {
            if (ch == '\n')
                window->key(pelorin::KeyPress::returnKey);
            else
                window->text(std::string(1, ch));
        }
    }
    void focusText()
    {
        clickIn(textRow().textEditor, 20, 20);
        // A failed ASSERT leaves this helper but not the calling test, which goes on to its own
        // checks.
        ASSERT_TRUE(textRow().textEditor.hasFocus(true));
    }
    void typeInto(ValueField& field, const std::string& text)
    {
        clickIn(field, 10, 10);
        ASSERT_TRUE(field.isEditing());
        // The field creates its editor on the click, so it must be editing before the text can be
        // set. Return then commits the value.
        field.getEditor()->setText(text, false);
        window->key(pelorin::KeyPress::returnKey);
    }
    // One picker session on a swatch: several colours, then the picker closes.
    void pickColours(ColourButton& button, std::initializer_list<std::uint32_t> colours)
    {
        clickIn(button, 20, 12);
        auto* selector = dynamic_cast<pelorin::ColourSelector*>(callOut.get());
        // The call-out must hold a colour picker; otherwise the session ends here without a colour
        // being sent.
        ASSERT_NE(selector, nullptr);
        for (std::uint32_t c : colours)
            selector->onColourChanged(pelorin::Colour(c));
        // The colours reach the clip as they are reported, but the undo entry is counted after the
        // picker has closed.
        dismissCallOut();
    }
};

TEST_F(TextShapeTest, RowHeights)
{
    showClip(title);
    EXPECT_EQ(textRow().rowHeight(), 236);
    EXPECT_EQ(rowsOf<AnimationRow>().front()->rowHeight(), 30);
    showClip(shape);
    EXPECT_EQ(shapeRow().rowHeight(), 112);
}

TEST_F(TextShapeTest, TypingIsOneEntryThatUndoesTextAndName)
{
    showClip(title);
    const std::string before = liveClip(title).text.text;
    const std::string beforeName = liveClip(title).name;
    focusText();
    textRow().textEditor.selectAll();
    // Counted before the first key, so the whole session should add exactly one.
    const auto entries = undoCount();
    // Forty keys, Return between the two words.
    typeKeys("Interview with the director\nPart one");
    window->text("!!!!!!");
    EXPECT_EQ(liveClip(title).text.text, "Interview with the director\nPart one!!!!!!");
    // The clip is named after the first line of its text; the part after Return stays out of the
    // name.
    EXPECT_EQ(liveClip(title).name, "Interview with the director");
    EXPECT_TRUE(textRow().typingSessionOpen());

    // Focus leaving ends the session: one entry for the whole sentence.
    clickIn(*textRow().fontSize, 50, 10);
    // The click opened the size field for editing. Escape leaves it without a new value, so it
    // adds no entry of its own.
    window->key(pelorin::KeyPress::escapeKey);
    EXPECT_FALSE(textRow().typingSessionOpen());
    EXPECT_EQ(undoCount(), entries + 1);
    EXPECT_EQ(undoNames().back(), "Edit Text");
    // One undo restores both, so the name change belongs to the same entry as the text.
    editor->undo();
    EXPECT_EQ(liveClip(title).text.text, before);
    EXPECT_EQ(liveClip(title).name, beforeName);
}

// Edit > Undo while typing takes back what was typed, kept for redo, and nothing before it.
TEST_F(TextShapeTest, AMenuUndoWhileTypingTakesBackOnlyTheTyping)
{
    showClip(title);
    const std::string before = liveClip(title).text.text;
    focusText();
    textRow().textEditor.selectAll();
    const auto entries = undoCount();
    typeKeys("Hello");
    // The session is still open here, so the typing has not yet become an entry when undo is
    // called.
    ASSERT_TRUE(textRow().typingSessionOpen());
    editor->undo();
    EXPECT_FALSE(editor->liveEditActive);
    EXPECT_EQ(liveClip(title).text.text, before);
    // Undo closed the session and took back its entry, so the count is where it was before typing,
    // and the typed text waits for redo.
    EXPECT_EQ(undoCount(), entries) << "nothing before the typing is undone";
    editor->redo();
    EXPECT_EQ(liveClip(title).text.text, "Hello");
    EXPECT_EQ(undoNames().back(), "Edit Text");
}

TEST_F(TextShapeTest, AnEditElsewhereClosesTheTypingSession)
{
    showClip(title);
    focusText();
    textRow().textEditor.selectAll();
    const auto entries = undoCount();
    typeKeys("Hello");
    // An edit to the other clip has to close the open session first, so that the undo list keeps
    // the order in which things happened.
    editor->perform("Elsewhere", [&](Sequence& s) { s.findClip(shape)->name = "x"; });
    EXPECT_FALSE(textRow().typingSessionOpen());
    typeKeys(" World");
    // The editor kept focus and caret, so the next key opens a second session and continues the
    // same text.
    EXPECT_TRUE(textRow().typingSessionOpen());
    EXPECT_EQ(liveClip(title).text.text, "Hello World");
    // Selecting another clip deletes the row mid-sentence: what was typed must still be one entry.
    select(shape);
    // Draws and lets pending work run, so the panel has dealt with the new selection before the
    // list is read.
    window->frame();
    drain();
    const auto names = undoNames();
    // The undo names run from oldest to newest, so names[entries] is the first one this test
    // added: the typing of "Hello", the edit elsewhere, then the typing of " World".
    ASSERT_EQ(names.size(), entries + 3);
    EXPECT_EQ(names[entries], "Edit Text");
    EXPECT_EQ(names[entries + 1], "Elsewhere");
    EXPECT_EQ(names[entries + 2], "Edit Text");
    EXPECT_FALSE(editor->liveEditActive);
}

TEST_F(TextShapeTest, APauseInTypingEndsTheEntry)
{
    showClip(title);
    focusText();
    textRow().textEditor.selectAll();
    const auto entries = undoCount();
    typeKeys("First");
    // Waits 300 ms longer than the pause that ends a session; the drain then lets the pending
    // timeout be handled.
    std::this_thread::sleep_for(std::chrono::milliseconds(TextRow::typingPauseMs + 300));
    drain();
    EXPECT_FALSE(textRow().typingSessionOpen());
    EXPECT_EQ(undoCount(), entries + 1);
    // Still focused: the next key begins the next entry.
    typeKeys(" second");
    EXPECT_TRUE(textRow().typingSessionOpen());
    pelorin::Component::clearKeyboardFocus();
    EXPECT_EQ(undoCount(), entries + 2);
    // Takes back the second entry alone, which shows that the pause split the typing into two.
    editor->undo();
    EXPECT_EQ(liveClip(title).text.text, "First");
}

TEST_F(TextShapeTest, AFocusedEditorKeepsItsTextThroughAnEditElsewhereUntilFocusLeaves)
{
    showClip(title);
    editor->perform("Set", [&](Sequence& s) { s.findClip(title)->text.text = "Second"; });
    // Without focus the editor follows the clip at once.
    EXPECT_EQ(textRow().textEditor.getText(), "Second");
    focusText();
    // An agent's edit refreshes the rows while the user is in the editor.
    editor->perform("Agent", [&](Sequence& s) { s.findClip(title)->text.text = "Title"; });
    // With focus it keeps what the user sees, while the clip already holds the new text. The two
    // differ until focus leaves.
    EXPECT_EQ(textRow().textEditor.getText(), "Second");
    EXPECT_EQ(liveClip(title).text.text, "Title");
    pelorin::Component::clearKeyboardFocus();
    textRow().refresh();
    // Nothing had been typed, so losing focus did not write "Second" back over the clip's "Title".
    EXPECT_EQ(textRow().textEditor.getText(), "Title");
}

TEST_F(TextShapeTest, FontListAndChoices)
{
    showClip(title);
    TextRow& row = textRow();
    auto names = pelorin::FontCatalogue::instance().getFamilyNames();
    ASSERT_FALSE(names.empty());
    EXPECT_EQ(row.fontNames, names);
    // One item more than there are families, because the default comes first. Item ids start at 1
    // for the default, so family i has id i + 2 and position i + 1.
    ASSERT_EQ(row.fontBox.getNumItems(), int(names.size()) + 1);
    EXPECT_EQ(row.fontBox.getItemText(0), "(Default)");
    for (std::size_t i = 0; i < names.size(); ++i)
        EXPECT_EQ(row.fontBox.getItemText(int(i) + 1), names[i]);

    const auto entries = undoCount();
    // Id 2 is the first family, names[0].
    row.fontBox.setSelectedId(2, pelorin::sendNotificationSync);
    EXPECT_EQ(liveClip(title).text.font, names[0]);
    EXPECT_EQ(undoNames().back(), "Font");
    // Choosing what the clip has already records nothing.
    textRow().fontBox.onChange();
    // The handler compares the choice with the clip before it records an entry.
    EXPECT_EQ(undoCount(), entries + 1);
    textRow().fontBox.setSelectedId(1, pelorin::sendNotificationSync);
    EXPECT_EQ(liveClip(title).text.font, "");
    EXPECT_EQ(undoCount(), entries + 2);

    // A font the catalogue does not know shows the default without changing the clip.
    editor->perform("Odd", [&](Sequence& s) { s.findClip(title)->text.font = "No Such Family"; });
    textRow().refresh();
    // The list falls back to id 1 for display. Refreshing must not send that choice on to the
    // clip, or looking at a title would lose its font.
    EXPECT_EQ(textRow().fontBox.getSelectedId(), 1);
    EXPECT_EQ(liveClip(title).text.font, "No Such Family");
}

TEST_F(TextShapeTest, TogglesRecordEveryClickThatChangesSomething)
{
    showClip(title);
    // The starting state is read rather than assumed, so the test holds whichever way new titles
    // begin.
    const bool bold = liveClip(title).text.bold;
    const auto entries = undoCount();
    clickIn(*textRow().bold, 12, 12);
    EXPECT_EQ(liveClip(title).text.bold, !bold);
    EXPECT_EQ(textRow().bold->highlighted, !bold);
    clickIn(*textRow().bold, 12, 12);
    EXPECT_EQ(liveClip(title).text.bold, bold);
    // The second click restores the first state, yet both are recorded, since each changed the
    // clip.
    ASSERT_EQ(undoCount(), entries + 2);
    EXPECT_EQ(undoNames().back(), "Bold");

    // The clip starts centred: Center on a lit Center changes nothing and records nothing.
    ASSERT_EQ(liveClip(title).text.align, 1);
    ASSERT_TRUE(textRow().center->highlighted);
    clickIn(*textRow().center, 12, 12);
    EXPECT_EQ(undoNames().back(), "Bold");
    EXPECT_EQ(undoCount(), entries + 2);
    struct Case {
        // A pointer to the member rather than to a button, so each step takes the button from the
        // row that exists at that moment.
        IconButton* TextRow::*button;
        int align;
    };
    // From centre the order left, right, centre makes each click a real change.
    for (const Case& c : {Case{&TextRow::alignLeft, 0}, Case{&TextRow::alignRight, 2}, Case{&TextRow::center, 1}}) {
        clickIn(*(textRow().*c.button), 12, 12);
        EXPECT_EQ(liveClip(title).text.align, c.align);
        EXPECT_TRUE((textRow().*c.button)->highlighted);
    }
    // Align Left and Align Right share an icon: only their tooltips tell them apart.
    EXPECT_EQ(textRow().alignLeft->icon, textRow().alignRight->icon);
    EXPECT_NE(textRow().alignLeft->getTooltip(), textRow().alignRight->getTooltip());
}

// Mid-drag the numbers read what the project holds, as the toggles and swatches do; they used to keep their
// values until the drag ended.
TEST_F(TextShapeTest, NumbersTogglesAndSwatchesFollowADragWhileItIsOpen)
{
    showClip(title);
    TextRow& row = textRow();
    // Kept so that the last line can show that 250 differs from the starting size; otherwise the
    // check on the size would prove nothing.
    const auto size = row.fontSize->value;
    editor->beginLiveEdit("Font Size");
    // A drag changes the field's own value as well as the clip, so both are set here.
    row.fontSize->value = 250;
    editor->updateLiveEdit([&](Sequence& s) {
        Clip& c = *s.findClip(title);
        c.text.size = 250;
        c.text.leading = 3;
        c.text.italic = true;
        c.text.strokeColour = 0xFFFF0000;
    });
    // Plants a wrong value in a field that is not being dragged. The refresh must replace 1.5 with
    // the clip's 3 while the live edit is still open.
    row.leading->value = 1.5;
    row.refresh();
    EXPECT_DOUBLE_EQ(row.fontSize->value, 250);
    EXPECT_DOUBLE_EQ(row.leading->value, 3);
    EXPECT_EQ(row.leading->displayText(), "3.00x");
    EXPECT_TRUE(row.italic->highlighted);
    EXPECT_EQ(row.strokeColour->colour, 0xFFFF0000u);
    editor->endLiveEdit();
    row.refresh();
    // Ending the edit keeps the value the drag had stored.
    EXPECT_DOUBLE_EQ(row.leading->value, 3);
    EXPECT_NE(size, 250);
}

TEST_F(TextShapeTest, NumberFieldsStoreClampedValues)
{
    struct Case {
        bool text;
        // Finds the field when called, after the case's clip has been shown. The lambdas in the
        // table capture nothing, so they convert to plain function pointers.
        ValueField* (*field)(TextShapeTest&);
        const char* typed;
        double (*stored)(const Clip&);
        double expected;
        const char* undoName;
    };
    // Three cases go past a limit: size 2 is raised to 4, angle -400 stops at -360 and width 0
    // becomes 1. Stroke 4 and corner 12 are in range and are stored as typed.
    const Case cases[] = {
        {true, [](TextShapeTest& t) { return t.textRow().fontSize; }, "2", [](const Clip& c) { return c.text.size; }, 4, "Font Size"},
        {true, [](TextShapeTest& t) { return t.textRow().strokeWidth; }, "4", [](const Clip& c) { return c.text.stroke; }, 4, "Stroke Width"},
        {true, [](TextShapeTest& t) { return t.textRow().shadowAngle; }, "-400", [](const Clip& c) { return c.text.shadowAngle; }, -360, "Shadow Angle"},
        {false, [](TextShapeTest& t) { return t.shapeRow().shapeWidth; }, "0", [](const Clip& c) { return c.shape.w; }, 1, "Shape Width"},
        {false, [](TextShapeTest& t) { return t.shapeRow().cornerRadius; }, "12", [](const Clip& c) { return c.shape.corner; }, 12, "Corner Radius"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.undoName);
        const std::int32_t id = c.text ? title : shape;
        showClip(id);
        // The clip is shown first because a title has no shape row and a shape no text row.
        typeInto(*c.field(*this), c.typed);
        EXPECT_DOUBLE_EQ(c.stored(liveClip(id)), c.expected);
        EXPECT_EQ(undoNames().back(), c.undoName);
    }
}

TEST_F(TextShapeTest, ColourSwatchesRecordOneEntryPerPickerSession)
{
    showClip(title);
    const auto entries = undoCount();
    pickColours(*textRow().fillColour, {0xFF00FF00, 0xFF0000FF, 0xFFFFFF00});
    pickColours(*textRow().strokeColour, {0xFF110000, 0xFF220000, 0xFFFF0000});
    // The last colour of the session remains; the two before it leave no entries of their own.
    EXPECT_EQ(liveClip(title).text.colour, 0xFFFFFF00u);
    EXPECT_EQ(liveClip(title).text.strokeColour, 0xFFFF0000u);
    const auto names = undoNames();
    // Six reported colours in two sessions make two entries, in the order the pickers were closed.
    ASSERT_EQ(names.size(), entries + 2);
    EXPECT_EQ(names[entries], "Fill Colour");
    EXPECT_EQ(names[entries + 1], "Stroke Colour");
    EXPECT_EQ(textRow().strokeColour->colour, 0xFFFF0000u);

    showClip(shape);
    const auto before = undoCount();
    pickColours(*shapeRow().fillColour, {0xFF102030, 0xFF405060});
    // The shape's fill is stored apart from the title's, though both use the same undo name.
    EXPECT_EQ(liveClip(shape).shape.fill, 0xFF405060u);
    EXPECT_EQ(undoCount(), before + 1);
    EXPECT_EQ(undoNames().back(), "Fill Colour");
}

TEST_F(TextShapeTest, ShapeTypeAndFill)
{
    showClip(shape);
    ShapeRow& row = shapeRow();
    EXPECT_EQ(row.shapeBox.getSelectedId(), 1);
    const auto entries = undoCount();
    // Runs the handler with the selection unchanged, which must not add an entry.
    row.shapeBox.onChange();
    EXPECT_EQ(undoCount(), entries);
    row.shapeBox.setSelectedId(3, pelorin::sendNotificationSync);
    EXPECT_EQ(liveClip(shape).shape.type, ShapeType::ellipse);
    EXPECT_EQ(undoNames().back(), "Shape Type");
    const bool filled = liveClip(shape).shape.filled;
    // Fetched again instead of using the row reference, since the change of type may have replaced
    // the row.
    clickIn(*shapeRow().fill, 12, 12);
    EXPECT_EQ(liveClip(shape).shape.filled, !filled);
    EXPECT_EQ(shapeRow().fill->highlighted, !filled);
    // The change of type and the fill toggle make two; the handler call without a change still
    // counts for none.
    EXPECT_EQ(undoCount(), entries + 2);
}

TEST_F(TextShapeTest, PresetAppliesAndTheListShowsItsPlaceholderAgain)
{
    showClip(title);
    // The list is read again after the preset is applied, so the row has to survive that edit.
    auto& box = rowsOf<AnimationRow>().front()->presetBox;
    box.setSelectedId(5, pelorin::sendNotificationSync);
    EXPECT_EQ(undoNames().back(), "Pop In");
    EXPECT_EQ(box.getSelectedId(), 0);
}

// At the panel's width in the Editing workspace of a 1920-pixel screen every label of the title's and the
// shape's settings stays on one line in both languages, and the widgets beside it stay inside the column.
TEST_F(TextShapeTest, LabelsFitOnOneLineBesideTheirWidgets)
{
    for (const Language language : {Language::english, Language::turkish}) {
        // Set before the clip is selected, so the rows are built and laid out with the labels of
        // that language.
        setLanguage(language);
        for (const std::int32_t id : {title, shape}) {
            select(id);
            show(kEditingWidth, 720);
            std::vector<FormRow*> rows;
            for (FormRow* row : rowsOf<TextRow>())
                rows.push_back(row);
            for (FormRow* row : rowsOf<ShapeRow>())
                rows.push_back(row);
            // A title has only a text row and a shape only a shape row, so one of the two loops
            // adds nothing.
            ASSERT_EQ(rows.size(), 1u);
            const FormRow& row = *rows[0];
            // Labels are measured at size 11, not bold; the widths below hold for that font.
            const pelorin::Font font(11.0f, false);
            for (const FormRow::Line& line : row.lines) {
                const std::string where = std::string(languageCode(language)) + ": " + tr(line.label);
                const float shown = font.getStringWidth(tr(line.label));
                EXPECT_LE(shown, float(row.labelWidth)) << where;
                for (const pelorin::Component* widget : line.widgets) {
                    // The label starts 16 pixels in and needs a gap of 6 after it: a label 70 wide
                    // puts the nearest widget at 92 or further right.
                    EXPECT_GE(float(widget->getX()), 16.0f + shown + 6.0f) << where << ": a gap before the widgets";
                    EXPECT_LE(widget->getX() + widget->getWidth(), panel->controlsWidth()) << where;
                }
            }
            // The animation presets below line up with the widgets above (in Turkish they stood at 96
            // while the form's widgets started at 118).
            ASSERT_EQ(rowsOf<AnimationRow>().size(), 1u);
            const AnimationRow& animation = *rowsOf<AnimationRow>().front();
            // Both rows must arrive at the same widget column, although they are separate row
            // types with labels of different lengths.
            EXPECT_EQ(animation.presetBox.getX(), row.widgetsX()) << languageCode(language);
            EXPECT_GE(float(animation.presetBox.getX()), 16.0f + font.getStringWidth(tr("Animation")) + 6.0f);
        }
    }
    // The language is not part of the fixture, so it is put back for the tests that run
    // afterwards.
    setLanguage(Language::english);
}

} // namespace
} // namespace lirvo::test
