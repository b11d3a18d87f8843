#pragma once

#include <chrono>
#include <memory>

namespace lirvo::testing {

// A window manager (openbox) of the test's own on the current DISPLAY, ended by its id.
//
// The constructor returns once the manager takes windows on: openbox owns the screen and puts its
// _NET_SUPPORTING_WM_CHECK on the root a while before its event loop runs, and a window whose map request
// reaches it in between is never managed (nor mapped: the request was redirected to it). So a probe
// window is mapped, and mapped again while unanswered, until the manager has framed it. The destructor
// returns once the server has let go of the manager's claim on the screen, so that a manager started
// next does not find the old one still there and quit.
class WindowManager {
public:
    enum class Until {
        TakingWindows,
        // Returns as soon as the manager has announced itself on the root, while it may still swallow map
        // requests: as in a session that starts the manager and a program at once.
        Announced,
    };
    explicit WindowManager(Until until = Until::TakingWindows, std::chrono::milliseconds limit = std::chrono::seconds(60));
    ~WindowManager();
    WindowManager(const WindowManager&) = delete;
    WindowManager& operator=(const WindowManager&) = delete;

    // Whether it runs and has got as far as asked.
    bool started() const { return ready_; }

private:
    struct Server;
    bool spawn();
    bool waitUntilManaging(std::chrono::steady_clock::time_point deadline);
    bool waitUntilAnnounced(std::chrono::steady_clock::time_point deadline);

    std::unique_ptr<Server> server_;
    int pid_ = -1;
    bool ready_ = false;
};

} // namespace lirvo::testing
