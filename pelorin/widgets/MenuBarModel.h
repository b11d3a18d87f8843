#pragma once

#include "pelorin/core/AsyncUpdater.h"
#include "pelorin/widgets/PopupMenu.h"

#include <string>
#include <vector>

namespace pelorin {

// How a menu bar learns its top-level names and the menu of each, with a coalesced asynchronous
// notification when they change.
class MenuBarModel : private AsyncUpdater {
public:
    class Listener {
    public:
        virtual ~Listener() = default;
        virtual void menuBarItemsChanged(MenuBarModel* model) = 0;
    };

    MenuBarModel() = default;
    ~MenuBarModel() override;

    virtual std::vector<std::string> getMenuBarNames() = 0;
    virtual PopupMenu getMenuForIndex(int topLevelIndex, const std::string& menuName) = 0;
    virtual void menuItemSelected(int /*itemId*/, int /*topLevelIndex*/) {}
    virtual void menuBarActivated(bool /*isActive*/) {}

    // Tells the listeners later, once however many calls come before.
    void menuItemsChanged() { triggerAsyncUpdate(); }

    void addListener(Listener* l);
    // Safe during a pass: no listener is skipped or called twice.
    void removeListener(Listener* l);

private:
    void handleAsyncUpdate() override;

    std::vector<Listener*> listeners_;
    std::vector<std::size_t*> activeIterations_;
};

} // namespace pelorin
