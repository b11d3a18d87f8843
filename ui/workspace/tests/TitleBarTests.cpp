// The title bar as the main window's own: its buttons, tabs and empty space pressed, dragged and
// double-clicked with the main component inside a headless document window.

#include "ui/workspace/tests/MainWindowFixture.h"

#include "pelorin/graphics/Graphics.h"
#include "pelorin/gui/TopLevelWindow.h"
#include "testsupport/GoldenImage.h"

#include <gtest/gtest.h>

namespace lirvo::test {
namespace {

using pelorin::Point;
using pelorin::Rectangle;

// The main component as the content of a window that has no title bar of its own.
struct Host : pelorin::DocumentWindow {
    explicit Host(MainComponent& main) : DocumentWindow("Lirvo title bar test", pelorin::Colour {0xFF0F0F0F}, 7, false)
    {
        setUsingNativeTitleBar(true);
        setContentNonOwned(&main, false);
    }
    ~Host() override { clearContentComponent(); }
};

class TitleBarTest : public MainWindowContentTest {
protected:
    void SetUp() override
    {
        MainWindowContentTest::SetUp();
        // A main display with a 40 px panel at the bottom, and a second one to its right.
        pelorin::NativeDesktop::getInstance().setDisplays(
            {{{0, 0, 1920, 1080}, {0, 0, 1920, 1040}, 1.0f, true}, {{1920, 0, 1280, 1024}, {1920, 0, 1280, 1000}, 1.0f, false}});
        window.reset();
        host = std::make_unique<Host>(*main);
        hostWindow = std::make_unique<pelorin::testing::TestWindow>(*host, 1600, 960);
        place({100, 50});
        hostWindow->frame(); // lays the tabs out
    }
    void TearDown() override
    {
        hostWindow.reset();
        host.reset();
        MainWindowContentTest::TearDown();
    }
    void place(Point<float> at) { host->getPeer()->setScreenPosition(at); }
    Point<float> position() const { return host->getPeer()->getScreenPosition(); }
    Rectangle<int> bounds() const
    {
        const Point<float> p = position();
        return {int(p.x), int(p.y), host->getWidth(), host->getHeight()};
    }
    // Presses at a point of the bar, drags by (dx, dy) in one move and lets go there.
    void dragBar(float x, float dx, float dy = 0.0f)
    {
        hostWindow->press(x, 10);
        hostWindow->peer().handleMouseMove(x + dx, 10 + dy, pelorin::testing::TestWindow::mods());
        hostWindow->release(x + dx, 10 + dy);
    }
    void doubleClickBar(float x)
    {
        hostWindow->press(x, 10, 0, 0, 1);
        hostWindow->release(x, 10);
        hostWindow->press(x, 10, 0, 0, 2);
        hostWindow->release(x, 10);
    }
    // An empty stretch of the bar between the workspace tabs and the title.
    static constexpr float kEmptyX = 1100.0f;

    std::unique_ptr<Host> host;
    std::unique_ptr<pelorin::testing::TestWindow> hostWindow;
};

TEST_F(TitleBarTest, theMainComponentFillsItsWindow)
{
    EXPECT_EQ(main->getBounds(), (Rectangle<int> {0, 0, 1600, 960}));
}

TEST_F(TitleBarTest, aButtonActsOnlyWhenReleasedOverItself)
{
    const float closeX = 1600 - 10, minimiseX = 1600 - 46 * 2 - 10;
    struct Case {
        const char* what;
        float pressX, releaseX, releaseY;
        int quitQuestions;
    };
    for (const Case& c : {Case {"press close, move off, release", closeX, 1000, 300, 0},
                          Case {"press close, slide to minimise, release", closeX, minimiseX, 10, 0},
                          Case {"press and release on close", closeX, closeX, 10, 1}}) {
        quits = 0;
        hostWindow->move(c.pressX, 10);
        hostWindow->press(c.pressX, 10);
        hostWindow->peer().handleMouseMove(c.releaseX, c.releaseY, pelorin::testing::TestWindow::mods());
        hostWindow->release(c.releaseX, c.releaseY);
        EXPECT_EQ(quits, c.quitQuestions) << c.what;
        EXPECT_EQ(bounds(), (Rectangle<int> {100, 50, 1600, 960})) << c.what << ": a button press never drags";
    }
}

TEST_F(TitleBarTest, draggingTheBarMovesTheWindowUnlessItIsFullScreen)
{
    dragBar(kEmptyX, 40, 25);
    EXPECT_EQ(position(), (Point<float> {140, 75}));
    // A tab or a menu name is no handle.
    const float tabX = main->workspaceTabAreas[1].area.x + 8.0f;
    dragBar(tabX, 30, 30);
    EXPECT_EQ(position(), (Point<float> {140, 75}));
    EXPECT_EQ(main->currentWorkspace, 1) << "the press chose \"Color\"";
    main->applyWorkspacePreset(0);

    host->setFullScreen(true);
    dragBar(kEmptyX, 40, 25);
    EXPECT_EQ(position(), (Point<float> {140, 75})) << "no drag in full screen";
    host->setFullScreen(false);
}

TEST_F(TitleBarTest, doubleClicksMaximiseOnTheWindowsDisplayAndRestore)
{
    doubleClickBar(kEmptyX);
    EXPECT_TRUE(main->ownMaximised);
    EXPECT_EQ(bounds(), (Rectangle<int> {0, 0, 1920, 1040})) << "the main display's work area";
    doubleClickBar(kEmptyX);
    EXPECT_FALSE(main->ownMaximised);
    EXPECT_EQ(bounds(), (Rectangle<int> {100, 50, 1600, 960}));

    // On the second display the window fills that display's work area.
    host->setSize(1000, 700);
    place({2000, 100});
    doubleClickBar(700);
    EXPECT_EQ(bounds(), (Rectangle<int> {1920, 0, 1280, 1000}));
    doubleClickBar(700);
    EXPECT_EQ(bounds(), (Rectangle<int> {2000, 100, 1000, 700}));

    // A double-click on a workspace tab picks its preset and maximises too; one on a menu name does not.
    const float tabX = main->workspaceTabAreas[2].area.x + 8.0f;
    place({100, 50});
    doubleClickBar(tabX);
    EXPECT_EQ(main->currentWorkspace, 2);
    EXPECT_TRUE(main->ownMaximised);
    doubleClickBar(tabX);
    EXPECT_FALSE(main->ownMaximised);
    const auto boxes = main->menuBoxes();
    ASSERT_FALSE(boxes.empty());
    doubleClickBar(boxes[0].area.x + 8.0f);
    pelorin::PopupMenu::dismissAllActiveMenus();
    EXPECT_FALSE(main->ownMaximised);
    EXPECT_EQ(bounds(), (Rectangle<int> {100, 50, 1000, 700}));
}

// The screen shrinks under the maximised window and grows again: the window fills each new work area,
// and a restore on the small screen gives back the size from before only as far as it fits.
TEST_F(TitleBarTest, aMaximisedWindowFollowsTheScreenAndRestoresOntoIt)
{
    auto& desktop = pelorin::NativeDesktop::getInstance();
    const std::vector<pelorin::Display> large = desktop.getDisplays();
    const std::vector<pelorin::Display> small {{{0, 0, 1024, 768}, {0, 0, 1024, 738}, 1.0f, true}};
    doubleClickBar(kEmptyX);
    ASSERT_EQ(bounds(), (Rectangle<int> {0, 0, 1920, 1040}));
    desktop.setDisplays(small);
    EXPECT_TRUE(main->ownMaximised);
    EXPECT_EQ(bounds(), (Rectangle<int> {0, 0, 1024, 738}));
    desktop.setDisplays(large);
    EXPECT_EQ(bounds(), (Rectangle<int> {0, 0, 1920, 1040}));

    desktop.setDisplays(small);
    doubleClickBar(500);
    EXPECT_FALSE(main->ownMaximised);
    EXPECT_EQ(bounds(), (Rectangle<int> {0, 0, 1024, 738})) << "1600 x 960 at 100, 50 cut to the area";
    desktop.setDisplays(large);
    EXPECT_EQ(bounds(), (Rectangle<int> {0, 0, 1024, 738})) << "a window not maximised stays as it is";
}

TEST_F(TitleBarTest, aMaximisedWindowRestoresUnderTheCursorOnlyPastFourPixels)
{
    doubleClickBar(kEmptyX);
    ASSERT_EQ(bounds(), (Rectangle<int> {0, 0, 1920, 1040}));
    const float grabX = 960; // half way along the maximised bar
    dragBar(grabX, 3, 3);
    EXPECT_TRUE(main->ownMaximised) << "3 px is a shaky click";
    EXPECT_EQ(bounds(), (Rectangle<int> {0, 0, 1920, 1040}));

    dragBar(grabX, 5, 2);
    EXPECT_FALSE(main->ownMaximised);
    // The restored 1600 px window is held at the same half: 965 - 0.5 * 1600.
    EXPECT_EQ(bounds(), (Rectangle<int> {165, 2, 1600, 960}));
}

TEST_F(TitleBarTest, theBarAt1600Pixels)
{
    hostWindow->move(1600 - 10, 10); // the close button hovered
    hostWindow->frame();
    pelorin::Image bar(pelorin::Image::ARGB, 1600, 34);
    {
        pelorin::Graphics g(bar);
        g.drawImageAt(hostWindow->image(), 0, 0);
    }
    EXPECT_EQ(testing::compareWithGolden(bar, "ui/workspace/title-bar-1600"), "");
}

} // namespace
} // namespace lirvo::test
