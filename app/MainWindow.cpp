#include "app/MainWindow.h"

#include "pelorin/gui/ComponentPeer.h"
#include "pelorin/gui/NativeDesktop.h"

#include <algorithm>

namespace lirvo {

pelorin::Rectangle<int> MainWindow::defaultSize(const pelorin::Display* mainDisplay)
{
    if (mainDisplay == nullptr)
        return {0, 0, 1600, 960};
    return {0, 0, std::max(mainDisplay->userArea.width - 40, 1000), std::max(mainDisplay->userArea.height - 40, 640)};
}

MainWindow::MainWindow(Editor& e)
    : DocumentWindow(e.windowTitle(), pelorin::Colour {0xFF0F0F0F}, allButtons, true), editor(e)
{
    auto component = std::make_unique<MainComponent>(editor);
    component->isMainWindowContent = true;
    content = component.get();
    setUsingNativeTitleBar(false);
    setResizable(true, false);
    setResizeLimits(1000, 640, 10000, 8000);
    const pelorin::Rectangle<int> size = defaultSize(pelorin::NativeDesktop::getInstance().findMainDisplay());
    component->setSize(size.width, size.height);
    setContentOwned(component.release(), true);
    pelorin::Rectangle<int> bounds = size;
    if (const std::optional<pelorin::Rectangle<int>> saved = content->loadLayoutFile(layoutFilePath()))
        bounds = *saved;
    else if (const pelorin::Display* display = pelorin::NativeDesktop::getInstance().findMainDisplay())
        bounds = {display->userArea.x + (display->userArea.width - size.width) / 2,
                  display->userArea.y + (display->userArea.height - size.height) / 2, size.width, size.height};
    setBounds(bounds);
    // Moving the component does not move its native window: the position goes to the peer itself.
    if (pelorin::ComponentPeer* peer = getPeer())
        peer->setScreenPosition({float(bounds.x), float(bounds.y)});
    editor.onModifiedChanged = [this] { setName(editor.windowTitle()); content->repaintTitleBar(); };
    setVisible(true);
    content->grabKeyboardFocus();
}

MainWindow::~MainWindow() { editor.onModifiedChanged = nullptr; }

void MainWindow::closeButtonPressed() { content->requestQuit(); }

} // namespace lirvo
