/*
 * Runs one child program in a process group of its own and hands its output to the owner through a
 * pipe. A start clears away the earlier child, builds the argument and environment arrays, spawns,
 * and keeps the pipe's read end, an eventfd and a pidfd. Reading polls those three, so output, a
 * kill from another thread and the child's exit can each end the wait. The pid stays set after the
 * child is reaped, because the final clean-up still needs it to reach the group.
 */
#include "pelorin/platform/core/PipedChild.h"
#include "pelorin/platform/core/ProcessSpawner.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/eventfd.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace pelorin::platform {

namespace {

// Gives -1 when no pidfd can be had; poll() skips a negative descriptor, so read() then waits on
// the pipe and the eventfd alone.
int openPidFd(pid_t pid) { return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)); }

// Resetting to -1 makes a second call harmless: release() runs from both start() and the
// destructor.
void closeFd(int& fd)
{
    if (fd >= 0)
        ::close(fd);
    fd = -1;
}

std::string_view nameOf(const char* entry)
{
    const char* equals = std::strchr(entry, '=');
    return equals ? std::string_view(entry, static_cast<std::size_t>(equals - entry)) : std::string_view(entry);
}

} // namespace

PipedChild::~PipedChild() { release(); }

void PipedChild::release()
{
    // The kill must precede the reap: kill() declines once reaped_ is set, and without it the
    // blocking wait would last as long as the child cared to run.
    if (pid_ > 0 && !reaped_) {
        kill();
        reapNow(true);
    } else if (pid_ > 0) {
        // The child is gone, but a descendant in its group may still run on.
        ::kill(-pid_, SIGKILL);
    }
    closeFd(pidFd_);
    closeFd(outputFd_);
    closeFd(wakeFd_);
    pid_ = -1;
}

bool PipedChild::start(const Options& options)
{
    release();
    reaped_ = false;
    exitCode_ = -1;
    // Must follow release(), which may set the flag through kill(); left true, it would make every
    // read() of the new child return 0.
    killed_.store(false);
    if (options.argv.empty() || options.argv.front().empty())
        return false;

    int pipeFds[2];
    if (::pipe2(pipeFds, O_CLOEXEC) != 0)
        return false;
    // Our end only: read() takes what is waiting without a poll, and the child's end stays blocking.
    ::fcntl(pipeFds[0], F_SETFL, ::fcntl(pipeFds[0], F_GETFL) | O_NONBLOCK);
    wakeFd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);

    std::vector<char*> args;
    for (const std::string& arg : options.argv)
        args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);

    // Names compare exactly: the environment is case-sensitive here.
    std::vector<std::string> overrides;
    std::vector<char*> env;
    // An override replaces the parent's entry instead of standing beside it: with PATH in
    // `environment`, the inherited PATH=... is skipped and the new one appended. A name in both
    // lists is still set, since overrides are added after the filtering.
    for (char** entry = environ; entry && *entry; ++entry) {
        bool replaced = false;
        for (const auto& [name, value] : options.environment)
            replaced = replaced || nameOf(*entry) == name;
        for (const std::string& name : options.removed)
            replaced = replaced || nameOf(*entry) == name;
        if (!replaced)
            env.push_back(*entry);
    }
    overrides.reserve(options.environment.size());
    for (const auto& [name, value] : options.environment)
        overrides.push_back(name + "=" + value);
    // Pointers are taken only once `overrides` is complete, because growing the vector could move
    // its strings.
    for (std::string& entry : overrides)
        env.push_back(entry.data());
    env.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    ::posix_spawn_file_actions_init(&actions);
    if (options.nullInput)
        ::posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    // The default 3 has both bits and merges the two streams; 1 takes standard output only, 2
    // standard error only. A stream whose bit is clear stays the parent's.
    if (options.streams & 1)
        ::posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
    if (options.streams & 2)
        ::posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDERR_FILENO);
    // Whatever the parent left inheritable stays with the parent.
    ::posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    if (!options.workingDirectory.empty())
        ::posix_spawn_file_actions_addchdir_np(&actions, options.workingDirectory.c_str());

    // A group of its own, so that a kill reaches whatever the agent started too.
    posix_spawnattr_t attributes;
    // The flag is needed for the group setting below to count. Group 0 means the child's own pid
    // becomes the group id, which is what lets kill(-pid_) address it.
    initSpawnAttributes(attributes, POSIX_SPAWN_SETPGROUP);
    ::posix_spawnattr_setpgroup(&attributes, 0);

    pid_t child = 0;
    const int rc = ::posix_spawnp(&child, args[0], &actions, &attributes, args.data(), env.data());
    ::posix_spawnattr_destroy(&attributes);
    ::posix_spawn_file_actions_destroy(&actions);
    ::close(pipeFds[1]);
    // The parent's write end is closed by now on either path; a copy kept here would stop the pipe
    // from ever reporting its end.
    if (rc != 0) {
        ::close(pipeFds[0]);
        closeFd(wakeFd_);
        return false;
    }
    pid_ = child;
    pidFd_ = openPidFd(child);
    outputFd_ = pipeFds[0];
    return true;
}

std::size_t PipedChild::read(char* buffer, std::size_t capacity, int lingerMs)
{
    if (outputFd_ < 0 || killed_.load())
        return 0;
    // Output already waiting is taken at once: a chatty agent keeps the pipe full, and a poll before every
    // block would cost a system call each time. Only an empty pipe waits below.
    const auto readWaiting = [&]() -> ssize_t {
        ssize_t count;
        do
            count = ::read(outputFd_, buffer, capacity);
        while (count < 0 && errno == EINTR);
        return count;
    };
    // Only an empty pipe goes on to the wait. End of output and any other error both come back as
    // 0.
    if (const ssize_t count = readWaiting(); count >= 0 || (errno != EAGAIN && errno != EWOULDBLOCK))
        return count > 0 ? static_cast<std::size_t>(count) : 0;
    bool childGone = false;
    for (;;) {
        // A pidfd stays readable after the exit, so it is swapped for -1 once seen; otherwise each
        // poll would return at once and the linger time could never run out.
        pollfd fds[3] = {{outputFd_, POLLIN, 0}, {wakeFd_, POLLIN, 0}, {childGone ? -1 : pidFd_, POLLIN, 0}};
        const int ready = ::poll(fds, 3, childGone ? lingerMs : -1);
        if (ready < 0) {
            if (errno == EINTR)
                continue;
            return 0;
        }
        // Checked before the pipe, so output still waiting when kill() arrives is dropped.
        if (killed_.load() || (fds[1].revents & POLLIN))
            return 0;
        if (ready == 0) {
            // The child has ended and whatever still holds the pipe has said nothing for a while.
            ::kill(-pid_, SIGKILL);
            return 0;
        }
        // Output comes before the exit check, so what the child wrote last is delivered before any
        // lingering starts.
        if (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) {
            const ssize_t count = readWaiting();
            if (count < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
                continue;
            return count > 0 ? static_cast<std::size_t>(count) : 0;
        }
        if (fds[2].revents & POLLIN)
            childGone = true;
    }
}

void PipedChild::collect(int status)
{
    // A child ended by SIGSEGV (11) gives 139. SIGKILL gives 1 after our own kill(), but 137 when
    // it came from elsewhere.
    reaped_ = true;
    if (WIFEXITED(status))
        exitCode_ = WEXITSTATUS(status);
    else if (WIFSIGNALED(status))
        exitCode_ = killed_.load() && WTERMSIG(status) == SIGKILL ? 1 : 128 + WTERMSIG(status);
}

// True means nothing is left to wait for; false comes only from a non-blocking call that finds the
// child still running.
bool PipedChild::reapNow(bool block)
{
    if (pid_ <= 0 || reaped_)
        return true;
    int status = 0;
    pid_t rc;
    do
        rc = ::waitpid(pid_, &status, block ? 0 : WNOHANG);
    while (rc < 0 && errno == EINTR);
    if (rc == pid_) {
        collect(status);
        return true;
    }
    if (rc < 0) {
        reaped_ = true; // reaped elsewhere: nothing left to wait for
        return true;
    }
    return false;
}

bool PipedChild::waitForExit(int milliseconds)
{
    if (pid_ <= 0 || reaped_)
        return true;
    if (milliseconds < 0 || pidFd_ < 0)
        return reapNow(true);
    // Fixed once, so an interrupted poll does not lengthen the total wait. A limit of 0 makes one
    // check and returns.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    for (;;) {
        if (reapNow(false))
            return true;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return false;
        pollfd fd {pidFd_, POLLIN, 0};
        ::poll(&fd, 1, static_cast<int>(left.count()));
    }
}

int PipedChild::exitCode()
{
    // Collects a child that has ended without anyone waiting for it; one still running leaves the
    // code at -1.
    reapNow(false);
    return exitCode_;
}

bool PipedChild::kill()
{
    if (pid_ <= 0 || reaped_)
        return false;
    // Set before the signal goes out, so that collect() recognises the SIGKILL as ours and a woken
    // read() sees the flag.
    killed_.store(true);
    const bool sent = ::kill(-pid_, SIGKILL) == 0 || ::kill(pid_, SIGKILL) == 0;
    if (wakeFd_ >= 0) {
        const std::uint64_t one = 1;
        [[maybe_unused]] const auto written = ::write(wakeFd_, &one, sizeof one);
    }
    return sent;
}

} // namespace pelorin::platform
