#include "pelorin/widgets/DialogWindow.h"

#include "pelorin/gui/KeyPress.h"
#include "pelorin/gui/ModalComponentManager.h"
#include "pelorin/widgets/WidgetsLookAndFeel.h"

#include <algorithm>

namespace pelorin {

DialogWindow::DialogWindow(const std::string& title, Colour background, bool escapeCloses)
    : DocumentWindow(title, background, DocumentWindow::closeButton, false), escapeKeyTriggersCloseButton(escapeCloses)
{
    WidgetsLookAndFeel::installAsDefaultDrawing();
}

DialogWindow* DialogWindow::LaunchOptions::launchAsync()
{
    auto* window = new DialogWindow(dialogTitle, dialogBackgroundColour, escapeKeyTriggersCloseButton);
    if (content != nullptr) {
        Component* c = content.release();
        const Rectangle<int> b = window->getBounds();
        window->setBounds({b.x, b.y, std::max(minimumWidth, c->getWidth()), std::max(minimumHeight, c->getHeight())});
        window->setContentOwned(c, true);
    }
    window->setResizable(resizable, false);
    // Owned by the window it was opened over, so the desktop keeps it above that window and offers no
    // separate minimising of it. Opened while a dialog of another window waits for its answer (from a
    // button of that dialog), it is that dialog's: owned by the main window too, the desktop could stack
    // the waiting dialog over it.
    if (componentToCentreAround != nullptr) {
        Component* owner = componentToCentreAround->getTopLevelComponent();
        if (owner->isCurrentlyBlockedByAnotherModalComponent())
            if (Component* modal = ModalComponentManager::getInstance().findTopModalFor(owner))
                owner = modal->getTopLevelComponent();
        window->setOwnerComponent(owner);
    }
    window->setVisible(true);
    window->enterModalState(true, modalCallback, true);
    return window;
}

bool DialogWindow::keyPressed(const KeyPress& key)
{
    if (escapeKeyTriggersCloseButton && key.getKeyCode() == KeyPress::escapeKey) {
        closeButtonPressed();
        return true;
    }
    return false;
}

void DialogWindow::closeButtonPressed() { exitModalState(0); }

} // namespace pelorin
