/*
 * Checks the frame shared by dialogs in three layers: the arithmetic that places rows and buttons,
 * the form and its controls, and the life of a launched window or message. Launched content passes
 * from the caller's pointer to the dialog, so tests keep a SafePointer to see when it dies.
 * Closing a dialog ends its modal state at once, but the deletion waits for the message loop,
 * which is why drain stands between a close and the check that the form is gone.
 */
#include "ui/dialogs/DialogFrame.h"

#include "pelorin/core/MessageLoop.h"
#include "pelorin/gui/ComponentPeer.h"
#include "pelorin/gui/KeyPress.h"
#include "pelorin/gui/NativeView.h"
#include "pelorin/gui/tests/GuiHarness.h"
#include "ui/dialogs/tests/StubDesktop.h"
#include "pelorin/widgets/AlertWindow.h"
#include "pelorin/widgets/ComboBox.h"
#include "pelorin/widgets/DialogWindow.h"
#include "testsupport/GoldenImage.h"
#include "ui/widgets/FlatButton.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace lirvo {
namespace {

using pelorin::Component;
using pelorin::KeyPress;
using pelorin::Rectangle;
using pelorin::testing::drain;

// Dialogs need a desktop: a stub native view stands in for one.
class DialogTest : public lirvo::testing::DesktopTest {
protected:

    // A form of a text field, a toggle and a combo box, whose OK action counts its runs.
    struct Fields {
        // These point at controls the form owns, so they dangle once the form is deleted.
        pelorin::TextEditor* text = nullptr;
        pelorin::ToggleButton* toggle = nullptr;
        pelorin::ComboBox* combo = nullptr;
    };
    // Builds the form with the text field either first or last, because the first row's control
    // gets the focus when the dialog opens. The OK action holds okRuns by reference, so the
    // counter must outlive the form.
    std::unique_ptr<Component> makeForm(bool textFirst, Fields& fields, int& okRuns)
    {
        auto form = std::make_unique<Form>("Apply", [&okRuns] { ++okRuns; });
        if (textFirst)
            fields.text = form->addRow("Name", makeTextField("clip"));
        fields.toggle = form->addRow("", makeToggle("Ripple"));
        auto combo = std::make_unique<pelorin::ComboBox>();
        combo->addItem("One", 1);
        combo->addItem("Two", 2);
        fields.combo = form->addRow("Mode", std::move(combo));
        if (!textFirst)
            fields.text = form->addRow("Name", makeTextField("clip"));
        // Three rows give a height of 168: 72 for margins and buttons plus 32 for each row.
        form->setSize(420, Form::heightFor(static_cast<int>(form->getRows().size())));
        return form;
    }
    // Sends a key down and its release through the window's peer, and reports whether the press
    // was used. The peer is needed again for the release, which works for a closing key because
    // the window lives until the loop next runs.
    static bool press(Component& window, int code)
    {
        pelorin::ComponentPeer* peer = window.getPeer();
        const bool used = peer->handleKey(KeyPress(code, pelorin::ModifierKeys(0), 0), true, false);
        peer->handleKey(KeyPress(code, pelorin::ModifierKeys(0), 0), false, false);
        return used;
    }
};

TEST(FormLayout, RowsAndButtonsFollowTheFormSize)
{
    struct Case {
        int w, h;
        Rectangle<int> ok, cancel;
    };
    // OK sits 16 from the right edge and Cancel 8 to the left of it: at width 420, 420 - 16 - 110
    // = 294 and 294 - 8 - 90 = 196. With enough height they start 38 above the bottom, so 200
    // gives 162. Widths and heights stop at 0 instead of going negative.
    const Case cases[] = {
        {420, 200, {294, 162, 110, 28}, {196, 162, 90, 28}},
        {400, 200, {274, 162, 110, 28}, {176, 162, 90, 28}},
        // Room for OK and the gap only: Cancel keeps its place but has no width.
        {150, 200, {24, 162, 110, 28}, {16, 162, 0, 28}},
        {32, 200, {16, 162, 0, 28}, {16, 162, 0, 28}},
        {10, 200, {16, 162, 0, 28}, {16, 162, 0, 28}},
        // Shorter than the button band: the strip shrinks and the buttons with it.
        {400, 30, {274, 10, 110, 10}, {176, 10, 90, 10}},
        {400, 10, {274, 5, 110, 0}, {176, 5, 90, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.w << " x " << c.h);
        EXPECT_EQ(FormLayout::okButton(c.w, c.h), c.ok);
        EXPECT_EQ(FormLayout::cancelButton(c.w, c.h), c.cancel);
    }
    // Each further row adds 32, which is 26 for the control and 6 of gap.
    EXPECT_EQ(Form::heightFor(4), 200);
    EXPECT_EQ(Form::heightFor(5), 232);
    // The control starts after a margin of 16 and the label, 16 + 130 = 146, and ends 16 before
    // the right edge, leaving 420 - 146 - 16 = 258.
    EXPECT_EQ(FormLayout::row(0, 420, 130), (Rectangle<int> {146, 16, 258, 26}));
    EXPECT_EQ(FormLayout::row(3, 360, 90), (Rectangle<int> {106, 112, 238, 26}));
    // The label alone is wider than this form, so the width is clamped to 0 while the position
    // stays. The top is 16 + 1 * 32 = 48.
    EXPECT_EQ(FormLayout::row(1, 100, 130), (Rectangle<int> {146, 48, 0, 26}));
}

TEST(FormLayout, TheFormPlacesWhatItOwnsAndPaintsLabelsBesideTheirControls)
{
    // This test has no desktop fixture, so it names the message thread itself before it creates
    // components.
    pelorin::MessageLoop::instance().setMessageThread();
    Form form("OK", [] {});
    form.labelWidth = 90;
    auto* first = form.addRow("Speed", makeTextField("100"));
    auto* second = form.addRow("", makeToggle("Reverse"));
    auto* third = form.addRow("Duration", makeTextField("00:00:01:00"));
    form.setSize(360, Form::heightFor(3));
    EXPECT_EQ(first->getBounds(), (Rectangle<int> {106, 16, 238, 26}));
    EXPECT_EQ(second->getBounds(), (Rectangle<int> {106, 48, 238, 26}));
    EXPECT_EQ(third->getBounds(), (Rectangle<int> {106, 80, 238, 26}));
    // The form is 168 high, so the buttons start at 168 - 38 = 130, and OK's left edge is 360 - 16
    // - 110 = 234.
    EXPECT_EQ(form.getOkButton().getBounds(), (Rectangle<int> {234, 130, 110, 28}));
    EXPECT_EQ(form.getCancelButton().getBounds(), (Rectangle<int> {136, 130, 90, 28}));

    pelorin::testing::TestWindow window(form, 360, Form::heightFor(3));
    window.frame();
    // The bounds above say nothing about the labels, so the rendered picture covers those.
    EXPECT_EQ(lirvo::testing::compareWithGolden(window.image(), "ui/dialogs/form-three-rows"), "");
}

TEST(FormFields, TextFieldsAreDarkAndSilentAboutTheirFirstText)
{
    auto field = makeTextField("24");
    EXPECT_EQ(field->getText(), "24");
    EXPECT_FALSE(field->isMultiLine());
    EXPECT_EQ(field->getPasswordCharacter(), 0u);
    EXPECT_EQ(field->findColour(pelorin::TextEditor::ColourIds::background).getARGB(), 0xff151515u);
    EXPECT_EQ(field->findColour(pelorin::TextEditor::ColourIds::text).getARGB(), 0xfff0f0f0u);
    EXPECT_FLOAT_EQ(field->getFont().getHeight(), 13.0f);

    int changes = 0;
    // The handler goes on right after creation, so the count stays 0 only if the initial text is
    // not announced to it.
    field->onTextChanged = [&changes] { ++changes; };
    auto again = makeTextField("x");
    again->onTextChanged = [&changes] { ++changes; };
    EXPECT_EQ(changes, 0);

    auto toggle = makeToggle("Ripple");
    EXPECT_FALSE(toggle->getToggleState());
    EXPECT_EQ(toggle->getButtonText(), "Ripple");
}

TEST_F(DialogTest, LaunchingReturnsAtOnceAndTheWindowGoesOnALaterTurn)
{
    Component top;
    top.setSize(800, 600);
    int okRuns = 0;
    Fields fields;
    std::unique_ptr<Component> content = makeForm(false, fields, okRuns);
    // Taken before the launch, since the caller's pointer is empty afterwards.
    Component::SafePointer form(content.get());
    launchDialog(content, "Clip Speed", &top);
    // The launch takes the content out of the caller's pointer, so the caller must not use that
    // pointer again.
    EXPECT_EQ(content, nullptr);
    ASSERT_NE(form.getComponent(), nullptr);
    auto* window = dynamic_cast<pelorin::DialogWindow*>(form->getParentComponent());
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(window->isModal());
    EXPECT_EQ(window->getName(), "Clip Speed");
    EXPECT_EQ(window->getContentComponent(), form.getComponent());
    EXPECT_EQ(window->getContentComponent()->getWidth(), 420);
    EXPECT_EQ(window->getContentComponent()->getHeight(), 168);
    EXPECT_EQ(okRuns, 0);

    // The form is deleted with the window, not during the walk that ends it.
    closeParentDialog(fields.toggle, dialogApplied);
    EXPECT_NE(form.getComponent(), nullptr);
    // The modal state has ended although the window still exists, so its fields can be read until
    // the loop is drained.
    EXPECT_FALSE(window->isModal(false));
    EXPECT_EQ(fields.text->getText(), "clip");
    drain();
    EXPECT_EQ(form.getComponent(), nullptr);
}

TEST_F(DialogTest, AnOkActionStillReadsItsControlsAfterItEndsTheDialog)
{
    std::string readBack;
    auto shared = std::make_shared<pelorin::TextEditor*>(nullptr);
    // The action is needed to build the form, before its text field exists. It therefore holds a
    // shared slot that is filled once the row has been added.
    auto form = std::make_unique<Form>("OK", [shared, &readBack] {
        closeParentDialog(*shared, dialogApplied);
        // Read after the close on purpose: an OK action may still use its controls because their
        // deletion is put off to a later turn.
        readBack = (*shared)->getText();
    });
    *shared = form->addRow("Name", makeTextField("Bin 1"));
    form->setSize(420, Form::heightFor(1));
    Component::SafePointer watched(form.get());
    // The launch empties the pointer it is given, so it needs a variable of the base pointer type
    // and not a converted temporary.
    std::unique_ptr<Component> content = std::move(form);
    launchDialog(content, "Rename", nullptr);
    auto* f = dynamic_cast<Form*>(watched.getComponent());
    ASSERT_NE(f, nullptr);
    f->getOkButton().onClick();
    EXPECT_EQ(readBack, "Bin 1");
    drain();
    EXPECT_EQ(watched.getComponent(), nullptr);
}

TEST_F(DialogTest, EscapeClosesWhateverHasTheFocusAndReturnNeverConfirms)
{
    struct Case {
        const char* name;
        bool textFirst;
        int key;
        bool closes;
        bool toggled;
    };
    // Escape closes from either control. Return flips a focused toggle and does nothing in a text
    // field, and in neither case does it run the OK action.
    const Case cases[] = {
        {"Escape on the first row's toggle", false, KeyPress::escapeKey, true, false},
        {"Escape in the first row's text field", true, KeyPress::escapeKey, true, false},
        {"Return on the toggle", false, KeyPress::returnKey, false, true},
        {"Return in the text field", true, KeyPress::returnKey, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        int okRuns = 0;
        Fields fields;
        std::unique_ptr<Component> content = makeForm(c.textFirst, fields, okRuns);
        Component::SafePointer form(content.get());
        launchDialog(content, "Form", nullptr);
        Component* window = form->getParentComponent();
        ASSERT_NE(window, nullptr);
        // The key goes to whichever control has the focus, so this confirms that the case tests
        // the control it names.
        EXPECT_EQ(Component::getCurrentlyFocusedComponent(),
                  c.textFirst ? static_cast<Component*>(fields.text) : fields.toggle);
        press(*window, c.key);
        drain();
        EXPECT_EQ(form.getComponent() == nullptr, c.closes);
        EXPECT_EQ(okRuns, 0);
        // The controls may be touched only if the dialog stayed open, as otherwise they were
        // deleted with the form.
        if (!c.closes) {
            EXPECT_EQ(fields.toggle->getToggleState(), c.toggled);
            // Ends the dialog that Return left open, so the next case starts without it.
            pelorin::testing::endAllModalStates();
        }
    }
}

TEST_F(DialogTest, EscapeOnAComboBoxAndTheTitleBarCloseCancel)
{
    for (const bool viaTitleBar : {false, true}) {
        SCOPED_TRACE(viaTitleBar ? "close button" : "Escape on the combo box");
        int okRuns = 0;
        Fields fields;
        std::unique_ptr<Component> content = makeForm(false, fields, okRuns);
        Component::SafePointer form(content.get());
        launchDialog(content, "Form", nullptr);
        Component* window = form->getParentComponent();
        if (viaTitleBar) {
            window->getPeer()->handleCloseRequest();
        } else {
            // The toggle in the first row has the focus at this point, so the combo box must take
            // it before Escape is sent.
            fields.combo->grabKeyboardFocus();
            press(*window, KeyPress::escapeKey);
        }
        drain();
        EXPECT_EQ(form.getComponent(), nullptr);
        EXPECT_EQ(okRuns, 0);
    }
}

TEST_F(DialogTest, CancelEndsTheDialogWithNothingApplied)
{
    int okRuns = 0;
    Fields fields;
    std::unique_ptr<Component> content = makeForm(false, fields, okRuns);
    Component::SafePointer form(content.get());
    launchDialog(content, "Form", nullptr);
    dynamic_cast<Form*>(form.getComponent())->getCancelButton().onClick();
    drain();
    EXPECT_EQ(form.getComponent(), nullptr);
    EXPECT_EQ(okRuns, 0);
}

TEST_F(DialogTest, ClosingOutsideADialogOrTwiceDoesNothing)
{
    Component loose;
    // Neither a component outside any dialog nor a null pointer leads to a window to close, and
    // both calls must simply return.
    closeParentDialog(&loose, dialogApplied);
    closeParentDialog(nullptr, dialogApplied);

    int okRuns = 0;
    Fields fields;
    std::unique_ptr<Component> content = makeForm(false, fields, okRuns);
    Component::SafePointer form(content.get());
    launchDialog(content, "Form", nullptr);
    closeParentDialog(fields.toggle, dialogApplied);
    // The second close comes before the loop runs, when the window still exists but has already
    // ended its modal state.
    closeParentDialog(fields.toggle, dialogCancelled);
    drain();
    EXPECT_EQ(Component::getNumModalComponents(), 0);
    EXPECT_EQ(form.getComponent(), nullptr);
}

TEST_F(DialogTest, NothingOpensWithoutContentOrWithoutADesktop)
{
    std::unique_ptr<Component> none;
    launchDialog(none, "Empty", nullptr);
    EXPECT_EQ(Component::getNumModalComponents(), 0);

    // Without a factory no native view can be made, which is what running without a desktop looks
    // like to the dialogs.
    pelorin::NativeView::setFactory({});
    EXPECT_FALSE(canOpenDialogs());
    auto content = std::make_unique<Component>();
    content->setSize(200, 100);
    Component::SafePointer watched(content.get());
    std::unique_ptr<Component> owned = std::move(content);
    launchDialog(owned, "Headless", nullptr);
    // Ownership is taken even when nothing can open: the content is deleted at once instead of
    // being handed back.
    EXPECT_EQ(owned, nullptr);
    EXPECT_EQ(watched.getComponent(), nullptr);
    showMessage(nullptr, "Headless", "Nobody sees this.");
    EXPECT_EQ(Component::getNumModalComponents(), 0);
    EXPECT_EQ(pelorin::ComponentPeer::getNumPeers(), 0);
}

// The notice covers the parent's window, dims it by half and goes on Return or Escape.
TEST_F(DialogTest, AMessageDimsTheWindowItCoversAndEitherKeyDismissesIt)
{
    struct White : Component {
        void paint(pelorin::Graphics& g) override { g.fillAll(pelorin::Colour(0xffffffffu)); }
    };
    for (const int key : {int(KeyPress::returnKey), int(KeyPress::escapeKey)}) {
        White top;
        Component child;
        top.addAndMakeVisible(child);
        // The child leaves the corner at (2, 2) uncovered, so the pixel read there belongs to the
        // parent alone.
        child.setBounds({10, 10, 50, 50});
        pelorin::testing::TestWindow window(top, 640, 400);
        window.frame();
        EXPECT_EQ(window.image().getPixelAt(2, 2).getARGB(), 0xffffffffu);

        showMessage(&child, "Select Clips", "Select the clips to reset first.");
        ASSERT_EQ(Component::getNumModalComponents(), 1);
        auto* alert = dynamic_cast<pelorin::AlertWindow*>(pelorin::ModalComponentManager::getInstance().getModalComponent(0));
        ASSERT_NE(alert, nullptr);
        // The message was asked for with the child but is attached to the top component, so it
        // covers the whole window.
        EXPECT_EQ(alert->getParentComponent(), &top);
        EXPECT_EQ(alert->getIconType(), pelorin::AlertWindow::InfoIcon);
        EXPECT_EQ(alert->getMessage(), "Select the clips to reset first.");
        ASSERT_EQ(alert->getButtons().size(), 1u);
        EXPECT_EQ(alert->getButtons()[0].button->getButtonText(), "OK");
        // The dimming shows up in the image only after another frame has been painted.
        window.frame();
        // White under 0x80000000: 255 * (1 - 128/255) = 127.
        EXPECT_EQ(window.image().getPixelAt(2, 2).getARGB(), 0xff7f7f7fu);

        // The alert is a child of this window, so the key is sent to the host window.
        window.key(key);
        drain();
        EXPECT_EQ(Component::getNumModalComponents(), 0);
    }
}

} // namespace
} // namespace lirvo
