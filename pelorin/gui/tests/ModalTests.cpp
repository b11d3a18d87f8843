/*
 * Exercises modal state through windows driven by synthetic input: which component is modal, what
 * it blocks, and when results and deletions take effect. Leaving the modal state counts at once,
 * but the result callback waits for drain(). A press or close request aimed at a blocked window
 * reaches the top modal component as an attempt instead. Modal entries and the keyboard focus are
 * shared by the whole process, so each test ends its own modal states and the fixture drains and
 * clears the focus.
 */
#include "GuiHarness.h"

#include "pelorin/gui/ModalComponentManager.h"
#include "pelorin/gui/TopLevelWindow.h"

#include <gtest/gtest.h>

using namespace pelorin;
using namespace pelorin::testing;

namespace {

struct Dialog : Component {
    using Component::Component;
    int attempts = 0;
    int closeRequests = 0;
    std::vector<int> keys;
    void inputAttemptWhenModal() override
    {
        // The base still runs, so counting an attempt does not replace the default reaction to it.
        ++attempts;
        Component::inputAttemptWhenModal();
    }
    bool keyPressed(const KeyPress& k) override
    {
        keys.push_back(k.getKeyCode());
        return true;
    }
    void userTriedToCloseWindow() override { ++closeRequests; }
};

struct Button : Component {
    using Component::Component;
    int presses = 0;
    int wheels = 0;
    void mouseDown(const MouseEvent&) override { ++presses; }
    void mouseWheelMove(const MouseEvent&, const MouseWheelDetails&) override { ++wheels; }
};

struct ModalFixture : ::testing::Test {
    // Runs after the locals of the test body are gone, so a callback that captures them must be
    // drained in the body itself.
    void TearDown() override
    {
        drain();
        Component::clearKeyboardFocus();
    }
};

using ModalState = ModalFixture;

TEST_F(ModalState, TheCallbackRunsAtTheNextDrainAndMayDeleteTheComponent)
{
    // Has no owner here because the last argument of enterModalState, true, hands the deletion to
    // the modal state. The window is still in scope when drain() deletes the dialog.
    auto* dialog = new Dialog("dialog");
    TestWindow window(*dialog, 100, 100);
    std::vector<int> results;
    const Component::SafePointer watch(dialog);
    dialog->enterModalState(true, [&](int r) { results.push_back(r); }, true);
    // Entering again while already modal adds nothing: the count stays 1 and the result below is
    // 3, with no 103 beside it.
    dialog->enterModalState(true, [&](int r) { results.push_back(100 + r); }, false); // kept: the first
    EXPECT_TRUE(dialog->isModal());
    EXPECT_EQ(Component::getNumModalComponents(), 1);
    dialog->exitModalState(3);
    EXPECT_TRUE(results.empty());
    EXPECT_NE(watch.getComponent(), nullptr) << "alive after exitModalState";
    EXPECT_FALSE(dialog->isModal());
    drain();
    EXPECT_EQ(results, (std::vector<int> {3}));
    EXPECT_EQ(watch.getComponent(), nullptr);
}

TEST_F(ModalState, DeletingAModalComponentCallsBackWithZeroAndDeletesItOnce)
{
    auto* dialog = new Dialog("dialog");
    std::vector<int> results;
    {
        TestWindow window(*dialog, 100, 100);
        dialog->enterModalState(false, [&](int r) { results.push_back(r); }, true);
        // Deleting acts like leaving with 0, and the result again waits for the drain. The
        // component was entered with deletion on, so the drain must notice that it is already
        // gone.
        delete dialog;
    }
    EXPECT_TRUE(results.empty());
    drain();
    EXPECT_EQ(results, (std::vector<int> {0}));
    EXPECT_EQ(ModalComponentManager::getInstance().getNumModalComponents(), 0);
}

TEST_F(ModalState, ModalComponentsBlockTheRestOfTheirWindowStack)
{
    Component main("main");
    Button button("button");
    button.setBounds({10, 10, 30, 30});
    main.addAndMakeVisible(button);
    TestWindow mainWindow(main, 200, 200);

    Dialog first("first"), second("second");
    Button inFirst("inFirst"), inSecond("inSecond");
    first.addAndMakeVisible(inFirst);
    second.addAndMakeVisible(inSecond);
    TestWindow firstWindow(first, 100, 100), secondWindow(second, 100, 100);
    first.enterModalState(false);
    second.enterModalState(false);

    auto& manager = ModalComponentManager::getInstance();
    // Index 0 is the top, the component entered last; an index past the end gives null.
    EXPECT_EQ(manager.getModalComponent(0), &second);
    EXPECT_EQ(manager.getModalComponent(1), &first);
    EXPECT_EQ(manager.getModalComponent(5), nullptr);
    // With true the question is whether this is the top modal component, with false whether it is
    // modal at any depth. That is why first gives two different answers.
    EXPECT_TRUE(second.isModal(true));
    EXPECT_FALSE(first.isModal(true));
    EXPECT_TRUE(first.isModal(false));
    EXPECT_TRUE(inFirst.isCurrentlyBlockedByAnotherModalComponent());
    EXPECT_FALSE(inSecond.isCurrentlyBlockedByAnotherModalComponent());
    EXPECT_TRUE(button.isCurrentlyBlockedByAnotherModalComponent());

    // Input aimed behind the dialog.
    mainWindow.move(20, 20);
    EXPECT_FALSE(button.isMouseOver()) << "a blocked component never becomes the one under the mouse";
    mainWindow.press(25, 27);
    mainWindow.release(25, 27);
    EXPECT_EQ(button.presses, 0);
    // One attempt in total for the move, the press and the release.
    EXPECT_EQ(second.attempts, 1);
    EXPECT_EQ(main.getMousePositionRelative(), (Point<int> {25, 27})) << "a swallowed press still places the pointer";
    EXPECT_EQ(Component::getCurrentlyFocusedComponent(), nullptr) << "nothing in the dialog wants the focus";
    mainWindow.wheel(20, 20, 1.0f);
    EXPECT_EQ(button.wheels, 0);
    button.setWantsKeyboardFocus(true);
    Component::clearKeyboardFocus();
    // The button now wants the focus and nothing holds it, yet the key goes to the top modal
    // component and not into the blocked window.
    EXPECT_TRUE(mainWindow.key('A', 0, 'a'));
    EXPECT_EQ(second.keys, (std::vector<int> {'A'}));
    EXPECT_FALSE(mainWindow.close());
    // A hidden modal component blocks nothing.
    second.setVisible(false);
    EXPECT_FALSE(inFirst.isCurrentlyBlockedByAnotherModalComponent()) << "first is now the top";
    first.setVisible(false);
    EXPECT_FALSE(button.isCurrentlyBlockedByAnotherModalComponent());
    first.exitModalState(0);
    second.exitModalState(0);
}

TEST_F(ModalState, TheCloseRequestOfABlockedWindowBringsTheDialogForward)
{
    Dialog main("main"), dialog("dialog");
    TestWindow mainWindow(main, 100, 100), dialogWindow(dialog, 50, 50);
    dialog.enterModalState(false);
    // While the dialog is modal, closing the main window becomes an attempt on the dialog. The
    // dialog's own window is not blocked and hears its request, and main hears its own again right
    // after the exit, with no drain between.
    mainWindow.close();
    EXPECT_EQ(main.closeRequests, 0);
    EXPECT_EQ(dialog.attempts, 1);
    dialogWindow.close();
    EXPECT_EQ(dialog.closeRequests, 1);
    dialog.exitModalState(0);
    mainWindow.close();
    EXPECT_EQ(main.closeRequests, 1);
}

// A window that quits the program hears its close request whatever dialog is open.
TEST_F(ModalState, AWindowClosableWhileBlockedHearsItsCloseRequest)
{
    struct MainWindow : TopLevelWindow {
        MainWindow() : TopLevelWindow("main", false) {}
        int closeRequests = 0;
        void userTriedToCloseWindow() override { ++closeRequests; }
    };
    for (const bool closable : {false, true}) {
        SCOPED_TRACE(closable ? "closable while blocked" : "not");
        MainWindow main;
        main.setClosableWhileBlocked(closable);
        Dialog dialog("dialog");
        TestWindow mainWindow(main, 100, 100), dialogWindow(dialog, 50, 50);
        dialog.enterModalState(false);
        mainWindow.close();
        // The flag swaps who hears the close: with it set, main gets 1 request and the dialog 0
        // attempts; without it, 0 and 1.
        EXPECT_EQ(main.closeRequests, closable ? 1 : 0);
        EXPECT_EQ(dialog.attempts, closable ? 0 : 1);
        dialog.exitModalState(0);
        // Finishes this pass's modal entry before the next pass creates new components.
        drain();
    }
}

// A menu-like window: modal with an owner-gone function, its window owned by the opener.
struct Menu : Component {
    explicit Menu(Component& opener, std::vector<std::string>& log) : Component("menu"), log_(log)
    {
        // The window has to exist before the next line can give its peer an owner.
        addToDesktop(ComponentPeer::windowHasNoView | ComponentPeer::windowIsTemporary);
        getPeer()->setOwnerComponent(&opener);
        setBounds({0, 0, 40, 40});
        // Both functions capture this, so the menu has to stay alive until its result has been
        // drained.
        enterModalState(false, [this](int r) { log_.push_back("result " + std::to_string(r) + (dropped ? " dropped" : "")); });
        ModalComponentManager::getInstance().setOwnerGoneCallback(this, [this](bool gone) {
            log_.push_back(std::string("ownerGone ") + (gone ? "true" : "false"));
            // The owner-gone function runs ahead of the result callback, so the value stored here
            // can still show up there as " dropped".
            dropped = gone;
        });
    }
    bool dropped = false;
    std::vector<std::string>& log_;
};

TEST_F(ModalState, MenusCloseWhenTheirOwnerGoesOrTheirStackLosesActivation)
{
    std::vector<std::string> log;
    auto main = std::make_unique<Component>("main");
    Component item("item");
    main->addAndMakeVisible(item);
    TestWindow window(*main, 100, 100);
    Menu menu(item, log);
    Dialog plain("plain");
    TestWindow plainWindow(plain, 30, 30);
    plain.enterModalState(false);

    // Losing activation passes false: the opener still exists and the menu just has to close. Its
    // modal state ends at once, its result follows at the drain.
    window.activate(false);
    EXPECT_EQ(log, (std::vector<std::string> {"ownerGone false"}));
    EXPECT_TRUE(plain.isModal(false)) << "entries without an owner-gone function stay";
    EXPECT_FALSE(menu.isModal(false));
    drain();
    EXPECT_EQ(log.back(), "result 0");
    plain.exitModalState(0);
    drain();

    log.clear();
    Menu second(item, log);
    // Destroys the opener's parent while item itself, a local, lives on. Losing the parent that
    // way is enough to count as a gone owner, so the function gets true.
    main.reset();
    EXPECT_EQ(log, (std::vector<std::string> {"ownerGone true"}));
    drain();
    EXPECT_EQ(log, (std::vector<std::string> {"ownerGone true", "result 0 dropped"}));
}

TEST_F(ModalState, AnOwnerLoopGivesANullKeyWithoutHanging)
{
    Component a("a"), b("b");
    TestWindow wa(a, 10, 10), wb(b, 10, 10);
    // Each window names the other's component as its owner, so a walk up the owners never arrives
    // at a root. The lookup has to notice this and give null.
    wa.peer().setOwnerComponent(&b);
    wb.peer().setOwnerComponent(&a);
    EXPECT_EQ(ModalComponentManager::getWindowStackRoot(&a), nullptr);
    b.enterModalState(false);
    // b is still found for a, although a has no stack root to compare by.
    EXPECT_EQ(ModalComponentManager::getInstance().findTopModalFor(&a), &b);
    // Has no result to check; it passes by returning.
    ModalComponentManager::getInstance().dismissDependants(&a, false);
    b.exitModalState(0);
    // Breaks the loop before the two windows are destroyed.
    wa.peer().setOwnerComponent(nullptr);
}

TEST_F(ModalState, RemovingTheComponentUnderTheMouseForgetsIt)
{
    Component root;
    Button child("child");
    child.setBounds({0, 0, 50, 50});
    root.addAndMakeVisible(child);
    TestWindow window(root, 100, 100);
    window.move(10, 10);
    EXPECT_TRUE(child.isMouseOver());
    root.removeChildComponent(&child);
    EXPECT_FALSE(child.isMouseOver());
    // Moves once more with the child removed, so the input code has to cope with having nothing
    // remembered under the mouse.
    window.move(60, 60);
}

} // namespace
