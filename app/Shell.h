#pragma once

#include "pelorin/core/File.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace lirvo {

class Editor;
class McpService;
struct CrashAutosave;

// What the command line asks for; filled once, read only afterwards.
struct CommandLine {
    std::vector<pelorin::File> files;
    std::string snapshotPath;
    bool timeline = false;
    bool play = false;
    bool mcp = false;
    bool help = false;
    bool version = false;
    // The first argument that looked like an option and is none (or an option without its value).
    std::string badOption;
};

// What "--help" prints, and a bad option after its message.
std::string usageText();
// Exit status of a command line with a bad option.
constexpr int kExitUsage = 2;

CommandLine parseCommandLine(int argc, const char* const* argv);

// The splash screen's side of start-up: the rows of the checks and the end of start-up. The window layer
// supplies one; without it the checks run back to back.
class StartupStatus {
public:
    virtual ~StartupStatus() = default;
    virtual void show() = 0;
    virtual void setChecks(const std::vector<std::string>& names) = 0;
    virtual void markRunning(std::size_t index) = 0;
    // `state` 2 for a passed check, 3 for a warning.
    virtual void markDone(std::size_t index, int state, const std::string& shownDetail) = 0;
    // Start-up is over; `done` runs once the splash has gone.
    virtual void finish(std::function<void()> done) = 0;
};

// The program's top-level window; none exists until the window layer does.
class ShellWindow {
public:
    virtual ~ShellWindow() = default;
};

// The four long-lived objects, destroyed by the shutdown stages in a fixed order.
struct AppHolders {
    std::unique_ptr<McpService> mcpService;
    std::unique_ptr<StartupStatus> splash;
    std::unique_ptr<ShellWindow> mainWindow;
    std::unique_ptr<Editor> editor;
    // Why projects named on the command line did not open; the window shows them once it is up.
    std::vector<std::string> openErrors;

    AppHolders();
    ~AppHolders();
    AppHolders(const AppHolders&) = delete;
    AppHolders& operator=(const AppHolders&) = delete;
};

// Exit codes: the watchdog's own, so a hung shutdown never reads as success.
constexpr int kExitFailure = 1;
constexpr int kExitShutdownHung = 124;

// What start-up can be given instead of the real machine; tests set them.
struct ShellHooks {
    // Creates the splash in window mode; empty: no splash.
    std::function<std::unique_ptr<StartupStatus>()> makeSplash;
    // Free bytes of the data folder's volume; empty: ask the system.
    std::function<std::optional<std::uint64_t>(const pelorin::File&)> freeBytes;
    // Asks the recovery question and calls back with 1 (Restore), 0 (Delete) or 2 (Later); empty: no prompt
    // exists, and the autosaves stay for a later start.
    std::function<void(const std::string& title, const std::string& message, std::function<void(int)> answer)>
        recoveryPrompt;
    // Where the shell's own messages go besides standard error (the terminal's descriptor); -1: none.
    int terminalFd = -1;
    // Called once the main window is built; empty: nothing. Tests of the start-up end their loop here.
    std::function<void(AppHolders&)> interfaceBuilt;
};

ShellHooks& shellHooks();

// Writes one line of the shell's own to standard error and, when standard error went to "stderr.txt", to
// the terminal too.
void writeShellMessage(const std::string& line);

// Opens the project files at once, then imports the other files together; errors go to standard error.
// Returns the errors of the projects that did not open (media errors stay with the editor's import failures).
// Any file that did not open makes the program's exit code a failure, whatever else it does.
std::vector<std::string> openCommandLineFiles(Editor& editor, const std::vector<pelorin::File>& files);

// Window and snapshot mode: the start-up checks on the message thread, then the interface.
void startWindowMode(const CommandLine& commandLine, AppHolders& holders);
// Stops the MCP HTTP endpoint and starts it again from the editor's settings.
void restartMcpServer(AppHolders& holders);

void placeAllMediaOnTimeline(bool timeline, Editor& editor);
// The question for one of the autosaves found: "Lirvo quit unexpectedly. An autosave of ..." in local time,
// then "Autosave 2 of 3" when there are several.
std::string recoveryMessage(const std::vector<CrashAutosave>& autosaves, std::size_t index = 0);
// Asks about each autosave in turn, newest first, from `index` on, until one is restored; those that have
// gone meanwhile are skipped. Without a prompt (shellHooks) nothing is asked and nothing deleted.
void showRecoveryPrompt(Editor& editor, const std::vector<CrashAutosave>& autosaves, std::size_t index = 0);
// Restore (1) restores this autosave, Delete (0) deletes it with its ".pid", Later (2) keeps it for a later
// start; the others are never touched. True when the next one is to be asked about: after Delete, Later
// and a restore that read nothing.
bool answerRecovery(Editor& editor, const CrashAutosave& autosave, int answer);

// The shutdown stages in their order, timed, under the watchdog; logs "Shutdown complete".
void runShutdownStages(AppHolders& holders);
// Milliseconds the watchdog waits before it ends a hung shutdown; tests shorten it.
void setShutdownWatchdogMs(int milliseconds);
// What a quit signal (SIGTERM, SIGINT) does: asks the message loop to end and starts the shutdown
// watchdog, so that a loop that never gets to it (a call that does not return) still ends the process,
// logged as a hung shutdown.
void quitOnSignal();
// Window mode's answer to a quit signal, for the whole process: the watchdog starts at once, then the
// message loop is asked to keep unsaved work (see below) and quit, so the process ends in any state.
void installWindowQuitSignals(AppHolders& holders);
// Before a signal quits the window: unsaved changes are autosaved and that autosave is kept at exit.
void keepUnsavedWorkOnSignal(Editor* editor);

// The process entry point: argv as given; returns the exit code.
int lirvoMain(int argc, const char* const* argv);

} // namespace lirvo
