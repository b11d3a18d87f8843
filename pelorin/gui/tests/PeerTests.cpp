/*
 * Checks ComponentPeer, the object that stands for a component's window on the desktop. The first
 * half opens windows without a native view, or through TestWindow, and reads back stored state,
 * text and key routing, focus and coordinate conversion. The second half installs a NativeView
 * factory that hands out recording stubs, so that backend switches and overlay drawing can be
 * observed. A switch may be posted to the message loop, so those tests call drain() before they
 * look for it. The view factory, the key hook and the keyboard focus outlive a single test, so the
 * tests that set them put them back before they end.
 */
#include "GuiHarness.h"
#include "StubNativeView.h"

#include "pelorin/gui/ModalComponentManager.h"
#include "pelorin/gui/TopLevelWindow.h"

#include <gtest/gtest.h>

#include <optional>
#include <utility>
#include <vector>

using namespace pelorin;
using namespace pelorin::testing;

namespace {

constexpr int noView = ComponentPeer::windowHasNoView;

TEST(WindowPeer, ANewWindowTakesItsSizeTitleAndBackgroundFromTheComponent)
{
    struct Case {
        Rectangle<int> bounds;
        std::string name;
        Rectangle<int> expected;
        std::string title;
    };
    // Width and height fall back separately: 0 x 500 becomes 400 x 500, because only the missing
    // width takes its default. The position leaves the component and goes to the peer, so {30, 40,
    // 120, 80} ends as bounds at (0, 0) and a screen position of (30, 40).
    const std::vector<Case> cases = {
        {{0, 0, 0, 0}, "", {0, 0, 400, 300}, "Pelorin"},
        {{0, 0, 0, 500}, "tall", {0, 0, 400, 500}, "tall"},
        {{30, 40, 120, 80}, "placed", {0, 0, 120, 80}, "placed"},
    };
    for (const Case& c : cases) {
        Component top(c.name);
        top.setBounds(c.bounds);
        top.addToDesktop(noView);
        EXPECT_EQ(top.getBounds(), c.expected) << c.name;
        EXPECT_EQ(top.getPeer()->getTitle(), c.title);
        EXPECT_EQ(top.getPeer()->getScreenPosition(), (Point<float> {float(c.bounds.x), float(c.bounds.y)}));
        EXPECT_EQ(top.getPeer()->getBackgroundColour().getARGB(), 0xFF000000u);
        EXPECT_EQ(top.getPeer()->getDirtyRegion().getBounds(), c.expected) << "all of it dirty";
    }
    ResizableWindow window("w", Colour(0x80102030), false);
    window.addToDesktop(noView);
    EXPECT_EQ(window.getPeer()->getBackgroundColour().getARGB(), 0xFF102030u) << "made opaque";
    Component transparent;
    // With the semi-transparent style the background is fully clear instead of having its alpha
    // forced to FF.
    transparent.addToDesktop(noView | ComponentPeer::windowIsSemiTransparent);
    EXPECT_EQ(transparent.getPeer()->getBackgroundColour().getARGB(), 0u);
}

TEST(WindowPeer, WindowOperationsAreStoredWithoutAView)
{
    // Peers of other windows may exist already, so the checks are relative to this count. The new
    // peer is expected at the end of the list, at index `before`.
    const int before = ComponentPeer::getNumPeers();
    Component top("top");
    // Level and alpha are set while there is no peer yet, so the peer has to pick them up when it
    // is created. Level 1 on the component reads back as window level 2.
    top.setAlwaysOnTop(true, 1);
    top.setAlpha(0.5f);
    top.addToDesktop(noView);
    ComponentPeer& peer = *top.getPeer();
    EXPECT_EQ(ComponentPeer::getNumPeers(), before + 1);
    EXPECT_EQ(ComponentPeer::getPeer(before), &peer);
    EXPECT_EQ(ComponentPeer::getPeer(before + 1), nullptr);
    EXPECT_EQ(ComponentPeer::getPeer(-1), nullptr);
    EXPECT_EQ(peer.getWindowLevel(), 2);
    EXPECT_EQ(peer.getAlpha(), 0.5f);
    // Out-of-range alpha is clamped: 7.0 is stored as 1.0.
    peer.setAlpha(7.0f);
    EXPECT_EQ(peer.getAlpha(), 1.0f);
    top.setName("renamed");
    EXPECT_EQ(peer.getTitle(), "renamed");
    peer.setOwnerWindow(&top);
    EXPECT_EQ(peer.getOwnerWindow(), nullptr) << "never its own owner";
    peer.setResizable(true);
    EXPECT_NE(peer.getStyleFlags() & ComponentPeer::windowIsResizable, 0);
    peer.setScreenPosition({100, 50});
    // Local to global adds the window's screen position: (1 + 100, 2 + 50) = (101, 52). The next
    // check goes the other way.
    EXPECT_EQ(top.localPointToGlobal(Point<float> {1, 2}), (Point<float> {101, 52}));
    EXPECT_EQ(top.getLocalPoint(nullptr, Point<float> {101, 52}), (Point<float> {1, 2}));
    // Sizes are rounded to the nearest whole unit, 250.4 to 250 and 120.6 to 121. The scale is
    // stored beside them and does not divide them.
    peer.handleResized(250.4f, 120.6f, 2.0f);
    EXPECT_EQ(top.getBounds(), (Rectangle<int> {0, 0, 250, 121}));
    EXPECT_EQ(peer.getScale(), 2.0f);
    top.removeFromDesktop();
    EXPECT_EQ(ComponentPeer::getNumPeers(), before);
}

TEST(WindowPeer, TextGoesUpFromTheFocusHolderWithoutControlCharacters)
{
    // Parent and child share this type, so the test can see which of them received the text. A
    // false result from textInput passes the same text on to the parent.
    struct Field : Component {
        std::string typed;
        bool takes = true;
        bool textInput(const std::string& t) override
        {
            if (takes)
                typed += t;
            return takes;
        }
    };
    Field root, field;
    root.addAndMakeVisible(field);
    field.setWantsKeyboardFocus(true);
    TestWindow window(root, 50, 50);
    EXPECT_FALSE(window.text("ignored")) << "nothing focused";
    field.grabKeyboardFocus();
    // Tab, 0x7F and 0x01 are removed, while the two-byte sequence C3 A7 passes whole, so filtering
    // must not treat bytes of 0x80 and above as controls.
    EXPECT_TRUE(window.text("a\tb\x7f\x01\xC3\xA7"));
    EXPECT_EQ(field.typed, "ab\xC3\xA7");
    field.typed.clear();
    // FF can never start a UTF-8 sequence, and the final C3 lacks its second byte. Each yields its
    // own replacement character, and the valid letters around them survive.
    EXPECT_TRUE(window.text("x\xFFy\xC3"));
    EXPECT_EQ(field.typed, "x\xEF\xBF\xBDy\xEF\xBF\xBD") << "malformed bytes become U+FFFD";
    field.takes = false;
    EXPECT_TRUE(window.text("up"));
    EXPECT_EQ(root.typed, "up");

    // The modal component lives in a second window, yet it blocks text sent to the first one. The
    // call still returns true, so the result alone does not prove delivery; the unchanged `typed`
    // shows that nothing arrived.
    Component dialog;
    TestWindow dialogWindow(dialog, 20, 20);
    dialog.enterModalState(false);
    field.takes = true;
    EXPECT_TRUE(window.text("blocked")) << "swallowed";
    EXPECT_EQ(field.typed, "x\xEF\xBF\xBDy\xEF\xBF\xBD");
    dialog.exitModalState(0);
    // Lets the end of the modal state finish while the dialog and its window still exist.
    drain();
    Component::clearKeyboardFocus();
}

TEST(WindowPeer, ActivationFocusesTheWindowAndModifiersAreKept)
{
    struct Watch : Component {
        int changes = 0;
        ModifierKeys last;
        void modifierKeysChanged(ModifierKeys m) override
        {
            ++changes;
            last = m;
        }
    };
    Watch root;
    Component field;
    field.setWantsKeyboardFocus(true);
    root.addAndMakeVisible(field);
    TestWindow window(root, 50, 50);
    // Starts from no focus at all, so the focus seen below can come only from activate(). The root
    // does not ask for focus, so it goes to the child that does.
    Component::clearKeyboardFocus();
    window.activate(true);
    EXPECT_EQ(Component::getCurrentlyFocusedComponent(), &field);
    EXPECT_GT(window.peer().getNumFocusGrabs(), 0);
    window.peer().handleModifierKeysChanged(ModifierState::fromKeys(ModifierKeys(ModifierKeys::ctrlModifier)));
    EXPECT_EQ(root.changes, 1);
    // Only ctrl was passed in, but the component is told of ctrl and command together.
    EXPECT_EQ(root.last.getRawFlags(), ModifierKeys::ctrlModifier | ModifierKeys::commandModifier);
    window.press(5, 5, 1);
    // Button 1 is the right button. The flags equal that button alone, so the ctrl reported above
    // does not linger in the press.
    EXPECT_EQ(ModifierKeys::currentModifiers.getRawFlags(), ModifierKeys::rightButtonModifier);
    window.release(5, 5, 1);
    EXPECT_EQ(ModifierKeys::currentModifiers.getRawFlags(), 0);
    Component::clearKeyboardFocus();
}

TEST(WindowPeer, KeysGoToListenersThenComponentsFromTheHolderUp)
{
    std::vector<std::string> log;
    // Writes each call into a log shared by reference with the listener, which is what makes the
    // order between objects visible. It consumes just one key code, and its keyStateChanged
    // returns false so that the event climbs all the way.
    struct Level : Component {
        Level(std::string n, std::vector<std::string>& l, int uses) : Component(std::move(n)), log_(l), uses_(uses) {}
        bool keyPressed(const KeyPress& k) override
        {
            log_.push_back(getName() + ".keyPressed");
            return k.getKeyCode() == uses_;
        }
        bool keyStateChanged(bool down) override
        {
            log_.push_back(getName() + ".keyStateChanged " + std::to_string(down));
            return false;
        }
        std::vector<std::string>& log_;
        int uses_;
    };
    // `from` is the component where the key started, not the one the listener is attached to:
    // onRoot sits on root but logs "from field".
    struct Listener : KeyListener {
        Listener(std::string n, std::vector<std::string>& l, int uses) : name(std::move(n)), log_(l), uses_(uses) {}
        bool keyPressed(const KeyPress& k, Component* from) override
        {
            log_.push_back(name + " from " + from->getName());
            return k.getKeyCode() == uses_;
        }
        std::string name;
        std::vector<std::string>& log_;
        int uses_;
    };
    Level root("root", log, 'R'), field("field", log, 'F');
    Listener onRoot("onRoot", log, 'L');
    root.addAndMakeVisible(field);
    root.addKeyListener(&onRoot);
    // Adding the same listener twice must have no effect; otherwise the cases below would log
    // "onRoot from field" twice.
    root.addKeyListener(&onRoot);
    field.setWantsKeyboardFocus(true);
    TestWindow window(root, 40, 40);
    field.grabKeyboardFocus();
    // Each key is consumed one step later than the one before. 'F' stops at the focus holder, 'L'
    // at the listener on root, and 'R' passes that listener before it reaches root's own
    // keyPressed.
    const std::vector<std::pair<int, std::vector<std::string>>> cases = {
        {'F', {"field.keyPressed"}},
        {'L', {"field.keyPressed", "onRoot from field"}},
        {'R', {"field.keyPressed", "onRoot from field", "root.keyPressed"}},
    };
    for (const auto& [code, expected] : cases) {
        log.clear();
        EXPECT_TRUE(window.peer().handleKey(KeyPress(code), true, false));
        EXPECT_EQ(log, expected) << char(code);
    }
    log.clear();
    int hooked = 0;
    // The comma operator counts the call first and then gives the answer, true only for 'H'. A
    // hook that returns true makes handleKey report the key as used.
    ComponentPeer::keyHook() = [&](const KeyPress& k) { return ++hooked, k.getKeyCode() == 'H'; };
    EXPECT_TRUE(window.peer().handleKey(KeyPress('H'), true, false));
    EXPECT_FALSE(window.peer().handleKey(KeyPress('Q'), true, false));
    EXPECT_EQ(hooked, 2);
    // The hook refers to the local `hooked`, so it must not stay installed after this test.
    ComponentPeer::keyHook() = nullptr;
    log.clear();
    // A key release skips keyPressed and the listener's keyPressed. It calls keyStateChanged with
    // false from the holder upwards, and since nobody uses it the result is false.
    EXPECT_FALSE(window.peer().handleKey(KeyPress('Q'), false, false));
    EXPECT_EQ(log, (std::vector<std::string> {"field.keyStateChanged 0", "root.keyStateChanged 0"}));
    // onRoot is destroyed before root, because it was declared later, so it is taken off first.
    root.removeKeyListener(&onRoot);
    Component::clearKeyboardFocus();
}

TEST(WindowPeer, AnOwnedWindowRemembersItsOwnerAndScreenPointsConvert)
{
    Component owner("owner");
    TestWindow ownerWindow(owner, 100, 100);
    ownerWindow.peer().setScreenPosition({200, 100});
    TopLevelWindow child("child", false);
    child.setOwnerComponent(&owner);
    child.addToDesktop(child.getDesktopWindowStyleFlags() | noView);
    EXPECT_EQ(child.getPeer()->getOwnerWindow(), &owner);
    child.getPeer()->setScreenPosition({10, 20});

    Component inside;
    inside.setBounds({5, 5, 20, 20});
    owner.addAndMakeVisible(inside);
    // From the child window's space into a component of the owner window, through the screen.
    EXPECT_EQ(inside.getLocalPoint(&child, Point<float> {0, 0}), (Point<float> {-195, -85}));
    EXPECT_EQ(inside.getLocalArea(&child, {0, 0, 10, 10}), (Rectangle<int> {-195, -85, 10, 10}));
    ownerWindow.move(50, 60);
    // The mouse is at (50, 60) in the owner window, and inside starts at (5, 5), which leaves (45,
    // 55).
    EXPECT_EQ(inside.getMousePositionRelative(), (Point<int> {45, 55}));
    EXPECT_EQ(inside.getScreenBounds(), (Rectangle<int> {205, 105, 20, 20}));
    owner.removeChildComponent(&inside);
}

} // namespace

namespace {

// A native view that only records: its backend, the switches it was asked for and its repaint requests.
struct ScriptedView : StubNativeView {
    int backend = 0;
    bool takesOpenGL = true;
    std::vector<int> switches;
    int repaints = 0;
    float getScale() const override { return 1.5f; }
    void requestRepaint() override { ++repaints; }
    int getGraphicsBackend() const override { return backend; }
    bool supportsGraphicsBackend(int b) const override { return b == 0 || (b == 1 && takesOpenGL); }
    void setGraphicsBackend(int b) override
    {
        switches.push_back(b);
        // The new backend is reported at once, so a later check of the view sees that the switch
        // has been made.
        backend = b;
    }
    void* getGLProcAddress(const char* name) const override
    {
        // Any non-null pointer will do, since the tests only compare it with null and never call
        // it. One known name and one unknown name show that the lookup really reaches this view.
        return std::string(name) == "glClear" ? const_cast<ScriptedView*>(this) : nullptr;
    }
};

struct Overlay : PeerGLOverlay {
    bool wantsOpenGL = true;
    std::vector<std::string> drawn;
    std::function<void()> whileDrawing;
    bool needsOpenGL() override { return wantsOpenGL; }
    void renderOverlay(ComponentPeer&, int w, int h, float scale, const std::function<void*(const char*)>& proc) override
    {
        drawn.push_back(std::to_string(w) + "x" + std::to_string(h) + "@" + std::to_string(scale).substr(0, 4)
                        + (proc("glClear") != nullptr && proc("glNothing") == nullptr ? " gl" : " no gl"));
        // Runs a copy, so the callback stays alive even if whileDrawing is replaced during the
        // call.
        if (const auto then = whileDrawing)
            then();
    }
};

// `view` is a plain pointer to the view made last; the peer owns it, so it must not be used once
// the window is gone. `takesOpenGL` is read when a view is made and therefore has to be set before
// open().
struct OverlayFixture : ::testing::Test {
    ScriptedView* view = nullptr;
    bool takesOpenGL = true;
    Component top {"top"};
    void SetUp() override
    {
        NativeView::setFactory([this](const NativeViewOptions&, ComponentPeer&) {
            auto made = std::make_unique<ScriptedView>();
            made->takesOpenGL = takesOpenGL;
            view = made.get();
            return std::unique_ptr<NativeView>(std::move(made));
        });
    }
    void TearDown() override
    {
        // The window goes first, then the factory, which captures this fixture, and drain() last,
        // so that posted work runs while the fixture still exists.
        top.removeFromDesktop();
        NativeView::setFactory({});
        drain();
    }
    ComponentPeer& open()
    {
        // The odd width makes 101 x 1.5 = 151.5, so the pixel size handed to overlays has to be
        // rounded.
        top.setBounds({0, 0, 101, 40});
        top.addToDesktop(0);
        return *top.getPeer();
    }
};

// A window opens where its component was placed (a full-screen output on the second monitor); one left
// at (0, 0) is placed by the system.
TEST(PeerPlacement, AWindowOpensAtItsComponentsPositionAndAnUnplacedOneIsLeftToTheSystem)
{
    std::vector<std::pair<std::optional<float>, std::optional<float>>> asked;
    NativeView::setFactory([&](const NativeViewOptions& o, ComponentPeer&) {
        asked.emplace_back(o.x, o.y);
        return std::unique_ptr<NativeView>(std::make_unique<ScriptedView>());
    });
    // One non-zero coordinate is enough to count as placed: {960, 0} passes both values on,
    // including y = 0. Only (0, 0) leaves both empty.
    for (const Rectangle<int> bounds : {Rectangle<int> {960, 0, 960, 1080}, Rectangle<int> {0, 0, 400, 300}}) {
        Component top {"top"};
        top.setBounds(bounds);
        top.addToDesktop(0);
        top.removeFromDesktop();
    }
    NativeView::setFactory({});
    drain();
    ASSERT_EQ(asked.size(), 2u);
    EXPECT_EQ(asked[0].first, std::optional<float>(960.0f));
    EXPECT_EQ(asked[0].second, std::optional<float>(0.0f));
    EXPECT_FALSE(asked[1].first.has_value());
    EXPECT_FALSE(asked[1].second.has_value());
}

TEST_F(OverlayFixture, AnOverlayThatNeedsOpenGLSwitchesTheWindowAndIsDrawnAfterEachFrame)
{
    ComponentPeer& peer = open();
    Overlay overlay;
    peer.renderOverlays();
    peer.addGLOverlay(&overlay);
    // No frame is in progress, so the switch happens inside addGLOverlay, without waiting for
    // drain().
    EXPECT_EQ(view->switches, std::vector<int> {1});
    EXPECT_EQ(peer.getDirtyRegion().getBounds(), top.getLocalBounds()) << "the new surface is painted in full";
    peer.addGLOverlay(&overlay);
    EXPECT_EQ(peer.getNumGLOverlays(), 1) << "added once";
    peer.renderOverlays();
    // round(101 × 1.5) = 152, 40 × 1.5 = 60, with the view's entry points.
    EXPECT_EQ(overlay.drawn, std::vector<std::string> {"152x60@1.50 gl"});

    // Removing it switches back at a later turn of the loop, and it is drawn no more.
    peer.removeGLOverlay(&overlay);
    EXPECT_EQ(view->switches, std::vector<int> {1});
    drain();
    EXPECT_EQ(view->switches, (std::vector<int> {1, 0}));
    peer.renderOverlays();
    EXPECT_EQ(overlay.drawn.size(), 1u);
}

TEST_F(OverlayFixture, WithoutOpenGLNothingSwitchesAndNothingIsDrawn)
{
    for (const bool viewTakesIt : {true, false}) {
        SCOPED_TRACE(viewTakesIt);
        takesOpenGL = viewTakesIt;
        ComponentPeer& peer = open();
        Overlay overlay;
        overlay.wantsOpenGL = !viewTakesIt; // one overlay needs nothing; the other asks a view that cannot
        peer.addGLOverlay(&overlay);
        peer.repaint({0, 0, 5, 5});
        peer.renderOverlays();
        EXPECT_TRUE(view->switches.empty());
        EXPECT_TRUE(overlay.drawn.empty()) << "overlays draw only over OpenGL frames";
        peer.removeGLOverlay(&overlay);
        top.removeFromDesktop();
        drain();
    }
}

TEST_F(OverlayFixture, ASwitchAskedForDuringAFrameWaitsAndIsDroppedWithTheWindow)
{
    for (const bool closeFirst : {false, true}) {
        SCOPED_TRACE(closeFirst);
        ComponentPeer& peer = open();
        Overlay overlay;
        overlay.wantsOpenGL = false;
        peer.addGLOverlay(&overlay);
        // Changing the answer does not switch anything by itself; the peer asks again when a frame
        // starts.
        overlay.wantsOpenGL = true;
        peer.paintingStarted(); // the frame's check finds it now
        EXPECT_TRUE(view->switches.empty()) << "never inside a frame";
        peer.paintingFinished();
        ScriptedView* seen = view;
        if (closeFirst) {
            top.removeFromDesktop();
            drain(); // the posted switch finds no window
            // The overlay was never removed here, and the peer that held it is already gone, so
            // there is nothing left to take it out of.
            continue;
        }
        drain();
        EXPECT_EQ(seen->switches, std::vector<int> {1});
        peer.removeGLOverlay(&overlay);
        // Closing before drain() checks that the posted switch back also copes with a missing
        // window.
        top.removeFromDesktop(); // before the posted switch back runs
        drain();
    }
}

TEST_F(OverlayFixture, AnOverlayMayRemoveAnotherOrCloseTheWindowWhileDrawing)
{
    ComponentPeer& peer = open();
    Overlay first, second;
    peer.addGLOverlay(&first);
    peer.addGLOverlay(&second);
    // The list of overlays shrinks while it is being walked, so an overlay has to be checked for
    // membership just before its turn.
    first.whileDrawing = [&] { peer.removeGLOverlay(&second); };
    peer.renderOverlays();
    EXPECT_EQ(first.drawn.size(), 1u);
    EXPECT_TRUE(second.drawn.empty()) << "taken out before its turn";
    drain();
    Overlay third;
    peer.addGLOverlay(&third);
    // The peer disappears inside its own renderOverlays(), which must then stop without drawing
    // `third`. After that call `peer` is a dangling reference, so the last check goes through
    // `top`.
    first.whileDrawing = [&] { top.removeFromDesktop(); };
    peer.renderOverlays();
    EXPECT_TRUE(third.drawn.empty());
    EXPECT_EQ(top.getPeer(), nullptr);
}

} // namespace
