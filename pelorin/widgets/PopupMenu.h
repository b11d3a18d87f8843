#pragma once

#include "pelorin/graphics/Colour.h"
#include "pelorin/graphics/Image.h"
#include "pelorin/graphics/Rectangle.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace pelorin {

class Component;

// The menu model: item records built on the fly and handed to showMenuAsync, which opens a menu
// window and later calls back with the chosen id. A value; copies share their sub-menus.
class PopupMenu {
public:
    struct Item {
        std::string text;
        int itemID = 0;
        std::function<void()> action;
        std::shared_ptr<PopupMenu> subMenu;
        std::string shortcutKeyDescription;
        Colour colour {0}; // used for the text only when its alpha is not 0
        Image image;
        bool isEnabled = true;
        bool isTicked = false;
        bool isSeparator = false;
        bool isSectionHeader = false;
    };

    struct Options {
        Component* targetComponent = nullptr;
        Rectangle<int> targetArea;
        int minimumWidth = 0;
        int standardItemHeight = 0; // 24 when not positive
        int itemThatMustBeVisible = 0;
        float scale = 0.0f; // the default scale when not positive

        // No target; a 1 × 1 area at the mouse's last screen position, floored.
        Options withMousePosition() const;
    };

    void addItem(std::string text, std::function<void()> action);
    void addItem(std::string text, bool enabled, bool ticked, std::function<void()> action);
    void addItemWithId(int itemId, std::string text, bool enabled = true, bool ticked = false);
    void addSubMenu(std::string text, PopupMenu subMenu, bool enabled = true, bool ticked = false, int itemId = 0);
    // Not at the start, and never two in a row.
    void addSeparator();
    void addSectionHeader(std::string text);

    const std::vector<Item>& getItems() const { return items_; }
    std::vector<Item>& getItems() { return items_; }
    int getNumItems() const { return int(items_.size()); }

    // Returns at once; the callback later gets the chosen item's id, or 0 when dismissed.
    void showMenuAsync(const Options& options, std::function<void(int)> callback) const;
    // Dismisses every open menu with 0; whether any was open.
    static bool dismissAllActiveMenus();
    static float getDefaultScale() { return 1.0f; }

private:
    std::vector<Item> items_;
};

} // namespace pelorin
