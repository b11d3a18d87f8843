// A new user's first minutes with a window: Tab through tiles, click one, open a modal panel, click
// behind it, close it, and drag a tile to another panel. Three frames are compared with reviewed
// pictures (within two steps per channel); LIRVO_WRITE_GOLDENS=1 writes them afresh for review.

#include "GuiHarness.h"

#include "pelorin/core/File.h"
#include "pelorin/gui/DragAndDrop.h"
#include "pelorin/gui/TopLevelWindow.h"
#include "pelorin/imageformats/ImageFileFormat.h"
#include "pelorin/imageformats/PngFormat.h"
#include "testsupport/TestPaths.h"

#include <gtest/gtest.h>

#include <cstdlib>

using namespace pelorin;
using namespace pelorin::testing;

namespace {

constexpr std::uint32_t accent = 0xFF4F8CFF;

// paint() depends on the focus and on `clicks`, so whatever changes either of them has to call
// repaint(), or the compared frames would show an old state.
struct FocusTile : Component {
    FocusTile(std::string name, Colour fill) : Component(std::move(name)), fill_(fill)
    {
        setWantsKeyboardFocus(true);
        setOpaque(true);
    }
    void paint(Graphics& g) override
    {
        g.fillAll(fill_);
        if (hasFocus()) {
            g.setColour(Colour(accent));
            g.drawRect(Rectangle<float> {1.0f, 1.0f, float(getWidth()) - 2.0f, float(getHeight()) - 2.0f}, 2.0f);
        }
        if (clicks > 0) {
            g.setColour(Colour(0xFFFFFFFF));
            g.fillEllipse({float(getWidth()) / 2 - 4, float(getHeight()) / 2 - 4, 8, 8});
        }
    }
    void focusGained(int) override { repaint(); }
    void focusLost(int) override { repaint(); }
    void mouseDown(const MouseEvent&) override
    {
        ++clicks;
        repaint();
    }
    void mouseDrag(const MouseEvent& e) override
    {
        // A drag begins only after more than 4 units of movement, so a slightly shaky click stays
        // a click. The container is looked up through the parents; without one, nothing happens.
        if (e.getDistanceFromDragStart() > 4.0f)
            if (auto* container = DragAndDropContainer::findParentDragContainerFor(this))
                container->startDragging(Var(getName()), this);
    }
    int clicks = 0;

private:
    Colour fill_;
};

// A drop target that accepts every source. `hovered` is set on enter and must be cleared on both
// exit and drop, or the tint would stay after the tile has landed.
struct Panel : Component, DragAndDropTarget {
    Panel(std::string name, Colour fill) : Component(std::move(name)), fill_(fill) { setOpaque(true); }
    void paint(Graphics& g) override
    {
        g.fillAll(fill_);
        if (hovered) {
            g.setColour(Colour(0x604F8CFF));
            g.fillRect(getLocalBounds());
        }
    }
    bool isInterestedInDragSource(const SourceDetails&) override { return true; }
    void itemDragEnter(const SourceDetails&) override
    {
        hovered = true;
        repaint();
    }
    void itemDragExit(const SourceDetails&) override
    {
        hovered = false;
        repaint();
    }
    void itemDropped(const SourceDetails& d) override
    {
        hovered = false;
        if (d.sourceComponent != nullptr) {
            // Centres the tile on the pointer, in this panel's coordinates. A drop at (190, 100)
            // in the window is (58, 92) in a panel at (132, 8), and taking off half of 44 gives
            // (36, 70).
            d.sourceComponent->setTopLeftPosition(d.localPosition.x - d.sourceComponent->getWidth() / 2,
                                                  d.localPosition.y - d.sourceComponent->getHeight() / 2);
            // Adding the tile here also takes it away from its former parent. Ownership does not
            // move; the tiles belong to the test's vector.
            addAndMakeVisible(*d.sourceComponent);
        }
        repaint();
    }
    bool hovered = false;

private:
    Colour fill_;
};

// Being a common ancestor of both panels, this is the container a tile finds when its drag begins,
// and it can reach the targets in either panel.
struct Content : Component, DragAndDropContainer {
    Content() : Component("content") {}
    void paint(Graphics& g) override { g.fillAll(Colour(0xFF1B1D22)); }
};

struct ModalPanel : Component {
    ModalPanel() : Component("modal") { setOpaque(true); }
    void paint(Graphics& g) override
    {
        g.fillAll(Colour(0xFF24262D));
        g.setColour(Colour(0xFF3D414B));
        g.drawRect(Rectangle<float> {0.5f, 0.5f, float(getWidth()) - 1.0f, float(getHeight()) - 1.0f}, 1.0f);
    }
    int attempts = 0;
    void inputAttemptWhenModal() override
    {
        ++attempts;
        // The base behaviour is kept, so counting attempts does not change what a blocked click
        // does.
        Component::inputAttemptWhenModal();
    }
};

// Compares a frame with its stored picture, or stores it when the environment variable is set, in
// which case nothing is checked. A failed ASSERT leaves only this function, so the journey goes on
// to its next step.
void checkGolden(const Image& frame, const std::string& name)
{
    const File file(lirvo::testing::testdataDir() + "/gui/" + name);
    if (std::getenv("LIRVO_WRITE_GOLDENS") != nullptr) {
        ASSERT_TRUE(ImageFileFormat::saveFile(frame, file)) << name;
        return;
    }
    std::string error;
    const Image golden = ImageFileFormat::loadFile(file, &error);
    ASSERT_TRUE(golden.isValid()) << name << ": " << error;
    ASSERT_EQ(golden.getWidth(), frame.getWidth());
    ASSERT_EQ(golden.getHeight(), frame.getHeight());
    // The frames come from the software renderer: its edge coverage may move by a step or two.
    constexpr int channelTolerance = 2;
    int differing = 0;
    for (int y = 0; y < frame.getHeight(); ++y)
        for (int x = 0; x < frame.getWidth(); ++x) {
            const std::uint32_t a = golden.getPixelAt(x, y).getARGB(), b = frame.getPixelAt(x, y).getARGB();
            // Walks the four 8-bit channels, alpha included. A channel of 0x4F against 0x51 passes
            // and against 0x52 fails; the break counts a pixel once however many channels differ.
            for (int shift = 0; shift < 32; shift += 8)
                if (std::abs(int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF)) > channelTolerance) {
                    ++differing;
                    break;
                }
        }
    EXPECT_EQ(differing, 0) << name;
}

TEST(UserJourney, TilesFocusAModalPanelBlocksAndATileIsDraggedAcross)
{
    DocumentWindow window("Lirvo", Colour(0xFF1B1D22), DocumentWindow::allButtons, false);
    Content content;
    window.setContentNonOwned(&content, false);
    Panel left("left", Colour(0xFF2A2D35)), right("right", Colour(0xFF333743));
    left.setBounds({8, 8, 116, 176});
    right.setBounds({132, 8, 116, 176});
    content.addAndMakeVisible(left);
    content.addAndMakeVisible(right);
    std::vector<std::unique_ptr<FocusTile>> tiles;
    const std::uint32_t fills[] = {0xFFB04A4A, 0xFF4AB05A, 0xFFB0A04A, 0xFF4A7AB0};
    for (int i = 0; i < 4; ++i) {
        auto tile = std::make_unique<FocusTile>("tile" + std::to_string(i), Colour(fills[i]));
        // A grid of two columns with a step of 50: tile1 is at (60, 10), tile2 at (10, 60) and
        // tile3 at (60, 60), all relative to the left panel.
        tile->setBounds({10 + (i % 2) * 50, 10 + (i / 2) * 50, 44, 44});
        left.addAndMakeVisible(*tile);
        tiles.push_back(std::move(tile));
    }
    TestWindow desk(window, 256, 192);
    EXPECT_EQ(desk.peer().getBackgroundColour().getARGB(), 0xFF1B1D22u);

    desk.key(KeyPress::tabKey); // the window takes the focus: tile0, then Tab moves on
    EXPECT_EQ(Component::getCurrentlyFocusedComponent(), tiles[1].get());
    desk.key(KeyPress::tabKey);
    EXPECT_EQ(Component::getCurrentlyFocusedComponent(), tiles[2].get());
    desk.click(8 + 60 + 20, 8 + 60 + 20); // tile3
    EXPECT_EQ(Component::getCurrentlyFocusedComponent(), tiles[3].get());
    EXPECT_EQ(tiles[3]->clicks, 1);
    desk.frame();
    checkGolden(desk.image(), "journey-1-focus.png");

    ModalPanel modal;
    modal.setBounds({60, 50, 136, 92});
    content.addChildComponent(modal);
    std::vector<int> results;
    modal.enterModalState(true, [&](int r) { results.push_back(r); });
    content.addAndMakeVisible(*tiles[0]); // a tile above the panel, then clicked behind it
    // The tile covers (20, 140) to (64, 184) and the panel (60, 50) to (196, 142), so they overlap
    // in a small corner that shows which one is in front. The click at (30, 150) hits the tile
    // only.
    tiles[0]->setTopLeftPosition(20, 140);
    desk.click(30, 150);
    EXPECT_EQ(tiles[0]->clicks, 0) << "the click is swallowed";
    EXPECT_EQ(modal.attempts, 1);
    EXPECT_EQ(content.getChildren().back(), &modal) << "the panel came to the front";
    desk.frame();
    checkGolden(desk.image(), "journey-2-modal.png");

    modal.exitModalState(7);
    // The callback does not run inside exitModalState(); the result 7 arrives when the loop is
    // drained.
    EXPECT_TRUE(results.empty());
    drain();
    EXPECT_EQ(results, (std::vector<int> {7}));
    content.removeChildComponent(&modal);
    left.addAndMakeVisible(*tiles[0]);
    tiles[0]->setTopLeftPosition(10, 10);

    // Drag tile1 into the right panel.
    const Point<int> from {8 + 60 + 22, 8 + 10 + 22}; // the middle of tile1
    EXPECT_EQ(content.getComponentAt(from.x, from.y), tiles[1].get());
    desk.move(float(from.x), float(from.y));
    desk.press(float(from.x), float(from.y));
    // Ten units are past the tile's threshold of 4, so this move starts the drag.
    desk.move(float(from.x + 10), float(from.y));
    ASSERT_TRUE(content.isDragAndDropActive());
    desk.move(190, 100);
    EXPECT_TRUE(right.hovered);
    // Renders once in mid-drag, so the hover tint and the drag are painted too; no picture is
    // compared here.
    desk.frame();
    desk.release(190, 100);
    drain();
    EXPECT_FALSE(content.isDragAndDropActive());
    EXPECT_EQ(tiles[1]->getParentComponent(), &right);
    EXPECT_EQ(tiles[1]->getBounds(), (Rectangle<int> {36, 70, 44, 44}));
    desk.frame();
    checkGolden(desk.image(), "journey-3-dropped.png");
    Component::clearKeyboardFocus();
    // `content` is declared after `window` and so is destroyed first; the window has to let go of
    // it before that.
    window.clearContentComponent();
}

} // namespace
