/*
 * Drives real windows on a live X server and reads the outcome back through other clients
 * (xwininfo, xprop, xrandr, import), so that a view is held to what the server shows and not only
 * to what it believes. A typical test makes an X11View with a RecordingListener, shows it, pumps
 * the event loop until a condition holds, then compares geometry, properties, reports or log
 * lines. The views share one X connection, so a test that changes resources or the environment
 * first closes it and lets the next view open it anew. Monitors, selections and root properties
 * outlive a window, so the tests that set them also take them back. The functions for opaque
 * bands, scales and fitting rectangles are checked with plain tables.
 */
#include "pelorin/platform/x11/tests/X11TestSupport.h"

#include "pelorin/platform/x11/X11Displays.h"
#include "testsupport/TestPaths.h"

#include <X11/extensions/Xrandr.h>
#include <X11/extensions/shape.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <regex>
#include <thread>

namespace pelorin::x11::testing {
namespace {

// xwininfo's absolute client origin and size of a window.
struct Geometry {
    // A field xwininfo did not print keeps its -1. No real width or height is -1, so a failed
    // reading cannot pass for an expected size.
    int x = -1, y = -1, width = -1, height = -1;
    bool viewable = false;
};

// Each call runs the tool again, which is what lets a pumpUntil condition poll the server's
// present state. If the window is gone the text matches nothing and the defaults come back.
Geometry xwininfo(unsigned long window)
{
    const std::string out = runProcess({"xwininfo", "-id", std::to_string(window)}).out;
    Geometry g;
    std::smatch m;
    // The minus sign is allowed because an origin can lie left of or above the screen. "Absolute"
    // keeps the match off the lines that give the origin relative to the parent.
    if (std::regex_search(out, m, std::regex("Absolute upper-left X:\\s+(-?\\d+)")))
        g.x = std::stoi(m[1]);
    if (std::regex_search(out, m, std::regex("Absolute upper-left Y:\\s+(-?\\d+)")))
        g.y = std::stoi(m[1]);
    // The match is case-sensitive, so xwininfo's "Border width:" line is not taken for this one.
    if (std::regex_search(out, m, std::regex("Width:\\s+(\\d+)")))
        g.width = std::stoi(m[1]);
    if (std::regex_search(out, m, std::regex("Height:\\s+(\\d+)")))
        g.height = std::stoi(m[1]);
    // IsViewable means that the window and all its ancestors are mapped. A client mapped inside a
    // frame that is still unmapped does not count yet.
    g.viewable = out.find("Map State: IsViewable") != std::string::npos;
    return g;
}

// The asks to activate windows that reach the root, read as a window manager reads them, over a
// connection of its own; and the keyboard focus as that connection sees it.
class ActivationWatcher {
public:
    // Event masks are kept per client, so what is selected here leaves the view's own connection
    // alone. If the display cannot be opened the pointer stays null, and a test has to check
    // connected() before it calls anything else.
    ActivationWatcher() : display_(XOpenDisplay(nullptr))
    {
        if (display_ == nullptr)
            return;
        active_ = XInternAtom(display_, "_NET_ACTIVE_WINDOW", False);
        // Requests to a window manager are sent to the root for clients that select substructure
        // events. The notify mask is enough to see them; the redirect mask can be held by one
        // client only and would keep a window manager from starting.
        XSelectInput(display_, DefaultRootWindow(display_), SubstructureNotifyMask);
        // Waits until the server has taken the mask. Without it an ask sent soon afterwards over
        // the view's connection could reach the server first and be missed.
        XSync(display_, False);
    }
    ~ActivationWatcher()
    {
        if (display_ != nullptr)
            XCloseDisplay(display_);
    }
    // The display is closed in the destructor, so a copy would close it a second time.
    ActivationWatcher(const ActivationWatcher&) = delete;
    ActivationWatcher& operator=(const ActivationWatcher&) = delete;

    bool connected() const { return display_ != nullptr; }
    // The asks for the window since the last call. Once the view's requests are through, what the server
    // sent for them is queued before the watcher's own answer.
    int asksSince(unsigned long window)
    {
        // The view's connection has to exist already, as existing() is used without a check. The
        // order of the two syncs matters: the view's requests must be at the server before the
        // watcher's round trip, or their events may arrive after the count.
        XSync(X11Connection::existing()->display(), False);
        XSync(display_, False);
        int asks = 0;
        // Empties the whole queue. Map and configure events of the root's children are dropped,
        // and so are asks for other windows: counting for one window loses what was queued for
        // another.
        while (XPending(display_) > 0) {
            XEvent e {};
            XNextEvent(display_, &e);
            asks += e.type == ClientMessage && e.xclient.message_type == active_ && e.xclient.window == window ? 1 : 0;
        }
        return asks;
    }
    // A manager that ran before left the window it last activated named on the root, and one starting
    // later activates that window again (the same id, on a connection opened anew): as at a session's
    // start, no window is named.
    void forgetActiveWindow()
    {
        XDeleteProperty(display_, DefaultRootWindow(display_), active_);
        // The property has to be gone from the server before a manager is started by another
        // process, which does not wait for this connection's buffer.
        XSync(display_, False);
    }
    // Asks the server on each call, so no event needs to be pumped on the watcher's connection.
    // The match is exact: focus on the root, on a frame or on nothing counts as not focused.
    bool hasFocus(unsigned long window)
    {
        ::Window focus = 0;
        int revert = 0;
        XGetInputFocus(display_, &focus, &revert);
        return focus == window;
    }

private:
    // Owned; null when the constructor could not open a display.
    Display* display_;
    Atom active_ = 0;
};

using X11ViewWindowTest = X11Test;

TEST_F(X11ViewWindowTest, SizeFollowsXftDpiAndAnUnplacedWindowIsCentredInTheWorkArea)
{
    struct Case {
        const char* resources;
        float scale;
        int width, height;
    };
    // The logical size stays 800 x 600 and the window's pixels follow dpi / 96: 144 / 96 = 1.5,
    // and 800 x 1.5 = 1200. The last case puts another resource first and a tab before the number.
    for (const Case c : {Case {"", 1.0f, 800, 600}, Case {"Xft.dpi: 144\n", 1.5f, 1200, 900},
                         Case {"Xft.antialias: 1\nXft.dpi:\t120\n", 1.25f, 1000, 750}}) {
        SCOPED_TRACE(c.resources);
        // -load replaces the whole resource database, so no dpi from the case before stays in it.
        runProcess({"xrdb", "-load", "-"}, c.resources);
        // The next view opens a new connection and takes its scale from the resources just loaded.
        // With the old one left open the change would go through the live path, which has a test
        // of its own.
        X11Connection::closeForTests();
        RecordingListener listener;
        X11View view({}, &listener);
        ASSERT_NE(view.getNativeHandle(), 0u);
        EXPECT_FLOAT_EQ(view.getScale(), c.scale);
        EXPECT_FLOAT_EQ(view.getWidth(), 800.0f);
        // Creation alone reports the size, exactly once and before the window is shown.
        ASSERT_EQ(listener.resizes.size(), 1u);
        EXPECT_EQ(listener.resizes[0], "800x600@" + std::string(c.scale == 1.0f ? "1" : c.scale == 1.5f ? "1.5" : "1.25"));
        showAndWait(view, listener);
        const Geometry g = xwininfo(view.getNativeHandle());
        EXPECT_EQ(g.width, c.width);
        EXPECT_EQ(g.height, c.height);
        // No window manager, so the work area is the whole 1920 x 1080 screen.
        EXPECT_EQ(g.x, (1920 - c.width) / 2);
        // At scale 1.5 the origin is (360, 90), at 1.25 it is (460, 165).
        EXPECT_EQ(g.y, (1080 - c.height) / 2);
    }
}

TEST_F(X11ViewWindowTest, ScaleFromResourcesIgnoresWhatIsNotAPositiveDpi)
{
    struct Case {
        const char* text;
        float scale;
    };
    // The dpi is divided by 96. Zero, a negative number, a word or a missing entry gives 1. In the
    // last case the name must match from the start of its line: xXft.dpi is passed over, and 144.0
    // on the next line gives 1.5.
    for (const Case c : {Case {"Xft.dpi: 192", 2.0f}, Case {"Xft.dpi: 0", 1.0f}, Case {"Xft.dpi: -96", 1.0f},
                         Case {"Xft.dpi: lots", 1.0f}, Case {"Xcursor.size: 24\n", 1.0f}, Case {"", 1.0f},
                         Case {"xXft.dpi: 192\nXft.dpi: 144.0\n", 1.5f}}) {
        SCOPED_TRACE(c.text);
        EXPECT_FLOAT_EQ(X11Connection::scaleFromResources(c.text), c.scale);
    }
}

TEST_F(X11ViewWindowTest, GdkScaleWinsOverXftDpiWhenItIsAWholeScale)
{
    struct Case {
        const char* gdkScale;
        float scale;
    };
    // 1, 2 and 8 are taken as they are. Unset, empty, 0, 9, a fraction, trailing text and a
    // negative number all fall back to the resources, where 144 dpi gives 1.5.
    for (const Case c : {Case {"2", 2.0f}, Case {"1", 1.0f}, Case {"8", 8.0f}, Case {nullptr, 1.5f}, Case {"", 1.5f},
                         Case {"0", 1.5f}, Case {"9", 1.5f}, Case {"1.5", 1.5f}, Case {"2x", 1.5f}, Case {"-2", 1.5f}}) {
        SCOPED_TRACE(c.gdkScale ? c.gdkScale : "unset");
        EXPECT_FLOAT_EQ(X11Connection::desktopScaleFrom(c.gdkScale, "Xft.dpi: 144\n"), c.scale);
    }
    // A window made with the variable set takes it, whatever the resources say.
    runProcess({"xrdb", "-load", "-"}, "Xft.dpi: 144\n");
    ::setenv("GDK_SCALE", "2", 1);
    // Closed so that the view below opens a connection with the variable already set.
    X11Connection::closeForTests();
    {
        // The inner block ends the view before the connection under it is closed.
        RecordingListener listener;
        X11View view({}, &listener);
        EXPECT_FLOAT_EQ(view.getScale(), 2.0f);
    }
    ::unsetenv("GDK_SCALE");
    // Closed once more with the variable gone, so that views of later tests do not keep the scale
    // of 2.
    X11Connection::closeForTests();
}

TEST_F(X11ViewWindowTest, ALiveDpiChangeResizesOnceReportsOnceAndRepaints)
{
    RecordingListener listener;
    X11View view({}, &listener);
    showAndWait(view, listener);
    const int paintsBefore = listener.paints;
    // Merging keeps the other resources and changes the property on the root while the connection
    // is open, which is how a settings tool would do it.
    runProcess({"xrdb", "-merge", "-"}, "Xft.dpi: 120\n");
    // Comparing floats with == holds here because 120 / 96 = 1.25 is exact in binary.
    ASSERT_TRUE(pumpUntil([&] { return view.getScale() == 1.25f; }));
    // The server's size, the listener's report and the repaint arrive separately, so all three are
    // waited for. The result is not tested here, as the expectations below tell which of them is
    // missing.
    pumpUntil([&] {
        return xwininfo(view.getNativeHandle()).width == 1000 && listener.resizes.size() >= 2 && listener.paints > paintsBefore;
    });
    pumpFor(100); // room for a second report, which must not come
    EXPECT_EQ(xwininfo(view.getNativeHandle()).width, 1000);
    EXPECT_EQ(xwininfo(view.getNativeHandle()).height, 750);
    ASSERT_EQ(listener.resizes.size(), 2u);
    // The first report came from creation. In the second the logical size is unchanged and only
    // the scale moves: 800 x 1.25 is the 1000 pixels seen above.
    EXPECT_EQ(listener.resizes[1], "800x600@1.25");
    EXPECT_GT(listener.paints, paintsBefore);
}

// With no window manager, under openbox, which frames the window, and after openbox has quit (leaving
// its check property on the root, naming a window that is gone): the client origin lands where it is asked
// to be, and full screen covers the monitor and gives back the exact geometry after.
TEST_F(X11ViewWindowTest, SetScreenPositionLandsTheClientOriginAndFullScreenRestoresTheGeometry)
{
    for (const std::string manage : {"no window manager", "under openbox", "after openbox quit"}) {
        SCOPED_TRACE(manage);
        const bool managed = manage == "under openbox";
        runProcess({"xrdb", "-load", "-"}, "Xft.dpi: 144\n");
        X11Connection::closeForTests();
        // Declared before the listener and the view, so it is destroyed after them: in the managed
        // round the view closes while openbox still runs.
        std::unique_ptr<lirvo::testing::WindowManager> manager;
        // The && starts a manager only in the rounds that need one; the first round leaves the
        // pointer null.
        if (manage != "no window manager" && (manager = startWindowManager()) == nullptr)
            GTEST_SKIP() << "openbox cannot run here";
        if (manage == "after openbox quit") {
            manager.reset();
            ASSERT_NE(tool({"xprop", "-root", "_NET_SUPPORTING_WM_CHECK"}).out.find("window id"), std::string::npos)
                << "the property it leaves";
        }
        RecordingListener listener;
        X11ViewOptions o;
        o.width = 400;
        o.height = 300;
        o.x = 100;
        o.y = 50;
        X11View view(o, &listener);
        // All four numbers have to match within one reading, so a state halfway through a move and
        // a resize is not accepted. The arguments are pixels, whereas the view's calls take
        // logical units.
        const auto at = [&](int x, int y, int width, int height) {
            return pumpUntil([&] {
                const Geometry g = xwininfo(view.getNativeHandle());
                return g.x == x && g.y == y && g.width == width && g.height == height;
            });
        };
        // With scale 1.5, (100, 50) becomes (150, 75) and 400 x 300 becomes 600 x 450. The window
        // has not been shown yet; its geometry is already in place on the server.
        EXPECT_TRUE(at(150, 75, 600, 450));
        // Asked for at once, while a window manager is still taking the window on.
        view.showAndBringToFront();
        view.setScreenPosition(200, 120);
        ASSERT_TRUE(pumpUntil([&] { return xwininfo(view.getNativeHandle()).viewable; }, 10000));
        // 200 x 1.5 = 300 and 120 x 1.5 = 180. Under openbox this is still the client's origin,
        // not the frame's, so the manager must not push it down by the height of the title bar.
        EXPECT_TRUE(at(300, 180, 600, 450));
        view.setScreenPosition(150, 100);
        EXPECT_TRUE(at(225, 150, 600, 450));
        // The answer comes back in logical units, 225 / 1.5 = 150, and has to agree with what was
        // set even when a frame surrounds the client.
        const auto [lx, ly] = view.getScreenPosition();
        EXPECT_FLOAT_EQ(lx, 150.0f);
        EXPECT_FLOAT_EQ(ly, 100.0f);

        view.setFullScreen(true);
        // The client itself covers the screen, so no part of a frame is left on it.
        EXPECT_TRUE(at(0, 0, 1920, 1080));
        // The state is expected in all three rounds. Where no manager runs there is none to write
        // it, so it has to come from the view.
        EXPECT_NE(xprop(view.getNativeHandle(), "_NET_WM_STATE").find("_NET_WM_STATE_FULLSCREEN"), std::string::npos);
        view.setFullScreen(false);
        EXPECT_TRUE(at(225, 150, 600, 450));
        EXPECT_EQ(xprop(view.getNativeHandle(), "_NET_WM_STATE").find("_NET_WM_STATE_FULLSCREEN"), std::string::npos);
        // The server may already have the old geometry back while the event that tells the view is
        // still on its way, hence the wait.
        EXPECT_TRUE(pumpUntil([&] { return listener.resizes.back() == "400x300@1.5"; }));

        if (!managed) {
            // The screen split into halves, which it keeps listed as its own monitor too: a window on the
            // right half covers that half.
            tool({"xrandr", "--setmonitor", "left", "960/254x1080/286+0+0", "none"});
            // The geometry gives pixels/millimetres for the width and for the height, then the
            // offset: 960 pixels wide, starting at x = 960. "none" ties the monitor to no output.
            tool({"xrandr", "--setmonitor", "right", "960/254x1080/286+960+0", "none"});
            view.setScreenPosition(700, 100);
            // 700 x 1.5 = 1050, so the window spans x from 1050 to 1650 and lies wholly in the
            // right half.
            EXPECT_TRUE(at(1050, 150, 600, 450));
            view.setFullScreen(true);
            EXPECT_TRUE(at(960, 0, 960, 1080));
            view.setFullScreen(false);
            EXPECT_TRUE(at(1050, 150, 600, 450));
            // Both halves go away again, because the next round expects full screen to cover the
            // undivided 1920 x 1080.
            tool({"xrandr", "--delmonitor", "left"});
            tool({"xrandr", "--delmonitor", "right"});
        }
    }
}

// Under openbox a titled window gets a frame and a frameless one none.
TEST_F(X11ViewWindowTest, UnderAWindowManagerOnlyTitledWindowsAreFramed)
{
    auto manager = startWindowManager();
    if (manager == nullptr)
        GTEST_SKIP() << "openbox cannot run here";
    struct Case {
        const char* name;
        bool titleBar;
        bool framed;
    };
    for (const Case c : {Case {"titled", true, true}, Case {"frameless", false, false}}) {
        SCOPED_TRACE(c.name);
        RecordingListener listener;
        X11ViewOptions o;
        o.width = 200;
        o.height = 100;
        o.titleBar = c.titleBar;
        X11View view(o, &listener);
        showAndWait(view, listener);
        const std::string id = std::to_string(view.getNativeHandle());
        // openbox puts a managed window into a frame of its own; the client's parent is then not the root.
        const auto parentIsRoot = [&] {
            // xwininfo adds this remark after the parent's id only when the parent is the root.
            return std::regex_search(tool({"xwininfo", "-id", id, "-children"}).out,
                                     std::regex("Parent window id: 0x[0-9a-f]+ \\(the root window\\)"));
        };
        // Expected of the frameless window as well: openbox reparents both, and only the extents
        // tell them apart.
        ASSERT_TRUE(pumpUntil([&] { return !parentIsRoot(); }, 5000)) << "openbox took the window on";
        std::string extents;
        // The property may come later than the reparenting. xprop prints " = " only once there is
        // a value, so its "not found" text keeps the wait going.
        ASSERT_TRUE(pumpUntil([&] {
            extents = xprop(view.getNativeHandle(), "_NET_FRAME_EXTENTS");
            return extents.find(" = ") != std::string::npos;
        }));
        // A frameless window has four zeros, while a titled one has at least one side that is not
        // zero.
        EXPECT_EQ(extents.find("= 0, 0, 0, 0") == std::string::npos, c.framed) << extents;
    }
}

// A session may start the window manager and the program at once. openbox announces itself on the root a
// little before it answers map requests, and a request that reaches it in between is never answered: the
// window must still show, and under the manager.
TEST_F(X11ViewWindowTest, AWindowShownWhileTheWindowManagerStartsIsManaged)
{
    if (!lirvo::testing::programAvailable("openbox"))
        GTEST_SKIP() << "openbox is missing";
    RecordingListener listener;
    X11ViewOptions o;
    o.width = 200;
    o.height = 100;
    X11View view(o, &listener);
    // Waits only for the announcement on the root, so that the show below falls into the gap
    // before openbox answers map requests. Waiting until it is fully ready would leave nothing to
    // test.
    lirvo::testing::WindowManager manager(lirvo::testing::WindowManager::Until::Announced);
    if (!manager.started())
        GTEST_SKIP() << "openbox cannot run here";
    view.showAndBringToFront();
    const unsigned long id = view.getNativeHandle();
    // WM_STATE is written by the window manager, so this proves that the window was taken on;
    // being mapped would not. The long limit leaves time for a first request that got no answer
    // and another that does.
    EXPECT_TRUE(pumpUntil([&] { return xprop(id, "WM_STATE").find("window state: Normal") != std::string::npos; }, 30000))
        << xprop(id, "");
    EXPECT_TRUE(pumpUntil([&] { return xwininfo(id).viewable && listener.paints > 0; }));
}

// A show asks the window manager once to activate the window (a second ask reads as a second request of
// the user's); a popup, which no manager handles, never.
TEST_F(X11ViewWindowTest, AShowAsksForActivationOnce)
{
    // The watcher comes before the view, because events from before its mask was selected are not
    // delivered to it.
    ActivationWatcher watcher;
    ASSERT_TRUE(watcher.connected());
    for (const bool popup : {false, true}) {
        SCOPED_TRACE(popup ? "popup" : "titled");
        RecordingListener listener;
        X11ViewOptions o;
        // No manager is needed: the ask goes to the root either way, and the watcher reads it
        // there.
        o.popup = popup;
        X11View view(o, &listener);
        view.showAndBringToFront();
        // No timer has run to ask again.
        EXPECT_EQ(watcher.asksSince(view.getNativeHandle()), popup ? 0 : 1);
    }
}

// A session may start the window manager well after the program: the window shows, asks for the
// keyboard of a manager that is not there yet, and the manager that takes it on later gives it none (it
// reparents the window, which sends the focus to the root). Once taken on, the window asks once more.
TEST_F(X11ViewWindowTest, AWindowShownBeforeAnyWindowManagerGetsTheKeyboardOnceTakenOn)
{
    if (!lirvo::testing::programAvailable("openbox"))
        GTEST_SKIP() << "openbox is missing";
    ActivationWatcher watcher;
    ASSERT_TRUE(watcher.connected());
    RecordingListener listener;
    X11ViewOptions o;
    o.width = 200;
    o.height = 100;
    X11View view(o, &listener);
    showAndWait(view, listener);
    view.grabFocus();
    const unsigned long id = view.getNativeHandle();
    const auto focused = [&] { return watcher.hasFocus(id); };
    ASSERT_TRUE(pumpUntil(focused, 5000)) << "without a manager the window takes the keyboard itself";
    // The show and grabFocus together make one ask. Counting also empties the queue, so the count
    // near the end starts from zero and sees only what followed the manager's arrival.
    EXPECT_EQ(watcher.asksSince(id), 1);

    // Must come before the manager starts. A window still named on the root could be activated by
    // openbox itself, and the focus would then prove nothing about the view's second ask.
    watcher.forgetActiveWindow();
    auto manager = startWindowManager();
    if (manager == nullptr)
        GTEST_SKIP() << "openbox cannot run here";
    ASSERT_TRUE(pumpUntil([&] { return xprop(id, "WM_STATE").find("window state: Normal") != std::string::npos; }));
    EXPECT_TRUE(pumpUntil(focused, 10000)) << "the managed window has the keyboard";
    // Asked once more, not again and again.
    pumpFor(500);
    EXPECT_EQ(watcher.asksSince(id), 1);
    EXPECT_TRUE(focused());
    // The view's log has to tell the same story as the watcher: one retry, not a series.
    EXPECT_EQ(std::count_if(log.begin(), log.end(),
                            [](const std::string& line) { return line.find("asking for the keyboard again") != std::string::npos; }),
              1);
}

TEST_F(X11ViewWindowTest, HintsFollowTheStyle)
{
    struct Case {
        const char* name;
        bool popup, titleBar, resizable, utility;
        bool overrideRedirect, motifNoDecorations, fixedSize;
        const char* type; // what xprop shows of the window type
    };
    // The columns are four options, then three expected results, then the window type. A popup is
    // override-redirect, so no manager decorates it and it needs no Motif hint although it has
    // title-bar-less looks in common with the frameless window.
    for (const Case c : {Case {"titled resizable", false, true, true, false, false, false, false, "not found"},
                         Case {"titled fixed", false, true, false, false, false, false, true, "not found"},
                         Case {"frameless", false, false, true, false, false, true, false, "not found"},
                         Case {"popup", true, false, true, false, true, false, false, "_NET_WM_WINDOW_TYPE_POPUP_MENU"},
                         Case {"floating panel", false, true, true, true, false, false, false,
                               "_NET_WM_WINDOW_TYPE_UTILITY"}}) {
        SCOPED_TRACE(c.name);
        RecordingListener listener;
        X11ViewOptions o;
        o.popup = c.popup;
        o.titleBar = c.titleBar;
        o.resizable = c.resizable;
        o.utility = c.utility;
        X11View view(o, &listener);
        const unsigned long id = view.getNativeHandle();
        const std::string info = tool({"xwininfo", "-id", std::to_string(id), "-all"}).out;
        EXPECT_NE(info.find(std::string("Override Redirect State: ") + (c.overrideRedirect ? "yes" : "no")),
                  std::string::npos);
        const std::string motif = xprop(id, "_MOTIF_WM_HINTS");
        // In the Motif hints the flag 0x2 says that the decorations field counts, and that field,
        // the third, is 0: no border and no title.
        EXPECT_EQ(motif.find("0x2, 0x0, 0x0, 0x0, 0x0") != std::string::npos, c.motifNoDecorations) << motif;
        const std::string hints = xprop(id, "WM_NORMAL_HINTS");
        // With static gravity the position asked for is the client's own, and a frame added around
        // it does not shift it. The positioning test relies on the same rule.
        EXPECT_NE(hints.find("window gravity: Static"), std::string::npos) << hints;
        // A fixed window has its maximum set to its present size, here the default 800 x 600 at
        // scale 1. For a resizable one this maximum must be absent.
        EXPECT_EQ(hints.find("program specified maximum size: 800 by 600") != std::string::npos, c.fixedSize) << hints;
        EXPECT_NE(xprop(id, "WM_PROTOCOLS").find("WM_DELETE_WINDOW, _NET_WM_PING"), std::string::npos);
        // The format is spelled out so that xprop prints the property as a number. The 5 is the
        // version of the drag and drop protocol that the window announces.
        EXPECT_NE(tool({"xprop", "-id", std::to_string(id), "-f", "XdndAware", "32c", "XdndAware"}).out.find("= 5"),
                  std::string::npos);
        // The False is the input field: a popup declares that it does not want the keyboard, and
        // the other styles must not say so.
        EXPECT_EQ(xprop(id, "WM_HINTS").find("False") != std::string::npos, c.popup);
        // Ordinary windows carry no type at all, so for them the text to find is xprop's own "not
        // found".
        EXPECT_NE(xprop(id, "_NET_WM_WINDOW_TYPE").find(c.type), std::string::npos) << xprop(id, "_NET_WM_WINDOW_TYPE");
    }
}

TEST(OpaqueBands, RowsWithTheSameRunsShareABandAndClearPixelsAreLeftOut)
{
    // The top byte is the alpha. h has 0x80 (128) and c has 0x7F (127), which puts the two on
    // either side of the limit at which a pixel counts as opaque.
    constexpr std::uint32_t o = 0xFF202020u, h = 0x80101010u, c = 0x7F000000u, _ = 0;
    using Area = X11View::Area;
    struct Case {
        const char* name;
        int width;
        std::vector<std::uint32_t> pixels;
        std::vector<Area> bands;
    };
    const auto same = [](const Area& a, const Area& b) {
        return a.x == b.x && a.y == b.y && a.width == b.width && a.height == b.height;
    };
    // Each area is x, y, width, height. In the rounded card row 0 has one run of 2 from x = 1,
    // rows 1 and 2 both run the full 4 and merge into a band of height 2, and row 3 has the narrow
    // run again. Only neighbouring rows merge, so the clear row in the last case keeps two equal
    // runs apart.
    const Case cases[] = {
        {"all clear", 3, {_, c, _, _, _, c}, {}},
        {"all opaque: one band", 2, {o, o, o, o, o, o}, {{0, 0, 2, 3}}},
        {"half opaque counts, just under half does not", 3, {h, c, h}, {{0, 0, 1, 1}, {2, 0, 1, 1}}},
        // A rounded card: the corner rows are narrower; the middle rows share one band.
        {"rounded corners", 4, {_, o, o, _, o, o, o, o, o, o, o, o, _, o, o, _},
         {{1, 0, 2, 1}, {0, 1, 4, 2}, {1, 3, 2, 1}}},
        {"a clear row splits equal bands", 1, {o, _, o}, {{0, 0, 1, 1}, {0, 2, 1, 1}}},
    };
    for (const Case& k : cases) {
        const int height = int(k.pixels.size()) / k.width;
        const std::vector<Area> got = opaqueBands(k.pixels.data(), k.width, k.width, height);
        // Has to stop the test on a mismatch, since std::equal below reads as many expected bands
        // as there are results and would run past a shorter list.
        ASSERT_EQ(got.size(), k.bands.size()) << k.name;
        EXPECT_TRUE(std::equal(got.begin(), got.end(), k.bands.begin(), same)) << k.name;
    }
    // Only `width` of each stride-long row is read.
    const std::vector<std::uint32_t> wide {o, o, o, o};
    // Stride 2, width 1, height 2: pixels 0 and 2 are looked at, both rows have the same run, and
    // one band comes out.
    EXPECT_EQ(opaqueBands(wide.data(), 2, 1, 2).size(), 1u);
}

// A see-through window where nothing composites would show its clear pixels black: one that asks is cut to
// its opaque part, and left whole where a compositor runs (it owns _NET_WM_CM_S<screen>). One that does not
// ask (a tint over the screen, meant to be seen and clicked) is never cut.
TEST_F(X11ViewWindowTest, ASeeThroughWindowIsCutToItsOpaquePartOnlyWhereNothingComposites)
{
    Display* d = X11Connection::get()->display();
    int event = 0, error = 0;
    if (!XShapeQueryExtension(d, &event, &error))
        GTEST_SKIP() << "the server has no SHAPE extension";
    // The selection's name ends in the screen number, _NET_WM_CM_S0 for screen 0.
    const Atom selection = X11Connection::get()->atom(("_NET_WM_CM_S" + std::to_string(DefaultScreen(d))).c_str());
    // Stands in for a compositor. It is never mapped and does no compositing; it only serves as
    // the owner of the selection.
    const ::Window compositor = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 1, 1, 0, 0, 0);
    struct Case {
        bool composited, cuts;
    };
    for (const Case c : {Case {false, true}, Case {true, true}, Case {false, false}}) {
        // Of the three cases only the first cuts: nothing composites and the window asks for it.
        const bool composited = c.composited, shaped = !c.composited && c.cuts;
        SCOPED_TRACE(std::string(composited ? "a compositor runs" : "nothing composites") + (c.cuts ? ", cut" : ", not cut"));
        // None gives the selection up, so each case sets its own state whatever the one before
        // left. It is done before the view exists, so the view meets that state from its creation
        // on.
        XSetSelectionOwner(d, selection, composited ? compositor : None, CurrentTime);
        XSync(d, False);
        RecordingListener listener;
        X11ViewOptions o;
        o.width = 40;
        o.height = 30;
        o.transparent = true;
        o.cutsClearParts = c.cuts;
        o.titleBar = false;
        X11View view(o, &listener);
        showAndWait(view, listener);
        // Clear all round a 20 x 10 card at (10, 10).
        std::vector<std::uint32_t> frame(40 * 30, 0u);
        // Fills x from 10 to 29 and y from 10 to 19 with opaque pixels. The first of them has the
        // index 10 * 40 + 10 = 410.
        for (int y = 10; y < 20; ++y)
            for (int x = 10; x < 30; ++x)
                frame[std::size_t(y * 40 + x)] = 0xFF3060A0u;
        view.presentPixels(frame.data(), 40, 30, {{0, 0, 40, 30}});
        XSync(d, False);
        int count = 0, ordering = 0;
        // For a window without a shape the server answers with one rectangle of the whole window,
        // so the uncut cases also expect exactly one.
        XRectangle* rectangles = XShapeGetRectangles(d, ::Window(view.getNativeHandle()), ShapeBounding, &count, &ordering);
        std::vector<XRectangle> shape(rectangles, rectangles + count);
        // Xlib allocates the list and leaves it to the caller. The vector above holds a copy, so
        // the list can go now.
        XFree(rectangles);
        if (!shaped) {
            ASSERT_EQ(shape.size(), 1u);
            EXPECT_EQ(shape[0].width, 40);
            EXPECT_EQ(shape[0].height, 30);
        } else {
            ASSERT_EQ(shape.size(), 1u);
            EXPECT_EQ(shape[0].x, 10);
            EXPECT_EQ(shape[0].y, 10);
            EXPECT_EQ(shape[0].width, 20);
            EXPECT_EQ(shape[0].height, 10);
        }
    }
    // Given up so that windows of later tests on this server do not take a compositor to be
    // running.
    XSetSelectionOwner(d, selection, None, CurrentTime);
    XDestroyWindow(d, compositor);
    XSync(d, False);
}

// The centred place of a new window is asked for, and stays asked for after a resize: without it a window
// manager puts the window where it likes (a corner).
TEST_F(X11ViewWindowTest, AChosenPositionOutlivesASizeChange)
{
    RecordingListener listener;
    X11ViewOptions o;
    // The options name no position, so the view picks the centre itself.
    X11View view(o, &listener);
    const unsigned long id = view.getNativeHandle();
    EXPECT_NE(xprop(id, "WM_NORMAL_HINTS").find("user specified location"), std::string::npos);
    // Size limits and the position flag live in the same property, which is replaced as a whole. A
    // change of size or minimum that left the flag out would drop it without a sign.
    view.setSize(640, 480);
    view.setMinimumSize(320, 240);
    const std::string hints = xprop(id, "WM_NORMAL_HINTS");
    EXPECT_NE(hints.find("user specified location"), std::string::npos) << hints;
}

TEST_F(X11ViewWindowTest, TitlesOpacityLevelOwnerAndIconReachTheProperties)
{
    RecordingListener listener;
    X11View view({}, &listener);
    const unsigned long id = view.getNativeHandle();
    // Covers letters of two bytes, a dash of three and an emoji of four, so a title handled in a
    // narrower encoding would not come back whole.
    for (const std::string title : {"Düzenleyici — ığüşöçİ", "Clip 😀 final"}) {
        view.setTitle(title);
        // -notype with a format prints the raw UTF-8 string.
        const std::string out = tool({"xprop", "-id", std::to_string(id), "-notype", "-f", "_NET_WM_NAME", "8u",
                                      "_NET_WM_NAME"}).out;
        EXPECT_NE(out.find("\"" + title + "\""), std::string::npos) << out;
    }

    view.setOpacity(0.5f);
    // 0.5 x 0xFFFFFFFF is 2147483647.5, which rounds up to 0x80000000.
    EXPECT_NE(xprop(id, "_NET_WM_WINDOW_OPACITY").find(std::to_string(0x80000000u)), std::string::npos);
    view.setOpacity(0.4f);
    // The float is widened before multiplying, because 0.4f is slightly more than 0.4: the result
    // is 1717986944, whereas an exact 0.4 would give 1717986918.
    EXPECT_NE(xprop(id, "_NET_WM_WINDOW_OPACITY").find(std::to_string(static_cast<unsigned long>(std::llround(static_cast<double>(0.4f) * 0xFFFFFFFFu)))),
              std::string::npos);
    view.setOpacity(1.0f);
    // Full opacity removes the property rather than writing the largest value.
    EXPECT_NE(xprop(id, "_NET_WM_WINDOW_OPACITY").find("not found"), std::string::npos);
    std::erase_if(log, [](const std::string& line) { return line.find("opacity") == std::string::npos; });
    // Only leaving 1 and returning to it are logged; the step from 0.5 to 0.4 adds no line.
    EXPECT_EQ(log, (std::vector<std::string> {"Window: opacity 0.50: layered style added",
                                              "Window: opacity back to 1: layered style removed, whole window redrawn"}));

    view.setWindowLevel(2);
    EXPECT_NE(xprop(id, "_NET_WM_STATE").find("_NET_WM_STATE_ABOVE"), std::string::npos);
    view.setWindowLevel(0);
    EXPECT_EQ(xprop(id, "_NET_WM_STATE").find("_NET_WM_STATE_ABOVE"), std::string::npos);

    RecordingListener ownerListener;
    // Declared after the view, so the owner is destroyed first and the view has to outlive it.
    X11View owner({}, &ownerListener);
    view.setOwner(&owner);
    // xprop prints window ids in hexadecimal with 0x, so the handle is written the same way before
    // it is searched for.
    char ownerId[32];
    std::snprintf(ownerId, sizeof ownerId, "0x%lx", owner.getNativeHandle());
    EXPECT_NE(xprop(id, "WM_TRANSIENT_FOR").find(ownerId), std::string::npos);

    // A 50 % red pixel, premultiplied, becomes straight ARGB 0x80FF0000 at both sizes.
    view.setIcon(std::vector<std::uint32_t>(16 * 16, 0x80800000u), 16);
    const std::string icon =
        tool({"xprop", "-id", std::to_string(id), "-notype", "-f", "_NET_WM_ICON", "32c", "_NET_WM_ICON"}).out;
    // 0x80FF0000 is 2164195328 in decimal. Dividing the red 0x80 by the alpha 0x80 / 0xFF gives
    // the full 0xFF. Each image is its width, its height and then its pixels; the 16 x 16 source
    // is scaled up, with the 64 x 64 image first.
    EXPECT_EQ(icon.find("_NET_WM_ICON = 64, 64, 2164195328, "), 0u) << icon.substr(0, 200);
    // The last pixel of the large image is followed directly by the header of the 32 x 32 one and
    // its first pixel, which shows that the first image has neither too few values nor too many.
    EXPECT_NE(icon.find("2164195328, 32, 32, 2164195328"), std::string::npos);
}

TEST_F(X11ViewWindowTest, PresentedAreasReachTheWindowAndNothingElseDoes)
{
    RecordingListener listener;
    X11ViewOptions o;
    o.width = 64;
    o.height = 48;
    X11View view(o, &listener);
    showAndWait(view, listener);
    std::vector<std::uint32_t> frame(64 * 48, 0xFFFF0000u);
    view.presentPixels(frame.data(), 64, 48, {{0, 0, 64, 48}});
    EXPECT_TRUE(view.isUsingSharedMemory()) << "Xvfb shares memory with a local client";
    for (std::uint32_t& p : frame)
        p = 0xFF0000FFu;
    // The whole buffer is blue by now but only two areas are named, so red must remain everywhere
    // else. {10, 5, 20, 7} covers x from 10 to 29 and y from 5 to 11.
    view.presentPixels(frame.data(), 64, 48, {{10, 5, 20, 7}, {40, 30, 3, 3}});
    // import writes raw bytes without a header, three for each pixel, row after row: 64 x 48 x 3 =
    // 9216. The size is asserted before the loop indexes into it.
    const std::string rgb = tool({"import", "-window", std::to_string(view.getNativeHandle()), "-depth", "8", "rgb:-"}).out;
    ASSERT_EQ(rgb.size(), 64u * 48u * 3u);
    int blue = 0;
    for (int y = 0; y < 48; ++y)
        for (int x = 0; x < 64; ++x) {
            const bool inside = (x >= 10 && x < 30 && y >= 5 && y < 12) || (x >= 40 && x < 43 && y >= 30 && y < 33);
            const std::size_t i = std::size_t(y * 64 + x) * 3;
            // The cast is needed because char may be signed: the byte 0xFF then reads as -1 and
            // would not equal a plain 0xFF.
            const bool isBlue = rgb[i] == 0 && rgb[i + 2] == char(0xFF);
            const bool isRed = rgb[i] == char(0xFF) && rgb[i + 2] == 0;
            EXPECT_TRUE(inside ? isBlue : isRed) << x << "," << y;
            blue += isBlue;
        }
    // 140 pixels of the first area and 9 of the second. They do not overlap, so the sum is exact.
    EXPECT_EQ(blue, 20 * 7 + 9);
}

// A frame painted in the view's own memory goes to the server without a copy; only the areas given
// reach the window, and the memory stays usable after a resize and after the view is gone.
TEST_F(X11ViewWindowTest, FrameMemoryIsPresentedInPlaceAndOutlivesTheView)
{
    RecordingListener listener;
    X11ViewOptions o;
    o.width = 64;
    o.height = 48;
    // Held by pointer so that the view can be destroyed midway while the frame memory is still in
    // use.
    auto view = std::make_unique<X11View>(o, &listener);
    showAndWait(*view, listener);
    // The stride counts pixels and may exceed the width, so row y starts at y * stride. A null
    // pointer would mean that there is no shared memory to paint in.
    X11View::FrameMemory memory = view->getFrameMemory(64, 48);
    ASSERT_NE(memory.pixels, nullptr) << "Xvfb shares memory with a local client";
    ASSERT_GE(memory.stride, 64);
    const auto fill = [&](std::uint32_t colour) {
        for (int y = 0; y < 48; ++y)
            std::fill_n(memory.pixels + std::ptrdiff_t(y) * memory.stride, 64, colour);
    };
    fill(0xFFFF0000u);
    view->presentPixels(memory.pixels, memory.stride, 48, {{0, 0, 64, 48}});
    // Overwrites the same memory right after the first frame was presented. The red counted below
    // is there only if the server had finished reading that frame when presentPixels returned.
    fill(0xFF0000FFu);
    view->presentPixels(memory.pixels, memory.stride, 48, {{10, 5, 20, 7}});
    const std::string rgb = tool({"import", "-window", std::to_string(view->getNativeHandle()), "-depth", "8", "rgb:-"}).out;
    ASSERT_EQ(rgb.size(), 64u * 48u * 3u);
    int blue = 0, red = 0;
    for (int y = 0; y < 48; ++y)
        for (int x = 0; x < 64; ++x) {
            const bool inside = x >= 10 && x < 30 && y >= 5 && y < 12;
            const std::size_t i = std::size_t(y * 64 + x) * 3;
            const bool isBlue = rgb[i] == 0 && rgb[i + 2] == char(0xFF);
            const bool isRed = rgb[i] == char(0xFF) && rgb[i + 2] == 0;
            // Counts only pixels that have the right colour in the right place, so a wrong pixel
            // makes one of the totals fall short: 140 blue and 3072 - 140 = 2932 red are wanted.
            blue += inside && isBlue;
            red += !inside && isRed;
        }
    EXPECT_EQ(blue, 20 * 7);
    EXPECT_EQ(red, 64 * 48 - 20 * 7);
    EXPECT_EQ(view->getFrameMemory(64, 48).pixels, memory.pixels) << "the same size keeps its memory";

    // A new size gets new memory; the old stays mapped for whoever still holds it.
    const X11View::FrameMemory bigger = view->getFrameMemory(80, 60);
    ASSERT_NE(bigger.pixels, nullptr);
    EXPECT_NE(bigger.pixels, memory.pixels);
    // The old memory is written to twice, here while the view lives on with its new buffer and
    // again after the view is gone. Had it been unmapped, the test would crash.
    fill(0xFF00FF00u);
    view.reset();
    fill(0xFF000000u);
    // Touches the last pixel for 80 x 60, index 4799, so the new memory has to outlive the view
    // over its whole length too.
    bigger.pixels[80 * 60 - 1] = 1;
    // A width of zero yields no memory instead of an empty mapping.
    EXPECT_TRUE(X11View(o, &listener).getFrameMemory(0, 10).pixels == nullptr);
}

TEST_F(X11ViewWindowTest, WindowLinesStopAfterTheBudget)
{
    for (int i = 0; i < 405; ++i)
        logWindowLine("line " + std::to_string(i));
    ASSERT_EQ(log.size(), 400u);
    EXPECT_EQ(log.front(), "Window: line 0");
    EXPECT_EQ(log.back(), "Window: line 399 (no more window lines)");
    // Clearing the captured log does not refill the budget; without this call the next line would
    // be dropped.
    resetWindowLogBudget();
    log.clear();
    logWindowLine(std::string(400, 'x'));
    // A long text is cut to 319 characters and the prefix is added on top of that, which makes 327
    // here.
    EXPECT_EQ(log.at(0).size(), std::string("Window: ").size() + 319);
}

TEST_F(X11ViewWindowTest, FramesAreCoalescedAndStopWhenIdleOrHidden)
{
    RecordingListener listener;
    X11View view({}, &listener);
    showAndWait(view, listener);
    // Lets exposures and first paints that follow the show run out, so that the count taken next
    // is a resting value.
    pumpFor(100);
    const int settled = view.getFrameCount();
    pumpFor(200);
    EXPECT_EQ(view.getFrameCount(), settled) << "an idle window paints nothing";
    for (int i = 0; i < 50; ++i)
        view.requestRepaint();
    pumpFor(100);
    // The 50 requests were made without pumping in between, so they fall together into a single
    // frame.
    EXPECT_EQ(view.getFrameCount(), settled + 1);

    view.setContinuousRendering(true);
    const int before = view.getFrameCount();
    pumpFor(500);
    const int continuous = view.getFrameCount() - before;
    EXPECT_GE(continuous, 25); // ≈ 50 at 100 per second, with slack for a loaded machine
    // The upper bound shows that the frames are paced; painting as fast as the loop turns would go
    // far beyond it.
    EXPECT_LE(continuous, 55);

    // Continuous rendering is still on. Hiding has to stop both its frames and the one requested
    // below.
    view.hide();
    const int hidden = view.getFrameCount();
    view.requestRepaint();
    pumpFor(200);
    EXPECT_EQ(view.getFrameCount(), hidden);
}

TEST_F(X11ViewWindowTest, SlowFramesAndLongGapsWhileRenderingContinuouslyAreLoggedOnce)
{
    struct Case {
        const char* name;
        bool popup, continuous;
        int paintMs;  // how long the slow frame paints
        int stallMs;  // how long the loop is held up before it
        const char* expected; // the line's end, null for no line
    };
    // A slow paint is reported in either mode, but a long gap only while rendering continuously,
    // since an idle window on demand has every reason not to paint. Popups report neither.
    const Case cases[] = {
        {"slow paint, on demand", false, false, 260, 0, "(on demand)"},
        {"slow paint, continuous", false, true, 260, 0, "(continuous)"},
        {"long gap, on demand", false, false, 0, 500, nullptr},
        {"long gap, continuous", false, true, 0, 500, "(continuous)"},
        {"slow paint of a popup", true, false, 260, 0, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RecordingListener listener;
        X11ViewOptions o;
        o.popup = c.popup;
        X11View view(o, &listener);
        showAndWait(view, listener);
        view.setContinuousRendering(c.continuous);
        // Gets the frames that follow the show out of the way, so that after the clear only the
        // frame under test can add a line.
        pumpFor(50);
        log.clear();
        // Blocks the thread without pumping, so no frame can run and the gap before the next one
        // grows by this much.
        std::this_thread::sleep_for(std::chrono::milliseconds(c.stallMs));
        const int before = listener.paints;
        listener.onPaint = [&] { std::this_thread::sleep_for(std::chrono::milliseconds(c.paintMs)); };
        view.requestRepaint();
        ASSERT_TRUE(pumpUntil([&] { return listener.paints > before; }));
        // Takes the delay out again before more frames are pumped, as a second slow one would log
        // a second line.
        listener.onPaint = {};
        view.setContinuousRendering(false);
        pumpFor(50);
        if (c.expected == nullptr) {
            EXPECT_TRUE(log.empty()) << log.front();
            continue;
        }
        ASSERT_EQ(log.size(), 1u);
        const std::string& line = log[0];
        EXPECT_EQ(line.rfind("Window: slow frame: paint ", 0), 0u) << line;
        EXPECT_NE(line.find(" ms, swap "), std::string::npos) << line;
        EXPECT_NE(line.find(" ms since the frame before "), std::string::npos) << line;
        EXPECT_EQ(line.substr(line.size() - std::string(c.expected).size()), c.expected) << line;
        // stoi stops at the first character that is not a digit, so the " ms" and the rest of the
        // line do no harm.
        const int paint = std::stoi(line.substr(std::string("Window: slow frame: paint ").size()));
        // Skips "swap " (5 characters), then goes past the next ", " to the gap. For "swap 3 ms,
        // 512 ms since" the comma is 4 characters in, so reading starts 5 + 4 + 2 = 11 characters
        // after the s of swap, at 512.
        const int gap = std::stoi(line.substr(line.find("swap ") + 5 + line.substr(line.find("swap ") + 5).find(", ") + 2));
        // Only lower bounds are checked, because a sleep can last longer than asked but not
        // shorter.
        if (c.paintMs > 0)
            EXPECT_GE(paint, c.paintMs) << line;
        else
            EXPECT_GE(gap, c.stallMs) << line;
    }
}

// Application windows say what the server did to them: exposures, size changes and activation.
TEST_F(X11ViewWindowTest, ServerEventsOfApplicationWindowsAreLogged)
{
    for (const bool isPopup : {false, true}) {
        SCOPED_TRACE(isPopup ? "popup" : "application window");
        RecordingListener listener;
        X11ViewOptions o;
        o.popup = isPopup;
        o.width = 120;
        o.height = 90;
        // Cleared before the view is made, so that lines from its creation and first exposure are
        // counted too.
        log.clear();
        X11View view(o, &listener);
        showAndWait(view, listener);
        view.setSize(150, 100);
        ASSERT_TRUE(pumpUntil([&] { return listener.resizes.back() == "150x100@1"; }));
        // Sets the X focus directly, which works without a window manager.
        tool({"xdotool", "windowfocus", "--sync", std::to_string(view.getNativeHandle())});
        pumpFor(100);
        if (isPopup) {
            // A popup went through the same exposure, resize and focus and must have logged
            // nothing. Streaming log.front() is fine: the message is evaluated only on failure,
            // when there is a line.
            EXPECT_TRUE(log.empty()) << log.front();
            continue;
        }
        const auto has = [&](const std::string& line) { return std::find(log.begin(), log.end(), line) != log.end(); };
        EXPECT_TRUE(has("Window: system asked for a repaint of 0,0 120 x 90"));
        EXPECT_TRUE(has("Window: size 150 x 100 (kind 0)"));
        EXPECT_TRUE(has("Window: application activated"));
        EXPECT_EQ(std::count(log.begin(), log.end(), "Window: application activated"), 1);
    }
}

TEST_F(X11ViewWindowTest, ACloseRequestAsksAndHidesOnlyWhenTheListenerAgrees)
{
    RecordingListener listener;
    X11View view({}, &listener);
    showAndWait(view, listener);
    const std::string id = std::to_string(view.getNativeHandle());
    // xdotool's windowclose would destroy the window; send the window manager's request instead.
    const char* script = R"(
import sys
from Xlib import display, X, protocol
d = display.Display()
w = d.create_resource_object('window', int(sys.argv[1]))
e = protocol.event.ClientMessage(window=w, client_type=d.intern_atom('WM_PROTOCOLS'),
    data=(32, [d.intern_atom('WM_DELETE_WINDOW'), X.CurrentTime, 0, 0, 0]))
w.send_event(e)
d.flush()
)";
    // Sent with an empty event mask, the message goes to the client that created the window, which
    // is the view's connection. The exit code is checked so that a script that could not run is
    // not mistaken for a request ignored.
    ASSERT_EQ(runProcess({lirvo::testing::python3(), "-c", script, id}).exitCode, 0);
    ASSERT_TRUE(pumpUntil([&] { return listener.closeRequests == 1; }));
    // The listener has not agreed yet, so the first request is only counted and the window stays.
    EXPECT_TRUE(view.isVisible());
    listener.agreeToClose = true;
    ASSERT_EQ(runProcess({lirvo::testing::python3(), "-c", script, id}).exitCode, 0);
    ASSERT_TRUE(pumpUntil([&] { return listener.closeRequests == 2; }));
    // Read straight after the request was counted, without more pumping: the window is hidden by
    // the handling of that same message.
    EXPECT_FALSE(view.isVisible());
    EXPECT_NE(view.getNativeHandle(), 0u) << "a close request never destroys the window";
}

TEST_F(X11ViewWindowTest, DisplaysFollowXrandrMonitors)
{
    auto monitors = x11Monitors();
    ASSERT_EQ(monitors.size(), 1u);
    EXPECT_TRUE(monitors[0].isPrimary);
    EXPECT_EQ(monitors[0].total, (X11Rect {0, 0, 1920, 1080}));
    // No manager publishes a work area at this point, so the usable part equals the whole monitor.
    EXPECT_EQ(monitors[0].userArea, monitors[0].total);

    ASSERT_EQ(tool({"xrandr", "--setmonitor", "left", "960/254x1080/286+0+0", "none"}).exitCode, 0);
    ASSERT_EQ(tool({"xrandr", "--setmonitor", "right", "960/254x1080/286+960+0", "none"}).exitCode, 0);
    monitors = x11Monitors();
    // The halves are deleted right after the reading and before its checks, which work on the copy
    // in monitors.
    tool({"xrandr", "--delmonitor", "left"});
    tool({"xrandr", "--delmonitor", "right"});
    std::vector<X11Rect> totals;
    for (const auto& m : monitors)
        totals.push_back(m.total);
    // The screen's own monitor stays listed beside the two halves.
    EXPECT_NE(std::find(totals.begin(), totals.end(), X11Rect {0, 0, 960, 1080}), totals.end());
    EXPECT_NE(std::find(totals.begin(), totals.end(), X11Rect {960, 0, 960, 1080}), totals.end());
    // Exactly one monitor is primary however many are listed, and it comes first, so a caller may
    // take the front one.
    EXPECT_EQ(std::count_if(monitors.begin(), monitors.end(), [](const X11Monitor& m) { return m.isPrimary; }), 1);
    EXPECT_TRUE(monitors.front().isPrimary);

    // A work area published by a window manager cuts every monitor.
    tool({"xprop", "-root", "-f", "_NET_WORKAREA", "32c", "-set", "_NET_WORKAREA", "0, 30, 1920, 1050"});
    monitors = x11Monitors();
    // Removed before the check, so that a failure does not leave a work area behind for later
    // tests.
    tool({"xprop", "-root", "-remove", "_NET_WORKAREA"});
    // The published area leaves out the top 30 rows, and 1050 rows remain of 1080.
    EXPECT_EQ(monitors.at(0).userArea, (X11Rect {0, 30, 1920, 1050}));
}

// Sets the screen's size through XRandR as a display settings tool would: the output goes off first, so
// that a smaller screen fits it, and comes back at its mode when the size is the mode's again.
lirvo::testing::ProcessResult setScreenSize(int width, int height)
{
    // Runs in a process of its own, so the view's connection learns of the change only through
    // events. The millimetres follow from 254 for 960 pixels: 1920 gives 508, which keeps the
    // screen at 96 dpi at whatever size. A size without a mode leaves the output off.
    const char* script = R"(
import sys
from Xlib import display
from Xlib.ext import randr
d = display.Display()
root = d.screen().root
w, h = int(sys.argv[1]), int(sys.argv[2])
res = root.xrandr_get_screen_resources()
crtc = res.crtcs[0]
d.xrandr_set_crtc_config(crtc, res.config_timestamp, 0, 0, 0, randr.Rotate_0, [])
root.xrandr_set_screen_size(w, h, w * 254 // 960, h * 254 // 960)
mode = [m for m in res.modes if m.width == w and m.height == h]
if mode:
    d.xrandr_set_crtc_config(crtc, res.config_timestamp, 0, 0, mode[0].id, randr.Rotate_0, res.outputs)
d.sync()
)";
    return runProcess({lirvo::testing::python3(), "-c", script, std::to_string(width), std::to_string(height)});
}

TEST_F(X11ViewWindowTest, AScreenChangeIsLoggedByApplicationWindowsAndTheMonitorsAreReadAgain)
{
    std::vector<std::vector<X11Monitor>> reads;
    // Installed before the first view, so that the read made when the connection opens is caught
    // as well. It holds a reference to a local and is therefore taken out at the end of the test
    // and before the skip below.
    X11Connection::setDisplaysChangedHandler([&] { reads.push_back(x11Monitors()); });
    RecordingListener listener, popupListener;
    X11View view({}, &listener);
    X11ViewOptions popupOptions;
    popupOptions.popup = true;
    X11View popup(popupOptions, &popupListener);
    ASSERT_NE(view.getNativeHandle(), 0u);
    int eventBase = 0, errorBase = 0;
    if (!XRRQueryExtension(X11Connection::existing()->display(), &eventBase, &errorBase)) {
        X11Connection::setDisplaysChangedHandler({});
        GTEST_SKIP() << "the X server has no XRandR";
    }
    ASSERT_EQ(reads.size(), 1u) << "read once when the connection opened";
    EXPECT_EQ(reads[0].at(0).total, (X11Rect {0, 0, 1920, 1080}));
    log.clear();

    const auto count = [&](const std::string& line) { return std::count(log.begin(), log.end(), line); };
    // The assertions inside return from the lambda, not from the test, so the steps after a failed
    // change still run.
    const auto changeTo = [&](int width, int height) {
        const std::size_t before = reads.size();
        const auto result = setScreenSize(width, height);
        ASSERT_EQ(result.exitCode, 0) << result.err;
        const std::string line = "Window: display changed: " + std::to_string(width) + " x " + std::to_string(height) + ", 32 bits";
        // The log line and the handler's read come separately, and a first read may still hold the
        // old size. The wait ends only when a new read shows the width asked for.
        ASSERT_TRUE(pumpUntil([&] {
            return count(line) > 0 && reads.size() > before && reads.back().at(0).total.width == width;
        })) << line;
        // Leaves time for a second line, which the popup would add if it logged the change too.
        pumpFor(50);
        EXPECT_EQ(count(line), 1) << "one line, from the application window only";
        EXPECT_EQ(reads.back().at(0).total, (X11Rect {0, 0, width, height}));
    };
    changeTo(1280, 720);
    changeTo(1920, 1080);

    // Monitors set apart from the screen's size are read again too, and so is a new work area.
    std::size_t before = reads.size();
    ASSERT_EQ(tool({"xrandr", "--setmonitor", "left", "960/254x1080/286+0+0", "none"}).exitCode, 0);
    ASSERT_TRUE(pumpUntil([&] { return reads.size() > before && reads.back().size() > 1; }));
    tool({"xrandr", "--delmonitor", "left"});
    // Taken again after the monitor was deleted, since that deletion can cause a read of its own.
    // The condition on y = 30 keeps such a read from being taken for the work area's.
    before = reads.size();
    tool({"xprop", "-root", "-f", "_NET_WORKAREA", "32c", "-set", "_NET_WORKAREA", "0, 30, 1920, 1050"});
    // The result is kept so that the property can be removed before it is checked.
    const bool workAreaRead = pumpUntil([&] { return reads.size() > before && reads.back().at(0).userArea.y == 30; });
    tool({"xprop", "-root", "-remove", "_NET_WORKAREA"});
    EXPECT_TRUE(workAreaRead);
    X11Connection::setDisplaysChangedHandler({});
}

TEST(X11Displays, AFrameIsMadeNoLargerThanTheAreaThenMovedTheLeastIntoIt)
{
    const X11Rect area {0, 30, 1024, 738};
    struct Case {
        const char* name;
        X11Rect frame, area, fitted;
    };
    // The size is limited first, then the position. The area ends at x = 1024 and y = 768, so a
    // 400 x 300 frame past the corner lands on 1024 - 400 = 624 and 768 - 300 = 468. A frame
    // larger both ways becomes 1024 x 738 and fits only at (0, 30). An empty area changes nothing,
    // not even a position off every screen.
    for (const Case c : {
             Case {"inside stays", {100, 100, 400, 300}, area, {100, 100, 400, 300}},
             Case {"filling it exactly stays", area, area, area},
             Case {"past the right and bottom", {900, 700, 400, 300}, area, {624, 468, 400, 300}},
             Case {"wholly off it", {1500, 900, 400, 300}, area, {624, 468, 400, 300}},
             Case {"above and left of it", {-50, 0, 400, 300}, area, {0, 30, 400, 300}},
             Case {"wider", {200, 100, 1600, 300}, area, {0, 100, 1024, 300}},
             Case {"taller: the title bar ends on the area's top", {100, -20, 300, 1000}, area, {100, 30, 300, 738}},
             Case {"larger both ways", {300, 200, 1920, 1080}, area, {0, 30, 1024, 738}},
             Case {"on a monitor right of the first", {2000, 50, 400, 300}, {1920, 0, 1280, 1024}, {2000, 50, 400, 300}},
             Case {"left of that monitor", {1800, 50, 400, 300}, {1920, 0, 1280, 1024}, {1920, 50, 400, 300}},
             Case {"no area", {-500, -500, 400, 300}, {}, {-500, -500, 400, 300}},
         }) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(fittedInside(c.frame, c.area), c.fitted);
    }
}

TEST(X11Displays, AFrameIsOnTheMonitorItOverlapsMostElseOnThePrimary)
{
    std::vector<X11Monitor> monitors(2);
    monitors[0].total = {0, 0, 1920, 1080};
    monitors[0].isPrimary = true;
    monitors[1].total = {1920, 0, 1280, 1024};
    struct Case {
        const char* name;
        X11Rect frame;
        int monitor;
    };
    // The monitors meet at x = 1920. A frame at 1800 has 120 columns on the first and 280 on the
    // second; at 1700 it is 220 against 180. The last two overlap neither and go to the primary.
    for (const Case c : {Case {"on the first", {100, 100, 400, 300}, 0}, Case {"on the second", {2000, 100, 400, 300}, 1},
                         Case {"mostly on the second", {1800, 100, 400, 300}, 1},
                         Case {"mostly on the first", {1700, 100, 400, 300}, 0},
                         Case {"below both", {100, 1200, 400, 300}, 0}, Case {"right of both", {3300, 0, 400, 300}, 0}}) {
        SCOPED_TRACE(c.name);
        // Compares addresses: the result points into the vector passed in and is valid only as
        // long as that vector is.
        EXPECT_EQ(monitorUnder(monitors, c.frame), &monitors[static_cast<std::size_t>(c.monitor)]);
    }
    // With no monitors there is no primary to fall back on, so the answer is null.
    EXPECT_EQ(monitorUnder({}, {0, 0, 10, 10}), nullptr);
}

// The screen as it was when the test began, whatever the test did to it.
struct ScreenSizeRestorer {
    // A destructor, so that it also runs when a failed assertion leaves the test early.
    ~ScreenSizeRestorer() { setScreenSize(1920, 1080); }
};

// xwininfo's geometry as a rectangle.
X11Rect rectOf(unsigned long window)
{
    const Geometry g = xwininfo(window);
    return {g.x, g.y, g.width, g.height};
}

// With no window manager: a window the smaller screen cuts comes back onto it, moved and if need be
// shrunk below its minimum size (and the listener hears the new size); one wholly on it and a popup stay;
// growing the screen again moves nothing. A window opened on the small screen is no larger than it.
TEST_F(X11ViewWindowTest, AShrunkScreenBringsItsWindowsBackInside)
{
    int eventBase = 0, errorBase = 0;
    if (!XRRQueryExtension(X11Connection::get()->display(), &eventBase, &errorBase))
        GTEST_SKIP() << "the X server has no XRandR";
    // Declared before the views and thus destroyed after them: the screen grows back when they are
    // gone.
    ScreenSizeRestorer restorer;
    struct Placed {
        const char* name;
        X11Rect before;
        bool popup, resizable;
        X11Rect after;
    };
    // The new screen is 1024 x 768. The first window moves to 1024 - 600 = 424 and 768 - 300 = 468
    // and keeps its size. The dialog loses height, 1000 to 768, and moves to y = 0, but keeps x =
    // 200, as 200 + 500 still fits. The popup stays although it is now wholly off the screen.
    const std::vector<Placed> cases {
        {"past the corner", {1200, 700, 600, 300}, false, true, {424, 468, 600, 300}},
        {"larger than the screen", {100, 100, 1600, 900}, false, true, {0, 0, 1024, 768}},
        {"a fixed-size dialog taller than it", {200, 50, 500, 1000}, false, false, {200, 0, 500, 768}},
        {"inside", {10, 10, 500, 200}, false, true, {10, 10, 500, 200}},
        {"a popup", {1500, 900, 100, 100}, true, true, {1500, 900, 100, 100}},
    };
    // Declared before the views so that each listener outlives the view that reports to it. The
    // pointers keep the listeners' addresses fixed while the vector grows.
    std::vector<std::unique_ptr<RecordingListener>> listeners;
    std::vector<std::unique_ptr<X11View>> views;
    for (const Placed& w : cases) {
        X11ViewOptions o;
        o.x = static_cast<float>(w.before.x);
        o.y = static_cast<float>(w.before.y);
        o.width = static_cast<float>(w.before.width);
        o.height = static_cast<float>(w.before.height);
        o.popup = w.popup;
        o.resizable = w.resizable;
        listeners.push_back(std::make_unique<RecordingListener>());
        views.push_back(std::make_unique<X11View>(o, listeners.back().get()));
        // Larger than several of these windows, 600 x 300 for one. The loop below shows that
        // setting it does not enlarge them.
        views.back()->setMinimumSize(1000, 640);
        showAndWait(*views.back(), *listeners.back());
    }
    // Every window must stand where it was put before the screen shrinks, or the places compared
    // afterwards would mean nothing.
    for (std::size_t i = 0; i < cases.size(); ++i)
        ASSERT_EQ(rectOf(views[i]->getNativeHandle()), cases[i].before) << cases[i].name;

    const auto result = setScreenSize(1024, 768);
    ASSERT_EQ(result.exitCode, 0) << result.err;
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].name);
        const X11Rect want = cases[i].after;
        EXPECT_TRUE(pumpUntil([&] { return rectOf(views[i]->getNativeHandle()) == want; }, 5000))
            << "at " << rectOf(views[i]->getNativeHandle()).x << "," << rectOf(views[i]->getNativeHandle()).y;
        EXPECT_FLOAT_EQ(views[i]->getWidth(), static_cast<float>(want.width));
        EXPECT_FLOAT_EQ(views[i]->getHeight(), static_cast<float>(want.height));
        // Only a change of size has to be reported; a window that was merely moved is not checked
        // for a report.
        if (want.width != cases[i].before.width || want.height != cases[i].before.height) {
            EXPECT_EQ(listeners[i]->resizes.back(), std::to_string(want.width) + "x" + std::to_string(want.height) + "@1");
        }
    }

    RecordingListener openedListener;
    X11ViewOptions tall;
    tall.width = 800;
    tall.height = 900;
    X11View opened(tall, &openedListener);
    // The single report already has the fitted height, so the listener never hears of the 900 that
    // was asked for.
    EXPECT_EQ(openedListener.resizes, (std::vector<std::string> {"800x768@1"}));
    showAndWait(opened, openedListener);
    // Centred across, (1024 - 800) / 2 = 112, while the full height leaves y = 0.
    EXPECT_EQ(rectOf(opened.getNativeHandle()), (X11Rect {112, 0, 800, 768}));

    ASSERT_EQ(setScreenSize(1920, 1080).exitCode, 0);
    // Xlib keeps this width on the client's side and it changes only when the connection handles
    // the event. Waiting for it makes sure that the views have had the news before they are
    // expected to stay put.
    ASSERT_TRUE(pumpUntil([&] { return DisplayWidth(X11Connection::existing()->display(), 0) == 1920; }));
    pumpFor(100);
    for (std::size_t i = 0; i < cases.size(); ++i)
        EXPECT_EQ(rectOf(views[i]->getNativeHandle()), cases[i].after) << cases[i].name << " stays where it was put";
}

// Under openbox the frame counts: a titled window that fills the screen is shrunk once it is framed so
// that its title bar is on the screen too, and after the screen shrinks the whole frame is on it again.
TEST_F(X11ViewWindowTest, UnderAWindowManagerTheWholeFrameIsKeptOnTheScreen)
{
    int eventBase = 0, errorBase = 0;
    if (!XRRQueryExtension(X11Connection::get()->display(), &eventBase, &errorBase))
        GTEST_SKIP() << "the X server has no XRandR";
    auto manager = startWindowManager();
    if (manager == nullptr)
        GTEST_SKIP() << "openbox cannot run here";
    ScreenSizeRestorer restorer;
    RecordingListener listener;
    X11ViewOptions o;
    o.width = 700;
    // Taller than the 1080 rows of the screen even without a frame.
    o.height = 1200;
    o.resizable = false;
    o.minimiseButton = false;
    o.maximiseButton = false;
    X11View view(o, &listener);
    showAndWait(view, listener);
    const unsigned long id = view.getNativeHandle();
    // The frame on the screen: left, right, top and bottom of the frame around the client.
    const auto frameInside = [&](int width, int height) {
        const std::string text = xprop(id, "_NET_FRAME_EXTENTS");
        int l = 0, r = 0, t = 0, b = 0;
        // The extents come as left, right, top, bottom. Fewer than four numbers means that there
        // is no frame yet, and a top of 0 that there is no title bar, so both keep the wait going.
        if (std::sscanf(text.c_str(), "_NET_FRAME_EXTENTS(CARDINAL) = %d, %d, %d, %d", &l, &r, &t, &b) != 4 || t == 0)
            return false;
        const X11Rect c = rectOf(id);
        // The first four conditions keep the frame on the screen; the last two ask for it to fill
        // the height exactly. With a title bar of 20 and a bottom edge of 5 on 1080 rows, the
        // client would sit at y = 20 and be 1055 high.
        return c.x - l >= 0 && c.y - t >= 0 && c.x + c.width + r <= width && c.y + c.height + b <= height
               && (c.y - t == 0 && c.y + c.height + b == height);
    };
    EXPECT_TRUE(pumpUntil([&] { return frameInside(1920, 1080); }, 10000))
        << rectOf(id).y << " " << rectOf(id).height << " " << xprop(id, "_NET_FRAME_EXTENTS");
    // The title bar has taken its share, so the client has to be lower than the screen.
    EXPECT_LT(view.getHeight(), 1080.0f);

    // From x = 1500 the 700 wide window already runs past 1920, and it lies wholly outside the
    // 1024 columns that follow.
    view.setScreenPosition(1500, 200);
    ASSERT_EQ(setScreenSize(1024, 768).exitCode, 0);
    EXPECT_TRUE(pumpUntil([&] { return frameInside(1024, 768); }, 10000))
        << rectOf(id).x << "," << rectOf(id).y << " " << rectOf(id).width << " x " << rectOf(id).height;
    // The listener's last report has to agree with the view's own size, so that neither is left
    // with a size from before the frame was counted.
    EXPECT_EQ(listener.resizes.back(), std::to_string(int(view.getWidth())) + "x" + std::to_string(int(view.getHeight())) + "@1");
}

TEST_F(X11ViewWindowTest, ALostServerLeavesViewsWithoutWindowsAndSaysSoOnce)
{
    // Copied into a string, because the pointer from getenv may not survive a later change of the
    // variable, which is put back at the end.
    const std::string kept = std::getenv("DISPLAY");
    // The shared connection has to go first, or the view below would still use the main server and
    // not notice the other one die.
    X11Connection::closeForTests();
    auto doomed = lirvo::testing::XvfbServer::startAnother();
    ASSERT_NE(doomed, nullptr);
    int lostCalls = 0;
    X11Connection::setConnectionLostHandler([&] { ++lostCalls; });
    std::vector<std::size_t> monitorCounts;
    X11Connection::setDisplaysChangedHandler([&] { monitorCounts.push_back(x11Monitors().size()); });
    {
        RecordingListener listener;
        X11View view({}, &listener);
        showAndWait(view, listener);
        log.clear();
        doomed->kill();
        // The loss is noticed only while the loop is pumped; killing the server calls nothing by
        // itself.
        ASSERT_TRUE(pumpUntil([&] { return lostCalls == 1; }));
        EXPECT_EQ(view.getNativeHandle(), 0u);
        // Every operation is now a no-op.
        view.setTitle("after");
        // Each call has to cope with a handle of 0. The log compared at the end also shows that
        // none of them writes a line.
        view.setSize(10, 10);
        view.requestRepaint();
        view.showAndBringToFront();
        pumpFor(50);
        // A lost connection is not opened again on demand: get() keeps giving null until
        // closeForTests forgets it.
        EXPECT_EQ(X11Connection::get(), nullptr);
    }
    // Both handlers refer to locals of this test and must not stay installed after it.
    X11Connection::setConnectionLostHandler({});
    X11Connection::setDisplaysChangedHandler({});
    EXPECT_EQ(lostCalls, 1);
    // The handler also runs on the loss, when the list of monitors is empty.
    EXPECT_EQ(monitorCounts, (std::vector<std::size_t> {1, 0})) << "read when opened, and none once lost";
    EXPECT_EQ(log, (std::vector<std::string> {"Window: the X server connection was lost; windows have no native view"}));
    // Forgets the lost connection. With DISPLAY put back on the next line, the next test connects
    // to the main server again.
    X11Connection::closeForTests();
    setenv("DISPLAY", kept.c_str(), 1);
}

} // namespace
} // namespace pelorin::x11::testing
