#pragma once

#include "pelorin/core/Timer.h"
#include "pelorin/gui/Component.h"
#include "pelorin/widgets/NotificationType.h"

#include <functional>
#include <vector>

namespace pelorin {

// A vertical or horizontal bar over a range of doubles whose visible part is the thumb: dragged,
// paged by a held button beside the thumb, stepped by the wheel and the keys, and reported to its
// listeners and onScroll. Every setter keeps 0 ≤ size ≤ range and the thumb inside the range.
class ScrollBar : public Component, private Timer {
public:
    class Listener {
    public:
        virtual ~Listener() = default;
        virtual void scrollBarMoved(ScrollBar* bar, double newRangeStart) = 0;
    };

    static constexpr int firstRepeatDelayMs = 300, repeatIntervalMs = 50;
    static constexpr int leastThumbSize = 16; // pixels, or twice the bar's thickness when larger
    static constexpr double wheelStepsPerUnit = 3.0;

    explicit ScrollBar(bool vertical);
    ~ScrollBar() override;

    // Called after the listeners with the new start.
    std::function<void(double)> onScroll;

    bool isVertical() const { return vertical_; }
    void addListener(Listener* l);
    void removeListener(Listener* l);
    // The range is [min, max] of the two values; the visible part is clamped into it.
    void setRangeLimits(double start, double end, NotificationType notification = sendNotificationAsync);
    void setCurrentRange(double start, double size, NotificationType notification = sendNotificationAsync);
    void setCurrentRangeStart(double start, NotificationType notification = sendNotificationAsync);
    // Visible only while the range is larger than the visible size.
    void setAutoHide(bool shouldHide);
    bool autoHides() const { return autoHide_; }
    void setSingleStepSize(double step) { singleStepSize_ = step; }
    double getSingleStepSize() const { return singleStepSize_; }
    // Moves by whole pages of the current size; whether the start changed.
    bool moveScrollbarInPages(int pages, NotificationType notification = sendNotificationAsync);
    double getMinimum() const { return rangeStart_; }
    double getMaximum() const { return rangeEnd_; }
    double getCurrentRangeStart() const { return visibleStart_; }
    double getCurrentRangeSize() const { return visibleSize_; }
    bool isDraggingThumb() const { return draggingThumb_; }

    struct Thumb {
        int start = 0, size = 0; // size 0: no thumb
    };
    Thumb getThumb() const;

    void notify(NotificationType notification);

    void paint(Graphics& g) override;
    void mouseDown(const MouseEvent& e) override;
    void mouseDrag(const MouseEvent& e) override;
    void mouseUp(const MouseEvent& e) override;
    void mouseEnter(const MouseEvent&) override { repaint(); }
    void mouseExit(const MouseEvent&) override { repaint(); }
    void mouseWheelMove(const MouseEvent& e, const MouseWheelDetails& wheel) override;
    bool keyPressed(const KeyPress& key) override;

private:
    void timerCallback() override;
    void clampAndStore(double start, double size, NotificationType notification);
    bool moveStartBy(double delta);
    void updateVisibility();
    int positionAlong(const MouseEvent& e) const;
    int length() const { return vertical_ ? getHeight() : getWidth(); }
    void callListeners();

    bool vertical_;
    double rangeStart_ = 0.0, rangeEnd_ = 1.0;
    double visibleStart_ = 0.0, visibleSize_ = 1.0;
    double singleStepSize_ = 0.1;
    bool autoHide_ = true;
    bool draggingThumb_ = false;
    double dragStartVisibleStart_ = 0.0;
    int dragStartMousePos_ = 0;
    int repeatDirection_ = 0;
    std::vector<Listener*> listeners_;
};

} // namespace pelorin
