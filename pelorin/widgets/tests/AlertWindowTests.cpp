/*
 * Checks the alert box's layout, key rules, focus, typing and window placement, mostly with
 * box-shaped fonts whose widths can be worked out by hand. The fixture installs its look and feel
 * and opens one 800 x 600 window; a test then either lays out an alert on the stack with setSize
 * or shows one modally over that window. A shown box is driven by keys, clicks or exitModalState,
 * and its answer reaches the shared result once drain() has run the pending messages. Hence the
 * order show, act, drain, check; teardown ends whatever is still modal before the window and the
 * look go.
 */
#include "pelorin/graphics/tests/TextFixture.h"
#include "pelorin/gui/ModalComponentManager.h"
#include "pelorin/gui/NativeDesktop.h"
#include "pelorin/gui/tests/GuiHarness.h"
#include "pelorin/widgets/AlertWindow.h"
#include "pelorin/widgets/TooltipWindow.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>

using namespace pelorin;
using namespace pelorin::testing;

namespace {

// Box-face fonts, so that widths are known: '2' is half an em, '1' 0.45 em; the box is left undrawn so
// that the overlay shows.
struct BoxLookAndFeel : LookAndFeel {
    // Read whenever the font is asked for, so a test that wants another line height sets it before
    // it builds its alert.
    float messageHeight = 20.0f;
    Font getAlertWindowMessageFont() override { return Font(fixture::boxTypeface(), messageHeight, Font::plain); }
    Font getTextButtonFont(TextButton&, int) override { return Font(fixture::boxTypeface(), 20.0f, Font::plain); }
    void drawAlertBox(Graphics&, AlertWindow&, Rectangle<int>) override {}
};

struct AlertFixture : ::testing::Test {
    BoxLookAndFeel lookAndFeel;
    // Declared before window, which shows it, so that it outlives the window.
    Tile main {"main", Colour(0xFF8090A0)};
    std::unique_ptr<TestWindow> window;
    // Empty until a callback has run, which lets a test tell "no answer yet" from an answer of 0.
    std::optional<int> result;

    void SetUp() override
    {
        LookAndFeel::setDefaultLookAndFeel(&lookAndFeel);
        window = std::make_unique<TestWindow>(main, 800, 600);
    }
    void TearDown() override
    {
        // Boxes still open are ended first, because their callbacks write to this fixture and
        // their components may sit inside main. Each pass drains before counting again, since the
        // end of a modal state is completed by the message loop.
        while (Component::getNumModalComponents() > 0) {
            ModalComponentManager::getInstance().getModalComponent(0)->exitModalState(-1);
            drain();
        }
        drain();
        window.reset();
        // The default look points at a member of this fixture, so it is taken out before that
        // member is destroyed.
        LookAndFeel::setDefaultLookAndFeel(nullptr);
        Component::clearKeyboardFocus();
    }
    // The callback captures this, so it has to run while the fixture lives; the drains in the
    // tests and in TearDown see to that.
    std::function<void(int)> recordResult()
    {
        return [this](int r) { result = r; };
    }
    // Looks among the direct children of main only. A box that has its own desktop window is not
    // found here and yields null, so the floating panel test asks the modal manager instead.
    AlertWindow* shownAlert() const
    {
        for (Component* c : main.getChildren())
            if (auto* a = dynamic_cast<AlertWindow*>(c))
                return a;
        return nullptr;
    }
};

using Alert = AlertFixture;

TEST_F(Alert, BoxWidthFollowsTheMessageWidth)
{
    struct Case {
        int twos, ones; // '2' is 10 px and '1' 9 px at 20 px
        int boxWidth;
    };
    // Texts of 100 and 310 px both get 320, one of 400 px gets 360, and from 640 px up to 2000 px
    // the box stays at 480. The pairs mixing '2' and '1' give 641 and 642 px, just past the 640 px
    // case.
    const Case cases[] = {{10, 0, 320}, {40, 0, 360}, {56, 9, 480}, {57, 8, 480}, {200, 0, 480}, {31, 0, 320}, {64, 0, 480}};
    for (const Case& c : cases) {
        AlertWindow a("t", std::string(std::size_t(c.twos), '2') + std::string(std::size_t(c.ones), '1'), 0);
        // The alert component covers the whole area and centres its box in it, so it needs a size
        // before the bounds mean anything.
        a.setSize(800, 600);
        EXPECT_EQ(a.getAlertBounds().width, c.boxWidth) << c.twos * 10 + c.ones * 9 << " px";
    }
}

TEST_F(Alert, HeightsBandsAndTheButtonRow)
{
    lookAndFeel.messageHeight = 16.2f; // one line 16.2 high: a message area of 21
    AlertWindow a("Title", "2222", AlertWindow::InfoIcon);
    a.setSize(800, 600);
    a.addButton("OK", 1);
    EXPECT_EQ(a.getTextArea().height, 21);
    // The button row starts 85 below the top of the box, which is 48 + 21 + 8 + 8, and the
    // remaining 44 hold the button and the space under it.
    EXPECT_EQ(a.getAlertBounds().height, 129);
    const Rectangle<int> box = a.getAlertBounds();
    EXPECT_EQ(box.x, 400 - 160);
    // The half height is an integer division: 129 / 2 is 64, so the box starts at y = 236.
    EXPECT_EQ(box.y, 300 - 129 / 2);
    EXPECT_EQ(a.getButtons()[0].button->getY() - box.y, 85);

    a.addTextEditor("first", "", "Label");
    a.addTextEditor("second", "", "");
    // A labelled field adds 52 (18 for the label, 26 for the field, 8 of gap) and an unlabelled
    // one 34, so the box grows from 129 to 215 and is centred afresh.
    EXPECT_EQ(a.getAlertBounds().height, 129 + 52 + 34);
    const Rectangle<int> box2 = a.getAlertBounds();
    // The fields start below the message: with the box now at y = 300 - 107 = 193, the band begins
    // at 270, the first field at 288 and the second at 322.
    const int bandTop = box2.y + 48 + 21 + 8;
    EXPECT_EQ(a.getTextEditor("first")->getBounds(), (Rectangle<int> {box2.x + 24, bandTop + 18, 320 - 48, 26}));
    EXPECT_EQ(a.getTextEditor("second")->getY(), bandTop + 18 + 34);
}

TEST_F(Alert, ButtonsShareTheWidestWidthAndCentre)
{
    AlertWindow a("t", "m", 0);
    a.setSize(800, 600);
    a.addButton("22", 1);                 // best 28 + 20: widened to 80
    a.addButton("2222222222222", 2);      // best 28 + 130 = 158
    a.addButton("2222", 3);
    const auto& b = a.getButtons();
    // The widest caption sets the width of the whole row, including the buttons added before it.
    for (const auto& e : b)
        EXPECT_EQ(e.button->getWidth(), 158);
    // 158 of button and 8 of gap make a step of 166.
    EXPECT_EQ(b[1].button->getX() - b[0].button->getX(), 166);
    EXPECT_EQ(b[2].button->getX() - b[1].button->getX(), 166);
    const Rectangle<int> box = a.getAlertBounds();
    // Three steps less the last gap give a row of 490, so it starts 245 to the left of the box's
    // centre.
    EXPECT_EQ(b[0].button->getX(), box.x + box.width / 2 - (3 * 166 - 8) / 2);

    AlertWindow narrow("t", "m", 0);
    // No setSize here: the button's minimum width of 80 does not depend on the size of the alert.
    narrow.addButton("2", 1);
    EXPECT_EQ(narrow.getButtons()[0].button->getWidth(), 80);

    // Three wide buttons under a short message: the box widens to hold them instead of letting them out.
    AlertWindow wide("t", "m", 0);
    wide.setSize(1200, 600);
    for (int i = 1; i <= 3; ++i)
        wide.addButton("2222222222222222222222", i); // best 28 + 220 = 248 each
    const Rectangle<int> around = wide.getAlertBounds();
    // Three buttons of 248 and two gaps of 8 need 760 between the side margins, far beyond the 480
    // at which message text stops widening the box.
    EXPECT_EQ(around.width, 3 * 248 + 2 * 8 + 2 * AlertWindow::sideMargin);
    for (const auto& e : wide.getButtons()) {
        EXPECT_GE(e.button->getX(), around.x + AlertWindow::sideMargin);
        EXPECT_LE(e.button->getX() + e.button->getWidth(), around.x + around.width - AlertWindow::sideMargin);
    }
}

TEST_F(Alert, KeyRulesOfTheStandardBoxes)
{
    struct Case {
        const char* name;
        int kind; // 0 message box, 1 ok/cancel, 2 yes/no/cancel
        int code, flags;
        // An empty value means the key must leave the box open.
        std::optional<int> result;
    };
    const Case cases[] = {
        {"message box: return", 0, KeyPress::returnKey, 0, 0},
        {"message box: escape", 0, KeyPress::escapeKey, 0, 0},
        {"ok/cancel: return", 1, KeyPress::returnKey, 0, 1},
        {"ok/cancel: escape", 1, KeyPress::escapeKey, 0, 0},
        {"ok/cancel: shift+return matches nothing", 1, KeyPress::returnKey, 1, std::nullopt},
        {"yes/no/cancel: return", 2, KeyPress::returnKey, 0, 1},
        {"yes/no/cancel: escape", 2, KeyPress::escapeKey, 0, 0},
        {"any other key is swallowed", 1, 'Q', 0, std::nullopt},
    };
    for (const Case& c : cases) {
        // Without the reset, the answer of the previous case could pass for this one's.
        result.reset();
        if (c.kind == 0)
            AlertWindow::showMessageBox(3, "Info", "Saved", "", &main, recordResult());
        else if (c.kind == 1)
            AlertWindow::showOkCancelBox(2, "Sure?", "Go on", "", "", &main, recordResult());
        else
            AlertWindow::showYesNoCancelBox(1, "Quit?", "Save first", &main, recordResult());
        AlertWindow* a = shownAlert();
        ASSERT_NE(a, nullptr) << c.name;
        if (c.kind == 0) {
            // The button caption was passed as an empty string, and the box puts "OK" in its
            // place.
            EXPECT_EQ(a->getButtons()[0].button->getButtonText(), "OK");
        }
        // True is expected even for keys that match no button: the box swallows them so that they
        // do not travel on to the window beneath.
        EXPECT_TRUE(a->keyPressed(KeyPress(c.code, ModifierKeys(c.flags)))) << c.name;
        drain();
        EXPECT_EQ(result, c.result) << c.name;
        // A key that closed nothing leaves the box modal, so it is ended by hand; otherwise
        // shownAlert() would find the old box in the next case.
        if (!c.result) {
            a->exitModalState(-1);
            drain();
        }
        EXPECT_EQ(shownAlert(), nullptr) << c.name;
    }
}

// The three parts expect 2, 5 and 0 in turn, so result needs no reset between them: a stale answer
// would fail the next check.
TEST_F(Alert, NoDeliversTwoAndALonelyButtonTakesReturn)
{
    AlertWindow::showYesNoCancelBox(1, "Quit?", "", &main, recordResult());
    shownAlert()->getButtons()[1].button->triggerClick();
    drain();
    EXPECT_EQ(result, 2);

    auto* a = new AlertWindow("t", "m", 0, &main);
    a->addButton("Go", 5);
    a->show(recordResult());
    // Return with the shift flag matches nothing in an OK/Cancel box, yet a box with a single
    // button accepts it.
    a->keyPressed(KeyPress(KeyPress::returnKey, ModifierKeys(1)));
    drain();
    EXPECT_EQ(result, 5);

    a = new AlertWindow("t", "m", 0, &main);
    a->addButton("Go", 5);
    a->addButton("Other", 6);
    a->show(recordResult());
    a->keyPressed(KeyPress(KeyPress::escapeKey));
    drain();
    EXPECT_EQ(result, 0) << "escape gives 0 though no button returns 0";
}

TEST_F(Alert, TabShowsTheFocusGoingRoundTheButtonsAndReturnPressesTheFocusedOne)
{
    // Drawn by the widgets' look, which outlines the focused button.
    LookAndFeel::setDefaultLookAndFeel(nullptr);
    auto* a = new AlertWindow("MCP Server", "Connect a client", 3, &main);
    a->addButton("Copy stdio", 1);
    a->addButton("Copy HTTP", 2);
    a->addButton("Close", 0, KeyPress(KeyPress::escapeKey));
    a->show(recordResult());
    // Gives the index of the button with the focus, or -1 when the focus is elsewhere, for
    // instance in a text field.
    const auto focusedButton = [a]() -> int {
        for (std::size_t i = 0; i < a->getButtons().size(); ++i)
            if (a->getButtons()[i].button->hasFocus())
                return int(i);
        return -1;
    };
    // Opened with the focus on the default button, which Return presses.
    EXPECT_EQ(focusedButton(), 0);
    // Counts the pixels that differ. It walks the size of x for both images, so they must be
    // equally large, as two frames of one window are.
    const auto differing = [](const Image& x, const Image& y) {
        int n = 0;
        for (int py = 0; py < x.getHeight(); ++py)
            for (int px = 0; px < x.getWidth(); ++px)
                n += x.getPixelAt(px, py) != y.getPixelAt(px, py);
        return n;
    };
    window->frame();
    // Holds the picture with the focus on button 0. It is a copy so that the next frame can be
    // compared with it.
    Image before = window->image().createCopy();
    // Tab goes 0, 1, 2 and round to 0; each step is compared with the frame just before it, so
    // every single move has to be visible.
    for (const int expected : {1, 2, 0}) {
        EXPECT_TRUE(window->key(KeyPress::tabKey));
        EXPECT_EQ(focusedButton(), expected);
        window->frame();
        EXPECT_GT(differing(window->image(), before), 20) << "the focus moved unseen to " << expected;
        before = window->image().createCopy();
    }
    // Backwards from button 0 the focus wraps to 2 and then goes to 1, so Return below presses
    // "Copy HTTP" and gives 2, not the default button's 1.
    EXPECT_TRUE(window->key(KeyPress::tabKey, ModifierKeys::shiftModifier));
    EXPECT_EQ(focusedButton(), 2);
    EXPECT_TRUE(window->key(KeyPress::tabKey, ModifierKeys::shiftModifier));
    EXPECT_EQ(focusedButton(), 1);
    EXPECT_TRUE(window->key(KeyPress::returnKey));
    drain();
    EXPECT_EQ(result, 2);

    // With the focus in a field, Return presses the default button; Tab reaches the buttons after it.
    result.reset();
    auto* b = new AlertWindow("Save Workspace", "Workspace name:", 0, &main);
    b->addTextEditor("name", "My Layout");
    b->addButton("Save", 1, KeyPress(KeyPress::returnKey));
    b->addButton("Cancel", 0, KeyPress(KeyPress::escapeKey));
    b->show(recordResult());
    // The focus starts in the field. The tabs go to Save, to Cancel and back to the field, where
    // Return gives Save's 1.
    EXPECT_TRUE(window->key(KeyPress::tabKey));
    EXPECT_TRUE(b->getButtons()[0].button->hasFocus());
    EXPECT_TRUE(window->key(KeyPress::tabKey));
    EXPECT_TRUE(window->key(KeyPress::tabKey));
    EXPECT_TRUE(b->getTextEditor("name")->hasFocus());
    EXPECT_TRUE(window->key(KeyPress::returnKey));
    drain();
    EXPECT_EQ(result, 1);
}

TEST_F(Alert, RenamePromptTakesTypingAndEnterThenDisappears)
{
    std::string seen;
    auto* a = new AlertWindow("Rename", "New name for the clip", 0, &main);
    a->addTextEditor("name", "Klip 1", "Name");
    a->addButton("OK", 1, KeyPress(KeyPress::returnKey));
    a->addButton("Cancel", 0, KeyPress(KeyPress::escapeKey));
    // Watches the box without owning it, so the test can see that the box is deleted once its
    // callback has run.
    const Component::SafePointer watch(a);
    // The callback reads the field through a, so the box must still exist while the callback runs;
    // it is deleted afterwards.
    a->show([&](int r) {
        result = r;
        seen = a->getTextEditorContents("name");
    });
    EXPECT_TRUE(a->getTextEditor("name")->hasFocus());
    // The old name starts out selected, so the typed text replaces it instead of being added to
    // "Klip 1".
    EXPECT_EQ(a->getTextEditor("name")->getSelectedText(), "Klip 1");
    window->text("R\xC3\xB6portaj \xC4\xB0\xC3\xA7"); // Röportaj İç
    EXPECT_TRUE(window->key(KeyPress::returnKey));
    EXPECT_FALSE(result.has_value()) << "the callback waits for the loop";
    drain();
    EXPECT_EQ(result, 1);
    EXPECT_EQ(seen, "R\xC3\xB6portaj \xC4\xB0\xC3\xA7");
    EXPECT_EQ(watch.getComponent(), nullptr);

    result.reset();
    auto* b = new AlertWindow("Rename", "", 0, &main);
    b->addTextEditor("name", "x");
    b->addButton("OK", 1, KeyPress(KeyPress::returnKey));
    b->addButton("Cancel", 0, KeyPress(KeyPress::escapeKey));
    b->show(recordResult());
    // The key is pressed while the field has the focus, so the field must let Escape through to
    // the box.
    EXPECT_TRUE(window->key(KeyPress::escapeKey));
    drain();
    EXPECT_EQ(result, 0);
}

TEST_F(Alert, PasswordFieldsMaskTheirTextButGiveItBack)
{
    AlertWindow a("Key", "", 0);
    a.addTextEditor("pw", "s3cret", "", true);
    // Six copies of one three-byte character, one for each character of the password.
    EXPECT_EQ(a.getTextEditor("pw")->getDisplayText(), "\xE2\x80\xA2\xE2\x80\xA2\xE2\x80\xA2\xE2\x80\xA2\xE2\x80\xA2\xE2\x80\xA2");
    EXPECT_EQ(a.getTextEditorContents("pw"), "s3cret");
    // An unknown field name gives an empty string, not an error.
    EXPECT_EQ(a.getTextEditorContents("none"), "");
}

TEST_F(Alert, ShowCoversTheNewestOrdinaryWindowNotATooltip)
{
    Component::clearKeyboardFocus();
    window->frame();
    // The point (5, 5) lies in the corner, well outside the centred box, so it shows the dimming
    // alone.
    const Colour before = window->image().getPixelAt(5, 5);
    // On a nearly black background halving would change next to nothing, and the checks below
    // would pass without any dimming.
    ASSERT_GT(before.getRed() + before.getGreen() + before.getBlue(), 30) << "a window background to dim";
    // The tooltip joins the desktop after the main window, so simply taking the newest window
    // would pick it.
    TooltipWindow tip(nullptr, 700);
    tip.addToDesktop(ComponentPeer::windowIsTemporary | ComponentPeer::windowHasNoView);
    // No parent is given, so show() has to find the window to cover by itself.
    auto* a = new AlertWindow("t", "m", 0);
    a->addButton("OK", 1);
    a->show(recordResult());
    EXPECT_EQ(a->getParentComponent(), &main);
    EXPECT_EQ(a->getBounds(), main.getLocalBounds());
    main.repaint();
    window->frame();
    const Colour after = window->image().getPixelAt(5, 5);
    EXPECT_NEAR(after.getRed(), before.getRed() / 2, 2) << "half-transparent black over the window";
    EXPECT_NEAR(after.getGreen(), before.getGreen() / 2, 2);
    EXPECT_NEAR(after.getBlue(), before.getBlue() / 2, 2);
}

// A floating panel of the window is kept in front of it by the desktop, so a box drawn inside the window
// would be hidden under the panel. The box then has a window of its own, owned by the main window and
// modal; the main window is dimmed as under an inner box; the panel, raised or clicked, gives the keyboard
// straight back to the box, and its keys reach the box.
TEST_F(Alert, OverAWindowWithAFloatingPanelTheBoxIsAWindowAboveIt)
{
    window->frame();
    const Colour before = window->image().getPixelAt(5, 5);
    Tile panel {"panel", Colour(0xFF204060)};
    TestWindow panelWindow(panel, 200, 100);
    // The owner link is what makes this second window a floating panel of main.
    panelWindow.peer().setOwnerWindow(&main);

    AlertWindow::showYesNoCancelBox(AlertWindow::QuestionIcon, "Lirvo", "Save changes?", &main, recordResult());
    // The box is not a child of main here, so it is fetched as the front modal component.
    auto* a = dynamic_cast<AlertWindow*>(ModalComponentManager::getInstance().getModalComponent(0));
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->getParentComponent(), nullptr);
    ComponentPeer* own = a->getPeer();
    ASSERT_NE(own, nullptr);
    EXPECT_NE(own, &window->peer());
    EXPECT_EQ(own->getOwnerWindow(), &main);
    EXPECT_TRUE(own->isModal());
    const Rectangle<int> box = a->getScreenBounds();
    EXPECT_EQ(box.x + box.width / 2, 400) << "centred over the main window";
    EXPECT_EQ(box.y + box.height / 2, 300);
    // The box's window is larger than the drawn box by ownWindowMargin on each side.
    EXPECT_EQ(a->getAlertBounds(), (Rectangle<int> {AlertWindow::ownWindowMargin, AlertWindow::ownWindowMargin,
                                                    box.width - 2 * AlertWindow::ownWindowMargin,
                                                    box.height - 2 * AlertWindow::ownWindowMargin}));
    Component* yes = a->getButtons()[0].button.get();
    EXPECT_EQ(Component::getCurrentlyFocusedComponent(), yes);

    window->frame();
    const Colour dimmed = window->image().getPixelAt(5, 5);
    EXPECT_NEAR(dimmed.getRed(), before.getRed() / 2, 2) << "the main window is dimmed";
    EXPECT_NEAR(dimmed.getBlue(), before.getBlue() / 2, 2);

    // The desktop gives the panel the keyboard (a click on its title bar), or the panel is clicked.
    int grabs = own->getNumFocusGrabs();
    panelWindow.activate(true);
    EXPECT_GT(own->getNumFocusGrabs(), grabs) << "the box's window took the keyboard back";
    EXPECT_EQ(Component::getCurrentlyFocusedComponent(), yes) << "its default button keeps the focus";
    grabs = own->getNumFocusGrabs();
    panelWindow.click(50, 50);
    EXPECT_GT(own->getNumFocusGrabs(), grabs);
    EXPECT_EQ(Component::getCurrentlyFocusedComponent(), yes);
    panelWindow.peer().toFront(false);
    EXPECT_TRUE(own->isVisible());

    // Keys the desktop still sends to the panel go to the box.
    panelWindow.key(KeyPress::escapeKey);
    drain();
    // Escape was sent to the panel's window, yet the box answers with its Cancel value, 0.
    EXPECT_EQ(result, 0);
    EXPECT_EQ(ModalComponentManager::getInstance().getNumModalComponents(), 0);
    EXPECT_TRUE(main.getChildren().empty()) << "the overlay went with the box";
    main.repaint();
    window->frame();
    EXPECT_EQ(window->image().getPixelAt(5, 5), before);

    // Over a window partly off the screen, the box stays whole on the work area.
    const std::vector<Display> displays = NativeDesktop::getInstance().getDisplays();
    // The work area starts 30 below the top of the screen. The window's centre moves to (-100,
    // -100), so a centred box would begin off the screen; it is pushed to (0, 30).
    NativeDesktop::getInstance().setDisplays({{{0, 0, 1024, 768}, {0, 30, 1024, 738}, 1.0f, true}});
    window->peer().setScreenPosition({-500, -400});
    AlertWindow::showMessageBox(AlertWindow::InfoIcon, "Lirvo", "Saved", "", &main, recordResult());
    auto* placed = dynamic_cast<AlertWindow*>(ModalComponentManager::getInstance().getModalComponent(0));
    ASSERT_NE(placed, nullptr);
    EXPECT_EQ(placed->getScreenBounds().x, 0);
    EXPECT_EQ(placed->getScreenBounds().y, 30);
    placed->exitModalState(0);
    drain();
    // The desktop object is shared by the whole process, so later tests would otherwise see this
    // screen.
    NativeDesktop::getInstance().setDisplays(displays);

    // A hidden panel hides nothing: the box is drawn inside the window again.
    panel.setVisible(false);
    AlertWindow::showMessageBox(AlertWindow::InfoIcon, "Lirvo", "Saved", "", &main, recordResult());
    // Found among the children of main, so it has no window of its own. It is left open for
    // TearDown to end.
    EXPECT_NE(shownAlert(), nullptr);
}

} // namespace
