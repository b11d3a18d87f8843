#include "pelorin/platform/x11/FileDialogProvider.h"

#include "pelorin/platform/core/NativeLoop.h"
#include "pelorin/platform/x11/X11Connection.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace pelorin::x11 {

namespace {
bool inputBlocked = false;

std::string folderArgument(const FileDialogRequest& r)
{
    std::string folder = r.initialFolder;
    if (!folder.empty() && folder.back() != '/')
        folder += '/';
    // zenity opens a folder when the name ends in a slash, and presets the name field otherwise.
    return folder + (r.save ? r.defaultName : std::string());
}

// "*.mp4 *.mov *.mkv": the glob form both programs read.
std::string patternList(const std::vector<std::string>& extensions)
{
    std::string patterns;
    for (const std::string& e : extensions) {
        if (!patterns.empty())
            patterns.push_back(' ');
        patterns.append("*.").append(e);
    }
    return patterns;
}

bool onPath(const std::string& program)
{
    const char* path = std::getenv("PATH");
    std::string all = path ? path : "/usr/bin:/bin";
    std::size_t start = 0;
    while (start <= all.size()) {
        std::size_t end = all.find(':', start);
        if (end == std::string::npos)
            end = all.size();
        const std::string candidate = all.substr(start, end - start) + "/" + program;
        if (access(candidate.c_str(), X_OK) == 0)
            return true;
        start = end + 1;
    }
    return false;
}

struct ChildResult {
    int exitCode = -1;
    int signal = 0;
    bool started = false;
    std::string out;
};

// Runs the dialog program and collects what it prints, pumping the message loop meanwhile.
ChildResult runChild(const std::vector<std::string>& args)
{
    ChildResult result;
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0)
        return result;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    std::vector<char*> argv;
    for (const auto& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = -1;
    const int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    if (rc != 0) {
        ::close(fds[0]);
        return result;
    }
    result.started = true;
    const int readFd = fds[0];
    bool open = true;
    auto drain = [&] {
        char buffer[4096];
        for (;;) {
            const ssize_t n = ::read(readFd, buffer, sizeof buffer);
            if (n > 0) {
                result.out.append(buffer, std::size_t(n));
                continue;
            }
            if (n < 0 && errno == EINTR)
                continue;
            if (n == 0 || (n < 0 && errno != EAGAIN))
                open = false;
            return;
        }
    };
    NativeLoop* loop = X11Connection::loop();
    if (loop != nullptr) {
        fcntl(readFd, F_SETFL, fcntl(readFd, F_GETFL) | O_NONBLOCK);
        loop->addFileDescriptor(readFd, drain);
        while (open)
            loop->runFor(20);
        loop->removeFileDescriptor(readFd);
    } else {
        while (open)
            drain();
    }
    ::close(readFd);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (WIFEXITED(status))
        result.exitCode = WEXITSTATUS(status);
    else if (WIFSIGNALED(status))
        result.signal = WTERMSIG(status);
    return result;
}
} // namespace

bool isInputBlockedByDialog() { return inputBlocked; }

std::vector<std::string> zenityArguments(const FileDialogRequest& r)
{
    std::vector<std::string> args {"zenity", "--file-selection"};
    if (!r.title.empty())
        args.push_back("--title=" + r.title);
    for (const DialogFilter& f : r.filters) {
        const std::string patterns = patternList(f.extensions);
        args.push_back(std::string("--file-filter=").append(f.name).append(" | ").append(patterns));
    }
    const std::string where = folderArgument(r);
    if (!where.empty())
        args.push_back("--filename=" + where);
    if (r.save) {
        args.push_back("--save");
        args.push_back("--confirm-overwrite");
    }
    if (r.parentWindow != 0)
        args.push_back("--attach=" + std::to_string(r.parentWindow));
    return args;
}

std::vector<std::string> kdialogArguments(const FileDialogRequest& r)
{
    std::vector<std::string> args {"kdialog"};
    if (!r.title.empty()) {
        args.push_back("--title");
        args.push_back(r.title);
    }
    if (r.parentWindow != 0) {
        args.push_back("--attach");
        args.push_back(std::to_string(r.parentWindow));
    }
    args.push_back(r.save ? "--getsavefilename" : "--getopenfilename");
    const std::string where = folderArgument(r);
    args.push_back(where.empty() ? "." : where);
    std::string filters;
    for (const DialogFilter& f : r.filters) {
        const std::string patterns = patternList(f.extensions);
        if (!filters.empty())
            filters.push_back('\n');
        filters.append(f.name).append(" (").append(patterns).append(")");
    }
    if (!filters.empty())
        args.push_back(filters);
    return args;
}

FileDialogResult interpretDialogExit(const std::string& program, int exitCode, int signal, const std::string& out)
{
    FileDialogResult result;
    if (signal != 0) {
        result.error = program + " ended by signal " + std::to_string(signal);
    } else if (exitCode == 0) {
        std::string path = out;
        if (!path.empty() && path.back() == '\n')
            path.pop_back();
        if (path.empty())
            result.error = program + " confirmed without a file name";
        else
            result.path = std::move(path);
    } else if (exitCode != 1) {
        result.error = program + " failed (exit code " + std::to_string(exitCode) + ")";
    }
    return result;
}

FileDialogResult DesktopDialogProvider::run(const FileDialogRequest& request)
{
    const char* desktop = std::getenv("XDG_CURRENT_DESKTOP");
    const bool kde = desktop != nullptr && std::string(desktop).find("KDE") != std::string::npos;
    const bool hasZenity = onPath("zenity");
    const bool useKdialog = onPath("kdialog") && (kde || !hasZenity);
    if (!useKdialog && !hasZenity)
        return {std::nullopt, "no file dialog program (zenity or kdialog) was found"};
    const std::vector<std::string> args = useKdialog ? kdialogArguments(request) : zenityArguments(request);
    inputBlocked = true;
    const ChildResult child = runChild(args);
    inputBlocked = false;
    if (!child.started)
        return {std::nullopt, args[0] + " could not be started"};
    return interpretDialogExit(args[0], child.exitCode, child.signal, child.out);
}

} // namespace pelorin::x11
