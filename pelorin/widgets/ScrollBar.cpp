#include "pelorin/widgets/ScrollBar.h"

#include "pelorin/core/MessageLoop.h"
#include "pelorin/gui/LookAndFeel.h"

#include <algorithm>
#include <cmath>

namespace pelorin {

ScrollBar::ScrollBar(bool vertical) : Component(vertical ? "vertical" : "horizontal"), vertical_(vertical) {}

void ScrollBar::addListener(Listener* l)
{
    if (l != nullptr && std::find(listeners_.begin(), listeners_.end(), l) == listeners_.end())
        listeners_.push_back(l);
}

void ScrollBar::removeListener(Listener* l)
{
    listeners_.erase(std::remove(listeners_.begin(), listeners_.end(), l), listeners_.end());
}

void ScrollBar::setRangeLimits(double minimum, double maximum, NotificationType notification)
{
    if (maximum < minimum)
        std::swap(minimum, maximum);
    minimum_ = minimum;
    maximum_ = maximum;
    setCurrentRange(start_, size_, notification);
}

void ScrollBar::setCurrentRange(double start, double size, NotificationType notification)
{
    size = std::clamp(size, 0.0, maximum_ - minimum_);
    start = std::clamp(start, minimum_, std::max(minimum_, maximum_ - size));
    const bool moved = start != start_;
    start_ = start;
    if (size != size_ || moved) {
        size_ = size;
        repaint();
    }
    if (moved)
        notify(notification);
}

bool ScrollBar::moveScrollbarInPages(int pages, NotificationType notification)
{
    const double before = start_;
    setCurrentRange(start_ + pages * size_, size_, notification);
    return start_ != before;
}

void ScrollBar::notify(NotificationType notification)
{
    if (notification == dontSendNotification)
        return;
    const auto deliver = [](ScrollBar& bar) {
        SafePointer self(&bar);
        const std::vector<Listener*> copy = bar.listeners_;
        for (Listener* l : copy) {
            l->scrollBarMoved(&bar, bar.start_);
            if (self == nullptr)
                return;
        }
    };
    if (notification == sendNotificationAsync) {
        MessageLoop::instance().callAsync([self = SafePointer(this), deliver] {
            if (auto* bar = self.as<ScrollBar>())
                deliver(*bar);
        });
        return;
    }
    deliver(*this);
}

void ScrollBar::paint(Graphics& g)
{
    const double range = maximum_ - minimum_;
    const int length = vertical_ ? getHeight() : getWidth();
    const int thumbStart = range > 0 ? int(std::lround((start_ - minimum_) / range * length)) : 0;
    const int thumbSize = range > 0 ? int(std::lround(size_ / range * length)) : length;
    getLookAndFeel().drawScrollbar(g, *this, getLocalBounds(), vertical_, thumbStart, thumbSize, isMouseOver(),
                                   isMouseButtonDown());
}

} // namespace pelorin
