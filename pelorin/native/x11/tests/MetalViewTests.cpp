#include "pelorin/graphics/Graphics.h"
#include "pelorin/gui/Component.h"
#include "pelorin/gui/ComponentPeer.h"
#include "pelorin/native/metal/MetalView.h"
#include "pelorin/native/x11/tests/PeerTestSupport.h"

#include <gtest/gtest.h>

#include <chrono>

namespace pelorin::native {
namespace {

struct NoFrames : metal::MetalView::Renderer {
    void render() override {}
};

// The colour the view paints now, read from a picture of it alone.
std::uint32_t paintedColour(metal::MetalView& view)
{
    Image picture(Image::ARGB, 4, 4);
    Graphics g(picture);
    view.paint(g);
    return picture.getPixelAt(1, 1).getARGB();
}

class MetalViewTest : public X11PeerTest {
protected:
    void SetUp() override
    {
        X11PeerTest::SetUp();
        if (server == nullptr)
            return;
        top.setBounds({0, 0, 200, 150});
        view = std::make_unique<metal::MetalView>();
        view->setBounds({20, 30, 100, 60});
        view->paintFallback = [](Graphics& g) { g.fillAll(Colour(0xFF00FF00)); };
        view->onAttachedChanged = [this](bool attached) { heard.push_back(attached); };
        top.addAndMakeVisible(*view);
    }
    void TearDown() override
    {
        view.reset();
        top.removeFromDesktop();
        X11PeerTest::TearDown();
    }
    // Opens the window and waits for the view's tracker; answers how long attaching took.
    double showAndAttach()
    {
        top.addToDesktop(ComponentPeer::windowHasTitleBar);
        top.setVisible(true);
        const auto start = std::chrono::steady_clock::now();
        pumpUntil([&] { return view->isAttached(); });
        return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    }

    Component top;
    std::unique_ptr<metal::MetalView> view;
    std::vector<bool> heard;
    NoFrames renderer;
};

TEST_F(MetalViewTest, AShownViewWithARendererAttachesWithinATickAndPaintsBlack)
{
    EXPECT_FALSE(view->isAttached());
    EXPECT_EQ(paintedColour(*view), 0xFF00FF00u) << "the fallback while detached";
    view->setRenderer(&renderer);
    const double ms = showAndAttach();
    ASSERT_TRUE(view->isAttached());
    // Its tracker's first tick attaches it; a loaded machine makes the tick late, so the bound only tells a
    // tracker that ticks from one that waits for some later event.
    EXPECT_LT(ms, 60.0 * metal::MetalView::kTrackingIntervalMs);
    EXPECT_EQ(heard, std::vector<bool> {true});
    EXPECT_EQ(paintedColour(*view), 0xFF000000u);
    EXPECT_EQ(view->getLayerFrame(), (Rectangle<int> {20, 30, 100, 60}));
    EXPECT_FLOAT_EQ(view->getContentsScale(), 1.0f);
    view->redraw();

    // The same renderer again changes nothing; another one detaches, then attaches on the next check.
    view->setRenderer(&renderer);
    EXPECT_EQ(heard, std::vector<bool> {true});
    NoFrames other;
    view->setRenderer(&other);
    EXPECT_EQ(heard, (std::vector<bool> {true, false}));
    ASSERT_TRUE(pumpUntil([&] { return view->isAttached(); }));
    EXPECT_EQ(heard, (std::vector<bool> {true, false, true}));

    // Deleting an attached view tells its listener.
    std::vector<bool> last;
    view->onAttachedChanged = [&](bool a) { last.push_back(a); };
    view.reset();
    EXPECT_EQ(last, std::vector<bool> {false});
}

TEST_F(MetalViewTest, OnlyAVisibleViewPollsItsAttachment)
{
    if (server == nullptr)
        GTEST_SKIP() << "Xvfb is not available";
    EXPECT_TRUE(view->isTracking());
    view->setRenderer(&renderer);
    showAndAttach();
    ASSERT_TRUE(view->isAttached());
    view->setVisible(false);
    EXPECT_FALSE(view->isTracking()) << "a hidden view keeps no timer";
    EXPECT_FALSE(view->isAttached());
    metal::MetalView never;
    EXPECT_FALSE(never.isTracking()) << "nor does one never shown";
    view->setVisible(true);
    EXPECT_TRUE(view->isTracking());
    EXPECT_TRUE(view->isAttached());
}

TEST_F(MetalViewTest, ItStaysDetachedWithoutARendererSizeOrWindowAndWhileAModalComponentShows)
{
    // Never shown, no renderer: the listener never hears anything.
    pumpFor(150);
    EXPECT_TRUE(heard.empty());
    view->setRenderer(&renderer);
    pumpFor(150);
    EXPECT_TRUE(heard.empty()) << "not on a window yet";
    showAndAttach();
    ASSERT_TRUE(view->isAttached());

    Component dialog;
    dialog.setBounds({0, 0, 80, 60});
    dialog.addToDesktop(ComponentPeer::windowHasTitleBar);
    dialog.setVisible(true);
    dialog.enterModalState(false);
    ASSERT_TRUE(pumpUntil([&] { return !view->isAttached(); }));
    EXPECT_EQ(paintedColour(*view), 0xFF00FF00u) << "the fallback paints again";
    dialog.exitModalState(0);
    MessageLoop::instance().drain();
    ASSERT_TRUE(pumpUntil([&] { return view->isAttached(); }));
    dialog.removeFromDesktop();

    view->setBounds({20, 30, 0, 60});
    EXPECT_FALSE(view->isAttached()) << "no size";
    view->setBounds({20, 30, 10, 10});
    EXPECT_TRUE(view->isAttached());
    view->detach();
    pumpFor(150);
    EXPECT_FALSE(view->isAttached()) << "detached until another renderer is set";
    EXPECT_EQ(heard, (std::vector<bool> {true, false, true, false, true, false}));
}

} // namespace
} // namespace pelorin::native
