/*
 * Shows a file dialog by running an external program and reading the chosen path from its standard
 * output. A request is turned into an argument list, the program order is picked from the desktop
 * and what is installed, and an environment with a UTF-8 locale is prepared. Each program then
 * runs as a child while the message loop turns, and its exit is read as a choice, a cancel or a
 * failure; only a failure moves on to the next program. One file-wide flag, raised for the length
 * of each dialog child, tells windows to ignore input.
 */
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

// POSIX provides this variable but leaves its declaration to the program.
extern char** environ;

namespace pelorin::x11 {

namespace {
bool inputBlocked = false;

// Folder "/tmp" with default name "a.mp4" gives "/tmp/a.mp4" for a save and "/tmp/" for an open.
// Without a folder, a save gives the bare name and an open gives an empty string, which the
// callers handle separately.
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

// With "/usr/bin:/bin" the loop tries "/usr/bin/zenity" (0 to 8), then "/bin/zenity" (9 to 13);
// start becomes 14, past the size of 13, and the search ends.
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

// The defaults describe a child that never ran. After a normal exit signal stays 0; after a fatal
// signal exitCode stays -1, so readers must look at signal first.
struct ChildResult {
    int exitCode = -1;
    int signal = 0;
    bool started = false;
    std::string out;
};

// Runs the program in `environment` and collects what it prints, pumping the message loop meanwhile.
ChildResult runChild(const std::vector<std::string>& args, const std::vector<std::string>& environment)
{
    ChildResult result;
    int fds[2];
    // Close-on-exec keeps both pipe ends out of the child, except for the copy that dup2 places on
    // descriptor 1, which does not inherit the flag.
    if (pipe2(fds, O_CLOEXEC) != 0)
        return result;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    // The pointers borrow the strings' own storage, so args and environment must stay unchanged
    // until the spawn returns. Both arrays need the closing null.
    std::vector<char*> argv;
    for (const auto& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (const auto& e : environment)
        envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
    pid_t pid = -1;
    const int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    // The parent's write end has to be closed as well: while it is open, the read end never
    // reports end of file and the loops below would not finish.
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    if (rc != 0) {
        ::close(fds[0]);
        return result;
    }
    result.started = true;
    const int readFd = fds[0];
    bool open = true;
    // Reads until nothing is left for now. End of file or a real error clears open and so ends the
    // waiting; EAGAIN only returns, leaving open set for the next call.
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
        // Without O_NONBLOCK the read after the last available bytes would block inside the
        // callback and stall the message loop, windows included.
        fcntl(readFd, F_SETFL, fcntl(readFd, F_GETFL) | O_NONBLOCK);
        loop->addFileDescriptor(readFd, drain);
        while (open)
            loop->runFor(20);
        // The callback refers to locals of this function, so it must be unregistered before they
        // go, and before the descriptor is closed and its number can be reused.
        loop->removeFileDescriptor(readFd);
    } else {
        // With no loop to keep alive the descriptor stays blocking, and one drain reads through to
        // the end.
        while (open)
            drain();
    }
    ::close(readFd);
    int status = 0;
    // Collects the exit status, without which the child would remain as a zombie; a wait
    // interrupted by a signal is repeated.
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (WIFEXITED(status))
        result.exitCode = WEXITSTATUS(status);
    else if (WIFSIGNALED(status))
        result.signal = WTERMSIG(status);
    return result;
}

std::vector<std::string> ourEnvironment()
{
    std::vector<std::string> entries;
    for (char** e = environ; *e != nullptr; ++e)
        entries.emplace_back(*e);
    return entries;
}

// The machine's locales, one name a line as `locale -a` prints them; none when it cannot run.
std::vector<std::string> installedLocales(const std::vector<std::string>& environment)
{
    const ChildResult listed = runChild({"locale", "-a"}, environment);
    std::vector<std::string> names;
    if (!listed.started || listed.exitCode != 0)
        return names;
    std::size_t start = 0;
    while (start < listed.out.size()) {
        std::size_t end = listed.out.find('\n', start);
        if (end == std::string::npos)
            end = listed.out.size();
        // Skips empty lines, including what would follow the final newline.
        if (end > start)
            names.push_back(listed.out.substr(start, end - start));
        start = end + 1;
    }
    return names;
}

// The value of the first NAME= entry, as getenv finds it; empty when there is none.
std::string_view valueOf(const std::vector<std::string>& environment, std::string_view name)
{
    for (const std::string& entry : environment)
        if (entry.size() > name.size() && entry.compare(0, name.size(), name) == 0 && entry[name.size()] == '=')
            return std::string_view(entry).substr(name.size() + 1);
    return {};
}

// "tr_TR.UTF-8", "C.utf8", "de_DE.utf8@euro": the codeset between the dot and any modifier, case folded.
bool namesUtf8(std::string_view locale)
{
    const std::size_t dot = locale.find('.');
    if (dot == std::string_view::npos)
        return false;
    std::string codeset;
    // For "de_DE.utf8@euro" the dot is at 5 and the '@' at 10, so 10 - 5 - 1 = 4 characters,
    // "utf8", are taken. Without a modifier the length becomes huge and substr cuts it at the end.
    for (char c : locale.substr(dot + 1, locale.find('@', dot) - dot - 1))
        codeset.push_back(c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c);
    return codeset == "utf-8" || codeset == "utf8";
}
} // namespace

bool isInputBlockedByDialog() { return inputBlocked; }

bool hasUtf8Locale(const std::vector<std::string>& environment)
{
    // The first that is set and not empty decides, as for the C library.
    for (const std::string_view name : {"LC_ALL", "LC_CTYPE", "LANG"})
        if (const std::string_view value = valueOf(environment, name); !value.empty())
            return namesUtf8(value);
    return false;
}

std::vector<std::string> dialogEnvironment(const std::vector<std::string>& ours,
                                           const std::vector<std::string>& installed, std::string_view language)
{
    if (hasUtf8Locale(ours))
        return ours;
    std::string chosen;
    // The underscore must follow the language directly: "tr" accepts "tr_TR.utf8" but not a longer
    // code that merely begins with "tr". The first match in list order wins, and "tr_TR" without a
    // codeset is passed over.
    if (!language.empty())
        for (const std::string& name : installed)
            if (name.size() > language.size() && name.compare(0, language.size(), language) == 0
                && name[language.size()] == '_' && namesUtf8(name)) {
                chosen = name;
                break;
            }
    for (const std::string& name : installed)
        if (chosen.empty() && name.starts_with("C.") && namesUtf8(name))
            chosen = name;
    // The C library has C.UTF-8 built in even where `locale -a` does not list it.
    if (chosen.empty())
        chosen = "C.UTF-8";
    std::vector<std::string> environment;
    // Old LC_ALL entries must go, since lookup takes the first match and would find them before
    // the one appended below. LC_ALL outranks LC_CTYPE and LANG, so those can stay.
    for (const std::string& entry : ours)
        if (!entry.starts_with("LC_ALL="))
            environment.push_back(entry);
    environment.push_back("LC_ALL=" + chosen);
    return environment;
}

std::vector<std::string> zenityArguments(const FileDialogRequest& r)
{
    std::vector<std::string> args {"zenity", "--file-selection"};
    if (!r.title.empty())
        args.push_back("--title=" + r.title);
    for (const DialogFilter& f : r.filters) {
        const std::string patterns = patternList(f.extensions);
        // A filter "Video" with mp4 and mov becomes "Video | *.mp4 *.mov", with the name shown
        // before the bar.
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
    // The start location is positional and the filter text follows it, so something must stand
    // here even when the request names no folder; otherwise the filters would be taken for the
    // location.
    args.push_back(where.empty() ? "." : where);
    std::string filters;
    for (const DialogFilter& f : r.filters) {
        const std::string patterns = patternList(f.extensions);
        if (!filters.empty())
            filters.push_back('\n');
        // Filters are joined by newlines into one argument, each as "Video (*.mp4 *.mov)".
        filters.append(f.name).append(" (").append(patterns).append(")");
    }
    if (!filters.empty())
        args.push_back(filters);
    return args;
}

// Exit code 1 sets neither path nor error, and that empty result is how callers recognise a
// cancel.
FileDialogResult interpretDialogExit(const std::string& program, int exitCode, int signal, const std::string& out)
{
    FileDialogResult result;
    if (signal != 0) {
        result.error = program + " ended by signal " + std::to_string(signal);
    } else if (exitCode == 0) {
        std::string path = out;
        // Only the one newline the program adds is removed, since a file name may itself end in a
        // newline.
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
    // The variable may hold several names separated by colons, hence a search and not a
    // comparison.
    const bool kde = desktop != nullptr && std::string(desktop).find("KDE") != std::string::npos;
    const bool hasZenity = onPath("zenity");
    const bool hasKdialog = onPath("kdialog");
    // With both installed, KDE gives kdialog then zenity, and other desktops zenity then kdialog.
    // With one installed, that one is used whatever the desktop.
    const bool kdialogFirst = hasKdialog && (kde || !hasZenity);
    std::vector<std::string> programs;
    if (kdialogFirst)
        programs.push_back("kdialog");
    if (hasZenity)
        programs.push_back("zenity");
    if (hasKdialog && !kdialogFirst)
        programs.push_back("kdialog");
    if (programs.empty())
        return {std::nullopt, "no file dialog program (zenity or kdialog) was found"};
    std::vector<std::string> environment = ourEnvironment();
    // Checked here first so that `locale -a` is run only when a replacement locale is needed. If
    // it cannot be listed, the empty list leads to C.UTF-8.
    if (!hasUtf8Locale(environment))
        environment = dialogEnvironment(environment, installedLocales(environment), request.language);
    std::string errors;
    for (const std::string& program : programs) {
        const std::vector<std::string> args =
            program == "kdialog" ? kdialogArguments(request) : zenityArguments(request);
        // runChild keeps delivering events to our windows, so the flag must be up before it starts
        // and down once it returns.
        inputBlocked = true;
        const ChildResult child = runChild(args, environment);
        inputBlocked = false;
        const FileDialogResult result = child.started
                                            ? interpretDialogExit(program, child.exitCode, child.signal, child.out)
                                            : FileDialogResult {std::nullopt, program + " could not be started"};
        // A cancel has no error either and returns here, so the user is not shown a second dialog
        // after dismissing the first.
        if (result.error.empty())
            return result;
        errors.append(errors.empty() ? "" : "; ").append(result.error);
    }
    return {std::nullopt, errors};
}

} // namespace pelorin::x11
