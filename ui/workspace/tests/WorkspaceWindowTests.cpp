// The workspace as a new user meets it: a host window holding a main component for a fresh editor on a
// private X server with a window manager, driven by xdotool and looked at with xwininfo and ImageMagick.

#include "ui/workspace/tests/MainFixture.h"

#include "pelorin/gui/ModalComponentManager.h"
#include "pelorin/native/x11/X11Windows.h"
#include "pelorin/native/x11/tests/PeerTestSupport.h"
#include "pelorin/platform/x11/X11Setup.h"
#include "pelorin/widgets/AlertWindow.h"
#include "testsupport/Process.h"
#include "testsupport/WindowManager.h"
#include "testsupport/XvfbServer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <regex>
#include <vector>

namespace lirvo::test {
namespace {

using lirvo::testing::runProcess;
using lirvo::testing::WindowManager;
using pelorin::Rectangle;

// The main component in a document window of its own, as the application shows it.
struct Host : pelorin::DocumentWindow {
    // Unshown, it has its native window but is not on the screen yet, as the main window while the layout loads.
    explicit Host(MainComponent& main, bool shown = true)
        : DocumentWindow("Lirvo workspace test", pelorin::Colour {0xFF0F0F0F}, 7, false)
    {
        setUsingNativeTitleBar(true);
        setContentNonOwned(&main, false);
        setSize(1600, 960);
        addToDesktop(getDesktopWindowStyleFlags());
        if (shown)
            setVisible(true);
    }
    ~Host() override { clearContentComponent(); }
};

class WorkspaceWindowTest : public MainComponentTest {
protected:
    void SetUp() override
    {
        if (lirvo::testing::XvfbServer::shared() == nullptr)
            GTEST_SKIP() << "Xvfb is not available";
        for (const char* tool : {"openbox", "xdotool", "xwininfo", "import"})
            if (!lirvo::testing::programAvailable(tool))
                GTEST_SKIP() << tool << " is missing";
        runProcess({"xrdb", "-load", "/dev/null"});
        pelorin::native::installX11Windows();
        manager = std::make_unique<WindowManager>();
        MainComponentTest::SetUp();
        window.reset(); // the main component lives in a real window here
    }
    void TearDown() override
    {
        host.reset();
        MainComponentTest::TearDown();
        manager.reset();
        pelorin::native::uninstallX11Windows();
        pelorin::x11::resetX11ConnectionForTests();
    }
    bool pumpUntil(const std::function<bool()>& condition, int timeoutMs = 10000)
    {
        return pelorin::native::pumpNativeLoopUntil(condition, timeoutMs);
    }
    // Runs a tool while the loop keeps answering the server.
    lirvo::testing::ProcessResult tool(const std::vector<std::string>& argv)
    {
        auto result = std::async(std::launch::async, [argv] { return runProcess(argv); });
        pumpUntil([&] { return result.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }, 60000);
        return result.get();
    }
    std::string handleOf(pelorin::Component& top) const
    {
        return std::to_string(top.getPeer()->getNativeView()->getNativeHandle());
    }
    // The window's absolute client rectangle as xwininfo reports it.
    Rectangle<int> geometryOf(const std::string& id)
    {
        const std::string info = tool({"xwininfo", "-id", id}).out;
        const auto number = [&](const char* label) {
            std::smatch m;
            const std::regex pattern(std::string(label) + R"(:\s+(-?\d+))");
            return std::regex_search(info, m, pattern) ? std::stoi(m[1]) : -1;
        };
        return {number("Absolute upper-left X"), number("Absolute upper-left Y"), number("Width"), number("Height")};
    }
    void showHost()
    {
        host = std::make_unique<Host>(*main);
        ASSERT_TRUE(pumpUntil([&] { return host->getPeer() != nullptr && host->getPeer()->getFrameCount() > 0; }));
        // Managed: the window manager has framed it.
        ASSERT_TRUE(pumpUntil([&] {
            return tool({"xprop", "-id", handleOf(*host), "_NET_FRAME_EXTENTS"}).out.find(" = ") != std::string::npos;
        }, 30000)) << "openbox did not take the window: " << tool({"xprop", "-id", handleOf(*host)}).out
                   << tool({"xwininfo", "-id", handleOf(*host)}).out << tool({"xprop", "-root"}).out.substr(0, 600);
        ASSERT_TRUE(settled(*host)) << tool({"xwininfo", "-id", handleOf(*host)}).out;
        origin = geometryOf(handleOf(*host));
    }
    // Whether the window is shown where the toolkit believes it is: the window manager has placed it and
    // the toolkit has heard of the place. Waits for it.
    bool settled(pelorin::Component& top)
    {
        return pumpUntil([&] {
            return top.getPeer() != nullptr && top.getPeer()->getFrameCount() > 0
                   && geometryOf(handleOf(top)) == top.getScreenBounds();
        }, 20000);
    }
    // The top-level windows of ours that show now.
    static std::vector<pelorin::ComponentPeer*> shownPeers()
    {
        std::vector<pelorin::ComponentPeer*> peers;
        for (int i = 0; i < pelorin::ComponentPeer::getNumPeers(); ++i)
            if (pelorin::ComponentPeer* p = pelorin::ComponentPeer::getPeer(i); p->getNativeView() != nullptr && p->isVisible())
                peers.push_back(p);
        return peers;
    }
    // Waits until a window that is not one of `before` has painted (a menu that opens).
    bool anotherWindowPainted(const std::vector<pelorin::ComponentPeer*>& before)
    {
        return pumpUntil([&] {
            for (pelorin::ComponentPeer* p : shownPeers())
                if (std::find(before.begin(), before.end(), p) == before.end() && p->getFrameCount() > 0)
                    return true;
            return false;
        });
    }
    // The host, framed by openbox; the test is skipped where openbox cannot run or does not come up.
    void showOnDesktop()
    {
        waitForManager();
        if (IsSkipped())
            return;
        showHost();
    }
    void waitForManager()
    {
        if (!manager->started())
            GTEST_SKIP() << "openbox cannot run here";
    }
    bool framed(const std::string& id)
    {
        return tool({"xprop", "-id", id, "_NET_FRAME_EXTENTS"}).out.find(" = ") != std::string::npos;
    }
    // A point of the main component on the screen.
    std::string screenX(int x) const { return std::to_string(origin.x + x); }
    std::string screenY(int y) const { return std::to_string(origin.y + y); }
    // The screen once every window of ours has painted what it shows now.
    std::string shot(const char* name)
    {
        EXPECT_TRUE(pelorin::native::repaintAndWaitForFrames()) << "a window did not paint";
        const std::string file = path(name);
        tool({"import", "-window", "root", file});
        if (const char* keep = std::getenv("LIRVO_WORKSPACE_SCREENSHOTS"))
            std::filesystem::copy_file(file, std::string(keep) + "/" + name,
                                       std::filesystem::copy_options::overwrite_existing);
        return file;
    }
    // Gives the window the focus through the window manager. Which window holds it is no part of an
    // arrangement, but it colours the title bars, and which of two windows shown at once gets it is the
    // manager's race.
    void activate(pelorin::Component& top)
    {
        const std::string id = handleOf(top);
        tool({"xdotool", "windowactivate", "--sync", id});
        EXPECT_TRUE(pumpUntil([&] { return tool({"xdotool", "getactivewindow"}).out == id + "\n"; })) << "the window did not get the focus";
    }
    // How many pixels two pictures of the screen differ by ("0" when alike), as ImageMagick counts them.
    static std::string differingPixels(const std::string& a, const std::string& b)
    {
        return runProcess({"compare", "-metric", "AE", a, b, "null:"}).err;
    }
    // A shot of a screen that has stopped changing: the window manager may still be drawing a frame or a
    // change of focus after our windows painted.
    std::string settledShot(const char* name)
    {
        const std::string settling = std::string("settling-") + name;
        std::string file = shot(name);
        pumpUntil([&] {
            const std::string again = shot(settling.c_str());
            const bool same = differingPixels(file, again) == "0";
            if (!same)
                std::filesystem::rename(again, file);
            return same;
        }, 20000);
        return file;
    }

    std::unique_ptr<WindowManager> manager;
    std::unique_ptr<Host> host;
    Rectangle<int> origin;
};

TEST_F(WorkspaceWindowTest, aNewUserDocksUndocksClosesAndGetsTheArrangementBack)
{
    showOnDesktop();
    if (IsSkipped() || HasFatalFailure())
        return;
    ASSERT_EQ(origin.width, 1600);

    // Drag the "Effects" tab onto the right edge of the Program frame.
    const auto effectsTab = main->bottomLeftFrame.getTabs()[1];
    const Rectangle<int> program = boundsInMain(main->topRightFrame);
    const int fromX = boundsInMain(main->bottomLeftFrame).x + int(effectsTab.x0 + effectsTab.x1) / 2;
    const int fromY = boundsInMain(main->bottomLeftFrame).y + 12;
    const int toX = program.x + program.width - 20, toY = program.y + program.height / 2;
    tool({"xdotool", "mousemove", screenX(fromX), screenY(fromY), "mousedown", "1", "mousemove", screenX(fromX + 20),
          screenY(fromY + 20), "sleep", "0.2", "mousemove", screenX(toX - 40), screenY(toY), "sleep", "0.2", "mousemove",
          screenX(toX), screenY(toY), "sleep", "0.2", "mouseup", "1"});
    ASSERT_TRUE(pumpUntil([&] { return main->dockFrames.size() == 1; })) << "no dock frame came";
    PanelFrame& docked = *main->dockFrames[0].frame;
    EXPECT_EQ(main->panelIdOf(docked.getTabComponent(0)), "effects");
    const Rectangle<int> beside = boundsInMain(docked);
    EXPECT_EQ(beside.x + beside.width, program.x + program.width);
    EXPECT_NEAR(double(beside.width), 0.4 * program.width, 4.0);
    shot("docked.png");
    EXPECT_EQ(runProcess({"convert", path("docked.png"), "-format",
                          "%[pixel:p{" + screenX(beside.x) + "," + screenY(beside.y + 200) + "}]", "info:"})
                  .out,
              "srgb(45,140,235)")
        << "the new frame's blue outline is on the screen";

    // Right-click "History" and choose "Undock Panel".
    const int historyIndex = main->bottomLeftFrame.indexOfTab(&main->history);
    main->bottomLeftFrame.setCurrentTab(historyIndex);
    ASSERT_TRUE(pelorin::native::repaintAndWaitForFrames());
    const auto historyTab = main->bottomLeftFrame.getTabs()[std::size_t(historyIndex)];
    const int tabX = boundsInMain(main->bottomLeftFrame).x + int(historyTab.x0 + historyTab.x1) / 2;
    const int tabY = boundsInMain(main->bottomLeftFrame).y + 12;
    const auto beforeMenu = shownPeers();
    tool({"xdotool", "mousemove", screenX(tabX), screenY(tabY), "click", "3"});
    ASSERT_TRUE(anotherWindowPainted(beforeMenu)) << "no menu opened";
    tool({"xdotool", "mousemove", screenX(tabX + 30), screenY(tabY + 14), "sleep", "0.2", "click", "1"});
    ASSERT_TRUE(pumpUntil([&] { return main->floatingPanels.size() == 1; })) << "History did not float";
    const auto found = tool({"xdotool", "search", "--sync", "--name", "^History$"});
    ASSERT_EQ(found.exitCode, 0);
    const std::string historyWindow = found.out.substr(0, found.out.find('\n'));
    ASSERT_TRUE(settled(*main->floatingPanels[0]));
    const Rectangle<int> floated = geometryOf(historyWindow);
    EXPECT_GE(floated.width, 400);
    EXPECT_GE(floated.height, 300);

    // Close it through the window manager: it comes back as the current tab of the bottom-left frame.
    tool({"xdotool", "windowactivate", "--sync", historyWindow, "key", "alt+F4"});
    ASSERT_TRUE(pumpUntil([&] { return main->floatingPanels.empty(); })) << "the close did not reach the window";
    EXPECT_EQ(main->findFrameOfPanel(&main->history), &main->bottomLeftFrame);
    EXPECT_EQ(main->bottomLeftFrame.getTabComponent(main->bottomLeftFrame.getCurrentTab()), &main->history);

    // Float it again, move it, save, and bring the arrangement back in a new host.
    main->floatPanel(&main->history);
    ASSERT_EQ(main->floatingPanels.size(), 1u);
    ASSERT_TRUE(settled(*main->floatingPanels[0]));
    const std::string againId = handleOf(*main->floatingPanels[0]);
    const Rectangle<int> beforeMove = main->floatingPanels[0]->getScreenBounds();
    tool({"xdotool", "windowmove", "--sync", againId, "700", "300"});
    ASSERT_TRUE(pumpUntil([&] { return main->floatingPanels[0]->getScreenBounds() != beforeMove; }))
        << "the move did not reach the toolkit";
    ASSERT_TRUE(settled(*main->floatingPanels[0]));
    const Rectangle<int> placed = geometryOf(againId);
    const Rectangle<int> hostBounds = host->getScreenBounds();
    ASSERT_TRUE(main->saveLayoutFile(hostBounds, path("Layout.json")));
    PanelFrame::setActive(&main->timelineFrame); // attention is no part of the arrangement
    activate(*host);
    const std::string before = settledShot("before.png");

    // As the start-up does it: the window first, then the layout and the window's saved bounds.
    const Rectangle<int> firstOrigin = origin;
    host.reset();
    build();
    window.reset();
    showHost();
    if (HasFatalFailure())
        return;
    const auto bounds = main->loadLayoutFile(path("Layout.json"));
    ASSERT_TRUE(bounds.has_value());
    EXPECT_EQ(*bounds, hostBounds);
    host->setSize(bounds->width, bounds->height);
    host->getPeer()->setScreenPosition({float(bounds->x), float(bounds->y)});
    ASSERT_TRUE(pumpUntil([&] { return main->floatingPanels.size() == 1 && settled(*main->floatingPanels[0]) && settled(*host); }, 30000))
        << "the arrangement did not come back";
    // Both windows are asked for their places; the window manager may answer a little later.
    const std::string restoredId = handleOf(*main->floatingPanels[0]);
    pumpUntil([&] { return geometryOf(restoredId) == placed && geometryOf(handleOf(*host)) == firstOrigin; }, 20000);
    EXPECT_EQ(geometryOf(restoredId), placed) << "the window came back at its place without drifting by the frame";
    EXPECT_EQ(geometryOf(handleOf(*host)), firstOrigin) << "the main window too";
    std::string differing;
    activate(*host);
    pumpUntil([&] { return (differing = differingPixels(before, shot("after.png"))) == "0"; }, 20000);
    EXPECT_EQ(differing, "0") << "the screen differs after the arrangement came back";
}

// A panel floated by the saved layout is made while the main window is not shown yet. It is the main
// window's tool window (transient for it, typed a utility) and stays in front of it once both are shown.
TEST_F(WorkspaceWindowTest, aPanelFloatedBeforeTheWindowShowsOpensInFrontOfIt)
{
    waitForManager();
    if (IsSkipped())
        return;
    host = std::make_unique<Host>(*main, false);
    main->floatPanel(&main->history);
    ASSERT_EQ(main->floatingPanels.size(), 1u);
    host->setVisible(true);
    const std::string hostId = handleOf(*host), panelId = handleOf(*main->floatingPanels[0]);
    ASSERT_TRUE(pumpUntil([&] { return framed(hostId) && framed(panelId); }, 30000)) << "openbox did not take both";
    const auto hex = [](const std::string& id) {
        char text[32];
        std::snprintf(text, sizeof text, "0x%lx", std::stoul(id));
        return std::string(text);
    };
    EXPECT_NE(tool({"xprop", "-id", panelId, "WM_TRANSIENT_FOR"}).out.find(hex(hostId)), std::string::npos);
    EXPECT_NE(tool({"xprop", "-id", panelId, "_NET_WM_WINDOW_TYPE"}).out.find("_NET_WM_WINDOW_TYPE_UTILITY"),
              std::string::npos);
    // Raising the main window (a click on it) keeps its tool window in front. The stacking list runs bottom up.
    tool({"xdotool", "windowactivate", "--sync", hostId});
    std::string stacking;
    std::size_t hostAt = std::string::npos, panelAt = std::string::npos;
    pumpUntil([&] {
        stacking = tool({"xprop", "-root", "_NET_CLIENT_LIST_STACKING"}).out;
        hostAt = stacking.find(hex(hostId));
        panelAt = stacking.find(hex(panelId));
        return hostAt != std::string::npos && panelAt != std::string::npos && panelAt > hostAt;
    }, 20000);
    ASSERT_NE(hostAt, std::string::npos) << stacking;
    ASSERT_NE(panelAt, std::string::npos) << stacking;
    EXPECT_GT(panelAt, hostAt) << stacking;
    shot("floating-in-front.png");
}

// A floated panel opens at the middle of the main window, where the quit question shows too, and the
// window manager keeps the panel in front of the main window. The question stands above the panel with
// the keyboard; the panel raised and activated (a click on it) gives both back; its keys answer it.
TEST_F(WorkspaceWindowTest, theQuitQuestionStandsAboveAFloatingPanelAndTakesTheKeys)
{
    showOnDesktop();
    if (IsSkipped() || HasFatalFailure())
        return;
    main->floatPanel(&main->history);
    ASSERT_EQ(main->floatingPanels.size(), 1u);
    ASSERT_TRUE(settled(*main->floatingPanels[0]));
    const std::string hostId = handleOf(*host), panelId = handleOf(*main->floatingPanels[0]);
    int quits = 0;
    main->quit = [&quits] { ++quits; };
    // A point of the main window away from the panel and the question, and how bright it is on the screen.
    const pelorin::Rectangle<int> lanes = boundsInMain(main->timeline);
    const std::string pointX = screenX(lanes.x + 20), pointY = screenY(lanes.y + lanes.height - 20);
    const auto brightness = [&](const std::string& file) {
        const std::string colour =
            runProcess({"convert", file, "-format", "%[fx:int(255*(r+g+b))]", "-crop", "1x1+" + pointX + "+" + pointY, "info:"}).out;
        return colour.empty() ? -1 : std::stoi(colour);
    };
    const int undimmed = brightness(shot("before-quit.png"));
    editor->addTrack(TrackType::audio);
    ASSERT_TRUE(editor->modified);
    const std::size_t hostChildren = host->getChildren().size();

    main->requestQuit();
    auto* question = dynamic_cast<pelorin::AlertWindow*>(pelorin::ModalComponentManager::getInstance().getModalComponent(0));
    ASSERT_NE(question, nullptr);
    ASSERT_NE(question->getPeer(), host->getPeer()) << "the question has a window of its own";
    ASSERT_TRUE(pumpUntil([&] { return question->getPeer()->getFrameCount() > 0; }));
    const std::string questionId = handleOf(*question);
    const auto hex = [](const std::string& id) {
        char text[32];
        std::snprintf(text, sizeof text, "0x%lx", std::stoul(id));
        return std::string(text);
    };
    EXPECT_NE(tool({"xprop", "-id", questionId, "WM_TRANSIENT_FOR"}).out.find(hex(hostId)), std::string::npos);
    // In front of the panel (the stacking list runs bottom up) and holding the keyboard.
    const auto questionInFront = [&] {
        const std::string stacking = tool({"xprop", "-root", "_NET_CLIENT_LIST_STACKING"}).out;
        const std::size_t at = stacking.find(hex(questionId)), panelAt = stacking.find(hex(panelId));
        return at != std::string::npos && panelAt != std::string::npos && at > panelAt
               && tool({"xdotool", "getwindowfocus"}).out == questionId + "\n";
    };
    EXPECT_TRUE(pumpUntil(questionInFront, 20000)) << tool({"xprop", "-root", "_NET_CLIENT_LIST_STACKING"}).out;
    EXPECT_NE(tool({"xprop", "-id", questionId, "_NET_WM_STATE"}).out.find("_NET_WM_STATE_MODAL"), std::string::npos);
    const Rectangle<int> box = geometryOf(questionId), over = geometryOf(hostId);
    EXPECT_NEAR(box.x + box.width / 2, over.x + over.width / 2, 2) << "centred over the main window";
    EXPECT_NEAR(box.y + box.height / 2, over.y + over.height / 2, 2);
    const int dimmed = brightness(shot("quit-over-panel.png"));
    EXPECT_GT(undimmed, 20);
    EXPECT_NEAR(dimmed, undimmed / 2, 4) << "the main window is dimmed behind the question";

    tool({"xdotool", "windowactivate", panelId});
    EXPECT_TRUE(pumpUntil(questionInFront, 20000)) << "the panel's activation gave it back";
    const Rectangle<int> panel = geometryOf(panelId);
    tool({"xdotool", "mousemove", std::to_string(panel.x + 10), std::to_string(panel.y + panel.height - 10), "click", "1"});
    EXPECT_TRUE(pumpUntil(questionInFront, 20000)) << "a click on the panel gave it back";

    tool({"xdotool", "key", "Escape"});
    EXPECT_TRUE(pumpUntil([] { return pelorin::ModalComponentManager::getInstance().getNumModalComponents() == 0; }))
        << "Escape reached the question";
    drain();
    EXPECT_EQ(quits, 0) << "Escape cancels";
    EXPECT_EQ(host->getChildren().size(), hostChildren) << "the dimming went with the question";
}

// With Source in front and the keys on the timeline, Ctrl+T and typing: the words are the title's, and none
// of their letters reaches the timeline's shortcuts (play, tools, in and out).
TEST_F(WorkspaceWindowTest, aNewTitleTakesTheTypingThatFollowsIt)
{
    showOnDesktop();
    if (IsSkipped() || HasFatalFailure())
        return;
    main->revealPanel(&main->sourceMonitor);
    const Rectangle<int> lanes = boundsInMain(main->timeline);
    tool({"xdotool", "mousemove", screenX(lanes.x + lanes.width / 2), screenY(lanes.y + lanes.height - 40), "click", "1"});
    ASSERT_TRUE(pumpUntil([&] { return PanelFrame::activeFrame == &main->timelineFrame; })) << "the click did not reach the timeline";
    const int toolBefore = main->editor.tool;
    tool({"xdotool", "key", "ctrl+t"});
    ASSERT_TRUE(pumpUntil([&] { return main->editor.selectedClip() != nullptr; })) << "no title was made";
    const std::int32_t title = main->editor.selectedClip()->id;
    EXPECT_TRUE(pumpUntil([&] { return main->effectControls.isShowing(); }));
    tool({"xdotool", "type", "--delay", "40", "Hello Lirvo"});
    pumpUntil([&] {
        const Clip* clip = main->editor.sequence.findClip(title);
        return clip != nullptr && clip->text.text == "Hello Lirvo";
    });
    const Clip* made = main->editor.sequence.findClip(title);
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->text.text, "Hello Lirvo");
    EXPECT_FALSE(main->editor.engine.isPlaying());
    EXPECT_EQ(main->editor.tool, toolBefore);
    EXPECT_EQ(main->editor.sequence.in, -1);
    EXPECT_EQ(main->editor.sequence.out, -1);
    shot("new-title.png");
}

} // namespace
} // namespace lirvo::test
