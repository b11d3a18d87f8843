#pragma once

#include "app/Shell.h"
#include "editor/Editor.h"
#include "pelorin/gui/NativeDesktop.h"
#include "pelorin/gui/TopLevelWindow.h"
#include "ui/workspace/MainComponent.h"

namespace lirvo {

// The program's one top-level window: undecorated (the main component draws its own title bar), holding
// the main component, titled after the project.
class MainWindow : public pelorin::DocumentWindow, public ShellWindow {
public:
    explicit MainWindow(Editor& editor);
    ~MainWindow() override;
    void closeButtonPressed() override;

    // The size for a main display's usable area: 40 px smaller, at least 1000 x 640; 1600 x 960 without one.
    static pelorin::Rectangle<int> defaultSize(const pelorin::Display* mainDisplay);

    Editor& editor;
    MainComponent* content = nullptr;
};

} // namespace lirvo
