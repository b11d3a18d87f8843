#include "app/MainWindow.h"

#include "pelorin/gui/ComponentPeer.h"
#include "pelorin/gui/NativeDesktop.h"
#include "model/io/Translate.h"
#include "pelorin/core/MessageLoop.h"

#include <algorithm>

namespace lirvo {

pelorin::Rectangle<int> MainWindow::defaultSize(const pelorin::Display* mainDisplay)
{
    if (mainDisplay == nullptr)
        return {0, 0, 1600, 960};
    return {0, 0, std::max(mainDisplay->userArea.width - 40, 1000), std::max(mainDisplay->userArea.height - 40, 640)};
}

pelorin::Rectangle<int> MainWindow::placedOnWorkArea(pelorin::Rectangle<int> bounds, pelorin::Rectangle<int> area)
{
    if (area.isEmpty())
        return bounds;
    // The title bar spans the window's width: narrower than the area, or its close button is out of reach.
    bounds.width = std::min(bounds.width, area.width);
    bounds.x = std::clamp(bounds.x, area.x, area.x + area.width - bounds.width);
    // Its top on the area, and the whole window when it fits.
    bounds.y = std::clamp(bounds.y, area.y, std::max(area.y, area.y + area.height - bounds.height));
    return bounds;
}

MainWindow::MainWindow(Editor& e)
    : DocumentWindow(e.windowTitle(), pelorin::Colour {0xFF0F0F0F}, allButtons, true), editor(e)
{
    auto component = std::make_unique<MainComponent>(editor);
    component->isMainWindowContent = true;
    content = component.get();
    setUsingNativeTitleBar(false);
    setResizable(true, false);
    setResizeLimits(kLeastWidth, kLeastHeight, 10000, 8000);
    const pelorin::NativeDesktop& desktop = pelorin::NativeDesktop::getInstance();
    const pelorin::Rectangle<int> size = defaultSize(desktop.findMainDisplay());
    component->setSize(size.width, size.height);
    setContentOwned(component.release(), true);
    pelorin::Rectangle<int> bounds = size;
    if (const std::optional<pelorin::Rectangle<int>> saved = content->loadLayoutFile(layoutFilePath()))
        bounds = *saved;
    else if (const pelorin::Display* display = desktop.findMainDisplay())
        bounds = {display->userArea.x + (display->userArea.width - size.width) / 2,
                  display->userArea.y + (display->userArea.height - size.height) / 2, size.width, size.height};
    // On a work area narrower than the least width, the least width gives way, so that the whole title bar
    // (its menus and close button) can be on it.
    if (const pelorin::Display* display = desktop.findDisplayForArea(bounds); display != nullptr) {
        if (!display->userArea.isEmpty() && display->userArea.width < kLeastWidth)
            setResizeLimits(display->userArea.width, kLeastHeight, 10000, 8000);
        bounds = placedOnWorkArea(bounds, display->userArea);
    }
    setBounds(bounds);
    // Moving the component does not move its native window: the position goes to the peer itself.
    if (pelorin::ComponentPeer* peer = getPeer())
        peer->setScreenPosition({float(bounds.x), float(bounds.y)});
    editor.onModifiedChanged = [this] { setName(editor.windowTitle()); content->repaintTitleBar(); };
    // Quitting is the program's, not one window's: the desktop's close works while a dialog is open.
    setClosableWhileBlocked(true);
    setVisible(true);
    content->grabKeyboardFocus();
    // Unsaved work is safe only while autosaves can be written: a folder that takes none is told at once,
    // a later failure when it first happens, and either only once.
    editor.onAutosaveFailed = [this](const std::string& reason) { tellAutosaveCannotWork(reason); };
    if (std::string reason = editor.whyAutosavesCannotBeWritten(); !reason.empty())
        pelorin::MessageLoop::instance().callAsync([window = SafePointer(this), reason = std::move(reason)] {
            if (auto* shown = dynamic_cast<MainWindow*>(window.getComponent()))
                shown->tellAutosaveCannotWork(reason);
        });
}

MainWindow::~MainWindow()
{
    editor.onModifiedChanged = nullptr;
    editor.onAutosaveFailed = nullptr;
}

void MainWindow::tellAutosaveCannotWork(const std::string& reason)
{
    if (toldAutosaveCannotWork_)
        return;
    toldAutosaveCannotWork_ = true;
    content->tell(tr("Autosave"),
                  trFormat("Autosaves cannot be written to {} ({}), so unsaved changes would be lost if Lirvo quit "
                           "unexpectedly. Save the project to keep them.",
                           editor.autosaveFolder.getPath(), reason));
}

void MainWindow::closeButtonPressed() { content->requestQuit(); }

} // namespace lirvo
