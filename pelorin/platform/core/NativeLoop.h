#pragma once

#include <functional>

namespace pelorin {

// A platform back end of the message loop: it sleeps until work or input arrives and then has its
// owner drain the queue. Only the message thread pumps; `wake`, `stop` and `postQuitMessage` may be
// called from any thread.
class NativeLoop {
public:
    virtual ~NativeLoop() = default;

    // Makes the message thread drain the owner's queue soon.
    virtual void wake() = 0;

    // Pumps until the owner's quit flag is set.
    virtual void run() = 0;

    // Makes a blocked `run` return so that it looks at the quit flag.
    virtual void stop() = 0;

    // Pumps for at most this many milliseconds; returns at once for 0 or less or when quit is requested.
    virtual void runFor(int milliseconds) = 0;

    // The application's end-of-pump message: `runUntilQuitMessage` pumps, ignoring the quit flag,
    // until a quit message has been posted, consumes it and returns its exit code.
    virtual void postQuitMessage(int exitCode) = 0;
    virtual int runUntilQuitMessage() = 0;

    // Further descriptors to watch while pumping (a display connection). The handler runs on the
    // message thread whenever the descriptor is readable or has hung up. Message thread only.
    virtual void addFileDescriptor(int fd, std::function<void()> onReadable) = 0;
    virtual void removeFileDescriptor(int fd) = 0;

    // Runs on the message thread just before each sleep. A display connection reads events into its own
    // queue during any round trip, where poll() no longer sees them, so it drains and flushes here.
    virtual void setBeforeSleep(std::function<void()> hook) = 0;
};

} // namespace pelorin
