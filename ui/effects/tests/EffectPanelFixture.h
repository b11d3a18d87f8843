/*
 * Gives tests an effect controls panel over a test editor, with helpers to add clips, send mouse
 * input and read rows, undo names and pixels. A test usually calls videoClip(), select() and
 * show() before using the mouse or pixel helpers, which need the window that show() makes. Input
 * goes through the window to the panel's rows, and their edits land in the editor's sequence and
 * undo stack. Menus and call-outs that the panel asks for are stored in the fixture, where pick()
 * can run a menu item.
 */
#pragma once

#include "editor/tests/EditorFixture.h"
#include "model/catalogue/EffectCatalogue.h"
#include "model/edit/EditPlacement.h"
#include "pelorin/gui/tests/GuiHarness.h"
#include "ui/dialogs/tests/StubDesktop.h"
#include "ui/effects/EffectControlsPanel.h"
#include "ui/effects/rows/Row.h"

#include <memory>
#include <string>
#include <vector>

namespace lirvo::test {

// The effect controls panel over a test editor in a headless window. Menus and colour pickers are kept
// instead of opened, so that tests can read them and pick from them.
class EffectPanelTest : public EditorTest {
protected:
    void SetUp() override
    {
        EditorTest::SetUp();
        desktop = std::make_unique<lirvo::testing::StubDesktop>();
        // Static, so it acts on state that outlives a single panel; it runs before the panel is
        // built so that folded sections do not hide rows from a test.
        EffectControlsPanel::unfoldAllSectionsForTesting();
        panel = std::make_unique<EffectControlsPanel>(*editor);
        panel->showMenu = [this](const pelorin::PopupMenu& m) { menus.push_back(m); };
        panel->showCallOut = [this](std::unique_ptr<pelorin::Component> c, pelorin::Component&,
                                    std::function<void()> done) {
            callOut = std::move(c);
            dismissCallOut = std::move(done);
        };
    }
    // Takes things down in reverse order of use: the window shows the panel and the panel refers
    // to the editor, so both go before the base class ends. Messages still waiting are drained
    // once the panel is gone.
    void TearDown() override
    {
        callOut.reset();
        window.reset();
        panel.reset();
        drain();
        desktop.reset();
        EditorTest::TearDown();
    }
    // Wraps the panel in a new window and draws one frame, so pixel() can be used at once. The
    // returned reference lasts until the next show() or TearDown().
    pelorin::testing::TestWindow& show(int w = 640, int h = 420)
    {
        window = std::make_unique<pelorin::testing::TestWindow>(*panel, w, h);
        window->frame();
        return *window;
    }
    // A video clip with the given id (0: the next free one) and extra effects, on V1.
    std::int32_t videoClip(std::int64_t start, std::int64_t frames, std::vector<EffectType> extra = {},
                           std::int32_t id = 0, ClipKind kind = ClipKind::video)
    {
        std::int32_t made = 0;
        editor->perform("Add", [&](Sequence& s) {
            Clip clip = s.newClip(kind);
            if (id != 0) {
                clip.id = id;
                // Keeps later clips from getting a forced id again: id 12 raises nextId to at
                // least 13.
                s.nextId = std::max(s.nextId, id + 1);
            }
            clip.name = "Clip " + std::to_string(clip.id);
            clip.start = start;
            clip.dur = frames;
            for (EffectType t : extra)
                clip.effects.push_back(makeEffect(t));
            // Read before the clip is moved into the sequence.
            made = clip.id;
            // Audio clips go on the first audio track; every other kind goes on the first video
            // track.
            const TrackType track = kind == ClipKind::audio ? TrackType::audio : TrackType::video;
            edit::placeClip(s, TrackRef {track, 0}, std::move(clip));
        });
        return made;
    }
    void select(std::int32_t id) { editor->setSelection({id}, false); }
    Clip& liveClip(std::int32_t id) { return *editor->sequence.findClip(id); }

    // The rows stay owned by the panel, so the pointers are good only until its next rebuild.
    template <typename R>
    std::vector<R*> rowsOf() const
    {
        std::vector<R*> found;
        for (const auto& row : panel->getRows())
            if (auto* r = dynamic_cast<R*>(row.get()))
                found.push_back(r);
        return found;
    }
    // A point of a row in the window's coordinates.
    pelorin::Point<float> at(const pelorin::Component& c, float x, float y) const
    {
        return panel->getLocalPoint(&c, pelorin::Point<float> {x, y});
    }
    void clickIn(const pelorin::Component& c, float x, float y, int button = 0, int flags = 0)
    {
        const auto p = at(c, x, y);
        window->move(p.x, p.y);
        window->press(p.x, p.y, button, flags);
        // The release drops the bits 0x20, 0x40 and 0x80 but keeps the rest, so flags 0x21 become
        // 0x01.
        window->release(p.x, p.y, button, flags & ~0xE0);
    }
    void dragIn(const pelorin::Component& c, float x0, float y0, float x1, float y1, int flags = 0)
    {
        // Both ends are converted before the press, so a row that shifts during the drag does not
        // move the target.
        const auto a = at(c, x0, y0);
        const auto b = at(c, x1, y1);
        window->move(a.x, a.y, flags);
        window->press(a.x, a.y, 0, flags);
        window->move((a.x + b.x) / 2, (a.y + b.y) / 2, flags | 0x20);
        window->move(b.x, b.y, flags | 0x20);
        window->release(b.x, b.y, 0, flags);
    }
    std::vector<std::string> undoNames() const
    {
        std::vector<std::string> names;
        for (const auto& e : editor->undoStack)
            names.push_back(e.name);
        return names;
    }
    std::size_t undoCount() const { return editor->undoStack.size(); }
    // Runs the action of the last menu's item with that (English) text.
    void pick(const std::string& text)
    {
        // A failed ASSERT leaves only pick(), not the calling test, which goes on with its next
        // line.
        ASSERT_FALSE(menus.empty());
        for (const auto& item : menus.back().getItems())
            if (item.text == text) {
                ASSERT_TRUE(item.isEnabled) << text;
                item.action();
                return;
            }
        FAIL() << "no item " << text;
    }
    // Reads the last drawn frame, so a change made after show() needs window->frame() first.
    std::uint32_t pixel(int x, int y) const { return window->image().getPixelAt(x, y).getARGB(); }

    std::unique_ptr<lirvo::testing::StubDesktop> desktop;
    std::unique_ptr<EffectControlsPanel> panel;
    std::unique_ptr<pelorin::testing::TestWindow> window;
    std::vector<pelorin::PopupMenu> menus;
    std::unique_ptr<pelorin::Component> callOut;
    std::function<void()> dismissCallOut;
};

} // namespace lirvo::test
