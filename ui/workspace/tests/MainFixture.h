#pragma once

#include "editor/tests/EditorFixture.h"
#include "pelorin/gui/NativeDesktop.h"
#include "pelorin/gui/tests/GuiHarness.h"
#include "ui/workspace/MainComponent.h"

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace lirvo::test {

// A main component for a fresh editor in a headless 1600 x 960 window, on one 1920 x 1080 display whose
// work area stops 40 px short of the bottom; its files live in the scratch folder.
class MainComponentTest : public EditorTest {
protected:
    void SetUp() override
    {
        EditorTest::SetUp();
        for (const auto& [variable, name] : files())
            setenv(variable, (folder.path() / name).string().c_str(), 1);
        pelorin::NativeDesktop::getInstance().setDisplays({{{0, 0, 1920, 1080}, {0, 0, 1920, 1040}, 1.0f, true}});
        build();
    }
    void TearDown() override
    {
        pelorin::testing::endAllModalStates();
        window.reset();
        main.reset();
        drain();
        for (const auto& [variable, name] : files())
            unsetenv(variable);
        pelorin::NativeDesktop::getInstance().setDisplays({});
        EditorTest::TearDown();
    }
    static std::vector<std::pair<const char*, const char*>> files()
    {
        return {{"LIRVO_LAYOUT_FILE", "Layout.json"},
                {"LIRVO_WORKSPACES_FILE", "Workspaces.json"},
                {"LIRVO_SHORTCUTS_FILE", "Shortcuts.json"}};
    }
    void build()
    {
        window.reset();
        main.reset();
        main = std::make_unique<MainComponent>(*editor);
        window = std::make_unique<pelorin::testing::TestWindow>(*main, 1600, 960);
    }
    std::string path(const char* name) const { return (folder.path() / name).string(); }

    std::vector<std::string> titlesOf(const PanelFrame& frame) const
    {
        std::vector<std::string> titles;
        for (const auto& tab : frame.getTabs())
            titles.push_back(tab.title);
        return titles;
    }
    std::vector<std::string> idsOf(const PanelFrame& frame) const
    {
        std::vector<std::string> ids;
        for (const auto& tab : frame.getTabs())
            ids.push_back(main->panelIdOf(tab.component));
        return ids;
    }
    pelorin::Rectangle<int> boundsInMain(const pelorin::Component& c) const
    {
        return main->getLocalArea(&c, c.getLocalBounds());
    }

    std::unique_ptr<MainComponent> main;
    std::unique_ptr<pelorin::testing::TestWindow> window;
};

} // namespace lirvo::test
