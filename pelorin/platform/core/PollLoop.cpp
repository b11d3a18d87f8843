#include "pelorin/platform/core/PollLoop.h"

#include "pelorin/platform/core/SpinWait.h"
#include "pelorin/platform/core/SystemClock.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <limits>
#include <utility>

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

namespace pelorin::platform {

namespace {

constexpr std::int64_t kNanosecondsPerMillisecond = 1'000'000;

// Without an eventfd (descriptor table full) wakes cannot reach poll(); the queue is then looked at
// this often instead, so posted work is late but never lost.
constexpr int kFallbackPollMs = 10;

// How long the loop looks for a post before it sleeps, when posts have been coming in quick succession.
constexpr std::int64_t kSpinNanoseconds = 100'000;

// What makes a registered descriptor's handler run: input, or the peer going away (the handler must
// see the end of the connection to close it).
constexpr short kReadableEvents = POLLIN | POLLHUP | POLLERR;

} // namespace

PollLoop::PollLoop(std::function<void()> drainQueue, const std::atomic<bool>& quitRequested)
    : drainQueue_(std::move(drainQueue)), quitRequested_(quitRequested),
      wakeFd_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK))
{
}

PollLoop::~PollLoop()
{
    if (wakeFd_ >= 0)
        ::close(wakeFd_);
}

void PollLoop::signal()
{
    if (wakeFd_ < 0)
        return;
    const std::uint64_t one = 1;
    // EAGAIN means the counter is saturated, which is still a pending wake.
    while (::write(wakeFd_, &one, sizeof one) < 0 && errno == EINTR) {
    }
}

void PollLoop::wake()
{
    // The plain load spares posters the shared cache line's write while a wake is pending. It cannot
    // miss a drain: the poster's queue append and the drain's queue swap take the same mutex, so a
    // poster that sees `true` here appended before the message thread cleared the flag and swapped.
    if (wakePending_.load(std::memory_order_acquire) || wakePending_.exchange(true, std::memory_order_acq_rel))
        return;
    signal();
}

void PollLoop::stop()
{
    // Unconditional: a blocked poll() must return even while a wake is already pending.
    signal();
}

void PollLoop::waitAndDispatch(int timeoutMs)
{
    if (wakeFd_ < 0 && (timeoutMs < 0 || timeoutMs > kFallbackPollMs))
        timeoutMs = kFallbackPollMs;

    if (beforeSleep_)
        beforeSleep_();
    pollFds_.clear();
    pollFds_.push_back(pollfd {wakeFd_, POLLIN, 0}); // poll() ignores a negative descriptor
    for (const Watch& watch : watches_)
        pollFds_.push_back(pollfd {watch.fd, POLLIN, 0});

    if (timeoutMs < 0) // a timed wait keeps its time exactly
        spinWhileWakesAreDense();
    const std::int64_t sleptFrom = monotonicNanoseconds();
    const int ready = ::poll(pollFds_.data(), static_cast<nfds_t>(pollFds_.size()), timeoutMs);
    if (ready < 0)
        return; // EINTR or a transient ENOMEM: the caller's loop simply waits again

    const bool woken = (pollFds_[0].revents & POLLIN) != 0 || wakeFd_ < 0;
    if (woken) {
        lastSleepNanoseconds_ = monotonicNanoseconds() - sleptFrom;
        std::uint64_t count = 0;
        while (::read(wakeFd_, &count, sizeof count) < 0 && errno == EINTR) {
        }
        // Cleared before the drain: a function posted while it runs signals again and gets the next drain.
        wakePending_.store(false, std::memory_order_release);
        drainQueue_();
    }
    if (pollFds_.size() > 1)
        dispatchWatches(pollFds_);
}

void PollLoop::spinWhileWakesAreDense()
{
    // Only when the last sleep was cut short by a wake: a quiet loop never spins, and one that is fed
    // in quick succession (a client's requests, say) is not put to sleep between them, where every
    // wake-up costs the poster tens of microseconds on a loaded or virtual machine.
    if (lastSleepNanoseconds_ > kSpinNanoseconds)
        return;
    lastSleepNanoseconds_ = kSpinNanoseconds + 1; // the next spin must be earned by another short sleep
    spinWhile([this] { return !wakePending_.load(std::memory_order_acquire); },
              std::chrono::nanoseconds(kSpinNanoseconds));
}

void PollLoop::dispatchWatches(const std::vector<pollfd>& polled)
{
    // A copy: handlers may add or remove descriptors, and pollFds_ is refilled by a nested pump.
    const std::vector<pollfd> ready(polled.begin() + 1, polled.end());
    for (const pollfd& entry : ready) {
        if (entry.revents == 0)
            continue;
        auto watch = std::find_if(watches_.begin(), watches_.end(), [&](const Watch& w) { return w.fd == entry.fd; });
        if (watch == watches_.end())
            continue; // removed by an earlier handler of this round
        if ((entry.revents & POLLNVAL) != 0) {
            // Closed without being removed: poll() would report it at once on every wait, forever.
            watches_.erase(watch);
            continue;
        }
        if ((entry.revents & kReadableEvents) != 0) {
            const std::shared_ptr<std::function<void()>> handler = watch->onReadable;
            if (*handler)
                (*handler)();
        }
    }
}

void PollLoop::run()
{
    while (!quitRequested_.load())
        waitAndDispatch(-1);
}

void PollLoop::runFor(int milliseconds)
{
    if (milliseconds <= 0)
        return;
    const std::int64_t deadline = monotonicNanoseconds() + milliseconds * kNanosecondsPerMillisecond;
    while (!quitRequested_.load()) {
        const std::int64_t remaining = deadline - monotonicNanoseconds();
        if (remaining <= 0)
            return;
        // Rounded up so that the wait never ends just short of the deadline and spins.
        const std::int64_t waitMs = (remaining + kNanosecondsPerMillisecond - 1) / kNanosecondsPerMillisecond;
        waitAndDispatch(static_cast<int>(std::min<std::int64_t>(waitMs, std::numeric_limits<int>::max())));
    }
}

void PollLoop::postQuitMessage(int exitCode)
{
    quitExitCode_.store(exitCode);
    quitMessagePending_.store(true);
    signal();
}

int PollLoop::runUntilQuitMessage()
{
    while (!quitMessagePending_.exchange(false))
        waitAndDispatch(-1);
    return quitExitCode_.load();
}

void PollLoop::addFileDescriptor(int fd, std::function<void()> onReadable)
{
    if (fd < 0)
        return;
    auto handler = std::make_shared<std::function<void()>>(std::move(onReadable));
    auto watch = std::find_if(watches_.begin(), watches_.end(), [&](const Watch& w) { return w.fd == fd; });
    if (watch != watches_.end())
        watch->onReadable = std::move(handler);
    else
        watches_.push_back(Watch {fd, std::move(handler)});
}

void PollLoop::setBeforeSleep(std::function<void()> hook) { beforeSleep_ = std::move(hook); }

void PollLoop::removeFileDescriptor(int fd)
{
    std::erase_if(watches_, [&](const Watch& w) { return w.fd == fd; });
}

} // namespace pelorin::platform
