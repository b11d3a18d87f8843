/*
 * Tests the file chooser, which runs zenity or kdialog as a child process, from the inside out.
 * First come the functions that build arguments, read exit codes and pick the child's locale,
 * checked against tables. Then the whole provider runs shell scripts that are found first on PATH
 * and write down the arguments they were given. Last, the real zenity is driven by typed keys.
 * PATH and the locale belong to the whole process, so whatever changes them here has to put them
 * back.
 */
#include "pelorin/platform/x11/tests/X11TestSupport.h"

#include "pelorin/platform/x11/FileDialogProvider.h"
#include <sys/timerfd.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <future>
#include <sys/stat.h>

namespace pelorin::x11::testing {
namespace {

using Args = std::vector<std::string>;

// The folder has no trailing slash, and the default name is set for opening as well, so the tables
// can show that the slash is added and that the name is used only for saving. The parent 0x400007
// is 4194311 in decimal, the form both programs are given.
FileDialogRequest videoRequest(bool save)
{
    FileDialogRequest r;
    r.save = save;
    r.title = "Import Media";
    r.filters = {{"Video", {"mp4", "mov", "mkv"}}, {"Audio", {"wav"}}};
    r.initialFolder = "/tmp/clips";
    r.defaultName = "Cut 1.mp4";
    r.parentWindow = 0x400007;
    return r;
}

// zenity takes name=value in one argument, while kdialog takes the value as the next one. Settings
// left empty give no argument, except that kdialog's start folder becomes "." when neither folder
// nor name is set. A folder that already ends in a slash gets no second one: "/home/u/" and
// "report.txt" join to "/home/u/report.txt".
TEST(FileDialogArgumentsTest, ZenityAndKdialogGetOneArgumentPerSetting)
{
    struct Case {
        const char* name;
        FileDialogRequest request;
        Args zenity;
        Args kdialog;
    };
    FileDialogRequest bare;
    FileDialogRequest saveNoFilters;
    saveNoFilters.save = true;
    saveNoFilters.defaultName = "report.txt";
    saveNoFilters.initialFolder = "/home/u/";
    const Case cases[] = {
        {"open with filters", videoRequest(false),
         {"zenity", "--file-selection", "--title=Import Media", "--file-filter=Video | *.mp4 *.mov *.mkv",
          "--file-filter=Audio | *.wav", "--filename=/tmp/clips/", "--attach=4194311"},
         {"kdialog", "--title", "Import Media", "--attach", "4194311", "--getopenfilename", "/tmp/clips/",
          "Video (*.mp4 *.mov *.mkv)\nAudio (*.wav)"}},
        {"save with a name", videoRequest(true),
         {"zenity", "--file-selection", "--title=Import Media", "--file-filter=Video | *.mp4 *.mov *.mkv",
          "--file-filter=Audio | *.wav", "--filename=/tmp/clips/Cut 1.mp4", "--save", "--confirm-overwrite",
          "--attach=4194311"},
         {"kdialog", "--title", "Import Media", "--attach", "4194311", "--getsavefilename", "/tmp/clips/Cut 1.mp4",
          "Video (*.mp4 *.mov *.mkv)\nAudio (*.wav)"}},
        {"save without filters", saveNoFilters,
         {"zenity", "--file-selection", "--filename=/home/u/report.txt", "--save", "--confirm-overwrite"},
         {"kdialog", "--getsavefilename", "/home/u/report.txt"}},
        {"nothing set", bare, {"zenity", "--file-selection"}, {"kdialog", "--getopenfilename", "."}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(zenityArguments(c.request), c.zenity);
        EXPECT_EQ(kdialogArguments(c.request), c.kdialog);
    }
}

// Exit code 0 with output gives a path, and 1 is a cancel, with neither path nor error. Anything
// else is an error that names the program, including a confirmation without a name. The output is
// kept as bytes: the lone E9 is not valid UTF-8 and must come through unchanged.
TEST(FileDialogArgumentsTest, ExitCodesBecomeAPathACancelOrAnError)
{
    struct Case {
        int exitCode, signal;
        const char* out;
        std::optional<std::string> path;
        const char* error;
    };
    for (const Case& c : {Case {0, 0, "/tmp/a b.mov\n", "/tmp/a b.mov", ""},
                         Case {0, 0, "/tmp/caf\xE9.mov\n", "/tmp/caf\xE9.mov", ""},
                         Case {0, 0, "/tmp/two\n\n", "/tmp/two\n", ""}, // only the final newline is cut
                         Case {1, 0, "", std::nullopt, ""},
                         Case {255, 0, "", std::nullopt, "zenity failed (exit code 255)"},
                         Case {0, 0, "", std::nullopt, "zenity confirmed without a file name"},
                         Case {-1, 9, "", std::nullopt, "zenity ended by signal 9"}}) {
        SCOPED_TRACE(c.out);
        const FileDialogResult r = interpretDialogExit("zenity", c.exitCode, c.signal, c.out);
        EXPECT_EQ(r.path, c.path);
        EXPECT_EQ(r.error, c.error);
    }
}

// The first non-empty one of LC_ALL, LC_CTYPE and LANG decides. If it names UTF-8, the environment
// passes through unchanged. Otherwise the old LC_ALL is dropped and a new one appended, so
// LC_ALL=POSIX with LANG=en_US.UTF-8 becomes LANG=en_US.UTF-8 and LC_ALL=C.utf8. The new value is
// an installed UTF-8 locale of the interface's language, else the installed C one, else plain
// C.UTF-8.
TEST(FileDialogEnvironmentTest, AChildWithoutAUtf8LocaleGetsOne)
{
    struct Case {
        const char* name;
        Args ours;
        Args installed;
        const char* language;
        Args child;
    };
    const Args debian {"C", "C.utf8", "POSIX"};
    // The Cyprus entry matches the language tr and comes first, but its charset is not UTF-8, so
    // the choice has to pass over it and reach tr_TR.utf8.
    const Args turkish {"C", "C.utf8", "POSIX", "tr_CY.iso88599", "tr_TR.utf8"};
    const Case cases[] = {
        {"LANG unset", {"PATH=/bin"}, debian, "", {"PATH=/bin", "LC_ALL=C.utf8"}},
        {"LANG=C", {"LANG=C", "HOME=/h"}, debian, "", {"LANG=C", "HOME=/h", "LC_ALL=C.utf8"}},
        {"LC_ALL=C.UTF-8", {"LC_ALL=C.UTF-8"}, debian, "tr", {"LC_ALL=C.UTF-8"}},
        {"LANG=tr_TR.UTF-8", {"LANG=tr_TR.UTF-8"}, debian, "", {"LANG=tr_TR.UTF-8"}},
        {"LC_ALL=POSIX wins over LANG", {"LC_ALL=POSIX", "LANG=en_US.UTF-8"}, debian, "",
         {"LANG=en_US.UTF-8", "LC_ALL=C.utf8"}},
        {"LC_CTYPE decides before LANG", {"LANG=C", "LC_CTYPE=de_DE.utf8@euro"}, debian, "",
         {"LANG=C", "LC_CTYPE=de_DE.utf8@euro"}},
        {"an empty LC_ALL is unset", {"LC_ALL=", "LANG=en_US.UTF-8"}, debian, "", {"LC_ALL=", "LANG=en_US.UTF-8"}},
        {"another charset", {"LANG=tr_TR.ISO-8859-9"}, turkish, "", {"LANG=tr_TR.ISO-8859-9", "LC_ALL=C.utf8"}},
        {"the interface's language when installed", {}, turkish, "tr", {"LC_ALL=tr_TR.utf8"}},
        {"else C.UTF-8", {"LANG=C"}, debian, "tr", {"LANG=C", "LC_ALL=C.utf8"}},
        {"nothing listed", {}, {}, "tr", {"LC_ALL=C.UTF-8"}},
        {"a name that only begins like the language", {}, {"trk_XX.utf8"}, "tr", {"LC_ALL=C.UTF-8"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(dialogEnvironment(c.ours, c.installed, c.language), c.child);
        // Whatever was chosen must also satisfy the check for a UTF-8 locale, in the rows left
        // unchanged as well as in those given a new LC_ALL.
        EXPECT_TRUE(hasUtf8Locale(dialogEnvironment(c.ours, c.installed, c.language)));
    }
}

// A stand-in zenity on PATH: it records its arguments, one per line, and answers as told.
class FakeZenityTest : public X11Test {
protected:
    void SetUp() override
    {
        X11Test::SetUp();
        // The process id keeps test processes running at the same time out of each other's folder.
        folder = std::string(std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp") + "/fake-zenity-"
                 + std::to_string(getpid());
        mkdir(folder.c_str(), 0700);
        keptPath = std::getenv("PATH");
        // Placed in front, the folder hides an installed zenity, while the rest of PATH still
        // finds sleep and other tools the scripts call.
        setenv("PATH", (folder + ":" + keptPath).c_str(), 1);
    }
    void TearDown() override
    {
        // PATH comes back first because rm is looked up through it, and a test may have left only
        // the script folder there.
        setenv("PATH", keptPath.c_str(), 1);
        runProcess({"rm", "-rf", folder});
        X11Test::TearDown();
    }
    // Writes an executable that saves its arguments and then runs the body, whose last command
    // gives the exit code unless it exits itself. Every run overwrites the same argv file,
    // whichever program it stands for, so only the latest run's arguments remain.
    void script(const std::string& body, const std::string& program = "zenity")
    {
        const std::string path = folder + "/" + program;
        // The temporary stream closes at the end of this statement, so the script is complete on
        // disk before it is run.
        std::ofstream(path) << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > '" << folder
                            << "/argv'\n" << body << "\n";
        chmod(path.c_str(), 0755);
    }
    Args recordedArgs()
    {
        std::ifstream in(folder + "/argv");
        // The shell's "$@" leaves out the program name, which zenityArguments includes, so it is
        // put back here. An argument with a newline in it would come back as two.
        Args args {"zenity"};
        for (std::string line; std::getline(in, line);)
            args.push_back(line);
        return args;
    }
    std::string folder;
    std::string keptPath;
};

TEST_F(FakeZenityTest, ThePathComesBackByteForByteAndTheLoopKeepsRunning)
{
    // The shell's printf turns the octal escapes into bytes: 351 is E9, a byte that is not UTF-8
    // on its own, and the next four make one emoji.
    script("sleep 0.3; printf '/tmp/caf\\351 \\360\\237\\230\\200.mov\\n'; exit 0");
    int ticks = 0;
    const int fd = ::timerfd_create(CLOCK_MONOTONIC, TFD_CLOEXEC | TFD_NONBLOCK);
    // First fires after 10 ms and then every 10 ms, so about 30 times during the script's 0.3 s
    // sleep. Asking for only 10 below leaves room for a loaded machine.
    itimerspec every10ms {{0, 10'000'000}, {0, 10'000'000}};
    timerfd_settime(fd, 0, &every10ms, nullptr);
    loop.addFileDescriptor(fd, [&] {
        // The read yields the number of expirations since the last one, but ticks goes up by one
        // per callback, so a loop that stalled and caught up at the end would not pass.
        std::uint64_t n = 0;
        if (::read(fd, &n, sizeof n) == sizeof n)
            ++ticks;
    });
    DesktopDialogProvider provider;
    const FileDialogRequest request = videoRequest(true);
    const FileDialogResult r = provider.run(request);
    loop.removeFileDescriptor(fd);
    ::close(fd);
    EXPECT_EQ(r.path, std::optional<std::string>("/tmp/caf\xE9 \xF0\x9F\x98\x80.mov"));
    EXPECT_EQ(r.error, "");
    EXPECT_EQ(recordedArgs(), zenityArguments(request));
    EXPECT_GE(ticks, 10) << "timers fire while the dialog is open";
    EXPECT_FALSE(isInputBlockedByDialog());
}

TEST_F(FakeZenityTest, CancelIsSilentAndFailuresSayWhy)
{
    struct Case {
        const char* body;
        const char* error;
    };
    // In the last case the shell kills itself: $$ is its own process id.
    for (const Case c : {Case {"exit 1", ""}, Case {"exit 255", "zenity failed (exit code 255)"},
                         Case {"kill -9 $$", "zenity ended by signal 9"}}) {
        SCOPED_TRACE(c.body);
        script(c.body);
        DesktopDialogProvider provider;
        const FileDialogResult r = provider.run(videoRequest(false));
        EXPECT_FALSE(r.path.has_value());
        EXPECT_EQ(r.error, c.error);
    }
    setenv("PATH", folder.c_str(), 1); // neither zenity (removed below) nor kdialog
    // rm is named by its full path because PATH now holds nothing but the script folder.
    runProcess({"/bin/rm", "-f", folder + "/zenity"});
    DesktopDialogProvider provider;
    const FileDialogResult r = provider.run(videoRequest(false));
    EXPECT_FALSE(r.path.has_value());
    EXPECT_EQ(r.error, "no file dialog program (zenity or kdialog) was found");
}

// Our locale variables cleared as in a minimal session, and put back at the end.
struct MinimalLocale {
    // Holds only the variables that were set, so the destructor leaves the others unset, as they
    // were found.
    std::vector<std::pair<std::string, std::string>> kept;
    MinimalLocale()
    {
        for (const char* name : {"LC_ALL", "LC_CTYPE", "LANG"}) {
            if (const char* value = std::getenv(name))
                kept.emplace_back(name, value);
            // The value has been copied into kept by now; the pointer from getenv may not outlive
            // this call.
            unsetenv(name);
        }
    }
    ~MinimalLocale()
    {
        for (const auto& [name, value] : kept)
            setenv(name.c_str(), value.c_str(), 1);
    }
};

TEST_F(FakeZenityTest, WithoutALocaleTheChooserGetsAUtf8OneAndShowsATurkishTitle)
{
    // Has to be a named object: it keeps the variables cleared until the test ends, while an
    // unnamed one would restore them at once.
    MinimalLocale minimal;
    // As the real one: a title it cannot convert from the locale's charset ends it with 255.
    script("case \"$LC_ALL\" in *.utf8|*.UTF-8) ;; *) exit 255;; esac\n"
           "printf '%s' \"$LC_ALL\" > '" + folder + "/locale'\nprintf '/tmp/clip.mov\\n'");
    FileDialogRequest request = videoRequest(false);
    // The literal is split because the e after A7 would be taken as a further hex digit.
    request.title = "\xC4\xB0\xC3\xA7" "e Aktar"; // İçe Aktar
    request.language = "tr";
    DesktopDialogProvider provider;
    const FileDialogResult r = provider.run(request);
    EXPECT_EQ(r.error, "");
    EXPECT_EQ(r.path, std::optional<std::string>("/tmp/clip.mov"));
    std::ifstream in(folder + "/locale");
    std::string locale;
    std::getline(in, locale);
    // Which of the two it is depends on the machine: the Turkish locale when a UTF-8 one is
    // installed, otherwise the C one.
    EXPECT_TRUE(locale.starts_with("C.") || locale.starts_with("tr_TR.")) << locale;
    // Index 2 follows the program name and --file-selection.
    EXPECT_EQ(recordedArgs().at(2), "--title=" + request.title);
}

TEST_F(FakeZenityTest, WhenOneChooserFailsTheOtherIsTried)
{
    // Outside KDE, where zenity comes first.
    const char* desktop = std::getenv("XDG_CURRENT_DESKTOP");
    // Copied because unsetenv may invalidate the pointer, and optional so that an unset variable
    // is told apart from an empty one.
    const std::optional<std::string> keptDesktop = desktop ? std::optional<std::string>(desktop) : std::nullopt;
    unsetenv("XDG_CURRENT_DESKTOP");
    struct Case {
        const char* zenity;
        const char* kdialog;
        std::optional<std::string> path;
        const char* error;
    };
    // Only a failure moves on to the second program. After zenity's exit 1, kdialog's path must
    // not appear, although its script would print one. A path or a cancel from kdialog clears
    // zenity's error, and when both fail the two messages are joined in the order tried.
    for (const Case& c : {Case {"exit 255", "printf '/tmp/k.mov\\n'", "/tmp/k.mov", ""},
                         Case {"exit 1", "printf '/tmp/k.mov\\n'", std::nullopt, ""}, // a cancel is the answer
                         Case {"exit 255", "exit 1", std::nullopt, ""},
                         Case {"exit 255", "exit 2", std::nullopt,
                               "zenity failed (exit code 255); kdialog failed (exit code 2)"}}) {
        SCOPED_TRACE(std::string(c.zenity) + " / " + c.kdialog);
        script(c.zenity);
        script(c.kdialog, "kdialog");
        DesktopDialogProvider provider;
        const FileDialogResult r = provider.run(videoRequest(false));
        EXPECT_EQ(r.path, c.path);
        EXPECT_EQ(r.error, c.error);
    }
    if (keptDesktop)
        setenv("XDG_CURRENT_DESKTOP", keptDesktop->c_str(), 1);
}

// The real zenity under openbox, attached to one of our windows and driven by xdotool as a user would:
// ctrl+L, a path with a space, Return. The path comes back as typed.
using RealZenityTest = X11Test;

TEST_F(RealZenityTest, ReturnsThePathTypedIntoIt)
{
    if (!lirvo::testing::programAvailable("zenity") || !lirvo::testing::programAvailable("xdotool"))
        GTEST_SKIP() << "zenity or xdotool is missing";
    auto manager = startWindowManager();
    if (manager == nullptr)
        GTEST_SKIP() << "openbox cannot run here";
    const std::string folder = std::string(std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp") + "/real-zenity-"
                               + std::to_string(getpid());
    mkdir(folder.c_str(), 0700);
    // The file has to exist, since this is an open dialog, and the space in its name shows that
    // the path is not split on the way.
    const std::string path = folder + "/pick me.mov";
    std::ofstream(path) << "clip";
    RecordingListener listener;
    X11View parent({}, &listener);
    showAndWait(parent, listener);

    FileDialogRequest request;
    // The process id makes the title unique, because xdotool finds the window, and may kill it, by
    // this name alone.
    request.title = "Open Clip " + std::to_string(getpid());
    request.filters = {{"Video", {"mp4", "mov", "mkv"}}};
    request.initialFolder = folder;
    request.parentWindow = parent.getNativeHandle();
    // The dialog runs on this thread, pumping the loop; the user types from another. Keys typed while the
    // dialog is still settling can land in its search field instead of its location bar (seen on a loaded
    // machine): the dialog then stays open, and a user closes it and tries again, up to three dialogs.
    FileDialogResult r;
    int typed = -1;
    // Ends early once a path has come back. Each round starts a fresh dialog and a fresh typing
    // thread.
    for (int attempt = 0; attempt < 3 && !r.path; ++attempt) {
        auto user = std::async(std::launch::async, [&] {
            // With --sync the search waits for the window to appear, so this thread may start
            // before the dialog does. The commands after it act on the window it found.
            const int exitCode = runProcess({"timeout", "60", "xdotool", "search", "--sync", "--name", request.title,
                                             "windowactivate", "--sync", "key", "ctrl+l", "type", path})
                                     .exitCode;
            if (exitCode == 0) {
                // Sent by a separate call because xdotool's type takes all the arguments after it
                // as text and would type the words of a chained key command.
                runProcess({"xdotool", "key", "Return"});
                // A dialog that took the path closes; one still there after this never got it.
                const auto closed = runProcess({"timeout", "20", "sh", "-c",
                                                "while xdotool search --name \"$1\" >/dev/null; do sleep 0.2; done",
                                                "sh", request.title});
                // The inner loop ends once no window has the title. If the dialog is still there
                // after 20 seconds, timeout exits with a non-zero code and the kill below follows,
                // which lets run return on the main thread.
                if (closed.exitCode == 0)
                    return exitCode;
            }
            // Never left hanging: the dialog's client is killed.
            runProcess({"timeout", "10", "xdotool", "search", "--name", request.title, "windowkill"});
            return exitCode;
        });
        DesktopDialogProvider provider;
        r = provider.run(request);
        // Joins the typing thread before the next round. It uses the request and the path by
        // reference, so it must not outlive them.
        typed = user.get();
    }
    EXPECT_EQ(typed, 0);
    runProcess({"rm", "-rf", folder});
    EXPECT_EQ(r.path, std::optional<std::string>(path));
    EXPECT_EQ(r.error, "");
}

} // namespace
} // namespace pelorin::x11::testing
