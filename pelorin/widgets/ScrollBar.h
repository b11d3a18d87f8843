#pragma once

#include "pelorin/gui/Component.h"
#include "pelorin/widgets/NotificationType.h"

#include <vector>

namespace pelorin {

// The least scroll bar the viewport needs: range limits, the current range, paging and listeners.
// Dragging and its timer come with the bar's drawing.
class ScrollBar : public Component {
public:
    class Listener {
    public:
        virtual ~Listener() = default;
        virtual void scrollBarMoved(ScrollBar* bar, double newRangeStart) = 0;
    };

    explicit ScrollBar(bool vertical);

    bool autoHide = true;       // hides itself while the whole range is visible
    double singleStepSize = 0.1;

    bool isVertical() const { return vertical_; }
    void addListener(Listener* l);
    void removeListener(Listener* l);
    void setRangeLimits(double minimum, double maximum, NotificationType notification = sendNotificationAsync);
    void setCurrentRange(double start, double size, NotificationType notification = sendNotificationAsync);
    // Moves by whole pages of the current size; whether the start changed.
    bool moveScrollbarInPages(int pages, NotificationType notification = sendNotificationAsync);
    double getMinimum() const { return minimum_; }
    double getMaximum() const { return maximum_; }
    double getCurrentRangeStart() const { return start_; }
    double getCurrentRangeSize() const { return size_; }

    void paint(Graphics& g) override;

private:
    void notify(NotificationType notification);

    bool vertical_;
    double minimum_ = 0, maximum_ = 1, start_ = 0, size_ = 1;
    std::vector<Listener*> listeners_;
};

} // namespace pelorin
