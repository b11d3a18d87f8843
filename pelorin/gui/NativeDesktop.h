#pragma once

#include "pelorin/graphics/Image.h"
#include "pelorin/graphics/Rectangle.h"

#include <functional>
#include <map>
#include <vector>

namespace pelorin {

struct Display {
    Rectangle<int> totalArea;
    Rectangle<int> userArea; // without panels and docks
    float scale = 1.0f;
    bool isMain = false;
};

// The smallest rectangle holding every non-empty user area (or total area) of the displays; empty for none.
Rectangle<int> getDisplaysUnion(const std::vector<Display>& displays, bool userAreasOnly);

// The desktop's displays, as the windowing back end reports them; settable so that tests can lay out
// several. Message thread only.
class NativeDesktop {
public:
    static NativeDesktop& getInstance();

    const std::vector<Display>& getDisplays() const { return displays_; }
    // Stores the displays and tells every listener.
    void setDisplays(std::vector<Display> displays);
    // Called after each later setDisplays (a screen resized, a monitor came or went, the work area moved)
    // until the returned handle is removed.
    int addDisplaysListener(std::function<void()> listener);
    void removeDisplaysListener(int handle);
    // The first display marked main, else the first one; null with no displays.
    const Display* findMainDisplay() const;
    // The display whose total area holds the point, else the main one; null with no displays.
    const Display* findDisplayAt(Point<int> p) const;
    // The display overlapping the area most, else the main one (else the first); null with no displays.
    const Display* findDisplayForArea(Rectangle<int> area) const;

    // The application's icon: kept here, and handed to the windowing back end, which shows it on every
    // application window, open or opened later.
    void setAppIcon(const Image& icon);
    const Image& getAppIcon() const { return appIcon_; }
    using IconApplier = std::function<void(const Image&)>;
    void setAppIconApplier(IconApplier applier) { iconApplier_ = std::move(applier); }

private:
    NativeDesktop() = default;
    std::vector<Display> displays_;
    std::map<int, std::function<void()>> displaysListeners_;
    int lastListenerHandle_ = 0;
    Image appIcon_;
    IconApplier iconApplier_;
};

} // namespace pelorin
