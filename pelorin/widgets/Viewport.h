/*
 * Joins a clipping holder, a content component and two scroll bars into one scrolling view. The
 * private listener bases bring content moves and bar moves back to the viewport, which keeps them
 * in step through updateVisibleArea. Changes of the visible area go out through a virtual method
 * and then a callback.
 */
#pragma once

#include "pelorin/gui/Component.h"
#include "pelorin/widgets/ScrollBar.h"

#include <functional>
#include <string>

namespace pelorin {

// A window onto a larger content component, scrolled by two bars, the wheel and the keyboard. The
// content is moved inside a clipping holder, never redrawn by the viewport.
class Viewport : public Component, private ComponentListener, private ScrollBar::Listener {
public:
    static constexpr double scrollBarStep = 16.0;
    static constexpr float wheelPixels = 60.0f, smoothWheelPixels = 50.0f;

    explicit Viewport(const std::string& name = {});
    ~Viewport() override;

    std::function<void(Rectangle<int>)> onVisibleAreaChanged;
    // Read during updateVisibleArea, so a new value shows at the next layout.
    int scrollBarThickness = 0; // the look-and-feel's width when below 1

    // With deleteWhenReplaced set, the viewport owns the content and deletes it on replacement or
    // in its own destructor; otherwise the caller keeps it.
    void setViewedComponent(Component* content, bool deleteWhenReplaced = true);
    Component* getViewedComponent() const { return content_; }
    // The last two arguments let the wheel scroll a direction whose bar is switched off.
    void setScrollBarsShown(bool showVertical, bool showHorizontal, bool allowVerticalWithoutBar = false,
                            bool allowHorizontalWithoutBar = false);
    void setViewPosition(int x, int y);
    Point<int> getViewPosition() const;
    void updateVisibleArea();

    Component& getContentHolder() { return holder_; }
    ScrollBar& getVerticalScrollBar() { return vertical_; }
    ScrollBar& getHorizontalScrollBar() { return horizontal_; }

    virtual void visibleAreaChanged(const Rectangle<int>& /*newVisibleArea*/) {}

    void mouseWheelMove(const MouseEvent& e, const MouseWheelDetails& wheel) override;
    void resized() override { updateVisibleArea(); }
    bool keyPressed(const KeyPress& key) override;

private:
    void componentMovedOrResized(Component&, bool, bool) override { updateVisibleArea(); }
    void scrollBarMoved(ScrollBar* bar, double newRangeStart) override;
    void detachContent();

    Component holder_;
    Component* content_ = nullptr;
    bool deleteContentWhenReplaced_ = false;
    ScrollBar vertical_ {true}, horizontal_ {false};
    bool showVertical_ = true, showHorizontal_ = true;
    bool allowVerticalWithoutBar_ = false, allowHorizontalWithoutBar_ = false;
    // The area last reported; an equal one is not reported again.
    Rectangle<int> lastVisibleArea_;
};

} // namespace pelorin
