/*
 * Plays drags against a test window and compares what targets and container write to a shared log.
 * Drags within the window start from mouse events on a source tile; moves reach the targets at
 * once, but the release just posts the drop, so dropped and ended appear after drain() has run.
 * Several tests delete a participant in the gap between release and drain. Drags of files skip the
 * mouse and go straight into the window's peer, which calls the targets immediately, so those
 * tests need no drain.
 */
#include "GuiHarness.h"

#include "pelorin/gui/DragAndDrop.h"

#include <gtest/gtest.h>

using namespace pelorin;
using namespace pelorin::testing;

namespace {

using Log = std::vector<std::string>;

// Root of the tree and drag container in one. The description it logs is the name the source
// passed to startDragging. It keeps a reference to the log, which therefore has to outlive it.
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

// Logs each call with the position relative to itself: a pointer at 58,8 in the window is 8,8 for
// a target placed at 50,0. One built with interested false is passed over, and the search goes on
// to its parent.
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
        // The comparison is strict, so exactly 4 pixels do not start a drag. Later mouse moves
        // call startDragging again, which the container ignores while a drag runs. Without a
        // container above the tile nothing happens.
        if (e.getDistanceFromDragStart() > 4.0f)
            if (auto* container = DragAndDropContainer::findParentDragContainerFor(this))
                container->startDragging(Var(getName()), this, picture);
    }
    // Left empty in these tests, in which case the drag shows a snapshot of the source tile.
    Image picture;
};

// The member order matters: the log comes first and outlives the tiles that write to it, and the
// window comes last so that it closes while its content still exists.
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
    // Some tests end right after a release. Running the posted drop here delivers it while the
    // tiles and the log are still alive.
    void TearDown() override { drain(); }

    // Moves 7 pixels, enough to pass the threshold of 4, but stays over the source, so the drag
    // has started and no target has been entered.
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
    // The release sends no move of its own. Its position, 12,12 within b, first shows up in the
    // dropped entry after the drain.
    window->release(112, 12);
    EXPECT_EQ(log, (Log {"started clip", "a.enter 8,8", "a.move 8,8", "a.move 10,10", "a.exit 10,10", "b.enter 10,10",
                         "b.move 10,10"}));
    EXPECT_TRUE(main.isDragAndDropActive()) << "until the posted drop has run";
    // The picture disappears with the release, although the drag counts as active until the drop
    // is delivered.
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
    // This point lies between a, which ends at x 90, and b, which starts at 100, and it is below
    // both.
    window->move(95, 50);
    window->release(95, 50);
    drain();
    EXPECT_EQ(log, (Log {"started clip", "ended clip"}));
    // Another drag starts afterwards, and a second start while one runs is ignored.
    startDrag();
    main.startDragging(Var("other"), &a);
    main.startDragging(Var("none"), nullptr);
    // 12,5 is over the source, which is no target, so this drag ends without a drop as well.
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
    // The picture lies under the pointer. If it took clicks, the search for a target would find it
    // instead of the tile beneath.
    EXPECT_FALSE(image->getInterceptsMouseClicks());
    window->move(70, 30);
    // The picture is centred on the pointer: 70 - 10 and 30 - 5 give 60,25 for a size of 20 by 10.
    EXPECT_EQ(image->getBounds(), (Rectangle<int> {60, 25, 20, 10}));
    window->frame();
    // 0x2060A0 at 0.6 over a's 0x404040.
    const std::uint32_t p = window->image().getPixelAt(70, 30).getARGB();
    // Adding 0.5 before the cut to int rounds to nearest. For red, 32 * 0.6 + 64 * 0.4 is 44.8,
    // which gives 45; the tolerance of 1 leaves room for other rounding in the painting.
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
    // The drop is already posted and aimed at this target, so the delivery has to notice that it
    // is gone, skip itemDropped and still report the end.
    delete doomed;
    drain();
    EXPECT_EQ(log, (Log {"started clip", "doomed.enter 10,10", "doomed.move 10,10", "ended clip"}));
    EXPECT_FALSE(main.isDragAndDropActive());
}

TEST_F(DragAndDrop, ASourceDeletedAfterTheReleaseIsHandedOverAsNull)
{
    struct Checking : Target {
        using Target::Target;
        // Starts as a non-null marker that is never dereferenced. Finding null at the end thus
        // proves that itemDropped ran and was given null, not that it was never called.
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
    // The drop is pending at this point. It still reaches the catcher, and the description
    // survives its source, as the last log entry shows.
    delete doomed;
    drain();
    EXPECT_EQ(catcher.seen, nullptr);
    EXPECT_EQ(log.back(), "ended doomed");
}

// Works without the fixture because the container itself has to be deleted while source and target
// live on.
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
    // Whatever taking the tree apart has logged is dropped here, so the check covers the posted
    // delivery alone, which may not even report an end.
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
    // The point is over cold, which is not interested, so a takes the drag at 10,10.
    window->move(60, 10);
    ASSERT_TRUE(main.isDragAndDropActive());
    // The current target gets its exit immediately, while the end of the drag is posted and comes
    // with the drain. No target hears a drop.
    delete doomed;
    EXPECT_EQ(log, (Log {"started doomed", "a.enter 10,10", "a.move 10,10", "a.exit 10,10"}));
    drain();
    EXPECT_EQ(log.back(), "ended doomed");
    EXPECT_FALSE(main.isDragAndDropActive());
    // The button is still down as far as the window knows, so it is released before a new drag is
    // played.
    window->release(60, 10);
    log.clear();
    startDrag();
    EXPECT_TRUE(main.isDragAndDropActive()) << "later drags are accepted";
    window->release(12, 5);
}

} // namespace

namespace {

// Files dragged in from other programs: the window hands the names to the first interested target
// under the pointer, from the deepest component up.
struct FileTarget : Tile, FileDragAndDropTarget {
    FileTarget(std::string name, Log& log, bool interested = true)
        : Tile(std::move(name), Colour(0xFF404040)), log_(log), interested_(interested)
    {
    }
    bool isInterestedInFileDrag(const std::vector<std::string>& files) override
    {
        // Worked out before the hook runs, because afterwards the member may no longer exist; the
        // return then reads just a local.
        const bool interested = interested_ && !files.empty();
        // Called last and from a copy: it may delete this target.
        if (const auto ask = onAsk)
            ask();
        return interested;
    }
    void fileDragEnter(const std::vector<std::string>& f, int x, int y) override { note("enter", f, x, y); }
    void fileDragMove(const std::vector<std::string>& f, int x, int y) override { note("move", f, x, y); }
    void fileDragExit(const std::vector<std::string>& f) override
    {
        log_.push_back(getName() + ".exit " + std::to_string(f.size()));
        // The log entry is written first and the hook is called through a local copy, so nothing
        // of this object is used after a hook that deletes it.
        if (const auto exit = onExit)
            exit();
    }
    void filesDropped(const std::vector<std::string>& f, int x, int y) override { note("dropped", f, x, y); }
    std::function<void()> onAsk, onExit;

private:
    // Writes one entry with the position inside the target and each file name after a space, then
    // runs the hook as its last step, since the hook may delete this target.
    void note(const char* what, const std::vector<std::string>& f, int x, int y)
    {
        std::string names;
        for (const std::string& n : f)
            names += " " + n;
        log_.push_back(getName() + "." + what + " " + std::to_string(x) + "," + std::to_string(y) + names);
        if (const auto noted = onNote)
            noted();
    }

public:
    // Runs after each enter, move and drop entry; exit and the interest question have hooks of
    // their own.
    std::function<void()> onNote;

private:
    Log& log_;
    bool interested_;
};

struct FileDragFixture : ::testing::Test {
    Log log;
    Tile main {"main", Colour(0xFF000000)};
    FileTarget outer {"outer", log}, other {"other", log};
    FileTarget cold {"cold", log, false};
    Tile plain {"plain"};
    std::unique_ptr<TestWindow> window;
    // One name holds a space and the other a byte outside ASCII, so the expected entries also show
    // that names arrive unsplit and byte for byte.
    const std::vector<std::string> files {"/tmp/a b.mov", "/tmp/caf\xE9.mkv"};

    void SetUp() override
    {
        outer.setBounds({10, 10, 60, 40});
        cold.setBounds({5, 5, 20, 20}); // inside outer, not interested: outer takes what lands on it
        plain.setBounds({30, 5, 20, 20}); // inside outer, no target at all
        other.setBounds({100, 10, 40, 40});
        outer.addAndMakeVisible(cold);
        outer.addAndMakeVisible(plain);
        main.addAndMakeVisible(outer);
        main.addAndMakeVisible(other);
    }
    // Kept out of SetUp so that a test can choose the window flags.
    void open(int flags = 0) { window = std::make_unique<TestWindow>(main, 160, 60, flags); }
    void TearDown() override
    {
        window.reset();
        endAllModalStates();
    }
};

TEST_F(FileDragFixture, DragsEnterMoveBetweenAndLeaveTargetsAndDropsLandOnTheOneUnderThePoint)
{
    open();
    ComponentPeer& peer = window->peer();
    // x and y are window coordinates, while the expected entries are relative to the target: 20,20
    // becomes 10,10 for outer, which sits at 10,10.
    struct Step {
        const char* what; // "move", "leave", "drop"
        float x, y;
        Log expected;
    };
    // The steps build on each other, as the peer remembers the current target between them.
    // Entering sends no extra move here, unlike a drag within the window. Positions lose their
    // fraction: 20.6 - 10 is logged as 10.
    const Step steps[] = {
        {"move", 2, 2, {}}, // over the window itself: no target
        {"move", 20, 20, {"outer.enter 10,10 /tmp/a b.mov /tmp/caf\xE9.mkv"}}, // on cold, which passes it up
        {"move", 45, 20.6f, {"outer.move 35,10 /tmp/a b.mov /tmp/caf\xE9.mkv"}}, // on plain
        {"move", 110, 20, {"outer.exit 2", "other.enter 10,10 /tmp/a b.mov /tmp/caf\xE9.mkv"}},
        {"leave", 0, 0, {"other.exit 2"}},
        {"leave", 0, 0, {}}, // nobody left to tell
        {"move", 12, 12, {"outer.enter 2,2 /tmp/a b.mov /tmp/caf\xE9.mkv"}},
        {"drop", 115, 30, {"other.dropped 15,20 /tmp/a b.mov /tmp/caf\xE9.mkv"}}, // no exit for outer
        {"drop", 2, 2, {}},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(std::string(s.what) + " " + std::to_string(s.x) + "," + std::to_string(s.y));
        log.clear();
        if (std::string(s.what) == "move")
            peer.handleFileDragMove(files, s.x, s.y);
        else if (std::string(s.what) == "leave")
            peer.handleFileDragEnterOrExit(false);
        else
            peer.handleFilesDropped(files, s.x, s.y);
        EXPECT_EQ(log, s.expected);
    }
    EXPECT_EQ(peer.getFileDragTarget(), nullptr) << "a drop forgets the target";

    // An enter reported on its own goes to the target under the last mouse position, with the files of
    // the last move.
    peer.handleMouseMove(20, 20, {});
    // 2,2 is over no target, so the 10,10 in the enter below can only stem from the mouse position
    // 20,20.
    peer.handleFileDragMove({"/x"}, 2, 2);
    log.clear();
    peer.handleFileDragEnterOrExit(true);
    EXPECT_EQ(log, (Log {"outer.enter 10,10 /x"}));
}

TEST_F(FileDragFixture, WindowsThatIgnoreTheMouseOrAreBlockedTakeNoFiles)
{
    for (const bool blocked : {false, true}) {
        SCOPED_TRACE(blocked ? "blocked by a modal window" : "ignores the mouse");
        Tile dialog("dialog");
        std::unique_ptr<TestWindow> dialogWindow;
        if (blocked) {
            open();
            dialogWindow = std::make_unique<TestWindow>(dialog, 50, 50);
            // The dialog sits in a window of its own; its modal state is what blocks the first
            // window.
            dialog.enterModalState(false);
        } else {
            open(ComponentPeer::windowIgnoresMouseClicks);
        }
        log.clear();
        window->peer().handleFileDragMove(files, 20, 20);
        window->peer().handleFilesDropped(files, 20, 20);
        window->peer().handleMouseMove(20, 20, {});
        window->peer().handleFileDragEnterOrExit(true);
        EXPECT_EQ(log, Log {});
        // Closes the window and ends the modal state before the dialog goes out of scope and the
        // next round opens its own window.
        window.reset();
        endAllModalStates();
    }
}

// A target may delete itself, or close the whole window, from inside any of its calls.
TEST_F(FileDragFixture, ATargetOrTheWindowMayGoInsideEachCall)
{
    enum class Where { ask, enter, exit };
    for (const Where where : {Where::ask, Where::enter, Where::exit}) {
        for (const bool wholeWindow : {false, true}) {
            SCOPED_TRACE(std::to_string(int(where)) + (wholeWindow ? " window" : " target"));
            auto doomed = std::make_unique<FileTarget>("doomed", log);
            doomed->setBounds({10, 10, 60, 40});
            Tile top("top");
            top.addAndMakeVisible(*doomed);
            TestWindow w(top, 160, 60);
            // Either closes the window in the middle of the peer's own call or deletes just the
            // target. With three places to call it from, that makes six combinations.
            const auto goAway = [&] {
                if (wholeWindow)
                    top.removeFromDesktop();
                else
                    doomed.reset();
            };
            if (where == Where::ask)
                doomed->onAsk = goAway;
            else if (where == Where::enter)
                doomed->onNote = goAway;
            else
                doomed->onExit = goAway;
            ComponentPeer* peer = top.getPeer();
            peer->handleFileDragMove(files, 20, 20);
            // The peer is a raw pointer that may have gone with the window, so the component is
            // asked for its peer before each further use.
            if (top.getPeer() != nullptr)
                peer->handleFileDragMove(files, 150, 50); // off the target: its exit
            if (top.getPeer() != nullptr) {
                // With the target possibly deleted, leaving and dropping must find nobody to call
                // and leave no remembered target behind.
                peer->handleFileDragEnterOrExit(false);
                peer->handleFilesDropped(files, 20, 20);
                EXPECT_EQ(peer->getFileDragTarget(), nullptr);
            }
        }
    }
}

} // namespace
