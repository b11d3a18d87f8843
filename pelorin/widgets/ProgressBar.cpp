#include "pelorin/widgets/ProgressBar.h"

#include "pelorin/widgets/WidgetsLookAndFeel.h"

#include "pelorin/gui/LookAndFeel.h"

#include <atomic>
#include <cmath>

namespace pelorin {

ProgressBar::ProgressBar(double* progress) : progress_(progress)
{
    WidgetsLookAndFeel::installAsDefaultDrawing();
    setInterceptsMouseClicks(false, false);
}

ProgressBar::~ProgressBar() { stopTimer(); }

void ProgressBar::setProgressValue(double& target, double value)
{
    std::atomic_ref<double>(target).store(value, std::memory_order_relaxed);
}

double ProgressBar::readValue() const
{
    return progress_ != nullptr ? std::atomic_ref<double>(*progress_).load(std::memory_order_relaxed) : ownProgress;
}

std::string ProgressBar::getDisplayText() const
{
    const double value = readValue();
    if (!displayedMessage.empty() || !displayPercentage || !(value >= 0.0 && value <= 1.0))
        return displayedMessage;
    // std::round takes halves away from zero.
    return std::to_string(static_cast<long long>(std::round(100.0 * value))) + "%";
}

void ProgressBar::paint(Graphics& g)
{
    getLookAndFeel().drawProgressBar(g, *this, getWidth(), getHeight(), readValue(), getDisplayText());
}

void ProgressBar::visibilityChanged()
{
    if (isVisible() && followsValue)
        startTimer(tickMs);
    else
        stopTimer();
}

void ProgressBar::timerCallback()
{
    const double value = readValue();
    if (!(value >= 0.0 && value <= 1.0)) {
        animationPhase_ = std::fmod(animationPhase_ + phaseStep, 1.0f);
        repaint();
    } else if (value != currentValue_) {
        currentValue_ = value;
        repaint();
    }
}

} // namespace pelorin
