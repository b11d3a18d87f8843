// The dialog frame on a real X server: what the window manager is told, and a notice's pixels.
#include "ui/dialogs/DialogFrame.h"

#include "pelorin/gui/tests/GuiHarness.h"
#include "pelorin/native/x11/tests/PeerTestSupport.h"
#include "pelorin/widgets/AlertWindow.h"
#include "pelorin/widgets/DialogWindow.h"
#include "testsupport/Process.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

namespace lirvo {
namespace {

using pelorin::Component;
using pelorin::native::grab;
using lirvo::testing::runProcess;

// Ends dialogs a test left open, including after a failed assertion, before the base class takes
// down what they run on.
class DialogOnX11 : public pelorin::native::X11PeerTest {
protected:
    void TearDown() override
    {
        pelorin::testing::endAllModalStates();
        X11PeerTest::TearDown();
    }
};

// The numbers of an xprop CARDINAL line ("_MOTIF_WM_HINTS(_MOTIF_WM_HINTS) = 0x3, 0x24, 0x1a, 0x0, 0x0").
std::vector<long> numbersAfterEquals(const std::string& line)
{
    std::vector<long> numbers;
    const auto eq = line.find('=');
    // A reply without an equals sign yields an empty list, which the caller's size check then
    // reports with the full output.
    if (eq == std::string::npos)
        return numbers;
    std::string rest = line.substr(eq + 1);
    // Splitting on white space would leave the commas attached, so they become spaces first. The
    // example line gives 3, 36, 26, 0 and 0.
    for (char& c : rest)
        if (c == ',')
            c = ' ';
    std::istringstream in(rest);
    std::string word;
    while (in >> word)
        numbers.push_back(std::stol(word, nullptr, 0)); // xprop writes them in hexadecimal
    return numbers;
}

TEST_F(DialogOnX11, TheWindowIsTitledAndOffersOnlyItsCloseButton)
{
    auto content = std::make_unique<Form>("OK", [] {});
    content->addRow("Name", makeTextField("Sequence 1"));
    content->setSize(420, Form::heightFor(1));
    Component::SafePointer form(content.get());
    std::unique_ptr<Component> owned = std::move(content);
    launchDialog(owned, "Sequence Settings", nullptr);
    ASSERT_NE(form.getComponent(), nullptr);
    Component* window = form->getTopLevelComponent();
    ASSERT_NE(window->getPeer(), nullptr);
    ASSERT_NE(window->getPeer()->getNativeView(), nullptr);
    // The properties are read by a separate process, which sees only what has reached the server,
    // so the window must have shown a frame first.
    ASSERT_TRUE(pelorin::native::waitForFrame(*window->getPeer()));
    const std::string id = std::to_string(window->getPeer()->getNativeView()->getNativeHandle());

    const auto name = runProcess({"xprop", "-id", id, "WM_NAME"});
    EXPECT_NE(name.out.find("\"Sequence Settings\""), std::string::npos) << name.out;
    const auto hints = runProcess({"xprop", "-id", id, "_MOTIF_WM_HINTS"});
    const std::vector<long> fields = numbersAfterEquals(hints.out);
    ASSERT_GE(fields.size(), 3u) << hints.out;
    // Flags say which fields hold; functions: 8 minimise, 16 maximise; decorations: 32 minimise, 64 maximise.
    const long flags = fields[0], functions = fields[1], decorations = fields[2];
    // With neither bit set both checks below would be skipped and the test would pass without
    // looking at anything.
    ASSERT_TRUE((flags & 1) != 0 || (flags & 2) != 0) << hints.out;
    // A field counts only when its flag bit is set. With the functions at 0x24, which is 32 + 4,
    // neither 8 nor 16 is present and the check holds.
    if ((flags & 1) != 0) {
        EXPECT_EQ(functions & (8 | 16), 0) << hints.out;
    }
    if ((flags & 2) != 0) {
        EXPECT_EQ(decorations & (32 | 64), 0) << hints.out;
    }
}

TEST_F(DialogOnX11, ADialogBelongsToTheWindowItWasOpenedOver)
{
    Component main;
    ASSERT_NE(openWindow(main, {40, 40, 400, 300}), nullptr);
    auto content = std::make_unique<Form>("OK", [] {});
    // A form without rows is still 72 high, enough for its margins and buttons.
    content->setSize(420, Form::heightFor(0));
    Component::SafePointer form(content.get());
    std::unique_ptr<Component> owned = std::move(content);
    launchDialog(owned, "Caption Style", &main);
    ASSERT_NE(form.getComponent(), nullptr);
    Component* window = form->getTopLevelComponent();
    ASSERT_NE(window->getPeer(), nullptr);
    ASSERT_TRUE(pelorin::native::waitForFrame(*window->getPeer()));
    const auto transient = runProcess(
        {"xprop", "-id", std::to_string(window->getPeer()->getNativeView()->getNativeHandle()), "WM_TRANSIENT_FOR"});
    // xprop prints the owner's window id after a number sign, in hexadecimal. Base 0 lets the
    // conversion accept the 0x prefix.
    const auto fields = transient.out.find('#');
    ASSERT_NE(fields, std::string::npos) << transient.out;
    EXPECT_EQ(std::stoul(transient.out.substr(fields + 1), nullptr, 0), main.getPeer()->getNativeView()->getNativeHandle())
        << transient.out;
    // The dialog belongs to the main window, so it is ended before that window leaves the desktop.
    pelorin::testing::endAllModalStates();
    main.removeFromDesktop();
}

TEST_F(DialogOnX11, ANoticeDimsTheWindowBehindItAndReturnOrEscapeDismissesIt)
{
    struct Grey : Component {
        // All three channels share one value, so after dimming they must still be equal, and one
        // of them is enough to measure the darkness.
        void paint(pelorin::Graphics& g) override { g.fillAll(pelorin::Colour(0xffc8c8c8u)); }
    };
    for (const int key : {int(pelorin::KeyPress::returnKey), int(pelorin::KeyPress::escapeKey)}) {
        Grey top;
        pelorin::ComponentPeer* peer = openWindow(top, {0, 0, 640, 400});
        ASSERT_NE(peer, nullptr);
        const auto window = peer->getNativeView()->getNativeHandle();
        const float scale = peer->getNativeView()->getScale();
        // The grab works in the server's pixels while the window was sized in logical units: at a
        // scale of 1.5, 640 by 400 becomes 960 by 600.
        const int w = int(std::lround(640 * scale)), h = int(std::lround(400 * scale));
        auto shown = grab(window, w, h);
        ASSERT_FALSE(shown.empty());
        EXPECT_EQ(shown[0], 0xc8c8c8u);

        showMessage(&top, "Clear", "Select the clips to reset first.");
        // Remembered before the loop is pumped, so the wait ends on a frame painted after this
        // point and not on an earlier one.
        const int frames = peer->getFrameCount();
        ASSERT_TRUE(pumpUntil([&] { return peer->getFrameCount() > frames; }));
        // The frame may reach the server a moment after it was counted: look until the corner is dimmed.
        pumpUntil([&] {
            shown = grab(window, w, h);
            return !shown.empty() && std::abs(int(shown[0] & 0xff) - 100) <= 1;
        });
        // The wait above may run out without success. The last grab is then judged here, so a
        // failure reports the colour that was really seen.
        ASSERT_FALSE(shown.empty());
        // 0xc8 under half-transparent black: 200 * 127 / 255 = 99.6.
        const std::uint32_t corner = shown[0];
        // The exact result lies between two whole numbers, so a difference of 1 either way is
        // accepted as rounding.
        EXPECT_NEAR(int(corner & 0xff), 100, 1);
        // The shift leaves the red channel, as the grabbed value has nothing above it, and the
        // mask leaves the blue one. Equal values mean the grey was darkened without a tint.
        EXPECT_EQ(corner >> 16, corner & 0xff);

        // The key goes to the peer of the covered window, since the notice has no window of its
        // own there.
        peer->handleKey(pelorin::KeyPress(key, pelorin::ModifierKeys(0), 0), true, false);
        peer->handleKey(pelorin::KeyPress(key, pelorin::ModifierKeys(0), 0), false, false);
        pumpUntil([] { return Component::getNumModalComponents() == 0; });
        EXPECT_EQ(Component::getNumModalComponents(), 0);
        // The component is local to this round, so its window is taken down before it goes out of
        // scope.
        top.removeFromDesktop();
    }
}

} // namespace
} // namespace lirvo
