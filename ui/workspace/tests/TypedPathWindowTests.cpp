// The box a path is typed into when no file chooser can be shown, driven through the window as a user
// would: keys, typed text, Return and Escape.
#include "ui/workspace/tests/MainFixture.h"

#include "pelorin/gui/ModalComponentManager.h"
#include "pelorin/native/x11/FileDialogs.h"
#include "pelorin/platform/x11/FileDialogProvider.h"
#include "pelorin/widgets/AlertWindow.h"
#include "testsupport/TestPaths.h"
#include "ui/dialogs/TypedPathBox.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>

namespace lirvo::test {
namespace {

using pelorin::AlertWindow;
using pelorin::KeyPress;

// Every dialog fails as zenity does when it cannot convert its title.
struct FailingChooser final : pelorin::x11::FileDialogProvider {
    // The import test expects this to be 1 although two boxes show: a wrong path brings the box
    // back without running the chooser again.
    int asked = 0;
    pelorin::x11::FileDialogResult run(const pelorin::x11::FileDialogRequest&) override
    {
        ++asked;
        return {std::nullopt, "zenity failed (exit code 255)"};
    }
};

// Sends each file request to the typed path box by making the chooser fail, then plays a queue of
// steps against the boxes that follow. A test queues its steps, triggers the dialog, drains the
// loop, and checks that no step is left.
class TypedPathWindowTest : public MainComponentTest {
protected:
    using Step = std::function<void(AlertWindow&)>;

    void SetUp() override
    {
        MainComponentTest::SetUp();
        auto provider = std::make_unique<FailingChooser>();
        // Ownership moves to the dialog code on the next line, so this plain pointer is only for
        // reading the count, and only until TearDown replaces the provider.
        chooser = provider.get();
        pelorin::native::setFileDialogProvider(std::move(provider));
        pelorin::native::setFileDialogFallback(askForTypedPath);
        main->messageHook = [this](const std::string& title, const std::string& text) {
            messages.push_back(title + ": " + text);
        };
    }
    void TearDown() override
    {
        // A poll may still be queued if a box never came. With no steps left it stops, instead of
        // running a lambda that refers to locals of a finished test.
        script->steps.clear();
        // The fallback and the provider are set through free functions, outside the fixture, so
        // they are put back here or later tests would inherit them.
        pelorin::native::setFileDialogFallback({});
        pelorin::native::setFileDialogProvider(nullptr);
        MainComponentTest::TearDown();
    }

    // Each step acts on the next box that shows, from inside the message loop the box waits in.
    struct Script {
        std::vector<Step> steps;
        // The box the latest step ran on. Finding it still open on the next poll must not use up
        // another step.
        pelorin::Component::SafePointer last;
        bool lastSeen = false;
    };
    // Call this before the action that opens the first box: the box waits in its own message loop,
    // so test code after that action cannot answer it.
    void whenBoxesShow(std::vector<Step> steps)
    {
        script->steps = std::move(steps);
        script->lastSeen = false;
        poll(script);
    }
    static void poll(const std::shared_ptr<Script>& s)
    {
        // The callback holds its own reference to the script and no pointer to the fixture, so it
        // can run late without touching a destroyed object.
        pelorin::MessageLoop::instance().callAsync([s] {
            if (s->steps.empty())
                return;
            auto* box = dynamic_cast<AlertWindow*>(pelorin::ModalComponentManager::getInstance().getModalComponent(0));
            const bool fresh = box != nullptr && (!s->lastSeen || s->last.getComponent() != box);
            if (fresh) {
                s->last = box;
                s->lastSeen = true;
                // Copied before the erase, which destroys the function held in the list. Removing
                // it before the call also means an empty list shows that every step was started.
                const Step step = s->steps.front();
                s->steps.erase(s->steps.begin());
                step(*box);
            }
            // Queued again only after the step has returned, so two steps never run nested. After
            // the last step one more round finds the list empty and ends the polling.
            poll(s);
        });
    }

    // Keys as the display sends them: the key, then its character as typed text.
    void type(const std::string& text)
    {
        // Works byte by byte, so the text has to be ASCII; a letter of several bytes would arrive
        // as separate keys.
        for (char c : text) {
            window->key(static_cast<unsigned char>(c), 0, static_cast<unsigned char>(c));
            window->text(std::string(1, c));
        }
    }
    void press(int key) { window->key(key); }

    std::string copyOfAPicture(const std::string& name)
    {
        const std::string copy = path(name.c_str());
        // Without copy options this throws if the target already exists, so each name can be used
        // once per folder.
        std::filesystem::copy_file(lirvo::testing::testdataDir() + "/golden/buttons-1x.png", copy);
        return copy;
    }

    FailingChooser* chooser = nullptr;
    std::shared_ptr<Script> script = std::make_shared<Script>();
    std::vector<std::string> messages;
};

TEST_F(TypedPathWindowTest, importAsksForThePathAgainUntilAFileIsThereAndItsKeysStayInTheBox)
{
    // The name holds letters that are shortcuts in the window: B the ripple tool, t the type tool, m a marker.
    const std::string picture = copyOfAPicture("Bt m.png");
    const int toolBefore = editor->tool;
    std::vector<std::string> seen;
    whenBoxesShow({
        [&](AlertWindow& box) {
            seen.push_back(box.getTitle() + " | " + box.getMessage());
            EXPECT_EQ(pelorin::Component::getCurrentlyFocusedComponent(), box.getTextEditor("path"))
                << "the keys go to the path";
            type(folder.path().string() + "/Bt m.pngx");
            press(KeyPress::returnKey);
        },
        [&](AlertWindow& box) {
            seen.push_back(box.getMessage());
            EXPECT_EQ(box.getTextEditorContents("path"), picture + "x") << "what was typed is kept";
            press(KeyPress::backspaceKey);
            EXPECT_EQ(box.getTextEditorContents("path"), "") << "the kept path is selected, to be typed over";
            type(picture);
            press(KeyPress::returnKey);
        },
    });
    ASSERT_TRUE(main->keyPressed(KeyPress('i', pelorin::ModifierKeys(pelorin::ModifierKeys::commandModifier), 0)));
    drain();
    EXPECT_TRUE(script->steps.empty()) << "every box showed";
    EXPECT_EQ(chooser->asked, 1);
    EXPECT_EQ(seen, (std::vector<std::string> {
                        "Import | The file chooser could not be shown (zenity failed (exit code 255)).\n\nType "
                        "the path of the file to open:",
                        "There is no file at \"" + picture + "x\".\n\nType the path of the file to open:"}));
    ASSERT_EQ(editor->mediaPool.list().size(), 1u);
    EXPECT_EQ(editor->mediaPool.list()[0].path, picture);
    EXPECT_EQ(editor->tool, toolBefore);
    EXPECT_TRUE(editor->sequence.markers.empty());
    EXPECT_TRUE(messages.empty()) << "the box has said why; no second notice";
    // The chooser's failure is not left behind as an error once the box has taken over.
    EXPECT_EQ(pelorin::native::lastFileDialogError(), "");
    EXPECT_EQ(pelorin::Component::getNumModalComponents(), 0);
}

TEST_F(TypedPathWindowTest, escapeIsACancelThatImportsAndTellsNothing)
{
    // The file really exists, so an empty media pool shows that Escape stopped the import, not a
    // wrong path.
    copyOfAPicture("clip.png");
    whenBoxesShow({[&](AlertWindow&) {
        type(path("clip.png"));
        press(KeyPress::escapeKey);
    }});
    main->project.importMediaDialog();
    drain();
    EXPECT_TRUE(script->steps.empty()) << "the box showed";
    EXPECT_TRUE(editor->mediaPool.list().empty());
    EXPECT_TRUE(messages.empty());
    EXPECT_EQ(pelorin::Component::getNumModalComponents(), 0);
}

TEST_F(TypedPathWindowTest, aSaveProposesTheNameAndAsksBeforeReplacingAFile)
{
    const std::string kept = path("kept.lirvo");
    // The temporary stream closes at the end of this statement, so the text is on disk before the
    // save looks at the file.
    std::ofstream(kept) << "not to be lost";
    std::vector<std::string> seen;
    // Relies on the box's text being selected when it opens: typing replaces the proposal or the
    // earlier path instead of adding to it.
    auto typeOver = [&](const std::string& text) {
        type(text);
        press(KeyPress::returnKey);
    };
    whenBoxesShow({
        [&](AlertWindow& box) {
            const std::string proposed = box.getTextEditorContents("path");
            EXPECT_TRUE(proposed.ends_with("/Sequence 01.lirvo")) << proposed;
            typeOver(path("gone") + "/cut.lirvo");
        },
        [&](AlertWindow& box) {
            // Keeps the reason on the first line and drops the prompt below it.
            seen.push_back(box.getMessage().substr(0, box.getMessage().find('\n')));
            typeOver(kept);
        },
        [&](AlertWindow& box) {
            seen.push_back(box.getMessage());
            press(KeyPress::returnKey); // Return keeps the file
        },
        [&](AlertWindow& box) {
            EXPECT_EQ(box.getTextEditorContents("path"), kept);
            // The same path again raises the same question, which the fifth step answers with the
            // other button.
            press(KeyPress::returnKey);
        },
        [&](AlertWindow& box) {
            ASSERT_EQ(box.getButtons().size(), 2u);
            box.getButtons()[0].button->triggerClick(); // Replace
        },
    });
    // All five boxes are answered inside this one call and the drain after it: missing folder,
    // existing file, refusal, same path, replacement.
    EXPECT_TRUE(main->saveProjectDialog(true));
    drain();
    EXPECT_TRUE(script->steps.empty()) << "every box showed";
    EXPECT_EQ(seen, (std::vector<std::string> {
                        "The folder \"" + path("gone") + "\" does not exist, so the file cannot be saved there.",
                        "\"" + kept + "\" already exists. Replace it?"}));
    EXPECT_EQ(editor->projectPath.getPath(), kept);
    std::ifstream in(kept);
    // The extra parentheses around the first iterator keep this from being read as a function
    // declaration.
    const std::string written((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(written, "not to be lost");
    EXPECT_TRUE(messages.empty());
}

} // namespace
} // namespace lirvo::test
