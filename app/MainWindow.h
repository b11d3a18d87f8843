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
    // The bounds moved (and narrowed when wider) so that the title bar lies on the work area: the left and
    // right within it, the top on it, the whole window when it fits. Unchanged for an empty area.
    static pelorin::Rectangle<int> placedOnWorkArea(pelorin::Rectangle<int> bounds, pelorin::Rectangle<int> area);

    // The least size the window may be resized to (the width gives way on a narrower work area).
    static constexpr int kLeastWidth = 1000;
    static constexpr int kLeastHeight = 640;

    // Says, once a run, that autosaves cannot be written, and why.
    void tellAutosaveCannotWork(const std::string& reason);

    Editor& editor;
    MainComponent* content = nullptr;

private:
    bool toldAutosaveCannotWork_ = false;
};

} // namespace lirvo
