/*
 * Shows a PopupMenu as a desktop window and turns mouse and keyboard input into a chosen id.
 * show() finds an owner, creates the root window and makes it modal; a parent then creates and
 * owns at most one open sub-menu, forming a chain. The root takes the keys for the whole chain,
 * and any ending goes through dismissMenu(), which closes from the root and reports once. Rows are
 * laid out in unscaled units, while window bounds and targets are in screen pixels. One timer
 * serves both auto-scrolling and the delay before leaving an open sub-menu.
 */
#include "pelorin/widgets/PopupMenuWindow.h"

#include "pelorin/widgets/WidgetsLookAndFeel.h"

#include "pelorin/core/Time.h"
#include "pelorin/gui/ComponentPeer.h"
#include "pelorin/gui/LookAndFeel.h"
#include "pelorin/gui/ModalComponentManager.h"
#include "pelorin/gui/NativeDesktop.h"

#include <algorithm>
#include <cmath>

namespace pelorin {

namespace {

// Only show() adds to this list, so it holds root windows; sub-menus are reached through their
// parents.
std::vector<PopupMenuWindow*>& activeWindows()
{
    static std::vector<PopupMenuWindow*> windows;
    return windows;
}

// Harmless for a window that is not listed, so both dismissMenu() and the destructor can call it.
void forget(PopupMenuWindow* w)
{
    auto& list = activeWindows();
    list.erase(std::remove(list.begin(), list.end(), w), list.end());
}

int rightOf(const Rectangle<int>& r) { return r.x + r.width; }
int bottomOf(const Rectangle<int>& r) { return r.y + r.height; }

int itemHeightOf(const PopupMenu::Options& o)
{
    return o.standardItemHeight > 0 ? o.standardItemHeight : PopupMenuWindow::defaultItemHeight;
}

// Inside or on the triangle (a, b, c).
bool triangleContains(Point<float> a, Point<float> b, Point<float> c, Point<float> p)
{
    const auto cross = [](Point<float> o, Point<float> u, Point<float> v) {
        return (u.x - o.x) * (v.y - o.y) - (u.y - o.y) * (v.x - o.x);
    };
    const float d1 = cross(a, b, p), d2 = cross(b, c, p), d3 = cross(c, a, p);
    const bool hasNegative = d1 < 0 || d2 < 0 || d3 < 0;
    const bool hasPositive = d1 > 0 || d2 > 0 || d3 > 0;
    // Accepts corners in either winding order. For (0, 0), (10, -5), (10, 5) the point (5, 0)
    // gives 25, 50, 25 and is inside; (-5, 0) gives mixed signs and is outside. A zero means the
    // point lies on an edge line and does not exclude it.
    return !(hasNegative && hasPositive);
}

} // namespace

const std::vector<PopupMenuWindow*>& PopupMenuWindow::getActiveWindows() { return activeWindows(); }

// Shared by the mouse, the keys and the painting, so a row that cannot be chosen is not drawn
// highlighted either. Items with a sub-menu count as selectable.
bool PopupMenuWindow::isSelectable(const PopupMenu::Item& item)
{
    return item.isEnabled && !item.isSeparator && !item.isSectionHeader;
}

PopupMenuWindow::PopupMenuWindow(const std::vector<PopupMenu::Item>& items, PopupMenuWindow* parent,
                                 const PopupMenu::Options& options, Component* owner, Rectangle<int> targetArea)
    : Component("PopupMenu"), items_(items), parentWindow_(parent), options_(options), ownerComponent_(owner)
{
    WidgetsLookAndFeel::installAsDefaultDrawing();
    // Sub-menus stay without the focus because the root's keyPressed() forwards to the deepest
    // open one.
    setWantsKeyboardFocus(parent == nullptr);

    Component* lookSource = parent != nullptr ? static_cast<Component*>(parent)
                            : options.targetComponent != nullptr ? options.targetComponent
                                                                 : owner;
    // Must come before the items are measured below, as their sizes come from the look-and-feel.
    if (lookSource != nullptr && &lookSource->getLookAndFeel() != &LookAndFeel::getDefaultLookAndFeel())
        setLookAndFeel(&lookSource->getLookAndFeel());

    scale_ = options_.scale > 0.0f ? options_.scale : PopupMenu::getDefaultScale();
    // The resolved scale is stored back because sub-menus are opened with a copy of these options.
    options_.scale = scale_;

    LookAndFeel& lf = getLookAndFeel();
    const int itemHeight = itemHeightOf(options_);
    const Font shortcutFont = lf.getPopupMenuFont();
    int width = std::max(leastMenuWidth, options_.minimumWidth);
    for (const PopupMenu::Item& item : items_) {
        int w = 0, h = itemHeight;
        lf.getIdealPopupMenuItemSize(item.text, item.isSeparator, itemHeight, w, h);
        if (!item.shortcutKeyDescription.empty())
            w += int(shortcutFont.getStringWidth(item.shortcutKeyDescription)) + shortcutGap;
        if (item.subMenu != nullptr)
            w += subMenuArrowWidth;
        width = std::max(width, w);
    }
    layoutItems(width);

    // Rounded up so that a fractional scale does not cut off the last pixel: width 101 at scale
    // 1.5 gives 152.
    const int W = int(std::ceil(float(width) * scale_));
    const int H = int(std::ceil(float(contentHeight_ + 2 * verticalMargin) * scale_));
    const Rectangle<int> S = getAvailableScreenArea(targetArea);
    const Rectangle<int>& T = targetArea;
    int x = 0, y = 0, visibleHeight = H;
    if (parent == nullptr) {
        const int below = bottomOf(S) - bottomOf(T), above = T.y - S.y;
        // A root menu opens below its target unless it does not fit there and there is more room
        // above. On a screen 1000 high, a target from 800 to 820 leaves 180 below and 800 above,
        // so a menu 300 high goes to y = 500.
        if (below < above && below < H) {
            y = std::max(T.y - H, S.y);
            visibleHeight = std::min(H, above);
        } else {
            y = bottomOf(T);
            visibleHeight = std::min(H, below);
        }
        x = T.x;
    } else {
        // A sub-menu prefers the right side of its row, overlapping the parent slightly, and flips
        // to the left when its right edge would leave the screen.
        x = rightOf(T) - subMenuOverlap + W <= rightOf(S) ? rightOf(T) - subMenuOverlap
                                                               : std::max(T.x - W + subMenuOverlap, S.x);
        // The first row is laid out verticalMargin below the window's top, so the window is raised
        // by as much to line that row up with the parent's.
        y = T.y - int(std::lround(float(verticalMargin) * scale_));
    }
    visibleHeight = std::max(0, std::min(visibleHeight, S.height));
    // Slides the window up rather than shortening it: 300 high at y = 850 on a screen ending at
    // 1000 moves to 700. Only a menu taller than the room it was given has to scroll.
    if (y + visibleHeight > bottomOf(S))
        y = std::max(S.y, bottomOf(S) - visibleHeight);
    if (x + W > rightOf(S))
        x = std::max(S.x, rightOf(S) - W);
    needsScrolling_ = visibleHeight < H;
    setBounds(x, y, W, visibleHeight);

    const ComponentPeer* ownerPeer = owner != nullptr ? owner->getPeer() : nullptr;
    const bool ownerHasView = ownerPeer != nullptr && ownerPeer->getNativeView() != nullptr;
    // A menu whose owner has no native view is opened without one as well.
    addToDesktop(ownerHasView ? styleFlags : styleFlags | ComponentPeer::windowHasNoView);
    if (ComponentPeer* peer = getPeer()) {
        peer->setOwnerComponent(owner);
        peer->setScreenPosition({float(x), float(y)});
        peer->setBackgroundColour(findColour(backgroundColourId));
    }
    if (parent != nullptr)
        setVisible(true);

    // Has to follow setBounds(), since the centring and the clamp read the window's height. A row
    // at 400 in a window 200 units high asks for offset 300. If several items share the id, the
    // last one wins, and 0 means no request.
    if (options_.itemThatMustBeVisible != 0) {
        for (std::size_t i = 0; i < items_.size(); ++i)
            if (items_[i].itemID == options_.itemThatMustBeVisible)
                highlightedIndex_ = int(i);
        if (highlightedIndex_ >= 0 && needsScrolling_)
            setScrollOffset(itemRects_[std::size_t(highlightedIndex_)].y - getHeightInUnits() / 2);
    }
}

PopupMenuWindow::~PopupMenuWindow()
{
    stopTimer();
    // The sub-menu is destroyed while this window is still whole, because it holds a pointer back
    // to its parent.
    activeSubMenu_.reset();
    forget(this);
}

void PopupMenuWindow::show(const PopupMenu& menu, const PopupMenu::Options& options, std::function<void(int)> callback)
{
    Component* owner = nullptr;
    Rectangle<int> target = options.targetArea;
    if (options.targetComponent != nullptr) {
        owner = options.targetComponent->getTopLevelComponent();
        // A target inside a menu window belongs to that menu's owner.
        if (const ComponentPeer* peer = owner->getPeer(); peer != nullptr && peer->getOwnerComponent() != nullptr)
            owner = peer->getOwnerComponent()->getTopLevelComponent();
        target = options.targetComponent->getScreenBounds();
    } else {
        const Point<int> centre {target.x + target.width / 2, target.y + target.height / 2};
        Component* fallback = nullptr;
        // Without a target component, the owner is the first non-temporary window, searched from
        // the last peer down, that contains the centre of the target area. If none does, the first
        // non-temporary one met is taken.
        for (int i = ComponentPeer::getNumPeers(); --i >= 0;) {
            const ComponentPeer* peer = ComponentPeer::getPeer(i);
            if (peer == nullptr || peer->isTemporary())
                continue;
            if (fallback == nullptr)
                fallback = &peer->getComponent();
            if (peer->getComponent().getScreenBounds().contains(centre)) {
                owner = &peer->getComponent();
                break;
            }
        }
        if (owner == nullptr)
            owner = fallback;
    }
    if (owner == nullptr || owner->getPeer() == nullptr) {
        // With no window to belong to, the menu is not opened and the caller gets 0 before show()
        // returns.
        if (callback)
            callback(0);
        return;
    }

    auto* window = new PopupMenuWindow(menu.getItems(), nullptr, options, owner, target);
    // The callback is stored and the window listed before it turns modal, so a dismissal from then
    // on finds both.
    window->resultCallback_ = std::move(callback);
    activeWindows().push_back(window);
    window->enterModalState(true, {}, true);
    ModalComponentManager::getInstance().setOwnerGoneCallback(window, [safe = SafePointer(window)](bool ownerDeleted) {
        auto* w = safe.as<PopupMenuWindow>();
        if (w == nullptr)
            return;
        // When the owner itself was deleted, the callback is dropped before dismissMenu() can pick
        // it up, so the caller hears nothing.
        if (ownerDeleted)
            w->resultCallback_ = nullptr;
        dismissMenu(w, 0);
    });
}

// Closes the whole chain whichever of its windows is passed in. A sub-menu passed here is
// destroyed on the way, so its methods must not use their members after the call.
void PopupMenuWindow::dismissMenu(PopupMenuWindow* window, int result)
{
    if (window == nullptr)
        return;
    PopupMenuWindow* root = window;
    while (root->parentWindow_ != nullptr)
        root = root->parentWindow_;
    // Taken out and cleared first, so a nested dismissal cannot report a second time.
    std::function<void(int)> callback = std::move(root->resultCallback_);
    root->resultCallback_ = nullptr;
    root->closeSubMenu();
    root->setVisible(false);
    forget(root);
    root->exitModalState(result);
    // Runs last, from a local copy: by now the menu is hidden and unlisted, and leaving the modal
    // state may have deleted the root, so the callback is free to open another menu.
    if (callback)
        callback(result);
}

// Converts pixels back to layout units: a window 300 high at scale 1.5 shows 200 units.
int PopupMenuWindow::getHeightInUnits() const { return int(std::lround(float(getHeight()) / scale_)); }

int PopupMenuWindow::maxScrollOffset() const
{
    return std::max(0, contentHeight_ - getHeightInUnits() + scrollEndSlack);
}

void PopupMenuWindow::setScrollOffset(int offset) { scrollOffset_ = std::clamp(offset, 0, maxScrollOffset()); }

void PopupMenuWindow::layoutItems(int width)
{
    LookAndFeel& lf = getLookAndFeel();
    const int itemHeight = itemHeightOf(options_);
    itemRects_.clear();
    itemRects_.reserve(items_.size());
    int y = verticalMargin;
    for (const PopupMenu::Item& item : items_) {
        int h = itemHeight;
        if (item.isSectionHeader) {
            // Headers take a fixed share of the item height instead of asking the look-and-feel.
            h = int(float(itemHeight) * sectionHeaderHeightFactor);
        } else {
            int ignoredWidth = 0;
            lf.getIdealPopupMenuItemSize(item.text, item.isSeparator, itemHeight, ignoredWidth, h);
        }
        itemRects_.push_back({0, y, width, h});
        y += h;
    }
    // Holds the rows alone; the constructor adds the two margins again when it sizes the window.
    contentHeight_ = y - verticalMargin;
}

// Takes a point in layout units and gives the row under it, or -1. Disabled rows and separators
// are returned too, so callers check isSelectable() themselves.
int PopupMenuWindow::itemIndexAt(Point<float> p) const
{
    const int h = getHeightInUnits();
    // In a scrolling menu the strips at the top and bottom belong to the arrows, so rows hidden
    // beneath them cannot be hit.
    if (needsScrolling_ && (p.y < float(scrollZoneHeight) || p.y > float(h - scrollZoneHeight)))
        return -1;
    // The rows are stacked without gaps, so the one whose top is the last at or above the point is
    // the only candidate.
    const float contentY = p.y + float(scrollOffset_ - rowShift());
    // With row tops at 4, 28 and 52, a point at 30 finds the row at 52 as the first one past it,
    // and the one before, index 1, is the candidate. A point above the first row has no candidate;
    // one below the last fails the check on the bottom.
    const auto after = std::upper_bound(itemRects_.begin(), itemRects_.end(), contentY,
                                        [](float v, const Rectangle<int>& r) { return v < float(r.y); });
    if (after == itemRects_.begin())
        return -1;
    const Rectangle<int>& r = *(after - 1);
    if (p.x >= float(r.x) && p.x < float(rightOf(r)) && contentY >= float(r.y) && contentY < float(bottomOf(r)))
        return int(after - 1 - itemRects_.begin());
    return -1;
}

void PopupMenuWindow::setHighlight(int index)
{
    if (index == highlightedIndex_)
        return;
    highlightedIndex_ = index;
    repaint();
}

void PopupMenuWindow::paint(Graphics& g)
{
    // From here on drawing is in layout units, the same ones that itemRects_ uses.
    if (scale_ != 1.0f)
        g.addTransform(AffineTransform(scale_, 0, 0, 0, scale_, 0));
    const int w = int(std::lround(float(getWidth()) / scale_));
    const int h = getHeightInUnits();
    LookAndFeel& lf = getLookAndFeel();
    lf.drawPopupMenuBackground(g, w, h);

    g.saveState();
    if (needsScrolling_)
        g.reduceClipRegion(Rectangle<int> {0, scrollZoneHeight, w, h - 2 * scrollZoneHeight});
    // The inverse of the mapping in itemIndexAt(). The two have to change together, or clicks
    // would land on other rows than those painted.
    const int shift = rowShift() - scrollOffset_;
    // Only the rows in view: the first whose bottom reaches the window, up to the first below it.
    auto it = std::upper_bound(itemRects_.begin(), itemRects_.end(), -shift,
                               [](int v, const Rectangle<int>& r) { return v < bottomOf(r); });
    // Takes back the row whose bottom just touches the top edge; the check in the loop drops it if
    // it lies further up.
    if (it != itemRects_.begin())
        --it;
    for (; it != itemRects_.end(); ++it) {
        const Rectangle<int> row {it->x, it->y + shift, it->width, it->height};
        if (row.y > h)
            break;
        if (bottomOf(row) < 0)
            continue;
        const std::size_t i = std::size_t(it - itemRects_.begin());
        const PopupMenu::Item& item = items_[i];
        if (item.isSectionHeader)
            lf.drawPopupMenuSectionHeader(g, row, item.text);
        else
            paintItem(g, item, row, int(i) == highlightedIndex_ && isSelectable(item));
    }
    g.restoreState();

    if (needsScrolling_) {
        if (scrollOffset_ > 0)
            lf.drawPopupMenuUpDownArrow(g, w, scrollZoneHeight, true);
        // The same limit as in maxScrollOffset(): the lower arrow disappears once the menu cannot
        // scroll further.
        if (scrollOffset_ < contentHeight_ - h + scrollEndSlack) {
            g.saveState();
            g.setOrigin({0.0f, float(h - scrollZoneHeight)});
            lf.drawPopupMenuUpDownArrow(g, w, scrollZoneHeight, false);
            g.restoreState();
        }
    }
}

void PopupMenuWindow::paintItem(Graphics& g, const PopupMenu::Item& item, Rectangle<int> row, bool highlighted)
{
    const bool hasIcon = item.image.isValid() && !item.isSeparator;
    // An icon takes the place of the tick mark, so a ticked item with an icon gets a frame around
    // it further down.
    getLookAndFeel().drawPopupMenuItem(g, row, item.isSeparator, item.isEnabled, highlighted,
                                       item.isTicked && !hasIcon, item.subMenu != nullptr, item.text,
                                       item.shortcutKeyDescription, item.colour);
    if (!hasIcon)
        return;
    // The icon keeps a little space within its row, at most 18 in a row 24 high, and its square
    // does not exceed the image's longer side, so small images are not enlarged.
    const int s = std::min({iconSizeLimit, row.height - 6, std::max(item.image.getWidth(), item.image.getHeight())});
    const float cx = float(row.x + iconCentreX), cy = float(row.y + 1 + (row.height - 2) / 2);
    const Rectangle<float> square {cx - float(s) / 2.0f, cy - float(s) / 2.0f, float(s), float(s)};
    g.saveState();
    g.setOpacity(item.isEnabled ? 1.0f : disabledIconOpacity);
    g.drawImageWithin(item.image, square, centredImagePlacement, false);
    g.restoreState();
    if (item.isTicked) {
        g.setColour(findColour(textColourId));
        g.drawRoundedRectangle({square.x - 2.0f, square.y - 2.0f, square.width + 4.0f, square.height + 4.0f}, 3.0f,
                               1.5f);
    }
}

// Highlights the row under the mouse and opens or closes sub-menus to match. While a sub-menu is
// open, moving to another row may be held back, so that a diagonal path towards the sub-menu does
// not close it.
void PopupMenuWindow::mouseMove(const MouseEvent& e)
{
    const Point<float> p {e.position.x / scale_, e.position.y / scale_};
    const double now = Time::highResolutionMs();
    if (needsScrolling_) {
        const int h = getHeightInUnits();
        autoScrollDirection_ = p.y < float(scrollZoneHeight) ? -1 : p.y > float(h - scrollZoneHeight) ? 1 : 0;
        if (autoScrollDirection_ != 0 && !isTimerRunning())
            startTimer(autoScrollIntervalMs);
    }
    // Kept in screen coordinates, as the sub-menu it is compared with is a separate window.
    const Point<float> previous = lastMousePosition_;
    const bool hadPrevious = hasLastMousePosition_;
    lastMousePosition_ = e.getScreenPosition();
    hasLastMousePosition_ = true;
    const int i = itemIndexAt(p);

    if (activeSubMenu_ != nullptr && i != subMenuIndex_) {
        const bool defer = i == -1 || (hadPrevious && isMovingTowardsSubMenu(previous, lastMousePosition_));
        if (defer) {
            // The wait restarts only when the target row changes, so small movements within one
            // row do not prolong it.
            if (!(hasPendingItem_ && pendingItemIndex_ == i))
                pendingSince_ = now;
            pendingItemIndex_ = i;
            hasPendingItem_ = true;
            if (!isTimerRunning())
                startTimer(autoScrollIntervalMs);
            // Off the rows, the open sub-menu stays as it is. Over another row, the switch happens
            // once the delay has passed, even if the mouse still heads for the sub-menu.
            if (i == -1 || now - pendingSince_ < subMenuDelayMs)
                return;
        }
    }
    commitPendingItem(i);
}

void PopupMenuWindow::clearPending()
{
    hasPendingItem_ = false;
    pendingItemIndex_ = -1;
}

void PopupMenuWindow::commitPendingItem(int index)
{
    clearPending();
    // Reaching a row here means the mouse has arrived in the sub-menu. Without this, the parent's
    // waiting row would be committed by its timer and close this window.
    if (parentWindow_ != nullptr)
        parentWindow_->clearPending();
    setHighlight(index);
    const bool opensSubMenu = index >= 0 && index < int(items_.size()) && isSelectable(items_[std::size_t(index)])
                              && items_[std::size_t(index)].subMenu != nullptr;
    if (opensSubMenu) {
        // Hovering again over the row whose sub-menu is open leaves that sub-menu alone instead of
        // rebuilding it.
        if (activeSubMenu_ == nullptr || subMenuIndex_ != index)
            openSubMenu(index);
    } else if (activeSubMenu_ != nullptr && subMenuIndex_ != index) {
        closeSubMenu();
    }
}

bool PopupMenuWindow::isMovingTowardsSubMenu(Point<float> oldScreenPos, Point<float> newScreenPos) const
{
    if (activeSubMenu_ == nullptr)
        return false;
    const Rectangle<int> sub = activeSubMenu_->getScreenBounds();
    const Rectangle<int> self = getScreenBounds();
    const bool subIsRight = float(sub.x) + float(sub.width) / 2.0f > float(self.x) + float(self.width) / 2.0f;
    const float edge = float(subIsRight ? sub.x : rightOf(sub));
    // The triangle runs from the old mouse position to the sub-menu's near edge. From (100, 100)
    // towards a sub-menu at x = 200 spanning y = 80 to 280, a move to (120, 110) lies inside,
    // while going straight down to (100, 130) falls outside.
    return triangleContains(oldScreenPos, {edge, float(sub.y - verticalMargin)},
                            {edge, float(bottomOf(sub) + verticalMargin)}, newScreenPos);
}

void PopupMenuWindow::timerCallback()
{
    if (hasPendingItem_ && Time::highResolutionMs() - pendingSince_ >= subMenuDelayMs) {
        // A wait that ends off the rows is just forgotten, which leaves the sub-menu open.
        if (pendingItemIndex_ == -1)
            clearPending();
        else
            commitPendingItem(pendingItemIndex_);
    }
    if (autoScrollDirection_ != 0 && needsScrolling_) {
        setScrollOffset(scrollOffset_ + autoScrollStep * autoScrollDirection_);
        repaint();
    } else if (!hasPendingItem_) {
        // Stops only when neither scrolling nor a waiting row needs another tick.
        stopTimer();
    }
}

void PopupMenuWindow::mouseExit(const MouseEvent&)
{
    autoScrollDirection_ = 0;
    // The highlight stays while a sub-menu is open, so the row it belongs to remains marked as the
    // mouse crosses over.
    if (activeSubMenu_ == nullptr && highlightedIndex_ >= 0)
        setHighlight(-1);
}

void PopupMenuWindow::mouseWheelMove(const MouseEvent&, const MouseWheelDetails& wheel)
{
    if (!needsScrolling_)
        return;
    setScrollOffset(scrollOffset_ - int(wheel.deltaY * wheelStep));
    // The row that the sub-menu was placed against has just moved, so the sub-menu is closed.
    closeSubMenu();
    repaint();
}

void PopupMenuWindow::mouseUp(const MouseEvent& e)
{
    const int i = itemIndexAt({e.position.x / scale_, e.position.y / scale_});
    // A release on a separator, a header or a disabled row leaves the menu open.
    if (i >= 0 && isSelectable(items_[std::size_t(i)]))
        triggerItem(i);
}

bool PopupMenuWindow::triggerItem(int index)
{
    if (index < 0 || index >= int(items_.size()) || !isSelectable(items_[std::size_t(index)]))
        return false;
    const PopupMenu::Item& item = items_[std::size_t(index)];
    if (item.subMenu == nullptr) {
        // The menu is closed (and may be deleted) before the action runs.
        const std::function<void()> action = item.action;
        dismissMenu(this, item.itemID);
        if (action)
            action();
        return true;
    }
    openSubMenu(index);
    // Nothing is highlighted in a new sub-menu, so one step down lands on its first selectable
    // item.
    if (activeSubMenu_ != nullptr)
        activeSubMenu_->moveHighlight(1);
    return true;
}

void PopupMenuWindow::openSubMenu(int index)
{
    closeSubMenu();
    const PopupMenu::Item& item = items_[std::size_t(index)];
    if (item.subMenu == nullptr)
        return;
    const Rectangle<int> r = itemRects_[std::size_t(index)];
    const Rectangle<int> screen = getScreenBounds();
    const int top = r.y - scrollOffset_ + rowShift();
    // The row's rectangle in screen pixels becomes the sub-menu's target: at scale 1.5, a row 40
    // units down starts 60 pixels below this window's top.
    const Rectangle<int> row {screen.x + int(std::lround(float(r.x) * scale_)),
                              screen.y + int(std::lround(float(top) * scale_)),
                              int(std::lround(float(r.width) * scale_)), int(std::lround(float(r.height) * scale_))};
    PopupMenu::Options o = options_;
    // The minimum width and the item to reveal were meant for the root menu alone.
    o.minimumWidth = 0;
    o.itemThatMustBeVisible = 0;
    activeSubMenu_.reset(new PopupMenuWindow(item.subMenu->getItems(), this, o, ownerComponent_, row));
    // Set after the old sub-menu was closed, since closeSubMenu() resets the index to -1.
    subMenuIndex_ = index;
}

void PopupMenuWindow::closeSubMenu()
{
    activeSubMenu_.reset();
    subMenuIndex_ = -1;
}

void PopupMenuWindow::moveHighlight(int delta)
{
    const int n = int(items_.size());
    if (n == 0)
        return;
    // With nothing highlighted, Up starts past the end so that it lands on the last item, not the one
    // before it.
    int i = highlightedIndex_ < 0 && delta < 0 ? n : highlightedIndex_;
    int found = -1;
    // Wraps around and skips rows that cannot be chosen. Among five items, Up from index 0 goes to
    // (0 - 1 + 5) % 5 = 4. At most n steps are made, so a menu with nothing selectable ends the
    // search and keeps its highlight.
    for (int step = 0; step < n; ++step) {
        i = (i + delta + n) % n;
        if (i < 0)
            i = n - 1;
        if (isSelectable(items_[std::size_t(i)])) {
            found = i;
            break;
        }
    }
    if (found < 0)
        return;
    setHighlight(found);
    if (!needsScrolling_)
        return;
    const Rectangle<int>& r = itemRects_[std::size_t(found)];
    const int h = getHeightInUnits();
    const int earlierOffset = scrollOffset_;
    int offset = scrollOffset_;
    if (r.y < offset)
        offset = r.y;
    const int bottom = r.y - earlierOffset + scrollZoneHeight + r.height;
    // Scrolls just far enough to bring the row clear of the lower arrow. If the strips were 20
    // high in a window of 200, a row at 190 with height 24 would end at 234, 54 past the limit of
    // 180, so the offset grows by 54.
    if (bottom > h - scrollZoneHeight)
        offset += bottom - (h - scrollZoneHeight);
    setScrollOffset(offset);
    repaint();
}

bool PopupMenuWindow::keyPressed(const KeyPress& key)
{
    PopupMenuWindow* w = this;
    // Keys act on the deepest open sub-menu, although the root receives them.
    while (w->activeSubMenu_ != nullptr)
        w = w->activeSubMenu_.get();
    const int code = key.getKeyCode();
    if (code == KeyPress::spaceKey || code == KeyPress::returnKey) {
        if (w->highlightedIndex_ >= 0)
            w->triggerItem(w->highlightedIndex_);
    } else if (code == KeyPress::escapeKey) {
        if (w->parentWindow_ != nullptr)
            w->parentWindow_->closeSubMenu();
        else
            dismissMenu(w, 0);
    } else if (code == KeyPress::leftKey) {
        if (w->parentWindow_ != nullptr)
            w->parentWindow_->closeSubMenu();
    } else if (code == KeyPress::rightKey) {
        const int i = w->highlightedIndex_;
        if (i >= 0 && isSelectable(w->items_[std::size_t(i)]) && w->items_[std::size_t(i)].subMenu != nullptr)
            w->triggerItem(i);
    } else if (code == KeyPress::upKey) {
        w->moveHighlight(-1);
    } else if (code == KeyPress::downKey) {
        w->moveHighlight(1);
    }
    // Keys without a meaning here are consumed too, so they do not travel on while the menu is
    // open.
    return true;
}

// Sub-menus are desktop windows of their own, not children of the modal root, so the chain below
// it has to be let through explicitly, including components inside those windows.
bool PopupMenuWindow::canModalEventBeSentToComponent(const Component* target)
{
    for (PopupMenuWindow* w = activeSubMenu_.get(); w != nullptr; w = w->activeSubMenu_.get())
        if (target == w || w->isParentOf(target))
            return true;
    return false;
}

// Input outside the menu closes the whole chain and reports 0, as for a cancelled menu.
void PopupMenuWindow::inputAttemptWhenModal() { dismissMenu(this, 0); }

Rectangle<int> PopupMenuWindow::getAvailableScreenArea(Rectangle<int> target) const
{
    const ComponentPeer* peer = ownerComponent_ != nullptr ? ownerComponent_->getPeer() : nullptr;
    if (peer != nullptr && peer->getNativeView() != nullptr)
        if (const Display* d = NativeDesktop::getInstance().findDisplayForArea(target))
            return d->userArea;
    // Without a native view or a matching display, the owner's own area is the limit, so the menu
    // stays within the window it belongs to.
    return ownerComponent_ != nullptr ? ownerComponent_->getScreenBounds() : target;
}

} // namespace pelorin
