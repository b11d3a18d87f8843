/*
 * Launches modal dialogs and checks their size, how they close, what result they report and how
 * they stack. A helper in the fixture builds each dialog around a small content component that
 * notes its first window size and its own deletion. Closing only requests the end: the result and
 * the deletion follow when the message queue is drained, so the tests look before and after that.
 * The last test is about a toggle button that paints through a replaced look and feel.
 */
#include "pelorin/gui/KeyPress.h"
#include "pelorin/gui/ModalComponentManager.h"
#include "pelorin/gui/tests/GuiHarness.h"
#include "pelorin/widgets/Button.h"
#include "pelorin/widgets/DialogWindow.h"

#include <gtest/gtest.h>

#include <vector>

using namespace pelorin;
using namespace pelorin::testing;

namespace {

// Stands in for a dialog's content and leaves its traces outside itself, since it is deleted along
// with the window.
struct Content : Component {
    explicit Content(int w, int h, bool* deleted = nullptr) : Component("content"), deleted_(deleted)
    {
        setSize(w, h);
        setWantsKeyboardFocus(true);
    }
    // The window's size when the content is put into it.
    void parentHierarchyChanged() override
    {
        // A width of 0 means nothing is noted yet, so later changes of the hierarchy do not
        // overwrite the first size.
        if (Component* p = getParentComponent(); p != nullptr && windowSizeWhenAdded.x == 0)
            windowSizeWhenAdded = {p->getWidth(), p->getHeight()};
    }
    Point<int> windowSizeWhenAdded;
    ~Content() override
    {
        if (deleted_ != nullptr)
            *deleted_ = true;
    }
    // May be null; otherwise the flag must outlive the content, because the destructor writes to
    // it.
    bool* deleted_;
};

struct Dialogs : ::testing::Test {
    std::vector<int> results;
    bool contentDeleted = false;

    // The returned pointer is not owned by the caller and is good only until the dialog has ended
    // and the queue has run.
    DialogWindow* launch(int w, int h, bool escapeCloses = true, Component* over = nullptr)
    {
        DialogWindow::LaunchOptions o;
        o.componentToCentreAround = over;
        o.dialogTitle = "Settings";
        o.content = std::make_unique<Content>(w, h, &contentDeleted);
        o.escapeKeyTriggersCloseButton = escapeCloses;
        o.modalCallback = [this](int r) { results.push_back(r); };
        return o.launchAsync();
    }
    static bool press(Component& window, int code)
    {
        ComponentPeer* peer = window.getPeer();
        // The answer is that of the key going down; the release is sent only to complete the
        // stroke. The window must be on the desktop, since the peer is used unchecked.
        const bool used = peer->handleKey(KeyPress(code, ModifierKeys(0), 0), true, false);
        peer->handleKey(KeyPress(code, ModifierKeys(0), 0), false, false);
        return used;
    }
    void TearDown() override
    {
        // Ends dialogs that a test left open while the results and the deletion flag they write to
        // still exist.
        endAllModalStates();
        Component::clearKeyboardFocus();
    }
};

TEST_F(Dialogs, LaunchingOpensAModalWindowAroundItsContentAtLeastTheMinimumSize)
{
    struct Case {
        // Width and height are raised to the minimum of 100 by 60 separately: 120 by 10 becomes
        // 120 by 60, not 100 by 60.
        int w, h, expectedW, expectedH;
    } table[] = {{80, 40, 100, 60}, {300, 200, 300, 200}, {120, 10, 120, 60}};
    for (const auto& c : table) {
        DialogWindow* window = launch(c.w, c.h);
        ASSERT_NE(window, nullptr);
        EXPECT_TRUE(window->isOnDesktop());
        EXPECT_TRUE(window->isModal());
        ASSERT_NE(window->getContentComponent(), nullptr);
        // The cast relies on launch putting a Content into each dialog.
        auto* content = static_cast<Content*>(window->getContentComponent());
        EXPECT_EQ(content->windowSizeWhenAdded.x, c.expectedW) << c.w;
        EXPECT_EQ(content->windowSizeWhenAdded.y, c.expectedH) << c.h;
        EXPECT_EQ(content->getWidth(), c.w) << "then the window fits the content";
        EXPECT_EQ(content->getHeight(), c.h);
        window->closeButtonPressed();
        drain();
    }
}

TEST_F(Dialogs, CloseButtonAndEscapeEachReportZeroOnceAndDeleteTheWindow)
{
    for (const bool byEscape : {false, true}) {
        results.clear();
        // Both ways of closing run in one test, so the traces of the first are wiped before the
        // second.
        contentDeleted = false;
        DialogWindow* window = launch(200, 100);
        const Component::SafePointer watch(window);
        if (byEscape)
            EXPECT_TRUE(press(*window, KeyPress::escapeKey));
        else
            window->closeButtonPressed();
        EXPECT_TRUE(results.empty()) << "the callback waits for the message loop";
        drain();
        EXPECT_EQ(results, std::vector<int> {0});
        EXPECT_EQ(watch.getComponent(), nullptr) << "deleted after the loop ran";
        EXPECT_TRUE(contentDeleted);
        // A second run of the queue shows that no further result was waiting.
        drain();
        EXPECT_EQ(results.size(), 1u);
    }
}

TEST_F(Dialogs, ContentEndingTheModalStateGivesItsOwnResult)
{
    DialogWindow* window = launch(200, 100);
    // The modal state belongs to the window, so the content reaches it through its top-level
    // component and passes 3 in place of the 0 that closing gives.
    window->getContentComponent()->getTopLevelComponent()->exitModalState(3);
    drain();
    EXPECT_EQ(results, std::vector<int> {3});
}

TEST_F(Dialogs, WithoutTheEscapeFlagEscapeIsNotConsumedAndTheDialogStays)
{
    DialogWindow* window = launch(200, 100, false);
    // Calls the handler directly, because its return value tells whether the key was consumed or
    // may go on to others.
    EXPECT_FALSE(window->keyPressed(KeyPress(KeyPress::escapeKey, ModifierKeys(0), 0)));
    EXPECT_FALSE(window->keyPressed(KeyPress('a', ModifierKeys(0), 'a')));
    drain();
    EXPECT_TRUE(results.empty());
    EXPECT_TRUE(window->isModal());
}

// A dialog opened from a button of another (Preferences' own settings dialog) names the main window it
// was opened over, but belongs to the waiting dialog: owned by the main window too, the desktop could
// stack the waiting one over it. Either window raised or given the keyboard brings the newest back in front.
TEST_F(Dialogs, ADialogOpenedFromAWaitingOneIsItsOwnAndComesBackInFront)
{
    Tile main {"main"};
    TestWindow mainWindow(main, 800, 600);
    DialogWindow* first = launch(300, 200, true, &main);
    ASSERT_NE(first->getPeer(), nullptr);
    EXPECT_EQ(first->getPeer()->getOwnerWindow(), &main);
    EXPECT_TRUE(first->getPeer()->isModal());
    DialogWindow* second = launch(200, 100, true, &main);
    ComponentPeer* secondPeer = second->getPeer();
    ASSERT_NE(secondPeer, nullptr);
    // Both launches name main, but the owner is the first dialog, which was already waiting when
    // the second opened.
    EXPECT_EQ(secondPeer->getOwnerWindow(), first);
    EXPECT_TRUE(secondPeer->isModal());

    // Only a rise in the count is checked, since one raise may lead to more than one grab.
    int grabs = secondPeer->getNumFocusGrabs();
    mainWindow.peer().toFront(true);
    EXPECT_GT(secondPeer->getNumFocusGrabs(), grabs) << "raising the main window brings the newest dialog back";
    grabs = secondPeer->getNumFocusGrabs();
    first->getPeer()->handleActivated(true);
    EXPECT_GT(secondPeer->getNumFocusGrabs(), grabs) << "so does the desktop giving the first one the keyboard";
    EXPECT_TRUE(second->hasFocus(true));

    EXPECT_TRUE(press(*second, KeyPress::escapeKey));
    drain();
    // Escape ended the second dialog alone; a second 0 here would mean that the first had closed
    // with it.
    EXPECT_EQ(results, std::vector<int> {0});
    EXPECT_TRUE(first->getPeer()->isModal()) << "the first one waits on";
    grabs = first->getPeer()->getNumFocusGrabs();
    mainWindow.peer().toFront(true);
    EXPECT_GT(first->getPeer()->getNumFocusGrabs(), grabs);
    // Closed here and not left to TearDown, because main and its window are locals and are gone by
    // then.
    first->closeButtonPressed();
    drain();
    EXPECT_EQ(results, (std::vector<int> {0, 0}));
}

TEST_F(Dialogs, AToggleButtonPaintsThroughItsLookAndFeel)
{
    struct Recorder : LookAndFeel {
        int toggles = 0;
        // Starts as true so that the false expected below can only come from the paint call.
        bool lastOver = false, lastDown = true;
        void drawToggleButton(Graphics&, ToggleButton&, bool over, bool down) override
        {
            ++toggles;
            lastOver = over;
            lastDown = down;
        }
    } look;
    ToggleButton button("t");
    button.setLookAndFeel(&look);
    button.setBounds({0, 0, 50, 20});
    Image image(Image::ARGB, 50, 20);
    Graphics g(image);
    // Painted straight into an image, so no window or mouse is involved and both states must be
    // false.
    button.paintEntireComponent(g, false);
    EXPECT_EQ(look.toggles, 1);
    EXPECT_FALSE(look.lastOver);
    EXPECT_FALSE(look.lastDown);
    // Takes the pointer to the local look and feel out of the button before either goes out of
    // scope.
    button.setLookAndFeel(nullptr);
}

} // namespace
