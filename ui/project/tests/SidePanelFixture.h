/*
 * Builds a Panel on the EditorTest editor, with a stub desktop in place first. A test sets up its
 * state, calls show to open the window and draw one frame, then reads the picture.
 */
#pragma once

#include "editor/tests/EditorFixture.h"
#include "pelorin/gui/tests/GuiHarness.h"
#include "ui/dialogs/tests/StubDesktop.h"

#include <memory>

namespace lirvo::test {

// One side panel over a test editor in a headless window.
template <typename Panel>
class SidePanelTest : public EditorTest {
protected:
    void SetUp() override
    {
        EditorTest::SetUp();
        desktop = std::make_unique<lirvo::testing::StubDesktop>();
        panel = std::make_unique<Panel>(*editor);
    }
    void TearDown() override
    {
        // Teardown runs from user to used: the window refers to the panel, and the panel to the
        // editor.
        pelorin::testing::endAllModalStates();
        window.reset();
        panel.reset();
        desktop.reset();
        EditorTest::TearDown();
    }
    pelorin::testing::TestWindow& show(int w = 400, int h = 300)
    {
        window = std::make_unique<pelorin::testing::TestWindow>(*panel, w, h);
        window->frame();
        return *window;
    }
    // Needs an earlier show, as window is null until then.
    std::uint32_t pixel(int x, int y) const { return window->image().getPixelAt(x, y).getARGB(); }

    std::unique_ptr<lirvo::testing::StubDesktop> desktop;
    std::unique_ptr<Panel> panel;
    std::unique_ptr<pelorin::testing::TestWindow> window;
};

} // namespace lirvo::test
