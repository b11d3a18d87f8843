#include "pelorin/core/Logger.h"
#include "pelorin/core/MessageLoop.h"
#include "pelorin/platform/core/NativeLoop.h"
#include "pelorin/gui/Clipboard.h"
#include "pelorin/gui/Component.h"
#include "pelorin/gui/ComponentPeer.h"
#include "pelorin/native/x11/SoftwarePeerRenderer.h"
#include "pelorin/native/x11/X11Windows.h"
#include "pelorin/platform/x11/WindowLog.h"
#include "pelorin/platform/x11/X11Setup.h"
#include "testsupport/Process.h"
#include "testsupport/TestPaths.h"
#include "pelorin/native/x11/tests/PeerTestSupport.h"
#include "pelorin/native/x11/tests/XStacking.h"
#include "pelorin/gui/DragAndDrop.h"
#include "pelorin/gui/NativeDesktop.h"
#include "pelorin/platform/x11/tests/XdndSource.h"
#include "testsupport/XvfbServer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <future>
#include <random>
#include <thread>

namespace pelorin::native {
namespace {

using lirvo::testing::runProcess;

// Red, with a blue square whose edges fall between device pixels at fractional scales; it records
// what reaches it.
struct Painted : Component {
    Colour base {0xFFFF0000};
    std::vector<std::string> events;
    std::vector<int> keys;
    void paint(Graphics& g) override
    {
        g.fillAll(base);
        g.setColour(Colour(0xFF0000FF));
        g.fillRect(Rectangle<float>(10.3f, 20.7f, 33.3f, 17.9f));
    }
    void mouseDown(const MouseEvent& e) override
    {
        events.push_back("down " + std::to_string(int(e.position.x)) + "," + std::to_string(int(e.position.y)));
    }
    bool keyPressed(const KeyPress& k) override
    {
        keys.push_back(k.getKeyCode());
        return true;
    }
};

std::vector<std::uint32_t> rgbOf(const Image& image)
{
    std::vector<std::uint32_t> pixels;
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            pixels.push_back(image.getPixelAt(x, y).getARGB() & 0xFFFFFFu);
    return pixels;
}

TEST_F(X11PeerTest, TheWindowShowsExactlyThePaintedPixelsAtEachScale)
{
    for (const char* dpi : {"96", "144", "120"}) {
        SCOPED_TRACE(dpi);
        runProcess({"xrdb", "-load", "-"}, std::string("Xft.dpi: ") + dpi + "\n");
        x11::resetX11ConnectionForTests();
        Painted c;
        c.setBounds({0, 0, 120, 80});
        c.setOpaque(true);
        c.addToDesktop(ComponentPeer::windowHasTitleBar);
        ComponentPeer* peer = c.getPeer();
        ASSERT_NE(peer, nullptr);
        ASSERT_NE(peer->getNativeView(), nullptr);
        c.setVisible(true);
        ASSERT_TRUE(pumpUntil([&] { return peer->getFrameCount() > 0; }));
        const float scale = peer->getNativeView()->getScale();
        const int w = int(std::lround(120 * scale)), h = int(std::lround(80 * scale));
        // What the window was given is what a view-less peer of the same tree paints.
        Painted twin;
        twin.setBounds({0, 0, 120, 80});
        twin.setOpaque(true);
        twin.addToDesktop(ComponentPeer::windowHasNoView);
        SoftwarePeerRenderer reference;
        reference.paint(*twin.getPeer(), scale, [](const Image&, const std::vector<Rectangle<int>>&) {});
        ASSERT_EQ(reference.getImage().getWidth(), w);
        const auto shown = grab(peer->getNativeView()->getNativeHandle(), w, h);
        ASSERT_EQ(shown.size(), std::size_t(w * h));
        EXPECT_EQ(shown, rgbOf(reference.getImage()));
        c.removeFromDesktop();
    }
}


// A file drop target inside the window: what it hears, in its own coordinates.
struct DropTarget : Component, FileDragAndDropTarget {
    std::vector<std::string> heard;
    bool isInterestedInFileDrag(const std::vector<std::string>&) override { return true; }
    void fileDragEnter(const std::vector<std::string>& f, int x, int y) override { note("enter", f, x, y); }
    void fileDragMove(const std::vector<std::string>& f, int x, int y) override { note("move", f, x, y); }
    void fileDragExit(const std::vector<std::string>&) override { heard.push_back("exit"); }
    void filesDropped(const std::vector<std::string>& f, int x, int y) override { note("dropped", f, x, y); }
    void note(const char* what, const std::vector<std::string>& f, int x, int y)
    {
        std::string line = std::string(what) + " " + std::to_string(x) + "," + std::to_string(y);
        for (const std::string& name : f)
            line += " " + name;
        heard.push_back(line);
    }
};

TEST_F(X11PeerTest, FilesDraggedOnToTheWindowReachTheComponentUnderThePointInItsCoordinates)
{
    runProcess({"xrdb", "-load", "-"}, std::string("Xft.dpi: 144\n"));
    x11::resetX11ConnectionForTests();
    Painted top;
    DropTarget target;
    target.setBounds({50, 20, 100, 60});
    top.addAndMakeVisible(target);
    ComponentPeer* peer = openWindow(top, {0, 0, 200, 120}, false);
    ASSERT_NE(peer, nullptr);
    ASSERT_FLOAT_EQ(peer->getNativeView()->getScale(), 1.5f);
    const std::string id = std::to_string(peer->getNativeView()->getNativeHandle());
    struct Case {
        const char* mode;
        std::vector<std::string> points; // window pixels
        std::vector<std::string> heard;
    };
    const std::string names = " /tmp/a b.mov /tmp/caf\xE9.mkv";
    const Case cases[] = {
        // (30, 30) is over the window's own component, (90, 60) is target point (10, 20), (150, 90) is (50, 40).
        {"drop", {"30,30", "90,60", "150,90"}, {"enter 10,20" + names, "move 50,40" + names, "dropped 50,40" + names}},
        {"leave", {"90,60", "30,30"}, {"enter 10,20" + names, "exit"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        target.heard.clear();
        std::vector<std::string> args {"timeout", "10", lirvo::testing::python3(), "-c", x11::testing::kXdndSourceScript,
                                       id, c.mode};
        args.insert(args.end(), c.points.begin(), c.points.end());
        auto source = std::async(std::launch::async, [&] { return runProcess(args); });
        pumpUntil([&] { return source.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }, 10000);
        const auto result = source.get();
        pumpUntil([] { return false; }, 100);
        EXPECT_EQ(result.exitCode, 0) << result.err;
        EXPECT_EQ(target.heard, c.heard);
    }
    top.removeFromDesktop();
}

// Remembers the log lines written while it is the current logger.
struct RecordingLogger : Logger {
    std::vector<std::string> lines;
    RecordingLogger() { Logger::setCurrentLogger(this); }
    ~RecordingLogger() override { Logger::setCurrentLogger(nullptr); }
    void logMessage(std::string_view message) override { lines.emplace_back(message); }
};

TEST_F(X11PeerTest, InputReachesTheComponentsInLogicalPixels)
{
    runProcess({"xrdb", "-load", "-"}, "Xft.dpi: 144\n");
    x11::resetX11ConnectionForTests();
    Painted c;
    c.setBounds({0, 0, 300, 200});
    c.setWantsKeyboardFocus(true);
    c.addToDesktop(ComponentPeer::windowHasTitleBar);
    c.setVisible(true);
    ComponentPeer* peer = c.getPeer();
    ASSERT_TRUE(pumpUntil([&] { return peer->getFrameCount() > 0; }));
    const std::string id = std::to_string(peer->getNativeView()->getNativeHandle());
    ASSERT_EQ(runProcess({"xdotool", "windowfocus", "--sync", id, "mousemove", "--window", id, "150", "90", "click", "1",
                          "key", "a", "ctrl+z"}).exitCode, 0);
    ASSERT_TRUE(pumpUntil([&] { return c.events.size() == 1 && c.keys.size() == 2; }));
    EXPECT_EQ(c.events[0], "down 100,60");
    EXPECT_EQ(c.keys, (std::vector<int> {'A', 'Z'}));
}

// A key held down repeats into the focused component, counts as held meanwhile, and its release is a
// key-state change with the key no longer held.
TEST_F(X11PeerTest, AHeldKeyRepeatsIntoTheComponentUntilItsRelease)
{
    struct Holder : Painted {
        std::vector<bool> heldAtPress;
        std::vector<bool> stateChanges; // isKeyDown of each change, with the key still held at the time
        bool heldAtRelease = true;
        bool keyPressed(const KeyPress& k) override
        {
            heldAtPress.push_back(KeyPress::isKeyCurrentlyDown('A'));
            return Painted::keyPressed(k);
        }
        bool keyStateChanged(bool isDown) override
        {
            stateChanges.push_back(isDown);
            heldAtRelease = KeyPress::isKeyCurrentlyDown('A');
            return true;
        }
    } c;
    c.setWantsKeyboardFocus(true);
    ComponentPeer* peer = openWindow(c, {0, 0, 200, 100}, false);
    ASSERT_NE(peer, nullptr);
    const std::string id = std::to_string(peer->getNativeView()->getNativeHandle());
    ASSERT_EQ(runProcess({"xdotool", "windowfocus", "--sync", id, "keydown", "a"}).exitCode, 0);
    ASSERT_TRUE(pumpUntil([&] { return c.keys.size() >= 3; })) << "the server repeats a key held past its delay";
    EXPECT_TRUE(KeyPress::isKeyCurrentlyDown('A'));
    ASSERT_EQ(runProcess({"xdotool", "keyup", "a"}).exitCode, 0);
    ASSERT_TRUE(pumpUntil([&] { return !c.stateChanges.empty(); }));
    pumpUntil([] { return false; }, 100);
    EXPECT_EQ(c.keys, std::vector<int>(c.keys.size(), 'A'));
    EXPECT_EQ(std::vector<bool>(c.heldAtPress.begin() + 1, c.heldAtPress.end()), std::vector<bool>(c.keys.size() - 1, true))
        << "held while it repeats";
    EXPECT_EQ(c.stateChanges, std::vector<bool> {false}) << "one release, no releases between the repeats";
    EXPECT_FALSE(c.heldAtRelease);
    EXPECT_FALSE(KeyPress::isKeyCurrentlyDown('A'));
    c.removeFromDesktop();
}

// The window's _NET_WM_ICON as "width, height, pixel, …" numbers, empty without one.
std::vector<unsigned long> iconProperty(unsigned long window)
{
    const std::string out = runProcess({"xprop", "-id", std::to_string(window), "-notype", "-f", "_NET_WM_ICON", "32c",
                                        "_NET_WM_ICON"}).out;
    std::vector<unsigned long> numbers;
    const std::size_t equals = out.find(" = ");
    if (equals == std::string::npos)
        return numbers;
    for (std::size_t i = equals + 3; i < out.size();) {
        std::size_t end = out.find_first_of(",\n", i);
        if (end == std::string::npos)
            end = out.size();
        numbers.push_back(std::stoul(out.substr(i, end - i)));
        i = end + 2;
    }
    return numbers;
}

// Each size of an icon property: side and its first pixel, with every pixel of that size alike.
std::vector<std::pair<unsigned long, unsigned long>> uniformSizes(const std::vector<unsigned long>& icon)
{
    std::vector<std::pair<unsigned long, unsigned long>> sizes;
    for (std::size_t i = 0; i + 2 <= icon.size();) {
        const unsigned long side = icon[i];
        const std::size_t count = side * icon[i + 1];
        if (i + 2 + count > icon.size())
            break;
        const unsigned long first = icon[i + 2];
        const bool alike = std::all_of(icon.begin() + long(i + 2), icon.begin() + long(i + 2 + count),
                                       [&](unsigned long p) { return p == first; });
        sizes.emplace_back(side, alike ? first : 0xDEADu);
        i += 2 + count;
    }
    return sizes;
}

TEST_F(X11PeerTest, TheApplicationIconShowsOnApplicationWindowsOpenAndOpenedLater)
{
    Image half(Image::ARGB, 100, 100);
    half.clear({0, 0, 100, 100}, Colour(0x80FF0000));
    NativeDesktop::getInstance().setAppIcon(half);
    Painted main, menu;
    main.setBounds({0, 0, 100, 80});
    menu.setBounds({0, 0, 50, 40});
    main.addToDesktop(ComponentPeer::windowHasTitleBar);
    menu.addToDesktop(ComponentPeer::windowIsTemporary);
    const unsigned long mainWindow = main.getPeer()->getNativeView()->getNativeHandle();
    const unsigned long menuWindow = menu.getPeer()->getNativeView()->getNativeHandle();
    using Sizes = std::vector<std::pair<unsigned long, unsigned long>>;
    // Half-transparent red is stored with straight alpha: 0x80FF0000, at 64 and 32 pixels.
    EXPECT_EQ(uniformSizes(iconProperty(mainWindow)), (Sizes {{64, 0x80FF0000u}, {32, 0x80FF0000u}}));
    EXPECT_TRUE(iconProperty(menuWindow).empty()) << "popups are no application windows";

    Image blue(Image::RGB, 32, 32);
    blue.clear({0, 0, 32, 32}, Colour(0xFF0000FF));
    NativeDesktop::getInstance().setAppIcon(blue);
    MessageLoop::instance().getNativeLoop().runFor(5);
    EXPECT_EQ(uniformSizes(iconProperty(mainWindow)), (Sizes {{64, 0xFF0000FFu}, {32, 0xFF0000FFu}}));
    EXPECT_TRUE(iconProperty(menuWindow).empty());
    NativeDesktop::getInstance().setAppIcon(Image());
    EXPECT_TRUE(NativeDesktop::getInstance().getAppIcon() == blue) << "an empty image changes nothing";
    main.removeFromDesktop();
    menu.removeFromDesktop();
}

TEST_F(X11PeerTest, AComponentMayLeaveTheDesktopInsideItsOwnEvent)
{
    struct Leaving : Painted {
        void mouseDown(const MouseEvent&) override { removeFromDesktop(); }
        bool keyPressed(const KeyPress&) override
        {
            removeFromDesktop();
            return true;
        }
    };
    for (const char* action : {"click", "key"}) {
        SCOPED_TRACE(action);
        Leaving c;
        c.setBounds({0, 0, 200, 100});
        c.setWantsKeyboardFocus(true);
        c.addToDesktop(ComponentPeer::windowHasTitleBar);
        c.setVisible(true);
        ASSERT_TRUE(pumpUntil([&] { return c.getPeer()->getFrameCount() > 0; }));
        const std::string id = std::to_string(c.getPeer()->getNativeView()->getNativeHandle());
        const std::vector<std::string> input = std::string(action) == "click"
                                                   ? std::vector<std::string> {"mousemove", "--window", id, "20", "20", "click", "1"}
                                                   : std::vector<std::string> {"key", "a"};
        std::vector<std::string> argv {"xdotool", "windowfocus", "--sync", id};
        argv.insert(argv.end(), input.begin(), input.end());
        ASSERT_EQ(runProcess(argv).exitCode, 0);
        ASSERT_TRUE(pumpUntil([&] { return c.getPeer() == nullptr; }));
        // Later events for the gone window find no view.
        MessageLoop::instance().getNativeLoop().runFor(50);
    }
}

// The focus moves to the first of two windows and back to the second before the program reads the events
// (clicks on the windows while start-up keeps it busy). Answered as if they were new, they make each window
// take the keyboard back in turn, each answer making the next late event, and the message thread never
// leaves the dispatch of events.
TEST_F(X11PeerTest, FocusEventsReadAfterTheFocusMovedOnStartNoLoop)
{
    struct Focusable : Painted {
        Focusable() { setWantsKeyboardFocus(true); }
    };
    Focusable first, second;
    ComponentPeer* firstPeer = openWindow(first, {0, 0, 200, 100});
    ComponentPeer* secondPeer = openWindow(second, {300, 0, 200, 100});
    ASSERT_NE(firstPeer, nullptr);
    ASSERT_NE(secondPeer, nullptr);
    const std::string firstId = std::to_string(firstPeer->getNativeView()->getNativeHandle());
    const std::string secondId = std::to_string(secondPeer->getNativeView()->getNativeHandle());
    ASSERT_EQ(runProcess({"xdotool", "windowfocus", "--sync", secondId}).exitCode, 0);
    ASSERT_TRUE(pumpUntil([&] { return second.hasFocus(false); }));
    pumpFor(100);
    std::vector<std::string> log;
    x11::setWindowLogSink([&log](const std::string& line) { log.push_back(line); });

    // Were the activations to feed themselves, the pump below would never return.
    std::atomic<bool> settled {false};
    std::thread watchdog([&settled] {
        for (int i = 0; i < 6000 && !settled.load(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        if (!settled.load()) {
            std::fputs("FocusEventsReadAfterTheFocusMovedOnStartNoLoop: the windows pass the focus to and fro\n", stderr);
            std::_Exit(1);
        }
    });
    ASSERT_EQ(runProcess({"xdotool", "windowfocus", "--sync", firstId, "windowfocus", "--sync", secondId}).exitCode, 0);
    pumpFor(300);
    settled.store(true);
    watchdog.join();
    x11::setWindowLogSink([](const std::string& line) { Logger::writeToLog(line); });

    EXPECT_TRUE(second.hasFocus(false));
    EXPECT_EQ(runProcess({"xdotool", "getwindowfocus"}).out, secondId + "\n");
    EXPECT_LE(std::count(log.begin(), log.end(), "Window: application activated"), 2) << log.size() << " lines";
    first.removeFromDesktop();
    second.removeFromDesktop();
}

// A box waiting for an answer in a window of its own, owned by the main window as its floating panel is:
// it opens above the panel with the keyboard and is typed modal while it waits. The panel raised and given
// the keyboard (as a window manager does on a click on it) hands both straight back to the box.
TEST_F(X11PeerTest, AModalBoxStaysAboveTheFloatingPanelAndKeepsTheKeyboard)
{
    struct Focusable : Painted {
        Focusable() { setWantsKeyboardFocus(true); }
    };
    Focusable main, panel, box;
    ComponentPeer* mainPeer = openWindow(main, {0, 0, 400, 300});
    ASSERT_NE(mainPeer, nullptr);
    const auto openOwned = [&](Component& c, Rectangle<int> bounds, int flags) {
        c.setBounds(bounds);
        c.addToDesktop(flags);
        c.getPeer()->setOwnerWindow(&main);
        c.setVisible(true);
        return c.getPeer();
    };
    ComponentPeer* panelPeer =
        openOwned(panel, {100, 100, 200, 100}, ComponentPeer::windowHasTitleBar | ComponentPeer::windowIsUtility);
    ASSERT_TRUE(waitForFrame(*panelPeer));
    ComponentPeer* boxPeer = openOwned(box, {150, 120, 160, 80}, 0);
    box.enterModalState(true);
    ASSERT_TRUE(waitForFrame(*boxPeer));

    const auto id = [](ComponentPeer* p) { return static_cast<unsigned long>(p->getNativeView()->getNativeHandle()); };
    const auto boxInFrontWithTheKeyboard = [&] {
        const std::vector<unsigned long> order = rootWindowsBottomUp();
        const auto at = [&](ComponentPeer* p) { return std::find(order.begin(), order.end(), id(p)) - order.begin(); };
        return keyboardFocusWindow() == id(boxPeer) && at(boxPeer) > at(panelPeer) && at(panelPeer) > at(mainPeer)
               && at(boxPeer) < std::ptrdiff_t(order.size());
    };
    EXPECT_TRUE(pumpUntil(boxInFrontWithTheKeyboard, 5000));
    const std::string boxId = std::to_string(id(boxPeer)), panelId = std::to_string(id(panelPeer));
    EXPECT_NE(runProcess({"xprop", "-id", boxId, "_NET_WM_STATE"}).out.find("_NET_WM_STATE_MODAL"), std::string::npos);

    ASSERT_EQ(runProcess({"xdotool", "windowraise", panelId, "windowfocus", panelId}).exitCode, 0);
    EXPECT_TRUE(pumpUntil(boxInFrontWithTheKeyboard, 5000)) << "the box came back in front with the keyboard";
    runProcess({"xdotool", "key", "Escape"});
    EXPECT_TRUE(pumpUntil([&] { return !box.keys.empty(); }, 5000));
    EXPECT_TRUE(panel.keys.empty());
    EXPECT_TRUE(main.keys.empty());

    // A box opened from the box is not typed modal: window managers raise a modal window with the one it
    // is for, and would stack the inner box under the outer one.
    Focusable inner;
    inner.setBounds({170, 140, 120, 40});
    inner.addToDesktop(0);
    inner.getPeer()->setOwnerWindow(&box);
    inner.setVisible(true);
    inner.enterModalState(true);
    ASSERT_TRUE(waitForFrame(*inner.getPeer()));
    const std::string innerId = std::to_string(id(inner.getPeer()));
    EXPECT_EQ(runProcess({"xprop", "-id", innerId, "_NET_WM_STATE"}).out.find("_NET_WM_STATE_MODAL"), std::string::npos);
    inner.exitModalState(0);
    MessageLoop::instance().drain();
    inner.removeFromDesktop();

    box.exitModalState(0);
    EXPECT_EQ(runProcess({"xprop", "-id", boxId, "_NET_WM_STATE"}).out.find("_NET_WM_STATE_MODAL"), std::string::npos);
    MessageLoop::instance().drain();
    box.removeFromDesktop();
    panel.removeFromDesktop();
    main.removeFromDesktop();
}

TEST_F(X11PeerTest, WithoutADisplayPeersHaveNoViewAndOneLineSaysWhy)
{
    for (const char* display : {"", ":99"}) {
        SCOPED_TRACE(display);
        x11::resetX11ConnectionForTests();
        x11::resetWindowLogBudget();
        RecordingLogger logger;
        const std::string kept = std::getenv("DISPLAY") ? std::getenv("DISPLAY") : "";
        if (*display == 0)
            unsetenv("DISPLAY");
        else
            setenv("DISPLAY", display, 1);
        Painted a, b;
        a.addToDesktop(ComponentPeer::windowHasTitleBar);
        b.addToDesktop(ComponentPeer::windowHasTitleBar);
        setenv("DISPLAY", kept.c_str(), 1);
        ASSERT_NE(a.getPeer(), nullptr);
        EXPECT_EQ(a.getPeer()->getNativeView(), nullptr);
        EXPECT_EQ(b.getPeer()->getNativeView(), nullptr);
        a.getPeer()->setTitle("still answers");
        EXPECT_EQ(a.getPeer()->getTitle(), "still answers");
        ASSERT_EQ(logger.lines.size(), 1u);
        EXPECT_EQ(logger.lines[0].rfind("Window: no X display", 0), 0u) << logger.lines[0];
        EXPECT_TRUE(NativeDesktop::getInstance().getDisplays().empty());
    }
}

// The desktop's displays are the server's monitors in logical pixels, read when the first window opens
// and again when the monitors change.
TEST_F(X11PeerTest, TheDesktopListsTheMonitorsInLogicalPixelsAndFollowsTheirChanges)
{
    runProcess({"xrdb", "-load", "-"}, "Xft.dpi: 144\n");
    x11::resetX11ConnectionForTests();
    EXPECT_TRUE(NativeDesktop::getInstance().getDisplays().empty()) << "nothing is read before a window opens";
    Painted c;
    ASSERT_NE(openWindow(c, {0, 0, 50, 40}), nullptr);
    const auto& displays = NativeDesktop::getInstance().getDisplays();
    ASSERT_EQ(displays.size(), 1u);
    EXPECT_EQ(displays[0].totalArea, (Rectangle<int> {0, 0, 1280, 720}));
    EXPECT_EQ(displays[0].userArea, (Rectangle<int> {0, 0, 1280, 720}));
    EXPECT_FLOAT_EQ(displays[0].scale, 1.5f);
    EXPECT_TRUE(displays[0].isMain);

    ASSERT_EQ(runProcess({"xrandr", "--setmonitor", "right", "960/254x1080/286+960+0", "none"}).exitCode, 0);
    const bool added = pumpUntil([&] { return displays.size() == 2; });
    runProcess({"xrandr", "--delmonitor", "right"});
    ASSERT_TRUE(added);
    // The screen's own monitor stays listed beside the one set apart.
    const auto listed = [&](Rectangle<int> area) {
        return std::any_of(displays.begin(), displays.end(), [&](const Display& d) { return d.totalArea == area; });
    };
    EXPECT_TRUE(listed({640, 0, 640, 720}));
    EXPECT_TRUE(listed({0, 0, 1280, 720}));
    EXPECT_EQ(std::count_if(displays.begin(), displays.end(), [](const Display& d) { return d.isMain; }), 1);
    ASSERT_TRUE(pumpUntil([&] { return displays.size() == 1; }));
    c.removeFromDesktop();
}

// While windows are X11 windows, copy and paste use the server's CLIPBOARD: another program pastes what
// a field copied and a field pastes what another program copied; afterwards the clipboard is the
// process's own again, and without a display it never left the process.
TEST_F(X11PeerTest, CopyAndPasteGoThroughTheServersClipboard)
{
    const auto inBackground = [](std::vector<std::string> argv, std::string input = {}) {
        return std::async(std::launch::async, [argv, input] { return runProcess(argv, input); });
    };
    copyTextToClipboard("R\xC3\xB6portaj \xC4\xB0\xC3\xA7");
    auto pasted = inBackground({"timeout", "10", "xclip", "-selection", "clipboard", "-o", "-t", "UTF8_STRING"});
    ASSERT_TRUE(pumpUntil([&] { return pasted.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }, 15000));
    EXPECT_EQ(pasted.get().out, "R\xC3\xB6portaj \xC4\xB0\xC3\xA7");

    auto owner = inBackground({"timeout", "10", "xclip", "-quiet", "-loops", "1", "-selection", "clipboard", "-i"},
                              "from another program");
    std::string text;
    EXPECT_TRUE(pumpUntil([&] { return (text = getTextFromClipboard()) == "from another program"; }, 8000)) << text;
    owner.wait();

    uninstallX11Windows();
    copyTextToClipboard("kept inside");
    EXPECT_EQ(getTextFromClipboard(), "kept inside");

    installX11Windows();
    x11::resetX11ConnectionForTests();
    const std::string kept = std::getenv("DISPLAY") ? std::getenv("DISPLAY") : "";
    unsetenv("DISPLAY");
    copyTextToClipboard("no display");
    const std::string withoutDisplay = getTextFromClipboard();
    setenv("DISPLAY", kept.c_str(), 1);
    EXPECT_EQ(withoutDisplay, "no display");
}

// The window hands out the memory the picture lives in: the renderer paints there, and a change of
// that memory repaints everything, since the new memory holds none of the old picture.
TEST(SoftwarePeerRendererTest, ThePictureLivesInTheMemoryItIsGivenAndNewMemoryIsPaintedInFull)
{
    Painted c;
    c.setBounds({0, 0, 30, 20});
    c.setOpaque(true);
    c.addToDesktop(ComponentPeer::windowHasNoView);
    ComponentPeer& peer = *c.getPeer();
    Image handed = Image(Image::ARGB, 45, 30);
    int allocations = 0;
    const auto allocate = [&](int w, int h) {
        ++allocations;
        return w == handed.getWidth() && h == handed.getHeight() ? handed : Image();
    };
    std::vector<Rectangle<int>> presented;
    const auto present = [&](const Image&, const std::vector<Rectangle<int>>& areas) { presented = areas; };
    SoftwarePeerRenderer renderer;
    renderer.paint(peer, 1.5f, present, allocate);
    ASSERT_TRUE(renderer.getImage() == handed);
    EXPECT_EQ(handed.getPixelAt(0, 0).getARGB(), 0xFFFF0000u);
    EXPECT_EQ(presented, (std::vector<Rectangle<int>> {{0, 0, 45, 30}}));

    // The same memory again: only what is dirty is painted and handed on.
    peer.repaint({1, 1, 1, 1});
    renderer.paint(peer, 1.5f, present, allocate);
    EXPECT_EQ(presented, (std::vector<Rectangle<int>> {{1, 1, 2, 2}}));

    // Other memory of the same size, with nothing dirty: painted in full into it.
    handed = Image(Image::ARGB, 45, 30);
    presented.clear();
    renderer.paint(peer, 1.5f, present, allocate);
    ASSERT_TRUE(renderer.getImage() == handed);
    EXPECT_EQ(handed.getPixelAt(44, 29).getARGB(), 0xFFFF0000u);
    EXPECT_EQ(presented, (std::vector<Rectangle<int>> {{0, 0, 45, 30}}));

    // Memory of the wrong size, or none, is refused: the renderer keeps a picture of its own.
    handed = Image(Image::ARGB, 10, 10);
    c.setBounds({0, 0, 31, 20});
    renderer.paint(peer, 1.5f, present, allocate);
    EXPECT_FALSE(renderer.getImage() == handed);
    EXPECT_EQ(renderer.getImage().getWidth(), 47);
    EXPECT_EQ(renderer.getImage().getPixelAt(46, 0).getARGB(), 0xFFFF0000u);
    EXPECT_EQ(allocations, 4);
}

// At fractional scales every device pixel handed to the screen must have been painted this frame:
// a partial repaint with a new colour must match a full repaint wherever it was presented.
TEST(SoftwarePeerRendererTest, PresentedPixelsOfPartialRepaintsMatchAFullRepaint)
{
    for (const float scale : {1.25f, 1.5f, 1.75f}) {
        SCOPED_TRACE(scale);
        Painted c;
        c.setBounds({0, 0, 97, 61});
        c.setOpaque(true);
        c.addToDesktop(ComponentPeer::windowHasNoView);
        ComponentPeer& peer = *c.getPeer();
        SoftwarePeerRenderer renderer;
        renderer.paint(peer, scale, [](const Image&, const std::vector<Rectangle<int>>&) {});
        std::mt19937 random(7);
        for (int round = 0; round < 60; ++round) {
            c.base = Colour(0xFF000000u | std::uint32_t(random() & 0xFFFFFF));
            const int x = int(random() % 90), y = int(random() % 55);
            peer.repaint({x, y, 1 + int(random() % 20), 1 + int(random() % 12)});
            std::vector<Rectangle<int>> presented;
            renderer.paint(peer, scale, [&](const Image&, const std::vector<Rectangle<int>>& areas) { presented = areas; });
            ASSERT_FALSE(presented.empty());

            Painted full;
            full.base = c.base;
            full.setBounds({0, 0, 97, 61});
            full.setOpaque(true);
            full.addToDesktop(ComponentPeer::windowHasNoView);
            SoftwarePeerRenderer reference;
            reference.paint(*full.getPeer(), scale, [](const Image&, const std::vector<Rectangle<int>>&) {});
            for (const auto& r : presented)
                for (int py = r.y; py < r.y + r.height; ++py)
                    for (int px = r.x; px < r.x + r.width; ++px) {
                        const std::uint32_t got = renderer.getImage().getPixelAt(px, py).getARGB();
                        const std::uint32_t want = reference.getImage().getPixelAt(px, py).getARGB();
                        for (int shift = 0; shift < 32; shift += 8)
                            ASSERT_LE(std::abs(int((got >> shift) & 0xFF) - int((want >> shift) & 0xFF)), 1)
                                << "pixel " << px << "," << py << " round " << round;
                    }
        }
    }
}

} // namespace
} // namespace pelorin::native
