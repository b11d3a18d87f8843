/*
 * Launches a program with its standard streams on /dev/null, then either waits for its status or
 * leaves the wait to a detached thread. Both ways end in the same waitpid loop, so the child does
 * not linger as a zombie. The attribute set-up is shared with PipedChild, which adds a process
 * group.
 */
#include "pelorin/platform/core/ProcessSpawner.h"
#include "pelorin/platform/core/ThreadStart.h"

#include <cerrno>
#include <csignal>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <fcntl.h>
#include <unistd.h>

extern char** environ;

namespace pelorin::platform {

namespace {

// An exit status of 3 comes back as 3; a child ended by a signal gives -1, the same answer
// spawnProcess gives for a failed start.
int waitForChild(pid_t child)
{
    int status = 0;
    pid_t rc;
    do
        rc = ::waitpid(child, &status, 0);
    while (rc < 0 && errno == EINTR);
    if (rc < 0 || !WIFEXITED(status))
        return -1;
    return WEXITSTATUS(status);
}

} // namespace

// The signal set only takes effect through POSIX_SPAWN_SETSIGDEF, so that flag is always added.
// Pass further flags here: a later setflags call would replace them all.
void initSpawnAttributes(posix_spawnattr_t& attributes, short flags)
{
    ::posix_spawnattr_init(&attributes);
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    sigaddset(&defaults, SIGXFSZ);
    ::posix_spawnattr_setsigdefault(&attributes, &defaults);
    ::posix_spawnattr_setflags(&attributes, static_cast<short>(POSIX_SPAWN_SETSIGDEF | flags));
}

int spawnProcess(const std::vector<std::string>& argv, bool waitForExit)
{
    if (argv.empty() || argv.front().empty())
        return -1;
    std::vector<char*> args;
    args.reserve(argv.size() + 1);
    // The pointers borrow from `argv`, which outlives the spawn call; the list must end in a null
    // pointer.
    for (const std::string& arg : argv)
        args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    if (::posix_spawn_file_actions_init(&actions) != 0)
        return -1;
    ::posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    ::posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    ::posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawnattr_t attributes;
    initSpawnAttributes(attributes, 0);
    pid_t child = 0;
    const int rc = ::posix_spawnp(&child, args[0], &actions, &attributes, args.data(), environ);
    ::posix_spawnattr_destroy(&attributes);
    ::posix_spawn_file_actions_destroy(&actions);
    // posix_spawnp returns the error number itself, so 0 is the only success.
    if (rc != 0)
        return -1;
    if (waitForExit)
        return waitForChild(child);
    // Nothing waits for a launched program, but its exit must still be collected.
    pelorin::startThread([child] { waitForChild(child); }).detach();
    return 0;
}

} // namespace pelorin::platform
