#pragma once

#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace lirvo::testing {

// A stand-in for a long analysis on a worker thread: it reports the given progress steps, then, while
// held, keeps asking its progress callback until released or told to stop, and records what each run was
// asked to analyse. Safe to use from any number of threads.
class ScriptedAnalysis {
public:
    struct Inputs {
        std::string kind;
        int mediaId = 0;
        double start = 0.0;
        double end = 0.0;
        bool proxyAllowed = false;
        bool hadReader = false;
    };

    void setSteps(std::vector<float> steps);
    // Runs wait after their steps from now on, until release().
    void hold();
    void release();
    // False when the callback asked the analysis to stop, which then returns nothing.
    bool run(const Inputs& inputs, const std::function<bool(float)>& progress);
    std::vector<Inputs> runs() const;
    // Waits (at most `seconds`) until this many runs have reported their steps and are held or done.
    bool waitUntilHeld(int count, double seconds = 20.0) const;

private:
    mutable std::mutex lock_;
    mutable std::condition_variable changed_;
    std::vector<float> steps_;
    std::vector<Inputs> runs_;
    bool held_ = false;
    int arrived_ = 0; // runs past their steps
};

} // namespace lirvo::testing
