/*
 * Runs Xvfb as a child process and learns from a pipe which display it took. Both shared() and
 * startAnother() go through start(), which spawns the server, waits for its number, then stores it
 * and exports it as DISPLAY; a failed start yields a null pointer. The pid is the only mark of a
 * live server: kill() works from it and resets it, and the destructor relies on kill().
 */
#include "testsupport/XvfbServer.h"

#include <csignal>
#include <fcntl.h>
#include <cstdlib>
#include <memory>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace lirvo::testing {

namespace {
// Xvfb writes its display number within a second on an idle machine; a loaded one gets more.
constexpr int kStartTimeoutMs = 15000;
} // namespace

XvfbServer* XvfbServer::shared()
{
    static std::unique_ptr<XvfbServer> server = [] {
        std::unique_ptr<XvfbServer> s(new XvfbServer());
        if (!s->start())
            s.reset();
        return s;
    }();
    return server.get();
}

std::unique_ptr<XvfbServer> XvfbServer::startAnother(const std::vector<std::string>& extraArguments)
{
    std::unique_ptr<XvfbServer> s(new XvfbServer());
    if (!s->start(extraArguments))
        s.reset();
    return s;
}

bool XvfbServer::start(const std::vector<std::string>& extraArguments)
{
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0)
        return false;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The write end must survive exec; dup2 onto itself clears close-on-exec only for a different fd.
    posix_spawn_file_actions_adddup2(&actions, fds[1], 3);
    const int devNull = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (devNull >= 0) {
        posix_spawn_file_actions_adddup2(&actions, devNull, 1);
        posix_spawn_file_actions_adddup2(&actions, devNull, 2);
    }
    std::vector<std::string> args = {"Xvfb", "-displayfd", "3", "-screen", "0", "1920x1080x24", "-nolisten", "tcp",
                                     "+extension", "RANDR", "-noreset"};
    args.insert(args.end(), extraArguments.begin(), extraArguments.end());
    std::vector<char*> argv;
    for (auto& a : args)
        argv.push_back(a.data());
    // posix_spawnp takes a null-terminated array; its pointers lead into args, which must stay
    // unchanged until the spawn.
    argv.push_back(nullptr);
    pid_t pid = -1;
    const int rc = posix_spawnp(&pid, "Xvfb", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    if (devNull >= 0)
        ::close(devNull);
    if (rc != 0) {
        ::close(fds[0]);
        return false;
    }
    pid_ = pid;
    std::string number;
    pollfd p {fds[0], POLLIN, 0};
    // The number may come in parts, so reading goes on to the newline: "12\n" ends as ":12". The
    // timeout counts anew for each wait. A server that exits early ends the loop by end of file,
    // since the parent has closed its own write end.
    while (poll(&p, 1, kStartTimeoutMs) > 0) {
        char buffer[32];
        const ssize_t n = ::read(fds[0], buffer, sizeof buffer);
        if (n <= 0)
            break;
        number.append(buffer, static_cast<size_t>(n));
        if (number.find('\n') != std::string::npos)
            break;
    }
    ::close(fds[0]);
    while (!number.empty() && (number.back() == '\n' || number.back() == '\r'))
        number.pop_back();
    if (number.empty()) {
        kill();
        return false;
    }
    display_ = ":" + number;
    setenv("DISPLAY", display_.c_str(), 1);
    return true;
}

void XvfbServer::kill()
{
    if (pid_ <= 0)
        return;
    ::kill(pid_, SIGTERM);
    int status = 0;
    // Waiting reaps the child, and the reset pid turns a later kill(), such as the destructor's,
    // into a no-op.
    waitpid(pid_, &status, 0);
    pid_ = -1;
}

XvfbServer::~XvfbServer() { kill(); }

} // namespace lirvo::testing
