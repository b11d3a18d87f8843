#pragma once

#include "pelorin/gui/TopLevelWindow.h"

#include <functional>
#include <memory>
#include <string>

namespace pelorin {

class KeyPress;

// A modal document window with only a close button around one owned content component.
class DialogWindow : public DocumentWindow {
public:
    static constexpr std::uint32_t defaultBackground = 0xFF2A2C33;
    static constexpr int minimumWidth = 100, minimumHeight = 60;

    struct LaunchOptions {
        std::string dialogTitle;
        Colour dialogBackgroundColour {defaultBackground};
        std::unique_ptr<Component> content;
        // Not used for placement (the window opens where the desktop puts it): the window it belongs to.
        Component* componentToCentreAround = nullptr;
        bool escapeKeyTriggersCloseButton = true;
        bool resizable = false;
        std::function<void(int)> modalCallback;

        // The window deletes itself when its modal state ends.
        DialogWindow* launchAsync();
    };

    DialogWindow(const std::string& title, Colour background, bool escapeCloses);

    bool escapeKeyTriggersCloseButton;

    bool keyPressed(const KeyPress& key) override;
    void closeButtonPressed() override;
};

} // namespace pelorin
