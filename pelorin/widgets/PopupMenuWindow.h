#pragma once

#include "pelorin/gui/Component.h"
#include "pelorin/widgets/PopupMenu.h"

#include <functional>
#include <memory>
#include <vector>

namespace pelorin {

// The window a menu opens in: modal, owned by the component that opened it, listed among the active
// menus, and giving exactly one result. Placement and the choosing itself are kept to what the
// widgets need; drawing and keyboard navigation come with the look-and-feel's menu pictures.
class PopupMenuWindow : public Component {
public:
    static constexpr int defaultItemHeight = 24;
    static constexpr int minimumMenuWidth = 100;
    static constexpr int tipStyleFlags = 0x02; // temporary

    static void show(const PopupMenu& menu, const PopupMenu::Options& options, std::function<void(int)> callback);
    // The open menu windows, oldest first.
    static const std::vector<PopupMenuWindow*>& getActiveWindows();

    ~PopupMenuWindow() override;

    const PopupMenu& getMenu() const { return menu_; }
    const PopupMenu::Options& getOptions() const { return options_; }
    int getHighlightedItemId() const { return highlightedId_; }
    // Chooses the item at that index: runs its action and dismisses with its id. Disabled items,
    // separators and headers are not chosen.
    bool chooseItem(int index);
    // Ends the menu with the result; a second call does nothing.
    void dismiss(int result);
    bool isDismissed() const { return dismissed_; }

    void inputAttemptWhenModal() override { dismiss(0); }

private:
    PopupMenuWindow(const PopupMenu& menu, const PopupMenu::Options& options);

    PopupMenu menu_;
    PopupMenu::Options options_;
    std::shared_ptr<std::function<void(int)>> callback_;
    int highlightedId_ = 0;
    bool dismissed_ = false;
};

} // namespace pelorin
