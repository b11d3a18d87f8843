#pragma once

#include "pelorin/core/Timer.h"
#include "pelorin/gui/Component.h"
#include "pelorin/widgets/TooltipClient.h"

#include <string>

namespace pelorin {

// Shows a fraction 0..1 read from a double its owner updates, with a percentage caption; a value
// outside 0..1, or NaN (an empty job's 0/0), animates as busy.
class ProgressBar : public Component, public SettableTooltipClient, private Timer {
public:
    static constexpr int tickMs = 30;
    static constexpr float phaseStep = 0.02f; // a full busy cycle in 50 ticks

    // The value may be written by another thread; owners write it with setProgressValue.
    explicit ProgressBar(double* progress);
    ~ProgressBar() override;

    static void setProgressValue(double& target, double value);

    bool displayPercentage = true;
    // False when the owner repaints the bar whenever it changes the value: the bar then keeps no timer,
    // and a busy value shows without moving.
    bool followsValue = true;
    std::string displayedMessage;
    double ownProgress = 0.0;

    float getAnimationPhase() const { return animationPhase_; }
    double readValue() const;
    std::string getDisplayText() const;

    void paint(Graphics& g) override;
    void visibilityChanged() override;
    // One tick of the timer; public so that tests can drive it.
    void timerCallback() override;

private:
    double* progress_;
    double currentValue_ = -1.0;
    float animationPhase_ = 0.0f;
};

} // namespace pelorin
