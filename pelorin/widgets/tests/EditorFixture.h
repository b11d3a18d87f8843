#pragma once

// A text editor on the box face, inside a headless window, with a scripted clipboard.

#include "pelorin/graphics/tests/TextFixture.h"
#include "pelorin/gui/Clipboard.h"
#include "pelorin/gui/tests/GuiHarness.h"
#include "pelorin/widgets/TextEditor.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace pelorin::testing {

struct ScriptedClipboard : ClipboardProvider {
    std::vector<std::string> copies;
    std::string next;
    void copyText(const std::string& t) override { copies.push_back(t); }
    std::string getText() override { return next; }
};

// Box face at 20 px: '2' is 10 px wide, 'a' 15 px (advance 0.45 + 0.05 × (code point mod 7) em).
inline Font boxFont(float height = 20.0f) { return Font(fixture::boxTypeface(), height, Font::plain); }

struct EditorFixture : ::testing::Test {
    // The editor's own background colour id is filled from its look-and-feel's table.
    LookAndFeel lookAndFeel;
    Component top {"top"};
    std::unique_ptr<TextEditor> editor = std::make_unique<TextEditor>("editor");
    std::unique_ptr<TestWindow> window;
    ScriptedClipboard clipboard;

    void SetUp() override
    {
        setClipboardProvider(&clipboard);
        lookAndFeel.setColour(TextEditor::ColourIds::background, Colour(0xFF000000));
        editor->setLookAndFeel(&lookAndFeel);
        editor->setFont(boxFont());
        place(110, 30);
    }
    void place(int width, int height)
    {
        editor->setBounds(0, 0, width, height);
        top.addAndMakeVisible(*editor);
        if (window == nullptr)
            window = std::make_unique<TestWindow>(top, 400, 300);
    }
    void TearDown() override
    {
        setClipboardProvider(nullptr);
        editor.reset();
        window.reset();
        drain();
        Component::clearKeyboardFocus();
    }
    void type(const std::string& s) { editor->insertTextAtCaret(s, true); }
    bool key(int code, int flags = 0) { return editor->keyPressed(KeyPress(code, ModifierKeys(flags))); }
};

} // namespace pelorin::testing
