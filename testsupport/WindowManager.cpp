#include "testsupport/WindowManager.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <algorithm>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>

extern char** environ;

namespace lirvo::testing {

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

void nap() { std::this_thread::sleep_for(10ms); }

} // namespace

// A connection of the helper's own, so that what it asks does not mix with the code under test.
struct WindowManager::Server {
    Display* display = nullptr;
    Atom screenSelection = 0; // WM_Sn: owned by the manager of screen n
    Atom wmState = 0;
    Atom check = 0;

    Server()
    {
        display = XOpenDisplay(nullptr);
        if (display == nullptr)
            return;
        const std::string name = "WM_S" + std::to_string(DefaultScreen(display));
        screenSelection = XInternAtom(display, name.c_str(), False);
        wmState = XInternAtom(display, "WM_STATE", False);
        check = XInternAtom(display, "_NET_SUPPORTING_WM_CHECK", False);
    }
    ~Server()
    {
        if (display != nullptr)
            XCloseDisplay(display);
    }
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;

    bool screenClaimed() const { return XGetSelectionOwner(display, screenSelection) != 0; }

    bool hasWmState(::Window window) const { return hasProperty(window, wmState, wmState); }
    bool announced() const { return hasProperty(DefaultRootWindow(display), check, XA_WINDOW); }

    bool hasProperty(::Window window, Atom property, Atom type) const
    {
        Atom actual = 0;
        int format = 0;
        unsigned long count = 0, remaining = 0;
        unsigned char* data = nullptr;
        const bool found = XGetWindowProperty(display, window, property, 0, 2, False, type, &actual, &format, &count,
                                              &remaining, &data)
                               == Success
                           && data != nullptr && count > 0;
        if (data != nullptr)
            XFree(data);
        return found;
    }

    // Waits until nobody claims the screen; whether that came before the deadline.
    bool waitUntilUnclaimed(Clock::time_point deadline) const
    {
        while (screenClaimed()) {
            if (Clock::now() >= deadline)
                return false;
            nap();
        }
        return true;
    }
};

WindowManager::WindowManager(Until until, std::chrono::milliseconds limit) : server_(std::make_unique<Server>())
{
    if (server_->display == nullptr)
        return;
    const auto deadline = Clock::now() + limit;
    // Another manager still leaving (its connection not yet closed by the server) makes openbox quit at once.
    if (!server_->waitUntilUnclaimed(deadline))
        return;
    // A manager that quit leaves its announcement on the root; this one's is awaited.
    XDeleteProperty(server_->display, DefaultRootWindow(server_->display), server_->check);
    XSync(server_->display, False);
    if (!spawn())
        return;
    ready_ = until == Until::Announced ? waitUntilAnnounced(deadline) : waitUntilManaging(deadline);
}

WindowManager::~WindowManager()
{
    if (pid_ > 0) {
        kill(pid_, SIGTERM);
        waitpid(pid_, nullptr, 0);
    }
    if (server_->display != nullptr)
        server_->waitUntilUnclaimed(Clock::now() + 10s);
}

bool WindowManager::spawn()
{
    char program[] = "openbox", flag[] = "--sm-disable";
    char* argv[] = {program, flag, nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    if (posix_spawnp(&pid_, "openbox", &actions, nullptr, argv, environ) != 0)
        pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    return pid_ > 0;
}

bool WindowManager::waitUntilAnnounced(Clock::time_point deadline)
{
    while (!server_->announced()) {
        if (waitpid(pid_, nullptr, WNOHANG) == pid_) {
            pid_ = -1;
            return false;
        }
        if (Clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(1ms); // the gap it leaves is a few milliseconds wide
    }
    return true;
}

bool WindowManager::waitUntilManaging(Clock::time_point deadline)
{
    Display* d = server_->display;
    XSetWindowAttributes attributes {};
    const ::Window probe = XCreateWindow(d, DefaultRootWindow(d), 0, 0, 8, 8, 0, CopyFromParent, InputOutput,
                                         CopyFromParent, 0, &attributes);
    XStoreName(d, probe, "window manager probe");
    bool managing = false;
    auto interval = 250ms;
    for (auto askedAt = Clock::time_point {}; !managing;) {
        if (waitpid(pid_, nullptr, WNOHANG) == pid_) {
            pid_ = -1; // it quit: it never took the screen, or lost it
            break;
        }
        if (Clock::now() >= deadline)
            break;
        if (Clock::now() - askedAt >= interval) {
            // A request the manager swallowed while starting is not answered later: ask again, less often.
            XMapWindow(d, probe);
            XFlush(d);
            if (askedAt != Clock::time_point {})
                interval = std::min(interval * 2, std::chrono::milliseconds(2s));
            askedAt = Clock::now();
        }
        managing = server_->hasWmState(probe);
        if (!managing)
            nap();
    }
    XDestroyWindow(d, probe);
    XSync(d, False);
    return managing;
}

} // namespace lirvo::testing
