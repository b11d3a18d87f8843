/*
 * Runs a program to its end for a test, feeding its input and collecting both its outputs on the
 * calling thread, and holds small helpers for finding programs and splitting output. runProcess
 * makes three pipes, spawns the child on them, closes the child's ends here, then serves all the
 * pipes from one poll loop until each is closed, and only then waits for the exit status. A
 * failure before the child runs returns the result with its exit code still -1.
 */
#include "testsupport/Process.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace lirvo::testing {

namespace {

// Gives one entry per name: the map keeps the last value, the order list the place where the name
// was first seen. With PATH=/a inherited and PATH=/b in extra, the child gets just PATH=/b, at the
// old place.
std::vector<std::string> mergedEnvironment(const std::vector<std::string>& extra)
{
    std::map<std::string, std::string> byName;
    std::vector<std::string> order;
    auto add = [&](const std::string& entry) {
        const auto eq = entry.find('=');
        const std::string name = entry.substr(0, eq);
        if (byName.find(name) == byName.end())
            order.push_back(name);
        byName[name] = entry;
    };
    for (char** e = environ; e && *e; ++e)
        add(*e);
    for (const auto& entry : extra)
        add(entry);
    std::vector<std::string> result;
    result.reserve(order.size());
    for (const auto& name : order)
        result.push_back(byName[name]);
    return result;
}

// The pointers borrow the strings' own buffers, so the vector passed in must outlive the result
// and stay unchanged. The null at the end is how posix_spawnp finds the end of the arguments and
// of the environment.
std::vector<char*> pointers(std::vector<std::string>& strings)
{
    std::vector<char*> result;
    result.reserve(strings.size() + 1);
    for (auto& s : strings)
        result.push_back(s.data());
    result.push_back(nullptr);
    return result;
}

} // namespace

ProcessResult runProcess(const std::vector<std::string>& argv, std::string_view input,
                         const std::vector<std::string>& environment)
{
    ProcessResult result;
    if (argv.empty())
        return result;
    // A child that exits before reading all its input must fail the write, not kill the test.
    signal(SIGPIPE, SIG_IGN);

    int inPipe[2], outPipe[2], errPipe[2];
    // Close-on-exec keeps the pipes' original descriptors out of the child; the copies dup2 makes
    // there do not carry the flag. Otherwise the child would hold the write end of its own input
    // and never see it end.
    if (pipe2(inPipe, O_CLOEXEC) != 0)
        return result;
    if (pipe2(outPipe, O_CLOEXEC) != 0) {
        close(inPipe[0]);
        close(inPipe[1]);
        return result;
    }
    if (pipe2(errPipe, O_CLOEXEC) != 0) {
        for (int fd : {inPipe[0], inPipe[1], outPipe[0], outPipe[1]})
            close(fd);
        return result;
    }

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, inPipe[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, outPipe[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, errPipe[1], STDERR_FILENO);

    std::vector<std::string> args = argv;
    std::vector<std::string> env = mergedEnvironment(environment);
    auto argPointers = pointers(args);
    auto envPointers = pointers(env);

    pid_t pid = -1;
    const int spawned = posix_spawnp(&pid, args[0].c_str(), &actions, nullptr, argPointers.data(),
                                     envPointers.data());
    posix_spawn_file_actions_destroy(&actions);
    // While this process held the write ends of the outputs, the reads below would never come to
    // an end of file.
    close(inPipe[0]);
    close(outPipe[1]);
    close(errPipe[1]);
    if (spawned != 0) {
        close(inPipe[1]);
        close(outPipe[0]);
        close(errPipe[0]);
        return result;
    }

    // Feed standard input and drain both outputs together, so that no pipe fills up and blocks the child.
    int inFd = inPipe[1];
    std::size_t written = 0;
    // With nothing to send, closing at once lets a child that reads its input see the end straight
    // away.
    if (input.empty()) {
        close(inFd);
        inFd = -1;
    } else {
        // POLLOUT promises only some room. A blocking write of a long input could stall here while
        // the child waits for its output to be read.
        fcntl(inFd, F_SETFL, fcntl(inFd, F_GETFL) | O_NONBLOCK);
    }
    int outFd = outPipe[0], errFd = errPipe[0];
    char buffer[65536];
    while (outFd >= 0 || errFd >= 0 || inFd >= 0) {
        pollfd fds[3];
        nfds_t n = 0;
        if (inFd >= 0)
            fds[n++] = {inFd, POLLOUT, 0};
        if (outFd >= 0)
            fds[n++] = {outFd, POLLIN, 0};
        if (errFd >= 0)
            fds[n++] = {errFd, POLLIN, 0};
        if (poll(fds, n, -1) < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        for (nfds_t i = 0; i < n; ++i) {
            // Not only POLLIN matters: a pipe whose other end has closed may report just POLLHUP,
            // and the read below then returns 0 and retires it.
            if (fds[i].revents == 0)
                continue;
            if (fds[i].fd == inFd) {
                const ssize_t w = write(inFd, input.data() + written, input.size() - written);
                if (w > 0)
                    written += static_cast<std::size_t>(w);
                // A full pipe or a signal leaves the input open for the next turn; another error,
                // such as EPIPE from a child that stopped reading, ends the feeding while its
                // output is still collected. Of 100000 bytes, a first write may take 65536, and
                // the next starts at that offset.
                if ((w < 0 && errno != EAGAIN && errno != EINTR) || written == input.size()) {
                    close(inFd);
                    inFd = -1;
                }
                continue;
            }
            const ssize_t r = read(fds[i].fd, buffer, sizeof buffer);
            if (r > 0) {
                (fds[i].fd == outFd ? result.out : result.err).append(buffer, static_cast<std::size_t>(r));
            } else if (r == 0 || (errno != EINTR && errno != EAGAIN)) {
                close(fds[i].fd);
                (fds[i].fd == outFd ? outFd : errFd) = -1;
            }
        }
    }
    if (inFd >= 0)
        close(inFd);

    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // A child ended by a signal keeps the exit code -1, with whatever it had printed.
    if (WIFEXITED(status))
        result.exitCode = WEXITSTATUS(status);
    return result;
}

std::vector<std::string> splitLines(std::string_view text)
{
    std::vector<std::string> lines;
    // A line feed ends a line and does not start another: "a\n\nb\n" gives "a", "" and "b". A last
    // line without one is kept as well.
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        lines.emplace_back(text.substr(0, end));
        if (end == std::string_view::npos)
            break;
        text.remove_prefix(end + 1);
    }
    return lines;
}

// Looks for the package.json of one package, the MCP SDK, and takes it as the sign that the whole
// install was done.
std::string missingNpmClients(const std::string& nodeDir)
{
    // Node finds packages beside the scripts, whatever folder the tests run from.
    if (access((nodeDir + "/node_modules/@modelcontextprotocol/sdk/package.json").c_str(), R_OK) == 0)
        return {};
    return "the npm clients of the MCP tests are not installed in " + nodeDir +
           "/node_modules: run scripts/setup.sh, or \"npm ci\" in " + nodeDir;
}

bool programAvailable(const std::string& program)
{
    // A name with a slash is not searched for on PATH, which is also how posix_spawnp treats it.
    if (program.find('/') != std::string::npos)
        return access(program.c_str(), X_OK) == 0;
    const char* path = std::getenv("PATH");
    if (!path)
        return false;
    std::string_view rest(path);
    while (true) {
        const auto colon = rest.find(':');
        const std::string_view dir = rest.substr(0, colon);
        std::string candidate;
        candidate.reserve(dir.size() + program.size() + 2);
        // An empty PATH entry means the current folder: in "/usr/bin::/bin" the middle one is
        // tried as "./program".
        candidate.append(dir.empty() ? std::string_view(".") : dir);
        candidate += '/';
        candidate += program;
        if (access(candidate.c_str(), X_OK) == 0)
            return true;
        if (colon == std::string_view::npos)
            return false;
        rest.remove_prefix(colon + 1);
    }
}

} // namespace lirvo::testing
