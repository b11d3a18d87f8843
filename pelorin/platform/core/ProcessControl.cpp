/*
 * Holds process-wide controls: an orderly quit on signals, file size and disk space queries, and
 * output to raw descriptors. On the quit path the signal handler writes one byte to a pipe, and a
 * detached thread blocked on that pipe runs the registered function in ordinary thread context.
 * The remaining functions are independent system calls that share no state.
 */
#include "pelorin/platform/core/ProcessControl.h"
#include "pelorin/platform/core/ThreadStart.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <mutex>
#include <thread>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace pelorin::platform {
namespace {

int signalPipe[2] = {-1, -1};
volatile std::sig_atomic_t signalsSeen = 0;

std::mutex& callbackMutex()
{
    static std::mutex mutex;
    return mutex;
}

std::function<void()>& callback()
{
    static std::function<void()> function;
    return function;
}

extern "C" void onQuitSignal(int number)
{
    // Either signal counts as the second: SIGINT followed by SIGTERM (15) exits with 143.
    if (signalsSeen != 0)
        ::_exit(128 + number);
    signalsSeen = 1;
    // The handler may interrupt code between a failed call and its look at errno, so write() must
    // not leave a different value behind.
    const int saved = errno;
    const char byte = 1;
    // The only work allowed here: wake the thread that does the rest.
    [[maybe_unused]] const ssize_t written = ::write(signalPipe[1], &byte, 1);
    errno = saved;
}

void watchSignals()
{
    char byte = 0;
    while (true) {
        const ssize_t got = ::read(signalPipe[0], &byte, 1);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return;
        // Copied under the lock but called outside it, so the function may itself call
        // installQuitSignals without deadlocking.
        std::function<void()> function;
        {
            const std::lock_guard lock(callbackMutex());
            function = callback();
        }
        if (function)
            function();
    }
}

} // namespace

void installQuitSignals(std::function<void()> onFirst)
{
    {
        const std::lock_guard lock(callbackMutex());
        callback() = std::move(onFirst);
    }
    static std::once_flag installed;
    // The pipe and its reader come before the handlers, so the first signal already has somewhere
    // to write. If the pipe fails, the signals keep their former actions.
    std::call_once(installed, [] {
        if (::pipe2(signalPipe, O_CLOEXEC) != 0)
            return;
        pelorin::startThread(watchSignals).detach();
        struct sigaction action {};
        action.sa_handler = onQuitSignal;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART;
        ::sigaction(SIGTERM, &action, nullptr);
        ::sigaction(SIGINT, &action, nullptr);
    });
}

void ignoreFileSizeLimitSignal()
{
    struct sigaction action {};
    action.sa_handler = SIG_IGN;
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGXFSZ, &action, nullptr);
}

std::optional<std::uint64_t> fileSizeLimit()
{
    rlimit limit {};
    // No limit and a failed query both give none.
    if (::getrlimit(RLIMIT_FSIZE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY)
        return std::nullopt;
    return static_cast<std::uint64_t>(limit.rlim_cur);
}

void exitImmediately(int exitCode) { ::_exit(exitCode); }

std::optional<std::uint64_t> freeBytesAvailable(const std::string& path)
{
    struct statvfs info {};
    if (::statvfs(path.c_str(), &info) != 0)
        return std::nullopt;
    // f_bavail leaves out blocks reserved for privileged users and counts in units of f_frsize:
    // 1000 blocks of 4096 make 4,096,000 bytes. Both are widened before multiplying.
    return static_cast<std::uint64_t>(info.f_bavail) * static_cast<std::uint64_t>(info.f_frsize);
}

int redirectStandardError(const std::string& path)
{
    const int file = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (file < 0)
        return -1;
    // Text already buffered belongs to the old destination, so it goes out before the descriptor
    // is switched.
    std::fflush(stderr);
    // Asking for 3 or above keeps the duplicate clear of the standard descriptors, even if one of
    // them is closed.
    const int original = ::fcntl(2, F_DUPFD_CLOEXEC, 3);
    if (original < 0 || ::dup2(file, 2) < 0) {
        if (original >= 0)
            ::close(original);
        ::close(file);
        return -1;
    }
    ::close(file);
    std::setvbuf(stderr, nullptr, _IONBF, 0);
    return original;
}

bool writeToDescriptor(int descriptor, const std::string& text)
{
    std::size_t done = 0;
    // If 4 of 10 bytes are taken, the next round offers the other 6 from offset 4. Empty text
    // succeeds without a write.
    while (done < text.size()) {
        const ssize_t wrote = ::write(descriptor, text.data() + done, text.size() - done);
        if (wrote < 0 && errno == EINTR)
            continue;
        if (wrote <= 0)
            return false;
        done += static_cast<std::size_t>(wrote);
    }
    return true;
}

} // namespace pelorin::platform
