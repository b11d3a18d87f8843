// The editing dialogs in real windows on an X server: the title the window manager is told and what a
// reader of the screen sees in the first field.
#include "editor/Editor.h"
#include "model/edit/EditPlacement.h"
#include "pelorin/gui/tests/GuiHarness.h"
#include "pelorin/native/x11/tests/PeerTestSupport.h"
#include "testsupport/Process.h"
#include "testsupport/ScratchFolder.h"
#include "ui/dialogs/ClipSpeedDialog.h"
#include "ui/dialogs/DialogFrame.h"
#include "ui/dialogs/SequenceSettingsDialog.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <memory>

namespace lirvo {
namespace {

using lirvo::testing::runProcess;

// Holds an editor with one selected video clip, and finds the native window of the dialog a test
// opens over it.
class EditingDialogsOnX11 : public pelorin::native::X11PeerTest {
protected:
    void SetUp() override
    {
        X11PeerTest::SetUp();
        // Set before the editor is made, so that its autosaves go to the scratch folder from the
        // start.
        setenv("LIRVO_AUTOSAVE_DIR", (folder.path() / "Autosave").string().c_str(), 1);
        // An empty list of device types keeps the test independent of the machine's audio. The
        // timer is stopped so that it does nothing between the test's steps.
        editor = std::make_unique<Editor>([] { return pelorin::AudioDeviceManager::DeviceTypes(); });
        editor->stopTimer();
        editor->perform("Add", [this](Sequence& s) {
            Clip clip = s.newClip(ClipKind::video);
            clip.dur = 60;
            clip.srcLen = 10.0;
            // The id is read before the clip is moved into the sequence.
            id = clip.id;
            edit::placeClip(s, TrackRef {TrackType::video, 0}, std::move(clip));
        });
        editor->setSelection({id}, false);
    }
    void TearDown() override
    {
        // The dialogs were opened on the editor, so they end before it is destroyed.
        pelorin::testing::endAllModalStates();
        editor.reset();
        pelorin::testing::drain();
        X11PeerTest::TearDown();
    }
    // The X window of the dialog open now, once it has painted.
    std::string dialogWindow()
    {
        pelorin::Component* window = pelorin::ModalComponentManager::getInstance().getModalComponent(0);
        // EXPECT, as an ASSERT cannot be used in a function that returns a value. The empty string
        // tells the caller to stop.
        EXPECT_NE(window, nullptr);
        if (window == nullptr || window->getPeer() == nullptr || window->getPeer()->getNativeView() == nullptr)
            return {};
        EXPECT_TRUE(pelorin::native::waitForFrame(*window->getPeer()));
        return std::to_string(window->getPeer()->getNativeView()->getNativeHandle());
    }

    lirvo::testing::ScratchFolder folder;
    std::unique_ptr<Editor> editor;
    std::int32_t id = 0;
};

TEST_F(EditingDialogsOnX11, TheWindowsAreTitledAndShowTheClipsAndSequencesValues)
{
    struct Case {
        std::function<void(Editor&)> open;
        const char* title;
        int row;            // the row whose control is read
        const char* shown;  // what it shows
    };
    const Case cases[] = {
        {[](Editor& e) { showSpeedDialog(e, nullptr); }, "Clip Speed / Duration", 0, "100.0"},
        {[](Editor& e) { showSequenceSettings(e, nullptr); }, "Sequence Settings", 1, "1920 x 1080"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        c.open(*editor);
        const std::string window = dialogWindow();
        ASSERT_FALSE(window.empty());
        // xprop prints the title in quotes; searching with them rejects a longer title that merely
        // contains this one.
        const auto name = runProcess({"xprop", "-id", window, "WM_NAME"});
        EXPECT_NE(name.out.find(std::string("\"") + c.title + "\""), std::string::npos) << name.out;

        // The row's control, cut from a screenshot and enlarged for the reader (past the caret of a
        // focused field, which reads as a letter).
        const std::string shot = (folder.path() / "dialog.png").string();
        const std::string field = (folder.path() / "field.png").string();
        // The title has been checked by now; without a screenshot the rest of the test is skipped.
        if (runProcess({"import", "-window", window, shot}).exitCode != 0)
            GTEST_SKIP() << "no screenshot tool";
        // Rows are 32 pixels apart from y = 16, so row 0 is cut at 16 and row 1 at 48.
        ASSERT_EQ(runProcess({"convert", shot, "-crop", "230x26+150+" + std::to_string(16 + 32 * c.row), "-resize", "400%", "-negate", field}).exitCode, 0);
        const auto read = runProcess({"tesseract", field, "-", "--psm", "7"});
        std::string text = read.out;
        // Spaces are dropped on both sides, as the reader may add or lose them: "1920 x 1080" is
        // compared as "1920x1080". The unsigned char keeps isspace() defined for bytes above 127.
        text.erase(std::remove_if(text.begin(), text.end(), [](unsigned char ch) { return std::isspace(ch); }), text.end());
        std::string expected = c.shown;
        expected.erase(std::remove(expected.begin(), expected.end(), ' '), expected.end());
        EXPECT_EQ(text, expected) << read.out;
        // With the variable set, the screenshots are kept in that folder as 0.png and 1.png, by
        // the case's index.
        if (const char* keep = std::getenv("LIRVO_KEEP_SHOTS"))
            std::filesystem::copy_file(shot, std::string(keep) + "/" + std::to_string(&c - cases) + ".png",
                                       std::filesystem::copy_options::overwrite_existing);
        pelorin::testing::endAllModalStates();
    }
}

} // namespace
} // namespace lirvo
