// A new user's first colour pick: a colour button opens the selector with hex field, alpha and colour
// space in a call-out; typing, Return, Escape and a click outside, all through the window's input.

#include "pelorin/gui/KeyPress.h"
#include "pelorin/gui/ModalComponentManager.h"
#include "pelorin/gui/tests/GuiHarness.h"
#include "pelorin/widgets/Button.h"
#include "pelorin/widgets/CallOutBox.h"
#include "pelorin/widgets/ColourSelector.h"
#include "pelorin/widgets/TextEditor.h"
#include "WidgetTestSupport.h"
#include "testsupport/GoldenImage.h"

#include <gtest/gtest.h>

#include <cstdlib>

using namespace pelorin;
using namespace pelorin::testing;

namespace {

// Flags for the selector that the button's click handler builds; preview and swatches stay off.
constexpr int pickerFlags = ColourSelector::showHexText | ColourSelector::showAlpha | ColourSelector::showColourSpace;

struct ColourPicking : ::testing::Test {
    Tile top {"top", Colour(0xFF1B1D22)};
    TextButton colourButton {"Colour"};
    std::unique_ptr<TestWindow> window;
    std::vector<std::uint32_t> reported;
    int closed = 0;
    // Outlives the call-out: a click builds a new selector, and this hands it the colour last
    // reported.
    Colour chosen {0xFF808080};
    // Goes null once the box is deleted, which the end of the test relies on; a plain pointer
    // would dangle there.
    Component::SafePointer box;

    void SetUp() override
    {
        top.addAndMakeVisible(colourButton);
        colourButton.setBounds({20, 20, 80, 24});
        colourButton.onClick = [this] {
            auto selector = std::make_unique<ColourSelector>(pickerFlags, 6, 6);
            selector->setSize(240, 260);
            // Passing 0 sets the colour without a report, and the callback is attached afterwards,
            // so reported holds just what the input caused.
            selector->setCurrentColour(chosen, 0);
            selector->onColourChanged = [this](Colour c) {
                reported.push_back(c.getARGB());
                chosen = c;
            };
            box = CallOutBox::launchForComponent(std::move(selector), colourButton, [this] { ++closed; });
        };
        window = std::make_unique<TestWindow>(top, 600, 400);
    }
    void TearDown() override
    {
        // An open call-out ends first, while the window, the button and the counter that its
        // callback writes to still exist.
        endAllModalStates();
        window.reset();
        Component::clearKeyboardFocus();
    }
    ColourSelector& selector() const
    {
        // Nothing is checked here: call this only while the box exists. The cast holds because
        // onClick puts a ColourSelector in it.
        return *static_cast<ColourSelector*>(box.as<CallOutBox>()->getContent());
    }
    Point<float> centreOf(Component& c) const
    {
        const Rectangle<int> r = top.getLocalArea(&c, c.getLocalBounds());
        return {float(r.x + r.width / 2), float(r.y + r.height / 2)};
    }
};

TEST_F(ColourPicking, TypingReturnEscapeAndAClickOutside)
{
    // The button covers x 20 to 100 and y 20 to 44, so this hits its centre.
    window->click(60, 32);
    ASSERT_NE(box.getComponent(), nullptr) << "the button opened the call-out";
    TextEditor& field = *selector().getHexEditor();
    EXPECT_EQ(field.getText(), "#808080");

    window->frame();
    const Rectangle<int> b = box->getBounds();
    Image shot(Image::ARGB, b.width, b.height);
    // Cuts the box out of the painted frame, so the golden image covers the box and not the rest
    // of the window.
    for (int y = 0; y < b.height; ++y)
        for (int x = 0; x < b.width; ++x)
            shot.setPixelAt(x, y, window->image().getPixelAt(b.x + x, b.y + y));
    EXPECT_EQ(lirvo::testing::compareWithGolden(shot, "../gui/colour-callout"), "");

    const Point<float> f = centreOf(field);
    window->click(f.x, f.y); // the click puts the caret where it lands, after the text
    ASSERT_TRUE(field.hasFocus());
    // Selecting the whole text makes the typing below replace it; at the caret it would be added
    // to the old text.
    window->key('A', ModifierKeys::ctrlModifier | ModifierKeys::commandModifier);
    window->text("#3366CC");
    window->key(KeyPress::returnKey);
    EXPECT_EQ(reported, std::vector<std::uint32_t> {0xFF3366CC}) << "reported once";
    EXPECT_EQ(closed, 0);

    window->key('A', ModifierKeys::ctrlModifier | ModifierKeys::commandModifier);
    window->text("zz");
    window->key(KeyPress::escapeKey);
    EXPECT_EQ(field.getText(), "#3366CC") << "Escape in the field restores the colour";

    // No Return follows, so this colour is still uncommitted when the click lands outside.
    window->key('A', ModifierKeys::ctrlModifier | ModifierKeys::commandModifier);
    window->text("#00FF00");
    window->click(500, 380);
    EXPECT_EQ(closed, 1) << "a click outside closes the box";
    // The close callback has already run, but the box is expected to be gone only after the queued
    // messages are handled.
    drain();
    EXPECT_EQ(box.getComponent(), nullptr) << "deleted by the modal manager";
    // Leaving the field commits what was typed, like Return.
    EXPECT_EQ(reported, (std::vector<std::uint32_t> {0xFF3366CC, 0xFF00FF00}));
    window->frame(); // painting after the box has gone touches nothing of it
}

} // namespace
