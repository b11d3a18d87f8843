#include "pelorin/platform/x11/tests/X11TestSupport.h"

#include "testsupport/TestPaths.h"

namespace pelorin::x11::testing {
namespace {

class X11InputTest : public X11Test {
protected:
    void SetUp() override
    {
        X11Test::SetUp();
        if (server == nullptr)
            return;
        view = std::make_unique<X11View>(X11ViewOptions {}, &listener);
        showAndWait(*view, listener);
        id = std::to_string(view->getNativeHandle());
        xdotool({"windowfocus", "--sync", id});
        pumpUntil([&] { return !listener.activations.empty(); });
    }

    void TearDown() override
    {
        view.reset();
        runProcess({"setxkbmap", "us"});
        X11Test::TearDown();
    }

    void xdotool(std::vector<std::string> args)
    {
        args.insert(args.begin(), "xdotool");
        ASSERT_EQ(tool(args).exitCode, 0);
    }

    RecordingListener listener;
    std::unique_ptr<X11View> view;
    std::string id;
};

TEST_F(X11InputTest, ButtonsAndWheelMapToTheListenersNumbering)
{
    struct Case {
        const char* xButton;
        int button; // -1: a wheel event
        float dx, dy;
    };
    xdotool({"mousemove", "--window", id, "100", "80"});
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
            pumpFor(30);
            EXPECT_EQ(listener.wheels.size(), 1u) << "a wheel release is no second notch";
            EXPECT_FLOAT_EQ(listener.wheels[0].dx, c.dx);
            EXPECT_FLOAT_EQ(listener.wheels[0].dy, c.dy);
            EXPECT_TRUE(listener.buttons.empty());
        }
    }
}

TEST_F(X11InputTest, ClickCountsGrowAndRestartByTimeDistanceAndButton)
{
    std::vector<int> counts;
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
    EXPECT_EQ(counts.back(), 2);
    xdotool({"mousemove", "--window", id, "205", "202", "click", "1"});
    ASSERT_TRUE(pumpUntil([&] { return presses().size() == 6; }));
    EXPECT_EQ(counts.back(), 1);

    // Another button in between starts again.
    xdotool({"click", "3", "click", "1"});
    ASSERT_TRUE(pumpUntil([&] { return presses().size() == 8; }));
    EXPECT_EQ(counts[6], 1);
    EXPECT_EQ(counts[7], 1);
}

TEST_F(X11InputTest, AReleaseOutsideTheWindowStillArrivesThenThePointerHasLeft)
{
    xdotool({"mousemove", "--window", id, "50", "50", "mousedown", "1"});
    ASSERT_TRUE(pumpUntil([&] { return listener.buttons.size() == 1; }));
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
    pumpFor(30);
    EXPECT_TRUE(listener.texts.empty()) << "a control character is no text";

    // A key the listener takes gives no text.
    listener.handleKeys = true;
    listener.keys.clear();
    xdotool({"key", "b"});
    ASSERT_TRUE(pumpUntil([&] { return listener.keys.size() >= 2; }));
    pumpFor(30);
    EXPECT_TRUE(listener.texts.empty());
}

TEST_F(X11InputTest, TypedTextArrivesAsUtf8)
{
    const std::string typed = "ğüşİı€😀";
    // xdotool reads its argument through the C library's locale.
    ASSERT_EQ(tool({"xdotool", "type", "--delay", "20", typed}, {"LC_ALL=C.UTF-8"}).exitCode, 0);
    std::string joined;
    ASSERT_TRUE(pumpUntil([&] {
        joined.clear();
        for (const auto& t : listener.texts)
            joined += t;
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
    ASSERT_TRUE(pumpUntil([&] { return !listener.activations.back() ? true : false; }));
    EXPECT_TRUE(otherListener.activations.back());
}

TEST_F(X11InputTest, DroppedFileUrisArriveAsTheirBytesAtTheDropPoint)
{
    // A drag source speaking XDND 5 that drops two files at window point (120, 70).
    const char* script = R"(
import sys
from Xlib import display, X, Xatom
from Xlib.protocol import event
d = display.Display()
target = d.create_resource_object('window', int(sys.argv[1]))
src = d.screen().root.create_window(0, 0, 1, 1, 0, 0)
A = d.intern_atom
uris = b'file:///tmp/a%20b.mov\r\nfile:///tmp/caf%E9.mkv\r\n'
src.set_selection_owner(A('XdndSelection'), X.CurrentTime)
geo = target.translate_coords(d.screen().root, 0, 0)
rx, ry = -geo.x + 120, -geo.y + 70
def send(kind, data):
    target.send_event(event.ClientMessage(window=target, client_type=A(kind), data=(32, data)))
    d.flush()
send('XdndEnter', [src.id, 5 << 24, A('text/uri-list'), 0, 0])
send('XdndPosition', [src.id, 0, (rx << 16) | ry, X.CurrentTime, A('XdndActionCopy')])
finished = False
while not finished:
    e = d.next_event()
    if e.type == X.ClientMessage and e.client_type == A('XdndStatus'):
        send('XdndDrop', [src.id, 0, X.CurrentTime, 0, 0])
    elif e.type == X.SelectionRequest:
        e.requestor.change_property(e.property, A('text/uri-list'), 8, uris)
        e.requestor.send_event(event.SelectionNotify(time=e.time, requestor=e.requestor, selection=e.selection,
                               target=e.target, property=e.property))
        d.flush()
    elif e.type == X.ClientMessage and e.client_type == A('XdndFinished'):
        finished = True
)";
    ASSERT_EQ(tool({"timeout", "10", lirvo::testing::python3(), "-c", script, id}).exitCode, 0);
    ASSERT_TRUE(pumpUntil([&] { return !listener.drops.empty(); }));
    EXPECT_EQ(listener.drops[0], (std::vector<std::string> {"/tmp/a b.mov", "/tmp/caf\xE9.mkv"}));
    EXPECT_FLOAT_EQ(listener.dropX, 120.0f);
    EXPECT_FLOAT_EQ(listener.dropY, 70.0f);
}

} // namespace
} // namespace pelorin::x11::testing
