/*
 * Builds the item list of a menu and hands it to PopupMenuWindow, which does the showing and the
 * closing. The add methods append in call order, and that order is the one shown.
 */
#include "pelorin/widgets/PopupMenu.h"

#include "pelorin/gui/ModalComponentManager.h"
#include "pelorin/widgets/PopupMenuWindow.h"

#include <cmath>

namespace pelorin {

PopupMenu::Options PopupMenu::Options::withMousePosition() const
{
    Options o = *this;
    const Point<float> m = MouseTracker::getInstance().lastScreenPosition;
    o.targetComponent = nullptr;
    // Flooring keeps positions left of or above the origin on their own pixel: -0.5 becomes -1,
    // where a plain cast would give 0.
    o.targetArea = {int(std::floor(m.x)), int(std::floor(m.y)), 1, 1};
    return o;
}

void PopupMenu::addItem(std::string text, std::function<void()> action)
{
    addItem(std::move(text), true, false, std::move(action));
}

void PopupMenu::addItem(std::string text, bool enabled, bool ticked, std::function<void()> action)
{
    Item item;
    item.text = std::move(text);
    item.action = std::move(action);
    item.isEnabled = enabled;
    item.isTicked = ticked;
    items_.push_back(std::move(item));
}

void PopupMenu::addItemWithId(int itemId, std::string text, bool enabled, bool ticked)
{
    Item item;
    item.text = std::move(text);
    item.itemID = itemId;
    item.isEnabled = enabled;
    item.isTicked = ticked;
    items_.push_back(std::move(item));
}

void PopupMenu::addSubMenu(std::string text, PopupMenu subMenu, bool enabled, bool ticked, int itemId)
{
    Item item;
    item.text = std::move(text);
    item.itemID = itemId;
    // The sub-menu is moved into shared storage, so later changes to the caller's own object do
    // not reach it.
    item.subMenu = std::make_shared<PopupMenu>(std::move(subMenu));
    item.isEnabled = enabled;
    item.isTicked = ticked;
    items_.push_back(std::move(item));
}

void PopupMenu::addSeparator()
{
    // Lets callers add separators between optional groups without checking whether a group was
    // empty. One added last stays in the list.
    if (items_.empty() || items_.back().isSeparator)
        return;
    Item item;
    item.isSeparator = true;
    items_.push_back(std::move(item));
}

void PopupMenu::addSectionHeader(std::string text)
{
    Item item;
    item.text = std::move(text);
    item.isSectionHeader = true;
    items_.push_back(std::move(item));
}

void PopupMenu::showMenuAsync(const Options& options, std::function<void(int)> callback) const
{
    PopupMenuWindow::show(*this, options, std::move(callback));
}

bool PopupMenu::dismissAllActiveMenus()
{
    const std::vector<PopupMenuWindow*> open = PopupMenuWindow::getActiveWindows();
    // A result callback may close or delete other menus of the list.
    std::vector<Component::SafePointer> safe(open.begin(), open.end());
    // Each pointer is looked up again just before use, so a menu deleted by an earlier dismissal
    // is passed over. The result still reflects what was open at the start.
    for (const auto& w : safe)
        if (auto* window = w.as<PopupMenuWindow>())
            PopupMenuWindow::dismissMenu(window, 0);
    return !open.empty();
}

} // namespace pelorin
