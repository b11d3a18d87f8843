/*
 * Holds the display list and the application icon, and passes changes on to listeners and to the
 * icon applier. The lookups return pointers into the stored list, so they must not be kept across
 * a later setDisplays.
 */
#include "pelorin/gui/NativeDesktop.h"

namespace pelorin {

NativeDesktop& NativeDesktop::getInstance()
{
    static NativeDesktop desktop;
    return desktop;
}

void NativeDesktop::setDisplays(std::vector<Display> displays)
{
    displays_ = std::move(displays);
    // Through a copy: a listener may remove itself, or another one, while it is called.
    const auto listeners = displaysListeners_;
    // The lookup by handle skips a listener removed by an earlier one in this round; one added
    // meanwhile waits for the next change.
    for (const auto& [handle, listener] : listeners)
        if (displaysListeners_.count(handle) != 0)
            listener();
}

int NativeDesktop::addDisplaysListener(std::function<void()> listener)
{
    // Handles start at 1 and are not reused on removal, so 0 can stand for no listener.
    displaysListeners_[++lastListenerHandle_] = std::move(listener);
    return lastListenerHandle_;
}

void NativeDesktop::removeDisplaysListener(int handle) { displaysListeners_.erase(handle); }

void NativeDesktop::setAppIcon(const Image& icon)
{
    if (!icon.isValid())
        return;
    // Stored even when no applier is set yet.
    appIcon_ = icon;
    if (iconApplier_)
        iconApplier_(appIcon_);
}

const Display* NativeDesktop::findDisplayAt(Point<int> p) const
{
    for (const Display& d : displays_)
        if (d.totalArea.contains(p))
            return &d;
    return findMainDisplay();
}

const Display* NativeDesktop::findMainDisplay() const
{
    for (const Display& d : displays_)
        if (d.isMain)
            return &d;
    return displays_.empty() ? nullptr : &displays_.front();
}

const Display* NativeDesktop::findDisplayForArea(Rectangle<int> area) const
{
    const Display* best = nullptr;
    long long bestOverlap = 0;
    for (const Display& d : displays_) {
        const Rectangle<int> overlap = d.totalArea.getIntersection(area);
        // Widened before multiplying, as 70000 by 40000 already exceeds a 32-bit int.
        const long long size = overlap.isEmpty() ? 0 : (long long)overlap.width * overlap.height;
        // Strictly greater, so on a tie the earlier display wins, and an area touching none falls
        // through to the main one.
        if (size > bestOverlap) {
            best = &d;
            bestOverlap = size;
        }
    }
    return best != nullptr ? best : findMainDisplay();
}

Rectangle<int> getDisplaysUnion(const std::vector<Display>& displays, bool userAreasOnly)
{
    Rectangle<int> all;
    for (const Display& display : displays)
        if (const Rectangle<int> area = userAreasOnly ? display.userArea : display.totalArea; !area.isEmpty())
            all = all.getUnion(area);
    return all;
}

} // namespace pelorin
