/*
 * Drives a real window on an X server with synthetic pointer, keyboard, focus and file-drag input,
 * and checks what the view reports to its listener. The fixture shows and focuses one view, and
 * the tests send input through outside processes. Most of these run through tool(), which keeps
 * the event loop turning meanwhile, so the RecordingListener may already hold the events when the
 * call returns. A test therefore clears the lists it is about to read before it sends input, then
 * pumps until the expected number of entries is there. The cursor test goes the other way: it sets
 * a shape on the view and reads back what the server displays.
 */
#include "pelorin/platform/x11/tests/X11TestSupport.h"
#include "pelorin/platform/x11/tests/XdndSource.h"

#include "testsupport/TestPaths.h"

#include <X11/cursorfont.h>
#include <X11/extensions/Xfixes.h>

namespace pelorin::x11::testing {
namespace {

// Adds a shown, focused view to the base fixture. The view reports to the listener member, so the
// listener has to outlive it: it is declared first, and TearDown destroys the view explicitly.
class X11InputTest : public X11Test {
protected:
    void SetUp() override
    {
        X11Test::SetUp();
        // A skip in the base SetUp returns only from that function, so the missing server has to
        // be checked again before a view is made.
        if (server == nullptr)
            return;
        view = std::make_unique<X11View>(X11ViewOptions {}, &listener);
        showAndWait(*view, listener);
        id = std::to_string(view->getNativeHandle());
        // xdotool's key commands without a window go to whichever window has the focus, so the
        // keyboard tests depend on this step.
        xdotool({"windowfocus", "--sync", id});
        // The outcome is not checked here. FocusIsActivation asserts that the activation came.
        pumpUntil([&] { return !listener.activations.empty(); });
    }

    void TearDown() override
    {
        // The view goes before the base TearDown closes the connection it was shown on.
        view.reset();
        // The server is shared by the tests of the binary, so the Turkish layout one of them sets
        // would otherwise stay for the next.
        runProcess({"setxkbmap", "us"});
        X11Test::TearDown();
    }

    // Runs one xdotool command line and expects it to succeed. The ASSERT leaves only this helper:
    // after a failure the calling test is marked failed but goes on.
    void xdotool(std::vector<std::string> args)
    {
        args.insert(args.begin(), "xdotool");
        ASSERT_EQ(tool(args).exitCode, 0);
    }

    RecordingListener listener;
    std::unique_ptr<X11View> view;
    // The window's number in decimal, as xdotool and the drag source take it on their command
    // lines.
    std::string id;
};

// The cursor the server shows now: size, hot spot and pixels.
std::vector<unsigned long> shownCursor()
{
    Display* d = X11Connection::get()->display();
    // Waits until the server has handled the requests sent so far, so that a cursor defined just
    // before is the one read.
    XSync(d, False);
    std::vector<unsigned long> shape;
    if (XFixesCursorImage* image = XFixesGetCursorImage(d)) {
        shape = {image->width, image->height, image->xhot, image->yhot};
        // The pixels follow the four header values, so comparing two vectors compares size, hot
        // spot and image at once. An empty vector means the image could not be read.
        shape.insert(shape.end(), image->pixels, image->pixels + std::size_t(image->width) * image->height);
        XFree(image);
    }
    return shape;
}

// What the window shows with a cursor-font shape defined on it directly.
std::vector<unsigned long> fontCursor(::Window window, unsigned int shape)
{
    Display* d = X11Connection::get()->display();
    const Cursor c = XCreateFontCursor(d, shape);
    XDefineCursor(d, window, c);
    // The server keeps a freed cursor for as long as a window still uses it, so the shape stays
    // visible. It also stays defined on the window after the return, replacing what the view had
    // set.
    XFreeCursor(d, c);
    return shownCursor();
}

TEST_F(X11InputTest, TheWindowShowsTheCursorOfEachNumberFromTheStart)
{
    int base = 0, error = 0;
    if (!XFixesQueryExtension(X11Connection::get()->display(), &base, &error))
        GTEST_SKIP() << "no XFIXES to read the cursor with";
    // The server reports the cursor under the pointer, so the pointer must rest on the window for
    // the whole test.
    xdotool({"mousemove", "--window", id, "100", "80"});
    const std::vector<unsigned long> atStart = shownCursor();
    ASSERT_FALSE(atStart.empty());
    EXPECT_EQ(view->getMouseCursor(), 0);
    struct Case {
        int number;
        unsigned int shape;
    };
    const Case cases[] = {
        {1, XC_hand2}, {2, XC_xterm}, {3, XC_fleur}, {5, XC_sb_h_double_arrow}, {4, XC_fleur},
        {6, XC_sb_v_double_arrow}, {7, XC_bottom_right_corner}, {8, XC_bottom_left_corner}, {9, XC_crosshair},
        {10, XC_X_cursor}, {0, XC_left_ptr}, {42, XC_left_ptr}, {-1, XC_left_ptr},
    };
    const ::Window window = view->getNativeHandle();
    EXPECT_EQ(atStart, fontCursor(window, XC_left_ptr)) << "a new window shows the arrow, not the desktop's cross";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.number);
        view->setMouseCursor(c.number);
        EXPECT_EQ(view->getMouseCursor(), c.shape == XC_left_ptr ? 0 : c.number) << "unknown numbers are the arrow";
        // Read before fontCursor is called, because that call overwrites the window's cursor with
        // the reference shape.
        const std::vector<unsigned long> shown = shownCursor();
        EXPECT_EQ(shown, fontCursor(window, c.shape));
        // Shows that the comparison can tell shapes apart: if every shape looked like the arrow,
        // the equality above would prove nothing.
        if (c.shape != XC_left_ptr) {
            EXPECT_NE(shown, fontCursor(window, XC_left_ptr));
        }
    }
}

TEST_F(X11InputTest, ButtonsAndWheelMapToTheListenersNumbering)
{
    struct Case {
        const char* xButton;
        int button; // -1: a wheel event
        float dx, dy;
    };
    xdotool({"mousemove", "--window", id, "100", "80"});
    // X numbers the middle button 2 and the right one 3, while the listener gets 2 for middle and
    // 1 for right. Buttons 4 to 7 are wheel notches, 50 units each: 4 gives dy 50, 7 gives dx -50.
    for (const Case c : {Case {"1", 0, 0, 0}, Case {"3", 1, 0, 0}, Case {"2", 2, 0, 0}, Case {"4", -1, 0, 50},
                         Case {"5", -1, 0, -50}, Case {"6", -1, 50, 0}, Case {"7", -1, -50, 0}}) {
        SCOPED_TRACE(c.xButton);
        listener.buttons.clear();
        listener.wheels.clear();
        xdotool({"click", c.xButton});
        if (c.button >= 0) {
            ASSERT_TRUE(pumpUntil([&] { return listener.buttons.size() == 2; }));
            EXPECT_EQ(listener.buttons[0].button, c.button);
            EXPECT_EQ(listener.buttons[1].button, c.button);
            EXPECT_EQ(listener.buttons[1].clicks, 0);
            EXPECT_FLOAT_EQ(listener.buttons[0].x, 100.0f);
            EXPECT_FLOAT_EQ(listener.buttons[0].y, 80.0f);
            EXPECT_TRUE(listener.wheels.empty());
        } else {
            ASSERT_TRUE(pumpUntil([&] { return listener.wheels.size() == 1; }));
            // Leaves time for an unwanted second wheel event, which would arrive after the first
            // had already ended the wait.
            pumpFor(30);
            EXPECT_EQ(listener.wheels.size(), 1u) << "a wheel release is no second notch";
            EXPECT_FLOAT_EQ(listener.wheels[0].dx, c.dx);
            EXPECT_FLOAT_EQ(listener.wheels[0].dy, c.dy);
            EXPECT_TRUE(listener.buttons.empty());
        }
    }
}

TEST_F(X11InputTest, AClickOnAWindowThatPassesThePointerReachesTheWindowBelow)
{
    // A tooltip over a search field: the click meant for the field must not end on the tip.
    for (const bool passes : {false, true}) {
        SCOPED_TRACE(passes ? "passes the pointer through" : "takes the pointer");
        RecordingListener tipListener;
        const auto [left, top] = view->getScreenPosition();
        X11ViewOptions o;
        o.popup = true;
        o.x = left + 60;
        o.y = top + 40;
        o.width = 120;
        o.height = 60;
        o.passesPointerThrough = passes;
        // Declared after its listener and so destroyed before it. Each pass starts with a new tip,
        // and the old one is gone from the screen by then.
        X11View tip(o, &tipListener);
        showAndWait(tip, tipListener);
        listener.buttons.clear();
        xdotool({"mousemove", "--window", id, "100", "80", "click", "1"});
        RecordingListener& reached = passes ? listener : tipListener;
        ASSERT_TRUE(pumpUntil([&] { return reached.buttons.size() == 2; }));
        EXPECT_EQ((passes ? tipListener : listener).buttons.size(), 0u);
        // The pointer is at 100 in the view and the tip starts 60 further right, so the tip sees
        // the same click at 100 - 60 = 40.
        EXPECT_FLOAT_EQ(reached.buttons[0].x, passes ? 100.0f : 40.0f);
    }
}

TEST_F(X11InputTest, ClickCountsGrowAndRestartByTimeDistanceAndButton)
{
    std::vector<int> counts;
    // Rebuilds counts from the presses recorded since the test began, leaving out releases, whose
    // count is 0. The list is never cleared between steps, so the expected sizes add up: 3, 4, 5,
    // 6, then 8.
    auto presses = [&] {
        counts.clear();
        for (const auto& b : listener.buttons)
            if (b.clicks > 0)
                counts.push_back(b.clicks);
        return counts;
    };
    xdotool({"mousemove", "--window", id, "200", "200"});
    xdotool({"click", "--repeat", "3", "--delay", "60", "1"});
    ASSERT_TRUE(pumpUntil([&] { return presses().size() == 3; }));
    EXPECT_EQ(counts, (std::vector<int> {1, 2, 3}));

    // Later than the double-click time: a fresh count.
    pumpFor(600);
    xdotool({"click", "1"});
    ASSERT_TRUE(pumpUntil([&] { return presses().size() == 4; }));
    EXPECT_EQ(counts.back(), 1);

    // Two pixels away still counts; three do not (half of the 4 pixel width).
    xdotool({"mousemove", "--window", id, "202", "202", "click", "1"});
    ASSERT_TRUE(pumpUntil([&] { return presses().size() == 5; }));
    // The count goes to 2 only if this click falls within the double-click time of the one before,
    // so no pause may be put between the two steps.
    EXPECT_EQ(counts.back(), 2);
    xdotool({"mousemove", "--window", id, "205", "202", "click", "1"});
    ASSERT_TRUE(pumpUntil([&] { return presses().size() == 6; }));
    EXPECT_EQ(counts.back(), 1);

    // Another button in between starts again.
    xdotool({"click", "3", "click", "1"});
    ASSERT_TRUE(pumpUntil([&] { return presses().size() == 8; }));
    // Entry 6 is the press of button 3 and entry 7 that of button 1. The latter is at 205,202 like
    // the last press of button 1, yet counts 1 because of the button in between.
    EXPECT_EQ(counts[6], 1);
    EXPECT_EQ(counts[7], 1);
}

TEST_F(X11InputTest, AReleaseOutsideTheWindowStillArrivesThenThePointerHasLeft)
{
    xdotool({"mousemove", "--window", id, "50", "50", "mousedown", "1"});
    ASSERT_TRUE(pumpUntil([&] { return listener.buttons.size() == 1; }));
    // Without --window the position is on the screen. The server keeps sending the pointer to the
    // window while the button is held, and counts from the window's corner, so a point left of it
    // has a negative x.
    xdotool({"mousemove", "5", "5", "mouseup", "1"});
    ASSERT_TRUE(pumpUntil([&] { return listener.buttons.size() == 2; }));
    EXPECT_EQ(listener.buttons[1].clicks, 0);
    EXPECT_LT(listener.buttons[1].x, 0.0f);
    ASSERT_TRUE(pumpUntil([&] { return listener.exits >= 1; }));
}

TEST_F(X11InputTest, KeysTakeTheirIdsFromTheUnshiftedKeysym)
{
    struct Case {
        const char* keysym;
        int id;
    };
    // Digits, letters and function keys are runs tested at their ends: 0 to 9 are 28 to 37, a to z
    // are 38 to 63, F1 to F12 are 64 to 75. Keypad minus and divide share the ids of the plain
    // minus and slash keys.
    for (const Case c : {Case {"Down", 1},       Case {"Left", 2},        Case {"Right", 3},      Case {"Up", 4},
                         Case {"Escape", 5},     Case {"Tab", 6},         Case {"BackSpace", 7},  Case {"Return", 8},
                         Case {"space", 9},      Case {"Insert", 10},     Case {"Delete", 11},    Case {"Home", 12},
                         Case {"End", 13},       Case {"Prior", 14},      Case {"Next", 15},      Case {"KP_Subtract", 16},
                         Case {"KP_Add", 17},    Case {"KP_Divide", 22},  Case {"0", 28},         Case {"9", 37},
                         Case {"a", 38},         Case {"z", 63},          Case {"F1", 64},        Case {"F12", 75},
                         Case {"minus", 16},     Case {"equal", 18},      Case {"comma", 19},     Case {"period", 20},
                         Case {"semicolon", 21}, Case {"slash", 22},      Case {"backslash", 23}, Case {"apostrophe", 24},
                         Case {"bracketleft", 25}, Case {"bracketright", 26}, Case {"grave", 27}}) {
        SCOPED_TRACE(c.keysym);
        listener.keys.clear();
        xdotool({"key", c.keysym});
        ASSERT_TRUE(pumpUntil([&] { return listener.keys.size() == 2; }));
        EXPECT_EQ(listener.keys[0].id, c.id);
        EXPECT_TRUE(listener.keys[0].down);
        EXPECT_FALSE(listener.keys[0].repeat);
        EXPECT_FALSE(listener.keys[1].down);
    }
}

TEST_F(X11InputTest, ShiftTwoIsTheDigitThenAnAtSignAndCtrlZCarriesCtrlAndCmd)
{
    xdotool({"key", "shift+2"});
    ASSERT_TRUE(pumpUntil([&] { return listener.keys.size() >= 2 && !listener.texts.empty(); }));
    // The digit 2 is 28 + 2 = 30, whatever Shift makes of it. Shift itself must not come through
    // handleKey, or it would be the first entry.
    EXPECT_EQ(listener.keys[0].id, 30);
    EXPECT_TRUE(listener.keys[0].mods.shift);
    EXPECT_EQ(listener.texts, (std::vector<std::string> {"@"}));

    listener.keys.clear();
    listener.texts.clear();
    xdotool({"key", "ctrl+z"});
    ASSERT_TRUE(pumpUntil([&] { return listener.keys.size() >= 2; }));
    EXPECT_EQ(listener.keys[0].id, 63);
    EXPECT_TRUE(listener.keys[0].mods.ctrl);
    EXPECT_TRUE(listener.keys[0].mods.cmd);
    EXPECT_FALSE(listener.keys[0].mods.meta);
    // Gives a wrongly sent character time to arrive before the list is found empty.
    pumpFor(30);
    EXPECT_TRUE(listener.texts.empty()) << "a control character is no text";

    // A key the listener takes still gives its character: text fields claim printable keys and then take
    // the character as typed text.
    listener.handleKeys = true;
    listener.keys.clear();
    xdotool({"key", "b"});
    ASSERT_TRUE(pumpUntil([&] { return listener.keys.size() >= 2 && !listener.texts.empty(); }));
    EXPECT_EQ(listener.texts, (std::vector<std::string> {"b"}));
}

TEST_F(X11InputTest, TypedTextArrivesAsUtf8)
{
    const std::string typed = "ğüşİı€😀";
    // Keys of their own for the letters: xdotool would otherwise map each onto a spare key just before
    // pressing it and map the next one there while the window may not have read the press yet, which on a
    // loaded machine loses letters.
    ASSERT_EQ(tool({"xmodmap", "-e", "keycode 197 = gbreve", "-e", "keycode 202 = udiaeresis", "-e", "keycode 217 = scedilla",
                    "-e", "keycode 219 = Iabovedot", "-e", "keycode 222 = idotless", "-e", "keycode 230 = EuroSign",
                    "-e", "keycode 248 = U1F600"})
                  .exitCode,
              0);
    // xdotool reads its argument through the C library's locale.
    ASSERT_EQ(tool({"xdotool", "type", "--delay", "20", typed}, {"LC_ALL=C.UTF-8"}).exitCode, 0);
    std::string joined;
    ASSERT_TRUE(pumpUntil([&] {
        joined.clear();
        for (const auto& t : listener.texts)
            joined += t;
        // Sizes are in bytes: five letters of 2, the euro sign of 3 and the emoji of 4 make 17.
        // Pieces are joined first, so it does not matter how the text is split over calls.
        return joined.size() >= typed.size();
    })) << "[" << joined << "] " << listener.keys.size() << " keys";
    EXPECT_EQ(joined, typed);
}

TEST_F(X11InputTest, ATurkishKeyGivesItsLetterAndNoId)
{
    ASSERT_EQ(tool({"setxkbmap", "tr"}).exitCode, 0);
    // The key right of P is keycode 34 on a pc105 keyboard; pressed by code, not by keysym.
    const char* script = R"(
from Xlib import display, X
from Xlib.ext import xtest
d = display.Display()
xtest.fake_input(d, X.KeyPress, 34); xtest.fake_input(d, X.KeyRelease, 34); d.sync()
)";
    // The script imports python-xlib; where that is not installed, the test fails here and is not
    // skipped.
    ASSERT_EQ(runProcess({lirvo::testing::python3(), "-c", script}).exitCode, 0);
    ASSERT_TRUE(pumpUntil([&] { return !listener.texts.empty(); }));
    EXPECT_EQ(listener.texts, (std::vector<std::string> {"ğ"}));
    EXPECT_TRUE(listener.keys.empty());
}

TEST_F(X11InputTest, HeldKeysRepeatWithoutReleasesBetween)
{
    xdotool({"keydown", "a"});
    pumpFor(800); // past the server's repeat delay
    xdotool({"keyup", "a"});
    ASSERT_TRUE(pumpUntil([&] { return !listener.keys.empty() && !listener.keys.back().down; }));
    // At least the press, one repeat and the release. The loop below leaves out the first and last
    // entries, so a release anywhere between them fails.
    ASSERT_GE(listener.keys.size(), 3u);
    EXPECT_FALSE(listener.keys.front().repeat);
    for (std::size_t i = 1; i + 1 < listener.keys.size(); ++i) {
        EXPECT_TRUE(listener.keys[i].down);
        EXPECT_TRUE(listener.keys[i].repeat);
    }
}

TEST_F(X11InputTest, FocusIsActivation)
{
    ASSERT_FALSE(listener.activations.empty());
    EXPECT_TRUE(listener.activations.back());
    RecordingListener otherListener;
    X11View other({}, &otherListener);
    showAndWait(other, otherListener);
    xdotool({"windowfocus", "--sync", std::to_string(other.getNativeHandle())});
    // The first view's latest entry was true, so this waits for a new one saying that it lost the
    // focus.
    ASSERT_TRUE(pumpUntil([&] { return !listener.activations.back() ? true : false; }));
    EXPECT_TRUE(otherListener.activations.back());
}

TEST_F(X11InputTest, DraggedFilesAreShownWhileMovingThenLeaveOrDropAsTheirBytes)
{
    struct Case {
        const char* mode;
        std::vector<std::string> points;
        // What the source prints: a status line for each position, 1 if the window accepts, and a
        // finished line after a drop. A source that leaves gets no finished line.
        std::string sourceSaw;
        std::vector<std::string> drags;
        bool dropped;
    };
    const Case cases[] = {
        // The names come after the first position, so the listener first hears of them there.
        {"drop", {"120,70"}, "status 1\nfinished 1\n", {"move 120,70 2"}, true},
        {"drop", {"120,70", "130,75", "10,20"}, "status 1\nstatus 1\nstatus 1\nfinished 1\n",
         {"move 120,70 2", "move 130,75 2", "move 10,20 2"}, true},
        {"leave", {"120,70", "130,75"}, "status 1\nstatus 1\n", {"move 120,70 2", "move 130,75 2", "exit"}, false},
        // A source without a list of files is refused and never shown to the listener.
        {"plain", {"120,70", "130,75"}, "status 0\nstatus 0\nfinished 0\n", {}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.mode) + " " + std::to_string(c.points.size()));
        listener.drags.clear();
        listener.drops.clear();
        // The time limit ends a source that waits for an answer that never comes, which then shows
        // as a failed exit code.
        std::vector<std::string> args {"timeout", "10", lirvo::testing::python3(), "-c", kXdndSourceScript, id, c.mode};
        args.insert(args.end(), c.points.begin(), c.points.end());
        const auto result = tool(args);
        // The source has ended; its last messages may still be on their way to the window.
        pumpUntil([&] { return listener.drags == c.drags && listener.drops.size() == (c.dropped ? 1u : 0u); });
        EXPECT_EQ(result.exitCode, 0) << result.err;
        EXPECT_EQ(result.out, c.sourceSaw);
        EXPECT_EQ(listener.drags, c.drags);
        if (c.dropped) {
            ASSERT_EQ(listener.drops.size(), 1u);
            // The byte E9 alone is not valid UTF-8, so this checks that a file name is handed on
            // byte for byte and not converted.
            EXPECT_EQ(listener.drops[0], (std::vector<std::string> {"/tmp/a b.mov", "/tmp/caf\xE9.mkv"}));
            const std::string& last = c.points.back();
            // The drop is expected at the last point: "10,20" is split at the comma into 10 and
            // 20.
            EXPECT_FLOAT_EQ(listener.dropX, std::stof(last.substr(0, last.find(','))));
            EXPECT_FLOAT_EQ(listener.dropY, std::stof(last.substr(last.find(',') + 1)));
        } else {
            EXPECT_TRUE(listener.drops.empty());
        }
    }
}

} // namespace
} // namespace pelorin::x11::testing
