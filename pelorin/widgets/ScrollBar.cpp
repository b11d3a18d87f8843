#include "pelorin/widgets/ScrollBar.h"

#include "pelorin/widgets/WidgetsLookAndFeel.h"

#include "pelorin/core/MessageLoop.h"
#include "pelorin/gui/LookAndFeel.h"

#include <algorithm>
#include <cmath>

namespace pelorin {

ScrollBar::ScrollBar(bool vertical) : Component(vertical ? "vertical" : "horizontal"), vertical_(vertical)
{
    WidgetsLookAndFeel::installAsDefaultDrawing();
    setWantsKeyboardFocus(false);
    setRepaintsOnMouseActivity(true);
}

ScrollBar::~ScrollBar() { stopTimer(); }

void ScrollBar::addListener(Listener* l)
{
    if (l != nullptr && std::find(listeners_.begin(), listeners_.end(), l) == listeners_.end())
        listeners_.push_back(l);
}

void ScrollBar::removeListener(Listener* l)
{
    listeners_.erase(std::remove(listeners_.begin(), listeners_.end(), l), listeners_.end());
}

void ScrollBar::setRangeLimits(double start, double end, NotificationType notification)
{
    // A NaN limit would poison every later clamp; the range stays as it was.
    if (std::isnan(start) || std::isnan(end))
        return;
    const double lo = std::min(start, end), hi = std::max(start, end);
    if (lo != rangeStart_ || hi != rangeEnd_) {
        rangeStart_ = lo;
        rangeEnd_ = hi;
        repaint();
    }
    clampAndStore(visibleStart_, visibleSize_, notification);
    updateVisibility();
}

void ScrollBar::setCurrentRange(double start, double size, NotificationType notification)
{
    clampAndStore(start, size, notification);
}

void ScrollBar::setCurrentRangeStart(double start, NotificationType notification)
{
    clampAndStore(start, visibleSize_, notification);
}

void ScrollBar::setAutoHide(bool shouldHide)
{
    autoHide_ = shouldHide;
    updateVisibility();
}

void ScrollBar::updateVisibility()
{
    if (autoHide_)
        setVisible(rangeEnd_ - rangeStart_ > visibleSize_);
}

void ScrollBar::clampAndStore(double start, double size, NotificationType notification)
{
    if (std::isnan(start))
        start = visibleStart_;
    if (std::isnan(size))
        size = visibleSize_;
    const double range = rangeEnd_ - rangeStart_;
    const double newSize = std::clamp(size, 0.0, range);
    const double newStart = std::clamp(start, rangeStart_, rangeEnd_ - newSize);
    if (newSize == visibleSize_ && newStart == visibleStart_)
        return;
    const bool startMoved = newStart != visibleStart_;
    visibleStart_ = newStart;
    visibleSize_ = newSize;
    updateVisibility();
    repaint();
    if (startMoved)
        notify(notification);
}

bool ScrollBar::moveStartBy(double delta)
{
    const double before = visibleStart_;
    clampAndStore(visibleStart_ + delta, visibleSize_, sendNotificationAsync);
    return visibleStart_ != before;
}

bool ScrollBar::moveScrollbarInPages(int pages, NotificationType notification)
{
    const double before = visibleStart_;
    clampAndStore(visibleStart_ + pages * visibleSize_, visibleSize_, notification);
    return visibleStart_ != before;
}

ScrollBar::Thumb ScrollBar::getThumb() const
{
    const double range = rangeEnd_ - rangeStart_;
    if (range <= 0.0 || range <= visibleSize_)
        return {};
    const int len = length();
    const int thickness = vertical_ ? getWidth() : getHeight();
    const int least = std::min(std::max(2 * thickness, leastThumbSize), len);
    const int size = std::max(int(std::lround(len * visibleSize_ / range)), least);
    const int start = int(std::lround((visibleStart_ - rangeStart_) * (len - size) / (range - visibleSize_)));
    return {start, size};
}

void ScrollBar::paint(Graphics& g)
{
    const Thumb thumb = getThumb();
    getLookAndFeel().drawScrollbar(g, *this, getLocalBounds(), vertical_, thumb.start, thumb.size, isMouseOver(true),
                                   draggingThumb_);
}

int ScrollBar::positionAlong(const MouseEvent& e) const
{
    return int(vertical_ ? e.position.y : e.position.x);
}

void ScrollBar::mouseDown(const MouseEvent& e)
{
    const int p = positionAlong(e);
    const Thumb thumb = getThumb();
    if (p < thumb.start || p >= thumb.start + thumb.size) {
        repeatDirection_ = p < thumb.start ? -1 : 1;
        moveScrollbarInPages(repeatDirection_, sendNotificationAsync);
        startTimer(firstRepeatDelayMs);
    } else {
        draggingThumb_ = true;
        dragStartMousePos_ = p;
        dragStartVisibleStart_ = visibleStart_;
    }
    repaint();
}

void ScrollBar::mouseDrag(const MouseEvent& e)
{
    if (!draggingThumb_)
        return;
    const int travel = length() - getThumb().size;
    const double d = travel < 2 ? 1.0 : double(travel);
    const double range = rangeEnd_ - rangeStart_;
    clampAndStore(dragStartVisibleStart_ + (range - visibleSize_) * (positionAlong(e) - dragStartMousePos_) / d,
                  visibleSize_, sendNotificationAsync);
}

void ScrollBar::mouseUp(const MouseEvent&)
{
    draggingThumb_ = false;
    repeatDirection_ = 0;
    stopTimer();
    repaint();
}

void ScrollBar::timerCallback()
{
    if (repeatDirection_ != 0 && isMouseButtonDown(false)) {
        startTimer(repeatIntervalMs);
        moveScrollbarInPages(repeatDirection_, sendNotificationAsync);
    } else {
        stopTimer();
    }
}

void ScrollBar::mouseWheelMove(const MouseEvent& e, const MouseWheelDetails& wheel)
{
    float delta = wheel.deltaY;
    if (!vertical_ && wheel.deltaX != 0.0f)
        delta = wheel.deltaX;
    if (delta != 0.0f && visibleSize_ < rangeEnd_ - rangeStart_) {
        clampAndStore(visibleStart_ - wheelStepsPerUnit * double(delta) * singleStepSize_, visibleSize_,
                      sendNotificationAsync);
        return;
    }
    Component::mouseWheelMove(e, wheel);
}

bool ScrollBar::keyPressed(const KeyPress& key)
{
    const int code = key.getKeyCode();
    if (code == (vertical_ ? KeyPress::upKey : KeyPress::leftKey))
        return moveStartBy(-singleStepSize_);
    if (code == (vertical_ ? KeyPress::downKey : KeyPress::rightKey))
        return moveStartBy(singleStepSize_);
    if (code == KeyPress::pageUpKey)
        return moveStartBy(-visibleSize_);
    if (code == KeyPress::pageDownKey)
        return moveStartBy(visibleSize_);
    if (code == KeyPress::homeKey) {
        clampAndStore(rangeStart_, visibleSize_, sendNotificationAsync);
        return true;
    }
    if (code == KeyPress::endKey) {
        clampAndStore(rangeEnd_ - visibleSize_, visibleSize_, sendNotificationAsync);
        return true;
    }
    return false;
}

void ScrollBar::notify(NotificationType notification)
{
    if (notification == dontSendNotification)
        return;
    if (notification == sendNotificationAsync) {
        MessageLoop::instance().callAsync([self = SafePointer(this)] {
            if (auto* bar = self.as<ScrollBar>())
                bar->callListeners();
        });
        return;
    }
    callListeners();
}

void ScrollBar::callListeners()
{
    const SafePointer self(this);
    const std::vector<Listener*> copy = listeners_;
    for (Listener* l : copy) {
        if (std::find(listeners_.begin(), listeners_.end(), l) == listeners_.end())
            continue;
        l->scrollBarMoved(this, visibleStart_);
        if (self == nullptr)
            return;
    }
    if (onScroll) {
        const auto callback = onScroll;
        callback(visibleStart_);
    }
}

} // namespace pelorin
