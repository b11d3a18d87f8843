/*
 * Drives a Label through a headless window and counts whom it tells about what. The virtual
 * textWasEdited, a Label::Listener and three callbacks all add to one Counts, which the scenarios
 * compare with an exact expected record. LabelFixture wires these together, with a second
 * focusable component to take the focus away. Some tests let a listener delete the label in
 * mid-call to check that the notifications end there. The plain tests at the end build their own
 * label and check its editor's look, its attachment to an owner and its accessibility role.
 */
#include "pelorin/gui/tests/GuiHarness.h"
#include "pelorin/widgets/Label.h"
#include "pelorin/widgets/TextEditor.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>

using namespace pelorin;
using namespace pelorin::testing;

namespace {

// The expected records are filled by position, so the order of the fields matters: {0, 1, 1, 0, 1,
// 1, 0} is an editor that opened and closed with nothing changed.
struct Counts {
    int changed = 0, shown = 0, hidden = 0, onChange = 0, onShow = 0, onHide = 0, edited = 0;
    // Compares every field, so a call too many fails a scenario just as a missing one does.
    friend bool operator==(const Counts&, const Counts&) = default;
};

// Lets gtest print a mismatch with field names.
std::ostream& operator<<(std::ostream& o, const Counts& c)
{
    return o << "changed " << c.changed << " shown " << c.shown << " hidden " << c.hidden << " onChange " << c.onChange
             << " onShow " << c.onShow << " onHide " << c.onHide << " edited " << c.edited;
}

// textWasEdited has no listener counterpart here, so the test overrides it to see it. The Counts
// is held by reference and must outlive the label.
class CountingLabel : public Label {
public:
    explicit CountingLabel(Counts& c) : Label("name", "old"), counts_(c) {}

protected:
    void textWasEdited() override { ++counts_.edited; }

private:
    Counts& counts_;
};

// Each method counts first and runs its hook afterwards, so the count is right even when the hook
// deletes the label. An empty hook is skipped.
struct CountingListener : Label::Listener {
    Counts& counts;
    std::function<void()> onChanged, onShown, onHidden;
    explicit CountingListener(Counts& c) : counts(c) {}
    void labelTextChanged(Label*) override
    {
        ++counts.changed;
        if (onChanged)
            onChanged();
    }
    void editorShown(Label*, TextEditor&) override
    {
        ++counts.shown;
        if (onShown)
            onShown();
    }
    void editorHidden(Label*, TextEditor&) override
    {
        ++counts.hidden;
        if (onHidden)
            onHidden();
    }
};

class Focusable : public Component {
public:
    Focusable() : Component("other") { setWantsKeyboardFocus(true); }
};

// counts is declared before the label and the listener, which keep references to it. The label
// sits in a unique_ptr so that a test can delete it halfway through.
struct LabelFixture : ::testing::Test {
    Counts counts;
    Component top {"top"};
    std::unique_ptr<CountingLabel> label = std::make_unique<CountingLabel>(counts);
    Focusable other;
    CountingListener listener {counts};
    std::unique_ptr<TestWindow> window;

    void SetUp() override
    {
        label->setBounds(10, 10, 100, 20);
        other.setBounds(10, 50, 100, 20);
        top.addAndMakeVisible(*label);
        top.addAndMakeVisible(other);
        label->addListener(&listener);
        label->onTextChange = [this] { ++counts.onChange; };
        label->onEditorShow = [this] { ++counts.onShow; };
        label->onEditorHide = [this] { ++counts.onHide; };
        window = std::make_unique<TestWindow>(top, 200, 100);
    }
    void TearDown() override
    {
        // The label goes while its listener, the window and its parent still exist; the drain then
        // runs before the window goes.
        label.reset();
        drain();
        window.reset();
    }
};

using LabelEditing = LabelFixture;

struct Scenario {
    const char* name;
    bool lossOfFocusDiscards;
    std::function<void(LabelFixture&)> act;
    const char* text;
    Counts expected;
};

TEST_F(LabelEditing, ThroughThePeer)
{
    // Returns an action that keeps the typed pointer by value; the callers pass string literals,
    // which stay valid.
    const auto typeAndPress = [](const char* typed, int key) {
        return [typed, key](LabelFixture& f) {
            f.window->click(50, 20);
            f.window->text(typed);
            f.window->key(key);
        };
    };
    // (50, 60) lies inside other, which spans 10 to 110 across and 50 to 70 down, so the second
    // click moves the focus there.
    const auto typeAndLeave = [](LabelFixture& f) {
        f.window->click(50, 20);
        f.window->text("new");
        f.window->click(50, 60);
    };
    const Scenario scenarios[] = {
        {"typed and Return", false, typeAndPress("new", KeyPress::returnKey), "new", {1, 1, 1, 1, 1, 1, 1}},
        {"same text and Return", false, typeAndPress("old", KeyPress::returnKey), "old", {0, 1, 1, 0, 1, 1, 0}},
        {"typed and Escape", false, typeAndPress("new", KeyPress::escapeKey), "old", {0, 1, 1, 0, 1, 1, 0}},
        {"focus away commits", false, typeAndLeave, "new", {1, 1, 1, 1, 1, 1, 1}},
        {"focus away discards", true, typeAndLeave, "old", {0, 1, 1, 0, 1, 1, 0}},
        {"set while editing", false,
         [](LabelFixture& f) {
             // The text set from code replaces what was typed: the editor closes and the change is
             // told once, but edited stays 0 since the user's text was not taken.
             f.window->click(50, 20);
             f.window->text("typed");
             f.label->setText("set", sendNotification);
         },
         "set", {1, 1, 1, 1, 1, 1, 0}},
        {"right click", false,
         [](LabelFixture& f) {
             f.window->press(50, 20, 1, ModifierKeys::rightButtonModifier);
             f.window->release(50, 20, 1, ModifierKeys::rightButtonModifier);
         },
         "old", {}},
        {"click ending a drag", false,
         [](LabelFixture& f) {
             // The release is 40 pixels from the press and still inside the label, so it is the
             // drag, not the position, that keeps the editor shut.
             f.window->press(20, 20);
             f.window->peer().handleMouseMove(60, 22, TestWindow::mods(ModifierKeys::leftButtonModifier));
             f.window->release(60, 22);
         },
         "old", {}},
    };
    for (const Scenario& s : scenarios) {
        // The old text goes in silently, and counts is cleared after it, so nothing from the
        // previous scenario shows in the next.
        label->setText("old", dontSendNotification);
        label->setEditable(true, false, s.lossOfFocusDiscards);
        counts = {};
        s.act(*this);
        EXPECT_FALSE(label->isBeingEdited()) << s.name;
        EXPECT_EQ(label->getText(), s.text) << s.name;
        EXPECT_EQ(label->getTextValue().getValue().toString(), s.text) << s.name;
        EXPECT_EQ(counts, s.expected) << s.name;
        // Leaves the focus away from the label, so the next click starts from the same state.
        other.grabKeyboardFocus();
    }
}

TEST_F(LabelEditing, TheEditorOpensWithEverythingSelected)
{
    label->setEditable(true);
    window->click(50, 20);
    TextEditor* editor = label->getCurrentTextEditor();
    ASSERT_NE(editor, nullptr);
    EXPECT_TRUE(editor->hasFocus());
    EXPECT_EQ(editor->getSelectedText(), "old");
    EXPECT_EQ(label->getText(true), "old");
    // With everything selected, one typed letter replaces the whole text. The label's own text
    // stays "old" until the editor is committed.
    window->text("x");
    EXPECT_EQ(label->getText(true), "x") << "the editor's text while asked for";
    EXPECT_EQ(label->getText(false), "old");
    label->hideEditor(true);
}

TEST_F(LabelEditing, SettingTheShownTextTellsNobodyAndRepaintsNothing)
{
    // Painting a frame first empties the dirty region, so what is found later comes from setText
    // alone.
    window->frame();
    label->setText("old", sendNotification);
    EXPECT_TRUE(window->peer().getDirtyRegion().isEmpty());
    EXPECT_EQ(counts, Counts {});
    label->setText("new", dontSendNotification);
    EXPECT_FALSE(window->peer().getDirtyRegion().isEmpty());
    EXPECT_EQ(counts, Counts {});
}

TEST_F(LabelEditing, ASharedValueChangedElsewhereTellsTheLabel)
{
    // Shares its source with the label's value, so a change made here has to reach the label and
    // be told like any other.
    Value elsewhere(label->getTextValue());
    elsewhere.setValue(Var("from elsewhere"));
    EXPECT_EQ(label->getText(), "from elsewhere");
    EXPECT_EQ(counts.changed, 1);
    EXPECT_EQ(counts.onChange, 1);
    label->setText("ours", sendNotification);
    EXPECT_EQ(elsewhere.getValue().toString(), "ours");
    EXPECT_EQ(counts.changed, 2) << "our own change is told once, not again through the value";
}

// Listeners that delete the label: the walks end there and touch nothing of it.
TEST_F(LabelEditing, AListenerDeletingTheLabelEndsEveryWalk)
{
    // The second listener has its own counter, so a walk that went on after the deletion would
    // show up as a number other than 0.
    Counts later;
    CountingListener second(later);
    label->addListener(&second);
    listener.onChanged = [this] { label.reset(); };
    label->setText("new", sendNotification);
    EXPECT_EQ(label, nullptr);
    EXPECT_EQ(later.changed, 0);
    EXPECT_EQ(counts.onChange, 0);

    // The callbacks set in SetUp went with the first label, so the one under test is set again.
    label = std::make_unique<CountingLabel>(counts);
    top.addAndMakeVisible(*label);
    label->setBounds(10, 10, 100, 20);
    label->addListener(&listener);
    label->addListener(&second);
    label->onEditorShow = [this] { ++counts.onShow; };
    counts = {};
    listener.onChanged = nullptr;
    listener.onShown = [this] { label.reset(); };
    label->setEditable(true);
    label->showEditor(); // ASan: the editor-shown walk must see the label go
    EXPECT_EQ(label, nullptr);
    EXPECT_EQ(counts.shown, 1);
    EXPECT_EQ(later.shown, 0);
    EXPECT_EQ(counts.onShow, 0);

    // Hidden by a new text: the label goes in the editor-hidden walk, before the text is applied.
    label = std::make_unique<CountingLabel>(counts);
    top.addAndMakeVisible(*label);
    label->addListener(&listener);
    label->addListener(&second);
    listener.onShown = nullptr;
    listener.onHidden = [this] { label.reset(); };
    label->showEditor();
    counts = {};
    // The open editor is closed before the new text is applied, so the deletion happens in the
    // hidden walk and changed stays 0.
    label->setText("never applied", sendNotification);
    EXPECT_EQ(label, nullptr);
    EXPECT_EQ(counts.hidden, 1);
    EXPECT_EQ(later.hidden, 0);
    EXPECT_EQ(counts.changed, 0);
}

struct EditorLookCase {
    int height;
    int topIndent;
};

// The expected top indents match half the height the font leaves, rounded: (20 - 14) / 2 = 3 and
// (30 - 14.5) / 2 = 7.75, so 8. At height 0 the result would be negative, and 0 is expected.
TEST(LabelEditor, FontIndentsAndColoursFollowTheLabel)
{
    const EditorLookCase cases[] = {{0, 0}, {10, 0}, {20, 3}, {30, 8}};
    for (const EditorLookCase& c : cases) {
        Component top("top");
        Label label("name", "text");
        label.setBounds(0, 0, 80, c.height);
        label.setColour(Label::backgroundWhenEditingColourId, Colour(0xFF010203));
        label.setColour(Label::textWhenEditingColourId, Colour(0xFF040506));
        label.setColour(Label::outlineWhenEditingColourId, Colour(0xFF070809));
        label.setEditable(false, true);
        top.addAndMakeVisible(label);
        TestWindow window(top, 100, 40);
        label.showEditor();
        TextEditor* e = label.getCurrentTextEditor();
        ASSERT_NE(e, nullptr);
        // The look-and-feel's label font: 0.7 × height, between 9 and 14.5; 14 for no height.
        const float expectedFont = c.height == 0 ? 14.0f : c.height == 10 ? 9.0f : c.height == 20 ? 14.0f : 14.5f;
        EXPECT_FLOAT_EQ(e->getFont().getHeight(), expectedFont);
        EXPECT_EQ(e->getLeftIndent(), 5);
        EXPECT_EQ(e->getTopIndent(), c.topIndent) << "height " << c.height;
        EXPECT_EQ(e->getBorder(), (std::array<int, 4> {0, 0, 0, 0}));
        EXPECT_EQ(e->getBounds(), (Rectangle<int> {0, 0, 80, c.height}));
        EXPECT_EQ(e->findColour(TextEditor::ColourIds::background).getARGB(), 0xFF010203u);
        EXPECT_EQ(e->findColour(TextEditor::ColourIds::text).getARGB(), 0xFF040506u);
        EXPECT_EQ(e->findColour(TextEditor::ColourIds::outline).getARGB(), 0xFF070809u);
        // The editor's outline with focus takes the label's one editing outline colour too.
        EXPECT_EQ(e->findColour(TextEditor::ColourIds::focusedOutline).getARGB(), 0xFF070809u);
        EXPECT_EQ(e->getName(), "name");
        label.hideEditor(true);
    }
}

// On the left, the label ends where the owner begins and is as wide as its text needs, cut to the
// room there is: 40 for an owner at x 40. Its height is 18 or the owner's if smaller, so 10 later
// on. Above, it takes the owner's width and sits at 30 - 18 = 12.
TEST(LabelAttachment, BesideOrAboveTheOwnerFollowingIt)
{
    Component parent("parent");
    Component owner("owner");
    Label label("l", "Some text that needs width");
    owner.setBounds(40, 30, 100, 30);
    parent.addAndMakeVisible(owner);
    parent.addAndMakeVisible(label);
    label.attachToComponent(&owner, true);
    EXPECT_EQ(label.getBounds(), (Rectangle<int> {0, 30, 40, 18})) << "no wider than the room left of the owner";
    owner.setBounds(200, 30, 100, 10);
    const int width = int(std::ceil(Font(14.0f, Font::plain).getStringWidth("Some text that needs width"))) + 10;
    EXPECT_EQ(label.getBounds(), (Rectangle<int> {200 - width, 30, width, 10}));
    label.attachToComponent(&owner, false);
    EXPECT_EQ(label.getBounds(), (Rectangle<int> {200, 12, 100, 18}));
    label.attachToComponent(nullptr, false);
    owner.setBounds(0, 0, 10, 10);
    EXPECT_EQ(label.getBounds(), (Rectangle<int> {200, 12, 100, 18})) << "detached: stays";
}

TEST(LabelAccessibility, RoleFollowsEditability)
{
    // The handler is asked for again after setEditable, since the test expects the role to match
    // the label's state at creation.
    Label label("l", "value text");
    EXPECT_EQ(label.createAccessibilityHandler()->getRole(), Label::staticTextRole);
    label.setEditable(true);
    const auto handler = label.createAccessibilityHandler();
    EXPECT_EQ(handler->getRole(), Label::editableRole);
    EXPECT_EQ(handler->getValue(), "value text");
    EXPECT_TRUE(label.getWantsKeyboardFocus());
    EXPECT_EQ(label.getFocusContainerKind(), Label::editableFocusContainer);
}

} // namespace
