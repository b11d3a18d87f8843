/*
 * Starts, runs and ends the program: with a window, as a picture written to a file, or serving a
 * client over standard input and output. lirvoMain parses the command line, sets up logging and
 * hands a holder of the long-lived objects to the chosen mode. A window or snapshot start is a
 * list of checks run one after another; they make the editor, open the files and start the server,
 * and the interface is built with the last. The shutdown stages then destroy the held objects in
 * order while a watchdog thread stands by to end a process that hangs.
 */
#include "app/Shell.h"
#include "pelorin/platform/core/ThreadStart.h"

#include "editor/Preferences.h"
#include "app/DiagnosticReport.h"
#include "app/MainWindow.h"
#include "app/SplashScreen.h"
#include "base/BuildInfo.h"
#include "base/CrashHandler.h"
#include "base/Log.h"
#include "base/OldUserFolder.h"
#include "base/Translations.h"
#include "base/UserFolders.h"
#include "editor/Editor.h"
#include "mcp/LirvoResources.h"
#include "mcp/LirvoTools.h"
#include "mcp/McpService.h"
#include "mcp/PortFile.h"
#include "mcp/StdioBridge.h"
#include "model/io/Translate.h"
#include "pelorin/core/Logger.h"
#include "pelorin/core/MessageLoop.h"
#include "pelorin/native/x11/X11Windows.h"
#include "pelorin/platform/x11/X11Setup.h"
#include "pelorin/core/SystemInfo.h"
#include "pelorin/core/Time.h"
#include "pelorin/core/Timer.h"
#include "pelorin/graphics/Graphics.h"
#include "pelorin/imageformats/ImageFileFormat.h"
#include "pelorin/widgets/AlertWindow.h"
#include "ui/dialogs/DialogFrame.h"
#include "ui/dialogs/TypedPathBox.h"
#include "ui/project/ImportReport.h"
#include "pelorin/platform/core/FileSystem.h"
#include "pelorin/platform/core/PipeIo.h"
#include "pelorin/platform/core/ProcessControl.h"
#include "pelorin/video/MovieWriter.h"
#include "render/gpu/GpuCompositor.h"

#include <fmt/format.h>

#include <chrono>
#include <filesystem>
#include <cstdio>
#include <limits>
#include <string_view>
#include <thread>

namespace lirvo {
namespace {

constexpr int kSplashFirstDelayMs = 120;
constexpr int kSplashStepDelayMs = 30;
// In units of 1024 * 1024 * 1024 bytes, as gigabytes() divides; exactly this much still passes.
constexpr double kLowDiskGb = 2.0;
constexpr double kSlowStageMs = 200.0;

// Read by the watchdog thread for its last log line, so it must point to text that lives as long
// as the process, such as a string literal.
std::atomic<const char*> shutdownStage {"start"};
// Cleared before a shutdown watchdog starts and set after the last stage; a watchdog that finds it
// set returns without ending the process.
std::atomic<bool> shutdownDone {false};
// The number of rounds is worked out when a watchdog starts, so a later change does not alter the
// wait of one already counting.
std::atomic<int> watchdogMs {8000};
// The failure the shell itself decided on (no main window, no snapshot); the message loop's own exit
// code knows nothing of it.
std::atomic<int> shellExitCode {0};

struct CheckResult {
    bool ok = true;
    // Untranslated, for the log; also the text to look up for the splash when `shownDetail` is
    // empty.
    std::string detail;
    // Already translated, for details with a number filled in: "12 GB free" as a whole is no fixed
    // text that could be looked up.
    std::string shownDetail;
};

struct Check {
    const char* name;
    std::function<CheckResult()> run;
};

bool movieEncodingAvailable() { return pelorin::canEncodeMovies(); }

// The registration of the editor's tools (resources and prompts come with their tools).
McpService::Registration editorRegistration(Editor& editor)
{
    // Holds the editor by reference, so the service must be gone before the editor is; the
    // shutdown paths reset it first.
    return [&editor](mcp::Server& server) {
        mcp::registerLirvoTools(server, editor);
        mcp::registerLirvoResources(server, editor);
    };
}

// Reads like the C library's atoi: leading blanks and a sign, digits up to the first other byte, 0
// without digits; saturates instead of overflowing.
std::int64_t leadingInteger(std::string_view text)
{
    std::size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t' || text[i] == '\n' || text[i] == '\r'
                               || text[i] == '\f' || text[i] == '\v'))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        negative = text[i++] == '-';
    std::int64_t value = 0;
    constexpr std::int64_t kLimit = std::numeric_limits<std::int32_t>::max();
    // " 8080/x" gives 8080 and "99999999999" stops at 2147483647. Limiting the value at each digit
    // keeps the multiplication far inside 64 bits.
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i)
        value = std::min(kLimit, value * 10 + (text[i] - '0'));
    return negative ? -value : value;
}

std::string portDetail(const std::string& address)
{
    const std::size_t colon = address.rfind(':');
    if (colon == std::string::npos)
        return address;
    const std::size_t slash = address.find('/', colon + 1);
    return "port " + address.substr(colon + 1, slash == std::string::npos ? std::string::npos : slash - colon - 1);
}

double gigabytes(std::uint64_t bytes) { return static_cast<double>(bytes) / 1073741824.0; }

CheckResult checkDisk()
{
    const pelorin::File folder = appDataDir();
    // createFolders answers an error when it fails, so no value means that the folder is there.
    const bool created = !folder.createFolders().has_value();
    bool writable = false;
    if (created) {
        const pelorin::File probe = folder.getChild(".write-test");
        // A folder that exists may still refuse files, so one is really created. A failed close
        // counts as not writable, and the probe is removed in either case.
        if (std::FILE* file = probe.openStdio("wb")) {
            writable = std::fclose(file) == 0;
            probe.remove();
        }
    }
    if (!writable)
        return {false, "data folder not writable", {}};
    const auto& hook = shellHooks().freeBytes;
    const auto freeBytes = hook ? hook(folder) : pelorin::platform::freeBytesAvailable(folder.getPath());
    // An amount that cannot be found out is no warning: the check passes without a detail.
    if (!freeBytes)
        return {};
    const double gb = gigabytes(*freeBytes);
    if (gb >= kLowDiskGb)
        return {true, fmt::format("{:.0f} GB free", gb), trFormat("{:.0f} GB free", gb)};
    // One decimal here, because 1.6 GB rounded to "2 GB free" would not look like a shortage.
    return {false, fmt::format("{:.1f} GB free", gb), trFormat("{:.1f} GB free", gb)};
}

// The shared state of one start: the checks and the runner refer to it from delayed calls.
struct Startup : std::enable_shared_from_this<Startup> {
    Startup(const CommandLine& line, AppHolders& held) : commandLine(line), holders(held) {}

    CommandLine commandLine;
    // A reference, unlike the command line above, so the holders must outlive the message loop
    // that runs the delayed calls.
    AppHolders& holders;
    Preferences preferences;
    std::vector<Check> checks;

    void schedule(std::size_t index);
    void run(std::size_t index);
};

void buildInterface(const CommandLine& commandLine, AppHolders& holders);

// With a splash, the check is marked and left to a later call, so that the mark can be painted
// before the check occupies the message thread. Without one it runs at once, and the two methods
// call each other until the list ends, all inside the first call.
void Startup::schedule(std::size_t index)
{
    if (index >= checks.size())
        return;
    if (holders.splash) {
        holders.splash->markRunning(index);
        pelorin::Timer::callAfterDelay(kSplashStepDelayMs, [self = shared_from_this(), index] { self->run(index); });
    } else {
        run(index);
    }
}

void Startup::run(std::size_t index)
{
    const auto started = std::chrono::steady_clock::now();
    // The interface is built before the last check's own function, inside the measured time, so
    // the last row's milliseconds include it. By then the earlier checks have made the editor it
    // needs.
    const bool last = index + 1 == checks.size();
    if (last)
        buildInterface(commandLine, holders);
    const CheckResult result = checks[index].run();
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count();
    logMessage("Startup check '{}': {}{}{} ({:.0f} ms)", checks[index].name, result.ok ? "ok" : "WARNING",
               result.detail.empty() ? "" : " - ", result.detail, ms);
    // A failed check is shown and logged but does not stop the start. The splash is tested again
    // because building the interface asks it to finish, and its callback lets it go.
    if (holders.splash)
        holders.splash->markDone(index, result.ok ? 2 : 3,
                                 result.shownDetail.empty() ? tr(result.detail) : result.shownDetail);
    if (last)
        return;
    if (holders.splash)
        pelorin::Timer::callAfterDelay(kSplashStepDelayMs, [self = shared_from_this(), index] { self->schedule(index + 1); });
    else
        schedule(index + 1);
}

// The folder a path names a file in; the current one for a bare name.
bool folderExists(const std::string& path)
{
    // The form with an error code answers false for a path that cannot be looked up, where the
    // other form would throw.
    const std::filesystem::path folder = std::filesystem::path(path).parent_path();
    std::error_code error;
    return folder.empty() || std::filesystem::is_directory(folder, error);
}

void takeSnapshot(const std::shared_ptr<MainComponent>& component, const CommandLine& commandLine, Editor& editor)
{
    // Panels that fill in on a timer (thumbnails, meters) get time to settle before the picture is taken.
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    placeAllMediaOnTimeline(commandLine.timeline, editor);
    // Captures the shared pointer, which keeps the component alive until the last delayed call has
    // run; no window owns it.
    const auto paintOnce = [component] {
        pelorin::Image picture(pelorin::Image::ARGB, component->getWidth(), component->getHeight());
        pelorin::Graphics g(picture);
        component->paintEntireComponent(g, false);
        return picture;
    };
    // This picture is thrown away. Whatever the painting sets off has 3.5 seconds to finish before
    // the one that is saved.
    pelorin::Timer::callAfterDelay(2500, [paintOnce] { (void) paintOnce(); });
    pelorin::Timer::callAfterDelay(6000, [paintOnce, path = commandLine.snapshotPath] {
        const pelorin::File file(path);
        // Only a picture that was written is reported as written.
        if (pelorin::ImageFileFormat::findForExtension(pelorin::lowerCaseExtension(file)) == nullptr) {
            writeShellMessage(fmt::format("snapshot: {} names no picture format this program writes", path));
            shellExitCode = kExitFailure;
        } else if (!folderExists(path) || !pelorin::ImageFileFormat::saveFile(paintOnce(), file)) {
            writeShellMessage(fmt::format("snapshot: {} could not be written", path));
            shellExitCode = kExitFailure;
        } else {
            std::fputs(fmt::format("snapshot: {}\n", path).c_str(), stdout);
            std::fflush(stdout);
        }
        // Reached after a failure too. The loop then ends normally, and the exit code comes from
        // shellExitCode.
        pelorin::quitApp();
    });
}

void buildInterface(const CommandLine& commandLine, AppHolders& holders)
{
    Editor& editor = *holders.editor;
    // A snapshot has no window: the component is painted off screen at a fixed size, and the rest
    // waits in a posted call because takeSnapshot sleeps.
    if (!commandLine.snapshotPath.empty()) {
        auto component = std::make_shared<MainComponent>(editor);
        component->setSize(1600, 960);
        pelorin::MessageLoop::instance().callAsync(
            [component, commandLine, &editor] { takeSnapshot(component, commandLine, editor); });
        return;
    }
    // The old window must go first: its destructor clears the editor's callbacks and would
    // otherwise wipe out those the new window has just set.
    holders.mainWindow.reset();
    auto window = std::make_unique<MainWindow>(editor);
    // The delayed calls below compare this pointer with the window held by then and use it only on
    // a match, since the window may have been closed or replaced meanwhile.
    MainWindow* shown = window.get();
    shown->content->saveSettingsOnQuit = true;
    shown->content->writePreferences = [&editor] { Preferences::fromEditor(editor).save(preferencesPath()); };
    shown->content->writeDiagnosticReport = [&editor](const pelorin::File& destination) {
        return writeDiagnosticReport(editor, destination);
    };
    holders.mainWindow = std::move(window);
    // A project opened from a launcher has no terminal: a failure to open it must show in the window.
    for (const std::string& error : holders.openErrors)
        pelorin::MessageLoop::instance().callAsync([&holders, shown, error] {
            if (holders.mainWindow.get() == shown)
                showMessage(shown->content, tr("Open Project"), error);
        });
    // The posted calls have their own copies; clearing keeps a second build of the interface from
    // showing the same errors again.
    holders.openErrors.clear();
    if (!editor.importFailures.empty())
        pelorin::Timer::callAfterDelay(900, [&holders, shown, failures = editor.importFailures] {
            if (holders.mainWindow.get() == shown)
                showImportErrors(shown->content, failures);
        });
    // One entry per line, so that each has its time stamp and thread tag.
    const std::string environment = environmentText(editor);
    // "a\nb\n" logs "a" and "b". When no line feed is left, find answers the largest value and min
    // turns it into the text's end.
    for (std::size_t at = 0; at < environment.size();) {
        const std::size_t end = std::min(environment.find('\n', at), environment.size());
        writeLogLine(std::string_view(environment).substr(at, end - at));
        at = end + 1;
    }
    placeAllMediaOnTimeline(commandLine.timeline, editor);
    const std::vector<CrashAutosave> autosaves = editor.listCrashAutosaves();
    // With files on the command line nothing is asked, and the autosaves stay for a start without
    // any.
    if (!autosaves.empty() && commandLine.files.empty())
        showRecoveryPrompt(editor, autosaves);
    if (commandLine.play)
        pelorin::Timer::callAfterDelay(1500, [&editor] {
            editor.setPlayhead(0);
            editor.play();
        });
    if (holders.splash)
        holders.splash->finish([&holders, shown] {
            holders.splash.reset();
            if (holders.mainWindow.get() == shown) {
                shown->toFront(true);
                shown->content->grabKeyboardFocus();
            }
        });
    if (shellHooks().interfaceBuilt)
        shellHooks().interfaceBuilt(holders);
}

// Ends the process, as a hung shutdown, unless `done` is set within the watchdog's time.
void exitUnlessDoneInTime(const std::atomic<bool>& done)
{
    // 8000 ms make 80 rounds of 100 ms; a time below 100 ms still gets one round.
    const int rounds = std::max(1, watchdogMs.load() / 100);
    for (int i = 0; i < rounds && !done.load(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    if (done.load())
        return;
    logMessage("FATAL: shutdown hung at '{}' for {} s - exiting", shutdownStage.load(), watchdogMs.load() / 1000);
    // Closed before the immediate exit, so that the line above is not lost with the process.
    closeLog();
    pelorin::platform::exitImmediately(kExitShutdownHung);
}

void shutdownWatchdog() { exitUnlessDoneInTime(shutdownDone); }

// Set once the message loop has taken a quit signal's request.
std::atomic<bool> signalQuitTaken {false};

template <typename Holder>
void runStage(const char* name, Holder& holder)
{
    // Set before the object is destroyed, so that the watchdog can name the stage that hangs.
    shutdownStage.exchange(name);
    const auto started = std::chrono::steady_clock::now();
    holder.reset();
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count();
    if (ms > kSlowStageMs)
        logMessage("Shutdown: {} took {:.0f} ms", name, ms);
}

int runMcpMode(const CommandLine& commandLine, AppHolders& holders)
{
    // With files given, a running editor is left alone and a headless one in this process opens
    // them.
    if (commandLine.files.empty()) {
        if (const std::string url = findRunningInstanceUrl(); !url.empty()) {
            // The bridge keeps no state worth an orderly end: a quit signal ends it at once.
            pelorin::platform::installQuitSignals([] { pelorin::platform::exitImmediately(0); });
            int result = 0;
            // 0 and 1 are standard input and output. They carry the protocol, so other text
            // printed to standard output would get mixed into the replies.
            std::thread bridge = pelorin::startThread([&] { result = runStdioBridge(url, 0, 1); });
            bridge.join();
            return result;
        }
    }
    // The loop comes before the signal handler, which quits through it.
    pelorin::MessageLoop::instance();
    pelorin::platform::installQuitSignals(quitOnSignal);
    const int exitCode = pelorin::runApp([&] {
        // The preferences are applied before files open, and the service starts last, so a client
        // meets an editor that already has its settings and files.
        holders.editor = std::make_unique<Editor>();
        Preferences::load(preferencesPath()).applyTo(*holders.editor);
        openCommandLineFiles(*holders.editor, commandLine.files);
        holders.mcpService = std::make_unique<McpService>(editorRegistration(*holders.editor));
        holders.mcpService->startStdio(0, 1, pelorin::quitApp);
    });
    // A failure of the loop itself wins; otherwise a file that could not be opened still shows in
    // the exit code.
    return exitCode != 0 ? exitCode : shellExitCode.load();
}

int runWindowMode(const CommandLine& commandLine, AppHolders& holders)
{
    // Loaded here for the language alone, which must be set before the first translated text is
    // made. The "Preferences" check loads them again for the editor.
    const Preferences preferences = Preferences::load(preferencesPath());
    setLanguage(decideLanguage(preferences.language));
    logMessage("Language: {}", languageCode(language()));
    pelorin::MessageLoop::instance();
    installWindowQuitSignals(holders);
    // Top-level components get X11 windows; the display is reached only when the first one opens, so a
    // snapshot, which opens none, never touches it.
    if (commandLine.snapshotPath.empty()) {
        const char* display = std::getenv("DISPLAY");
        if (display == nullptr || *display == '\0') {
            writeShellMessage("lirvo: no display to open the main window on; \"lirvo --snapshot\" and \"lirvo --mcp\" need none");
            logMessage("Exit ({}): shutting down", kExitFailure);
            // The holders are still empty here and resetting them does nothing, but the stages
            // also close the log.
            runShutdownStages(holders);
            return kExitFailure;
        }
        pelorin::native::installX11Windows();
        // A display that is named but cannot be reached would leave a program with no window holding the
        // MCP port: it ends here, as without a display.
        if (!pelorin::x11::hasX11Display()) {
            writeShellMessage(fmt::format("lirvo: cannot open the display \"{}\"; \"lirvo --snapshot\" and \"lirvo "
                                          "--mcp\" need none",
                                          display));
            logMessage("Exit ({}): shutting down", kExitFailure);
            runShutdownStages(holders);
            return kExitFailure;
        }
        installTypedPathFallback();
        // A hook that is already set stays, so a caller can put its own splash or prompt in place
        // before the start.
        if (!shellHooks().makeSplash)
            shellHooks().makeSplash = [] { return std::make_unique<SplashScreen>(); };
        if (!shellHooks().recoveryPrompt)
            shellHooks().recoveryPrompt = [](const std::string& title, const std::string& message,
                                             std::function<void(int)> answer) {
                auto* alert = new pelorin::AlertWindow(title, message, pelorin::AlertWindow::QuestionIcon);
                // The numbers are the answers answerRecovery takes: 1 restores, 0 deletes, and
                // another value leaves the autosave alone.
                alert->addButton(tr("Restore"), 1, pelorin::KeyPress(pelorin::KeyPress::returnKey));
                alert->addButton(tr("Delete"), 0);
                // Escape and "Later" keep every autosave: only Delete may remove crashed work.
                alert->addButton(tr("Later"), 2, pelorin::KeyPress(pelorin::KeyPress::escapeKey));
                alert->show([answer](int result) { answer(result); });
            };
    }
    int exitCode = pelorin::runApp([&] { startWindowMode(commandLine, holders); });
    if (exitCode == 0)
        exitCode = shellExitCode.load();
    logMessage("Exit ({}): shutting down", exitCode);
    runShutdownStages(holders);
    return exitCode;
}

} // namespace

AppHolders::AppHolders() = default;

// The editor goes last, because the service's tools and the window refer to it. After an orderly
// shutdown the holders are already empty and this does nothing.
AppHolders::~AppHolders()
{
    mcpService.reset();
    splash.reset();
    mainWindow.reset();
    editor.reset();
}

ShellHooks& shellHooks()
{
    // Made on first use, so it is ready whatever order static objects are built in.
    static ShellHooks hooks;
    return hooks;
}

void writeShellMessage(const std::string& line)
{
    const std::string text = line + "\n";
    std::fwrite(text.data(), 1, text.size(), stderr);
    std::fflush(stderr);
    // Standard error may have been turned to a file by lirvoMain. This descriptor, kept from that
    // step, brings the message to the terminal as well; a negative one means there is none.
    if (const int terminal = shellHooks().terminalFd; terminal >= 0)
        pelorin::platform::writeToDescriptor(terminal, text);
}

std::string usageText()
{
    return "Usage: lirvo [options] [--] [files...]\n"
           "Opens the files given (one .lirvo project, media to import) in the editor.\n"
           "\n"
           "Options:\n"
           "  --mcp              serve the editor to an MCP client over standard input and output\n"
           "                     (to the running editor when one is open, else to a headless one)\n"
           "  --snapshot FILE    write a picture of the main window to FILE and quit\n"
           "  --timeline         with --snapshot: place the files on the timeline first\n"
           "  --play             start playback once the files are open\n"
           "  --help             show this help and quit\n"
           "  --version          show the version and quit\n"
           "  --                 every later argument is a file, even one that starts with \"--\"\n";
}

// Refuses nothing itself: a mistake is recorded in `badOption` for the caller to report. An
// argument with a single dash is a file, except one starting with "-psn", which is dropped.
CommandLine parseCommandLine(int argc, const char* const* argv)
{
    CommandLine line;
    bool onlyFiles = false;
    // "--play a.lirvo -- --b.mp4" gives playback and two files, "a.lirvo" and "--b.mp4".
    for (int i = 1; i < argc; ++i) {
        const std::string_view argument(argv[i] != nullptr ? argv[i] : "");
        if (onlyFiles)
            line.files.emplace_back(argument);
        else if (argument == "--")
            onlyFiles = true;
        else if (argument == "--mcp")
            line.mcp = true;
        else if (argument == "--play")
            line.play = true;
        else if (argument == "--timeline")
            line.timeline = true;
        else if (argument == "--help")
            line.help = true;
        else if (argument == "--version")
            line.version = true;
        else if (argument == "--snapshot" && i + 1 < argc)
            line.snapshotPath = argv[++i] != nullptr ? argv[i] : "";
        else if (argument.size() >= 4 && argument.starts_with("-psn"))
            continue;
        else if (argument.starts_with("--")) {
            // Only the first bad option is kept for the message. "--snapshot" as the last argument
            // lands here too, because its own branch needs a name after it.
            if (line.badOption.empty())
                line.badOption = argument;
        } else
            line.files.emplace_back(argument);
    }
    return line;
}

// Returns the errors of projects only, for the window to show later; those of media are written to
// the shell here.
std::vector<std::string> openCommandLineFiles(Editor& editor, const std::vector<pelorin::File>& files)
{
    std::vector<std::string> projectErrors;
    std::vector<pelorin::File> media;
    for (const pelorin::File& file : files) {
        // Something must stand before the suffix, so a file named just ".lirvo" is treated as
        // media.
        const std::string name = file.getFileName();
        // Exactly ".lirvo": a project written in capitals is imported as media, as the user named it.
        if (name.size() > 6 && name.ends_with(".lirvo")) {
            // Named from where the shell stands, and saved there later whatever folder the program is in
            // then (a save refuses a relative path). Joined as text: ".." after a linked folder is the
            // kernel's to resolve.
            const std::string& given = file.getPath();
            const pelorin::File project = !given.empty() && given.front() != '/'
                                              ? pelorin::File(pelorin::platform::currentFolder() + "/" + given)
                                              : file;
            if (const std::string error = editor.openProject(project); !error.empty()) {
                writeShellMessage(error);
                projectErrors.push_back(error);
                // The program goes on running; the failure shows in the exit code when it ends.
                shellExitCode = kExitFailure;
            }
        } else {
            media.push_back(file);
        }
    }
    // Imported in one call after the loop, so that with "a.mp4 b.lirvo" the clip lands in the
    // opened project, whatever the order of the names.
    if (!media.empty())
        for (const std::string& error : editor.importMedia(media)) {
            writeShellMessage(error);
            shellExitCode = kExitFailure;
        }
    return projectErrors;
}

// Serves to switch the server off as well: it is stopped and its addresses are cleared before the
// setting is looked at, so an empty `mcpAddress` afterwards means that none was started.
void restartMcpServer(AppHolders& holders)
{
    if (!holders.mcpService || !holders.editor)
        return;
    Editor& editor = *holders.editor;
    holders.mcpService->stop();
    editor.mcpAddress.clear();
    editor.mcpAddressUnpublished.clear();
    if (!editor.mcpServer)
        return;
    // The environment variable wins over the setting, and text without digits reads as 0, which
    // leaves the choice of port to the system.
    std::int64_t port = editor.mcpPort;
    if (const auto text = pelorin::SystemInfo::environmentVariable("LIRVO_MCP_PORT"); text && !text->empty())
        port = leadingInteger(*text);
    // 70000 or -1 fails the range test, and a valid port may be taken by another program. In both
    // cases port 0 is tried next, for which the system picks a free one.
    const bool started = (port >= 0 && port <= 65535 && holders.mcpService->startHttp(static_cast<int>(port)))
                         || holders.mcpService->startHttp(0);
    if (started) {
        editor.mcpAddress = holders.mcpService->url();
        editor.mcpAddressUnpublished = holders.mcpService->portFileFailure();
    }
}

// With a splash this returns long before the start is over: the delayed calls hold the shared
// state and carry on from the message loop.
void startWindowMode(const CommandLine& commandLine, AppHolders& holders)
{
    // The application icon goes to the desktop with the window layer.
    if (commandLine.snapshotPath.empty() && shellHooks().makeSplash) {
        // The hook may answer null; the start then runs straight through, as without a splash.
        holders.splash = shellHooks().makeSplash();
        if (holders.splash)
            holders.splash->show();
    }
    auto startup = std::make_shared<Startup>(commandLine, holders);
    // The checks capture this plain reference. They are stored in the object itself, so a shared
    // pointer in them would make it own itself and never be freed.
    Startup& s = *startup;
    const std::size_t fileCount = commandLine.files.size();
    // The order matters. "Audio device" makes the editor and applies the loaded preferences to it,
    // the three checks after it use that editor, and "Interface" must stay last because the window
    // is built with the last check.
    s.checks = {
        {"Preferences", [&s] { s.preferences = Preferences::load(preferencesPath()); return CheckResult {}; }},
        {"Disk", [] { return checkDisk(); }},
        {"GPU",
         [] {
             if (!GpuCompositor::isAvailable())
                 return CheckResult {false, "none, drawing on CPU", {}};
             const std::string device = GpuCompositor::deviceName();
             return CheckResult {true, device.empty() ? GpuCompositor::apiName() : device, {}};
         }},
        {"Video engine",
         [] {
             return movieEncodingAvailable() ? CheckResult {true, "decode and encode", {}}
                                             : CheckResult {false, "no export", {}};
         }},
        {"Audio device",
         [&s] {
             // The old editor goes before the new one is made, so that two never hold an audio
             // device at the same time.
             s.holders.editor.reset();
             s.holders.editor = std::make_unique<Editor>();
             s.preferences.applyTo(*s.holders.editor);
             // The CPU compositor chosen in the preferences: as with the default, the device the GPU check
             // made is not kept for nobody.
             if (!s.holders.editor->useGpu)
                 GpuCompositor::releaseSoftwareDevice();
             // The null device keeps time for playback, but it is no device to the user.
             const PlaybackEngine& engine = s.holders.editor->engine;
             if (!engine.isDeviceOpen() || engine.isSilentDevice())
                 return CheckResult {false, "none, silent playback", {}};
             std::string name = engine.deviceDescription();
             // Cuts the part after the separator: "Built-in Audio @ 48000 Hz" is shown as
             // "Built-in Audio".
             if (const std::size_t at = name.find(" @ "); name.size() > 2 && at != std::string::npos)
                 name.resize(at);
             return CheckResult {true, name, {}};
         }},
        {"Media",
         [&s, fileCount] {
             // No window exists yet to show these errors, so they wait in the holders until the
             // interface is built. The count shown is of the files named.
             s.holders.openErrors = openCommandLineFiles(*s.holders.editor, s.commandLine.files);
             if (fileCount == 0)
                 return CheckResult {};
             return CheckResult {true, fmt::format("{} files", fileCount), trFormat("{} files", fileCount)};
         }},
        {"Recovery",
         [&s] {
             // This only announces the find on the splash; the question itself is asked once the
             // window is there.
             if (s.commandLine.files.empty() && !s.holders.editor->listCrashAutosaves().empty())
                 return CheckResult {false, "autosave found", {}};
             return CheckResult {};
         }},
        {"MCP server",
         [&s] {
             AppHolders& held = s.holders;
             held.mcpService.reset();
             held.mcpService = std::make_unique<McpService>(editorRegistration(*held.editor));
             // Captures the holders and not the start's shared state, which is gone by the time a
             // user changes the settings.
             held.editor->onMcpSettingsChanged = [&held] { restartMcpServer(held); };
             restartMcpServer(held);
             const Editor& editor = *held.editor;
             if (!editor.mcpServer)
                 return CheckResult {true, "off", {}};
             if (editor.mcpAddress.empty())
                 return CheckResult {false, "failed to start", {}};
             return CheckResult {true, portDetail(editor.mcpAddress), {}};
         }},
        {"Interface", [] { return CheckResult {}; }},
    };
    if (holders.splash) {
        std::vector<std::string> names;
        for (const Check& check : s.checks)
            names.emplace_back(check.name);
        holders.splash->setChecks(names);
        pelorin::Timer::callAfterDelay(kSplashFirstDelayMs, [startup] { startup->schedule(0); });
    } else {
        startup->schedule(0);
    }
}

void placeAllMediaOnTimeline(bool timeline, Editor& editor)
{
    if (!timeline)
        return;
    for (const MediaItem& item : editor.mediaPool.list()) {
        editor.setSourceMedia(item.id);
        // The playhead moves to the end before each item, so the clips follow one another: on an
        // empty sequence, items of 100 and 50 frames go to 0 and 100.
        editor.setPlayhead(editor.sequence.duration());
        editor.placeSource(true);
    }
    editor.setPlayhead(45);
    editor.fitTimeline();
}

std::string recoveryMessage(const std::vector<CrashAutosave>& autosaves, std::size_t index)
{
    if (index >= autosaves.size())
        return {};
    const CrashAutosave& entry = autosaves[index];
    // Time is built from milliseconds, and `savedAt` is in seconds.
    const std::string date = pelorin::Time(entry.savedAt * 1000).formatted("%d.%m.%Y %H:%M");
    const std::string name =
        entry.projectPath.empty() ? tr("Untitled project") : pelorin::File(entry.projectPath).getFileName();
    std::string message =
        trFormat("Lirvo quit unexpectedly. An autosave of \"{}\" from {} was found. Restore it?", name, date);
    // Counted from one: index 0 of three reads "Autosave 1 of 3". A single autosave gets no count.
    if (autosaves.size() > 1)
        message += "\n\n" + trFormat("Autosave {} of {}", index + 1, autosaves.size());
    return message;
}

// Each autosave belongs to a crashed run and may hold the only copy of some work: none is deleted unasked.
void showRecoveryPrompt(Editor& editor, const std::vector<CrashAutosave>& autosaves, std::size_t index)
{
    const auto& prompt = shellHooks().recoveryPrompt;
    if (!prompt)
        return; // no alert yet: the autosaves stay for a start that can ask
    // Another instance may have restored or deleted one while an earlier question was open.
    while (index < autosaves.size() && !autosaves[index].autosave.exists())
        ++index;
    if (index >= autosaves.size())
        return;
    logMessage("Recovery: asking about '{}' ({} of {})", autosaves[index].autosave.getPath(), index + 1,
               autosaves.size());
    // The callback has its own copy of the list and opens the next question itself, so one is open
    // at a time. The editor is held by reference and must outlive the prompt.
    prompt(tr("Recovery"), recoveryMessage(autosaves, index), [&editor, autosaves, index](int answer) {
        logMessage("Recovery: {} '{}'", answer == 1 ? "restore" : answer == 0 ? "delete" : "later",
                   autosaves[index].autosave.getPath());
        // False ends the series after a restore that worked, since restoring another would replace
        // the work just opened. The others stay on disk.
        if (answerRecovery(editor, autosaves[index], answer))
            showRecoveryPrompt(editor, autosaves, index + 1);
        else if (index + 1 < autosaves.size())
            logMessage("Recovery: {} more autosaves kept for a later start", autosaves.size() - index - 1);
    });
}

// Answers whether to go on to the next autosave: yes after "Delete", "Later" or a restore that
// read nothing, no after one that opened, even with media missing.
bool answerRecovery(Editor& editor, const CrashAutosave& autosave, int answer)
{
    if (answer == 1) {
        // The message is compared below with a translated opening, so restoreAutosave has to build
        // its missing-media message from the same text.
        const std::string error = editor.restoreAutosave(autosave);
        if (!error.empty())
            writeShellMessage(error);
        // A restore that lacks some media is a restore; one that read nothing keeps the file, and the
        // next autosave may be the one that opens.
        return !error.empty() && !error.starts_with(tr("Missing media:"));
    }
    if (answer == 0) {
        autosave.autosave.remove();
        // The file beside the autosave, with ".pid" added to its full name, belongs to it and goes
        // with it.
        pelorin::File(autosave.autosave.getPath() + ".pid").remove();
    }
    return true;
}

void setShutdownWatchdogMs(int milliseconds) { watchdogMs = milliseconds; }

void keepUnsavedWorkOnSignal(Editor* editor)
{
    if (editor == nullptr || !editor->modified)
        return;
    editor->autosave();
    // The file's presence decides: without one, the flag stays as it was and the log does not
    // claim that anything was kept.
    if (editor->autosavePath().exists()) {
        editor->keepAutosaveOnExit = true;
        logMessage("Quit by signal: unsaved changes kept in the autosave");
    }
}

void quitOnSignal()
{
    shutdownDone = false;
    shutdownStage.exchange("message loop");
    // Started before the quit is requested, so that the time the loop takes to end counts too.
    pelorin::startThread(shutdownWatchdog).detach();
    pelorin::quitApp();
}

void installWindowQuitSignals(AppHolders& holders)
{
    pelorin::platform::installQuitSignals([&holders] {
        // Watched from here, the signal's own thread: a message loop that never gets to the call posted
        // below (one kept busy by a flood of events) must still end.
        signalQuitTaken = false;
        shutdownStage.exchange("message loop");
        pelorin::startThread([] { exitUnlessDoneInTime(signalQuitTaken); }).detach();
        // A signal cannot ask about unsaved work: it goes to the autosave, which then stays for the next start.
        pelorin::MessageLoop::instance().callAsync([&holders] {
            // Set before the autosave, which lets the first watchdog return; the next one starts
            // only in quitOnSignal. A slow autosave is therefore not cut off halfway.
            signalQuitTaken = true;
            keepUnsavedWorkOnSignal(holders.editor.get());
            quitOnSignal();
        });
    });
}

void runShutdownStages(AppHolders& holders)
{
    shutdownDone = false;
    // After a quit by signal the watchdog begun there is still counting as well, and its earlier
    // end applies to these stages too.
    pelorin::startThread(shutdownWatchdog).detach();
    // The server goes first, so that no client's call reaches a window or editor being destroyed,
    // and the editor last, since the others refer to it.
    runStage("mcp server", holders.mcpService);
    runStage("splash", holders.splash);
    runStage("main window", holders.mainWindow);
    runStage("editor (playback, audio device, media, background jobs)", holders.editor);
    shutdownDone.exchange(true);
    logMessage("Shutdown complete");
    closeLog();
}

namespace {
struct DiscardingLogger final : pelorin::Logger {
    void logMessage(std::string_view) override {}
};
}

int lirvoMain(int argc, const char* const* argv)
{
    const CommandLine commandLine = parseCommandLine(argc, argv);
    // Answered before any log, window or service: a user asking the program what it is changes nothing.
    if (!commandLine.badOption.empty()) {
        const std::string text = commandLine.badOption == "--snapshot"
                                     ? "lirvo: --snapshot needs a file name\n" + usageText()
                                     : "lirvo: unknown option " + commandLine.badOption + "\n" + usageText();
        std::fwrite(text.data(), 1, text.size(), stderr);
        return kExitUsage;
    }
    if (commandLine.help || commandLine.version) {
        const std::string text = commandLine.help ? usageText()
                                                  : fmt::format("Lirvo {} {} ({})\n", appVersion(), buildNumber(), buildDate());
        std::fwrite(text.data(), 1, text.size(), stdout);
        std::fflush(stdout);
        return 0;
    }
    // A client that has gone makes a write fail instead of killing the process, and so does a save past
    // the user's file size limit, which the save then reports.
    pelorin::platform::ignoreBrokenPipeSignal();
    pelorin::platform::ignoreFileSizeLimitSignal();
    if (!commandLine.snapshotPath.empty()) {
        // A snapshot keeps no log: the framework's lines would otherwise fall through to stderr.
        static DiscardingLogger discard;
        // The logger stays in use after this block, which is why the object is static.
        pelorin::Logger::setCurrentLogger(&discard);
    } else {
        // Before the log opens, so that the old folder's log is moved rather than started anew.
        const std::vector<std::string> moved = moveOldUserFolder();
        // An MCP run can go on beside an open editor, so it writes a log of its own.
        initLog(commandLine.mcp ? logsDir().getChild("Lirvo-mcp.log") : pelorin::File());
        for (const std::string& line : moved)
            logMessage("{}", line);
        installCrashHandlers();
        if (!commandLine.mcp && logEnabled() && !logToStandardError()) {
            // writeDiagnosticReport looks for "stderr.txt" in the log's folder, so the name and
            // place must agree with it.
            const pelorin::File stderrFile = logFilePath().getParent().getChild("stderr.txt");
            shellHooks().terminalFd = pelorin::platform::redirectStandardError(stderrFile.getPath());
        }
        std::string arguments;
        for (int i = 1; i < argc; ++i) {
            arguments += ' ';
            arguments += argv[i] != nullptr ? argv[i] : "";
        }
        logMessage("Start{}{}", commandLine.mcp ? " (MCP stdio)" : "", arguments);
    }
    // Lives here so that it outlasts the message loop, whose delayed calls refer to it.
    AppHolders holders;
    const int exitCode = commandLine.mcp ? runMcpMode(commandLine, holders) : runWindowMode(commandLine, holders);
    // Window mode has emptied the holders in its stages. After MCP mode the service and the editor
    // end here, in the same order.
    holders.mcpService.reset();
    holders.splash.reset();
    holders.mainWindow.reset();
    holders.editor.reset();
    return exitCode;
}

} // namespace lirvo
