#pragma once

#include "editor/tests/EditorFixture.h"
#include "pelorin/gui/tests/GuiHarness.h"
#include "pelorin/widgets/PopupMenu.h"
#include "pelorin/widgets/PopupMenuWindow.h"
#include "pelorin/widgets/tests/RecordingContext.h"
#include "ui/timeline/TimelinePanel.h"

#include <memory>
#include <string>
#include <vector>

namespace lirvo::test {

// An editor with a timeline panel 1000 x 300 at 4 px per frame, scrolled to the start, 30 fps.
class TimelinePanelTest : public EditorTest {
protected:
    void SetUp() override
    {
        EditorTest::SetUp();
        panel = std::make_unique<TimelinePanel>(*editor);
        panel->setBounds(0, 0, 1000, 300);
    }
    void TearDown() override
    {
        pelorin::testing::endAllModalStates();
        panel.reset();
        EditorTest::TearDown();
    }

    // A clip of that kind on the track, added as one undoable step; its id.
    std::int32_t addClipOf(ClipKind kind, TrackRef track, std::int64_t start, std::int64_t frames,
                           const std::function<void(Clip&)>& shape = {})
    {
        std::int32_t id = 0;
        editor->perform("Add", [&](Sequence& s) {
            Clip clip = s.newClip(kind);
            clip.start = start;
            clip.dur = frames;
            clip.name = "clip" + std::to_string(clip.id);
            if (shape)
                shape(clip);
            id = clip.id;
            edit::placeClip(s, track, std::move(clip));
        });
        return id;
    }

    // Chooses the item of the newest open menu, as a click on it would.
    void choose(const std::string& label)
    {
        const auto& windows = pelorin::PopupMenuWindow::getActiveWindows();
        ASSERT_FALSE(windows.empty());
        const auto& items = windows.back()->getItems();
        for (std::size_t i = 0; i < items.size(); ++i)
            if (items[i].text == label) {
                windows.back()->triggerItem(int(i));
                drain();
                return;
            }
        ADD_FAILURE() << label;
    }

    pelorin::MouseEvent press(float x, float y, int modifiers = pelorin::ModifierKeys::leftButtonModifier)
    {
        return pelorin::MouseEvent({x, y}, pelorin::ModifierKeys(modifiers), panel.get(), panel.get(), 0.0, {x, y},
                                   0.0, 1, false);
    }

    // Paints the panel into a fresh picture and keeps what was drawn.
    std::vector<pelorin::testing::RecordedFill> record()
    {
        picture = pelorin::Image(pelorin::Image::ARGB, panel->getWidth(), panel->getHeight());
        pelorin::testing::RecordingContext context(picture);
        pelorin::Graphics g(context);
        panel->paint(g);
        return context.log;
    }
    std::vector<std::string> textsDrawn()
    {
        std::vector<std::string> texts;
        for (const auto& entry : record())
            if (entry.kind == "text")
                texts.push_back(entry.text);
        return texts;
    }

    std::unique_ptr<TimelinePanel> panel;
    pelorin::Image picture;
};

// The panel in a window, which menus open over; menus still open are closed before the panel goes.
class TimelineMenuWindowTest : public TimelinePanelTest {
protected:
    void SetUp() override
    {
        TimelinePanelTest::SetUp();
        window = std::make_unique<pelorin::testing::TestWindow>(*panel, 1000, 600);
    }
    void TearDown() override
    {
        pelorin::PopupMenu::dismissAllActiveMenus();
        drain();
        window.reset();
        TimelinePanelTest::TearDown();
    }
    std::unique_ptr<pelorin::testing::TestWindow> window;
};

} // namespace lirvo::test
