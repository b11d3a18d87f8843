#pragma once

#include "pelorin/core/Timer.h"
#include "pelorin/gui/Component.h"
#include "pelorin/widgets/PopupMenu.h"

#include <functional>
#include <memory>
#include <vector>

namespace pelorin {

// The desktop window a menu opens in. The root window is modal and gives exactly one result; each
// open submenu has a window of its own, owned by the window whose item opened it. Items are laid out
// in menu units that the scale turns into pixels. Message thread only.
class PopupMenuWindow : public Component, public Timer {
public:
    static constexpr int defaultItemHeight = 24;
    static constexpr int leastMenuWidth = 80;
    static constexpr float sectionHeaderHeightFactor = 0.9f;
    static constexpr int verticalMargin = 4;       // above the first and below the last item
    static constexpr int shortcutGap = 24;         // added to a shortcut text's width
    static constexpr int subMenuArrowWidth = 20;
    static constexpr int scrollZoneHeight = 14;    // each arrow zone, only while scrolling
    // Room kept below the content when scrolled to the end: both margins, both zones.
    static constexpr int scrollEndSlack = 2 * verticalMargin + 2 * scrollZoneHeight;
    static constexpr int autoScrollStep = 8, autoScrollIntervalMs = 30;
    static constexpr float wheelStep = 40.0f;
    static constexpr double subMenuDelayMs = 250.0;
    static constexpr int subMenuOverlap = 2;       // pixels
    static constexpr int iconSizeLimit = 18, iconCentreX = 16;
    static constexpr float disabledIconOpacity = 0.4f;
    static constexpr int styleFlags = 0x102;
    static constexpr int backgroundColourId = 0x1000700;
    static constexpr int textColourId = 0x1000600;
    static constexpr int centredImagePlacement = 36;

    // Opens the root window. The callback gets the chosen item's id, or 0 when the menu is dismissed
    // or cannot be shown; it is not called when the owner component is deleted meanwhile.
    static void show(const PopupMenu& menu, const PopupMenu::Options& options, std::function<void(int)> callback);
    // Closes the whole menu the window belongs to and reports the result; a second call reports nothing.
    static void dismissMenu(PopupMenuWindow* window, int result);
    // The open root windows, oldest first.
    static const std::vector<PopupMenuWindow*>& getActiveWindows();

    ~PopupMenuWindow() override;

    const std::vector<PopupMenu::Item>& getItems() const { return items_; }
    const PopupMenu::Options& getOptions() const { return options_; }
    const std::vector<Rectangle<int>>& getItemRects() const { return itemRects_; }
    Component* getOwnerComponent() const { return ownerComponent_; }
    PopupMenuWindow* getParentWindow() const { return parentWindow_; }
    PopupMenuWindow* getActiveSubMenu() const { return activeSubMenu_.get(); }
    int getSubMenuIndex() const { return subMenuIndex_; }
    int getHighlightedIndex() const { return highlightedIndex_; }
    int getScrollOffset() const { return scrollOffset_; }
    int getContentHeight() const { return contentHeight_; }
    float getScale() const { return scale_; }
    bool isScrolling() const { return needsScrolling_; }
    // The window's height in menu units.
    int getHeightInUnits() const;

    // The item under a point in menu units, or -1.
    int itemIndexAt(Point<float> p) const;
    // Chooses the item (a submenu item opens and enters its submenu); false when it is not selectable.
    bool triggerItem(int index);
    void moveHighlight(int delta);
    bool isMovingTowardsSubMenu(Point<float> oldScreenPos, Point<float> newScreenPos) const;

    void paint(Graphics& g) override;
    void mouseMove(const MouseEvent& e) override;
    void mouseDrag(const MouseEvent& e) override { mouseMove(e); }
    void mouseExit(const MouseEvent& e) override;
    void mouseUp(const MouseEvent& e) override;
    void mouseWheelMove(const MouseEvent& e, const MouseWheelDetails& wheel) override;
    bool keyPressed(const KeyPress& key) override;
    bool canModalEventBeSentToComponent(const Component* target) override;
    void inputAttemptWhenModal() override;
    void timerCallback() override;

private:
    PopupMenuWindow(const std::vector<PopupMenu::Item>& items, PopupMenuWindow* parent,
                    const PopupMenu::Options& options, Component* owner, Rectangle<int> targetArea);

    static bool isSelectable(const PopupMenu::Item& item);
    void layoutItems(int width);
    int rowShift() const { return needsScrolling_ ? scrollZoneHeight : 0; }
    int maxScrollOffset() const;
    void setScrollOffset(int offset);
    void setHighlight(int index);
    void openSubMenu(int index);
    void closeSubMenu();
    void commitPendingItem(int index);
    void clearPending();
    Rectangle<int> getAvailableScreenArea(Rectangle<int> target) const;
    void paintItem(Graphics& g, const PopupMenu::Item& item, Rectangle<int> row, bool highlighted);

    std::vector<PopupMenu::Item> items_;
    PopupMenuWindow* parentWindow_ = nullptr;
    PopupMenu::Options options_;
    Component* ownerComponent_ = nullptr;
    std::vector<Rectangle<int>> itemRects_;
    int contentHeight_ = 0;
    int scrollOffset_ = 0;
    int highlightedIndex_ = -1;
    float scale_ = 1.0f;
    bool needsScrolling_ = false;
    std::unique_ptr<PopupMenuWindow> activeSubMenu_;
    int subMenuIndex_ = -1;
    std::function<void(int)> resultCallback_;
    int autoScrollDirection_ = 0;
    Point<float> lastMousePosition_;
    bool hasLastMousePosition_ = false;
    int pendingItemIndex_ = -1;
    bool hasPendingItem_ = false;
    double pendingSince_ = 0.0;
};

} // namespace pelorin
