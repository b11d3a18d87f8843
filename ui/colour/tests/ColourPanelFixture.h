/*
 * Gives tests an editor, a live panel and mouse helpers that address a row by name and a point in
 * that row's own coordinates. at() turns the point into panel coordinates, and the window then
 * delivers the event. A gesture is press, any number of dragTo calls and release; its outcome is
 * read back from the clip with param() and from the history with lastUndo().
 */
#pragma once

#include "editor/tests/EditorFixture.h"
#include "pelorin/gui/tests/GuiHarness.h"
#include "ui/colour/TintaraPanel.h"
#include "ui/colour/rows/CollapsedSections.h"
#include "ui/colour/rows/Row.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace lirvo::test {

// A colour panel in a window tall enough to show every row, over one selected 100-frame clip on V1.
class ColourPanelTest : public EditorTest {
protected:
    void SetUp() override
    {
        EditorTest::SetUp();
        // The collapsed flags live outside the panel, so each test sets them rather than inherit
        // what an earlier one left.
        for (const char* title : {"Basic Correction", "Creative", "Curves", "Color Wheels"})
            colourrows::sectionCollapsed(title) = false;
        colourrows::sectionCollapsed("HSL Secondary") = true;
        colourrows::sectionCollapsed("Vignette") = true;
        clipId = addClip(0, 0, 100);
        editor->setSelection({clipId}, false);
        editor->setPlayhead(10);
        // Built after the clip is selected and the playhead, at frame 10, lies inside it.
        panel = std::make_unique<TintaraPanel>(*editor);
        window = std::make_unique<pelorin::testing::TestWindow>(*panel, 320, 2400);
        drain();
    }
    void TearDown() override
    {
        // The window was given the panel and the panel the editor, so they go in that order.
        window.reset();
        panel.reset();
        drain();
        EditorTest::TearDown();
    }

    // The name must belong to an existing row; a test unsure of that asks panel->findRow itself.
    rows::PanelRow& row(const std::string& name)
    {
        rows::PanelRow* found = panel->findRow(name);
        EXPECT_NE(found, nullptr) << name;
        return *found;
    }
    pelorin::Point<float> at(const std::string& name, float x, float y)
    {
        return panel->getLocalPoint(&row(name), pelorin::Point<float>{x, y});
    }
    // Press, move in steps and release, in the row's own coordinates.
    void press(const std::string& name, float x, float y, int flags = 0)
    {
        const auto p = at(name, x, y);
        window->move(p.x, p.y, flags);
        window->press(p.x, p.y, 0, flags);
    }
    void dragTo(const std::string& name, float x, float y, int flags = 0)
    {
        const auto p = at(name, x, y);
        window->move(p.x, p.y, flags);
    }
    void release(const std::string& name, float x, float y)
    {
        const auto p = at(name, x, y);
        window->release(p.x, p.y);
    }
    void doubleClick(const std::string& name, float x, float y)
    {
        const auto p = at(name, x, y);
        window->move(p.x, p.y);
        // The last argument is the click count. Just the second click is sent, so a test that
        // needs the first one's effect must press and release beforehand.
        window->press(p.x, p.y, 0, 0, 2);
        window->release(p.x, p.y);
        drain();
    }

    const Clip& clip() { return *editor->sequence.findClip(clipId); }
    const Effect* effect(EffectType type) { return clip().findEffect(type); }
    // The clip must already carry the effect, since effect() can return null.
    double param(EffectType type, int index) { return effect(type)->params[std::size_t(index)].value; }
    std::string lastUndo() const { return editor->undoStack.empty() ? std::string() : editor->undoStack.back().name; }

    std::int32_t clipId = 0;
    std::unique_ptr<TintaraPanel> panel;
    std::unique_ptr<pelorin::testing::TestWindow> window;
};

} // namespace lirvo::test
