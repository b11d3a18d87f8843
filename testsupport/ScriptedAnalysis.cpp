/*
 * Plays a list of progress values through a callback, then parks the run while the hold flag is
 * set, so that a test decides when it ends. One mutex guards all the state, and one condition
 * variable wakes both parked runs and waiting tests. The callback is always called with the mutex
 * released, so it may call back into this object.
 */
#include "testsupport/ScriptedAnalysis.h"

#include <chrono>

namespace lirvo::testing {

namespace {
// How often a held run asks whether it should stop, as a real analysis does between frames.
constexpr auto kHeldPoll = std::chrono::milliseconds(1);
} // namespace

void ScriptedAnalysis::setSteps(std::vector<float> steps)
{
    const std::lock_guard guard(lock_);
    steps_ = std::move(steps);
}

void ScriptedAnalysis::hold()
{
    const std::lock_guard guard(lock_);
    held_ = true;
}

void ScriptedAnalysis::release()
{
    {
        const std::lock_guard guard(lock_);
        held_ = false;
    }
    changed_.notify_all();
}

bool ScriptedAnalysis::run(const Inputs& inputs, const std::function<bool(float)>& progress)
{
    std::vector<float> steps;
    {
        const std::lock_guard guard(lock_);
        runs_.push_back(inputs);
        steps = steps_;
    }
    float last = 0.0f;
    for (const float step : steps) {
        last = step;
        if (progress && !progress(step))
            return false;
    }
    std::unique_lock guard(lock_);
    // A run stopped during its steps returns earlier and is not counted here.
    ++arrived_;
    changed_.notify_all();
    while (held_) {
        // The timeout lets a held run ask its callback again even when nobody notifies.
        changed_.wait_for(guard, kHeldPoll);
        guard.unlock();
        const bool goOn = !progress || progress(last);
        guard.lock();
        if (!goOn)
            return false;
    }
    return true;
}

std::vector<ScriptedAnalysis::Inputs> ScriptedAnalysis::runs() const
{
    const std::lock_guard guard(lock_);
    return runs_;
}

bool ScriptedAnalysis::waitUntilHeld(int count, double seconds) const
{
    std::unique_lock guard(lock_);
    return changed_.wait_for(guard, std::chrono::duration<double>(seconds), [&] { return arrived_ >= count; });
}

} // namespace lirvo::testing
