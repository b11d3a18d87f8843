#include "GuiHarness.h"

#include "pelorin/gui/DragAndDrop.h"

#include <gtest/gtest.h>

using namespace pelorin;
using namespace pelorin::testing;

namespace {

using Log = std::vector<std::string>;

struct Main : Tile, DragAndDropContainer {
    explicit Main(Log& log) : Tile("main", Colour(0xFF000000)), log_(log) {}
    void dragOperationStarted(const DragAndDropTarget::SourceDetails& d) override
    {
        log_.push_back("started " + d.description.toString());
    }
    void dragOperationEnded(const DragAndDropTarget::SourceDetails& d) override
    {
        log_.push_back("ended " + d.description.toString());
    }
    Log& log_;
};

struct Target : Tile, DragAndDropTarget {
    Target(std::string name, Log& log, bool interested = true)
        : Tile(std::move(name), Colour(0xFF404040)), log_(log), interested_(interested)
    {
    }
    bool isInterestedInDragSource(const SourceDetails&) override { return interested_; }
    void itemDragEnter(const SourceDetails& d) override { note("enter", d); }
    void itemDragMove(const SourceDetails& d) override { note("move", d); }
    void itemDragExit(const SourceDetails& d) override { note("exit", d); }
    void itemDropped(const SourceDetails& d) override { note("dropped", d); }

private:
    void note(const char* what, const SourceDetails& d)
    {
        log_.push_back(getName() + "." + what + " " + std::to_string(d.localPosition.x) + ","
                       + std::to_string(d.localPosition.y));
    }
    Log& log_;
    bool interested_;
};

// Starts a drag of its name once the pointer has moved 4 pixels.
struct Source : Tile {
    explicit Source(std::string name) : Tile(std::move(name), Colour(0xFF2060A0)) {}
    void mouseDrag(const MouseEvent& e) override
    {
        if (e.getDistanceFromDragStart() > 4.0f)
            if (auto* container = DragAndDropContainer::findParentDragContainerFor(this))
                container->startDragging(Var(getName()), this, picture);
    }
    Image picture;
};

struct DragFixture : ::testing::Test {
    Log log;
    Main main {log};
    Source source {"clip"};
    Target a {"a", log}, b {"b", log}, cold {"cold", log, false};
    std::unique_ptr<TestWindow> window;

    void SetUp() override
    {
        main.setOpaque(true);
        source.setBounds({0, 0, 20, 10});
        a.setBounds({50, 0, 40, 40});
        b.setBounds({100, 0, 40, 40});
        cold.setBounds({5, 5, 10, 10}); // inside a, not interested
        main.addAndMakeVisible(source);
        main.addAndMakeVisible(a);
        main.addAndMakeVisible(b);
        a.addAndMakeVisible(cold);
        window = std::make_unique<TestWindow>(main, 160, 60);
    }
    void TearDown() override { drain(); }

    void startDrag()
    {
        window->move(5, 5);
        window->press(5, 5);
        window->move(12, 5);
    }
};

using DragAndDrop = DragFixture;

TEST_F(DragAndDrop, TargetsHearEnterMoveAndExitAndTheDropComesAtTheNextDrain)
{
    startDrag();
    ASSERT_TRUE(main.isDragAndDropActive());
    window->move(58, 8);  // over cold, inside a: a is the target
    window->move(60, 10);
    window->move(110, 10);
    window->release(112, 12);
    EXPECT_EQ(log, (Log {"started clip", "a.enter 8,8", "a.move 8,8", "a.move 10,10", "a.exit 10,10", "b.enter 10,10",
                         "b.move 10,10"}));
    EXPECT_TRUE(main.isDragAndDropActive()) << "until the posted drop has run";
    EXPECT_FALSE(main.getDragImageComponent()->isVisible());
    log.clear();
    drain();
    EXPECT_EQ(log, (Log {"b.dropped 12,12", "ended clip"}));
    EXPECT_FALSE(main.isDragAndDropActive());
    EXPECT_TRUE(source.getMouseListeners().empty()) << "the forwarder left the source";
}

TEST_F(DragAndDrop, ReleasingOverNothingOnlyEndsTheDrag)
{
    startDrag();
    window->move(95, 50);
    window->release(95, 50);
    drain();
    EXPECT_EQ(log, (Log {"started clip", "ended clip"}));
    // Another drag starts afterwards, and a second start while one runs is ignored.
    startDrag();
    main.startDragging(Var("other"), &a);
    main.startDragging(Var("none"), nullptr);
    window->release(12, 5);
    drain();
    EXPECT_EQ(log, (Log {"started clip", "ended clip", "started clip", "ended clip"}));
}

TEST_F(DragAndDrop, TheSnapshotFollowsThePointerAtSixtyPercent)
{
    startDrag();
    auto* image = main.getDragImageComponent();
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->getImage().getWidth(), 20);
    EXPECT_EQ(image->getImage().getHeight(), 10);
    EXPECT_FALSE(image->getInterceptsMouseClicks());
    window->move(70, 30);
    EXPECT_EQ(image->getBounds(), (Rectangle<int> {60, 25, 20, 10}));
    window->frame();
    // 0x2060A0 at 0.6 over a's 0x404040.
    const std::uint32_t p = window->image().getPixelAt(70, 30).getARGB();
    const auto blend = [](int src, int dst) { return int(src * 0.6 + dst * 0.4 + 0.5); };
    EXPECT_NEAR(int((p >> 16) & 0xFF), blend(0x20, 0x40), 1);
    EXPECT_NEAR(int((p >> 8) & 0xFF), blend(0x60, 0x40), 1);
    EXPECT_NEAR(int(p & 0xFF), blend(0xA0, 0x40), 1);
    window->release(70, 30);
}

TEST_F(DragAndDrop, ATargetDeletedBeforeDeliveryGetsNothingButTheDragStillEnds)
{
    auto* doomed = new Target("doomed", log);
    doomed->setBounds({0, 40, 40, 20});
    main.addAndMakeVisible(*doomed);
    startDrag();
    window->move(10, 50);
    window->release(10, 50);
    delete doomed;
    drain();
    EXPECT_EQ(log, (Log {"started clip", "doomed.enter 10,10", "doomed.move 10,10", "ended clip"}));
    EXPECT_FALSE(main.isDragAndDropActive());
}

TEST_F(DragAndDrop, ASourceDeletedAfterTheReleaseIsHandedOverAsNull)
{
    struct Checking : Target {
        using Target::Target;
        Component* seen = reinterpret_cast<Component*>(1);
        void itemDropped(const SourceDetails& d) override { seen = d.sourceComponent; }
    } catcher("catcher", log);
    catcher.setBounds({0, 40, 40, 20});
    main.addAndMakeVisible(catcher);
    auto* doomed = new Source("doomed");
    doomed->setBounds({0, 20, 20, 10});
    main.addAndMakeVisible(*doomed);
    window->move(5, 25);
    window->press(5, 25);
    window->move(10, 50);
    window->release(10, 50);
    delete doomed;
    drain();
    EXPECT_EQ(catcher.seen, nullptr);
    EXPECT_EQ(log.back(), "ended doomed");
}

TEST(DragAndDropLifetime, AContainerDeletedBeforeDeliveryMakesTheDeliveryANoOp)
{
    Log log;
    auto main = std::make_unique<Main>(log);
    Source source("clip");
    Target target("t", log);
    source.setBounds({0, 0, 10, 10});
    target.setBounds({20, 0, 20, 20});
    main->addAndMakeVisible(source);
    main->addAndMakeVisible(target);
    TestWindow window(*main, 50, 30);
    window.move(2, 2);
    window.press(2, 2);
    window.move(25, 5);
    window.release(25, 5);
    main->removeChildComponent(&source);
    main->removeChildComponent(&target);
    main.reset();
    log.clear();
    drain();
    EXPECT_TRUE(log.empty());
}

TEST_F(DragAndDrop, ASourceDeletedMidDragEndsTheDragAsADropOnNothing)
{
    auto* doomed = new Source("doomed");
    doomed->setBounds({0, 20, 20, 10});
    main.addAndMakeVisible(*doomed);
    window->move(5, 25);
    window->press(5, 25);
    window->move(60, 10);
    ASSERT_TRUE(main.isDragAndDropActive());
    delete doomed;
    EXPECT_EQ(log, (Log {"started doomed", "a.enter 10,10", "a.move 10,10", "a.exit 10,10"}));
    drain();
    EXPECT_EQ(log.back(), "ended doomed");
    EXPECT_FALSE(main.isDragAndDropActive());
    window->release(60, 10);
    log.clear();
    startDrag();
    EXPECT_TRUE(main.isDragAndDropActive()) << "later drags are accepted";
    window->release(12, 5);
}

} // namespace
