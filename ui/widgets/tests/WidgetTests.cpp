/*
 * Drives the small input widgets with simulated mouse and key events and checks the callbacks they
 * make, the state they end in and the pixels they paint. Stage puts one widget in a test window,
 * and the stages derived from it connect callbacks that log or count, so a test can compare a
 * whole gesture with the expected list. Positions are window coordinates, with the widget at (20,
 * 20). The last tests compare painted widget states and drag images with stored pictures.
 */
#include "ui/widgets/DragImage.h"
#include "ui/widgets/FlatButton.h"
#include "ui/widgets/IconButton.h"
#include "ui/widgets/TimecodeField.h"
#include "ui/widgets/ValueField.h"

#include "pelorin/gui/tests/GuiHarness.h"
#include "testsupport/CommaLocale.h"
#include "testsupport/GoldenImage.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>

namespace lirvo {
namespace {

using pelorin::Colour;
using pelorin::Component;
using pelorin::Image;
using pelorin::KeyPress;
using pelorin::ModifierKeys;
using pelorin::testing::TestWindow;

[[maybe_unused]] const bool ownTextRasteriser = [] {
    ::setenv("PELORIN_OWN_TEXT_RASTERISER", "1", 1);
    return true;
}();

// ctrl sets both the Ctrl and the command bit, so a widget that looks at either one sees the key
// held.
constexpr int shift = ModifierKeys::shiftModifier, ctrl = ModifierKeys::ctrlModifier | ModifierKeys::commandModifier;
constexpr int leftButton = ModifierKeys::leftButtonModifier;

// The panel background the widgets sit on.
struct Backdrop : Component {
    void paint(pelorin::Graphics& g) override { g.fillAll(Colour(0xFF1E1E1E)); }
};

// One widget at (20, 20) in a window, with a second focusable component to click away to, and the
// callbacks it made, in order.
template <typename Widget>
struct Stage {
    // Members are destroyed in reverse order, so the window goes before the top component it was
    // given.
    Backdrop top;
    std::unique_ptr<Widget> widget;
    Backdrop elsewhere;
    std::unique_ptr<TestWindow> window;
    std::vector<std::string> heard;

    template <typename... Args>
    explicit Stage(int width, int height, Args&&... args) : widget(std::make_unique<Widget>(std::forward<Args>(args)...))
    {
        top.addAndMakeVisible(*widget);
        widget->setBounds({20, 20, width, height});
        // Without this a click at (50, 170) would have no component to move the focus to.
        elsewhere.setWantsKeyboardFocus(true);
        top.addAndMakeVisible(elsewhere);
        elsewhere.setBounds({0, 150, 100, 40});
        window = std::make_unique<TestWindow>(top, 300, 200);
    }
    ~Stage()
    {
        // The widget goes first, while the window and the log still exist; draining then runs
        // whatever it left queued, so a late call shows up inside this test.
        widget.reset();
        pelorin::testing::drain();
    }

    // Presses at fromX and makes one move to toX. The button stays down, so a test goes on with
    // dragOn or ends with the window's release. The default y of 30 lies inside the widgets, which
    // start at y 20.
    void drag(float fromX, float toX, int flags = 0, float y = 30)
    {
        window->press(fromX, y, 0, flags);
        // A move event does not remember the press, so the left button is added to its modifiers.
        window->peer().handleMouseMove(toX, y, TestWindow::mods(flags | leftButton));
    }
    void dragOn(float toX, int flags = 0, float y = 30)
    {
        window->peer().handleMouseMove(toX, y, TestWindow::mods(flags | leftButton));
    }
    void click(float x = 30, float y = 30) { window->click(x, y); }
    bool pressKey(int code) { return window->key(code); }
};

struct ValueStage : Stage<ValueField> {
    explicit ValueStage(int width = 90) : Stage(width, 20)
    {
        widget->onDragStart = [this] { heard.push_back("start"); };
        widget->onDragEnd = [this] { heard.push_back("end"); };
        widget->onChange = [this](double v) { heard.push_back(fmt::format("change {}", v)); };
    }
    // Clicks the field, types into its editor and presses Return.
    void type(const std::string& text)
    {
        click();
        // A failing ASSERT in a helper leaves just the helper, not the test that called it.
        ASSERT_TRUE(widget->isEditing());
        widget->getEditor()->setText(text, false);
        // Return goes to the focused component, so the editor must have the focus for the text to
        // be committed.
        ASSERT_EQ(Component::getCurrentlyFocusedComponent(), widget->getEditor());
        pressKey(KeyPress::returnKey);
    }
};

using Log = std::vector<std::string>;

TEST(ValueFieldText, roundsIntegersInDoubleAndShowsTheSuffix)
{
    struct Case {
        double value;
        int decimals;
        double offset;
        std::string suffix, shown;
    };
    // Halves round away from zero, -0.4 shows no minus sign, and the offset is added before
    // formatting: 4 + 1 with one decimal gives 5.0%.
    const Case cases[] {
        {2.5, 0, 0, "", "3"},
        {-2.5, 0, 0, "", "-3"},
        {-0.4, 0, 0, "", "0"},
        {12.345, 2, 0, " dB", "12.35 dB"}, // the double nearest 12.345 lies above it
        {4, 1, 1, "%", "5.0%"},
        {std::numeric_limits<double>::quiet_NaN(), 0, 0, "", "nan"},
    };
    for (const Case& c : cases) {
        ValueField field;
        field.value = c.value;
        field.decimals = c.decimals;
        field.displayOffset = c.offset;
        field.setSuffix(c.suffix);
        EXPECT_EQ(field.displayText(), c.shown) << c.value;
    }
    // Beyond the integer range a conversion to an integer would be undefined.
    for (double huge : {1e300, -1e300}) {
        ValueField field;
        field.value = huge;
        field.decimals = 0;
        const std::string shown = field.displayText();
        // 1e300 written out has 301 digits, and the minus sign adds one more.
        EXPECT_EQ(shown.size(), huge > 0 ? 301u : 302u);
        EXPECT_EQ(shown.substr(0, huge > 0 ? 2 : 3), huge > 0 ? "10" : "-10");
    }
}

TEST(ValueFieldDrag, movesByPixelsTimesStepWithModifiers)
{
    struct Case {
        float dx;
        int flags;
        double step, delta;
        Log heard;
    };
    // The change is the pixel distance cut to a whole number, times the step, times 10 with Shift
    // or 0.1 with Ctrl. Shift wins when both are held: 3 x 0.5 x 10 = 15. One pixel is still a
    // click; two begin a drag.
    const Case cases[] {
        {1, 0, 1, 0, {}},
        {2, 0, 1, 2, {"start", "change 102"}},
        {-2.9f, 0, 1, -2, {"start", "change 98"}}, // truncated, not rounded
        {3, shift | ctrl, 0.5, 15, {"start", "change 115"}},
        {3, shift, 1, 30, {"start", "change 130"}},
        {10, ctrl, 1, 1, {"start", "change 101"}},
    };
    for (const Case& c : cases) {
        ValueStage stage;
        stage.widget->value = 100;
        stage.widget->step = c.step;
        stage.drag(40, 40 + c.dx, c.flags);
        EXPECT_NEAR(stage.widget->value, 100 + c.delta, 1e-9) << c.dx;
        EXPECT_EQ(stage.heard, c.heard) << c.dx;
        stage.window->release(40 + c.dx, 30, 0, c.flags);
        // Read after the release, because that is when a press without a drag opens the editor.
        EXPECT_EQ(stage.widget->isEditing(), c.heard.empty()) << "only a press that never dragged types";
        if (!c.heard.empty()) {
            EXPECT_EQ(stage.heard.back(), "end");
        }
    }
}

TEST(ValueFieldDrag, stopsAtTheMaximumAndStaysQuietThere)
{
    ValueStage stage;
    stage.widget->maximum = 5;
    // Four pixels give 4, and the next move would give 20 but is held at 5. The third move changes
    // nothing and so makes no callback.
    stage.drag(40, 44);
    stage.dragOn(60);
    stage.dragOn(80);
    EXPECT_EQ(stage.widget->value, 5);
    stage.window->release(80, 30);
    EXPECT_EQ(stage.heard, (Log {"start", "change 4", "change 5", "end"}));
}

TEST(ValueFieldTyping, readsTheLeadingDecimalNumberOnly)
{
    struct Case {
        std::string typed;
        double offset;
        Log heard;
    };
    // Leading spaces, a sign and an exponent are read, and the text after the number is ignored.
    // The display offset is taken off again, so typing 5 with an offset of 1 gives 4. Infinite,
    // overflowing, hexadecimal and number-less texts make no callback, not even start and end.
    const Case cases[] {
        {"12abc", 0, {"start", "change 12", "end"}},
        {"  -7.5e1 px", 0, {"start", "change -75", "end"}},
        {"+3", 0, {"start", "change 3", "end"}},
        {"5", 1, {"start", "change 4", "end"}},
        {"1e12", 0, {"start", "change 1000000000", "end"}}, // clamped to the maximum
        {"0", 0, {"start", "change 0", "end"}},             // unchanged still commits, framed once
        {"abc", 0, {}},
        {"", 0, {}},
        {"nan", 0, {}},
        {"inf", 0, {}},
        {"-infinity", 0, {}},
        {"1e999", 0, {}},
        {"0x1p4", 0, {}},
        {".", 0, {}},
    };
    for (const Case& c : cases) {
        ValueStage stage;
        stage.widget->displayOffset = c.offset;
        stage.type(c.typed);
        EXPECT_EQ(stage.heard, c.heard) << '"' << c.typed << '"';
        // The editor closes after rejected text too, and the value stays as it was.
        EXPECT_FALSE(stage.widget->isEditing());
        if (c.heard.empty()) {
            EXPECT_EQ(stage.widget->value, 0);
        }
    }
}

TEST(ValueFieldTyping, readsThePointUnderATurkishLocale)
{
    testing::CommaLocale turkish("tr_TR");
    if (!turkish.active())
        GTEST_SKIP() << "no Turkish locale can be made here";
    ValueStage stage;
    // Turkish writes a decimal comma, so number reading that followed the locale would stop at the
    // point and give 12.
    stage.type("12.5");
    EXPECT_EQ(stage.widget->value, 12.5);
    EXPECT_EQ(stage.widget->displayText(), "12.5");
}

TEST(ValueFieldTyping, editorIsAtLeastSeventyPixelsWideAndHoldsTheNumberWithoutSuffix)
{
    // The field is 50 px wide, narrower than the least width of its editor.
    ValueStage stage(50);
    stage.widget->value = 4;
    stage.widget->displayOffset = 1;
    stage.widget->suffix = " px";
    stage.click();
    ASSERT_TRUE(stage.widget->isEditing());
    EXPECT_EQ(stage.widget->getEditor()->getWidth(), 70);
    // The editor starts from the shown number, 4 + 1 with its decimals, and leaves out the suffix.
    EXPECT_EQ(stage.widget->getEditor()->getText(), "5.0");
}

TEST(ValueFieldTyping, escapeKeepsFocusLossCommitsAndReturnCommitsOnce)
{
    {
        ValueStage stage;
        stage.click();
        stage.widget->getEditor()->setText("9", false);
        // Escape closes the editor without any callback, although the text had been changed.
        stage.pressKey(KeyPress::escapeKey);
        EXPECT_FALSE(stage.widget->isEditing());
        EXPECT_EQ(stage.widget->value, 0);
        EXPECT_TRUE(stage.heard.empty());
    }
    {
        ValueStage stage;
        stage.click();
        stage.widget->getEditor()->setText("9", false);
        stage.click(50, 170); // the other component takes the focus
        EXPECT_EQ(stage.widget->value, 9);
        EXPECT_EQ(stage.heard, (Log {"start", "change 9", "end"}));
    }
    {
        ValueStage stage;
        // Return has committed and closed the editor by the time the click moves the focus, so the
        // focus loss must not commit a second time.
        stage.type("9");
        stage.click(50, 170);
        // Lets queued work run before the log is compared, so a delayed second commit would be
        // seen.
        pelorin::testing::drain();
        EXPECT_EQ(stage.heard, (Log {"start", "change 9", "end"}));
    }
}

// An owner may drop the field from any of its callbacks: the rest of the gesture is skipped, and nothing
// touches the freed field (the sanitiser build checks).
TEST(ValueFieldLifetime, ownerDeletesTheFieldFromItsCallbacks)
{
    for (const std::string when : {"change", "end", "commit change", "commit end", "commit start"}) {
        ValueStage stage;
        // Resetting the pointer deletes the field while it is still inside the callback.
        const auto drop = [&stage] { stage.widget.reset(); };
        if (when == "change" || when == "commit change")
            stage.widget->onChange = [drop](double) { drop(); };
        else if (when == "end" || when == "commit end")
            stage.widget->onDragEnd = drop;
        else
            stage.widget->onDragStart = drop;
        if (when.starts_with("commit")) {
            stage.type("3");
        } else {
            stage.drag(40, 50);
            // In the change case the field is already gone after the move; in the end case the
            // release makes the callback that drops it.
            if (stage.widget)
                stage.window->release(50, 30);
        }
        // Runs what the deleted field may have left in the queue, where a late use of it would
        // show.
        pelorin::testing::drain();
        EXPECT_EQ(stage.widget, nullptr) << when;
    }
}

struct TimecodeStage : Stage<TimecodeField> {
    explicit TimecodeStage(float fontHeight = 14) : Stage(120, 22, fontHeight)
    {
        widget->onChange = [this](std::int64_t f) { heard.push_back(std::to_string(f)); };
    }
};

TEST(TimecodeFieldDrag, asksForAFramePerTwoPixelsNeverBelowZero)
{
    struct Case {
        std::int64_t from;
        std::vector<float> moves;
        Log asked;
    };
    // Two pixels are still a click and three begin the drag. The distance is halved and cut: from
    // frame 10, moves of 3, 5 and 9 px ask for 11, 12 and 14. From frame 3, -10 px would reach -2
    // and is held at 0. Near the largest 64-bit value the sum is held at the top instead of
    // overflowing.
    const Case cases[] {
        {3, {-10}, {"0"}},
        {10, {2}, {}},
        {10, {3, 5, 9}, {"11", "12", "14"}}, // every event asks once the drag has begun
        {10, {-3}, {"9"}},                   // -3 / 2 truncates toward zero
        {INT64_MAX - 1, {4, 8}, {std::to_string(INT64_MAX), std::to_string(INT64_MAX)}}, // held at the top
    };
    for (const Case& c : cases) {
        TimecodeStage stage;
        stage.widget->setFrame(c.from, 30);
        stage.window->press(40, 30);
        for (float dx : c.moves)
            stage.dragOn(40 + dx);
        stage.window->release(40 + c.moves.back(), 30);
        EXPECT_EQ(stage.heard, c.asked) << c.from;
        // The field just asks through onChange. As this owner ignores the request, each move is
        // still counted from the unchanged frame.
        EXPECT_EQ(stage.widget->getFrame(), c.from) << "the owner moves the frame, not the field";
        EXPECT_EQ(stage.widget->isEditing(), c.asked.empty());
    }
}

TEST(TimecodeFieldTyping, readsTimecodeAtTheFieldsRate)
{
    struct Case {
        std::string typed;
        Log asked;
    };
    // At 30 frames a second 1:02:03:04 is 3723 s x 30 + 4 = 111694. Plain digits are read in pairs
    // from the right, so 1020304 gives the same frame. Empty text, words and too many digits ask
    // for nothing.
    const Case cases[] {
        {"1:02:03:04", {"111694"}},
        {"1020304", {"111694"}},
        {"", {}},
        {"abc", {}},
        {"12345678901234567890", {}},
    };
    for (const Case& c : cases) {
        TimecodeStage stage;
        stage.click();
        ASSERT_TRUE(stage.widget->isEditing());
        EXPECT_EQ(stage.widget->getEditor()->getText(), "00:00:00:00");
        // Unlike the value field's editor, this one takes exactly the field's own area.
        EXPECT_EQ(stage.widget->getEditor()->getBounds(), stage.widget->getLocalBounds());
        stage.widget->getEditor()->setText(c.typed, false);
        stage.pressKey(KeyPress::returnKey);
        EXPECT_EQ(stage.heard, c.asked) << c.typed;
        EXPECT_FALSE(stage.widget->isEditing());
    }
    TimecodeStage stage;
    stage.click();
    stage.widget->getEditor()->setText("5", false);
    stage.pressKey(KeyPress::escapeKey);
    // Moves the focus away after Escape, to show that the discarded text is not applied by the
    // focus loss either.
    stage.click(50, 170);
    EXPECT_TRUE(stage.heard.empty()) << "Escape discards";
}

TEST(TimecodeFieldTyping, focusLossApplies)
{
    TimecodeStage stage;
    stage.click();
    stage.widget->getEditor()->setText("2:00", false);
    stage.click(50, 170);
    // Two seconds and no frames at 30 frames a second.
    EXPECT_EQ(stage.heard, (Log {"60"}));
    EXPECT_FALSE(stage.widget->isEditing());
}

// A flat button takes no focus, so clicking one (a dialog's "Apply", say) leaves an open editor typing.
TEST(FlatButtonBehaviour, clickingKeepsTheFocusWhereItWas)
{
    ValueStage stage;
    int clicks = 0;
    // Declared after the stage, so it is destroyed first, while the component it was added to
    // still exists.
    FlatButton apply("Apply", [&clicks] { ++clicks; }, true);
    stage.top.addAndMakeVisible(apply);
    apply.setBounds({150, 20, 80, 24});
    stage.click();
    ASSERT_TRUE(stage.widget->isEditing());
    stage.click(180, 30);
    EXPECT_EQ(clicks, 1);
    EXPECT_TRUE(stage.widget->isEditing());
    EXPECT_EQ(pelorin::Component::getCurrentlyFocusedComponent(), stage.widget->getEditor());
    // The click on the button must not have committed the open text either.
    EXPECT_TRUE(stage.heard.empty());
    apply.setText("Applied");
    EXPECT_EQ(apply.text, "Applied");
}

TEST(TimecodeFieldFrame, setFrameRepaintsOnlyOnAChange)
{
    TimecodeStage stage;
    // Paints the new window first; otherwise the area still to be painted since its creation would
    // hide the result of the next check.
    stage.window->frame();
    stage.widget->setFrame(0, 30);
    EXPECT_TRUE(stage.window->peer().takeDirtyRegion().isEmpty());
    // The frame number is the same, but a new rate counts as a change too.
    stage.widget->setFrame(0, 25);
    EXPECT_FALSE(stage.window->peer().takeDirtyRegion().isEmpty());
    EXPECT_EQ(stage.widget->getFps(), 25);
}

struct IconStage : Stage<IconButton> {
    int clicks = 0;
    // The callback counts in this object, so it is set in the body instead of being passed to the
    // base.
    IconStage() : Stage(24, 24, theme::pause, "Pause", nullptr)
    {
        widget->onClick = [this] { ++clicks; };
    }
    // The colour at the middle of the pause icon's left bar.
    Colour iconColour()
    {
        // Paints first, so that the pixel shows the present state; (9, 12) is the offset inside
        // the widget.
        window->frame();
        return window->image().getPixelAt(20 + 9, 20 + 12);
    }
};

TEST(IconButtonBehaviour, colourClickAndNoCallback)
{
    {
        IconStage stage;
        EXPECT_EQ(stage.iconColour().getARGB(), 0xFFC8C8C8u);
        stage.window->move(32, 32);
        EXPECT_EQ(stage.iconColour().getARGB(), 0xFFF0F0F0u);
        stage.widget->active = true;
        // active is a plain field, and setting it does not repaint by itself.
        stage.widget->repaint();
        EXPECT_EQ(stage.iconColour().getARGB(), stage.widget->activeColour.getARGB()) << "lit wins over hover";
        EXPECT_TRUE(stage.widget->highlighted);
    }
    {
        IconStage stage;
        stage.window->press(30, 30);
        // Leaves the button with the mouse held down, since a click counts only if the release is
        // inside as well.
        stage.window->peer().handleMouseMove(100, 100, TestWindow::mods(leftButton));
        stage.window->release(100, 100);
        EXPECT_EQ(stage.clicks, 0) << "released outside";
        stage.click(30, 30);
        EXPECT_EQ(stage.clicks, 1);
        EXPECT_EQ(stage.widget->getTooltip(), "Pause");
    }
    {
        IconStage stage;
        stage.widget->onClick = nullptr;
        // There is nothing to compare here: clicking a button without a callback just has to
        // return normally.
        stage.click(30, 30);
        FlatButton flat("Plain", nullptr);
        stage.top.addAndMakeVisible(flat);
        flat.setBounds({100, 20, 80, 24});
        stage.click(120, 30);
    }
}

// Each widget state painted on the panel background, side by side in one picture.
TEST(WidgetPictures, statesMatchTheirGoldens)
{
    Image sheet(Image::ARGB, 4 * 100, 4 * 40);
    pelorin::Graphics sheetGraphics(sheet);
    sheetGraphics.fillAll(Colour(0xFF1E1E1E));
    int slot = 0;
    // Copies the widget with a 4 px margin around it to the next slot, counted four to a row: slot
    // 5 starts at x 100, y 40. Slots follow the order of the calls, so a state inserted in between
    // shifts the later ones and needs a new golden.
    const auto place = [&](TestWindow& window, int x, int y, int w, int h) {
        window.frame();
        const int sx = slot % 4 * 100, sy = slot / 4 * 40;
        sheetGraphics.drawImage(window.image(), {float(sx), float(sy), float(w + 8), float(h + 8)},
                                {x - 4, y - 4, w + 8, h + 8});
        ++slot;
    };

    // Flat buttons: plain, hover, primary, primary hover; a card pixel away from the text.
    const std::uint32_t cards[] {0xFF2B2B2B, 0xFF383838, 0xFF2D8CEB,
                                 Colour(0xFF2D8CEB).brighter(0.2f).getARGB()};
    for (int i = 0; i < 4; ++i) {
        // The index holds two flags: the upper two are primary buttons and the odd ones are
        // hovered.
        Stage<FlatButton> stage(80, 24, "Export", nullptr, i >= 2);
        if (i % 2 == 1)
            stage.window->move(60, 32);
        stage.window->frame();
        EXPECT_EQ(stage.window->image().getPixelAt(20 + 4, 20 + 12).getARGB(), cards[i]) << i;
        place(*stage.window, 20, 20, 80, 24);
    }
    // Works out the hover colour independently of Colour::brighter: each channel's distance from
    // 255 is divided by 1.2, so 0x2D, which is 45, gives 255 - 210 / 1.2 = 80.
    const auto brighter = [](int c) { return int(std::lround(255 - (255 - c) / 1.2)); };
    EXPECT_EQ(cards[3], Colour::fromRGBA(std::uint8_t(brighter(0x2D)), std::uint8_t(brighter(0x8C)),
                                         std::uint8_t(brighter(0xEB)), 255).getARGB());

    // Icon buttons: normal, hover, pressed, lit.
    for (int i = 0; i < 4; ++i) {
        Stage<IconButton> stage(24, 24, theme::play, "Play", nullptr);
        if (i == 1)
            stage.window->move(32, 32);
        // The button is not released, so the picture shows it held down.
        if (i == 2)
            stage.window->press(32, 32);
        stage.widget->active = i == 3;
        place(*stage.window, 20, 20, 24, 24);
    }

    {
        ValueStage stage;
        stage.widget->value = 42.5;
        stage.widget->suffix = "%";
        place(*stage.window, 20, 20, 90, 20);
    }
    for (float height : {14.0f, 18.0f}) {
        TimecodeStage stage(height);
        // The frame shown is 01:02:03:04 at this rate, in the same field size with both font
        // heights.
        stage.widget->setFrame(111694, 30);
        place(*stage.window, 20, 20, 120, 22);
    }
    EXPECT_EQ(testing::compareWithGolden(sheet, "ui-widget-states"), "");
}

// Middle column between the leftmost and rightmost ink in the half-open box, or -1 if there is
// none. Ink is judged by the red channel alone: below 0x60 when dark, above 0xA0 when light. Ink
// from column 12 to 27 gives (12 + 27 + 1) / 2 = 20.
int inkCentreX(const Image& image, int x0, int x1, int y0, int y1, bool dark)
{
    // Starts with lo above hi, which stays so if no pixel matches and leads to the -1 below.
    int lo = x1, hi = x0 - 1;
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x) {
            const Colour c = image.getPixelAt(x, y);
            if (dark ? c.getRed() < 0x60 : c.getRed() > 0xA0) {
                lo = std::min(lo, x);
                hi = std::max(hi, x);
            }
        }
    return lo <= hi ? (lo + hi + 1) / 2 : -1;
}

TEST(DragImage, sizeCutLabelAndCentredBadge)
{
    const pelorin::Font font(12.0f, false);
    const Image plain = makeDragImage("Program", Colour(0xFF8A8A8A));
    // The width follows from the measured text, so the font above has to be the one the drag image
    // uses.
    EXPECT_EQ(plain.getWidth(), int(std::ceil(30 + 10 + font.getStringWidth("Program"))));
    EXPECT_EQ(plain.getHeight(), 26);
    EXPECT_EQ(plain.getPixelAt(0, 0).getAlpha(), 0) << "transparent outside the card";

    const std::string longLabel(200, 'W');
    // Makes sure that the label really is too long for its 320 px box; a shorter one would leave
    // the cut untested.
    ASSERT_GT(font.getStringWidth(longLabel), 500);
    const Image cut = makeDragImage(longLabel, Colour(0xFF3CCF86), "V1");
    // With a badge 20 px are added beside the text instead of 10, and the text part stops at 320:
    // 370 px in all.
    EXPECT_EQ(cut.getWidth(), 30 + 20 + 320);
    // The label ends in "...": its last ink lies well before where 200 W's would end, within the card.
    const int labelEnd = inkCentreX(cut, 330, 362, 8, 18, false);
    // The search covers columns 330 to 361 and gives -1 when no light pixel is found there.
    EXPECT_GT(labelEnd, 0) << "text reaches the end of its box";
    // The badge's dark letters are centred in the 20 px dot starting at x 10.
    EXPECT_NEAR(inkCentreX(cut, 10, 30, 6, 20, true), 20, 1);
    EXPECT_EQ(testing::compareWithGolden(cut, "ui-drag-image-badge"), "");
}

} // namespace
} // namespace lirvo
