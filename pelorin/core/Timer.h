#pragma once

#include <functional>
#include <memory>

namespace pelorin {

// Calls `timerCallback` on the message thread every interval while running. One scheduler thread
// serves every timer; a timer never has more than one callback waiting in the message queue, so a
// slow callback stretches the interval instead of flooding the queue. Start and stop from any
// thread; destroy on the message thread.
class Timer {
public:
    Timer();
    virtual ~Timer();

    Timer(const Timer&) = delete;
    Timer& operator=(const Timer&) = delete;

    virtual void timerCallback() = 0;

    // Starts or restarts with a new phase from now; below 1 stops the timer.
    void startTimer(int intervalMs);

    // A callback already posted is dropped when it arrives.
    void stopTimer();

    bool isTimerRunning() const;
    // The interval it was last started with; 0 while stopped.
    int getTimerInterval() const;

    // Runs `function` once on the message thread after `delayMs`; below 1 it is posted at once.
    static void callAfterDelay(int delayMs, std::function<void()> function);

    // The mutable part, shared with the scheduler and reached by posted callbacks only weakly.
    struct State;

private:
    std::shared_ptr<State> state_;
};

} // namespace pelorin
