#pragma once

#include <functional>

namespace pelorin::video_detail {

// Threads kept for the bands a large conversion is split into, so that a frame does not pay for starting
// threads (tens of microseconds each, as much as a small frame's whole conversion). They start on first
// use and live as long as the program; conversions on several threads at once share them.
class BandWorkers {
public:
    // The program's workers: one fewer than the most bands a conversion uses, or fewer where the
    // process may run on fewer cores (its affinity, as `taskset` sets it) or the system grants fewer
    // threads.
    static BandWorkers& shared();

    // Runs band(k) for every k in [0, count) and returns once every band has returned. The calling
    // thread takes bands too, so the work is done even when every worker is busy with another caller's.
    // The first exception a band throws comes out here once the bands under way have returned; the
    // bands not started by then are not run.
    void run(int count, const std::function<void(int)>& band);

    // The threads started, for the tests.
    int workerCount() const;

    BandWorkers(const BandWorkers&) = delete;
    BandWorkers& operator=(const BandWorkers&) = delete;

private:
    explicit BandWorkers(int threads);
    ~BandWorkers() = delete; // workers may still be waiting while the program's statics are destroyed
    struct State;
    State* state_;
};

} // namespace pelorin::video_detail
