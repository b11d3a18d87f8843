#pragma once

#include "editor/tests/EditorFixture.h"
#include "pelorin/gui/ModalComponentManager.h"
#include "pelorin/gui/NativeView.h"
#include "pelorin/gui/tests/GuiHarness.h"
#include "ui/dialogs/tests/StubDesktop.h"
#include "ui/project/ProjectPanel.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace lirvo::test {

// One panel over a test editor with a stub desktop, shown in a headless window.
template <typename Panel>
class PanelWindowTest : public EditorTest {
protected:
    void SetUp() override
    {
        EditorTest::SetUp();
        desktop = std::make_unique<lirvo::testing::StubDesktop>();
        panel = std::make_unique<Panel>(*editor);
    }
    void TearDown() override
    {
        pelorin::testing::endAllModalStates();
        window.reset();
        panel.reset();
        desktop.reset();
        EditorTest::TearDown();
    }
    pelorin::testing::TestWindow& openWindow(int w, int h)
    {
        window = std::make_unique<pelorin::testing::TestWindow>(*panel, w, h);
        return *window;
    }
    std::uint32_t pixel(int x, int y) const { return window->image().getPixelAt(x, y).getARGB(); }
    // The modal window on top (a dialog or a message), or null.
    static pelorin::Component* topModal()
    {
        return pelorin::Component::getNumModalComponents() > 0
                   ? pelorin::ModalComponentManager::getInstance().getModalComponent(0)
                   : nullptr;
    }

    std::unique_ptr<lirvo::testing::StubDesktop> desktop;
    std::unique_ptr<Panel> panel;
    std::unique_ptr<pelorin::testing::TestWindow> window;
};

// A side panel, painted once as it is shown.
template <typename Panel>
class SidePanelTest : public PanelWindowTest<Panel> {
protected:
    pelorin::testing::TestWindow& show(int w = 400, int h = 300)
    {
        this->openWindow(w, h).frame();
        return *this->window;
    }
};

// A project panel over a test editor, in a headless window, whose menus are kept instead of shown.
class PanelTest : public PanelWindowTest<ProjectPanel> {
protected:
    void SetUp() override
    {
        PanelWindowTest::SetUp();
        panel->showMenu = [this](const pelorin::PopupMenu& menu, const pelorin::PopupMenu::Options&) {
            menus.push_back(menu);
        };
    }
    pelorin::testing::TestWindow& show(int w = 800, int h = 600) { return openWindow(w, h); }
    // Runs the action of the item with that text, looking into submenus by "Label|Forest".
    static bool pick(const pelorin::PopupMenu& menu, const std::string& path)
    {
        const auto slash = path.find('|');
        for (const auto& item : menu.getItems()) {
            if (slash != std::string::npos && item.text == path.substr(0, slash) && item.subMenu)
                return pick(*item.subMenu, path.substr(slash + 1));
            if (slash == std::string::npos && item.text == path && item.action) {
                item.action();
                return true;
            }
        }
        return false;
    }
    // "text" for an enabled item, "(text)" for a disabled one, "text *" when ticked, "-" for a separator.
    static std::vector<std::string> describe(const pelorin::PopupMenu& menu)
    {
        std::vector<std::string> out;
        for (const auto& item : menu.getItems()) {
            if (item.isSeparator) {
                out.push_back("-");
                continue;
            }
            std::string text = item.isEnabled ? item.text : "(" + item.text + ")";
            if (item.isTicked)
                text += " *";
            if (item.subMenu)
                text += " >";
            out.push_back(text);
        }
        return out;
    }
    std::vector<std::int32_t> ids() const
    {
        std::vector<std::int32_t> out;
        for (const ProjectRow& row : panel->buildRows())
            out.push_back(row.id);
        return out;
    }
    std::vector<std::string> names() const
    {
        std::vector<std::string> out;
        for (const ProjectRow& row : panel->buildRows())
            out.push_back((row.isBin ? "[" + row.name + "]" : row.name) + (row.depth > 0 ? " ^" : ""));
        return out;
    }
    // A scratch file imported as media of that kind (online, unlike addMedia's records); its id.
    std::int32_t importAs(const std::string& name, std::int32_t kind, double seconds)
    {
        return importAs(name, probedItem(kind, seconds));
    }
    std::int32_t importAs(const std::string& name, MediaItem probed)
    {
        const pelorin::File file = probedFile(name, std::move(probed));
        editor->importMedia({file});
        drain();
        const std::vector<MediaItem> all = editor->mediaPool.list();
        return all.empty() ? 0 : all.back().id;
    }
    std::int32_t addSubclip(std::int32_t media, double in, double out, const std::string& name)
    {
        Subclip s;
        s.id = nextSubclip++;
        s.mediaId = media;
        s.in = in;
        s.out = out;
        s.name = name;
        editor->subclips.push_back(s);
        return s.id;
    }

    std::vector<pelorin::PopupMenu> menus;
    std::int32_t nextSubclip = Subclip::kFirstSubclipId;
};

} // namespace lirvo::test
