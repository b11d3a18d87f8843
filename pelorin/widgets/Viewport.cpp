/*
 * Scrolls a content component by moving it to negative coordinates inside a holder. The content's
 * own position is the one record of the scroll offset: the wheel, the bars and setViewPosition all
 * move the content, and its listener callback then leads to updateVisibleArea. That method lays
 * out the bars, pulls the content back into range, copies the position to the bars without
 * notification and reports a changed visible area.
 */
#include "pelorin/widgets/Viewport.h"

#include "pelorin/widgets/WidgetsLookAndFeel.h"

#include "pelorin/gui/LookAndFeel.h"

#include <algorithm>
#include <cmath>

namespace pelorin {

Viewport::Viewport(const std::string& name) : Component(name)
{
    WidgetsLookAndFeel::installAsDefaultDrawing();
    holder_.setInterceptsMouseClicks(false, true);
    addAndMakeVisible(holder_);
    for (ScrollBar* bar : {&vertical_, &horizontal_}) {
        addChildComponent(*bar);
        bar->addListener(this);
        // updateVisibleArea alone decides when a bar shows, so the bar's own hiding is switched
        // off.
        bar->setAutoHide(false);
        bar->setSingleStepSize(scrollBarStep);
    }
}

Viewport::~Viewport() { detachContent(); }

void Viewport::detachContent()
{
    if (content_ == nullptr)
        return;
    Component* old = content_;
    // Cleared before the listener and the child are removed, so a callback arriving meanwhile
    // finds no content.
    content_ = nullptr;
    old->removeComponentListener(this);
    holder_.removeChildComponent(old);
    if (deleteContentWhenReplaced_)
        delete old;
}

void Viewport::setViewedComponent(Component* content, bool deleteWhenReplaced)
{
    // Setting the same component again changes only who deletes it. Going on would let
    // detachContent delete the very object about to be shown.
    if (content == content_) {
        deleteContentWhenReplaced_ = deleteWhenReplaced;
        return;
    }
    detachContent();
    content_ = content;
    deleteContentWhenReplaced_ = deleteWhenReplaced;
    if (content_ != nullptr) {
        holder_.addAndMakeVisible(*content_);
        // Starts at the top left. The listener is added afterwards, so this move causes no update
        // of its own and the one below does the layout.
        content_->setBounds(0, 0, content_->getWidth(), content_->getHeight());
        content_->addComponentListener(this);
    }
    updateVisibleArea();
}

void Viewport::setScrollBarsShown(bool showVertical, bool showHorizontal, bool allowVerticalWithoutBar,
                                  bool allowHorizontalWithoutBar)
{
    showVertical_ = showVertical;
    showHorizontal_ = showHorizontal;
    allowVerticalWithoutBar_ = allowVerticalWithoutBar;
    allowHorizontalWithoutBar_ = allowHorizontalWithoutBar;
    updateVisibleArea();
}

Point<int> Viewport::getViewPosition() const
{
    return content_ != nullptr ? Point<int> {-content_->getX(), -content_->getY()} : Point<int> {0, 0};
}

void Viewport::setViewPosition(int x, int y)
{
    if (content_ == nullptr)
        return;
    // Content 500 wide in a holder of 200 can scroll from 0 to 300; content narrower than the
    // holder stays at 0.
    x = std::clamp(x, 0, std::max(0, content_->getWidth() - holder_.getWidth()));
    y = std::clamp(y, 0, std::max(0, content_->getHeight() - holder_.getHeight()));
    content_->setBounds(-x, -y, content_->getWidth(), content_->getHeight());
}

void Viewport::updateVisibleArea()
{
    const int t = scrollBarThickness >= 1 ? scrollBarThickness : getLookAndFeel().getDefaultScrollbarWidth();
    const int w = getWidth(), h = getHeight();
    const int cw = content_ != nullptr ? content_->getWidth() : 0;
    const int ch = content_ != nullptr ? content_->getHeight() : 0;
    // Each bar takes room from the other direction. With a 100 x 100 viewport, bars of 10 and
    // content of 120 x 95, the height fits at first, but the horizontal bar leaves 90, which is
    // less than 95, so the vertical bar shows too.
    const bool verticalNeeded = showVertical_ && h < ch;
    const bool hBar = showHorizontal_ && (w - (verticalNeeded ? t : 0)) < cw;
    const bool vBar = verticalNeeded || (hBar && showVertical_ && h - t < ch);
    // A bar thicker than the viewport leaves an empty view, never a negative one.
    const int visibleW = std::max(0, vBar ? w - t : w), visibleH = std::max(0, hBar ? h - t : h);

    holder_.setBounds(0, 0, visibleW, visibleH);
    vertical_.setVisible(vBar);
    vertical_.setBounds(visibleW, 0, t, visibleH);
    horizontal_.setVisible(hBar);
    horizontal_.setBounds(0, visibleH, visibleW, t);

    if (content_ != nullptr) {
        // Brings the content back after a size change: 300 wide, scrolled to 150 and now with 200
        // visible, it goes to 100.
        const int x = std::clamp(-content_->getX(), 0, std::max(0, cw - visibleW));
        const int y = std::clamp(-content_->getY(), 0, std::max(0, ch - visibleH));
        if (x != -content_->getX() || y != -content_->getY()) {
            // The move comes back here through the content listener.
            content_->setBounds(-x, -y, cw, ch);
            // The nested call has already set the bars and reported the area.
            return;
        }
    }
    const Point<int> at = getViewPosition();
    vertical_.setRangeLimits(0, ch, dontSendNotification);
    vertical_.setCurrentRange(at.y, visibleH, dontSendNotification);
    horizontal_.setRangeLimits(0, cw, dontSendNotification);
    horizontal_.setCurrentRange(at.x, visibleW, dontSendNotification);

    const Rectangle<int> visible {at.x, at.y, holder_.getWidth(), holder_.getHeight()};
    if (visible == lastVisibleArea_)
        return;
    // Stored before the callbacks, so an update they cause with the same area ends at the test
    // above.
    lastVisibleArea_ = visible;
    // visibleAreaChanged may delete this viewport, hence the check before the member is read. The
    // callback is copied because it may replace onVisibleAreaChanged or delete its owner while it
    // runs.
    SafePointer self(this);
    visibleAreaChanged(visible);
    if (self != nullptr && onVisibleAreaChanged) {
        const auto callback = onVisibleAreaChanged;
        callback(visible);
    }
}

void Viewport::scrollBarMoved(ScrollBar* bar, double newRangeStart)
{
    if (content_ == nullptr)
        return;
    const int v = int(std::lround(newRangeStart));
    const Point<int> at = getViewPosition();
    if (bar == &vertical_)
        setViewPosition(at.x, v);
    else
        setViewPosition(v, at.y);
}

void Viewport::mouseWheelMove(const MouseEvent& e, const MouseWheelDetails& wheel)
{
    if (content_ != nullptr) {
        const bool canScrollV = (showVertical_ || allowVerticalWithoutBar_) && content_->getHeight() > holder_.getHeight();
        const bool canScrollH = (showHorizontal_ || allowHorizontalWithoutBar_) && content_->getWidth() > holder_.getWidth();
        float horizontal = wheel.deltaX, vertical = wheel.deltaY;
        if (showHorizontal_ || allowHorizontalWithoutBar_) {
            // A plain vertical wheel scrolls sideways when that is the only way the content can
            // move, or when shift is held.
            if (canScrollH && !canScrollV && wheel.deltaX == 0) {
                horizontal = wheel.deltaY;
                vertical = 0;
            } else if (canScrollH && e.mods.isShiftDown() && wheel.deltaX == 0) {
                horizontal = wheel.deltaY;
                vertical = 0;
            }
        } else {
            horizontal = 0;
        }
        if ((canScrollV && vertical != 0) || (canScrollH && horizontal != 0)) {
            const float p = wheel.isSmooth ? smoothWheelPixels : wheelPixels;
            const Point<int> at = getViewPosition();
            // A positive delta moves towards the start: 0.5 on a stepped wheel is 30 pixels,
            // taking 100 to 70. At the end of the range the clamp holds the position, yet the
            // event still counts as handled.
            const int x = canScrollH ? at.x - int(std::lround(horizontal * p)) : at.x;
            const int y = canScrollV ? at.y - int(std::lround(vertical * p)) : at.y;
            setViewPosition(x, y);
            return;
        }
    }
    Component::mouseWheelMove(e, wheel);
}

bool Viewport::keyPressed(const KeyPress& key)
{
    const int code = key.getKeyCode();
    if (code == KeyPress::homeKey && key.getModifiers().isCommandDown()) {
        if (content_ != nullptr)
            content_->setBounds(0, 0, content_->getWidth(), content_->getHeight());
        return true;
    }
    // The bar moves itself and notifies synchronously, and scrollBarMoved then moves the content.
    if (code == KeyPress::pageUpKey || code == KeyPress::pageDownKey)
        return vertical_.moveScrollbarInPages(code == KeyPress::pageUpKey ? -1 : 1, sendNotificationSync);
    return false;
}

} // namespace pelorin
