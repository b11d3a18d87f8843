#include "pelorin/widgets/PopupMenuWindow.h"

#include "pelorin/gui/ComponentPeer.h"
#include "pelorin/gui/LookAndFeel.h"
#include "pelorin/gui/ModalComponentManager.h"

#include <algorithm>

namespace pelorin {

namespace {
std::vector<PopupMenuWindow*>& activeWindows()
{
    static std::vector<PopupMenuWindow*> windows;
    return windows;
}
} // namespace

const std::vector<PopupMenuWindow*>& PopupMenuWindow::getActiveWindows() { return activeWindows(); }

PopupMenuWindow::PopupMenuWindow(const PopupMenu& menu, const PopupMenu::Options& options)
    : Component("menu"), menu_(menu), options_(options)
{
    highlightedId_ = options.itemThatMustBeVisible;
    if (options.targetComponent != nullptr
        && &options.targetComponent->getLookAndFeel() != &LookAndFeel::getDefaultLookAndFeel())
        setLookAndFeel(&options.targetComponent->getLookAndFeel());
}

PopupMenuWindow::~PopupMenuWindow()
{
    auto& list = activeWindows();
    list.erase(std::remove(list.begin(), list.end(), this), list.end());
}

void PopupMenuWindow::show(const PopupMenu& menu, const PopupMenu::Options& options, std::function<void(int)> callback)
{
    auto* window = new PopupMenuWindow(menu, options);
    window->callback_ = std::make_shared<std::function<void(int)>>(std::move(callback));

    const int itemHeight = options.standardItemHeight > 0 ? options.standardItemHeight : defaultItemHeight;
    const Rectangle<int> target = options.targetComponent != nullptr ? options.targetComponent->getScreenBounds()
                                                                     : options.targetArea;
    const int width = std::max({minimumMenuWidth, options.minimumWidth, target.width});
    window->setBounds(target.x, target.y + target.height, width, std::max(1, menu.getNumItems()) * itemHeight);

    int flags = tipStyleFlags;
    if (options.targetComponent != nullptr)
        if (const ComponentPeer* peer = options.targetComponent->getTopLevelComponent()->getPeer())
            flags |= peer->getStyleFlags() & ComponentPeer::windowHasNoView;
    window->setVisible(true);
    window->addToDesktop(flags);
    if (ComponentPeer* peer = window->getPeer())
        peer->setOwnerComponent(options.targetComponent);
    activeWindows().push_back(window);

    const std::shared_ptr<std::function<void(int)>> result = window->callback_;
    window->enterModalState(
        true,
        [result](int r) {
            if (*result)
                (*result)(r);
        },
        true);
    // When the opener's window goes, its menu goes too; a deleted owner takes the result with it.
    ModalComponentManager::getInstance().setOwnerGoneCallback(window, [safe = SafePointer(window), result](bool gone) {
        if (gone)
            *result = nullptr;
        if (auto* w = safe.as<PopupMenuWindow>())
            w->dismiss(0);
    });
}

bool PopupMenuWindow::chooseItem(int index)
{
    if (index < 0 || index >= menu_.getNumItems())
        return false;
    const PopupMenu::Item& item = menu_.getItems()[std::size_t(index)];
    if (!item.isEnabled || item.isSeparator || item.isSectionHeader)
        return false;
    const int id = item.itemID;
    const std::function<void()> action = item.action;
    SafePointer self(this);
    dismiss(id);
    if (action)
        action();
    return true;
}

void PopupMenuWindow::dismiss(int result)
{
    if (dismissed_)
        return;
    dismissed_ = true;
    auto& list = activeWindows();
    list.erase(std::remove(list.begin(), list.end(), this), list.end());
    setVisible(false);
    exitModalState(result);
}

} // namespace pelorin
